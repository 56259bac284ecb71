/*
 * Turns meter trend series into demand figures. meterDemand averages the measured readings over
 * clock-aligned intervals in one pass. It keeps intervals with enough coverage and derives the
 * peak, the daily peaks, the mean and the 95th percentile from them. demand runs this for each
 * meter, and loadStudy compares each peak, scaled and with an added load, against a rating.
 * meterEnergy and energy sum volt-ampere time into kVAh per day and in total. phases walks three
 * phases' intervals together for imbalance and a neutral estimate. Every walk relies on series and
 * intervals being in time order.
 */
#include "analysis/demand.h"

#include <algorithm>
#include <cmath>

// Only these five lengths are accepted; any other value gives false.
bool isDemandInterval(int minutes) {
    return minutes == 1 || minutes == 5 || minutes == 15 || minutes == 30 || minutes == 60;
}

// Interpolates linearly between the two nearest sorted values, with q expected in [0, 1]. Example:
// values 1 to 5 with q 0.95 give position 3.8, which lies between 4 and 5 and yields 4.8. Empty
// input gives kNoFigure. The vector is taken by value, so sorting it leaves the caller's order
// alone.
double quantile(std::vector<double> values, double q) {
    if (values.empty()) return kNoFigure;
    std::sort(values.begin(), values.end());
    const double position = q * double(values.size() - 1);
    const std::size_t below = std::size_t(std::floor(position));
    // The min keeps above inside the vector when q is 1.
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (position - double(below));
}

MeterDemand meterDemand(const MeterReadings& meter, const LocalClock& clock,
                        const DemandOptions& options) {
    MeterDemand result;
    result.name = meter.name;
    const TrendSeries& series = *meter.series;
    result.coverage = coverageOf(series);
    // 15 minutes gives 900,000 ms.
    const qint64 intervalMs = qint64(options.intervalMinutes) * 60000;

    // One pass: readings come in time order, so an interval ends where the next begins.
    DemandInterval current;
    double sum = 0;
    int values = 0;
    qint64 covered = 0;
    bool open = false;
    // Coverage is covered ms over interval ms, capped at 1: 600,000 of 900,000 gives 0.667. The
    // average is over numeric readings only. Overloads add readings and coverage but no value. An
    // interval is complete only with at least one numeric reading and coverage at or above
    // minCoverage. The open flag makes the first call, and the call on an empty series, push
    // nothing.
    const auto close = [&] {
        if (!open) return;
        current.coverage = std::min(1.0, double(covered) / double(intervalMs));
        current.averageA = values > 0 ? sum / values : kNoFigure;
        current.complete = values > 0 && current.coverage >= options.minCoverage;
        result.intervals.push_back(current);
    };
    for (std::size_t i = 0; i < series.size(); ++i) {
        const double value = series.value(i);
        const bool overload = series.isOverload(i);
        if (std::isnan(value) && !overload) continue;  // "----": nothing measured
        const qint64 ms = series.timeMs(i);
        const qint64 start = clock.alignedStartMs(ms, intervalMs);
        // A new interval opens whenever the aligned start changes. Intervals without readings get
        // no entry, so the list may skip intervals.
        if (!open || start != current.startMs) {
            close();
            current = DemandInterval{};
            current.startMs = start;
            sum = 0;
            values = 0;
            covered = 0;
            open = true;
        }
        ++current.readings;
        covered += coveredMs(series, i);
        if (overload) {
            current.overRange = true;
        } else {
            sum += value;
            ++values;
        }
    }
    close();

    std::vector<double> averages;
    for (std::size_t k = 0; k < result.intervals.size(); ++k) {
        const DemandInterval& interval = result.intervals[k];
        // Incomplete intervals are counted but kept out of the peak, the days, the mean and the
        // percentile.
        if (!interval.complete) {
            ++result.incomplete;
            continue;
        }
        if (interval.overRange) ++result.overRange;
        averages.push_back(interval.averageA);
        // Strict > keeps the earliest interval among equal peaks.
        if (!result.peak || interval.averageA > result.intervals[*result.peak].averageA)
            result.peak = k;
        const QDate day = clock.localDate(interval.startMs);
        // A new day entry starts when the date differs from the last one. A later interval with a
        // higher average replaces that day's entry.
        if (result.days.empty() || result.days.back().day != day) {
            result.days.push_back({day, interval.averageA, interval.startMs, interval.overRange});
        } else if (interval.averageA > result.days.back().peakA) {
            result.days.back() = {day, interval.averageA, interval.startMs, interval.overRange};
        }
    }
    if (!averages.empty()) {
        double total = 0;
        for (double a : averages) total += a;
        result.meanA = total / double(averages.size());
        result.percentile95A = quantile(std::move(averages), 0.95);
    }
    return result;
}

