// Answers from recordings: demand, the load study, energy, three phases and cycles, each case's
// figures worked out by hand from the rows written.

#include "analysis/cycles.h"
#include "analysis/demand.h"
#include "analysis_recordings.h"
#include "storage/recording_review.h"

#include <QtTest>
#include <cmath>

namespace {

[[nodiscard]] QString figure(double value) {
    return std::isnan(value) ? QStringLiteral("-") : QString::number(value, 'g', 6);
}

// What a reader of the demand table sees: each interval's start on the stamps' clock, its average
// and whether it counts.
[[nodiscard]] QStringList intervalLines(const MeterDemand& demand, const LocalClock& clock) {
    QStringList lines;
    for (const DemandInterval& interval : demand.intervals) {
        QString line =
            clock.text(interval.startMs, true) + QLatin1Char(' ') + figure(interval.averageA);
        if (!interval.complete) line += QStringLiteral(" incomplete");
        if (interval.overRange) line += QStringLiteral(" over-range");
        lines << line;
    }
    return lines;
}

[[nodiscard]] QStringList dayLines(const MeterDemand& demand, const LocalClock& clock) {
    QStringList lines;
    for (const DayPeak& day : demand.days) {
        lines << day.day.toString(Qt::ISODate) + QLatin1Char(' ') + figure(day.peakA) +
                     QStringLiteral(" at ") + clock.text(day.atMs).mid(11);
    }
    return lines;
}

struct Reviewed {
    RecordingReview review;
    RecordingReadings readings;
};

// The rows read back as the review reads a file, and the analysis' view on them.
[[nodiscard]] std::unique_ptr<Reviewed> reviewed(const QByteArray& bytes) {
    auto result = std::make_unique<Reviewed>();
    result->review = parseRecording(bytes);
    result->readings = readingsOf(result->review, QStringLiteral("L1"));
    return result;
}

}  // namespace

class AnalysisTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void demandIntervals_data();
    void demandIntervals();
    void demandFigures_data();
    void demandFigures();
    void loadStudy_data();
    void loadStudy();
    void energyEstimate_data();
    void energyEstimate();
    void threePhases_data();
    void threePhases();
    void phasesOverTime();
    void cycleCounts_data();
    void cycleCounts();
    void thresholdFound_data();
    void thresholdFound();
};

