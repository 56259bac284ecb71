/*
 * Renders a computed Report of a recording three ways: reportText as indented plain-text tables,
 * reportJson as one compact JSON line, reportCsv as one row per demand interval. The text holds
 * the demand section, then the optional load study, energy and three-phase sections, then cycles;
 * each per-day table is built in a std::map keyed by date, so days come out in order with one
 * column per meter. Times go through the recording's LocalClock. JSON reads report.energy->meters
 * and report.cycles at each demand index, so those vectors follow the demand's meter order and
 * length.
 */
#include "report_output.h"

#include "analysis/figure_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <map>

namespace {

using figure_text::amps;
using figure_text::hours;
using figure_text::percent;

// Columns padded to their widest cell, two spaces apart, each line indented by two.
[[nodiscard]] QString table(const std::vector<QStringList>& rows) {
    // widths grows to the longest row: rows {"a", "bbb"} and {"cc"} give widths {2, 3}.
    std::vector<qsizetype> widths;
    for (const QStringList& row : rows) {
        widths.resize(std::max<std::size_t>(widths.size(), std::size_t(row.size())), 0);
        for (qsizetype c = 0; c < row.size(); ++c)
            widths[std::size_t(c)] = std::max(widths[std::size_t(c)], row[c].size());
    }
    QString text;
    for (const QStringList& row : rows) {
        QString line = QStringLiteral("  ");
        for (qsizetype c = 0; c < row.size(); ++c) {
            // Every cell but a row's last is padded to its column's width plus two; the last is
            // left as it is, so shorter rows simply end early.
            line += c + 1 < row.size() ? row[c].leftJustified(widths[std::size_t(c)] + 2) : row[c];
        }
        // An empty last column leaves no blanks behind.
        while (line.endsWith(QLatin1Char(' '))) line.chop(1);
        text += line + QLatin1Char('\n');
    }
    return text;
}

// The clock hour "2026-12-13 09:00-10:00".
[[nodiscard]] QString hourText(const LocalClock& clock, qint64 ms) {
    // The end hour is the start plus 3600000 ms; mid(11) skips its first eleven characters, so in
    // the form shown above only the time follows the dash.
    const QString start = clock.text(ms);
    return start + QLatin1Char('-') + clock.text(ms + 3600000).mid(11);
}

[[nodiscard]] QString spanText(const Report& report, const RecordingReadings& readings) {
    qint64 first = 0, last = 0;
    bool any = false;
    for (const MeterDemand& d : report.demand) {
        // A meter whose readings span at most one reading period and cover nothing does not widen
        // the span.
        if (d.coverage.spanMs() <= kReadingPeriodMs && d.coverage.coveredMs == 0) continue;
        // The first meter kept seeds first and last; each later one can only widen them.
        first = any ? std::min(first, d.coverage.firstMs) : d.coverage.firstMs;
        last = any ? std::max(last, d.coverage.lastMs) : d.coverage.lastMs;
        any = true;
    }
    if (!any) return QStringLiteral("no readings");
    return readings.clock.text(first, true) + QStringLiteral(" to ") +
           readings.clock.text(last, true);
}

void demandText(QString& text, const Report& report, const RecordingReadings& readings) {
    const int minutes = report.options.demand.intervalMinutes;
    text += QStringLiteral("\nDemand: %1-minute averages on the clock of the recording's stamps\n")
                .arg(minutes);
    std::vector<QStringList> rows = {{QStringLiteral("meter"), QStringLiteral("peak A"),
                                      QStringLiteral("at"), QStringLiteral("95th percentile A"),
                                      QStringLiteral("mean A"), QStringLiteral("days"),
                                      QStringLiteral("intervals"), QStringLiteral("left out"),
                                      QStringLiteral("over range"), QStringLiteral("covered")}};
    for (const MeterDemand& d : report.demand) {
        // Checked only when there is a peak, since the interval index comes from it.
        const bool peakOver = d.peak && d.intervals[*d.peak].overRange;
        rows.push_back(
            {d.name, amps(d.peakA()) + (peakOver ? QStringLiteral(" or more") : QString()),
             d.peak ? readings.clock.text(d.intervals[*d.peak].startMs) : QStringLiteral("-"),
             amps(d.percentile95A), amps(d.meanA), QString::number(d.days.size()),
             QString::number(d.intervals.size() - std::size_t(d.incomplete)),
             QString::number(d.incomplete), QString::number(d.overRange),
             percent(d.coverage.share())});
    }
    text += table(rows);
    text += QStringLiteral(
                "  An interval whose readings cover under %1 of it is left out of the figures. In "
                "an interval over range the meter showed an overload (0L): its average is a lower "
                "bound.\n")
                .arg(percent(report.options.demand.minCoverage));

    // Each day's peak, a column per meter.
    std::map<QDate, std::vector<QString>> days;
    for (std::size_t m = 0; m < report.demand.size(); ++m) {
        for (const DayPeak& day : report.demand[m].days) {
            // A day met for the first time gets a cell per meter, each "-" until that meter fills
            // it; resize keeps cells already filled by earlier meters.
            auto& row = days[day.day];
            row.resize(report.demand.size(), QStringLiteral("-"));
            // A "+" marks a day whose peak interval was over range.
            row[m] = amps(day.peakA) + (day.overRange ? QStringLiteral("+") : QString());
        }
    }
    // No meter has a day peak: the per-day table and its heading are left out.
    if (days.empty()) return;
    text += QStringLiteral("\nEach day's peak demand, A\n");
    rows.clear();
    QStringList header = {QStringLiteral("day")};
    for (const MeterDemand& d : report.demand) header << d.name;
    rows.push_back(header);
    for (const auto& [day, cells] : days) {
        QStringList row = {day.toString(Qt::ISODate)};
        for (std::size_t m = 0; m < report.demand.size(); ++m)
            row << (m < cells.size() ? cells[m] : QStringLiteral("-"));
        rows.push_back(row);
    }
    text += table(rows);
}

void studyText(QString& text, const LoadStudy& study) {
    const LoadStudyInputs& in = study.inputs;
    text += QStringLiteral(
        "\nLoad study: a calculation from the measured peaks and these inputs, not a "
        "certificate of compliance\n");
    QString newLoad = amps(study.newLoadA) + QStringLiteral(" A");
    // With a new load given in kVA the voltage is read as well, and both are shown beside the
    // amperes.
    if (in.newLoadKva) {
        newLoad +=
            QStringLiteral(" (%1 kVA at %2 V)")
                .arg(QString::number(*in.newLoadKva, 'g', 6), QString::number(*in.voltage, 'g', 6));
    }
    text +=
        QStringLiteral("  rating %1 A, new load %2, factor %3\n")
            .arg(QString::number(in.ratingA, 'g', 6), newLoad, QString::number(in.factor, 'g', 6));
    // The last, unnamed column holds each meter's verdict.
    std::vector<QStringList> rows = {
        {QStringLiteral("meter"), QStringLiteral("peak A"),
         QStringLiteral("x %1").arg(QString::number(in.factor, 'g', 6)),
         QStringLiteral("+ new load"), QStringLiteral("= required A"), QStringLiteral("margin A"),
         QStringLiteral("margin"), QString()}};
    for (const LoadStudyLine& line : study.lines) {
        rows.push_back({line.name, amps(line.peakA), amps(line.peakA * in.factor),
                        amps(study.newLoadA), amps(line.requiredA), amps(line.marginA),
                        percent(line.marginPercent / 100),
                        std::isnan(line.requiredA) ? QStringLiteral("no complete interval")
                        : line.fits                ? QStringLiteral("fits")
                                                   : QStringLiteral("does not fit")});
    }
    text += table(rows);
    // Without a most loaded meter there is no verdict line.
    if (study.highest) {
        const LoadStudyLine& line = study.lines[*study.highest];
        text += QStringLiteral("  On the most loaded, %1: %2 A needed of %3 A: %4.\n")
                    .arg(line.name, amps(line.requiredA), QString::number(in.ratingA, 'g', 6),
                         line.fits ? QStringLiteral("fits") : QStringLiteral("does not fit"));
        if (line.peakOverRange) {
            text +=
                QStringLiteral("  Its peak interval holds an overload: the real peak is higher.\n");
        }
    } else {
        text += QStringLiteral("  No meter has a complete interval: no verdict.\n");
    }
    if (study.fewDays) {
        // The first arg fills %1 with "1 day" or "N days", the second fills %2 with kStudyDays.
        text += QStringLiteral("  Warning: %1 covered; a load study wants %2 days or more.\n")
                    .arg(study.daysCovered == 1 ? QStringLiteral("1 day")
                                                : QStringLiteral("%1 days").arg(study.daysCovered))
                    .arg(kStudyDays);
    }
    if (study.manyGaps) {
        text += QStringLiteral("  Warning: gaps take %1 of the recording (over %2).\n")
                    .arg(percent(study.gapShare), percent(kStudyGapShare));
    }
}

void energyText(QString& text, const Energy& energy, const Report& report,
                const RecordingReadings& readings) {
    const EnergyInputs& in = energy.inputs;
    // A power factor range is shown whenever the two ends differ; equal ends give one figure.
    const bool range = in.pfLow != in.pfHigh;
    const QString pf = range ? QStringLiteral("%1 to %2").arg(in.pfLow).arg(in.pfHigh)
                             : QString::number(in.pfLow, 'g', 6);
    text += QStringLiteral("\nEnergy: an estimate from the current alone\n");
    text += QStringLiteral(
                "  Assumed: %1 V phase to neutral (%2 V line to line), power factor %3; counted "
                "over the time the readings cover only, gaps not filled in.\n")
                .arg(QString::number(in.voltage, 'g', 6),
                     QString::number(in.voltage * std::sqrt(3.0), 'f', 0), pf);
    // kWh is kVAh times the power factor; with a range both ends are shown: 10 kVAh at 0.8 to 0.9
    // gives 8 and 9, joined by a dash.
    const auto kwh = [&](double kvah) {
        return range ? figure_text::energy(kvah * in.pfLow) + QLatin1Char('-') +
                           figure_text::energy(kvah * in.pfHigh)
                     : figure_text::energy(kvah * in.pfLow);
    };
    std::vector<QStringList> rows = {{QStringLiteral("meter"), QStringLiteral("kWh"),
                                      QStringLiteral("kVAh"), QStringLiteral("covered"),
                                      QStringLiteral("hours covered")}};
    for (const MeterEnergy& m : energy.meters) {
        // "(*)" marks a meter with readings over range; the note under the table gives its count.
        rows.push_back({m.name + (m.overloads ? QStringLiteral(" (*)") : QString()), kwh(m.kvah),
                        figure_text::energy(m.kvah), percent(m.coverage.share()),
                        hours(m.coverage.coveredMs)});
    }
    // A total row only with two meters or more; its three cells leave the last columns blank.
    if (energy.meters.size() > 1)
        rows.push_back(
            {QStringLiteral("total"), kwh(energy.kvah), figure_text::energy(energy.kvah)});
    text += table(rows);
    for (const MeterEnergy& m : energy.meters) {
        if (m.overloads) {
            text += QStringLiteral(
                        "  (*) %1: %2 readings over range are not counted: its energy "
                        "is a lower bound.\n")
                        .arg(m.name)
                        .arg(m.overloads);
        }
    }
    std::map<QDate, std::vector<QString>> days;
    // Same day-by-meter grid as for demand: a cell per meter, "-" where a meter has no figure for
    // that day.
    for (std::size_t m = 0; m < energy.meters.size(); ++m) {
        for (const EnergyDay& day : energy.meters[m].days) {
            auto& row = days[day.day];
            row.resize(energy.meters.size(), QStringLiteral("-"));
            row[m] = kwh(day.kvah);
        }
    }
    if (days.empty()) return;
    text += QStringLiteral("\nEnergy per day, kWh\n");
    rows.clear();
    QStringList header = {QStringLiteral("day")};
    for (const MeterEnergy& m : energy.meters) header << m.name;
    rows.push_back(header);
    for (const auto& [day, cells] : days) {
        QStringList row = {day.toString(Qt::ISODate)};
        for (std::size_t m = 0; m < energy.meters.size(); ++m)
            row << (m < cells.size() ? cells[m] : QStringLiteral("-"));
        rows.push_back(row);
    }
    text += table(rows);
    Q_UNUSED(report);
    Q_UNUSED(readings);
}

void phasesText(QString& text, const Phases& phases, const Report& report,
                const RecordingReadings& readings) {
    // The options' phase list is indexed 0 to 2, so it holds three names whenever this section is
    // written.
    const QStringList& names = report.options.phases;
    text += QStringLiteral("\nThree phases: %1 on L1, %2 on L2, %3 on L3\n")
                .arg(names[0], names[1], names[2]);
    text += QStringLiteral("  %1 intervals complete on all three.\n").arg(phases.intervals.size());
    if (phases.highestImbalance) {
        const PhaseInterval& i = phases.intervals[*phases.highestImbalance];
        text += QStringLiteral(
                    "  Highest imbalance: %1 at %2 (the largest deviation from the three "
                    "averages' mean, over the mean).\n")
                    .arg(percent(i.imbalancePercent / 100), readings.clock.text(i.startMs));
    }
    if (phases.highestNeutral) {
        const PhaseInterval& i = phases.intervals[*phases.highestNeutral];
        // The neutral line is written only when an interval with a highest neutral estimate is
        // known.
        text += QStringLiteral(
                    "  Neutral current, estimated: at most %1 A at %2. An estimate of a 4-wire "
                    "wye from the magnitudes alone, assuming the phases 120° apart with equal "
                    "power factors; harmonics add to it.\n")
                    .arg(amps(i.neutralA), readings.clock.text(i.startMs));
    }
}

void cyclesText(QString& text, const Report& report, const RecordingReadings& readings) {
    const CycleOptions& in = report.options.cycles;
    text += QStringLiteral("\nCycles\n");
    text += QStringLiteral(
                "  A run lasts %1 s or more; a pause under %2 s belongs to the run around it. "
                "Short cycling: runs under %3 min, or more than %4 starts in a clock hour.\n")
                .arg(in.minOnS)
                .arg(in.minOffS)
                .arg(in.shortRunMinutes)
                .arg(in.maxStartsPerHour);
    std::vector<QStringList> rows = {
        {QStringLiteral("meter"), QStringLiteral("on at A"), QStringLiteral("starts"),
         QStringLiteral("busiest hour"), QStringLiteral("run time h"),
         QStringLiteral("highest in first %1 s, A").arg(in.firstS), QStringLiteral("short runs"),
         QStringLiteral("busy hours"), QString()}};
    for (const MeterCycles& c : report.cycles) {
        // Without a threshold every figure is a dash and the last column says why.
        if (c.noThreshold) {
            rows.push_back({c.name, QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-"),
                            QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-"),
                            QStringLiteral("-"), QStringLiteral("no two clusters of readings")});
            continue;
        }
        rows.push_back({c.name, amps(c.threshold.thresholdA), QString::number(c.starts),
                        c.busiestHourStarts ? QStringLiteral("%1 (%2)")
                                                  .arg(hourText(readings.clock, c.busiestHourMs))
                                                  .arg(c.busiestHourStarts)
                                            : QStringLiteral("-"),
                        hours(c.onMs),
                        c.firstPeakOverRange ? QStringLiteral("over range") : amps(c.firstPeakA),
                        QString::number(c.shortRuns), QString::number(c.busyHours),
                        c.shortCycling() ? QStringLiteral("short cycling") : QString()});
    }
    text += table(rows);
    for (const MeterCycles& c : report.cycles) {
        // The threshold's origin is explained only for meters whose threshold was found between
        // two clusters.
        if (c.thresholdFound) {
            text += QStringLiteral(
                        "  %1: on at %2 A, found between the readings' two clusters at %3 A and "
                        "%4 A.\n")
                        .arg(c.name, amps(c.threshold.thresholdA), amps(c.threshold.lowMeanA),
                             amps(c.threshold.highMeanA));
        }
    }
    text +=
        QStringLiteral("  Readings come every 0.51 s: an inrush shorter than that is not seen.\n");
    std::map<QDate, std::vector<QString>> days;
    for (std::size_t m = 0; m < report.cycles.size(); ++m) {
        for (const CycleDay& day : report.cycles[m].days) {
            auto& row = days[day.day];
            row.resize(report.cycles.size(), QStringLiteral("-"));
            // Each day's duty is its run time over its covered time, shown as a percentage.
            row[m] = percent(day.duty());
        }
    }
    // No meter has a day: the duty table and its heading are left out.
    if (days.empty()) return;
    text += QStringLiteral("\nDuty cycle per day (run time over the time covered)\n");
    rows.clear();
    QStringList header = {QStringLiteral("day")};
    for (const MeterCycles& c : report.cycles) header << c.name;
    rows.push_back(header);
    for (const auto& [day, cells] : days) {
        QStringList row = {day.toString(Qt::ISODate)};
        for (std::size_t m = 0; m < report.cycles.size(); ++m)
            row << (m < cells.size() ? cells[m] : QStringLiteral("-"));
        rows.push_back(row);
    }
    text += table(rows);
}

[[nodiscard]] QJsonValue number(double value) {
    // A NaN becomes JSON null through the default QJsonValue, so no invalid number reaches the
    // output.
    return std::isnan(value) ? QJsonValue() : QJsonValue(value);
}

}  // namespace

