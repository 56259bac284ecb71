/*
 * Turns a trend series into what the trend view shows and says, without drawing. The span helpers
 * give each window's length and label, and windowRange places that window against the newest
 * reading. valueAt finds the reading under a time and decides gaps, overloads and missing values.
 * cursorFigures joins two valueAt results with rangeStatistics over the stretch between them, and
 * the text functions format those figures and ranges.
 */
#include "present/trend_window.h"

#include <QCoreApplication>
#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <limits>

std::optional<double> spanSeconds(TrendSpan span) {
    switch (span) {
        case TrendSpan::OneMinute:
            return 60.0;
        case TrendSpan::TenMinutes:
            return 600.0;
        case TrendSpan::OneHour:
            return 3600.0;
        case TrendSpan::EightHours:
            return 8 * 3600.0;
        case TrendSpan::OneDay:
            return 24 * 3600.0;
        case TrendSpan::All:
            return std::nullopt;
    }
    // A value outside the named spans falls through to here and is treated like All.
    return std::nullopt;
}

QString spanText(TrendSpan span) {
    switch (span) {
        case TrendSpan::OneMinute:
            return QStringLiteral("1 min");
        case TrendSpan::TenMinutes:
            return QStringLiteral("10 min");
        case TrendSpan::OneHour:
            return QStringLiteral("1 h");
        case TrendSpan::EightHours:
            return QStringLiteral("8 h");
        case TrendSpan::OneDay:
            return QStringLiteral("24 h");
        case TrendSpan::All:
            return QCoreApplication::translate("TrendWindow", "全部");
    }
    // A value outside the named spans gets an empty label.
    return {};
}

TimeRange windowRange(TrendSpan span, double firstS, double newestS) {
    const std::optional<double> seconds = spanSeconds(span);
    // Example: OneHour with newestS 5000 gives {1400, 5000}, even when firstS is 4900, while All
    // with firstS 1000 gives {1000, 5000}.
    TimeRange range{seconds ? newestS - *seconds : firstS, newestS};
    // This also catches a negative width, which All gives when firstS lies after newestS. For
    // example, firstS = newestS = 100 becomes {99.5, 100.5}.
    if (range.to - range.from <= 0) range = {newestS - 0.5, newestS + 0.5};
    return range;
}

std::optional<ValueAt> valueAt(const TrendSeries& series, double timeS) {
    if (series.empty()) return std::nullopt;
    // Flooring gives whole milliseconds to compare with the series' ms times: 12.3456 s becomes
    // 12345 ms.
    const qint64 atMs = qint64(std::floor(timeS * 1000.0));
    // The first reading after timeS, so the one before it is the last at or before timeS.
    std::size_t after = series.lowerBound(atMs);
    while (after < series.size() && series.timeMs(after) <= atMs) ++after;
    // No reading lies at or before the time, so the cursor is left of the line.
    if (after == 0) return std::nullopt;
    const std::size_t i = after - 1;
    // Past its reading, the link was lost before the next one, or the next is too long in coming.
    const bool past = atMs > series.timeMs(i);
    // A break flagged on the next reading ends this stretch just after reading i. Exactly at
    // reading i, its value still shows.
    if (past && after < series.size() && (series.flags(after) & TrendSeries::GapBefore))
        return std::nullopt;
    // Being too long since the reading also counts as a gap, even after the last reading, where no
    // next reading carries a flag.
    if (atMs - series.timeMs(i) > TrendSeries::kGapMs) return std::nullopt;
    // This is checked before the value, so an overload reads as +infinity whatever value it
    // carries.
    if (series.isOverload(i))
        return ValueAt{series.time(i), std::numeric_limits<double>::infinity()};
    const double value = series.value(i);
    if (std::isnan(value)) return std::nullopt;
    return ValueAt{series.time(i), value};
}

RangeStatistics rangeStatistics(const TrendSeries& series, TimeRange range) {
    RangeStatistics statistics;
    statistics.range = range;
    // The loop below treats [first, last) as a half-open index range.
    const auto [first, last] = series.indexRange(range.from, range.to);
    double sum = 0;
    double compensation = 0;  // Kahan: a day of readings keeps its mean to the digits
    for (std::size_t i = first; i < last; ++i) {
        const double value = series.value(i);
        if (series.isOverload(i) || std::isnan(value)) {
            ++statistics.unmeasured;
            continue;
        }
        statistics.minimum = statistics.minimum ? std::min(*statistics.minimum, value) : value;
        statistics.maximum = statistics.maximum ? std::max(*statistics.maximum, value) : value;
        // Kahan step: compensation holds the low-order part lost in the previous addition and is
        // taken off the next value. Values 1, NaN, 3 give readings 2, unmeasured 1, mean 2.
        const double y = value - compensation;
        const double t = sum + y;
        compensation = (t - sum) - y;
        sum = t;
        ++statistics.readings;
    }
    // A range with no readings, or only unmeasured ones, leaves minimum, maximum and mean empty.
    if (statistics.readings > 0) statistics.mean = sum / double(statistics.readings);
    return statistics;
}

CursorFigures cursorFigures(const TrendSeries& series, double firstS, double secondS) {
    CursorFigures figures;
    // This is signed and negative when the second cursor is left of the first; the text shows only
    // its size.
    figures.deltaS = secondS - firstS;
    const std::optional<ValueAt> a = valueAt(series, firstS);
    const std::optional<ValueAt> b = valueAt(series, secondS);
    // An overload comes back from valueAt as +infinity, so it gives no ΔI.
    if (a && b && std::isfinite(a->amperes) && std::isfinite(b->amperes)) {
        figures.deltaAmperes = b->amperes - a->amperes;
    }
    // The range is ordered, so cursors given in either order cover the same readings.
    figures.between =
        rangeStatistics(series, {std::min(firstS, secondS), std::max(firstS, secondS)});
    return figures;
}

namespace {

[[nodiscard]] QString amperesText(double amperes) {
    // Four significant digits, as the meter shows them; never "-0".
    if (amperes == 0.0) return QStringLiteral("0 A");
    // 'g' with precision 4 rounds 1.23456 to "1.235" and switches to exponent form for large
    // values, so 12345.6 becomes "1.235e+04".
    return QString::number(amperes, 'g', 4) + QStringLiteral(" A");
}

}  // namespace

QString cursorFiguresText(const CursorFigures& figures) {
    const QString none = QStringLiteral("—");
    // A missing figure shows as a dash instead of a number.
    const QString deltaI = figures.deltaAmperes ? amperesText(*figures.deltaAmperes) : none;
    const QString mean = figures.between.mean ? amperesText(*figures.between.mean) : none;
    // Δt is shown as its size with one decimal, so -12.46 s reads 12.5.
    return QCoreApplication::translate("TrendWindow", "Δt %1 s  ΔI %2  平均 %3")
        .arg(QString::number(std::abs(figures.deltaS), 'f', 1), deltaI, mean);
}

QString rangeText(TimeRange range) {
    // Seconds are rounded to whole milliseconds. QDateTime built from an epoch value is in local
    // time, so the same-day test compares local dates.
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(range.from * 1000)));
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(range.to * 1000)));
    const bool sameDay = from.date() == to.date();
    const QString format =
        sameDay ? QStringLiteral("HH:mm:ss") : QStringLiteral("yyyy-MM-dd HH:mm:ss");
    return from.toString(format) + QStringLiteral(" – ") + to.toString(format);
}