void AnalysisTest::demandIntervals_data() {
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QStringList>("intervals");
    QTest::addColumn<QStringList>("days");

    // 2.5 min of 10 A, 5 min of 30 A, 2.5 min of 10 A: on the clock's 5-minute marks each interval
    // averages 20 A, however high the 5 minutes in between (a window from the recording's start
    // would find 30 A).
    QTest::newRow("clock alignment")
        << RecordingText(QStringLiteral("2026-12-13T09:00:00.000+01:00"))
               .add(300, 10)
               .add(600, 30)
               .add(300, 10)
               .bytes()
        << 5
        << QStringList{QStringLiteral("2026-12-13 09:00 UTC+01:00 20"),
                       QStringLiteral("2026-12-13 09:05 UTC+01:00 20")}
        << QStringList{QStringLiteral("2026-12-13 20 at 09:00")};
    // Starts at 09:07: the 09:00 interval holds 8 of its 15 minutes (53 %) and is left out.
    QTest::newRow("a recording starting mid-interval")
        << RecordingText(QStringLiteral("2026-12-13T09:07:00.000+01:00"))
               .add(23 * 120, 10)
               .add(15 * 120, 20)
               .bytes()
        << 15
        << QStringList{QStringLiteral("2026-12-13 09:00 UTC+01:00 10 incomplete"),
                       QStringLiteral("2026-12-13 09:15 UTC+01:00 10"),
                       QStringLiteral("2026-12-13 09:30 UTC+01:00 20")}
        << QStringList{QStringLiteral("2026-12-13 20 at 09:30")};
    // 10:01 has 20 s of 50 A, 30 s without readings, 10 s of 14 A: about half covered, so its
    // 38 A ((40 × 50 + 20 × 14) / 60) is no peak.
    QTest::newRow("a long gap inside an interval")
        << RecordingText(QStringLiteral("2026-12-13T10:00:00.000Z"))
               .add(120, 12)
               .add(40, 50)
               .skip(30000)
               .add(20, 14)
               .add(120, 16)
               .bytes()
        << 1
        << QStringList{QStringLiteral("2026-12-13 10:00 UTC 12"),
                       QStringLiteral("2026-12-13 10:01 UTC 38 incomplete"),
                       QStringLiteral("2026-12-13 10:02 UTC 16")}
        << QStringList{QStringLiteral("2026-12-13 16 at 10:02")};
    // A 5 s gap leaves 55.01 of 60 s (91.7 %): the interval counts, (40 × 31 + 70 × 20) / 110.
    QTest::newRow("a short gap inside an interval")
        << RecordingText(QStringLiteral("2026-12-13T10:00:00.000Z"))
               .add(120, 12)
               .add(40, 31)
               .skip(5000)
               .add(70, 20)
               .bytes()
        << 1
        << QStringList{QStringLiteral("2026-12-13 10:00 UTC 12"),
                       QStringLiteral("2026-12-13 10:01 UTC 24")}
        << QStringList{QStringLiteral("2026-12-13 24 at 10:01")};
    // One overload among 119 readings of 8 A: the average of what was measured, a lower bound.
    QTest::newRow("an overload") << RecordingText(QStringLiteral("2026-12-13T10:00:00.000Z"))
                                        .add(60, 8)
                                        .overload()
                                        .add(59, 8)
                                        .add(120, 6)
                                        .bytes()
                                 << 1
                                 << QStringList{QStringLiteral("2026-12-13 10:00 UTC 8 over-range"),
                                                QStringLiteral("2026-12-13 10:01 UTC 6")}
                                 << QStringList{QStringLiteral("2026-12-13 8 at 10:00")};
    // The clock is set back an hour after a minute; elapsed_s places the next rows right after.
    QTest::newRow("a clock set back") << RecordingText(QStringLiteral("2026-12-13T10:00:00.000Z"))
                                             .add(120, 5)
                                             .clockStep(-3600000)
                                             .add(120, 7)
                                             .bytes()
                                      << 1
                                      << QStringList{QStringLiteral("2026-12-13 10:00 UTC 5"),
                                                     QStringLiteral("2026-12-13 10:01 UTC 7")}
                                      << QStringList{QStringLiteral("2026-12-13 7 at 10:01")};
    // Summer time ends: 02:00-03:00 comes twice on the wall clock, once at +02:00, once at
    // +01:00. Two hours, never one of both.
    QTest::newRow("an offset change in the stamps")
        << RecordingText(QStringLiteral("2026-10-25T02:00:00.000+02:00"))
               .add(7200, 10)
               .offset(60)
               .add(7200, 20)
               .bytes()
        << 60
        << QStringList{QStringLiteral("2026-10-25 02:00 UTC+02:00 10"),
                       QStringLiteral("2026-10-25 02:00 UTC+01:00 20")}
        << QStringList{QStringLiteral("2026-10-25 20 at 02:00")};
    // At +05:30 the hours start at half past on UTC's clock.
    QTest::newRow("hours of a half-hour zone")
        << RecordingText(QStringLiteral("2026-12-13T10:00:00.000+05:30"))
               .add(7200, 10)
               .add(7200, 20)
               .bytes()
        << 60
        << QStringList{QStringLiteral("2026-12-13 10:00 UTC+05:30 10"),
                       QStringLiteral("2026-12-13 11:00 UTC+05:30 20")}
        << QStringList{QStringLiteral("2026-12-13 20 at 11:00")};
    // Local midnight at +02:00 is 22:00 UTC: the days are the stamps' days.
    QTest::newRow("days on the stamps' clock")
        << RecordingText(QStringLiteral("2026-06-13T23:59:00.000+02:00"))
               .add(120, 10)
               .add(120, 20)
               .bytes()
        << 1
        << QStringList{QStringLiteral("2026-06-13 23:59 UTC+02:00 10"),
                       QStringLiteral("2026-06-14 00:00 UTC+02:00 20")}
        << QStringList{QStringLiteral("2026-06-13 10 at 23:59"),
                       QStringLiteral("2026-06-14 20 at 00:00")};
}

