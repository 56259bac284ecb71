/*
 * Lays out the analysis report as a PDF held in memory. reportPdf opens a QBuffer, wraps it in a
 * QPdfWriter and a PdfPages, and hands them to a ReportPainter, whose paint() writes the sections
 * one after another: title, recording facts and coverage, trend charts, the demand table and
 * charts, then the optional load study, energy and phases, and finally cycles. Every section reads
 * the same Report and RecordingReadings and writes through the shared PdfPages, so the order of
 * calls is the order on the page. The painter's constructor works out the charts' common time span
 * once, and both chart sections reuse it. Small helpers format inputs, durations, gaps and the
 * tables of days by meter.
 */
#include "report_pdf/report_pdf.h"

#include "analysis/figure_text.h"
#include "report_pdf/pdf_pages.h"
#include "report_pdf/report_charts.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPdfWriter>
#include <algorithm>
#include <cmath>
#include <map>

namespace {

// The figures as the text report writes them, so that both say the same.
using figure_text::amps;
using figure_text::hours;
using figure_text::percent;

// Prints a user-given input with at most six significant digits in 'g' form, so 230 gives "230"
// and 0.8 gives "0.8" with no trailing zeros. Very large or very small values switch to exponent
// form.
[[nodiscard]] QString input(double value) {
    return QString::number(value, 'g', 6);
}
// "3 h 12 min", "45 s".
[[nodiscard]] QString duration(qint64 ms) {
    // Truncates to whole seconds first, then picks the unit by size. Example: 11 532 000 ms is 11
    // 532 s, which gives "3 h 12 min" (11532 / 3600 = 3, 11532 / 60 % 60 = 12). Seconds are
    // dropped in the hour form.
    const qint64 s = ms / 1000;
    if (s < 60) return QStringLiteral("%1 s").arg(s);
    if (s < 3600) return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60);
    return QStringLiteral("%1 h %2 min").arg(s / 3600).arg(s / 60 % 60);
}

// The gaps of one meter: more than two periods without a reading.
struct Gaps {
    // Steps between consecutive readings that are longer than TrendSeries::kGapMs.
    int count = 0;
    // Time inside the coverage span that no reading covers.
    qint64 ms = 0;
};
// The count and the time come from different sources: the count from the series' steps, the time
// from the coverage figures. The loop starting at 1 makes an empty or one-reading series give zero
// gaps. The time is clamped at zero, so it never shows as negative.
[[nodiscard]] Gaps gapsOf(const TrendSeries& series, const Coverage& coverage) {
    Gaps gaps;
    for (std::size_t i = 1; i < series.size(); ++i)
        if (series.timeMs(i) - series.timeMs(i - 1) > TrendSeries::kGapMs) ++gaps.count;
    gaps.ms = std::max<qint64>(0, coverage.spanMs() - coverage.coveredMs);
    return gaps;
}

// A table of days down and meters across, from each meter's (day, text) pairs.
[[nodiscard]] std::vector<QStringList> dayTable(
    const QString& dayWord, const QStringList& names,
    const std::vector<std::vector<std::pair<QDate, QString>>>& perMeter) {
    // A std::map keeps the days in ascending order, so the rows come out by date whatever order
    // the meters list them in.
    std::map<QDate, QStringList> days;
    for (std::size_t m = 0; m < perMeter.size(); ++m) {
        for (const auto& [day, text] : perMeter[m]) {
            // A day first met on any meter gets a "-" for every meter, so meters without that day
            // show a dash. Writing row[m] needs perMeter to have no more entries than names.
            QStringList& row = days[day];
            while (row.size() < names.size()) row << QStringLiteral("-");
            row[qsizetype(m)] = text;
        }
    }
    // Header row: the day word, then the meter names. Each data row: the ISO date, then one cell
    // per meter.
    std::vector<QStringList> rows = {QStringList{dayWord} + names};
    for (const auto& [day, cells] : days)
        rows.push_back(QStringList{day.toString(Qt::ISODate)} + cells);
    return rows;
}

// Right-aligns every figure column except the first, which holds names or dates. columns must be
// at least 1.
[[nodiscard]] std::vector<bool> figuresRight(std::size_t columns) {
    std::vector<bool> right(columns, true);
    right[0] = false;
    return right;
}

