/*
 * Stores trend readings (time, float value, flags) and, beside them, levels of min/max buckets.
 * appendMs flags the reading, stores it and then updates each level. summary covers any index
 * range with the largest whole buckets it can. trendDrawing uses indexRange, lowerBound and
 * summary to give either every reading in a time window as a point, or one min/max pair for each
 * pixel column. It also places the cuts and marks for gaps and overloads.
 */
#include "present/trend_series.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Flags are or-ed in even without a value. The first valued part replaces low and high instead of
// being compared with their default 0.
void mergeInto(TrendSeries::Summary& into, float low, float high, bool hasValue,
               std::uint8_t flags) {
    into.flags |= flags;
    if (!hasValue) return;
    if (!into.hasValue) {
        into.low = low;
        into.high = high;
        into.hasValue = true;
        return;
    }
    into.low = std::min(into.low, low);
    into.high = std::max(into.high, high);
}

}  // namespace

bool TrendSeries::append(double timeS, double amperes, bool overload) {
    return appendMs(qint64(std::llround(timeS * 1000.0)), amperes, overload);
}

bool TrendSeries::appendMs(qint64 timeMs, double amperes, bool overload) {
    std::uint8_t flags = 0;
    // An overload counts as no value, so its stored value is NaN.
    if (std::isnan(amperes) || overload) flags |= NoValue;
    if (overload) flags |= Overload;
    if (!timesMs_.empty()) {
        const qint64 step = timeMs - timesMs_.back();
        // A clock set back is a break too: the line never runs backwards.
        if (breakPending_ || step < 0 || step > kGapMs) flags |= GapBefore;
    }
    // A pending break is used up by the next reading. That holds even for the first reading, which
    // has no earlier one to break from.
    breakPending_ = false;
    const float value =
        (flags & NoValue) ? std::numeric_limits<float>::quiet_NaN() : float(amperes);
    timesMs_.push_back(timeMs);
    values_.push_back(value);
    flags_.push_back(flags);
    addToLevels(value, flags);
    return breakBefore(size() - 1);
}

void TrendSeries::addToLevels(float value, std::uint8_t flags) {
    const std::size_t n = size();
    const bool hasValue = !(flags & NoValue);
    std::size_t span = kFanOut;
    for (std::size_t k = 0;; ++k, span *= kFanOut) {
        if (k < levels_.size()) {
            std::vector<Bucket>& level = levels_[k];
            // n already counts the new reading, so its bucket index at this level is (n - 1) /
            // span. With span 16, reading 17 (n - 1 = 16) opens bucket 1; readings 2 to 16 merge
            // into bucket 0.
            if ((n - 1) / span == level.size()) {
                level.push_back(Bucket{value, value, flags, hasValue});
            } else {
                Summary merged{level.back().low, level.back().high, level.back().hasValue,
                               level.back().flags};
                mergeInto(merged, value, value, hasValue, flags);
                level.back() = Bucket{merged.low, merged.high, merged.flags, merged.hasValue};
            }
            continue;
        }
        // A level is created only when exactly span readings exist. The summary then includes the
        // new reading, because the lower levels were updated first in this call. For example,
        // level 1 appears at n = 256, built from the 16 buckets of level 0.
        if (n == span) {
            // The first full bucket of a new level: made from the levels below.
            const Summary whole = summary(0, n);
            levels_.emplace_back();
            levels_.back().push_back(Bucket{whole.low, whole.high, whole.flags, whole.hasValue});
        }
        return;
    }
}

void TrendSeries::clear() {
    *this = TrendSeries();
}

bool TrendSeries::breakBefore(std::size_t i) const {
    if (i == 0 || i >= size()) return false;
    // A reading without a value breaks the line on both sides of it.
    return (flags_[i] & GapBefore) || (flags_[i] & NoValue) || (flags_[i - 1] & NoValue);
}

namespace {

// The first index in [first, last) for which before(i) is false; before holds for a prefix.
template <typename Before>
std::size_t partitionPoint(std::size_t first, std::size_t last, Before before) {
    while (first < last) {
        const std::size_t middle = first + (last - first) / 2;
        if (before(middle)) {
            first = middle + 1;
        } else {
            last = middle;
        }
    }
    return first;
}

}  // namespace

std::pair<std::size_t, std::size_t> TrendSeries::indexRange(double fromS, double toS) const {
    // Times rise except where a clock was set back; the search is only used on what is shown.
    const std::size_t first =
        partitionPoint(0, size(), [&](std::size_t i) { return time(i) < fromS; });
    // !(toS < time) holds up to and including toS, so last is the first reading after toS.
    const std::size_t last =
        partitionPoint(first, size(), [&](std::size_t i) { return !(toS < time(i)); });
    return {first, last};
}

std::size_t TrendSeries::lowerBound(qint64 timeMs) const {
    return partitionPoint(0, size(), [&](std::size_t i) { return timesMs_[i] < timeMs; });
}