void AnalysisTest::demandIntervals() {
    QFETCH(QByteArray, rows);
    QFETCH(int, minutes);
    QFETCH(QStringList, intervals);
    QFETCH(QStringList, days);
    const auto recording = reviewed(rows);
    QVERIFY2(recording->review.ok(), qPrintable(recording->review.field));
    DemandOptions options;
    options.intervalMinutes = minutes;
    const std::vector<MeterDemand> result = demand(recording->readings, options);
    QCOMPARE(result.size(), std::size_t(1));
    QCOMPARE(intervalLines(result[0], recording->readings.clock), intervals);
    QCOMPARE(dayLines(result[0], recording->readings.clock), days);
}

void AnalysisTest::demandFigures_data() {
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<double>("minCoverage");
    QTest::addColumn<QString>("figures");  // peak at, 95th percentile, mean, left out, over range

    // Four complete minutes of 10, 20, 30, 40 A (the first starting mid-interval is left out):
    // the 95th percentile lies 0.85 of the way from 30 to 40.
    const QByteArray four = RecordingText(QStringLiteral("2026-12-13T09:59:30.000Z"))
                                .add(60, 99)
                                .add(120, 10)
                                .add(120, 20)
                                .add(120, 30)
                                .add(120, 40)
                                .bytes();
    QTest::newRow("four minutes") << four << 0.9
                                  << QStringLiteral("40 at 10:03, p95 38.5, mean 25, 1 left out");
    // With no minimum the half minute of 99 A is the peak.
    QTest::newRow("no minimum coverage")
        << four << 0.0 << QStringLiteral("99 at 09:59, p95 87.2, mean 39.8, 0 left out");
    QTest::newRow("one over range")
        << RecordingText(QStringLiteral("2026-12-13T10:00:00.000Z"))
               .add(119, 50)
               .overload()
               .add(120, 5)
               .bytes()
        << 0.9 << QStringLiteral("50 over range at 10:00, p95 47.75, mean 27.5, 0 left out");
    QTest::newRow("nothing complete")
        << RecordingText(QStringLiteral("2026-12-13T10:00:00.000Z")).add(10, 5).bytes() << 0.9
        << QStringLiteral("- at -, p95 -, mean -, 1 left out");
}

void AnalysisTest::demandFigures() {
    QFETCH(QByteArray, rows);
    QFETCH(double, minCoverage);
    QFETCH(QString, figures);
    const auto recording = reviewed(rows);
    QVERIFY(recording->review.ok());
    DemandOptions options;
    options.intervalMinutes = 1;
    options.minCoverage = minCoverage;
    const MeterDemand d = demand(recording->readings, options).at(0);
    const QString peakAt =
        d.peak ? recording->readings.clock.text(d.intervals[*d.peak].startMs).mid(11)
               : QStringLiteral("-");
    const bool over = d.peak && d.intervals[*d.peak].overRange;
    QCOMPARE(QStringLiteral("%1%2 at %3, p95 %4, mean %5, %6 left out")
                 .arg(figure(d.peakA()), over ? QStringLiteral(" over range") : QString(), peakAt,
                      figure(d.percentile95A), figure(d.meanA))
                 .arg(d.incomplete),
             figures);
}

namespace {

// A meter's demand with one complete interval of peak amperes and days of them.
[[nodiscard]] MeterDemand peakOnly(const QString& name, double peak, int days = 30) {
    MeterDemand demand;
    demand.name = name;
    DemandInterval interval;
    interval.averageA = peak;
    interval.complete = true;
    interval.coverage = 1;
    demand.intervals.push_back(interval);
    demand.peak = 0;
    for (int i = 0; i < days; ++i) demand.days.push_back({QDate(2026, 11, 1).addDays(i), peak});
    demand.coverage = {0, 1000 - kReadingPeriodMs, 1000};
    return demand;
}

}  // namespace

