// The window's analysis view: its tables against what the analysis gives for the same recording,
// a cancelled analysis, the form kept across windows, and the PDF it exports.

#include "analysis/figure_text.h"
#include "analysis/report.h"
#include "analysis_recordings.h"
#include "report_pdf/report_words.h"
#include "storage/recording_review.h"
#include "test_support.h"
#include "ui/analysis_view.h"
#include "ui/language.h"
#include "ui/main_menu_bar.h"
#include "ui/recording_controller.h"
#include "ui/trend_view.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A recording of three meters named L1, L2 and L3, a row of each every 0.5 s from 09:00 +01:00:
// `rows` of each at the given amperes, then the next stretch.
struct Stretch {
    // Counts are rows per meter, each row 0.5 s later than the one before, so 2400 rows make 20
    // minutes and 1200 make 10.
    int rows;
    double l1, l2, l3;
};
// Each row time gets three CSV lines, one per meter, sharing the same stamp and elapsed seconds.
// For example, {{2400, 10, 10, 10}, {2400, 14, 9, 4}} puts 10 A on every meter from 09:00, then
// 14, 9 and 4 A from 09:20.
QByteArray threeMeters(const std::vector<Stretch>& stretches) {
    // This header fixes the column order every row below follows; lines end in CRLF.
    QByteArray bytes = "time,elapsed_s,amperes,display,unit,acdc,overload,meter\r\n";
    const QDateTime start =
        QDateTime::fromString(QStringLiteral("2026-12-14T09:00:00.000+01:00"), Qt::ISODateWithMs);
    // The clock runs on across stretches rather than restarting, so each stretch follows the last
    // without a gap or overlap.
    qint64 ms = 0;
    for (const Stretch& s : stretches) {
        // The 500 ms step sits in the loop's increment, so it happens after all three meters'
        // lines for a row are written.
        for (int r = 0; r < s.rows; ++r, ms += 500) {
            const QByteArray stamp = start.addMSecs(ms).toString(Qt::ISODateWithMs).toLatin1();
            // Elapsed seconds with three decimals, e.g. ms 1500 gives "1.500".
            const QByteArray elapsed = QByteArray::number(double(ms) / 1000, 'f', 3);
            const std::pair<const char*, double> meters[] = {
                {"L1", s.l1}, {"L2", s.l2}, {"L3", s.l3}};
            for (const auto& [name, amperes] : meters) {
                // Two decimals, e.g. 0.2 gives "0.20". The same text fills both the amperes and
                // display columns, with unit A, AC and no overload.
                const QByteArray a = QByteArray::number(amperes, 'f', 2);
                bytes += stamp + ',' + elapsed + ',' + a + ',' + a + ",A,AC,0," + name + "\r\n";
            }
        }
    }
    return bytes;
}

// A pump: 2 hours of 0.3 A standing by with runs of 8 A, 10 min on, 20 min off, one starting
// at 09:05 +01:00, and a 20 A reading at each start.
QByteArray pump() {
    // Counts are in rows. The 600 rows before the first start give the 09:05 start named above.
    // Each run is 1 + 1199 rows, or 10 minutes, then 2400 rows, or 20 minutes, off. That makes 600
    // + 4 × 3600 = 15000 rows in all.
    RecordingText text(QStringLiteral("2026-12-14T09:00:00.000+01:00"));
    text.add(600, 0.3);
    // add returns the text itself, so each run chains its three stretches. Four runs give the four
    // starts the 20 A readings mark.
    for (int run = 0; run < 4; ++run) text.add(1, 20).add(1199, 8).add(2400, 0.3);
    return text.bytes();
}

// Returns the path written, or an empty string if the file cannot be opened or not every byte was
// written.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    // A short write counts as a failure like a failed open, so a caller never gets a path to a
    // truncated file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
    return path;
}

// The recording opened for review as the user does it, read to its end.
bool openRecording(MainWindow& form, ScriptedDialogs& dialogs, const QString& path) {
    // The scripted dialogs hand this path back when the open action asks for a file, so no real
    // file dialog appears.
    dialogs.reviewFileName = path;
    form.menus->openRecordingAction->trigger();
    // Loading runs in the background. This waits up to 10 s for it to end, then requires the trend
    // view to be in review; a load that failed or timed out gives false.
    return QTest::qWaitFor([&] { return !form.recording->isLoadingReview(); }, 10000) &&
           form.trend->isReviewing();
}

