/*
 * Keeps the minimum, maximum, mean and counts of current readings since a start time. add reduces
 * a Reading to its measured amperes through measuredAmperes and hands them to addAmperes, which
 * moves the extremes, a compensated sum and the last time. The accessors return nullopt until a
 * measured value arrives.
 */
#include "present/reading_statistics.h"

#include <algorithm>
#include <cmath>

std::optional<double> measuredAmperes(const Reading& reading) {
    if (reading.isOverload() || reading.isOutOfRange()) return std::nullopt;
    const std::optional<double> amperes = reading.amperes();
    if (!amperes || !std::isfinite(*amperes)) return std::nullopt;
    return amperes;
}

void ReadingStatistics::reset(qint64 nowMs) {
    *this = ReadingStatistics();
    startMs_ = nowMs;
    lastMs_ = nowMs;
}

void ReadingStatistics::add(const Reading& reading, qint64 nowMs) {
    addAmperes(measuredAmperes(reading), nowMs);
}

void ReadingStatistics::addAmperes(std::optional<double> amperes, qint64 nowMs) {
    // max keeps an earlier time stamp from shrinking durationMs.
    lastMs_ = std::max(lastMs_, nowMs);
    if (!amperes || !std::isfinite(*amperes)) {
        ++unmeasured_;
        return;
    }
    const double value = *amperes;
    // The first value seeds both extremes, so the default 0 never stands as a minimum or maximum.
    if (count_ == 0) {
        min_ = max_ = value;
    } else {
        min_ = std::min(min_, value);
        max_ = std::max(max_, value);
    }
    ++count_;
    // Kahan step: compensation_ holds what the previous addition lost; (total - sum_) - term
    // recovers what this addition loses, to be taken off the next value.
    const double term = value - compensation_;
    const double total = sum_ + term;
    compensation_ = (total - sum_) - term;
    sum_ = total;
}

std::optional<double> ReadingStatistics::minimum() const {
    if (count_ == 0) return std::nullopt;
    return min_;
}

std::optional<double> ReadingStatistics::maximum() const {
    if (count_ == 0) return std::nullopt;
    return max_;
}

std::optional<double> ReadingStatistics::mean() const {
    if (count_ == 0) return std::nullopt;
    return sum_ / double(count_);
}