void AnalysisTest::loadStudy_data() {
    QTest::addColumn<QList<double>>("peaks");
    QTest::addColumn<double>("rating");
    QTest::addColumn<double>("newLoadA");
    QTest::addColumn<double>("newLoadKva");  // 0: none
    QTest::addColumn<double>("factor");
    QTest::addColumn<int>("days");
    QTest::addColumn<QString>("verdict");

    // 80 × 1.25 = 100: exactly the rating still fits.
    QTest::newRow("at the rating") << QList<double>{80} << 100.0 << 0.0 << 0.0 << 1.25 << 30
                                   << QStringLiteral("L1 100 A, margin 0 A 0 %: fits");
    QTest::newRow("over by the new load") << QList<double>{80} << 100.0 << 10.0 << 0.0 << 1.25 << 30
                                          << QStringLiteral(
                                                 "L1 110 A, margin -10 A -10 %: "
                                                 "does not fit");
    // 6.9 kVA at 230 V is 30 A: 40 × 1.25 + 30 = 80.
    QTest::newRow("new load in kVA") << QList<double>{40} << 100.0 << 0.0 << 6.9 << 1.25 << 30
                                     << QStringLiteral("L1 80 A, margin 20 A 20 %: fits");
    // 13.8 kVA over three phases at 230 V is 20 A each; L2 is the most loaded: 60 × 1.25 + 20.
    QTest::newRow("three phases, kVA") << QList<double>{40, 60, 50} << 100.0 << 0.0 << 13.8 << 1.25
                                       << 30 << QStringLiteral("L2 95 A, margin 5 A 5 %: fits");
    QTest::newRow("factor 1, few days") << QList<double>{63} << 63.0 << 0.5 << 0.0 << 1.0 << 12
                                        << QStringLiteral(
                                               "L1 63.5 A, margin -0.5 A -0.793651 %: "
                                               "does not fit; under 30 days");
}

void AnalysisTest::loadStudy() {
    QFETCH(QList<double>, peaks);
    QFETCH(double, rating);
    QFETCH(double, newLoadA);
    QFETCH(double, newLoadKva);
    QFETCH(double, factor);
    QFETCH(int, days);
    QFETCH(QString, verdict);
    std::vector<MeterDemand> demands;
    for (int i = 0; i < peaks.size(); ++i)
        demands.push_back(peakOnly(QStringLiteral("L%1").arg(i + 1), peaks[i], days));
    LoadStudyInputs inputs;
    inputs.ratingA = rating;
    inputs.newLoadA = newLoadA;
    if (newLoadKva > 0) inputs.newLoadKva = newLoadKva;
    inputs.voltage = 230;
    inputs.factor = factor;
    const LoadStudy study = ::loadStudy(demands, inputs, int(peaks.size()));
    QVERIFY(study.highest);
    const LoadStudyLine& line = study.lines[*study.highest];
    QString text = QStringLiteral("%1 %2 A, margin %3 A %4 %: %5")
                       .arg(line.name, figure(line.requiredA), figure(line.marginA),
                            figure(line.marginPercent),
                            study.fits() ? QStringLiteral("fits") : QStringLiteral("does not fit"));
    if (study.fewDays) text += QStringLiteral("; under 30 days");
    if (study.manyGaps) text += QStringLiteral("; gaps over 5 %");
    QCOMPARE(text, verdict);
}