// 分析 → 开始分析, waited for to its end.
bool analyse(MainWindow& form) {
    // The spy is made before the trigger, so a finished signal sent during the trigger itself is
    // already counted, and the isEmpty check below catches it.
    QSignalSpy finished(form.analysis, &AnalysisView::finished);
    form.menus->analyseAction->trigger();
    // A form error also ends with finished, so true means the analysis ended, not that it
    // succeeded.
    return !finished.isEmpty() || finished.wait(20000);
}

// The cells of column c, top to bottom.
QStringList column(const QTreeWidget* table, int c) {
    // Only top-level rows are read; any child rows of a table are not part of the column.
    QStringList cells;
    for (int r = 0; r < table->topLevelItemCount(); ++r) cells << table->topLevelItem(r)->text(c);
    return cells;
}

// Returns the PDF's text with whitespace collapsed by simplified(), so a phrase matches even where
// the layout split it across lines. Returns an empty string if pdftotext does not finish within 60
// s.
QString textOfPdf(const QString& pdf) {
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    QProcess process;
    // -layout keeps table columns in order, and "-" sends the text to standard output.
    process.start(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!process.waitForFinished(60000)) return {};
    return QString::fromUtf8(process.readAllStandardOutput()).simplified();
}

}  // namespace

// These declarations let QTest::addColumn and QFETCH carry these types through the data-driven
// rows.
Q_DECLARE_METATYPE(AnalysisInputs)
Q_DECLARE_METATYPE(ReportOptions)
Q_DECLARE_METATYPE(Language)

class WindowAnalysisTest : public QObject {
    Q_OBJECT
  private:
    // Shared by every test in the case, so writing pump.csv again overwrites the earlier copy.
    QTemporaryDir dir_;
    // Holds the user settings for the whole run, so saved analysis inputs never touch the real
    // user's settings.
    QTemporaryDir settingsDir_;

  private Q_SLOTS:
    void initTestCase() {
        // Test mode moves the standard locations to test directories for the whole run.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(settingsDir_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
    }
    void init() {
        // Runs before each test and removes the saved "analysis" group, so inputs kept by one
        // test's window cannot fill another test's form.
        QSettings(QStringLiteral("clampmeter"), QStringLiteral("clampmeter"))
            .remove(QStringLiteral("analysis"));
    }

    void viewIsReachedFromTheMenuAndTheKeyboard();
    void tablesShowTheAnalysisFigures_data();
    void tablesShowTheAnalysisFigures();
    void formThatCannotWorkSaysWhy_data();
    void formThatCannotWorkSaysWhy();
    void cancelledOrClosedShowsNothingAndTheWindowGoesOn_data();
    void cancelledOrClosedShowsNothingAndTheWindowGoesOn();
    void liveReadingsAreAnalysed();
    void inputsAreKeptForTheNextWindow();
    void exportWritesThePdfWithTheFigures_data();
    void exportWritesThePdfWithTheFigures();
};

