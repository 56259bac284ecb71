/*
 * Turns one meter's readings into alarm events. reading() maps a Reading to amperes, with an
 * overload becoming +infinity. amperes() keeps the silence count and hands each configured limit
 * to judge(), which runs a per-side state machine with a hold time and a hysteresis band.
 * limitsProblem() checks a set of limits before an AlarmRule is built from them. Between calls the
 * rule keeps two SideState records, the silence start and the silence-said flag. Calls must come
 * in time order, since every duration is a difference of atMs values.
 */
#include "alarms/alarm_rule.h"

#include "present/reading_statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// The default band is 1 % of the limit's magnitude. A 10 A high limit gets 0.1 A, so its alarm
// ends only below 9.9 A. A limit of 0 gets no band at all.
constexpr double kDefaultHysteresisShare = 0.01;

// Rounds the hold to whole milliseconds: 0.5 s gives 500, and 0.0004 s gives 0, so the first
// reading beyond is enough. limitsProblem caps holdS at 86400, which gives 86,400,000 ms.
[[nodiscard]] qint64 holdMs(const AlarmLimits& limits) {
    return qint64(std::llround(limits.holdS * 1000.0));
}

}  // namespace

double AlarmLimits::hysteresisFor(double limit) const {
    return hysteresis ? *hysteresis : std::abs(limit) * kDefaultHysteresisShare;
}

// Returns only the first problem, checked in a fixed order. Non-finite figures come first, because
// a NaN compares false and would slip past every later bound. Then come hold and silence, negative
// hysteresis, limits beyond ±rangeAmperes, and low above high last. silenceS is judged only when
// reportSilence is set. Equal low and high limits pass.
std::optional<LimitsProblem> limitsProblem(const AlarmLimits& limits, double rangeAmperes) {
    using Kind = LimitsProblem::Kind;
    for (const std::optional<double>& limit : {limits.high, limits.low}) {
        if (limit && !std::isfinite(*limit)) return LimitsProblem{Kind::NotANumber, *limit};
    }
    if (!std::isfinite(limits.holdS)) return LimitsProblem{Kind::NotANumber, limits.holdS};
    if (limits.hysteresis && !std::isfinite(*limits.hysteresis)) {
        return LimitsProblem{Kind::NotANumber, *limits.hysteresis};
    }
    if (limits.reportSilence && !std::isfinite(limits.silenceS)) {
        return LimitsProblem{Kind::NotANumber, limits.silenceS};
    }
    if (limits.holdS < 0) return LimitsProblem{Kind::NegativeHold, limits.holdS};
    if (limits.holdS > kLongestHoldS) return LimitsProblem{Kind::HoldTooLong, limits.holdS};
    if (limits.reportSilence && limits.silenceS < kShortestSilenceS) {
        return LimitsProblem{Kind::ShortSilence, limits.silenceS};
    }
    if (limits.hysteresis && *limits.hysteresis < 0) {
        return LimitsProblem{Kind::NegativeHysteresis, *limits.hysteresis};
    }
    for (const std::optional<double>& limit : {limits.high, limits.low}) {
        if (limit && std::abs(*limit) > rangeAmperes)
            return LimitsProblem{Kind::BeyondRange, *limit};
    }
    if (limits.high && limits.low && *limits.low > *limits.high) {
        return LimitsProblem{Kind::LowAboveHigh, *limits.low};
    }
    return std::nullopt;
}

AlarmRule::AlarmRule(AlarmLimits limits) : limits_(std::move(limits)) {}

std::vector<AlarmEvent> AlarmRule::reading(const Reading& r, qint64 atMs) {
    // An overload is larger than any finite high limit and above any low limit. AC is taken as the
    // opposite of r.dc.
    if (r.isOverload()) return amperes(std::numeric_limits<double>::infinity(), !r.dc, atMs);
    return amperes(measuredAmperes(r), !r.dc, atMs);
}

std::vector<AlarmEvent> AlarmRule::amperes(std::optional<double> value, bool ac, qint64 atMs) {
    std::vector<AlarmEvent> events;
    if (!value) {
        // "----": nothing to judge; only the silence goes on.
        if (!silentSinceMs_) silentSinceMs_ = atMs;
        for (AlarmEvent& e : checkSilence(atMs)) events.push_back(e);
        return events;
    }
    // Each reading with a value restarts the silence count, so later "----" readings or a lost
    // link are timed from this one.
    silentSinceMs_ = atMs;
    // std::exchange clears the flag and yields its old value. ReadingsBack is therefore sent once,
    // and only after a NoReading was sent.
    if (std::exchange(silenceSaid_, false)) {
        AlarmEvent back;
        back.type = AlarmEvent::Type::ReadingsBack;
        back.atMs = atMs;
        events.push_back(back);
    }
    const auto consider = [&](LimitSide side, const std::optional<double>& limit) {
        if (!limit) return;
        if (ac && *limit < 0) {
            // An AC reading is never negative: a negative limit can never be crossed (low) or
            // never be left (high). Said once; the limit is not judged on AC readings.
            SideState& state = side_(side);
            // Sets the flag and reports only on its first use, once per side. The alarm-end reset
            // at 279 keeps this flag.
            if (!std::exchange(state.unreachableSaid, true)) {
                AlarmEvent e;
                e.type = AlarmEvent::Type::Unreachable;
                e.side = side;
                e.limit = *limit;
                e.atMs = atMs;
                e.crossing = e.peak = *value;
                events.push_back(e);
            }
            return;
        }
        judge(side, *value, atMs, events);
    };
    // High is considered before Low, so when both sides raise events in one call, High's come
    // first.
    consider(LimitSide::High, limits_.high);
    consider(LimitSide::Low, limits_.low);
    return events;
}