QString reportText(const Report& report, const RecordingReadings& readings,
                   const ReportSource& source) {
    QString text;
    // The title line is written only when a title is given.
    if (!source.title.isEmpty()) text += source.title + QLatin1Char('\n');
    QStringList names;
    for (const MeterReadings& meter : readings.meters) names << meter.name;
    // The meter count is followed by the right noun and every meter's name, comma-separated.
    text +=
        QStringLiteral("Recording: %1, %2 rows, %3 %4 (%5)\n")
            .arg(source.fileName)
            .arg(source.rows)
            .arg(readings.meters.size())
            .arg(readings.meters.size() == 1 ? QStringLiteral("meter") : QStringLiteral("meters"),
                 names.join(QStringLiteral(", ")));
    text += QStringLiteral("Span: %1\n").arg(spanText(report, readings));
    // Demand and cycles always appear; the study, energy and phases only when the report holds
    // them.
    demandText(text, report, readings);
    if (report.study) studyText(text, *report.study);
    if (report.energy) energyText(text, *report.energy, report, readings);
    if (report.phases) phasesText(text, *report.phases, report, readings);
    cyclesText(text, report, readings);
    return text;
}

QByteArray reportJson(const Report& report, const RecordingReadings& readings,
                      const ReportSource& source) {
    const LocalClock& clock = readings.clock;
    QJsonObject root;
    root.insert(QStringLiteral("file"), source.fileName);
    if (!source.title.isEmpty()) root.insert(QStringLiteral("title"), source.title);
    root.insert(QStringLiteral("rows"), source.rows);
    root.insert(QStringLiteral("interval_minutes"), report.options.demand.intervalMinutes);
    QJsonArray meters;
    for (std::size_t m = 0; m < report.demand.size(); ++m) {
        const MeterDemand& d = report.demand[m];
        QJsonObject meter;
        meter.insert(QStringLiteral("name"), d.name);
        meter.insert(QStringLiteral("first"), clock.isoText(d.coverage.firstMs));
        meter.insert(QStringLiteral("last"), clock.isoText(d.coverage.lastMs));
        meter.insert(QStringLiteral("covered_share"), d.coverage.share());
        QJsonObject demand;
        demand.insert(QStringLiteral("peak_amperes"), number(d.peakA()));
        if (d.peak) {
            demand.insert(QStringLiteral("peak_start"),
                          clock.isoText(d.intervals[*d.peak].startMs));
            demand.insert(QStringLiteral("peak_over_range"), d.intervals[*d.peak].overRange);
        }
        demand.insert(QStringLiteral("percentile95_amperes"), number(d.percentile95A));
        demand.insert(QStringLiteral("mean_amperes"), number(d.meanA));
        // The same count as the text's intervals column: all intervals less the incomplete ones,
        // taken as signed values.
        demand.insert(QStringLiteral("intervals"),
                      qint64(d.intervals.size()) - qint64(d.incomplete));
        demand.insert(QStringLiteral("left_out"), d.incomplete);
        demand.insert(QStringLiteral("over_range"), d.overRange);
        QJsonArray days;
        for (const DayPeak& day : d.days) {
            days.append(QJsonObject{{QStringLiteral("day"), day.day.toString(Qt::ISODate)},
                                    {QStringLiteral("peak_amperes"), number(day.peakA)},
                                    {QStringLiteral("peak_start"), clock.isoText(day.atMs)},
                                    {QStringLiteral("over_range"), day.overRange}});
        }
        demand.insert(QStringLiteral("days"), days);
        meter.insert(QStringLiteral("demand"), demand);
        // Energy for meter m is read at the same index as its demand.
        if (report.energy) {
            const MeterEnergy& e = report.energy->meters[m];
            QJsonArray energyDays;
            for (const EnergyDay& day : e.days) {
                energyDays.append(
                    QJsonObject{{QStringLiteral("day"), day.day.toString(Qt::ISODate)},
                                {QStringLiteral("kvah"), day.kvah}});
            }
            meter.insert(QStringLiteral("energy"),
                         QJsonObject{{QStringLiteral("kvah"), e.kvah},
                                     {QStringLiteral("kwh_low"), e.kwhLow(report.energy->inputs)},
                                     {QStringLiteral("kwh_high"), e.kwhHigh(report.energy->inputs)},
                                     {QStringLiteral("overloads_not_counted"), e.overloads},
                                     {QStringLiteral("days"), energyDays}});
        }
        // Cycles for meter m are read at the same index as its demand, with no check on that
        // vector's length.
        const MeterCycles& c = report.cycles[m];
        QJsonObject cycles;
        if (c.noThreshold) {
            // Without a threshold only a null threshold is written; every other cycle field is
            // left out.
            cycles.insert(QStringLiteral("threshold_amperes"), QJsonValue());
        } else {
            cycles.insert(QStringLiteral("threshold_amperes"), c.threshold.thresholdA);
            cycles.insert(QStringLiteral("threshold_found"), c.thresholdFound);
            cycles.insert(QStringLiteral("starts"), c.starts);
            // Milliseconds to hours: 5400000 ms gives 1.5.
            cycles.insert(QStringLiteral("run_hours"), double(c.onMs) / 3.6e6);
            if (c.busiestHourStarts) {
                cycles.insert(QStringLiteral("busiest_hour"), clock.isoText(c.busiestHourMs));
                cycles.insert(QStringLiteral("busiest_hour_starts"), c.busiestHourStarts);
            }
            cycles.insert(QStringLiteral("short_runs"), c.shortRuns);
            cycles.insert(QStringLiteral("busy_hours"), c.busyHours);
            cycles.insert(QStringLiteral("short_cycling"), c.shortCycling());
            QJsonArray runs;
            for (const CycleRun& run : c.runs) {
                runs.append(
                    QJsonObject{{QStringLiteral("start"), clock.isoText(run.startMs)},
                                {QStringLiteral("seconds"), double(run.durationMs()) / 1000},
                                {QStringLiteral("start_seen"), run.startSeen},
                                {QStringLiteral("end_seen"), run.endSeen},
                                {QStringLiteral("first_peak_amperes"), number(run.firstPeakA)},
                                {QStringLiteral("first_peak_over_range"), run.firstPeakOverRange}});
            }
            cycles.insert(QStringLiteral("runs"), runs);
        }
        meter.insert(QStringLiteral("cycles"), cycles);
        meters.append(meter);
    }
    root.insert(QStringLiteral("meters"), meters);
    if (report.study) {
        const LoadStudy& s = *report.study;
        QJsonArray lines;
        for (const LoadStudyLine& line : s.lines) {
            lines.append(QJsonObject{{QStringLiteral("meter"), line.name},
                                     {QStringLiteral("peak_amperes"), number(line.peakA)},
                                     {QStringLiteral("required_amperes"), number(line.requiredA)},
                                     {QStringLiteral("margin_amperes"), number(line.marginA)},
                                     {QStringLiteral("margin_percent"), number(line.marginPercent)},
                                     {QStringLiteral("fits"), line.fits}});
        }
        QJsonObject study{{QStringLiteral("rating_amperes"), s.inputs.ratingA},
                          {QStringLiteral("new_load_amperes"), s.newLoadA},
                          {QStringLiteral("factor"), s.inputs.factor},
                          {QStringLiteral("lines"), lines},
                          {QStringLiteral("fits"), s.fits()},
                          {QStringLiteral("days_covered"), s.daysCovered},
                          {QStringLiteral("gap_share"), s.gapShare},
                          {QStringLiteral("few_days"), s.fewDays},
                          {QStringLiteral("many_gaps"), s.manyGaps}};
        // The most loaded meter is named only when the study found one.
        if (s.highest) study.insert(QStringLiteral("most_loaded"), s.lines[*s.highest].name);
        if (s.inputs.newLoadKva) study.insert(QStringLiteral("new_load_kva"), *s.inputs.newLoadKva);
        root.insert(QStringLiteral("load_study"), study);
    }
    if (report.energy) {
        const EnergyInputs& in = report.energy->inputs;
        root.insert(
            QStringLiteral("energy"),
            QJsonObject{{QStringLiteral("voltage"), in.voltage},
                        {QStringLiteral("line_to_line_voltage"), in.voltage * std::sqrt(3.0)},
                        {QStringLiteral("power_factor_low"), in.pfLow},
                        {QStringLiteral("power_factor_high"), in.pfHigh},
                        {QStringLiteral("kvah"), report.energy->kvah},
                        {QStringLiteral("kwh_low"), report.energy->kvah * in.pfLow},
                        {QStringLiteral("kwh_high"), report.energy->kvah * in.pfHigh}});
    }
    if (report.phases) {
        const Phases& p = *report.phases;
        // The three phases' meter names come from the options, L1 to L3 in order.
        QJsonObject phases{{QStringLiteral("l1"), report.options.phases[0]},
                           {QStringLiteral("l2"), report.options.phases[1]},
                           {QStringLiteral("l3"), report.options.phases[2]},
                           {QStringLiteral("intervals"), qint64(p.intervals.size())}};
        if (p.highestImbalance) {
            const PhaseInterval& i = p.intervals[*p.highestImbalance];
            phases.insert(QStringLiteral("highest_imbalance_percent"), number(i.imbalancePercent));
            phases.insert(QStringLiteral("highest_imbalance_start"), clock.isoText(i.startMs));
        }
        if (p.highestNeutral) {
            const PhaseInterval& i = p.intervals[*p.highestNeutral];
            phases.insert(QStringLiteral("highest_neutral_estimate_amperes"), number(i.neutralA));
            phases.insert(QStringLiteral("highest_neutral_estimate_start"),
                          clock.isoText(i.startMs));
        }
        root.insert(QStringLiteral("three_phases"), phases);
    }
    // Compact, so the whole report is one line, ended by a newline.
    return QJsonDocument(root).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray reportCsv(const Report& report, const RecordingReadings& readings) {
    // Lines end in CR LF, header included.
    QByteArray csv = "meter,start,average_amperes,coverage,complete,over_range\r\n";
    for (const MeterDemand& d : report.demand) {
        // Names are the recording's own: quoted when they hold a comma or a quote.
        QByteArray name = d.name.toUtf8();
        // A name holding a comma, quote or line break is quoted with its quotes doubled: a"b
        // becomes "a""b".
        if (name.contains(',') || name.contains('"') || name.contains('\n'))
            name = '"' + name.replace("\"", "\"\"") + '"';
        for (const DemandInterval& i : d.intervals) {
            csv +=
                name + ',' + readings.clock.isoText(i.startMs).toLatin1() + ',' +
                (std::isnan(i.averageA) ? QByteArray() : QByteArray::number(i.averageA, 'g', 10)) +
                ',' + QByteArray::number(i.coverage, 'f', 4) + ',' + (i.complete ? "1" : "0") +
                ',' + (i.overRange ? "1" : "0") + "\r\n";
        }
    }
    return csv;
}
