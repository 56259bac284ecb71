#pragma once

#include "protocol/reading.h"

#include <QtGlobal>
#include <optional>

// The amperes a reading stands for when it has a measured value: nothing for an overload, for a
// count the four digits cannot hold ("----") and for a value that is not a finite number.
[[nodiscard]] std::optional<double> measuredAmperes(const Reading& reading);

// Minimum, maximum, mean and count of the readings since a start (a recording began, the user
// reset them), and how long that covers. Readings without a measured value are counted apart and
// never enter the minimum, maximum or mean.
class ReadingStatistics {
  public:
    // Starts afresh at the given time (ms on any steady clock).
    void reset(qint64 nowMs);
    void add(const Reading& reading, qint64 nowMs);
    // A reading's amperes directly; nullopt counts as a reading without a value.
    void addAmperes(std::optional<double> amperes, qint64 nowMs);

    [[nodiscard]] qint64 count() const { return count_; }  // readings with a value
    [[nodiscard]] qint64 unmeasuredCount() const { return unmeasured_; }
    [[nodiscard]] std::optional<double> minimum() const;
    [[nodiscard]] std::optional<double> maximum() const;
    [[nodiscard]] std::optional<double> mean() const;
    // From the start to the last reading (0 before any).
    [[nodiscard]] qint64 durationMs() const { return lastMs_ - startMs_; }

  private:
    qint64 startMs_ = 0;
    qint64 lastMs_ = 0;
    qint64 count_ = 0;
    qint64 unmeasured_ = 0;
    double min_ = 0;
    double max_ = 0;
    // Kahan summation: a day of readings adds 172,800 terms; the mean stays exact to the digits.
    double sum_ = 0;
    double compensation_ = 0;
};