// Paints one report through paint(). It keeps references to the pages, report, readings, source
// and words, so it must not outlive them.
class ReportPainter {
  public:
    ReportPainter(PdfPages& pages, const Report& report, const RecordingReadings& readings,
                  const PdfSource& source)
        : pages_(pages),
          report_(report),
          readings_(readings),
          source_(source),
          w_(reportWords(source.language)) {
        // The names follow readings.meters. They head the day tables, whose columns are indexed by
        // the report's per-meter vectors, so those vectors are read as being in the same order.
        for (const MeterReadings& meter : readings.meters) names_ << meter.name;
        bool any = false;
        // The span covers every meter with covered time and skips meters without any. Example: one
        // meter from 10:00 to 12:00 and another from 11:00 to 13:00 give 10:00 to 13:00.
        for (const MeterDemand& d : report.demand) {
            if (d.coverage.coveredMs == 0) continue;
            span_.fromMs = any ? std::min(span_.fromMs, d.coverage.firstMs) : d.coverage.firstMs;
            span_.toMs = any ? std::max(span_.toMs, d.coverage.lastMs) : d.coverage.lastMs;
            any = true;
        }
        anyReadings_ = any;
        // With no coverage the span stays 0 to 0, and a single instant has no width. Widening it
        // to one minute keeps the chart axis non-empty.
        if (span_.toMs <= span_.fromMs) span_.toMs = span_.fromMs + 60000;
    }

    void paint() {
        pages_.title(source_.title.isEmpty() ? w_.defaultTitle : source_.title);
        recording();
        // Trend charts are drawn only when some meter has covered time; the demand section still
        // prints its table.
        if (anyReadings_) trend();
        demand();
        if (report_.study) study(*report_.study);
        if (report_.energy) energy(*report_.energy);
        if (report_.phases) phases(*report_.phases);
        cycles();
    }

  private:
    [[nodiscard]] QString clockText(qint64 ms) const { return readings_.clock.text(ms); }

    void recording() {
        pages_.heading(w_.recording);
        // Without readings the span fact says so instead of printing the placeholder times.
        const QString span = anyReadings_
                                 ? w_.spanText.arg(readings_.clock.text(span_.fromMs, true),
                                                   readings_.clock.text(span_.toMs, true))
                                 : w_.noReadings;
        std::vector<std::pair<QString, QString>> facts;
        if (!source_.circuit.isEmpty()) facts.push_back({w_.circuit, source_.circuit});
        facts.insert(facts.end(),
                     {{w_.file, source_.fileName},
                      {w_.sha256, source_.sha256},
                      {w_.rows, QString::number(source_.rows)},
                      {w_.meters, w_.metersNote.arg(names_.join(QStringLiteral(", ")))},
                      {w_.span, span}});
        pages_.facts(facts);
        pages_.heading(w_.coverageHeading);
        std::vector<QStringList> rows = {w_.coverageHeader};
        for (std::size_t m = 0; m < report_.demand.size(); ++m) {
            const MeterDemand& d = report_.demand[m];
            // Indexes readings_.meters with the position in report_.demand, so the two lists must
            // line up meter for meter.
            const Gaps gaps = gapsOf(*readings_.meters[m].series, d.coverage);
            // A meter with no covered time shows dashes for its first and last reading instead of
            // a time.
            const bool none = d.coverage.coveredMs == 0;
            rows.push_back({d.name, none ? QStringLiteral("-") : clockText(d.coverage.firstMs),
                            none ? QStringLiteral("-") : clockText(d.coverage.lastMs),
                            QString::number(d.days.size()), percent(d.coverage.share()),
                            QString::number(gaps.count), duration(gaps.ms)});
        }
        // Name and the two times are left-aligned; days, covered, gaps and gap time are
        // right-aligned.
        pages_.table(rows, {false, false, false, true, true, true, true});
        pages_.paragraph(w_.coverageNote, 8);
    }

    [[nodiscard]] double chartHeightMm() const {
        // Three meters' charts and their heading share a page; one meter gets a taller one.
        return readings_.meters.size() <= 1 ? 55 : readings_.meters.size() <= 3 ? 42 : 32;
    }

    void trend() {
        pages_.heading(w_.trendHeading);
        for (const MeterReadings& meter : readings_.meters) {
            pages_.block(chartHeightMm(), [&](const QRectF& area) {
                paintTrendChart(pages_, area, meter, readings_.clock, span_);
            });
        }
        pages_.paragraph(w_.trendNote, 8);
    }