void WindowAnalysisTest::viewIsReachedFromTheMenuAndTheKeyboard() {
    MainWindow form(manualOptions());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The Ctrl+E key press below only reaches the shortcut once the window is active, so
    // activation is waited for first.
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QVERIFY(!form.analysis->isVisible());
    QCOMPARE(form.menus->analysisAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+E")));
    QTest::keyClick(&form, Qt::Key_E, Qt::ControlModifier);
    QTRY_VERIFY(form.analysis->isVisible());
    // The analysis view takes the readout's place rather than sitting beside it.
    QVERIFY(!form.readout->isVisible());
    // The keyboard lands in the view and walks its form with Tab.
    QTRY_COMPARE(QApplication::focusWidget(), form.analysis->analyseButton);
    // The walk starts from the interval box, so the first Tab should land on the rating edit.
    form.analysis->intervalBox->setFocus();
    QWidget* reached = form.analysis->intervalBox;
    QStringList walked;
    // Eight Tabs are pressed, but only the first seven targets are compared; where the eighth
    // lands is not checked.
    for (int i = 0; i < 8; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached = QApplication::focusWidget();
        walked << reached->objectName();
    }
    QCOMPARE(walked.mid(0, 7),
             (QStringList{"ratingEdit", "newLoadEdit", "factorEdit", "voltageEdit", "pfEdit",
                          "thresholdEdit", "phasesEdit"}));
    // Nothing to export before an analysis has run.
    QVERIFY(!form.menus->exportReportAction->isEnabled());
}

void WindowAnalysisTest::tablesShowTheAnalysisFigures_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<AnalysisInputs>("inputs");
    QTest::addColumn<ReportOptions>("options");

    // Default inputs and default options stand for the same request, demand alone, so the form and
    // the direct report should agree.
    AnalysisInputs demandOnly;
    ReportOptions plain;
    QTest::newRow("one meter, the demand alone") << "pump.csv" << pump() << demandOnly << plain;

    AnalysisInputs everything;
    everything.intervalMinutes = 5;
    everything.rating = QStringLiteral("16");
    everything.newLoad = QStringLiteral("3");
    // The factor is typed here, but no option below sets it, so the case expects the study's own
    // default to give the same lines as 1.25.
    everything.factor = QStringLiteral("1.25");
    everything.voltage = QStringLiteral("230");
    // "0.8-1" is a range; it matches EnergyInputs{230, 0.8, 1} below, which gives a low and a high
    // kWh for each meter.
    everything.pf = QStringLiteral("0.8-1");
    everything.threshold = QStringLiteral("4");
    ReportOptions all;
    all.demand.intervalMinutes = 5;
    all.study = LoadStudyInputs{};
    all.study->ratingA = 16;
    all.study->newLoadA = 3;
    all.energy = EnergyInputs{230, 0.8, 1};
    all.cycles.thresholdA = 4;
    QTest::newRow("one meter, study, energy, given threshold")
        << "pump.csv" << pump() << everything << all;

    // Copies the full form, then moves the new load to kVA, adds the three phases and clears the
    // threshold. The options below mirror each change: newLoadKva 6.9 at 230 V instead of 3 A, and
    // no given threshold.
    AnalysisInputs kva = everything;
    kva.newLoad = QStringLiteral("6.9 kVA");
    kva.phases = QStringLiteral("L1,L2,L3");
    kva.threshold.clear();
    ReportOptions kvaOptions = all;
    kvaOptions.study->newLoadA = 0;
    kvaOptions.study->newLoadKva = 6.9;
    kvaOptions.study->voltage = 230;
    kvaOptions.phases = QStringList{"L1", "L2", "L3"};
    kvaOptions.cycles.thresholdA.reset();
    // Per meter: 20 minutes balanced at 10 A, 20 minutes at 14/9/4 A, then 10 minutes at 30/30/0.2
    // A. That is 6000 rows, or 50 minutes, with the imbalance and neutral current changing between
    // stretches.
    const QByteArray unbalanced =
        threeMeters({{2400, 10, 10, 10}, {2400, 14, 9, 4}, {1200, 30, 30, 0.2}});
    QTest::newRow("three phases, new load in kVA")
        << "feeder.csv" << unbalanced << kva << kvaOptions;
}

