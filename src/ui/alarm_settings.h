#pragma once

#include "alarms/alarm_rule.h"

#include <QCoreApplication>
#include <QString>
#include <optional>

class QSettings;

// The window's alarm settings: the limits the rule judges by and whether a starting alarm rings
// the bell. Kept between runs in the program's settings under the group "alarms" with the keys
//   high, low (amperes; absent: no limit), hold_s, hysteresis (absent: 1 % of the limit),
//   sound, report_silence, silence_s
// These are the settings of every meter. A meter of its own would keep the same keys in the group
// "alarms/meters/IDENTITY" (its port's identity), read with loadAlarmSettings(settings, group).
struct AlarmSettings {
    AlarmLimits limits;
    bool sound = true;
};

// The largest current the meter shows (9999 A; its next count is the overload): a limit beyond it
// could never be crossed.
inline constexpr double kAlarmRangeAmperes = 9999;

[[nodiscard]] AlarmSettings loadAlarmSettings();
void saveAlarmSettings(const AlarmSettings& settings);
// The same from and to any settings group (the group's name, e.g. "alarms").
[[nodiscard]] AlarmSettings loadAlarmSettings(QSettings& settings, const QString& group);
void saveAlarmSettings(QSettings& settings, const QString& group, const AlarmSettings& alarms);

// Why these limits cannot work, in the window's language and naming the limit; nullopt when they
// can.
[[nodiscard]] std::optional<QString> alarmLimitsProblemText(const AlarmLimits& limits);

// Amperes as the alarm texts show them: "20.0", "0.25", "1200.0".
[[nodiscard]] QString alarmAmperesText(double amperes);

// The alarm texts of the window, translated in one context.
class AlarmTexts {
    Q_DECLARE_TR_FUNCTIONS(AlarmTexts)
  public:
    // "报警：高于上限 20.0 A", "报警：低于下限 0.50 A", "报警：无读数".
    [[nodiscard]] static QString activeText(LimitSide side, double limit);
    // The same for the narrow status frame: as long in Chinese, shorter in English
    // ("Alarm: above 20.0 A").
    [[nodiscard]] static QString briefActiveText(LimitSide side, double limit);
    [[nodiscard]] static QString noReadingText();
    // "上限 20.0 A" / "下限 0.50 A".
    [[nodiscard]] static QString limitText(LimitSide side, double limit);
};
