/*
 * Reads and writes AlarmSettings in the program's QSettings and turns the alarm rule's figures
 * into the texts the window shows. The two-argument load and save do the work for any group; the
 * general pair uses the group "alarms", and the per-meter pair uses a subgroup derived from the
 * meter's identity. Figures that may be absent, the limits and the hysteresis, are removed rather
 * than written when empty, so a missing key means no value. alarmLimitsProblemText asks
 * limitsProblem about the meter's range and words the problem it reports; all alarm texts format
 * amperes through alarmAmperesText.
 */
#include "ui/alarm_settings.h"

#include "ui/meter_names.h"

#include <QSettings>
#include <cmath>
#include <limits>

namespace {

// Each call opens a fresh QSettings on the organisation and application "clampmeter", the same
// store that the analysis inputs use.
[[nodiscard]] QSettings keptSettings() {
    return QSettings(QStringLiteral("clampmeter"), QStringLiteral("clampmeter"));
}

const QString kGroup = QStringLiteral("alarms");

// A kept figure, or nullopt when there is none. One edited by hand into something that is not a
// number reads as NaN, so that the check of the limits refuses it and says so.
[[nodiscard]] std::optional<double> keptFigure(const QSettings& settings, const QString& key) {
    // An absent key gives nullopt, which is kept apart from a stored value that does not parse,
    // returned below as NaN.
    if (!settings.contains(key)) return std::nullopt;
    bool ok = false;
    const double value = settings.value(key).toDouble(&ok);
    if (!ok) return std::numeric_limits<double>::quiet_NaN();
    return value;
}

// An empty figure removes its key, so a later load reads it back as nullopt rather than as 0.
void keepFigure(QSettings& settings, const QString& key, const std::optional<double>& value) {
    if (value) {
        settings.setValue(key, *value);
    } else {
        settings.remove(key);
    }
}

}  // namespace

AlarmSettings loadAlarmSettings() {
    QSettings settings = keptSettings();
    return loadAlarmSettings(settings, kGroup);
}

void saveAlarmSettings(const AlarmSettings& alarms) {
    QSettings settings = keptSettings();
    saveAlarmSettings(settings, kGroup, alarms);
}

// beginGroup and endGroup must pair. Defaults when absent: hold 0 s, silence 5 s, report_silence
// off, sound on. value_or only covers an absent key, so an unparsable hold stays NaN and the check
// refuses it.
AlarmSettings loadAlarmSettings(QSettings& settings, const QString& group) {
    settings.beginGroup(group);
    AlarmSettings kept;
    kept.limits.high = keptFigure(settings, QStringLiteral("high"));
    kept.limits.low = keptFigure(settings, QStringLiteral("low"));
    kept.limits.holdS = keptFigure(settings, QStringLiteral("hold_s")).value_or(0);
    kept.limits.hysteresis = keptFigure(settings, QStringLiteral("hysteresis"));
    kept.limits.reportSilence = settings.value(QStringLiteral("report_silence"), false).toBool();
    kept.limits.silenceS = keptFigure(settings, QStringLiteral("silence_s")).value_or(5);
    kept.sound = settings.value(QStringLiteral("sound"), true).toBool();
    settings.endGroup();
    return kept;
}

void saveAlarmSettings(QSettings& settings, const QString& group, const AlarmSettings& alarms) {
    settings.beginGroup(group);
    keepFigure(settings, QStringLiteral("high"), alarms.limits.high);
    keepFigure(settings, QStringLiteral("low"), alarms.limits.low);
    // Hold, silence and the switches are always written, unlike the optional figures above.
    settings.setValue(QStringLiteral("hold_s"), alarms.limits.holdS);
    keepFigure(settings, QStringLiteral("hysteresis"), alarms.limits.hysteresis);
    settings.setValue(QStringLiteral("report_silence"), alarms.limits.reportSilence);
    settings.setValue(QStringLiteral("silence_s"), alarms.limits.silenceS);
    settings.setValue(QStringLiteral("sound"), alarms.sound);
    settings.endGroup();
}

QString meterAlarmSettingsGroup(const QString& identity) {
    return kGroup + QStringLiteral("/meters/") + identitySettingsKey(identity);
}

std::optional<AlarmSettings> keptMeterAlarmSettings(const QString& identity) {
    // An empty identity has no group of its own: load returns nullopt, so the general settings
    // apply, and keep does nothing.
    if (identity.isEmpty()) return std::nullopt;
    QSettings settings = keptSettings();
    const QString group = meterAlarmSettingsGroup(identity);
    settings.beginGroup(group);
    // The group counts as kept only when it has keys directly inside it; childKeys does not list
    // subgroups.
    const bool kept = !settings.childKeys().isEmpty();
    settings.endGroup();
    if (!kept) return std::nullopt;
    // The group was ended first because loadAlarmSettings opens it again itself.
    return loadAlarmSettings(settings, group);
}

void keepMeterAlarmSettings(const QString& identity, const AlarmSettings& alarms) {
    if (identity.isEmpty()) return;
    QSettings settings = keptSettings();
    saveAlarmSettings(settings, meterAlarmSettingsGroup(identity), alarms);
}

