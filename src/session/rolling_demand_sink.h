#pragma once

#include "analysis/rolling_demand.h"
#include "session/reading_sink.h"

#include <optional>

// A meter's rolling demand (and, with rates, its energy) fed from its session's readings: timed on
// the fleet's steady clock (the window rolls and each reading stands for its time whatever the
// wall clock does), its interval aligned on the stamps' own clock.
class RollingDemandSink : public ReadingSink {
  public:
    explicit RollingDemandSink(std::optional<EnergyRates> rates = std::nullopt) : rolling_(rates) {}

    void readingArrived(const Reading& reading, const ReadingTime& at) override {
        offsetMinutes_ = at.wall.offsetFromUtc() / 60;
        rolling_.add(at.sessionMs, at.wall.toMSecsSinceEpoch(), offsetMinutes_,
                     reading.amperes().value_or(kNoFigure), reading.isOverload());
        ++readings_;
    }

    [[nodiscard]] RollingDemand& rolling() { return rolling_; }
    [[nodiscard]] const RollingFigures& figures() const { return rolling_.figures(); }
    // The offset of the latest reading's stamp, minutes east of UTC.
    [[nodiscard]] int offsetMinutes() const { return offsetMinutes_; }
    [[nodiscard]] qint64 readings() const { return readings_; }

  private:
    RollingDemand rolling_;
    int offsetMinutes_ = 0;
    qint64 readings_ = 0;
};
