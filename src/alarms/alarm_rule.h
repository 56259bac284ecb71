#pragma once

#include "protocol/reading.h"

#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

// Limits on one meter's current and the rule that turns its readings into alarm events.
//
// An alarm starts when the readings have stayed beyond a limit for the hold time (0: the first
// reading beyond is enough) and ends when they have stayed back inside by the hysteresis for the
// same hold, so a current wavering around its limit does not chatter. An overload ("0L") is beyond
// any high limit and inside any low one. A reading without a value ("----") and a lost link neither
// start nor end an alarm; when asked, a silence longer than the silence limit is an event of its
// own.

enum class LimitSide { High, Low };

struct AlarmLimits {
    std::optional<double> high;  // amperes
    std::optional<double> low;   // amperes
    double holdS = 0;
    // Amperes back inside a limit before its alarm ends; nullopt: 1 % of the limit.
    std::optional<double> hysteresis;
    bool reportSilence = false;
    double silenceS = 5;

    [[nodiscard]] bool any() const { return high.has_value() || low.has_value(); }
    [[nodiscard]] double hysteresisFor(double limit) const;
};

// Readings come every 0.51 s: a shorter silence would be reported between any two of them.
inline constexpr double kShortestSilenceS = 1;
// A day: longer than any hold anyone means, short enough that its milliseconds stay exact.
inline constexpr double kLongestHoldS = 86400;

// Why a set of limits cannot work, naming what is wrong; checked before the limits are used, by
// every program and wherever the limits come from (a dialog, kept settings, a command line).
struct LimitsProblem {
    enum class Kind {
        LowAboveHigh,  // low > high: both alarms at once, or neither
        BeyondRange,   // |limit| beyond what the meter can show
        NegativeHold,
        HoldTooLong,  // above kLongestHoldS
        NegativeHysteresis,
        ShortSilence,  // silence reported after less than kShortestSilenceS
        NotANumber,    // also a kept figure that does not read as one (NaN)
    };
    Kind kind;
    double value = 0;  // the offending figure
};
[[nodiscard]] std::optional<LimitsProblem> limitsProblem(const AlarmLimits& limits,
                                                         double rangeAmperes);

struct AlarmEvent {
    enum class Type {
        Started,
        Ended,
        NoReading,     // no measured reading for the silence limit
        ReadingsBack,  // readings came again after NoReading
        Unreachable,   // a negative limit met an AC reading, which is never negative
    };
    Type type = Type::Started;
    LimitSide side = LimitSide::High;
    double limit = 0;
    qint64 atMs = 0;
    // The reading that went beyond the limit first (+inf for an overload), and the furthest one
    // while the alarm lasted (so far, for Started).
    double crossing = 0;
    double peak = 0;
    qint64 durationMs = 0;  // Ended: from the first reading beyond to the end
};

// One meter's alarm state. Feed it every reading and link loss in order with a clock in ms; call
// checkSilence() now and then when silences are reported. Events come back from each call.
class AlarmRule {
  public:
    explicit AlarmRule(AlarmLimits limits = {});

    [[nodiscard]] const AlarmLimits& limits() const { return limits_; }
    [[nodiscard]] std::vector<AlarmEvent> reading(const Reading& reading, qint64 atMs);
    // A reading as amperes (+inf for an overload, nullopt for no value).
    [[nodiscard]] std::vector<AlarmEvent> amperes(std::optional<double> amperes, bool ac,
                                                  qint64 atMs);
    [[nodiscard]] std::vector<AlarmEvent> linkLost(qint64 atMs);
    [[nodiscard]] std::vector<AlarmEvent> checkSilence(qint64 atMs);
    // When checkSilence() will next have something to say (ms on the same clock): nothing while
    // silences are not reported, one was said already, or the count has not begun.
    [[nodiscard]] std::optional<qint64> silenceDueMs() const;

    [[nodiscard]] bool isActive(LimitSide side) const { return side_(side).active; }
    [[nodiscard]] bool anyActive() const { return high_.active || low_.active; }

  private:
    struct SideState {
        bool active = false;
        std::optional<qint64> beyondSinceMs;  // readings beyond since then (not active)
        std::optional<qint64> insideSinceMs;  // readings back inside since then (active)
        qint64 firstBeyondMs = 0;
        double crossing = 0;
        double peak = 0;
        bool unreachableSaid = false;
    };
    [[nodiscard]] SideState& side_(LimitSide side) {
        return side == LimitSide::High ? high_ : low_;
    }
    [[nodiscard]] const SideState& side_(LimitSide side) const {
        return side == LimitSide::High ? high_ : low_;
    }
    void judge(LimitSide side, double value, qint64 atMs, std::vector<AlarmEvent>& events);

    AlarmLimits limits_;
    SideState high_;
    SideState low_;
    std::optional<qint64> silentSinceMs_;  // since the last reading with a value
    bool silenceSaid_ = false;
};
