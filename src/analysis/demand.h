#pragma once

#include "analysis/meter_readings.h"

#include <QDate>
#include <QString>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

// Demand as a utility's meter measures it: the average current of each clock-aligned interval
// (…:00, :15, :30, :45 for 15 minutes), the highest of them, and what the rest look like.

inline constexpr double kNoFigure = std::numeric_limits<double>::quiet_NaN();

struct DemandOptions {
    int intervalMinutes = 15;  // 1, 5, 15, 30 or 60
    // An interval whose readings stand for less of it than this is incomplete: left out of the
    // peak, the percentile, the mean and the days, and counted.
    double minCoverage = 0.9;
};

// The interval lengths a demand is taken over.
[[nodiscard]] bool isDemandInterval(int minutes);

struct DemandInterval {
    qint64 startMs = 0;           // UTC, aligned on the stamps' clock
    double averageA = kNoFigure;  // of the measured readings; NaN when there were none
    double coverage = 0;          // the share of the interval the readings stand for
    int readings = 0;             // with a value or an overload
    bool complete = false;        // coverage at least the minimum, and a value to average
    bool overRange = false;       // an overload in it: the average is a lower bound
};

struct DayPeak {
    QDate day;  // on the stamps' clock
    double peakA = kNoFigure;
    qint64 atMs = 0;
    bool overRange = false;
};

struct MeterDemand {
    QString name;
    std::vector<DemandInterval> intervals;  // every interval holding a reading, in time order
    int incomplete = 0;                     // left out for too little coverage
    int overRange = 0;                      // complete ones holding an overload
    std::optional<std::size_t> peak;        // the highest complete interval
    double percentile95A = kNoFigure;       // of the complete intervals' averages
    double meanA = kNoFigure;
    std::vector<DayPeak> days;  // each day with a complete interval
    Coverage coverage;

    [[nodiscard]] double peakA() const { return peak ? intervals[*peak].averageA : kNoFigure; }
};

[[nodiscard]] MeterDemand meterDemand(const MeterReadings& meter, const LocalClock& clock,
                                      const DemandOptions& options = {});
[[nodiscard]] std::vector<MeterDemand> demand(const RecordingReadings& readings,
                                              const DemandOptions& options = {});

// The linear-interpolated quantile q (0..1) of values, as spreadsheets and pandas take it.
[[nodiscard]] double quantile(std::vector<double> values, double q);

// --- the load study: can the circuit take a new load? ---

struct LoadStudyInputs {
    double ratingA = 0;
    double newLoadA = 0;               // given in amperes, or
    std::optional<double> newLoadKva;  // in kVA, turned into amperes with the voltage
    std::optional<double> voltage;     // phase to neutral
    double factor = 1.25;              // on the measured peak (continuous load)
};

struct LoadStudyLine {
    QString name;
    double peakA = kNoFigure;
    bool peakOverRange = false;
    double requiredA = kNoFigure;  // peak × factor + new load
    double marginA = kNoFigure;    // rating - required
    double marginPercent = kNoFigure;
    bool fits = false;
};

struct LoadStudy {
    LoadStudyInputs inputs;
    double newLoadA = 0;  // the new load in amperes per phase, whatever it was given in
    std::vector<LoadStudyLine> lines;    // one per meter (phase)
    std::optional<std::size_t> highest;  // the most loaded one, on which the verdict stands
    int daysCovered = 0;                 // the fewest of any meter
    double gapShare = 0;                 // the largest of any meter
    bool fewDays = false;                // under 30 days
    bool manyGaps = false;               // gaps over 5 %
    [[nodiscard]] bool fits() const { return highest && lines[*highest].fits; }
};

inline constexpr int kStudyDays = 30;
inline constexpr double kStudyGapShare = 0.05;

// Needs a voltage when the new load is in kVA (the caller checks); phases: the number of phases
// the kVA is spread over (1, or 3 for three meters on L1, L2, L3).
[[nodiscard]] LoadStudy loadStudy(const std::vector<MeterDemand>& demands,
                                  const LoadStudyInputs& inputs, int phases);

// --- energy: an estimate from current alone ---

struct EnergyInputs {
    double voltage = 230;  // phase to neutral
    double pfLow = 1;      // a power factor, or a range of them
    double pfHigh = 1;
};

struct EnergyDay {
    QDate day;
    double kvah = 0;
};

struct MeterEnergy {
    QString name;
    double kvah = 0;  // over the covered time only
    std::vector<EnergyDay> days;
    Coverage coverage;
    int overloads = 0;  // readings without a value to count: the energy is a lower bound then
    [[nodiscard]] double kwhLow(const EnergyInputs& in) const { return kvah * in.pfLow; }
    [[nodiscard]] double kwhHigh(const EnergyInputs& in) const { return kvah * in.pfHigh; }
};

struct Energy {
    EnergyInputs inputs;
    std::vector<MeterEnergy> meters;
    double kvah = 0;  // all meters together
};

[[nodiscard]] MeterEnergy meterEnergy(const MeterReadings& meter, const LocalClock& clock,
                                      const EnergyInputs& inputs);
[[nodiscard]] Energy energy(const RecordingReadings& readings, const EnergyInputs& inputs);

// --- three phases ---

struct PhaseInterval {
    qint64 startMs = 0;
    double imbalancePercent = kNoFigure;  // largest deviation from the mean, over the mean
    double neutralA = kNoFigure;          // estimated
};

struct Phases {
    std::vector<PhaseInterval> intervals;  // those complete on all three phases
    std::optional<std::size_t> highestImbalance;
    std::optional<std::size_t> highestNeutral;
};

// The imbalance of three currents in %, and the neutral current of a 4-wire wye estimated from
// their magnitudes, assuming them 120° apart with equal power factors.
[[nodiscard]] double imbalancePercent(double l1, double l2, double l3);
[[nodiscard]] double neutralEstimateA(double l1, double l2, double l3);

// The demands of L1, L2 and L3, in that order.
[[nodiscard]] Phases phases(const MeterDemand& l1, const MeterDemand& l2, const MeterDemand& l3);