void AnalysisTest::energyEstimate_data() {
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<QString>("figures");  // kVAh, covered share, days, overloads

    // An hour of 10 A at 230 V: 2.3 kVAh (the last reading stands for 0.51 s, 0.00000639 more).
    QTest::newRow("an hour")
        << RecordingText(QStringLiteral("2026-12-13T10:00:00.000Z")).add(7200, 10).bytes()
        << QStringLiteral("2.3 kVAh, 100 % covered, 2026-12-13 2.3, 0 overloads");
    // Half an hour, a half-hour gap, half an hour: the gap is not filled in.
    QTest::newRow("a gap") << RecordingText(QStringLiteral("2026-12-13T10:00:00.000Z"))
                                  .add(3600, 10)
                                  .skip(1800000)
                                  .add(3600, 10)
                                  .bytes()
                           << QStringLiteral(
                                  "2.3 kVAh, 66.7 % covered, 2026-12-13 2.3, 0 overloads");
    // Across the stamps' midnight: a quarter hour of 20 A on each day.
    QTest::newRow("two days") << RecordingText(QStringLiteral("2026-12-13T23:45:00.000+01:00"))
                                     .add(1800, 20)
                                     .add(1800, 20)
                                     .bytes()
                              << QStringLiteral(
                                     "2.3 kVAh, 100 % covered, 2026-12-13 1.15, 2026-12-14 1.15, "
                                     "0 overloads");
    // Negative DC is still energy; an overload has no value to count.
    QTest::newRow("negative and overload")
        << RecordingText(QStringLiteral("2026-12-13T10:00:00.000Z"))
               .add(3600, -10)
               .overload(2)
               .add(3598, 10)
               .bytes()
        << QStringLiteral("2.3 kVAh, 100 % covered, 2026-12-13 2.3, 2 overloads");
}

void AnalysisTest::energyEstimate() {
    QFETCH(QByteArray, rows);
    QFETCH(QString, figures);
    const auto recording = reviewed(rows);
    QVERIFY(recording->review.ok());
    EnergyInputs inputs;
    inputs.voltage = 230;
    inputs.pfLow = 0.8;
    inputs.pfHigh = 1;
    const Energy result = energy(recording->readings, inputs);
    const MeterEnergy& meter = result.meters.at(0);
    QStringList days;
    for (const EnergyDay& day : meter.days)
        days << day.day.toString(Qt::ISODate) + QLatin1Char(' ') +
                    QString::number(day.kvah, 'g', 3);
    QCOMPARE(QStringLiteral("%1 kVAh, %2 % covered, %3, %4 overloads")
                 .arg(QString::number(meter.kvah, 'g', 3),
                      QString::number(meter.coverage.share() * 100, 'g', 3),
                      days.join(QStringLiteral(", ")))
                 .arg(meter.overloads),
             figures);
    // The power factor's range gives the kWh's.
    QCOMPARE(QString::number(meter.kwhLow(inputs), 'g', 3) + QLatin1Char('-') +
                 QString::number(meter.kwhHigh(inputs), 'g', 3),
             QStringLiteral("1.84-2.3"));
}

void AnalysisTest::threePhases_data() {
    QTest::addColumn<double>("l1");
    QTest::addColumn<double>("l2");
    QTest::addColumn<double>("l3");
    QTest::addColumn<QString>("figures");  // imbalance %, neutral A

    QTest::newRow("balanced") << 10.0 << 10.0 << 10.0 << QStringLiteral("0 %, 0 A");
    // Mean 20, L3 10 above it; neutral √(100 + 400 + 900 - 200 - 600 - 300) = √300.
    QTest::newRow("unbalanced") << 10.0 << 20.0 << 30.0 << QStringLiteral("50 %, 17.3205 A");
    // One phase off: mean 6.67, L1 6.67 below; the other two leave 10 A in the neutral.
    QTest::newRow("one phase off") << 0.0 << 10.0 << 10.0 << QStringLiteral("100 %, 10 A");
    QTest::newRow("one phase high") << 20.0 << 10.0 << 10.0 << QStringLiteral("50 %, 10 A");
    QTest::newRow("all off") << 0.0 << 0.0 << 0.0 << QStringLiteral("- %, 0 A");
}

void AnalysisTest::threePhases() {
    QFETCH(double, l1);
    QFETCH(double, l2);
    QFETCH(double, l3);
    QFETCH(QString, figures);
    QCOMPARE(QStringLiteral("%1 %, %2 A")
                 .arg(figure(imbalancePercent(l1, l2, l3)), figure(neutralEstimateA(l1, l2, l3))),
             figures);
}

