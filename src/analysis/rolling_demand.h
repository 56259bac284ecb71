#pragma once

#include "analysis/demand.h"
#include "analysis/meter_readings.h"

#include <QtGlobal>
#include <deque>
#include <optional>

// What the energy of a live meter is taken with: a declared voltage (phase to neutral) and one
// power factor. Current alone says nothing more.
struct EnergyRates {
    double voltage = 230;
    double powerFactor = 1;
};

// The kWh counted so far, and whether an overload was among the readings (no value to count: the
// total is then a lower bound). Kept across restarts.
struct EnergyTotal {
    double kwh = 0;
    bool lowerBound = false;
};

// One meter's live figures, as they stand after the latest reading.
struct RollingFigures {
    // The mean of the measured readings of the last 15 minutes (the window), NaN before one.
    double demandA = kNoFigure;
    // The share of the window the readings stand for (gaps are not filled in), and whether an
    // overload is among them (the demand is then a lower bound).
    double coverage = 0;
    bool overRange = false;
    // The clock-aligned interval now running (…:00, :15, :30, :45 on the stamps' clock): its
    // start (UTC) and the average of its measured readings so far.
    qint64 intervalStartMs = 0;
    double intervalA = kNoFigure;
    bool intervalOverRange = false;
    // With rates: the energy over the covered time.
    std::optional<EnergyTotal> energy;
    // The window is covered well enough to stand as a demand (the file analysis' own minimum).
    [[nodiscard]] bool complete() const { return coverage >= DemandOptions{}.minCoverage; }
};

// The rolling demand and, with rates, the energy of one meter, fed reading by reading. The rules
// are the file analysis' (meter_readings.h, demand.h): a reading stands for the time up to the
// next one, never across a gap (then one meter period); an overload has no value and marks what
// it is in as a lower bound; "----" measures nothing. Memory is a bounded window of readings.
class RollingDemand {
  public:
    static constexpr qint64 kWindowMs = 15 * 60000;
    // More readings than the meter ever sends in a window (one each period): a flood beyond that
    // shortens the window instead of growing it.
    static constexpr std::size_t kMaxWindowReadings = std::size_t(2 * kWindowMs / kReadingPeriodMs);

    explicit RollingDemand(std::optional<EnergyRates> rates = std::nullopt) : rates_(rates) {
        if (rates_) figures_.energy = EnergyTotal{};
    }

    // Goes on from a total kept by an earlier run (rates only): added to what was counted.
    void continueFrom(const EnergyTotal& total);

    // A reading: steadyMs on a clock that never steps (the window and the time each reading
    // stands for), utcMs and the offset of the stamps' clock (the interval's alignment); amperes
    // NaN for "----".
    void add(qint64 steadyMs, qint64 utcMs, int offsetMinutes, double amperes, bool overload);

    [[nodiscard]] const RollingFigures& figures() const { return figures_; }

  private:
    struct Entry {
        qint64 steadyMs = 0;
        qint64 microamperes = 0;  // exact sums: no drift over days of adding and taking away
        bool measured = false;
        bool overload = false;
        qint64 coveredMs = kReadingPeriodMs;  // up to the next reading, once it came
    };

    // The window holds the readings of (now - 15 min, now].
    void dropOldest();
    void updateFigures();

    std::optional<EnergyRates> rates_;
    std::deque<Entry> window_;
    qint64 windowMicroamperes_ = 0;
    int windowMeasured_ = 0;
    int windowOverloads_ = 0;
    qint64 windowCoveredMs_ = 0;
    // The clock-aligned interval now running.
    bool intervalOpen_ = false;
    qint64 intervalMicroamperes_ = 0;
    int intervalMeasured_ = 0;
    // The energy of the latest reading waits for the next one, which says how long it stood.
    double pendingAmperes_ = kNoFigure;
    RollingFigures figures_;
};