TrendSeries::Summary TrendSeries::summary(std::size_t first, std::size_t last) const {
    Summary result;
    last = std::min(last, size());
    std::size_t i = first;
    // The range is split greedily. For first 5 and last 40, readings 5 to 15 are taken one by one,
    // then the level-1 bucket for 16 to 31, then readings 32 to 39.
    while (i < last) {
        // The largest bucket that starts at i and ends by last.
        std::size_t k = 0;
        std::size_t span = 1;
        while (k < levels_.size()) {
            const std::size_t next = span * kFanOut;
            // A bucket is used only when it is aligned at i and ends by last. Since last never
            // exceeds size(), only complete buckets are read, never a partial last one.
            if (i % next != 0 || i + next > last) break;
            span = next;
            ++k;
        }
        if (k == 0) {
            const float v = values_[i];
            mergeInto(result, v, v, !(flags_[i] & NoValue), flags_[i]);
        } else {
            const Bucket& b = levels_[k - 1][i / span];
            mergeInto(result, b.low, b.high, b.hasValue, b.flags);
        }
        i += span;
    }
    return result;
}

std::size_t TrendSeries::memoryBytes() const {
    std::size_t bytes = timesMs_.memoryBytes() + values_.memoryBytes() + flags_.memoryBytes();
    for (const std::vector<Bucket>& level : levels_) bytes += level.capacity() * sizeof(Bucket);
    return bytes + levels_.capacity() * sizeof(std::vector<Bucket>);
}

double breakPointTime(double beforeS, double afterS) {
    return beforeS + (afterS - beforeS) / 2;
}

TrendDrawing trendDrawing(const TrendSeries& series, double fromS, double toS, int columns) {
    TrendDrawing drawing;
    // !(toS > fromS) also rejects NaN bounds.
    if (series.empty() || !(toS > fromS) || columns < 1) return drawing;
    const auto [first, last] = series.indexRange(fromS, toS);
    const std::size_t n = series.size();
    const auto add = [&drawing](double key, double value) {
        drawing.keys.push_back(key);
        drawing.values.push_back(value);
    };
    // An overload with no value is shown by its own mark, not by a gap mark.
    const auto isGap = [](std::uint8_t flags) {
        return (flags & TrendSeries::GapBefore) ||
               ((flags & TrendSeries::NoValue) && !(flags & TrendSeries::Overload));
    };
    // One reading either side of the range, so the line runs on to the edges.
    const std::size_t from = first > 0 ? first - 1 : 0;
    const std::size_t to = std::min(last + 1, n);
    const auto exactPoint = [&](std::size_t i, std::size_t start) {
        const double t = series.time(i);
        // The first point drawn never gets a leading cut.
        if (i > start && series.breakBefore(i)) {
            const double cut = breakPointTime(series.time(i - 1), t);
            add(cut, kNaN);
            if (series.flags(i) & TrendSeries::GapBefore) drawing.gapMarks.push_back(cut);
        }
        add(t, series.value(i));
        if (series.isOverload(i)) {
            drawing.overloadMarks.push_back(t);
        } else if (series.flags(i) & TrendSeries::NoValue) {
            drawing.gapMarks.push_back(t);
        }
    };

    // For example, 300 readings over 800 columns are all drawn as points.
    if (last - first <= std::size_t(columns)) {
        for (std::size_t i = from; i < to; ++i) exactPoint(i, from);
        return drawing;
    }

    drawing.exact = false;
    const double width = (toS - fromS) / columns;
    drawing.keys.reserve(std::size_t(columns) * 2 + 4);
    drawing.values.reserve(std::size_t(columns) * 2 + 4);
    if (from < first) exactPoint(from, from);
    std::size_t start = first;
    for (int c = 0; c < columns && start < last; ++c) {
        const double columnEnd = fromS + (c + 1) * width;
        // The last column takes everything up to last, so rounding a column end to whole
        // milliseconds cannot leave readings undrawn.
        std::size_t end =
            c + 1 == columns
                ? last
                : std::min(last, series.lowerBound(qint64(std::ceil(columnEnd * 1000.0))));
        // After a clock set back, lowerBound can land before start; clamping keeps the columns
        // moving forward.
        end = std::max(end, start);
        // A column with no readings adds no point, and the line runs straight across it.
        if (end == start) continue;
        const TrendSeries::Summary s = series.summary(start, end);
        const double x = fromS + (c + 0.5) * width;
        const std::uint8_t flags = s.flags;
        if (isGap(flags)) {
            add(x, kNaN);
            drawing.gapMarks.push_back(x);
        }
        if (flags & TrendSeries::Overload) drawing.overloadMarks.push_back(x);
        if (s.hasValue) {
            add(x, double(s.low));
            // A column whose readings are all equal gives a single point; otherwise two points at
            // the same x draw a vertical stroke.
            if (s.high != s.low) add(x, double(s.high));
        } else {
            add(x, kNaN);
        }
        start = end;
    }
    if (last < n) {
        if (series.breakBefore(last)) {
            const double cut = breakPointTime(series.time(last - 1), series.time(last));
            // The cut may fall before the last column's centre; clamping keeps the keys rising.
            add(std::max(cut, drawing.keys.empty() ? cut : drawing.keys.back()), kNaN);
        }
        add(series.time(last), series.value(last));
    }
    return drawing;
}