void AnalysisTest::phasesOverTime() {
    // Three recordings of the same minutes: balanced at 10:00, unbalanced at 10:01, and L3 missing
    // most of 10:02, which is then no interval of the three.
    const auto l1 = reviewed(RecordingText(QStringLiteral("2026-12-13T10:00:00.000Z"))
                                 .add(120, 10)
                                 .add(120, 10)
                                 .add(120, 40)
                                 .bytes());
    const auto l2 = reviewed(RecordingText(QStringLiteral("2026-12-13T10:00:00.000Z"))
                                 .add(120, 10)
                                 .add(120, 20)
                                 .add(120, 0)
                                 .bytes());
    const auto l3 = reviewed(RecordingText(QStringLiteral("2026-12-13T10:00:00.000Z"))
                                 .add(120, 10)
                                 .add(120, 30)
                                 .add(10, 0)
                                 .bytes());
    DemandOptions options;
    options.intervalMinutes = 1;
    const LocalClock& clock = l1->readings.clock;
    const Phases result = phases(meterDemand(l1->readings.meters[0], clock, options),
                                 meterDemand(l2->readings.meters[0], clock, options),
                                 meterDemand(l3->readings.meters[0], clock, options));
    QStringList lines;
    for (const PhaseInterval& interval : result.intervals) {
        lines << clock.text(interval.startMs).mid(11) + QLatin1Char(' ') +
                     figure(interval.imbalancePercent) + QStringLiteral(" % ") +
                     figure(interval.neutralA) + QStringLiteral(" A");
    }
    QCOMPARE(lines, (QStringList{QStringLiteral("10:00 0 % 0 A"),
                                 QStringLiteral("10:01 50 % 17.3205 A")}));
    QVERIFY(result.highestImbalance && result.highestNeutral);
    QCOMPARE(clock.text(result.intervals[*result.highestImbalance].startMs).mid(11),
             QStringLiteral("10:01"));
}

void AnalysisTest::cycleCounts_data() {
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<double>("threshold");  // NaN: found
    QTest::addColumn<QString>("figures");

    // Off a minute, on two minutes (a 35 A inrush as the first reading), twice.
    QTest::newRow("two clean runs")
        << RecordingText(QStringLiteral("2026-12-13T10:00:00.000Z"))
               .add(120, 0.2)
               .add(1, 35)
               .add(239, 10)
               .add(120, 0.2)
               .add(240, 10)
               .add(120, 0.2)
               .bytes()
        << 5.0
        << QStringLiteral(
               "2 starts, runs 10:01 2m first 35, 10:04 2m first 10; on 240 s; "
               "busiest 10:00 with 2; 2 short; 2026-12-13 duty 57.1 %");
    // The current hovers round 5 A for 10 s inside the run (readings of 4.9 and 5.1 in turn), and
    // a single reading of 6 A stands alone in the pause: one run, one start.
    QTest::newRow("chatter around the threshold")
        <<
        [] {
            RecordingText rows(QStringLiteral("2026-12-13T10:00:00.000Z"));
            rows.add(120, 0.2).add(120, 10);
            for (int i = 0; i < 10; ++i) rows.add(1, 4.9).add(1, 5.1);
            rows.add(100, 10).add(60, 0.2).add(1, 6).add(59, 0.2);
            return rows.bytes();
        }()
        << 5.0
        << QStringLiteral(
               "1 starts, runs 10:01 2m first 10; on 120 s; busiest 10:00 with 1; "
               "1 short; 2026-12-13 duty 50 %");
    // Running from the first reading and still at the last: no start seen, no short run.
    QTest::newRow("running throughout")
        << RecordingText(QStringLiteral("2026-12-13T10:00:00.000Z")).add(240, 10).bytes() << 5.0
        << QStringLiteral(
               "0 starts, runs 10:00 2m first 10; on 120.01 s; busiest - with 0; "
               "0 short; 2026-12-13 duty 100 %");
    // Seven starts in one hour: a minute on, a minute off.
    QTest::newRow("more starts an hour than allowed")
        <<
        [] {
            RecordingText rows(QStringLiteral("2026-12-13T10:00:00.000Z"));
            for (int i = 0; i < 7; ++i) rows.add(120, 0).add(120, 8);
            rows.add(120, 0);
            return rows.bytes();
        }()
        << 5.0
        << QStringLiteral(
               "7 starts, runs 10:01 1m first 8, 10:03 1m first 8, 10:05 1m first 8, "
               "10:07 1m first 8, 10:09 1m first 8, 10:11 1m first 8, 10:13 1m first 8; "
               "on 420 s; busiest 10:00 with 7; 7 short, 1 busy hours; "
               "2026-12-13 duty 46.7 %");
    // Found between the clusters at 0.3 A and 12.3 A: 6.3 A.
    QTest::newRow("threshold found")
        << RecordingText(QStringLiteral("2026-12-13T10:00:00.000Z"))
               .add(120, 0.3)
               .add(600, 12.3)
               .add(120, 0.3)
               .bytes()
        << std::nan("")
        << QStringLiteral(
               "1 starts, runs 10:01 5m first 12.3; on 300 s; busiest 10:00 with 1; "
               "0 short; 2026-12-13 duty 71.4 %");
}