// Two phases. While inactive, readings must stay strictly beyond the limit for the hold; any
// reading not beyond restarts it. While active, readings must stay below limit minus band (or
// above limit plus band) for the hold. Example with a high limit of 10 A, a 2 s hold and a 0.1 A
// band: readings of 10.5 at 0, 10.2 at 1000 and 10.3 at 2000 give Started at 2000, with crossing
// and peak both 10.5.
void AlarmRule::judge(LimitSide side, double value, qint64 atMs, std::vector<AlarmEvent>& events) {
    const bool high = side == LimitSide::High;
    const double limit = high ? *limits_.high : *limits_.low;
    const double band = limits_.hysteresisFor(limit);
    const bool beyond = high ? value > limit : value < limit;
    const bool backInside = high ? value < limit - band : value > limit + band;
    SideState& state = side_(side);
    // Keeps the larger value for a high limit and the smaller for a low one, so peak holds the
    // most extreme reading.
    const auto further = [high](double a, double b) {
        return high ? std::max(a, b) : std::min(a, b);
    };

    const auto event = [&](AlarmEvent::Type type) {
        AlarmEvent e;
        e.type = type;
        e.side = side;
        e.limit = limit;
        e.atMs = atMs;
        e.crossing = state.crossing;
        e.peak = state.peak;
        // Runs from the first reading beyond to the reading that ends the alarm, so both hold
        // times are included.
        e.durationMs = type == AlarmEvent::Type::Ended ? atMs - state.firstBeyondMs : 0;
        return e;
    };

    if (!state.active) {
        if (!beyond) {
            state.beyondSinceMs.reset();
            return;
        }
        // The first reading of a new run beyond sets both timestamps and starts crossing and peak
        // from it.
        if (!state.beyondSinceMs) {
            state.beyondSinceMs = atMs;
            state.firstBeyondMs = atMs;
            state.crossing = value;
            state.peak = value;
        } else {
            state.peak = further(state.peak, value);
        }
        // With a hold of 0, the first reading beyond passes, since 0 >= 0.
        if (atMs - *state.beyondSinceMs >= holdMs(limits_)) {
            state.active = true;
            // Clears any leftover end-hold start, so the end hold begins fresh.
            state.insideSinceMs.reset();
            events.push_back(event(AlarmEvent::Type::Started));
        }
        return;
    }

    state.peak = further(state.peak, value);
    // A reading inside the band or beyond the limit restarts the end hold.
    if (!backInside) {
        state.insideSinceMs.reset();
        return;
    }
    if (!state.insideSinceMs) state.insideSinceMs = atMs;
    if (atMs - *state.insideSinceMs >= holdMs(limits_)) {
        events.push_back(event(AlarmEvent::Type::Ended));
        const bool unreachableSaid = state.unreachableSaid;
        // Resets the side so the next crossing starts afresh. Only unreachableSaid is carried
        // over.
        state = SideState{};
        state.unreachableSaid = unreachableSaid;
    }
}

std::vector<AlarmEvent> AlarmRule::linkLost(qint64 atMs) {
    // The meter is gone: an alarm on stays on (nothing says the current went back), and the
    // silence is counted from the last reading that had a value.
    if (!silentSinceMs_) silentSinceMs_ = atMs;
    return checkSilence(atMs);
}

// The due time is the silence start plus silenceS rounded up to milliseconds: a start of 10,000
// with 5 s gives 15,000. A NaN or infinite wait fails the 1e15 comparison and gives nullopt.
std::optional<qint64> AlarmRule::silenceDueMs() const {
    if (!limits_.reportSilence || silenceSaid_ || !silentSinceMs_) return std::nullopt;
    const double waitMs = std::ceil(limits_.silenceS * 1000.0);
    if (!(waitMs < 1e15)) return std::nullopt;  // never, as far as anyone will wait
    return *silentSinceMs_ + std::max<qint64>(0, qint64(waitMs));
}

// Sends NoReading once the silence reaches silenceS: from a start of 10,000 with 5 s, a call at
// 14,999 returns nothing and one at 15,000 returns the event. silenceSaid_ then blocks repeats
// until amperes() gets a value.
std::vector<AlarmEvent> AlarmRule::checkSilence(qint64 atMs) {
    if (!silentSinceMs_) silentSinceMs_ = atMs;  // the silence is counted from the first call
    if (!limits_.reportSilence || silenceSaid_) return {};
    if (double(atMs - *silentSinceMs_) < limits_.silenceS * 1000.0) return {};
    silenceSaid_ = true;
    AlarmEvent e;
    e.type = AlarmEvent::Type::NoReading;
    e.atMs = atMs;
    return {e};
}
