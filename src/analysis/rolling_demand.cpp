/*
 * Keeps one meter's live demand as running sums over a deque of readings. add settles the previous
 * reading's covered time and energy, evicts readings that are too old or beyond the cap, appends
 * the new one, restarts the aligned interval when its start changes, and refreshes the figures.
 * dropOldest takes an entry's shares back out of every sum, so the sums always match the deque.
 */
#include "analysis/rolling_demand.h"

#include <cmath>

void RollingDemand::continueFrom(const EnergyTotal& total) {
    // Without rates there is no energy total to add to.
    if (!rates_) return;
    figures_.energy->kwh += total.kwh;
    figures_.energy->lowerBound = figures_.energy->lowerBound || total.lowerBound;
}

void RollingDemand::add(qint64 steadyMs, qint64 utcMs, int offsetMinutes, double amperes,
                        bool overload) {
    Entry entry;
    entry.steadyMs = steadyMs;
    entry.overload = overload;
    entry.measured = !overload && !std::isnan(amperes);
    // 1.2345678 A is stored as 1234568 µA. Integer sums subtract back exactly when entries leave.
    if (entry.measured) entry.microamperes = std::llround(amperes * 1e6);

    // The previous reading now knows how long it stood, and its energy counts.
    if (!window_.empty()) {
        Entry& previous = window_.back();
        const qint64 step = steadyMs - previous.steadyMs;
        const qint64 covered = coveredStepMs(step);
        // Replaces the provisional one period with the time the previous reading actually stood.
        windowCoveredMs_ += covered - previous.coveredMs;
        previous.coveredMs = covered;
        if (rates_ && !std::isnan(pendingAmperes_)) {
            // Volts × amperes × power factor × ms / 3.6e9 gives kWh. For example, 230 V at 10 A
            // for 1000 ms is about 0.00064 kWh.
            figures_.energy->kwh += rates_->voltage * std::fabs(pendingAmperes_) *
                                    rates_->powerFactor * double(covered) / 3.6e9;
        }
    }
    pendingAmperes_ = entry.measured ? amperes : kNoFigure;
    if (overload && rates_) figures_.energy->lowerBound = true;

    while (!window_.empty() && window_.front().steadyMs <= steadyMs - kWindowMs) dropOldest();
    if (window_.size() >= kMaxWindowReadings) dropOldest();
    window_.push_back(entry);
    windowCoveredMs_ += entry.coveredMs;
    windowMicroamperes_ += entry.microamperes;
    windowMeasured_ += entry.measured ? 1 : 0;
    windowOverloads_ += overload ? 1 : 0;

    const qint64 intervalMs = qint64(DemandOptions{}.intervalMinutes) * 60000;
    const qint64 start = LocalClock(offsetMinutes).alignedStartMs(utcMs, intervalMs);
    // Any change of start, a step back included, opens a fresh interval and clears its sums.
    if (!intervalOpen_ || start != figures_.intervalStartMs) {
        intervalOpen_ = true;
        figures_.intervalStartMs = start;
        figures_.intervalOverRange = false;
        intervalMicroamperes_ = 0;
        intervalMeasured_ = 0;
    }
    intervalMicroamperes_ += entry.microamperes;
    intervalMeasured_ += entry.measured ? 1 : 0;
    figures_.intervalOverRange = figures_.intervalOverRange || overload;
    updateFigures();
}

void RollingDemand::dropOldest() {
    const Entry& oldest = window_.front();
    windowCoveredMs_ -= oldest.coveredMs;
    windowMicroamperes_ -= oldest.microamperes;
    windowMeasured_ -= oldest.measured ? 1 : 0;
    windowOverloads_ -= oldest.overload ? 1 : 0;
    window_.pop_front();
}

void RollingDemand::updateFigures() {
    figures_.demandA =
        windowMeasured_ > 0 ? double(windowMicroamperes_) / 1e6 / windowMeasured_ : kNoFigure;
    figures_.overRange = windowOverloads_ > 0;
    // Capped at 1 because the newest entry's provisional period can push the covered total past
    // the window.
    figures_.coverage = std::min(1.0, double(windowCoveredMs_) / double(kWindowMs));
    figures_.intervalA =
        intervalMeasured_ > 0 ? double(intervalMicroamperes_) / 1e6 / intervalMeasured_ : kNoFigure;
}
