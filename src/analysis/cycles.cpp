/*
 * Finds an equipment's on/off runs in one meter's trend series. When no threshold is given,
 * findThreshold picks one from the histogram by Otsu's method. meterCycles then classifies each
 * measured reading and builds stretches of equal state, broken at gaps. It folds short pauses into
 * runs, drops short runs, and tallies per-day on time, starts, start peaks, short runs and busy
 * hours. cycles applies this to every meter with the recording's clock. DayFinder caches the
 * current local day's bounds, so readings must arrive in time order.
 */
#include "analysis/cycles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace {

// The readings' histogram is split where the two sides are most apart (Otsu's method); the
// readings are two clusters only when that split explains most of their spread.
constexpr int kBins = 256;
// The share is the between-cluster variance over the total variance. An even spread split at its
// middle gives (1/16)/(1/12) = 0.75. Readings half at 0 and half at 10 give 25/25 = 1.
constexpr double kClusteredShare = 0.8;  // an even spread of readings gives 0.75
// Below 0.01 A of total spread no split is sought; this also keeps the bin width above zero.
constexpr double kSmallestSpreadA = 0.01;

// A reading counts as measured when it is an overload or has a number. "----" readings are skipped
// everywhere.
[[nodiscard]] bool measured(const TrendSeries& series, std::size_t i) {
    return series.isOverload(i) || !std::isnan(series.value(i));
}

// The readings of one state between two changes (or a gap).
struct Stretch {
    bool on = false;
    std::size_t first = 0;  // reading indices, both ends included
    std::size_t last = 0;
    qint64 startMs = 0;
    qint64 endMs = 0;
    bool afterGap = false;  // the recording's start, or a gap, before it
    bool beforeGap = false;
    [[nodiscard]] qint64 durationMs() const { return endMs - startMs; }
};

// Joins neighbours of one state that no gap separates.
std::vector<Stretch> joined(const std::vector<Stretch>& stretches) {
    std::vector<Stretch> result;
    for (const Stretch& s : stretches) {
        if (!result.empty() && result.back().on == s.on && !s.afterGap) {
            result.back().last = s.last;
            result.back().endMs = s.endMs;
            result.back().beforeGap = s.beforeGap;
        } else {
            result.push_back(s);
        }
    }
    return result;
}

// The day of each reading, found once per day rather than once per reading.
class DayFinder {
  public:
    explicit DayFinder(const LocalClock& clock) : clock_(clock) {}
    template <typename Day>
    Day& dayOf(qint64 ms, std::vector<Day>& days) {
        // Recomputes only when ms leaves the cached span [startMs_, endMs_), which is the aligned
        // day start plus 86,400,000 ms.
        if (days.empty() || ms < startMs_ || ms >= endMs_) {
            const QDate date = clock_.localDate(ms);
            startMs_ = clock_.alignedStartMs(ms, 86400000);
            endMs_ = startMs_ + 86400000;
            // Appends a Day only when the date differs from the last one. It returns the last
            // entry, so times must not go backwards between calls.
            if (days.empty() || days.back().day != date) {
                days.push_back(Day{});
                days.back().day = date;
            }
        }
        return days.back();
    }

  private:
    const LocalClock& clock_;
    qint64 startMs_ = 0;
    qint64 endMs_ = 0;
};

}  // namespace

std::optional<FoundThreshold> findThreshold(const TrendSeries& series) {
    double low = 0, high = 0;
    bool any = false;
    for (std::size_t i = 0; i < series.size(); ++i) {
        const double v = series.value(i);
        if (std::isnan(v)) continue;
        low = any ? std::min(low, v) : v;
        high = any ? std::max(high, v) : v;
        any = true;
    }
    if (!any || high - low < kSmallestSpreadA) return std::nullopt;
    std::array<double, kBins> count{};
    std::array<double, kBins> sum{};
    const double width = (high - low) / kBins;
    double total = 0, totalSum = 0, totalSquares = 0;
    for (std::size_t i = 0; i < series.size(); ++i) {
        const double v = series.value(i);
        if (std::isnan(v)) continue;
        // The maximum value lands at exactly kBins, so it is clamped into the last bin.
        const int bin = std::min(kBins - 1, int((v - low) / width));
        count[bin] += 1;
        sum[bin] += v;
        total += 1;
        totalSum += v;
        totalSquares += v * v;
    }
    const double mean = totalSum / total;
    const double variance = totalSquares / total - mean * mean;
    double bestBetween = -1, lowCount = 0, lowSum = 0;
    FoundThreshold best;
    for (int k = 0; k + 1 < kBins; ++k) {
        lowCount += count[k];
        lowSum += sum[k];
        const double highCount = total - lowCount;
        // Skips splits that leave one side empty, such as empty leading bins.
        if (lowCount == 0 || highCount == 0) continue;
        const double lowMean = lowSum / lowCount;
        const double highMean = (totalSum - lowSum) / highCount;
        const double between =
            lowCount / total * highCount / total * (highMean - lowMean) * (highMean - lowMean);
        // Strict > keeps the lowest of tied splits. Ties arise across empty bins between clusters
        // and give the same means anyway.
        if (between > bestBetween) {
            bestBetween = between;
            best = {(lowMean + highMean) / 2, lowMean, highMean};
        }
    }
    // !(variance > 0) also rejects a variance of zero or below from rounding, and NaN.
    if (bestBetween < 0 || !(variance > 0) || bestBetween / variance < kClusteredShare)
        return std::nullopt;
    return best;
}