QString refusedFigureText(double value) {
    // Six significant digits in the shortest form: 0.5 gives "0.5", 1e16 gives "1e+16".
    return QString::number(value, 'g', 6);
}

QString alarmAmperesText(double amperes) {
    // Infinities stand for the meter's overload and read "0L" or "-0L".
    if (std::isinf(amperes)) return amperes > 0 ? QStringLiteral("0L") : QStringLiteral("-0L");
    // One decimal at least, as many as the figure needs up to the meter's three.
    QString text = QString::number(amperes, 'f', 3);
    while (text.endsWith(QLatin1Char('0')) && !text.endsWith(QLatin1String(".0"))) text.chop(1);
    return text;
}

std::optional<QString> alarmLimitsProblemText(const AlarmLimits& limits) {
    const std::optional<LimitsProblem> problem = limitsProblem(limits, kAlarmRangeAmperes);
    if (!problem) return std::nullopt;
    using Kind = LimitsProblem::Kind;
    // A refused figure may be far beyond what the meter shows (1e308): said in a short form.
    const QString value = std::abs(problem->value) < 1e6 ? alarmAmperesText(problem->value)
                                                         : refusedFigureText(problem->value);
    switch (problem->kind) {
        case Kind::LowAboveHigh:
            // The refused figure is named as the low limit and set beside the high limit.
            return AlarmTexts::tr("下限 %1 A 高于上限 %2 A：没有电流能同时在两者之内。")
                .arg(value, alarmAmperesText(*limits.high));
        case Kind::BeyondRange: {
            // The range problem names the upper limit when the refused figure equals it; with high
            // 12000 and low 0.5 the upper text is chosen.
            const bool high = limits.high && *limits.high == problem->value;
            return (high ? AlarmTexts::tr("上限 %1 A 永远达不到：电流表最多显示 %2 A。")
                         : AlarmTexts::tr("下限 %1 A 永远达不到：电流表最多显示 %2 A。"))
                .arg(value, alarmAmperesText(kAlarmRangeAmperes));
        }
        case Kind::NegativeHold:
            // Seconds are shown with refusedFigureText, not as amperes.
            return AlarmTexts::tr("持续时间 %1 秒不能为负数。")
                .arg(refusedFigureText(problem->value));
        case Kind::HoldTooLong:
            return AlarmTexts::tr("持续时间 %1 秒太长：最多 %2 秒（一天）。")
                .arg(refusedFigureText(problem->value), refusedFigureText(kLongestHoldS));
        case Kind::ShortSilence:
            return AlarmTexts::tr("无读数报告时间 %1 秒太短：至少 %2 秒，电流表约每半秒一个读数。")
                .arg(refusedFigureText(problem->value), refusedFigureText(kShortestSilenceS));
        case Kind::NegativeHysteresis:
            return AlarmTexts::tr("回差 %1 A 不能为负数。").arg(value);
        case Kind::NotANumber:
            return AlarmTexts::tr("报警设置中有一个值不是数字。");
    }
    // Reached only for a kind that no case above handles.
    return AlarmTexts::tr("报警设置无法使用。");
}

QString AlarmTexts::limitText(LimitSide side, double limit) {
    return (side == LimitSide::High ? tr("上限 %1 A") : tr("下限 %1 A"))
        .arg(alarmAmperesText(limit));
}

QString AlarmTexts::activeText(LimitSide side, double limit) {
    return (side == LimitSide::High ? tr("报警：高于上限 %1 A") : tr("报警：低于下限 %1 A"))
        .arg(alarmAmperesText(limit));
}

QString AlarmTexts::briefActiveText(LimitSide side, double limit) {
    // The context string makes these entries separate from activeText's identical Chinese, so a
    // translation can be shorter for the narrow frame.
    return (side == LimitSide::High ? tr("报警：高于上限 %1 A", "the narrow status frame")
                                    : tr("报警：低于下限 %1 A", "the narrow status frame"))
        .arg(alarmAmperesText(limit));
}

QString AlarmTexts::meterBriefActiveText(const QString& meter, LimitSide side, double limit) {
    return (side == LimitSide::High ? tr("报警 %1：高于 %2 A", "the narrow status frame")
                                    : tr("报警 %1：低于 %2 A", "the narrow status frame"))
        .arg(meter, alarmAmperesText(limit));
}

QString AlarmTexts::meterNoReadingText(const QString& meter) {
    return tr("报警 %1：无读数", "the narrow status frame").arg(meter);
}

QString AlarmTexts::metersInAlarmText(const QStringList& meters) {
    // With ["L1", "L2"] this reads "报警：2 台电流表（L1、L2）"; the separator between names is translated
    // too.
    return tr("报警：%1 台电流表（%2）", "the narrow status frame")
        .arg(meters.size())
        .arg(meters.join(tr("、", "between the names of meters")));
}

QString AlarmTexts::noReadingText() {
    return tr("报警：无读数");
}