    void demand() {
        const DemandOptions& in = report_.options.demand;
        pages_.heading(w_.demandHeading.arg(in.intervalMinutes));
        pages_.paragraph(w_.demandNote.arg(in.intervalMinutes).arg(percent(in.minCoverage)), 8);
        std::vector<QStringList> rows = {w_.demandHeader};
        for (const MeterDemand& d : report_.demand) {
            // The peak index is checked before it is used. A peak in an over-range interval is
            // only a lower bound, so " or more" is appended to it.
            const bool peakOver = d.peak && d.intervals[*d.peak].overRange;
            rows.push_back({d.name, amps(d.peakA()) + (peakOver ? w_.orMore : QString()),
                            d.peak ? clockText(d.intervals[*d.peak].startMs) : QStringLiteral("-"),
                            amps(d.percentile95A), amps(d.meanA), QString::number(d.days.size()),
                            QString::number(d.intervals.size() - std::size_t(d.incomplete)),
                            QString::number(d.incomplete), QString::number(d.overRange),
                            percent(d.coverage.share())});
        }
        // Ten columns. The peak time in column 2 is left-aligned like the name.
        std::vector<bool> right = figuresRight(10);
        right[2] = false;
        pages_.table(rows, right);

        if (anyReadings_) {
            std::optional<double> rating;
            // A rating line is drawn only when a load study gives a rating; otherwise the rating
            // label gets an empty number.
            if (report_.study) rating = report_.study->inputs.ratingA;
            for (const MeterDemand& d : report_.demand) {
                const DemandChartLabels labels{
                    w_.peakLabel.arg(amps(d.peakA()),
                                     d.peak ? clockText(d.intervals[*d.peak].startMs) : QString()),
                    w_.ratingLabel.arg(rating ? input(*rating) : QString())};
                pages_.block(chartHeightMm(), [&](const QRectF& area) {
                    paintDemandChart(pages_, area, d, in.intervalMinutes, readings_.clock, span_,
                                     rating, labels);
                });
            }
            pages_.paragraph(w_.demandChartNote, 8);
        }

        std::vector<std::vector<std::pair<QDate, QString>>> perMeter;
        bool anyDay = false;
        for (const MeterDemand& d : report_.demand) {
            perMeter.emplace_back();
            for (const DayPeak& day : d.days) {
                perMeter.back().push_back(
                    {day.day, amps(day.peakA) + (day.overRange ? QStringLiteral("+") : QString())});
                anyDay = true;
            }
        }
        // When no meter has any day, the heading and table are left out entirely.
        if (!anyDay) return;
        pages_.heading(w_.dayPeaksHeading);
        pages_.table(dayTable(w_.day, names_, perMeter),
                     figuresRight(std::size_t(names_.size()) + 1));
    }

    void study(const LoadStudy& study) {
        const LoadStudyInputs& in = study.inputs;
        // The calculation reads as one: its inputs, lines and verdict on one page.
        pages_.keep(70);
        pages_.heading(w_.studyHeading);
        pages_.paragraph(w_.studyNote, 9);
        // The kVA form dereferences in.voltage, so a new load given in kVA needs a voltage as
        // well.
        const QString newLoad =
            in.newLoadKva ? w_.studyNewLoadKva.arg(amps(study.newLoadA), input(*in.newLoadKva),
                                                   input(*in.voltage))
                          : amps(study.newLoadA) + QStringLiteral(" A");
        pages_.facts({{w_.studyRating, input(in.ratingA) + QStringLiteral(" A")},
                      {w_.studyNewLoad, newLoad},
                      {w_.studyFactor, input(in.factor)},
                      {w_.studyInterval, w_.minutes.arg(report_.options.demand.intervalMinutes)}});
        QStringList header = w_.studyHeader;
        // The third heading "x %1" is filled with the factor, e.g. "x 1.25".
        header[2] = header[2].arg(input(in.factor));
        std::vector<QStringList> rows = {header};
        for (const LoadStudyLine& line : study.lines) {
            // Per meter: peak, peak × factor (40 A × 1.25 = 50 A), new load, required, margin, and
            // the margin as a share. marginPercent is divided by 100 because percent() is fed
            // shares.
            rows.push_back({line.name, amps(line.peakA), amps(line.peakA * in.factor),
                            amps(study.newLoadA), amps(line.requiredA), amps(line.marginA),
                            percent(line.marginPercent / 100),
                            std::isnan(line.requiredA) ? w_.noCompleteInterval
                            : line.fits                ? w_.fits
                                                       : w_.doesNotFit});
        }
        // Eight columns; the verdict text in the last one is left-aligned.
        std::vector<bool> right = figuresRight(8);
        right[7] = false;
        pages_.table(rows, right);
        // highest indexes the most loaded line. Without it no meter had a complete interval, and
        // no verdict is printed.
        if (study.highest) {
            const LoadStudyLine& line = study.lines[*study.highest];
            pages_.paragraph(
                w_.studyVerdict.arg(line.name, amps(line.peakA), input(in.factor),
                                    amps(study.newLoadA), amps(line.requiredA), input(in.ratingA),
                                    line.fits ? w_.fits : w_.doesNotFit),
                10);
            if (line.peakOverRange) pages_.paragraph(w_.peakOverRange);
        } else {
            pages_.paragraph(w_.noVerdict);
        }
        if (study.fewDays) {
            // Picks the singular text for exactly one day and the numbered form otherwise.
            const QString days =
                study.daysCovered == 1 ? w_.oneDay : w_.manyDays.arg(study.daysCovered);
            pages_.paragraph(w_.fewDays.arg(days).arg(kStudyDays));
        }
        if (study.manyGaps)
            pages_.paragraph(w_.manyGaps.arg(percent(study.gapShare), percent(kStudyGapShare)));
    }

