/*
 * Turns a review's stamps and series into the view the analyses read. A LocalClock built from the
 * offset changes maps UTC instants onto the stamps' own wall clock, so that intervals, days and
 * text are aligned to it. readingsOf wraps the review's series as meters without copying them.
 * coveredMs and coverageOf then measure how much time the readings stand for: each reading counts
 * up to the next one, unless that step passes the gap limit.
 */
#include "analysis/meter_readings.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <cstdlib>

namespace {

// Floor division: times before 1970 never come, but the arithmetic stays right for them.
[[nodiscard]] qint64 floorDiv(qint64 a, qint64 b) {
    // Truncating division rounds toward zero, so for a=-1 and b=60000 it gives q=0. The remainder
    // is nonzero and the signs differ, so 0-1=-1 is returned.
    const qint64 q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

LocalClock::LocalClock(const std::vector<RecordingReview::UtcOffset>& offsets) {
    // offsetMinutesAt searches these with upper_bound, which needs them in ascending fromMs; they
    // are kept in the order given.
    changes_.reserve(offsets.size());
    for (const RecordingReview::UtcOffset& offset : offsets)
        changes_.push_back({offset.fromMs, offset.offsetMinutes});
}

int LocalClock::offsetMinutesAt(qint64 utcMs) const {
    // With no offsets at all, the clock is UTC.
    if (changes_.empty()) return 0;
    // The last change at or before utcMs; before the first, the first one's offset.
    const auto after =
        std::upper_bound(changes_.begin(), changes_.end(), utcMs,
                         [](qint64 ms, const Change& change) { return ms < change.fromMs; });
    // With changes at 0 (+60) and 1000 (+120), the instant 999 takes +60 and the instant 1000
    // takes +120.
    return after == changes_.begin() ? changes_.front().offsetMinutes
                                     : std::prev(after)->offsetMinutes;
}

qint64 LocalClock::alignedStartMs(qint64 utcMs, qint64 stepMs) const {
    const qint64 offsetMs = qint64(offsetMinutesAt(utcMs)) * 60000;
    // Uses the offset at utcMs itself. With offset +60 and a step of 15 minutes, 08:07 UTC becomes
    // 09:07 local, is floored to 09:00 local, and comes back as 08:00 UTC.
    return floorDiv(utcMs + offsetMs, stepMs) * stepMs - offsetMs;
}

QDate LocalClock::localDate(qint64 utcMs) const {
    // Floors the local milliseconds to whole days, so a time just before local midnight stays on
    // the earlier date.
    return QDate(1970, 1, 1).addDays(floorDiv(localMs(utcMs), 86400000));
}

QString LocalClock::text(qint64 utcMs, bool withOffset) const {
    const int offset = offsetMinutesAt(utcMs);
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(utcMs, QTimeZone(offset * 60));
    QString result = time.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    if (withOffset) {
        const int minutes = std::abs(offset);
        // An offset of -330 gives minutes=330, written as " UTC-05:30".
        result += offset == 0 ? QStringLiteral(" UTC")
                              : QStringLiteral(" UTC%1%2:%3")
                                    .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                                    .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                                    .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    }
    return result;
}

QString LocalClock::isoText(qint64 utcMs) const {
    const int offset = offsetMinutesAt(utcMs);
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(utcMs, QTimeZone(offset * 60));
    return time.toString(Qt::ISODate);
}

RecordingReadings readingsOf(const RecordingReview& review, const QString& oneMeterName) {
    RecordingReadings readings;
    readings.clock = LocalClock(review.utcOffsets);
    if (review.meters.empty()) {
        // A review without meter lines has one series, which becomes the single meter under
        // oneMeterName; the pointer refers into the review.
        readings.meters.push_back({oneMeterName, &review.series});
    } else {
        for (const MeterLine& line : review.meters)
            readings.meters.push_back({line.name, &line.series});
    }
    return readings;
}

qint64 coveredMs(const TrendSeries& series, std::size_t i) {
    // The last reading has no successor, so it stands for one period.
    if (i + 1 >= series.size()) return kReadingPeriodMs;
    return coveredStepMs(series.timeMs(i + 1) - series.timeMs(i));
}

Coverage coverageOf(const TrendSeries& series) {
    Coverage coverage;
    if (series.empty()) return coverage;
    coverage.firstMs = series.timeMs(0);
    coverage.lastMs = series.timeMs(series.size() - 1);
    // Each reading adds its covered time. Across a gap a reading adds only one period, so gaps
    // lower the share.
    for (std::size_t i = 0; i < series.size(); ++i) coverage.coveredMs += coveredMs(series, i);
    return coverage;
}