std::vector<MeterDemand> demand(const RecordingReadings& readings, const DemandOptions& options) {
    std::vector<MeterDemand> result;
    result.reserve(readings.meters.size());
    for (const MeterReadings& meter : readings.meters)
        result.push_back(meterDemand(meter, readings.clock, options));
    return result;
}

LoadStudy loadStudy(const std::vector<MeterDemand>& demands, const LoadStudyInputs& inputs,
                    int phases) {
    LoadStudy study;
    study.inputs = inputs;
    study.newLoadA = inputs.newLoadA;
    // kVA with a positive voltage overrides newLoadA, as kVA·1000/(V·phases) with phases at least
    // 1. 10 kVA at 230 V gives 43.5 A on one phase and 14.5 A on three.
    if (inputs.newLoadKva && inputs.voltage && *inputs.voltage > 0)
        study.newLoadA = *inputs.newLoadKva * 1000.0 / (*inputs.voltage * std::max(1, phases));
    bool first = true;
    for (const MeterDemand& demand : demands) {
        LoadStudyLine line;
        line.name = demand.name;
        line.peakA = demand.peakA();
        line.peakOverRange = demand.peak && demand.intervals[*demand.peak].overRange;
        // A meter without a peak still gets a line, but no required figure or margin, and it never
        // becomes the highest. Example: peak 80 A × factor 1.25 + 43.5 A requires 143.5 A. Against
        // a 160 A rating that leaves a margin of 16.5 A, or 10.3 %.
        if (!std::isnan(line.peakA)) {
            line.requiredA = line.peakA * inputs.factor + study.newLoadA;
            line.marginA = inputs.ratingA - line.requiredA;
            line.marginPercent = inputs.ratingA > 0 ? line.marginA / inputs.ratingA * 100 : 0;
            line.fits = line.requiredA <= inputs.ratingA;
            if (!study.highest || line.peakA > study.lines[*study.highest].peakA)
                study.highest = study.lines.size();
        }
        // Takes the fewest days and the largest uncovered share across meters, so both flags
        // follow the weakest meter.
        const int days = int(demand.days.size());
        study.daysCovered = first ? days : std::min(study.daysCovered, days);
        study.gapShare = std::max(study.gapShare, 1 - demand.coverage.share());
        first = false;
        study.lines.push_back(line);
    }
    study.fewDays = study.daysCovered < kStudyDays;
    study.manyGaps = study.gapShare > kStudyGapShare;
    return study;
}

MeterEnergy meterEnergy(const MeterReadings& meter, const LocalClock& clock,
                        const EnergyInputs& inputs) {
    MeterEnergy energy;
    energy.name = meter.name;
    const TrendSeries& series = *meter.series;
    energy.coverage = coverageOf(series);
    // Volt-ampere-milliseconds summed per day, turned into kVAh once.
    double dayVams = 0;
    double totalVams = 0;
    QDate day;
    qint64 dayEndMs = 0;
    // Each day's sum is turned into kVAh on its own and added to the total. 3.6e9 VA·ms is 1 kVAh,
    // that is 1000 VA over 3,600,000 ms.
    const auto closeDay = [&] {
        if (!day.isValid()) return;
        energy.days.push_back({day, dayVams / 3.6e9});
        totalVams += dayVams;
    };
    for (std::size_t i = 0; i < series.size(); ++i) {
        const qint64 ms = series.timeMs(i);
        if (!day.isValid() || ms >= dayEndMs) {
            const QDate readingDay = clock.localDate(ms);
            if (readingDay != day) {
                closeDay();
                day = readingDay;
                dayVams = 0;
            }
            // The day's end is recomputed whenever a reading passes it, even when the date is
            // unchanged.
            dayEndMs = clock.alignedStartMs(ms, 86400000) + 86400000;
        }
        // Overloads are counted but add no energy, since their current is unknown.
        if (series.isOverload(i)) {
            ++energy.overloads;
            continue;
        }
        const double value = series.value(i);
        if (std::isnan(value)) continue;
        // Example: 230 V × 10 A × 1000 ms gives 2.3e6 VA·ms. fabs makes negative readings add as
        // well.
        dayVams += inputs.voltage * std::fabs(value) * double(coveredMs(series, i));
    }
    closeDay();
    energy.kvah = totalVams / 3.6e9;
    return energy;
}

