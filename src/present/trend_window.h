#pragma once

#include "present/trend_series.h"

#include <QString>
#include <optional>

// What the trend shows of a series and what it says about it, without drawing: the time window
// that scrolls with the live readings, the value of each line under the mouse, two cursors and
// the figures between them, and the statistics of the range on screen.

// The time windows the trend offers; All spans every reading.
enum class TrendSpan { OneMinute, TenMinutes, OneHour, EightHours, OneDay, All };
inline constexpr TrendSpan kTrendSpans[] = {TrendSpan::OneMinute, TrendSpan::TenMinutes,
                                            TrendSpan::OneHour,   TrendSpan::EightHours,
                                            TrendSpan::OneDay,    TrendSpan::All};

// Seconds the window spans; nullopt for All.
[[nodiscard]] std::optional<double> spanSeconds(TrendSpan span);
// "1 min", "10 min", "1 h", "8 h", "24 h", and All in the window's language.
[[nodiscard]] QString spanText(TrendSpan span);

// A stretch of clock time, seconds since the epoch.
struct TimeRange {
    double from = 0;
    double to = 0;
    [[nodiscard]] bool operator==(const TimeRange& o) const { return from == o.from && to == o.to; }
};

// The range a time window shows with its right edge at the newest reading: the last span seconds
// up to newestS, or from firstS to newestS for All (and a span that is longer than the readings
// still shows the whole span, so the line grows from the left as readings come). A range of no
// width (one reading) is widened to a second around it.
[[nodiscard]] TimeRange windowRange(TrendSpan span, double firstS, double newestS);

// The reading of a line at timeS as the read-out under the mouse says it: the last reading at or
// before timeS on the same stretch of line; nothing before the first reading, in a gap (after a
// break, or longer than TrendSeries::kGapSeconds since that reading) or for a reading without a
// value. An overload is +infinity.
struct ValueAt {
    double timeS = 0;  // the reading's own time
    double amperes = 0;
};
[[nodiscard]] std::optional<ValueAt> valueAt(const TrendSeries& series, double timeS);

// The statistics of the readings whose time lies in a range: what the figures under the plot say
// and which range they cover.
struct RangeStatistics {
    TimeRange range;
    qint64 readings = 0;    // with a measured value
    qint64 unmeasured = 0;  // overloads and readings without a value
    std::optional<double> minimum;
    std::optional<double> maximum;
    std::optional<double> mean;
};
[[nodiscard]] RangeStatistics rangeStatistics(const TrendSeries& series, TimeRange range);

// Two cursors on the time axis and what lies between them: Δt, ΔI (the reading at the second
// less the reading at the first, as valueAt finds them; nothing when either has none) and the
// statistics of the readings between (mean among them). The cursors may be given in any order.
struct CursorFigures {
    double deltaS = 0;
    std::optional<double> deltaAmperes;
    RangeStatistics between;
};
[[nodiscard]] CursorFigures cursorFigures(const TrendSeries& series, double firstS, double secondS);

// "Δt 12.5 s  ΔI 1.25 A  平均 3.21 A": the cursors' figures in the window's language.
[[nodiscard]] QString cursorFiguresText(const CursorFigures& figures);
// "09:15:02 – 09:16:02": the range the statistics cover, as clock times (with the date when the
// two ends fall on different days).
[[nodiscard]] QString rangeText(TimeRange range);
