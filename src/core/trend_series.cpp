/*
 * Keeps the trend's readings in two parallel vectors and decides where the drawn line breaks.
 * append works out the break for each new reading and records the indices that followed a
 * markBreak, so breakBefore can later give the same answer for any index from the stored times,
 * values and that sorted index list. indexRange binary-searches the times for a window, and
 * trendCsvText writes that window with one CSV row per reading.
 */
#include "core/trend_series.h"

#include "core/recording_row.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <cmath>

// Example: previous reading at 10.0 s, this one at 11.5 s: the step 1.5 exceeds 1.02, so true; a
// negative step or a NaN on either side also gives true.
bool TrendSeries::append(double timeS, double amperes) {
    bool breaks = false;
    if (!times_.empty()) {
        const double step = timeS - times_.back();
        // A clock set back is a break too: the line never runs backwards.
        breaks = breakPending_ || !(step >= 0.0 && step <= kGapSeconds) ||
                 std::isnan(values_.back()) || std::isnan(amperes);
        // The index stored is the one this reading is about to get, so markedBreaks_ rises as
        // readings arrive.
        if (breakPending_) markedBreaks_.push_back(std::uint32_t(times_.size()));
    }
    breakPending_ = false;
    times_.push_back(timeS);
    values_.push_back(amperes);
    return breaks;
}

void TrendSeries::clear() {
    times_.clear();
    values_.clear();
    markedBreaks_.clear();
    breakPending_ = false;
}

void TrendSeries::reserve(std::size_t n) {
    times_.reserve(n);
    values_.reserve(n);
}

// The first reading and indices past the end never break.
bool TrendSeries::breakBefore(std::size_t i) const {
    if (i == 0 || i >= times_.size()) return false;
    const double step = times_[i] - times_[i - 1];
    if (!(step >= 0.0 && step <= kGapSeconds)) return true;
    if (std::isnan(values_[i]) || std::isnan(values_[i - 1])) return true;
    // binary_search relies on markedBreaks_ rising, which append and clear keep.
    return std::binary_search(markedBreaks_.begin(), markedBreaks_.end(), std::uint32_t(i));
}

std::pair<std::size_t, std::size_t> TrendSeries::indexRange(double fromS, double toS) const {
    // Times rise except where a clock was set back; the search is only used on what is shown.
    const auto first = std::lower_bound(times_.begin(), times_.end(), fromS);
    // Searching from first means last never comes before first, so the range is empty rather than
    // reversed.
    const auto last = std::upper_bound(first, times_.end(), toS);
    return {std::size_t(first - times_.begin()), std::size_t(last - times_.begin())};
}

// Midway between the two readings: 10.0 s and 12.0 s give 11.0 s.
double breakPointTime(double beforeS, double afterS) {
    return beforeS + (afterS - beforeS) / 2;
}

QString trendCsvText(const TrendSeries& series, double fromS, double toS) {
    QString text = csvLine({QStringLiteral("time"), QStringLiteral("amperes")});
    const auto [first, last] = series.indexRange(fromS, toS);
    for (std::size_t i = first; i < last; ++i) {
        const QDateTime time =
            QDateTime::fromMSecsSinceEpoch(qint64(std::llround(series.times()[i] * 1000.0)));
        const double amperes = series.values()[i];
        text += csvLine({isoTimeText(time),
                         std::isnan(amperes)
                             ? QString()
                             : QString::number(amperes, 'f', QLocale::FloatingPointShortest)});
    }
    return text;
}