MeterCycles meterCycles(const MeterReadings& meter, const LocalClock& clock,
                        const CycleOptions& options) {
    MeterCycles result;
    result.name = meter.name;
    const TrendSeries& series = *meter.series;
    double threshold = 0;
    if (options.thresholdA) {
        threshold = *options.thresholdA;
    } else if (const std::optional<FoundThreshold> found = findThreshold(series)) {
        result.thresholdFound = true;
        result.threshold = *found;
        threshold = found->thresholdA;
    } else {
        result.noThreshold = true;
        return result;
    }
    // A given threshold is stored with its means left as kNoFigure.
    if (options.thresholdA) result.threshold.thresholdA = threshold;

    // The stretches of one state as the readings say it, broken at gaps.
    std::vector<Stretch> stretches;
    std::optional<std::size_t> previous;
    for (std::size_t i = 0; i < series.size(); ++i) {
        if (!measured(series, i)) continue;
        // An overload always counts as on. Any other reading is on at or above the threshold.
        const bool on = series.isOverload(i) || series.value(i) >= threshold;
        const qint64 ms = series.timeMs(i);
        // A gap is the first measured reading, or a step from the previous measured reading longer
        // than kGapMs. The stretch before a gap ends at its last reading plus that reading's
        // covered time, not at the next reading.
        const bool gap = !previous || ms - series.timeMs(*previous) > TrendSeries::kGapMs;
        if (gap && !stretches.empty()) {
            stretches.back().beforeGap = true;
            stretches.back().endMs =
                series.timeMs(stretches.back().last) + coveredMs(series, stretches.back().last);
        }
        if (gap || stretches.back().on != on) {
            // Without a gap, the previous stretch ends where this reading starts, so stretches
            // meet end to end.
            if (!gap) stretches.back().endMs = ms;
            stretches.push_back({on, i, i, ms, ms, gap, false});
        } else {
            stretches.back().last = i;
        }
        previous = i;
    }
    // The final stretch is marked as before a gap, so the end of its run is never seen.
    if (!stretches.empty()) {
        stretches.back().beforeGap = true;
        stretches.back().endMs =
            series.timeMs(stretches.back().last) + coveredMs(series, stretches.back().last);
    }

    // Against chatter: a short pause inside a run belongs to the run, then a short run is none.
    for (std::size_t k = 1; k + 1 < stretches.size(); ++k) {
        Stretch& s = stretches[k];
        if (!s.on && !s.afterGap && !s.beforeGap && stretches[k - 1].on && stretches[k + 1].on &&
            !stretches[k + 1].afterGap && double(s.durationMs()) < options.minOffS * 1000)
            s.on = true;
    }
    stretches = joined(stretches);
    // After joining, on stretches shorter than minOnS turn off, and the second join merges them
    // into the surrounding off time.
    for (Stretch& s : stretches) {
        if (s.on && double(s.durationMs()) < options.minOnS * 1000) s.on = false;
    }
    stretches = joined(stretches);

    DayFinder days(clock);
    std::map<qint64, int> startsPerHour;
    // Every measured reading adds its covered time to its day's coveredMs, and to onMs as well
    // when its stretch is on.
    for (std::size_t k = 0; k < stretches.size(); ++k) {
        const Stretch& s = stretches[k];
        for (std::size_t i = s.first; i <= s.last; ++i) {
            if (!measured(series, i)) continue;
            const qint64 covered = coveredMs(series, i);
            CycleDay& day = days.dayOf(series.timeMs(i), result.days);
            day.coveredMs += covered;
            if (s.on) {
                day.onMs += covered;
                result.onMs += covered;
            }
        }
        if (!s.on) continue;
        CycleRun run;
        run.startMs = s.startMs;
        run.endMs = s.endMs;
        run.startSeen = !s.afterGap;
        run.endSeen = !s.beforeGap;
        // The start window runs from startMs through startMs + firstS·1000, both included. The
        // highest numeric reading in it becomes firstPeakA, and any overload sets
        // firstPeakOverRange.
        const qint64 firstEndMs = s.startMs + qint64(options.firstS * 1000);
        for (std::size_t i = s.first; i <= s.last && series.timeMs(i) <= firstEndMs; ++i) {
            if (series.isOverload(i)) {
                run.firstPeakOverRange = true;
            } else if (!std::isnan(series.value(i)) &&
                       (std::isnan(run.firstPeakA) || series.value(i) > run.firstPeakA)) {
                run.firstPeakA = series.value(i);
            }
        }
        // Only runs whose start was seen count as starts and feed the peak and the hourly counts.
        // A NaN on either side of the peak comparison leaves the other value in place.
        if (run.startSeen) {
            ++result.starts;
            result.firstPeakOverRange = result.firstPeakOverRange || run.firstPeakOverRange;
            if (std::isnan(result.firstPeakA) || run.firstPeakA > result.firstPeakA)
                result.firstPeakA = run.firstPeakA;
            ++startsPerHour[clock.alignedStartMs(run.startMs, 3600000)];
        }
        // A short run needs both its ends seen, so runs cut off by the recording's edges or by
        // gaps never count.
        if (run.startSeen && run.endSeen &&
            double(run.durationMs()) < options.shortRunMinutes * 60000)
            ++result.shortRuns;
        result.runs.push_back(run);
    }
    // std::map gives the hours in ascending order, and strict > keeps the earliest hour among
    // ties.
    for (const auto& [hourMs, starts] : startsPerHour) {
        if (starts > result.busiestHourStarts) {
            result.busiestHourStarts = starts;
            result.busiestHourMs = hourMs;
        }
        if (starts > options.maxStartsPerHour) ++result.busyHours;
    }
    return result;
}

std::vector<MeterCycles> cycles(const RecordingReadings& readings, const CycleOptions& options) {
    std::vector<MeterCycles> result;
    result.reserve(readings.meters.size());
    for (const MeterReadings& meter : readings.meters)
        result.push_back(meterCycles(meter, readings.clock, options));
    return result;
}