Energy energy(const RecordingReadings& readings, const EnergyInputs& inputs) {
    Energy result;
    result.inputs = inputs;
    for (const MeterReadings& meter : readings.meters) {
        result.meters.push_back(meterEnergy(meter, readings.clock, inputs));
        result.kvah += result.meters.back().kvah;
    }
    return result;
}

// Gives the largest deviation from the mean as a percentage of the mean: 10, 12 and 14 A give
// 2/12, or 16.7 %. A mean that is zero, negative or NaN gives kNoFigure.
double imbalancePercent(double l1, double l2, double l3) {
    const double mean = (l1 + l2 + l3) / 3;
    if (!(mean > 0)) return kNoFigure;
    const double deviation =
        std::max({std::fabs(l1 - mean), std::fabs(l2 - mean), std::fabs(l3 - mean)});
    return deviation / mean * 100;
}

// Equal currents give 0, and 10, 0, 0 A give 10 A. The max with 0 keeps rounding from handing sqrt
// a tiny negative.
double neutralEstimateA(double l1, double l2, double l3) {
    // |I1 + I2·a² + I3·a| with a = 1∠120°: the phasors' sum, magnitudes alone.
    const double square = l1 * l1 + l2 * l2 + l3 * l3 - l1 * l2 - l2 * l3 - l3 * l1;
    return std::sqrt(std::max(0.0, square));
}

Phases phases(const MeterDemand& l1, const MeterDemand& l2, const MeterDemand& l3) {
    Phases result;
    // The intervals are in time order on each phase: walk the three together.
    std::size_t a = 0, b = 0, c = 0;
    const auto& x = l1.intervals;
    const auto& y = l2.intervals;
    const auto& z = l3.intervals;
    // Advances whichever index is behind the latest of the three starts until all three match. The
    // loop stops when any list runs out, and all three advance after each match.
    while (a < x.size() && b < y.size() && c < z.size()) {
        const qint64 start = std::max({x[a].startMs, y[b].startMs, z[c].startMs});
        if (x[a].startMs < start) {
            ++a;
            continue;
        }
        if (y[b].startMs < start) {
            ++b;
            continue;
        }
        if (z[c].startMs < start) {
            ++c;
            continue;
        }
        // An interval is recorded only when all three phases are complete for it.
        if (x[a].complete && y[b].complete && z[c].complete) {
            PhaseInterval interval;
            interval.startMs = start;
            interval.imbalancePercent =
                imbalancePercent(x[a].averageA, y[b].averageA, z[c].averageA);
            interval.neutralA = neutralEstimateA(x[a].averageA, y[b].averageA, z[c].averageA);
            const std::size_t k = result.intervals.size();
            result.intervals.push_back(interval);
            // A NaN imbalance is never taken as the highest. Strict > keeps the first among ties.
            if (!std::isnan(interval.imbalancePercent) &&
                (!result.highestImbalance ||
                 interval.imbalancePercent >
                     result.intervals[*result.highestImbalance].imbalancePercent))
                result.highestImbalance = k;
            if (!result.highestNeutral ||
                interval.neutralA > result.intervals[*result.highestNeutral].neutralA)
                result.highestNeutral = k;
        }
        ++a;
        ++b;
        ++c;
    }
    return result;
}