void WindowAnalysisTest::tablesShowTheAnalysisFigures() {
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);
    QFETCH(AnalysisInputs, inputs);
    QFETCH(ReportOptions, options);
    const QString path = writeFile(dir_, name, contents);
    QVERIFY(!path.isEmpty());
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    QVERIFY(openRecording(form, *dialogs, path));
    // The form is filled before the analysis starts, so it reads these inputs rather than whatever
    // the form held.
    form.analysis->setInputs(inputs);
    QVERIFY(analyse(form));
    QVERIFY(form.analysis->isVisibleTo(&form));
    // An empty message means the form was accepted and the run was not cancelled.
    QCOMPARE(form.analysis->messageLabel->text(), QString());

    // What the analysis gives for the same file read on its own.
    const RecordingReview review = parseRecording(contents);
    QVERIFY(review.ok());
    // The meter name comes from the file's base name, e.g. "pump" from pump.csv, the name the
    // window also uses.
    const RecordingReadings readings = readingsOf(review, QFileInfo(path).completeBaseName());
    const Report expected = makeReport(readings, options);
    using figure_text::amps;

    // Each list is one demand-table column's expected cells, in the report's meter order.
    QStringList names, peaks, peakTimes, p95, means, days;
    for (const MeterDemand& d : expected.demand) {
        names << d.name;
        peaks << amps(d.peakA());
        // The peak time shown is the start of the peak interval, written with the recording's own
        // clock and offset.
        peakTimes << readings.clock.text(d.intervals[*d.peak].startMs);
        p95 << amps(d.percentile95A);
        means << amps(d.meanA);
        days << QString::number(d.days.size());
    }
    const QTreeWidget* demand = form.analysis->demandTable;
    QCOMPARE(column(demand, 0), names);
    QCOMPARE(column(demand, 1), peaks);
    QCOMPARE(column(demand, 2), peakTimes);
    QCOMPARE(column(demand, 3), p95);
    QCOMPARE(column(demand, 4), means);
    QCOMPARE(column(demand, 5), days);

    const QTreeWidget* study = form.analysis->studyTable;
    // Verdicts are expected in the Chinese report words, the language this test runs in.
    const ReportWords& words = reportWords(ReportLanguage::Chinese);
    // The report has a study only when the options ask for one. Without it the study table must
    // stay empty rather than keep old rows.
    if (expected.study) {
        QStringList required, margins, verdicts;
        for (const LoadStudyLine& line : expected.study->lines) {
            required << amps(line.requiredA);
            margins << amps(line.marginA);
            verdicts << (line.fits ? words.fits : words.doesNotFit);
        }
        // Only the required, margin and verdict columns are checked; the other columns are not
        // compared here.
        QCOMPARE(column(study, 4), required);
        QCOMPARE(column(study, 5), margins);
        QCOMPARE(column(study, 7), verdicts);
        // The summary must name the highest-loaded line, followed by a full-width colon.
        const LoadStudyLine& highest = expected.study->lines[*expected.study->highest];
        QVERIFY2(form.analysis->studyText->text().contains(highest.name + QStringLiteral("：")),
                 qPrintable(form.analysis->studyText->text()));
    } else {
        QCOMPARE(study->topLevelItemCount(), 0);
    }

    const QTreeWidget* energy = form.analysis->energyTable;
    if (expected.energy) {
        QStringList kwh, kvah;
        for (const MeterEnergy& m : expected.energy->meters) {
            // kWh is shown as a range from the low and high power factor, e.g. "low-high", while
            // kVAh has a single value.
            kwh << figure_text::energy(m.kwhLow(expected.energy->inputs)) + QLatin1Char('-') +
                       figure_text::energy(m.kwhHigh(expected.energy->inputs));
            kvah << figure_text::energy(m.kvah);
        }
        // Only the first rows are compared, because with more than one meter a total row follows
        // the meters.
        QCOMPARE(column(energy, 1).mid(0, kwh.size()), kwh);
        QCOMPARE(column(energy, 2).mid(0, kvah.size()), kvah);
        // With several meters the last row holds the total kVAh across them.
        if (expected.energy->meters.size() > 1)
            QCOMPARE(column(energy, 2).last(), figure_text::energy(expected.energy->kvah));
    } else {
        QCOMPARE(energy->topLevelItemCount(), 0);
    }

    const QString phases = form.analysis->phasesText->text();
    if (expected.phases) {
        const PhaseInterval& worst = expected.phases->intervals[*expected.phases->highestImbalance];
        // percent takes a fraction, so the stored percentage is divided by 100 first.
        QVERIFY2(phases.contains(figure_text::percent(worst.imbalancePercent / 100)),
                 qPrintable(phases));
        QVERIFY2(phases.contains(readings.clock.text(worst.startMs)), qPrintable(phases));
        const PhaseInterval& neutral = expected.phases->intervals[*expected.phases->highestNeutral];
        QVERIFY2(phases.contains(amps(neutral.neutralA) + QStringLiteral(" A")),
                 qPrintable(phases));
    }

    // A meter with no threshold shows "-" for both starts and run time instead of a zero.
    QStringList starts, runTimes;
    for (const MeterCycles& c : expected.cycles) {
        starts << (c.noThreshold ? QStringLiteral("-") : QString::number(c.starts));
        runTimes << (c.noThreshold ? QStringLiteral("-") : figure_text::hours(c.onMs));
    }
    QCOMPARE(column(form.analysis->cyclesTable, 2), starts);
    QCOMPARE(column(form.analysis->cyclesTable, 4), runTimes);

    // The first meter's bars, one a complete interval, and its runs on the timeline.
    const MeterDemand& first = expected.demand.front();
    // Only complete intervals count as bars, so the plot should have exactly that many bar points
    // for the meter in the selector.
    int complete = 0;
    for (const DemandInterval& interval : first.intervals) complete += interval.complete ? 1 : 0;
    QCOMPARE(form.analysis->meterBox->currentText(), first.name);
    int bars = 0;
    // Bars may be split over several QCPBars plottables, so their points are summed.
    for (int i = 0; i < form.analysis->demandPlot->plottableCount(); ++i) {
        if (auto* b = qobject_cast<QCPBars*>(form.analysis->demandPlot->plottable(i)))
            bars += b->dataCount();
    }
    QCOMPARE(bars, complete);
    // Two points per run, one where it starts and one where it stops, so four runs give eight
    // points.
    QCOMPARE(form.analysis->cyclesPlot->graph(0)->dataCount(),
             int(expected.cycles.front().runs.size()) * 2);
    QVERIFY(form.menus->exportReportAction->isEnabled());
}