void AnalysisTest::cycleCounts() {
    QFETCH(QByteArray, rows);
    QFETCH(double, threshold);
    QFETCH(QString, figures);
    const auto recording = reviewed(rows);
    QVERIFY(recording->review.ok());
    CycleOptions options;
    if (!std::isnan(threshold)) options.thresholdA = threshold;
    const LocalClock& clock = recording->readings.clock;
    const MeterCycles c = cycles(recording->readings, options).at(0);
    QCOMPARE(c.thresholdFound, std::isnan(threshold));
    QStringList runs;
    for (const CycleRun& run : c.runs) {
        runs << clock.text(run.startMs).mid(11) + QLatin1Char(' ') +
                    QString::number(double(run.durationMs()) / 60000, 'g', 3) +
                    QStringLiteral("m first ") + figure(run.firstPeakA);
    }
    QString text =
        QStringLiteral("%1 starts, runs %2; on %3 s; busiest %4 with %5; %6 short")
            .arg(c.starts)
            .arg(runs.join(QStringLiteral(", ")), figure(double(c.onMs) / 1000),
                 c.busiestHourStarts ? clock.text(c.busiestHourMs).mid(11) : QStringLiteral("-"))
            .arg(c.busiestHourStarts)
            .arg(c.shortRuns);
    if (c.busyHours) text += QStringLiteral(", %1 busy hours").arg(c.busyHours);
    for (const CycleDay& day : c.days) {
        text += QStringLiteral("; %1 duty %2 %")
                    .arg(day.day.toString(Qt::ISODate), QString::number(day.duty() * 100, 'g', 3));
    }
    QCOMPARE(text, figures);
}

void AnalysisTest::thresholdFound_data() {
    QTest::addColumn<QByteArray>("rows");
    QTest::addColumn<QString>("found");

    QTest::newRow("two clusters") << RecordingText(QStringLiteral("2026-12-13T10:00:00.000Z"))
                                         .add(300, 0.5)
                                         .add(100, 7.5)
                                         .bytes()
                                  << QStringLiteral("4 between 0.5 and 7.5");
    QTest::newRow("one steady current")
        << RecordingText(QStringLiteral("2026-12-13T10:00:00.000Z")).add(300, 5).bytes()
        << QStringLiteral("none");
    // Readings spread evenly from 0 to 9.9 A: no two clusters to split.
    QTest::newRow("an even spread") << [] {
        RecordingText rows(QStringLiteral("2026-12-13T10:00:00.000Z"));
        for (int i = 0; i < 100; ++i) rows.add(1, i / 10.0);
        return rows.bytes();
    }() << QStringLiteral("none");
}

void AnalysisTest::thresholdFound() {
    QFETCH(QByteArray, rows);
    QFETCH(QString, found);
    const auto recording = reviewed(rows);
    QVERIFY(recording->review.ok());
    const std::optional<FoundThreshold> threshold =
        findThreshold(*recording->readings.meters[0].series);
    QCOMPARE(threshold ? QStringLiteral("%1 between %2 and %3")
                             .arg(figure(threshold->thresholdA), figure(threshold->lowMeanA),
                                  figure(threshold->highMeanA))
                       : QStringLiteral("none"),
             found);
}

QTEST_GUILESS_MAIN(AnalysisTest)
#include "test_analysis.moc"