    void energy(const Energy& energy) {
        const EnergyInputs& in = energy.inputs;
        // Equal low and high power factors print one value; otherwise every kWh figure becomes a
        // low-to-high range.
        const bool range = in.pfLow != in.pfHigh;
        pages_.heading(w_.energyHeading);
        pages_.paragraph(w_.energyAssumed.arg(
            input(in.voltage), QString::number(in.voltage * std::sqrt(3.0), 'f', 0),
            range ? w_.pfRange.arg(in.pfLow).arg(in.pfHigh) : input(in.pfLow)));
        // kWh is kVAh × power factor. For example, 100 kVAh at 0.8 to 0.95 prints 80 to 95 kWh.
        const auto kwh = [&](double kvah) {
            return range ? figure_text::energy(kvah * in.pfLow) + QLatin1Char('-') +
                               figure_text::energy(kvah * in.pfHigh)
                         : figure_text::energy(kvah * in.pfLow);
        };
        std::vector<QStringList> rows = {w_.energyHeader};
        for (const MeterEnergy& m : energy.meters) {
            // " (*)" ties the meter to the note below about over-range readings left uncounted.
            rows.push_back({m.name + (m.overloads ? QStringLiteral(" (*)") : QString()),
                            kwh(m.kvah), figure_text::energy(m.kvah), percent(m.coverage.share()),
                            hours(m.coverage.coveredMs)});
        }
        // A total row appears only when there is more than one meter; its coverage cells stay
        // empty.
        if (energy.meters.size() > 1)
            rows.push_back({w_.total, kwh(energy.kvah), figure_text::energy(energy.kvah), QString(),
                            QString()});
        pages_.table(rows, figuresRight(5));
        for (const MeterEnergy& m : energy.meters)
            if (m.overloads)
                pages_.paragraph(w_.overloadsNotCounted.arg(m.name).arg(m.overloads), 8);

        std::vector<std::vector<std::pair<QDate, QString>>> perMeter;
        bool anyDay = false;
        for (const MeterEnergy& m : energy.meters) {
            perMeter.emplace_back();
            for (const EnergyDay& day : m.days) {
                perMeter.back().push_back({day.day, kwh(day.kvah)});
                anyDay = true;
            }
        }
        if (!anyDay) return;
        pages_.heading(w_.energyDaysHeading);
        pages_.table(dayTable(w_.day, names_, perMeter),
                     figuresRight(std::size_t(names_.size()) + 1));
    }

    void phases(const Phases& phases) {
        const QStringList& names = report_.options.phases;
        pages_.heading(w_.phasesHeading);
        // Expects three phase names in the options: they fill %1 to %3, and the interval count
        // fills %4.
        pages_.paragraph(
            w_.phasesOn.arg(names[0], names[1], names[2]).arg(phases.intervals.size()));
        if (phases.highestImbalance) {
            const PhaseInterval& i = phases.intervals[*phases.highestImbalance];
            pages_.paragraph(
                w_.imbalance.arg(percent(i.imbalancePercent / 100), clockText(i.startMs)));
        }
        if (phases.highestNeutral) {
            const PhaseInterval& i = phases.intervals[*phases.highestNeutral];
            pages_.paragraph(w_.neutral.arg(amps(i.neutralA), clockText(i.startMs)));
        }
    }