void WindowAnalysisTest::formThatCannotWorkSaysWhy_data() {
    QTest::addColumn<AnalysisInputs>("inputs");
    QTest::addColumn<QString>("said");
    AnalysisInputs in;
    in.rating = QStringLiteral("abc");
    // Each row fills one bad field on a fresh form; in = {} clears everything the row before set.
    QTest::newRow("rating not a number") << in << "额定电流应为大于 0 的安培数。";
    in = {};
    in.rating = QStringLiteral("20");
    in.newLoad = QStringLiteral("4 kVA");
    QTest::newRow("kVA without a voltage") << in << "以 kVA 给出的新增负荷需要电压。";
    in = {};
    in.voltage = QStringLiteral("230");
    in.pf = QStringLiteral("1.2");
    QTest::newRow("power factor above 1")
        << in << "功率因数应为 0 到 1 之间的数，或一个范围（0.8-1）。";
    in = {};
    // Naming the first missing phase: L1 is missing as well, since the pump recording has only the
    // meter pump.
    in.phases = QStringLiteral("L1,L2,L9");
    QTest::newRow("a phase the readings do not hold")
        << in << "三相中的“L1”不在这些读数中（仪表：pump）。";
}

void WindowAnalysisTest::formThatCannotWorkSaysWhy() {
    QFETCH(AnalysisInputs, inputs);
    QFETCH(QString, said);
    const QString path = writeFile(dir_, QStringLiteral("pump.csv"), pump());
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    QVERIFY(openRecording(form, *dialogs, path));
    form.analysis->setInputs(inputs);
    // A refused form still ends with finished, so analyse returns true and the message is what
    // tells the failure apart.
    QVERIFY(analyse(form));
    QCOMPARE(form.analysis->messageLabel->text(), said);
    QVERIFY(!form.analysis->isRunning());
    QCOMPARE(form.analysis->demandTable->topLevelItemCount(), 0);
    QVERIFY(!form.menus->exportReportAction->isEnabled());
}

void WindowAnalysisTest::cancelledOrClosedShowsNothingAndTheWindowGoesOn_data() {
    QTest::addColumn<bool>("closeReview");
    QTest::addColumn<QString>("said");
    QTest::newRow("cancel button") << false << "分析已取消。";
    QTest::newRow("back to the live readings") << true << "所分析的记录已关闭。";
}

