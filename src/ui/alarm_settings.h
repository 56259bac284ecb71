#pragma once

#include "alarms/alarm_rule.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <optional>

class QSettings;

// The window's alarm settings: the limits the rule judges by and whether a starting alarm rings
// the bell. Kept between runs in the program's settings under the group "alarms" with the keys
//   high, low (amperes; absent: no limit), hold_s, hysteresis (absent: 1 % of the limit),
//   sound, report_silence, silence_s
// These are the settings of every meter. With several meters, a meter given settings of its own
// keeps the same keys in the group "alarms/meters/IDENTITY" (its port's lasting identity,
// percent-encoded so that its slashes do not read as groups).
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

// The settings kept for the meter of this identity; nullopt when it has none of its own (it then
// goes by the general ones).
[[nodiscard]] std::optional<AlarmSettings> keptMeterAlarmSettings(const QString& identity);
void keepMeterAlarmSettings(const QString& identity, const AlarmSettings& settings);
// "alarms/meters/IDENTITY" with the identity percent-encoded.
[[nodiscard]] QString meterAlarmSettingsGroup(const QString& identity);

// Why these limits cannot work, in the window's language and naming the limit; nullopt when they
// can.
[[nodiscard]] std::optional<QString> alarmLimitsProblemText(const AlarmLimits& limits);

// A figure refused by the check of the limits, as short as it reads: "0.5", "1e+16".
[[nodiscard]] QString refusedFigureText(double value);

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
    // The narrow status frame's text with several meters, naming the meter in alarm in fewer
    // words than the readout ("报警 L2：高于 20.0 A", "报警 L2：无读数"), or how many are when it
    // is more than one ("报警：2 台电流表（L1、L2）").
    [[nodiscard]] static QString meterBriefActiveText(const QString& meter, LimitSide side,
                                                      double limit);
    [[nodiscard]] static QString meterNoReadingText(const QString& meter);
    [[nodiscard]] static QString metersInAlarmText(const QStringList& meters);
    // "上限 20.0 A" / "下限 0.50 A".
    [[nodiscard]] static QString limitText(LimitSide side, double limit);
};