    void cycles() {
        const CycleOptions& in = report_.options.cycles;
        pages_.heading(w_.cyclesHeading);
        pages_.paragraph(w_.cyclesRule.arg(in.minOnS)
                             .arg(in.minOffS)
                             .arg(in.shortRunMinutes)
                             .arg(in.maxStartsPerHour),
                         8);
        QStringList header = w_.cyclesHeader;
        // The sixth heading gets the length of the start window in seconds.
        header[5] = header[5].arg(in.firstS);
        std::vector<QStringList> rows = {header};
        for (const MeterCycles& c : report_.cycles) {
            // A meter whose readings yield no threshold gets dashes in every figure column and a
            // note in the last one.
            if (c.noThreshold) {
                const QString none = QStringLiteral("-");
                rows.push_back({c.name, none, none, none, none, none, none, none, w_.noClusters});
                continue;
            }
            // Shows the start and end of the busiest hour and its start count. The end's text is
            // cut to its part from the twelfth character on.
            const QString busiest = c.busiestHourStarts
                                        ? QStringLiteral("%1-%2 (%3)")
                                              .arg(clockText(c.busiestHourMs),
                                                   clockText(c.busiestHourMs + 3600000).mid(11))
                                              .arg(c.busiestHourStarts)
                                        : QStringLiteral("-");
            rows.push_back({c.name, amps(c.threshold.thresholdA), QString::number(c.starts),
                            busiest, hours(c.onMs),
                            c.firstPeakOverRange ? w_.overRange : amps(c.firstPeakA),
                            QString::number(c.shortRuns), QString::number(c.busyHours),
                            c.shortCycling() ? w_.shortCycling : QString()});
        }
        std::vector<bool> right = figuresRight(9);
        // The busiest-hour column and the short-cycling column hold text, so they are
        // left-aligned.
        right[3] = right[8] = false;
        pages_.table(rows, right);
        for (const MeterCycles& c : report_.cycles) {
            // Meters without a threshold get no threshold sentence; their table row already says
            // why.
            if (c.noThreshold) continue;
            pages_.paragraph(
                c.thresholdFound
                    ? w_.thresholdFound.arg(c.name, amps(c.threshold.thresholdA),
                                            amps(c.threshold.lowMeanA), amps(c.threshold.highMeanA))
                    : w_.thresholdGiven.arg(c.name, amps(c.threshold.thresholdA)),
                8);
        }
        pages_.paragraph(w_.inrush, 8);

        std::vector<std::vector<std::pair<QDate, QString>>> perMeter;
        bool anyDay = false;
        for (const MeterCycles& c : report_.cycles) {
            perMeter.emplace_back();
            for (const CycleDay& day : c.days) {
                perMeter.back().push_back({day.day, percent(day.duty())});
                anyDay = true;
            }
        }
        if (!anyDay) return;
        pages_.heading(w_.dutyHeading);
        pages_.table(dayTable(w_.day, names_, perMeter),
                     figuresRight(std::size_t(names_.size()) + 1));
    }

    // References only; the painter owns nothing it draws from.
    PdfPages& pages_;
    const Report& report_;
    const RecordingReadings& readings_;
    const PdfSource& source_;
    const ReportWords& w_;
    QStringList names_;
    ChartSpan span_;
    bool anyReadings_ = false;
};

}  // namespace

// The writer and pages live in an inner block, so they are destroyed and the PDF finished before
// bytes is returned.
QByteArray reportPdf(const Report& report, const RecordingReadings& readings,
                     const PdfSource& source) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        // Looks up the words here as well as in the painter, so the document title and footer
        // match the printed title.
        const ReportWords& words = reportWords(source.language);
        const QString title = source.title.isEmpty() ? words.defaultTitle : source.title;
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("clampmeter " CLAMPMETER_VERSION));
        // The footer uses the file's name without its directory, the title, and the program
        // version.
        PdfPages pages(writer, words.families,
                       words.footer.arg(title, QFileInfo(source.fileName).fileName(),
                                        QStringLiteral(CLAMPMETER_VERSION)));
        ReportPainter(pages, report, readings, source).paint();
    }
    return bytes;
}