void WindowAnalysisTest::cancelledOrClosedShowsNothingAndTheWindowGoesOn() {
    QFETCH(bool, closeReview);
    QFETCH(QString, said);
    const QString path = writeFile(dir_, QStringLiteral("pump.csv"), pump());
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    QVERIFY(openRecording(form, *dialogs, path));
    // A finished analysis first: what it showed goes when the next one starts.
    QVERIFY(analyse(form));
    QVERIFY(form.analysis->demandTable->topLevelItemCount() > 0);

    QSignalSpy finished(form.analysis, &AnalysisView::finished);
    form.menus->analyseAction->trigger();
    // The run is still going right after the trigger, so it can be cancelled or cut off while it
    // works.
    QVERIFY(form.analysis->isRunning());
    QVERIFY(form.analysis->cancelButton->isEnabled());
    if (closeReview) {
        // Going back to live readings closes the recording under analysis, which ends the run with
        // its own message.
        form.trend->liveButton->click();
    } else {
        QTest::mouseClick(form.analysis->cancelButton, Qt::LeftButton);
    }
    QVERIFY(!finished.isEmpty() || finished.wait(20000));
    QVERIFY(!form.analysis->isRunning());
    QCOMPARE(form.analysis->messageLabel->text(), said);
    // Every table and the phases text must be empty; a stopped run leaves no part of the earlier
    // result in view.
    for (const QTreeWidget* table : {form.analysis->demandTable, form.analysis->studyTable,
                                     form.analysis->energyTable, form.analysis->cyclesTable})
        QCOMPARE(table->topLevelItemCount(), 0);
    QCOMPARE(form.analysis->phasesText->text(), QString());
    QVERIFY(!form.menus->exportReportAction->isEnabled());
    QVERIFY(!form.analysis->cancelButton->isEnabled());

    // Nothing is held up: the views switch, and the next analysis runs to its end.
    form.showTrendView();
    QVERIFY(form.trend->isVisibleTo(&form));
    QVERIFY(analyse(form));
    QCOMPARE(form.analysis->messageLabel->text(), QString());
    // One row: the pump meter after a cancel, or the live meter once the review was closed.
    QCOMPARE(form.analysis->demandTable->topLevelItemCount(), 1);
    QCOMPARE(form.analysis->sourceLabel->text(), closeReview
                                                     ? QStringLiteral("实时读数（自启动起）")
                                                     : QStringLiteral("记录：pump.csv"));
}

void WindowAnalysisTest::liveReadingsAreAnalysed() {
    MainWindow form(openLineOptions());
    linkOnOpenLine(form);
    // 5.00 A for a minute of readings the meter sends; the analysis takes what the trend has.
    for (int i = 0; i < 8; ++i) {
        // The count 500 (5.00 A) goes high byte first into bytes 3 and 4: 500 >> 8 is 1 and 500 &
        // 0xFF is 244.
        QByteArray frame = QByteArray::fromHex("AAF3050000000000000D");
        frame[3] = char(500 >> 8);
        frame[4] = char(500 & 0xFF);
        handOver(form, frame);
    }
    QVERIFY(form.trend->liveSeries().size() > 0);
    // The form is cleared, then the interval set to one minute, the box's entry whose data is 1.
    form.analysis->setInputs({});
    form.analysis->intervalBox->setCurrentIndex(form.analysis->intervalBox->findData(1));
    QVERIFY(analyse(form));
    QCOMPARE(form.analysis->sourceLabel->text(), QStringLiteral("实时读数（自启动起）"));
    // With eight readings a one-minute interval is far from covered, so the peak column shows "-".
    QCOMPARE(column(form.analysis->demandTable, 0), QStringList{"实时"});
    // A minute's interval with a few seconds of readings is not complete: no peak, said so.
    QCOMPARE(column(form.analysis->demandTable, 1), QStringList{"-"});
}

// The first window lives only inside the block, so it is destroyed before the second window reads
// the saved inputs.
void WindowAnalysisTest::inputsAreKeptForTheNextWindow() {
    AnalysisInputs typed;
    {
        MainWindow form(manualOptions());
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.showAnalysisView();
        AnalysisView& view = *form.analysis;
        view.intervalBox->setCurrentIndex(view.intervalBox->findData(30));
        const std::pair<QLineEdit*, const char*> fields[] = {
            {view.ratingEdit, "63"},   {view.newLoadEdit, "4.6 kVA"}, {view.factorEdit, "1"},
            {view.voltageEdit, "230"}, {view.pfEdit, "0.85-0.95"},    {view.thresholdEdit, "2.5"},
            {view.phasesEdit, "a,b,c"}};
        // selectAll makes the typed text replace what the field held instead of adding to it.
        for (const auto& [edit, text] : fields) {
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, QString::fromUtf8(text));
            QTest::keyClick(edit, Qt::Key_Tab);  // leaving the field keeps it
        }
        // What the form holds after typing, read before the window closes; the second window must
        // give back the same.
        typed = view.inputs();
    }
    QCOMPARE(typed.intervalMinutes, 30);
    QCOMPARE(typed.rating, QStringLiteral("63"));
    // A new window reads its form from the settings in the test's settings directory, so each
    // field should come back as typed.
    MainWindow next(manualOptions());
    const AnalysisInputs kept = next.analysis->inputs();
    QCOMPARE(kept.intervalMinutes, typed.intervalMinutes);
    QCOMPARE(kept.rating, typed.rating);
    QCOMPARE(kept.newLoad, typed.newLoad);
    QCOMPARE(kept.factor, typed.factor);
    QCOMPARE(kept.voltage, typed.voltage);
    QCOMPARE(kept.pf, typed.pf);
    QCOMPARE(kept.threshold, typed.threshold);
    QCOMPARE(kept.phases, typed.phases);
}

