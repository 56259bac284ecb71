/*
 * Keeps the analysis form's fields between runs and turns them into ReportOptions. The fields are
 * stored as the strings typed, under the settings group "analysis", so a half-typed or wrong value
 * survives a restart and is judged only when an analysis starts. reportOptionsFrom checks the
 * fields in the order interval, voltage, rating with factor and new load, power factor, threshold,
 * phases, and returns the first problem found as a translated message in place of options. Each
 * optional part of the report is set only when its field is filled.
 */
#include "ui/analysis_inputs.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSettings>
#include <cmath>
#include <optional>

namespace {

// Beside the window's other kept settings (organisation and application "clampmeter").
[[nodiscard]] QSettings keptSettings() {
    return QSettings(QStringLiteral("clampmeter"), QStringLiteral("clampmeter"));
}

// A number as typed: a dot or a comma for the decimals, blanks around it.
[[nodiscard]] std::optional<double> number(QString text) {
    text = text.trimmed();
    // The comma becomes the decimal point: "4,6" reads 4.6, while "1,234.5" becomes "1.234.5" and
    // is refused.
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = text.toDouble(&ok);
    // Text that parses to infinity or NaN is refused like text that does not parse.
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

AnalysisInputs loadAnalysisInputs() {
    QSettings settings = keptSettings();
    settings.beginGroup(QStringLiteral("analysis"));
    AnalysisInputs in;
    const int interval = settings.value(QStringLiteral("interval"), in.intervalMinutes).toInt();
    // A kept interval that is not a demand interval is ignored and the default of 15 minutes
    // stays.
    if (isDemandInterval(interval)) in.intervalMinutes = interval;
    // A missing key keeps the struct's default, e.g. factor "1.25" and pf "1".
    in.rating = settings.value(QStringLiteral("rating"), in.rating).toString();
    in.newLoad = settings.value(QStringLiteral("newLoad"), in.newLoad).toString();
    in.factor = settings.value(QStringLiteral("factor"), in.factor).toString();
    in.voltage = settings.value(QStringLiteral("voltage"), in.voltage).toString();
    in.pf = settings.value(QStringLiteral("pf"), in.pf).toString();
    in.threshold = settings.value(QStringLiteral("threshold"), in.threshold).toString();
    in.phases = settings.value(QStringLiteral("phases"), in.phases).toString();
    return in;
}

void saveAnalysisInputs(const AnalysisInputs& in) {
    QSettings settings = keptSettings();
    settings.beginGroup(QStringLiteral("analysis"));
    settings.setValue(QStringLiteral("interval"), in.intervalMinutes);
    settings.setValue(QStringLiteral("rating"), in.rating);
    settings.setValue(QStringLiteral("newLoad"), in.newLoad);
    settings.setValue(QStringLiteral("factor"), in.factor);
    settings.setValue(QStringLiteral("voltage"), in.voltage);
    settings.setValue(QStringLiteral("pf"), in.pf);
    settings.setValue(QStringLiteral("threshold"), in.threshold);
    settings.setValue(QStringLiteral("phases"), in.phases);
}

std::variant<ReportOptions, QString> reportOptionsFrom(const AnalysisInputs& in,
                                                       const QStringList& meters) {
    ReportOptions options;
    // The interval is checked again because the inputs may come from anywhere, not only from
    // loadAnalysisInputs.
    if (!isDemandInterval(in.intervalMinutes))
        return QCoreApplication::translate("AnalysisInputs",
                                           "需量间隔只能是 1、5、15、30 或 60 分钟。");
    options.demand.intervalMinutes = in.intervalMinutes;

    std::optional<double> voltage;
    // Voltage is read before the load study because a new load in kVA needs it.
    if (!in.voltage.trimmed().isEmpty()) {
        voltage = number(in.voltage);
        if (!voltage || *voltage <= 0)
            return QCoreApplication::translate("AnalysisInputs", "电压应为大于 0 的伏特数。");
    }

    if (!in.rating.trimmed().isEmpty()) {
        const std::optional<double> rating = number(in.rating);
        if (!rating || *rating <= 0)
            return QCoreApplication::translate("AnalysisInputs", "额定电流应为大于 0 的安培数。");
        LoadStudyInputs study;
        study.ratingA = *rating;
        // The factor is required only when a rating is given; an empty factor fails to parse and
        // is refused.
        const std::optional<double> factor = number(in.factor);
        if (!factor || *factor <= 0)
            return QCoreApplication::translate("AnalysisInputs",
                                               "系数应为大于 0 的数（常用 1.25）。");
        study.factor = *factor;
        QString load = in.newLoad.trimmed();
        if (!load.isEmpty()) {
            // A trailing "kVA", any case, with blanks before it, marks kilovolt-amperes: "4.6 kVA"
            // leaves 4.6 in kVA, "20" stays 20 A.
            static const QRegularExpression kva(QStringLiteral("\\s*kva$"),
                                                QRegularExpression::CaseInsensitiveOption);
            const bool inKva = load.contains(kva);
            load.remove(kva);
            const std::optional<double> value = number(load);
            // A new load of 0 is accepted; only a negative one is refused.
            if (!value || *value < 0)
                return QCoreApplication::translate(
                    "AnalysisInputs", "新增负荷应为安培数（20）或千伏安数（4.6 kVA）。");
            if (inKva) {
                if (!voltage)
                    return QCoreApplication::translate("AnalysisInputs",
                                                       "以 kVA 给出的新增负荷需要电压。");
                study.newLoadKva = *value;
                // The voltage goes into the study as well, since a load in kVA is converted with
                // it.
                study.voltage = voltage;
            } else {
                study.newLoadA = *value;
            }
        }
        options.study = study;
    }

    if (voltage) {
        EnergyInputs energy;
        energy.voltage = *voltage;
        // An empty field means a power factor of 1. "0.8-1" splits into 0.8 and 1; "0.9" gives 0.9
        // for both ends; "-0.5" splits into "" and "0.5" and is refused; three or more parts give
        // no value.
        const QStringList pf = in.pf.trimmed().isEmpty() ? QStringList{QStringLiteral("1")}
                                                         : in.pf.split(QLatin1Char('-'));
        const std::optional<double> low = pf.size() <= 2 ? number(pf.first()) : std::nullopt;
        const std::optional<double> high = pf.size() == 2 ? number(pf.last()) : low;
        // Accepted only when 0 < low <= high <= 1.
        if (!low || !high || *low <= 0 || *high > 1 || *low > *high)
            return QCoreApplication::translate(
                "AnalysisInputs", "功率因数应为 0 到 1 之间的数，或一个范围（0.8-1）。");
        energy.pfLow = *low;
        energy.pfHigh = *high;
        options.energy = energy;
    }

    if (!in.threshold.trimmed().isEmpty()) {
        const std::optional<double> threshold = number(in.threshold);
        if (!threshold || *threshold <= 0)
            return QCoreApplication::translate("AnalysisInputs", "开机阈值应为大于 0 的安培数。");
        options.cycles.thresholdA = *threshold;
    }

    if (!in.phases.trimmed().isEmpty()) {
        QStringList phases;
        // Names are split on commas and trimmed, so "L1, L2 ,L3" gives three names; each must be
        // among the meters of the readings.
        for (const QString& name : in.phases.split(QLatin1Char(','))) phases << name.trimmed();
        if (phases.size() != 3)
            return QCoreApplication::translate("AnalysisInputs",
                                               "三相应写三个仪表的名称，以逗号分开（L1,L2,L3）。");
        for (const QString& name : phases) {
            if (!meters.contains(name)) {
                // The message lists the meters there are, so the user can see the names to use.
                return QCoreApplication::translate("AnalysisInputs",
                                                   "三相中的“%1”不在这些读数中（仪表：%2）。")
                    .arg(name, meters.join(QStringLiteral(", ")));
            }
        }
        options.phases = phases;
    }
    return options;
}
