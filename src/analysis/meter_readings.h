#pragma once

#include "present/trend_series.h"
#include "storage/recording_review.h"

#include <QDate>
#include <QString>
#include <QtGlobal>
#include <vector>

// The clock the stamps were written on: UTC and the offset they gave, which may change along a
// recording (daylight saving). Intervals and days are aligned to it, as a utility's demand meter
// aligns its intervals to the wall clock.
class LocalClock {
  public:
    LocalClock() = default;
    explicit LocalClock(int offsetMinutes) { changes_.push_back({0, offsetMinutes}); }
    // The offsets of a review's stamps, where they change.
    explicit LocalClock(const std::vector<RecordingReview::UtcOffset>& offsets);

    // Minutes east of UTC at utcMs.
    [[nodiscard]] int offsetMinutesAt(qint64 utcMs) const;
    [[nodiscard]] qint64 localMs(qint64 utcMs) const {
        return utcMs + qint64(offsetMinutesAt(utcMs)) * 60000;
    }
    // The start, in UTC, of the clock-aligned stretch of stepMs holding utcMs (a whole day, an
    // hour, a quarter of an hour on the wall clock).
    [[nodiscard]] qint64 alignedStartMs(qint64 utcMs, qint64 stepMs) const;
    [[nodiscard]] QDate localDate(qint64 utcMs) const;
    // "2026-12-13 09:15" in the stamps' own local time, and its offset when asked.
    [[nodiscard]] QString text(qint64 utcMs, bool withOffset = false) const;
    // "2026-12-13T09:15:00+01:00", as the recordings write their stamps (without milliseconds).
    [[nodiscard]] QString isoText(qint64 utcMs) const;

  private:
    struct Change {
        qint64 fromMs;
        int offsetMinutes;
    };
    std::vector<Change> changes_;
};

// One meter's readings, as the review (or the live trend) holds them: no copy is made.
struct MeterReadings {
    QString name;
    const TrendSeries* series = nullptr;
};

// The readings of one recording: one meter or several, on one clock.
struct RecordingReadings {
    std::vector<MeterReadings> meters;
    LocalClock clock;
};

// A view on a review's series; a recording of one meter is called oneMeterName. The review must
// outlive it.
[[nodiscard]] RecordingReadings readingsOf(const RecordingReview& review,
                                           const QString& oneMeterName);

// The time a reading stands for: up to the next reading, but never across a gap (more than two
// of the meter's periods without a reading), and one period for the last one. Gaps are never
// filled in.
inline constexpr qint64 kReadingPeriodMs = 510;
// The time a reading stands for when the next one came stepMs later.
[[nodiscard]] inline qint64 coveredStepMs(qint64 stepMs) {
    return stepMs <= TrendSeries::kGapMs ? stepMs : kReadingPeriodMs;
}
[[nodiscard]] qint64 coveredMs(const TrendSeries& series, std::size_t i);

// The share of span covered, for the warnings: 1 - gaps.
struct Coverage {
    qint64 firstMs = 0;
    qint64 lastMs = 0;
    qint64 coveredMs = 0;  // the time the readings stand for
    [[nodiscard]] qint64 spanMs() const { return lastMs - firstMs + kReadingPeriodMs; }
    [[nodiscard]] double share() const {
        return spanMs() > 0 ? double(coveredMs) / double(spanMs()) : 0;
    }
};
[[nodiscard]] Coverage coverageOf(const TrendSeries& series);