void WindowAnalysisTest::exportWritesThePdfWithTheFigures_data() {
    QTest::addColumn<Language>("language");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("Chinese") << Language::Chinese
                             << QStringList{"回路", "负荷校核", "可容纳", "SHA-256"};
    QTest::newRow("English") << Language::English
                             << QStringList{"Circuit", "Load study", "fits", "SHA-256"};
}

void WindowAnalysisTest::exportWritesThePdfWithTheFigures() {
    QFETCH(Language, language);
    QFETCH(QStringList, words);
    // The PDF is read back through pdftotext; without it the check cannot run, so the test is
    // skipped rather than failed.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    // The language is switched for this row and set back to Chinese at the end, so later rows and
    // tests start in Chinese.
    LanguageSwitcher languages;
    languages.start(language);
    const QByteArray contents = pump();
    const QString path = writeFile(dir_, QStringLiteral("pump.csv"), contents);
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    QVERIFY(openRecording(form, *dialogs, path));
    AnalysisInputs in;
    in.rating = QStringLiteral("16");
    in.voltage = QStringLiteral("230");
    in.threshold = QStringLiteral("4");
    form.analysis->setInputs(in);
    QVERIFY(analyse(form));

    // A cancelled question writes nothing.
    form.menus->exportReportAction->trigger();
    QCOMPARE(dialogs->suggestedReportPath, dir_.filePath(QStringLiteral("pump-report.pdf")));
    QVERIFY(!form.analysis->isExporting());

    // One file per language row, so the English export does not overwrite the Chinese one.
    const QString pdf = dir_.filePath(QStringLiteral("pump-%1.pdf").arg(languageCode(language)));
    // The scripted answer gives the report's two text lines and where to write the PDF.
    dialogs->reportExportAnswer = WindowDialogs::ReportExportAnswer{
        QStringLiteral("Pump house 3"), QStringLiteral("Board B, way 7"), pdf};
    QSignalSpy exported(form.analysis, &AnalysisView::exportFinished);
    form.menus->exportReportAction->trigger();
    QVERIFY(exported.wait(30000));
    // The first argument of exportFinished must be true, and no error dialog may have been shown.
    QCOMPARE(exported.first().first().toBool(), true);
    QCOMPARE(dialogs->shownErrors.size(), 0);

    const QString text = textOfPdf(pdf);
    QVERIFY2(text.contains(QStringLiteral("Pump house 3")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Board B, way 7")), qPrintable(text));
    // The PDF must carry the SHA-256 of the exact recording bytes, written as lowercase hex.
    QVERIFY(text.contains(QString::fromLatin1(
        QCryptographicHash::hash(contents, QCryptographicHash::Sha256).toHex())));
    for (const QString& word : words) QVERIFY2(text.contains(word), qPrintable(word));
    // The figures the view shows are the PDF's.
    const AnalysisResult& result = *form.analysis->result();
    const MeterDemand& d = result.report.demand.front();
    for (const QString& figure : {figure_text::amps(d.peakA()), figure_text::amps(d.percentile95A),
                                  figure_text::amps(result.report.study->lines.front().requiredA),
                                  figure_text::energy(result.report.energy->meters.front().kvah),
                                  figure_text::hours(result.report.cycles.front().onMs)}) {
        QVERIFY2(text.contains(figure), qPrintable(figure));
    }
    // Choosing Chinese again undoes the English row's switch before the next row or test.
    languages.choose(Language::Chinese);
}

QTEST_MAIN(WindowAnalysisTest)
#include "test_window_analysis.moc"
