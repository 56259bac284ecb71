// Recording, statistics and the trend on the real window: the menu bar over the client area, a
// recording of the simulated meter on a pseudo-terminal, the faults that stop a recording, a
// recording read back for review, the trend's exports and the stored records saved as CSV.

#include "protocol/clamp_meter_model.h"
#include "small_disk.h"
#include "test_support.h"

#include <QAction>
#include <QMenu>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <functional>

#include "meter_simulator.h"
#include "nonregular_files.h"
#include "readout_text.h"
#include "storage/listing_file.h"
#include "storage/recording_file.h"
#include "storage/recording_review.h"
#include "storage/recording_row.h"
#include "storage/records_csv.h"
#include "ui/main_menu_bar.h"
#include "ui/recording_controller.h"
#include "ui/trend_view.h"
#include "ui/window_sinks.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds one live reply from a fixed ten-byte template: bytes 3 and 4 take the count's high and
// low byte, and byte 5 takes the status. For example, count 452 gives 0x01 and 0xC4. Only counts
// from 0 to 65535 fit, because the char conversions drop any higher bits.
QByteArray liveFrame(int count, int status) {
    QByteArray frame = QByteArray::fromHex("AAF3050000000000000D");
    frame[3] = char(count >> 8);
    frame[4] = char(count & 0xFF);
    frame[5] = char(status);
    return frame;
}

// One live reply handed to the dispatcher, as the receiver would.
void handle(MainWindow& form, const QByteArray& frame) {
    // A thin wrapper so each test reads as frames arriving; all of the work is done by handOver.
    handOver(form, frame);
}

// Collects the action texts in menu order, with their mnemonic markers as they stand; separators
// are left out so the comparisons list only real entries, disabled ones included.
QStringList menuTexts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* a : menu->actions())
        if (!a->isSeparator()) texts << a->text();
    return texts;
}

// Four of the recording's seven columns. Time is parsed to milliseconds so rows can be ordered.
// Amperes and display stay text so the tests can check their exact formatting.
struct CsvRow {
    qint64 timeMs = 0;
    double elapsed = 0;
    QString amperes;
    QString display;
};

// Reads a single-meter recording. The header line is dropped, and the empty piece after the final
// newline is skipped. trimmed() strips the carriage return of each CRLF line. Any line without
// exactly seven fields makes the whole result empty, so a size comparison fails instead of passing
// on half-parsed rows.
QList<CsvRow> csvRows(const QString& path) {
    QList<CsvRow> rows;
    QList<QByteArray> lines = readFileBytes(path).split('\n');
    // Safe even on an empty file: split on a byte array without any newline returns a one-element
    // list, so there is always a first element to remove.
    lines.removeFirst();  // the header
    for (const QByteArray& line : lines) {
        if (line.isEmpty()) continue;
        const QList<QByteArray> f = line.trimmed().split(',');
        if (f.size() != 7) return {};
        rows.append({QDateTime::fromString(QString::fromLatin1(f[0]), Qt::ISODateWithMs)
                         .toMSecsSinceEpoch(),
                     f[1].toDouble(), QString::fromLatin1(f[2]), QString::fromLatin1(f[3])});
    }
    return rows;
}

// The lines of several meters as the plot shows them: the legend's names, in order.
QStringList legendNames(const QCustomPlot* plot) {
    // An empty list means the plot is in its one-line mode, where the legend is hidden.
    QStringList names;
    if (!plot->legend->visible()) return names;
    for (int i = 0; i < plot->legend->itemCount(); ++i) {
        auto* item = qobject_cast<QCPPlottableLegendItem*>(plot->legend->item(i));
        // A legend item that is not a plottable's still takes a place, as an empty name, so
        // positions in this list match the legend's indices.
        names << (item ? item->plottable()->name() : QString());
    }
    return names;
}

// The graph the legend names at `line`.
const QCPGraph* legendGraph(const QCustomPlot* plot, int line) {
    // Null when the legend item is not a plottable's or its plottable is not a QCPGraph; callers
    // check the result with QVERIFY before using it.
    auto* item = qobject_cast<QCPPlottableLegendItem*>(plot->legend->item(line));
    return item ? qobject_cast<const QCPGraph*>(item->plottable()) : nullptr;
}

// The points a graph draws, the cuts between stretches (NaN) left out.
QVector<QPointF> drawnPoints(const QCPGraph* graph) {
    // Keys and values are taken from the graph's own data container, so the comparisons see
    // exactly the doubles the plot holds.
    QVector<QPointF> points;
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) {
        if (!std::isnan(it->value)) points.append({it->key, it->value});
    }
    return points;
}

}  // namespace

// Every slot builds its own MainWindow, or TrendView, with scripted dialogs, so no window state
// carries from one test to the next. Files do persist in the shared temporary directory, so tests
// mostly use distinct names; bad.csv is written twice, and the later write truncates it.
class WindowRecordingTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void menuBarSitsAboveTheClientArea();
    void menuActionsRunTheButtonsHandlers();
    void recordingTheSimulatedMeter();
    void unwritablePathRecordsNothingAndReadingGoesOn();
    void writeFaultStopsTheRecording_data();
    void writeFaultStopsTheRecording();
    void badReviewFileChangesNothing();
    void trendFollowsUntilZoomedAndExports();
    void storedRecordsSaveAsCsvOrText();
    void showAllFitsTheReadings_data();
    void showAllFitsTheReadings();
    void statisticsSayWhatTheyCoverAfterStop();
    void fullDiskAtStartLeavesNoFile();
    void trendFromTheKeyboard();
    void bigReviewShowsProgressAndCancels();
    void devicesAndFifosAreRefusedAndLeftAlone_data();
    void devicesAndFifosAreRefusedAndLeftAlone();
    void aRecordingEmptiedBehindItsBackSaysSo();
    void anotherMeterAnsweringEndsTheRecording();
    void severalLiveLinesOnOneTimeAxis();
    void alarmMarksAreDrawnByPixelColumn_data();
    void alarmMarksAreDrawnByPixelColumn();
    void liveTrendKeepsItsOrderWhenTheClockIsSet_data();
    void liveTrendKeepsItsOrderWhenTheClockIsSet();
    void severalMetersRecordingReviewedAndExported();
    void severalMetersRefusalsSayWhy_data();
    void severalMetersRefusalsSayWhy();

  private:
    // Created with the test object and removed with it, taking every recording, export and special
    // file made here along with it.
    QTemporaryDir dir_;
};

void WindowRecordingTest::menuBarSitsAboveTheClientArea() {
    // manualOptions() with no arguments gives a window with no ports and no scripted dialogs,
    // which is enough for checking the layout.
    MainWindow form(manualOptions());
    // The menus in their places: 报警 and 分析 after the others, before 帮助.
    QStringList titles;
    // The top-level menus are themselves actions of the menu bar, and their texts keep the
    // &-mnemonics.
    for (const QAction* menu : form.menus->actions()) titles << menu->text();
    QCOMPARE(titles,
             (QStringList{"文件(&F)", "记录(&R)", "视图(&V)", "报警(&A)", "分析(&Y)", "帮助(&H)"}));
    QCOMPARE(menuTexts(form.menus->fileMenu),
             (QStringList{"数据保存", "数据打印", "发布到 MQTT...", "发布状态：未发布", "最近的记录",
                          "退出"}));
    QCOMPARE(menuTexts(form.menus->recordMenu),
             (QStringList{"开始记录...", "停止记录", "打开记录..."}));
    QCOMPARE(
        menuTexts(form.menus->viewMenu),
        (QStringList{"实时电流", "曲线监测", "历史数据", "趋势", "总览", "分析", "仪表", "多表"}));
    QCOMPARE(menuTexts(form.menus->alarmMenu), (QStringList{"设置...", "报警列表..."}));
    QCOMPARE(form.helpMenu, form.menus->helpMenu);
    // The standard Save key sequence, not a fixed string, so the check holds on any platform's key
    // binding.
    QCOMPARE(form.menus->saveAction->shortcut(), QKeySequence(QKeySequence::Save));
    QCOMPARE(form.menus->startRecordingAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));

    // Every frame keeps its twips and its place from the client area's corner, under the bar.
    form.show();
    // The menu bar's height and the frames' positions are only settled once the window has been
    // shown and exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const int bar = form.menuBarHeight();
    QVERIFY(bar > 0);
    // The bar spans the full window width from the top-left corner, and the client area starts
    // right below it.
    QCOMPARE(form.menus->geometry(), QRect(0, 0, form.width(), bar));
    QCOMPARE(form.clientArea->geometry().top(), bar);
    // The status frame is cast so that the initializer list has a single element type.
    for (FrameControl* frame :
         {form.optionsFrame, form.contentFrame, static_cast<FrameControl*>(form.status)}) {
        // Each frame's top-left corner in window coordinates is its twip position converted to
        // pixels, pushed down by the bar's height; only the vertical offset is added, because the
        // bar takes no width.
        QCOMPARE(frame->mapTo(&form, QPoint(0, 0)),
                 QPoint(TwipPlacement::toPixelsX(&form, frame->twips.left()),
                        TwipPlacement::toPixelsY(&form, frame->twips.top()) + bar));
    }
    // The twip tops stay fixed values, so the bar moves the frames down without changing their
    // twip placement.
    QCOMPARE(form.optionsFrame->twips.top(), 120);
    QCOMPARE(form.status->twips.top(), 7680);
}

void WindowRecordingTest::menuActionsRunTheButtonsHandlers() {
    // The dialogs object answers each question from its preset fields and counts what was asked.
    // It is shared so the test can change the answers after the window holds it.
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    // Save and print follow their buttons.
    QVERIFY(!form.menus->saveAction->isEnabled() && !form.menus->printAction->isEnabled());
    form.menus->historyAction->trigger();
    QVERIFY(!form.history->isHidden());
    // A record followed by the end-of-records reply fills the history, and this is what enables
    // save and print.
    handle(form, QByteArray::fromHex("AAF1050064120001000D"));  // a record
    handle(form, QByteArray::fromHex("AAF1050000400000000D"));  // the end of the records
    QVERIFY(form.menus->saveAction->isEnabled() && form.menus->printAction->isEnabled());
    // No file name means the user cancelled the save dialog. The question is still counted, which
    // shows that the menu action reached the save button's handler.
    dialogs->saveFileName = std::nullopt;
    form.menus->saveAction->trigger();
    QCOMPARE(dialogs->saveFileQuestions, 1);

    form.menus->trendAction->trigger();
    QVERIFY(!form.trend->isHidden());
    QVERIFY(form.readout->isHidden() && form.history->isHidden() && form.curve->isHidden());
    // Switching to the trend view disables save again, because save follows the history view's
    // button.
    QVERIFY(!form.menus->saveAction->isEnabled());
    // The count stays at one, so no save dialog was opened for the disabled action.
    form.menus->saveAction->trigger();  // disabled: nothing asked
    QCOMPARE(dialogs->saveFileQuestions, 1);
    form.menus->curveAction->trigger();
    QVERIFY(!form.curve->isHidden() && form.trend->isHidden());
    form.menus->realtimeAction->trigger();
    QVERIFY(!form.readout->isHidden());

    form.menus->aboutAction->trigger();
    QCOMPARE(dialogs->shownAbouts.size(), 1);
    // The about text must carry the build's version macro and the licence identifier.
    QVERIFY(dialogs->shownAbouts[0].message.contains(QStringLiteral(CLAMPMETER_VERSION)));
    QVERIFY(dialogs->shownAbouts[0].message.contains(QStringLiteral("GPL-3.0-or-later")));

    // A cancelled recording question records nothing.
    form.menus->startRecordingAction->trigger();
    // With no recording file name preset, the recording question is answered as cancelled.
    QCOMPARE(dialogs->recordingQuestions, 1);
    QVERIFY(!form.recording->isRecording());
    // The suggested name is built from the current time: "clampmeter-", eight digits, a dash, six
    // digits, then ".csv".
    QVERIFY(QFileInfo(dialogs->suggestedRecordingPath)
                .fileName()
                .contains(QRegularExpression(QStringLiteral("^clampmeter-\\d{8}-\\d{6}\\.csv$"))));
}

void WindowRecordingTest::recordingTheSimulatedMeter() {
    // The simulator serves a pseudo-terminal at the device path inside the temporary directory;
    // start() fills error when that fails.
    MeterSimulator meter;
    const QString device = dir_.filePath(QStringLiteral("meter"));
    QString error;
    QVERIFY2(meter.start(device, &error), qPrintable(error));
    LiveScript live;
    // Each live request advances the ramp by one count from 1200. With an amplitude of 1000,
    // values run from 12.00 A up to 22.00 A.
    live.shape = Waveform::Ramp;  // count 1200, 1201, 1202, ...: 12.00 A, 12.01 A, ...
    live.count = 1200;
    live.amplitude = 1000;
    live.periodRequests = 1000;
    live.statusByte = 0x12;
    meter.setLiveScript(live);

    PortMap ports;
    // Only port 1 is mapped, so the window can find only this one meter.
    ports.setDevice(1, device);
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(ports, dialogs));
    // tickUntil drives the window's timers until the predicate holds or it gives up, which keeps
    // the polling deterministic.
    QVERIFY(tickUntil(form, [&] { return form.session().isLinked(); }));

    const QString path = dir_.filePath(QStringLiteral("session.csv"));
    dialogs->recordingFileName = path;
    form.menus->startRecordingAction->trigger();
    // While a recording runs, starting another is disabled and stopping is enabled.
    QVERIFY(form.recording->isRecording());
    QVERIFY(!form.menus->startRecordingAction->isEnabled());
    QVERIFY(form.menus->stopRecordingAction->isEnabled());
    const int rowsWanted = 8;
    QVERIFY(tickUntil(form, [&] { return form.recording->recordingRows() >= rowsWanted; }));
    // The status label shows the row count and the file's base name.
    QVERIFY(form.status->recordingLabel->text().contains(QStringLiteral("%1行").arg(rowsWanted)));
    QVERIFY(form.status->recordingLabel->text().contains(QStringLiteral("session")));
    form.menus->stopRecordingAction->trigger();
    QVERIFY(!form.recording->isRecording());
    QVERIFY(dialogs->shownErrors.isEmpty());

    // N rows, amperes as the script counts them, times and elapsed seconds rising.
    const QList<CsvRow> rows = csvRows(path);
    QCOMPARE(rows.size(), rowsWanted);
    const double first = rows[0].amperes.toDouble();
    // The ramp may have advanced before the first recorded row, so the first value is only known
    // to lie between 12.00 A, the start, and 22.00 A, where the amplitude ends.
    QVERIFY(first >= 12.0 && first < 22.0);
    for (int i = 0; i < rows.size(); ++i) {
        // The amperes column drops trailing zeros and then a dangling point. For example, 12.10
        // becomes "12.1" and 13.00 becomes "13". The display column keeps two decimals ("12.10").
        QCOMPARE(rows[i].amperes, QString::number(first + i * 0.01, 'f', 2)
                                      .remove(QRegularExpression(QStringLiteral("0+$")))
                                      .remove(QRegularExpression(QStringLiteral("\\.$"))));
        QCOMPARE(rows[i].display, QString::number(first + i * 0.01, 'f', 2));
        if (i > 0) {
            // Both the wall time and elapsed seconds must rise strictly, one row after another.
            QVERIFY(rows[i].timeMs > rows[i - 1].timeMs);
            QVERIFY(rows[i].elapsed > rows[i - 1].elapsed);
        }
    }
    // The statistics cover the recording.
    const ReadingStatistics& s = form.recording->statistics();
    QCOMPARE(s.count(), qint64(rowsWanted));
    // The minimum is compared exactly because it is the first reading itself. The maximum and the
    // mean are built from sums, so they are compared fuzzily.
    QCOMPARE(*s.minimum(), first);
    QVERIFY(qFuzzyCompare(*s.maximum(), first + (rowsWanted - 1) * 0.01));
    // The mean of an arithmetic ramp is its midpoint: first + 7 × 0.01 / 2 = first + 0.035, which
    // is the same as (8 − 1) × 0.005.
    QVERIFY(qFuzzyCompare(*s.mean(), first + (rowsWanted - 1) * 0.005));

    // Read back for review, the trend shows the same points.
    dialogs->reviewFileName = path;
    // Opening a recording switches to the trend view at once, while the file is read in the
    // background; the wait below allows up to 10 s.
    form.menus->openRecordingAction->trigger();
    QVERIFY(!form.trend->isHidden());
    QVERIFY(QTest::qWaitFor([&] { return !form.recording->isLoadingReview(); }, 10000));
    QVERIFY(form.trend->isReviewing());
    const TrendSeries& shown = form.trend->shownSeries();
    QCOMPARE(shown.size(), std::size_t(rowsWanted));
    for (int i = 0; i < rowsWanted; ++i) {
        QCOMPARE(shown.timeMs(std::size_t(i)), rows[i].timeMs);
        // The review stores values as floats, so the expected value goes through toFloat as well.
        QCOMPARE(shown.value(std::size_t(i)),
                 double(rows[i].amperes.toFloat()));  // held as a float
    }
    QCOMPARE(form.trend->plottedPoints(), rowsWanted);
    QCOMPARE(form.trend->shownStatistics().count(), qint64(rowsWanted));
    // Live readings are kept meanwhile; back to them with 返回实时.
    const std::size_t liveBefore = form.trend->liveSeries().size();
    // Every recorded row was also a live reading, and polling continues, so the live series holds
    // at least as many points.
    QVERIFY(liveBefore >= std::size_t(rowsWanted));
    // 返回实时 leaves review and shows the live series, which kept growing during the review.
    form.trend->liveButton->click();
    QVERIFY(!form.trend->isReviewing());
    QCOMPARE(form.trend->shownSeries().size(), liveBefore);
    // The next review's progress shows in the one bar laid out under the plot, not in a stray
    // one at the view's corner.
    QCOMPARE(form.trend->findChildren<QProgressBar*>().size(), 1);
    QCOMPARE(form.trend->findChildren<QProgressBar*>().constFirst(), form.trend->loadingBar);
}

void WindowRecordingTest::unwritablePathRecordsNothingAndReadingGoesOn() {
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    // The folder does not exist, so creating the file must fail.
    const QString path = dir_.filePath(QStringLiteral("no-such-folder/rec.csv"));
    dialogs->recordingFileName = path;
    form.menus->startRecordingAction->trigger();
    QVERIFY(!form.recording->isRecording());
    QCOMPARE(dialogs->shownErrors.size(), 1);
    // The error names the path so the user can see which file could not be made.
    QVERIFY(dialogs->shownErrors[0].message.contains(path));
    // A failed start leaves nothing behind on disk.
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(form.menus->startRecordingAction->isEnabled());

    // Readings are not blocked by the failed start: the live series, the statistics and the last
    // status byte all take this frame in.
    handle(form, liveFrame(452, 0x12));
    QCOMPARE(form.trend->liveSeries().size(), std::size_t(1));
    // With no recording running, the statistics count the live readings.
    QCOMPARE(form.recording->statistics().count(), 1);
    QCOMPARE(form.lastStatusByte(), 0x12);
}

void WindowRecordingTest::writeFaultStopsTheRecording_data() {
    // Two ways a write can fail partway through a recording: the file removed under it, or its
    // disk filling up.
    QTest::addColumn<bool>("fullDisk");
    QTest::newRow("file removed") << false;
    QTest::newRow("disk full") << true;
}

void WindowRecordingTest::writeFaultStopsTheRecording() {
    QFETCH(bool, fullDisk);
    QString folder = dir_.path();
    // The unmount runs from the destructor, so it happens on every exit path: a QSKIP, a failed
    // QVERIFY or the normal end. An empty path means nothing was mounted. Because the form is
    // declared later, it is destroyed first, which closes the recording file before the unmount.
    struct Unmount {
        QString at;
        ~Unmount() {
            if (!at.isEmpty()) QProcess::execute(QStringLiteral("umount"), {at});
        }
    } unmount;
    if (fullDisk) {
        // Mounting a filesystem needs root, so the full-disk row is skipped for other users.
        if (::geteuid() != 0) QSKIP("mounting a small tmpfs needs root");
        folder = dir_.filePath(QStringLiteral("tiny"));
        QVERIFY(QDir().mkpath(folder));
        // A 64 KiB tmpfs fills after a few hundred rows, giving a real out-of-space write error.
        if (QProcess::execute(QStringLiteral("mount"),
                              {"-t", "tmpfs", "-o", "size=64k", "tmpfs", folder}) != 0)
            QSKIP("tmpfs cannot be mounted here");
        // Only now is the unmount armed, so a failed mount never leads to an umount call.
        unmount.at = folder;
    }
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    const QString path = folder + QStringLiteral("/fault.csv");
    dialogs->recordingFileName = path;
    form.menus->startRecordingAction->trigger();
    QVERIFY(form.recording->isRecording());
    handle(form, liveFrame(452, 0x12));
    // One row is written before the fault, so the recording has already started successfully.
    QCOMPARE(form.recording->recordingRows(), 1);
    // In the "file removed" row the file is deleted under the open recording, and the next write
    // is expected to notice.
    if (!fullDisk) QVERIFY(QFile::remove(path));

    int readings = 1;
    // Frames are fed until the recording stops. The cap of 5000 stops the loop if the fault is
    // never detected, and the QVERIFY below then fails. Counts cycle through 400 to 899, so the
    // rows differ.
    while (form.recording->isRecording() && readings < 5000) {
        handle(form, liveFrame(400 + readings % 500, 0x12));
        ++readings;
    }
    QVERIFY(!form.recording->isRecording());
    // Exactly one error is shown, under the recording's title, even though many readings arrived
    // after the fault.
    QCOMPARE(dialogs->shownErrors.size(), 1);
    QCOMPARE(dialogs->shownErrors[0].title, QStringLiteral("记录"));
    QVERIFY(dialogs->shownErrors[0].message.contains(path));
    // Where the rows are: in the file on a full disk; gone with a removed file.
    QCOMPARE(dialogs->shownErrors[0].message.contains(QStringLiteral("保留在文件中")), fullDisk);
    QCOMPARE(dialogs->shownErrors[0].message.contains(QStringLiteral("已被删除或替换")), !fullDisk);
    // The status label's text starts with the word for an interrupted recording.
    QVERIFY(form.status->recordingLabel->text().startsWith(QStringLiteral("记录中断")));
    QVERIFY(form.menus->startRecordingAction->isEnabled());
    // The statistics cover the rows in the file, not the reading that could not be written.
    const ReadingStatistics& covered = form.recording->statistics();
    // Measured and unmeasured readings together equal the rows written, so the reading that failed
    // to write is not counted.
    QCOMPARE(covered.count() + covered.unmeasuredCount(), form.recording->lastRecordingRows());
    // The readings go on.
    handle(form, liveFrame(999, 0x12));
    // The live series has every reading: the loop's count of frames plus this one.
    QCOMPARE(form.trend->liveSeries().size(), std::size_t(readings + 1));
    if (fullDisk) {
        // What was written stays a valid recording with every row whole.
        const RecordingReview review = loadRecording(path);
        QVERIFY(review.ok());
        QCOMPARE(review.rows, form.recording->lastRecordingRows());
        // More than 100 rows shows the fault came from space running out after a real recording,
        // not at the start.
        QVERIFY(review.rows > 100);
    }
}

void WindowRecordingTest::badReviewFileChangesNothing() {
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    // One live reading first, so the test can show that a failed review keeps the live series as
    // it was.
    handle(form, liveFrame(452, 0x12));
    const QString path = dir_.filePath(QStringLiteral("bad.csv"));
    QVERIFY(writeFileBytes(path,
                           "time,elapsed_s,amperes,display,unit,acdc,overload\r\n"
                           "2026-12-13T09:15:02.123+01:00,0.352,4.68,4.68,A,AC,0\r\n"
                           "2026-12-13T09:15:02.623+01:00,0.852,four,4.68,A,AC,0\r\n"));
    dialogs->reviewFileName = path;
    form.menus->openRecordingAction->trigger();
    QVERIFY(QTest::qWaitFor([&] { return !form.recording->isLoadingReview(); }, 10000));
    // QTRY because the error may be shown after the loading flag has cleared.
    QTRY_COMPARE(dialogs->shownErrors.size(), 1);
    QCOMPARE(dialogs->shownErrors[0].title, QStringLiteral("打开记录"));
    QVERIFY2(dialogs->shownErrors[0].message.contains(QStringLiteral("第 3 行")),
             qPrintable(dialogs->shownErrors[0].message));
    QVERIFY(!form.trend->isReviewing());
    // The trend still shows its one live reading under the live title.
    QCOMPARE(form.trend->shownSeries().size(), std::size_t(1));
    QCOMPARE(form.trend->titleLabel->text(), QStringLiteral("实时读数"));
}

void WindowRecordingTest::trendFollowsUntilZoomedAndExports() {
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    form.show();
    form.showTrendView();
    // Five readings, counts 400 to 404, arrive while the trend view is visible.
    for (int i = 0; i < 5; ++i) handle(form, liveFrame(400 + i, 0x12));
    QVERIFY(form.trend->isFollowing());
    // While following, the visible range always includes the newest reading's time.
    const double newest = form.trend->liveSeries().lastTime();
    QVERIFY(form.trend->visibleRange().contains(newest));

    // Zooming in to a tenth of the span stops following, so new readings no longer move the view.
    form.trend->zoomTime(0.1);  // as the wheel does
    QVERIFY(!form.trend->isFollowing());
    const QCPRange zoomed = form.trend->visibleRange();
    handle(form, liveFrame(500, 0x12));
    QCOMPARE(form.trend->visibleRange().lower, zoomed.lower);  // stays where the user put it
    // 显示全部 widens the range to cover every reading and starts following again.
    form.trend->showAllButton->click();
    QVERIFY(form.trend->isFollowing());
    QVERIFY(form.trend->visibleRange().contains(form.trend->liveSeries().lastTime()));
    QVERIFY(form.trend->visibleRange().contains(form.trend->liveSeries().firstTime()));

    const QString csv = dir_.filePath(QStringLiteral("trend.csv"));
    dialogs->exportFileName = csv;
    form.trend->exportCsvButton->click();
    const QByteArray bytes = readFileBytes(csv);
    // The export header has two columns, and lines end in CRLF.
    QVERIFY(bytes.startsWith("time,amperes\r\n"));
    // Seven line ends: the header plus the six readings, five from the loop and the one with count
    // 500.
    QCOMPARE(bytes.count("\r\n"), 7);
    // The last reading, count 500 (5.00 A), is written as "5" once its trailing zeros and point
    // are dropped.
    QVERIFY(bytes.endsWith(",5\r\n"));

    const QString png = dir_.filePath(QStringLiteral("trend.png"));
    dialogs->exportFileName = png;
    form.trend->exportPngButton->click();
    // A PNG file starts with its standard signature bytes.
    QVERIFY(readFileBytes(png).startsWith("\x89PNG"));

    dialogs->exportFileName = dir_.filePath(QStringLiteral("missing/trend.csv"));
    form.trend->exportCsvButton->click();
    // An export into a missing folder fails with one error, the first error of this test.
    QCOMPARE(dialogs->shownErrors.size(), 1);
}

void WindowRecordingTest::storedRecordsSaveAsCsvOrText() {
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    form.showHistoryView();
    // A stored record with count 452 (bytes 3–4), status 0x12 (byte 5) and slot 3 (byte 7), as the
    // expected CSV below shows.
    QByteArray record = QByteArray::fromHex("AAF1050000000000000D");
    record[3] = char(452 >> 8);
    record[4] = char(452 & 0xFF);
    record[5] = char(0x12);
    record[7] = char(3);
    handle(form, record);
    // The end-of-records reply enables the save button.
    handle(form, QByteArray::fromHex("AAF1050000400000000D"));
    QVERIFY(form.saveButton->isEnabled());

    // The upper-case extension still gives CSV, so the extension is matched without regard to
    // case.
    const QString csv = dir_.filePath(QStringLiteral("records.CSV"));
    dialogs->saveFileName = csv;
    form.saveButton->click();
    // The saved file equals what recordsCsvText produces, and also a fixed text, so both the
    // writer and the format are pinned.
    QCOMPARE(readFileBytes(csv), recordsCsvText(form.history->records()).toUtf8());
    QCOMPARE(readFileBytes(csv),
             QByteArray("slot,amperes,display,unit,acdc\r\n3,4.52,4.52,A,AC\r\n"));

    const QString txt = dir_.filePath(QStringLiteral("records.txt"));
    dialogs->saveFileName = txt;
    form.saveButton->click();
    // Any other extension gives the history's listing text with a final CRLF, encoded by
    // encodeAnsi.
    QCOMPARE(readFileBytes(txt), encodeAnsi(form.history->listingText() + QStringLiteral("\r\n")));
}

void WindowRecordingTest::showAllFitsTheReadings_data() {
    QTest::addColumn<bool>("review");
    // Readings are half a second apart, so 41 readings span 20 s and 7201 span 3600 s.
    QTest::addColumn<int>("readings");  // two a second
    QTest::addColumn<double>("leastSpan");
    QTest::addColumn<double>("mostSpan");
    // The plot spans the readings, a little room on the right for the newest, and no more.
    QTest::newRow("a 20 s recording fills the plot") << true << 41 << 20.0 << 21.0;
    QTest::newRow("20 s of live readings fill the plot") << false << 41 << 20.0 << 21.0;
    // A single reading spans no time, so the span must come from a fallback width, which is
    // expected to be between 1 s and 3 s.
    QTest::newRow("one live reading: a short axis, not a minute") << false << 1 << 1.0 << 3.0;
    QTest::newRow("an hour of live readings") << false << 7201 << 3600.0 << 3700.0;
}

void WindowRecordingTest::showAllFitsTheReadings() {
    QFETCH(bool, review);
    QFETCH(int, readings);
    QFETCH(double, leastSpan);
    QFETCH(double, mostSpan);
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    form.show();
    form.showTrendView();
    // The start is a fixed time in seconds since the epoch, so every run uses the same readings.
    const double start = 1797149702.0;
    if (review) {
        // A minimal two-column recording of time and amperes, which review accepts.
        QByteArray bytes = "time,amperes\r\n";
        for (int i = 0; i < readings; ++i)
            bytes += isoTimeText(QDateTime::fromMSecsSinceEpoch(qint64(start * 1000) + i * 500))
                         .toLatin1() +
                     ",4.5\r\n";
        const QString path = dir_.filePath(QStringLiteral("short.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        dialogs->reviewFileName = path;
        form.menus->openRecordingAction->trigger();
        QVERIFY(QTest::qWaitFor([&] { return !form.recording->isLoadingReview(); }, 10000));
        QVERIFY(form.trend->isReviewing());
    } else {
        // Live readings go straight into the trend view, with times in seconds.
        for (int i = 0; i < readings; ++i) form.trend->addReading(start + i * 0.5, 4.5);
    }
    // Zooming out first means 显示全部 has to change the range to pass the test.
    form.trend->zoomTime(4.0);
    form.trend->showAllButton->click();
    const QCPRange shown = form.trend->visibleRange();
    QVERIFY2(shown.size() >= leastSpan && shown.size() <= mostSpan,
             qPrintable(QString::number(shown.size())));
    // Both the first and the last reading must lie inside the shown range.
    QVERIFY(shown.contains(start));
    QVERIFY(shown.contains(start + (readings - 1) * 0.5));
}

void WindowRecordingTest::statisticsSayWhatTheyCoverAfterStop() {
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    form.showTrendView();
    const QString path = dir_.filePath(QStringLiteral("covered.csv"));
    dialogs->recordingFileName = path;
    // This reading arrives before recording starts and stays out of the recording's statistics.
    handle(form, liveFrame(999, 0x12));  // before the recording: not in its statistics
    form.menus->startRecordingAction->trigger();
    QVERIFY(form.recording->isRecording());
    // While recording, the statistics label names the file.
    QVERIFY(form.trend->statisticsLabel->text().startsWith(QStringLiteral("记录 covered.csv：")));
    // 71 readings, counts 400 to 470, so the maximum is 4.70 A.
    for (int i = 0; i < 71; ++i) handle(form, liveFrame(400 + i, 0x12));
    form.menus->stopRecordingAction->trigger();
    // Readings after 停止记录 do not count: the figures stay those of the file's 71 rows, and
    // say so.
    for (int i = 0; i < 2; ++i) handle(form, liveFrame(2000, 0x12));
    QCOMPARE(csvRows(path).size(), 71);
    const ReadingStatistics& s = form.recording->statistics();
    QCOMPARE(s.count(), 71);
    QCOMPARE(*s.maximum(), 4.70);
    const QString text = form.trend->statisticsLabel->text();
    // After the stop the label says the recording has stopped and gives its 71 rows.
    QVERIFY2(text.startsWith(QStringLiteral("记录 covered.csv（已停止，71 行）：")),
             qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("读数 71")));
    // 清零 starts them again on the live readings, from now.
    form.trend->resetButton->click();
    handle(form, liveFrame(300, 0x12));
    QCOMPARE(form.recording->statistics().count(), 1);
    QVERIFY(form.trend->statisticsLabel->text().startsWith(QStringLiteral("自 ")));
}

void WindowRecordingTest::fullDiskAtStartLeavesNoFile() {
    if (::geteuid() != 0) QSKIP("mounting a small tmpfs needs root");
    const QString folder = dir_.filePath(QStringLiteral("full"));
    // A small tmpfs mounted at the folder; mounted() reports whether that worked.
    SmallDisk disk(folder, 64);
    if (!disk.mounted()) QSKIP("tmpfs cannot be mounted here");
    // The disk is filled with no space left, so even the header cannot be written.
    QVERIFY(disk.fillLeaving(0));
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    const QString path = folder + QStringLiteral("/never.csv");
    dialogs->recordingFileName = path;
    form.menus->startRecordingAction->trigger();
    QVERIFY(!form.recording->isRecording());
    QCOMPARE(dialogs->shownErrors.size(), 1);
    // The error names the path.
    QVERIFY(dialogs->shownErrors[0].message.contains(path));
    // No empty file that looks like a recording is left behind.
    QVERIFY(!QFileInfo::exists(path));
}

void WindowRecordingTest::trendFromTheKeyboard() {
    // No dialogs are needed: keyboard handling only switches views and moves the trend.
    MainWindow form(manualOptions());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Key clicks only reach the form once it is the active window.
    form.activateWindow();
    QTest::keyClick(&form, Qt::Key_T, Qt::ControlModifier);
    QVERIFY(!form.trend->isHidden());
    // QTRY because the focus moves to the plot through the event loop.
    QTRY_COMPARE(QApplication::focusWidget(), form.trend->plot);

    const double start = 1797149702.0;
    // 601 readings, half a second apart, with values cycling from 4.00 A to 4.06 A. The last is i
    // = 600, and 600 mod 7 = 5, which gives 4.05 A.
    for (int i = 0; i < 601; ++i) form.trend->addReading(start + i * 0.5, 4.0 + (i % 7) * 0.01);
    form.trend->showAll();
    // Named as it is drawn, on the next turn of the event loop.
    QTRY_VERIFY2(form.trend->plot->accessibleName().contains(QStringLiteral("最新读数 4.05 A")),
                 qPrintable(form.trend->plot->accessibleName()));
    const QString name = form.trend->plot->accessibleName();
    // The accessible name includes the first reading's time as HH:mm:ss in local time.
    QVERIFY(name.contains(
        QDateTime::fromSecsSinceEpoch(qint64(start)).toString(QStringLiteral("HH:mm:ss"))));

    // + and - zoom about the middle, the arrows move by a tenth, Home shows everything again.
    const QCPRange all = form.trend->visibleRange();
    QTest::keyClick(form.trend->plot, Qt::Key_Plus);
    QVERIFY(!form.trend->isFollowing());
    // Plus halves the span and keeps the centre.
    QCOMPARE(form.trend->visibleRange().size(), all.size() / 2);
    QCOMPARE(form.trend->visibleRange().center(), all.center());
    const QCPRange zoomed = form.trend->visibleRange();
    QTest::keyClick(form.trend->plot, Qt::Key_Left);
    // Left moves the range back by a tenth of the zoomed span. The two Rights that follow move it
    // forward by one tenth overall.
    QCOMPARE(form.trend->visibleRange().lower, zoomed.lower - zoomed.size() / 10);
    QTest::keyClick(form.trend->plot, Qt::Key_Right);
    QTest::keyClick(form.trend->plot, Qt::Key_Right);
    QCOMPARE(form.trend->visibleRange().lower, zoomed.lower + zoomed.size() / 10);
    QTest::keyClick(form.trend->plot, Qt::Key_Minus);
    // Minus doubles the span back to the full size.
    QCOMPARE(form.trend->visibleRange().size(), all.size());
    // The name follows what is shown.
    QTRY_VERIFY(form.trend->plot->accessibleName() != name);
    // Home restores the exact full range and starts following again.
    QTest::keyClick(form.trend->plot, Qt::Key_Home);
    QVERIFY(form.trend->isFollowing());
    QCOMPARE(form.trend->visibleRange().lower, all.lower);
    QCOMPARE(form.trend->visibleRange().upper, all.upper);

    // Tab reaches the plot from the view buttons and goes on to the trend's own buttons.
    form.realtimeButton->setFocus(Qt::TabFocusReason);
    // Up to 30 Tab presses are allowed to reach the plot from the view buttons; any longer focus
    // chain fails the test.
    bool reached = false;
    for (int i = 0; i < 30 && !reached; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached = QApplication::focusWidget() == form.trend->plot;
    }
    QVERIFY(reached);
    // The next Tab after the plot reaches 显示全部, the first of the trend's own buttons.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.trend->showAllButton);
}

void WindowRecordingTest::bigReviewShowsProgressAndCancels() {
    // Three million rows, about 90 MB: a recording of more than two weeks, with a gap and an
    // overload in it.
    const QString big = dir_.filePath(QStringLiteral("big.csv"));
    const int rows = 3'000'000;
    {
        QFile file(big);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Rows are built in a one-mebibyte buffer and written out whenever it grows past that, so
        // memory stays bounded while the file grows.
        QByteArray chunk = "time,amperes\r\n";
        const qint64 startMs = 1'797'149'702'000LL;  // 2026-12-13T08:15:02Z
        qint64 day = -1;
        QByteArray dayText;
        for (int i = 0; i < rows; ++i) {
            // A minute missing after the first million rows.
            const qint64 ms = startMs + qint64(i) * 500 + (i >= 1'000'000 ? 60'000 : 0);
            // The date text is rebuilt only when the UTC day number changes, which keeps three
            // million rows fast to build.
            if (ms / 86'400'000 != day) {
                day = ms / 86'400'000;
                dayText = QDate(1970, 1, 1).addDays(day).toString(Qt::ISODate).toLatin1();
            }
            const qint64 s = ms / 1000;
            char line[64];
            // The time of day is taken from the epoch seconds in UTC, with the milliseconds always
            // 000 or 500. Row 2,000,000 gets an empty amperes field.
            const int n = std::snprintf(line, sizeof line, "%sT%02d:%02d:%02d.%03dZ,%s\r\n",
                                        dayText.constData(), int(s / 3600 % 24), int(s / 60 % 60),
                                        int(s % 60), int(ms % 1000),
                                        i == 2'000'000 ? "" : "4.52");  // one without a value
            chunk.append(line, n);
            if (chunk.size() > (1 << 20)) {
                // Each write must take the whole chunk; a short write fails the test here.
                QCOMPARE(file.write(chunk), chunk.size());
                chunk.clear();
            }
        }
        QCOMPARE(file.write(chunk), chunk.size());
    }
    const QString small = dir_.filePath(QStringLiteral("small.csv"));
    {
        QFile file(small);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            "time,amperes\r\n2026-12-13T08:15:02.000Z,1\r\n2026-12-13T08:15:02.500Z,2\r\n"
            "2026-12-13T08:15:03.000Z,3\r\n");
    }

    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    form.show();
    // Each open sets the scripted answer and then triggers the menu action, just as a user would.
    const auto open = [&](const QString& path) {
        dialogs->reviewFileName = path;
        form.menus->openRecordingAction->trigger();
    };
    open(small);
    QVERIFY(QTest::qWaitFor([&] { return !form.recording->isLoadingReview(); }, 10000));
    const QString smallTitle = form.trend->titleLabel->text();
    // The title gives the file's name and its row count.
    QCOMPARE(smallTitle, QStringLiteral("回顾记录：small.csv（3 行）"));

    // The bar moves while the file is read, the window answering meanwhile; 取消 stops it and
    // the view stays as it was, title and row count included, with nothing to say.
    open(big);
    // Loading is still running right after the trigger, so the large file is read without blocking
    // the test.
    QVERIFY(form.recording->isLoadingReview());
    QVERIFY(form.trend->loadingBar->isVisible());
    QVERIFY(form.trend->cancelLoadingButton->isVisible());
    QVERIFY(form.trend->titleLabel->text().startsWith(QStringLiteral("正在读取记录 big.csv")));
    // The bar must move within 60 s, showing that progress is reported while the file is read.
    QVERIFY(QTest::qWaitFor([&] { return form.trend->loadingBar->value() > 0; }, 60000));
    handle(form, liveFrame(452, 0x12));  // live readings go on meanwhile
    form.trend->cancelLoadingButton->click();
    // After 取消, the window keeps the earlier review: no error, the same title, the same three
    // rows, and the bar hidden.
    QVERIFY(QTest::qWaitFor([&] { return !form.recording->isLoadingReview(); }, 60000));
    QVERIFY(dialogs->shownErrors.isEmpty());
    QCOMPARE(form.trend->titleLabel->text(), smallTitle);
    QCOMPARE(form.trend->shownSeries().size(), std::size_t(3));
    QVERIFY(!form.trend->loadingBar->isVisible());
    // The live frame handled during loading is kept.
    QCOMPARE(form.trend->liveSeries().size(), std::size_t(1));

    // Read to the end, it is shown whole: min and max per column, the gap and the reading
    // without a value marked.
    open(big);
    // The full read is given up to 120 s.
    QVERIFY(QTest::qWaitFor([&] { return !form.recording->isLoadingReview(); }, 120000));
    QVERIFY(dialogs->shownErrors.isEmpty());
    QVERIFY(form.trend->isReviewing());
    const QString bigTitle = form.trend->titleLabel->text();
    QCOMPARE(bigTitle, QStringLiteral("回顾记录：big.csv（3000000 行）"));
    QCOMPARE(form.trend->shownSeries().size(), std::size_t(rows));
    QVERIFY(!form.trend->drawsEveryReading());
    // The plot draws at most a minimum and a maximum per pixel column, plus a few points, not
    // every one of the three million readings.
    QVERIFY(form.trend->plottedPoints() <= 2 * form.trend->plot->axisRect()->width() + 8);
    // Two gap marks: the missing minute and the row without a value.
    QCOMPARE(form.trend->gapMarks(), 2);
    // The row without a value is left out of the statistics, so they count rows − 1.
    QCOMPARE(form.trend->shownStatistics().count(), qint64(rows - 1));

    // A file that fails leaves the title with its row count.
    const QString bad = dir_.filePath(QStringLiteral("bad.csv"));
    {
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Month 13 cannot be parsed, so the file fails on its first data row.
        file.write("time,amperes\r\n2026-13-13T08:15:02.000Z,1\r\n");
    }
    open(bad);
    QVERIFY(QTest::qWaitFor([&] { return !form.recording->isLoadingReview(); }, 10000));
    QCOMPARE(dialogs->shownErrors.size(), 1);
    // A failed review keeps the previous review whole: its title and all of its rows.
    QCOMPARE(form.trend->titleLabel->text(), bigTitle);
    QCOMPARE(form.trend->shownSeries().size(), std::size_t(rows));
    // The large file is removed so it does not take up space for the rest of the run.
    QVERIFY(QFile::remove(big));
}

void WindowRecordingTest::devicesAndFifosAreRefusedAndLeftAlone_data() {
    // Each action writes to the target, or reads from it; each must refuse any target that is not
    // a regular file.
    QTest::addColumn<QString>("action");  // save, record, png, csv, review
    QTest::addColumn<QString>("target");  // @fifo, @null, @full: made here; or a path
    QTest::addColumn<QString>("title");   // of the message that refuses it
    QTest::newRow("数据保存 to a copy of /dev/full") << "save"
                                                     << "@full"
                                                     << "数据保存";
    QTest::newRow("数据保存 to a FIFO") << "save"
                                        << "@fifo"
                                        << "数据保存";
    QTest::newRow("开始记录 into a FIFO") << "record"
                                          << "@fifo"
                                          << "开始记录";
    QTest::newRow("开始记录 into a copy of /dev/null") << "record"
                                                       << "@null"
                                                       << "开始记录";
    QTest::newRow("导出图片 into a FIFO") << "png"
                                          << "@fifo"
                                          << "导出图片";
    QTest::newRow("导出CSV into a copy of /dev/full") << "csv"
                                                      << "@full"
                                                      << "导出CSV";
    QTest::newRow("打开记录 of a FIFO") << "review"
                                        << "@fifo"
                                        << "打开记录";
    QTest::newRow("打开记录 of /dev/zero") << "review"
                                           << "/dev/zero"
                                           << "打开记录";
}

void WindowRecordingTest::devicesAndFifosAreRefusedAndLeftAlone() {
    QFETCH(QString, action);
    QFETCH(QString, target);
    QFETCH(QString, title);
    // Names starting with @ are made here as per-row files in the temporary directory. Any
    // leftover file is removed first, so creating it cannot fail because the name already exists.
    if (const std::optional<SpecialFile> kind = specialFileNamed(target)) {
        target = dir_.filePath(QStringLiteral("special-%1-%2").arg(action, target.mid(1)));
        QFile::remove(target);
        if (!makeSpecialFile(*kind, target)) QSKIP("cannot make the special file here");
    }
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    // One live reading, so the trend has something to export.
    handle(form, liveFrame(452, 0x12));
    // Each of these used to wait in open() for a reader of the FIFO (the window frozen), read
    // /dev/zero until memory ran out, or rename a file over the device node.
    if (action == QLatin1String("save")) {
        form.showHistoryView();
        // The same stored record as in storedRecordsSaveAsCsvOrText, followed by the end of the
        // records.
        handle(form, QByteArray::fromHex("AAF10501C4120003000D"));
        handle(form, QByteArray::fromHex("AAF1050000400000000D"));
        QVERIFY(form.saveButton->isEnabled());
        dialogs->saveFileName = target;
        form.saveButton->click();
    } else if (action == QLatin1String("record")) {
        dialogs->recordingFileName = target;
        form.menus->startRecordingAction->trigger();
        // The refusal happens before any recording starts.
        QVERIFY(!form.recording->isRecording());
    } else if (action == QLatin1String("png") || action == QLatin1String("csv")) {
        dialogs->exportFileName = target;
        (action == QLatin1String("png") ? form.trend->exportPngButton : form.trend->exportCsvButton)
            ->click();
    } else {
        dialogs->reviewFileName = target;
        form.menus->openRecordingAction->trigger();
        QVERIFY(QTest::qWaitFor([&] { return !form.recording->isLoadingReview(); }, 10000));
        QVERIFY(!form.trend->isReviewing());
    }
    // QTRY because the review's refusal arrives after the background load ends.
    QTRY_COMPARE(dialogs->shownErrors.size(), 1);
    QCOMPARE(dialogs->shownErrors[0].title, title);
    // The message names the target so the user can see which file was refused.
    QVERIFY2(dialogs->shownErrors[0].message.contains(target),
             qPrintable(dialogs->shownErrors[0].message));
    // The special file is left as it was, not replaced by a regular file.
    QVERIFY(isStillSpecial(target));  // still the device or the FIFO
}

void WindowRecordingTest::aRecordingEmptiedBehindItsBackSaysSo() {
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    const QString path = dir_.filePath(QStringLiteral("rotated.csv"));
    dialogs->recordingFileName = path;
    form.menus->startRecordingAction->trigger();
    QVERIFY(form.recording->isRecording());
    handle(form, liveFrame(452, 0x12));
    handle(form, liveFrame(453, 0x12));
    // Before the truncation, the label says nothing about the file being emptied.
    QVERIFY(!form.status->recordingLabel->text().contains(QStringLiteral("清空")));

    // The file is cut to zero length while it is still open for recording.
    QCOMPARE(::truncate(QFile::encodeName(path).constData(), 0), 0);  // logrotate's copytruncate
    handle(form, liveFrame(454, 0x12));
    // The recording goes on. The label says the file was emptied, and the tooltip says the header
    // was written again.
    QVERIFY(form.recording->isRecording());
    QVERIFY2(form.status->recordingLabel->text().contains(QStringLiteral("文件曾被清空")),
             qPrintable(form.status->recordingLabel->text()));
    QVERIFY(form.status->recordingLabel->toolTip().contains(QStringLiteral("重新写入了表头")));
    // This is reported in the label, not in an error dialog.
    QVERIFY(dialogs->shownErrors.isEmpty());
    // The file reads back: its header, then the row that came after it was emptied.
    const RecordingReview review = loadRecording(path);
    QVERIFY(review.ok());
    // Reading back gives the rewritten header and then only the row written after the truncation,
    // count 454.
    QCOMPARE(review.rows, 1);
    QCOMPARE(review.series.value(0), double(4.54f));  // held as a float
}

// Two meters mapped as ports 1 and 2; the first, recorded, is unplugged. The link goes on with the
// second, but the file keeps the first meter's rows alone, the window says why the recording
// stopped and which meters it was between, and the status frame's tip and 视图 → 仪表 name the
// meter in use before and after.
void WindowRecordingTest::anotherMeterAnsweringEndsTheRecording() {
    QString error;
    MeterSimulator first;
    MeterSimulator second;
    QVERIFY2(first.start(dir_.filePath(QStringLiteral("first")), &error), qPrintable(error));
    QVERIFY2(second.start(dir_.filePath(QStringLiteral("second")), &error), qPrintable(error));
    LiveScript firstLive;
    firstLive.count = 1234;  // 12.34 A
    firstLive.statusByte = 0x12;
    first.setLiveScript(firstLive);
    LiveScript secondLive;
    secondLive.count = 777;  // 7.77 A
    secondLive.statusByte = 0x12;
    second.setLiveScript(secondLive);
    PortMap ports;
    ports.setDevice(1, first.devicePath());
    ports.setDevice(2, second.devicePath());
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(ports, dialogs));
    // Lists the 仪表 menu's meter entries, marking the checked one with ✓. The rename action and
    // separators are skipped.
    const auto meterEntries = [&] {
        QStringList entries;
        for (const QAction* a : form.menus->meterMenu->actions())
            if (!a->isSeparator() && a != form.menus->renameMeterAction)
                entries << a->text() + (a->isChecked() ? QStringLiteral(" ✓") : QString());
        return entries;
    };
    // Before any link the status tip and the menu both say 未连接, not connected.
    QCOMPARE(form.status->toolTip(), QStringLiteral("仪表：未连接"));
    QCOMPARE(meterEntries(), QStringList{QStringLiteral("未连接")});
    QVERIFY(tickUntil(form, [&] { return form.session().isLinked(); }));
    // Port 1 links first. The tip and the checked menu entry name the meter and its device path.
    QCOMPARE(form.status->toolTip(), QStringLiteral("仪表：first (%1)").arg(first.devicePath()));
    QCOMPARE(meterEntries(), QStringList{QStringLiteral("first (%1) ✓").arg(first.devicePath())});

    const QString path = dir_.filePath(QStringLiteral("two-meters.csv"));
    dialogs->recordingFileName = path;
    form.menus->startRecordingAction->trigger();
    // At least three rows from the first meter are written before it is unplugged.
    QVERIFY(tickUntil(form, [&] { return form.recording->recordingRows() >= 3; }));
    first.unplug();
    // The readout showing 7.77 means the second meter is answering.
    QVERIFY(tickUntil(form, [&] { return readoutText(form).trimmed() == QStringLiteral("7.77"); }));

    // Another meter answering ends the recording, and a new one can be started.
    QVERIFY(!form.recording->isRecording());
    QVERIFY(form.menus->startRecordingAction->isEnabled());
    const qint64 rows = form.recording->lastRecordingRows();
    const QList<CsvRow> written = csvRows(path);
    QCOMPARE(written.size(), int(rows));
    // Every written row is a reading from the first meter, 12.34 A; none of the second meter's
    // readings reached the file.
    for (const CsvRow& row : written) QCOMPARE(row.amperes, QStringLiteral("12.34"));
    QCOMPARE(dialogs->shownErrors.size(), 1);
    // The exact message: both meters with their paths, the file's path, and how many rows it
    // keeps.
    QCOMPARE(dialogs->shownErrors[0].message,
             QStringLiteral(
                 "记录已停止：记录的仪表 first (%1) 已断开，second (%2) 上的另一台仪表应答了。"
                 "一个记录文件只保存一台仪表的读数，记录文件“%3”保留已写入的 %4 行。")
                 .arg(first.devicePath(), second.devicePath(), path)
                 .arg(rows));
    // The status label gives the stop reason and the number of rows.
    QCOMPARE(form.status->recordingLabel->text(), QStringLiteral("换表停止:%1行").arg(rows));
    QCOMPARE(form.status->toolTip(), QStringLiteral("仪表：second (%1)").arg(second.devicePath()));
    QCOMPARE(meterEntries(), QStringList{QStringLiteral("second (%1) ✓").arg(second.devicePath())});
}

void WindowRecordingTest::alarmMarksAreDrawnByPixelColumn_data() {
    QTest::addColumn<bool>("review");
    QTest::newRow("live") << false;
    QTest::newRow("a recording under review") << true;
}

// A plot item per mark once made a review of 200,000 alarm events take half a minute to open and
// as long to close, and a noisy meter at its limit load the window more every minute. The marks
// are drawn as the readings are: at most one of each colour per pixel column, every one when
// zoomed in, and none of them an item of the plot.
void WindowRecordingTest::alarmMarksAreDrawnByPixelColumn() {
    QFETCH(bool, review);
    // A free-standing TrendView with no parent, sized so that its pixel columns are fixed for the
    // bound below.
    TrendView view(nullptr);
    view.resize(900, 500);
    view.show();
    // The item count before any marks are added; it must not grow.
    const int items = view.plot->itemCount();
    const double start = 1797149702.0;  // 2026-12-13T08:15:02Z
    constexpr int kMarks = 100'000;
    std::vector<TrendView::AlarmMark> marks;
    // 100,000 marks 0.51 s apart, alternating between the two kinds carried by the flag.
    for (int i = 0; i < kMarks; ++i) marks.push_back({start + 0.51 * i, i % 2 == 0});
    if (review) {
        QByteArray bytes = "time,amperes\r\n";
        // A two-row recording that spans all the marks, so the review's range covers them.
        for (const double t : {start, start + 0.51 * kMarks}) {
            bytes += isoTimeText(QDateTime::fromMSecsSinceEpoch(qint64(t * 1000))).toLatin1() +
                     ",4.5\r\n";
        }
        view.showReview(QStringLiteral("noisy.csv"), parseRecording(bytes));
        view.setReviewAlarmMarks(marks);
    } else {
        for (const TrendView::AlarmMark& mark : marks) {
            view.addReading(mark.timeS, 4.5);
            view.addAlarmMark(mark);
        }
    }
    view.showAll();
    view.replotNow();
    // Every mark is kept, even though only a few are drawn.
    QCOMPARE(view.shownAlarmMarks().size(), std::size_t(kMarks));
    // The marks add no plot items.
    QCOMPARE(view.plot->itemCount(), items);
    const int columns = view.plot->axisRect()->width();
    // At most one mark of each of the two kinds per pixel column bounds the number drawn.
    QVERIFY2(view.drawnAlarmMarks() > 0 && view.drawnAlarmMarks() <= 2 * (columns + 1),
             qPrintable(QString::number(view.drawnAlarmMarks())));

    // Zoomed in to 5 s: each of its ten marks.
    view.plot->xAxis->setRange(start - 0.001, start + 5);
    QCOMPARE(view.drawnAlarmMarks(), 10);
    if (review) {
        // Leaving review drops the review's marks, so none are kept or drawn.
        view.leaveReview();
        QCOMPARE(view.shownAlarmMarks().size(), std::size_t(0));
        QCOMPARE(view.drawnAlarmMarks(), 0);
    }
}

void WindowRecordingTest::liveTrendKeepsItsOrderWhenTheClockIsSet_data() {
    QTest::addColumn<int>("stepS");  // the computer's clock set by this much after reading 25
    QTest::newRow("the clock left alone") << 0;
    QTest::newRow("set back an hour") << -3600;
    QTest::newRow("set forward an hour") << 3600;
}

// The clock set back by more than the run so far once left 显示全部 covering 2 s and the export
// holding 3 of 51 readings, which could not be opened again. The trend places live readings by
// the session's steady clock, as review does by elapsed_s.
void WindowRecordingTest::liveTrendKeepsItsOrderWhenTheClockIsSet() {
    QFETCH(int, stepS);
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    form.show();
    form.showTrendView();
    // What the window's own sink for the meter does with each reading the session hands on.
    MeterViewSink sink(*form.trend, *form.overview, form.session(), 0, TrendView::kOneLine);
    const QDateTime start(QDate(2026, 12, 13), QTime(9, 15, 2, 123), Qt::UTC);
    constexpr int kReadings = 51;
    for (int i = 0; i < kReadings; ++i) {
        // The steady clock rises by 510 ms each reading. The wall clock jumps by stepS from
        // reading 26 on.
        const qint64 steadyMs = 1000 + 510 * i;
        const QDateTime wall = start.addMSecs(510 * i + (i > 25 ? qint64(stepS) * 1000 : 0));
        // Each reading is decoded from count 400 + i with status 0x12.
        sink.readingArrived(clampMeterModel().decodeReading(400 + i, 0x12), {wall, steadyMs});
    }
    form.trend->zoomTime(4.0);
    form.trend->showAllButton->click();
    const QCPRange shown = form.trend->visibleRange();
    // 51 readings, 510 ms apart, span 50 × 0.51 = 25.5 s of steady time. Whatever the wall clock
    // did, 显示全部 spans that much, plus a little room.
    QVERIFY2(shown.size() >= 25.5 && shown.size() <= 27, qPrintable(QString::number(shown.size())));

    const QString csv = dir_.filePath(QStringLiteral("stepped-%1.csv").arg(stepS));
    dialogs->exportFileName = csv;
    form.trend->exportCsvButton->click();
    // The exported CSV loads again with all 51 rows. On failure, the line it stopped at is
    // printed.
    const RecordingReview again = loadRecording(csv);
    QVERIFY2(again.ok(), qPrintable(QString::number(again.line)));
    QCOMPARE(again.rows, qint64(kReadings));
}

void WindowRecordingTest::severalLiveLinesOnOneTimeAxis() {
    TrendView view(nullptr);
    view.resize(900, 500);
    view.show();
    const double start = 1797149702.0;  // 2026-12-13T08:15:02Z
    // One-meter mode: no legend, the one line.
    view.addReading(start, 7.0);
    QVERIFY(legendNames(view.plot).isEmpty());
    QVERIFY(view.shownLineNames().isEmpty());
    // Kept so the return to one-line mode can be compared with it at the end.
    const QString oneLineStatistics = view.statisticsLabel->text();

    view.setLiveLines({QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3")});
    // L2 loses its meter after its fifth reading; L3's eighth is an overload; L1's fourth has no
    // value.
    for (int i = 0; i < 10; ++i) {
        // The 0.01 s and 0.02 s offsets keep the three lines' times apart.
        const double t = start + 0.5 * i;
        // L1's reading at i = 3 has no value.
        view.addLineReading(0, t, i == 3 ? std::nullopt : std::optional<double>(1.0 + 0.1 * i));
        // The break comes before L2's reading at i = 5, after its first five readings.
        if (i == 5) view.markLineBreak(1);
        view.addLineReading(1, t + 0.01, 2.0 + 0.1 * i);
        // L3's reading at i = 7 has no value and carries the overload flag.
        view.addLineReading(2, t + 0.02,
                            i == 7 ? std::nullopt : std::optional<double>(3.0 + 0.1 * i), i == 7);
    }
    view.replotNow();
    QCOMPARE(legendNames(view.plot),
             (QStringList{QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3")}));
    QCOMPARE(view.shownLineNames(), legendNames(view.plot));
    QCOMPARE(view.liveLineCount(), 3);
    QVERIFY(!view.linesBox->isEnabled());
    QSet<QRgb> colours;
    for (int line = 0; line < 3; ++line) {
        const QCPGraph* graph = legendGraph(view.plot, line);
        QVERIFY(graph && graph->visible());
        colours.insert(graph->pen().color().rgb());
        // Every reading with a value is drawn where it was, on its own meter's line.
        const QVector<QPointF> points = drawnPoints(graph);
        // L2 has all ten readings drawn. L1 and L3 each lack one, which gives nine.
        QCOMPARE(points.size(), line == 1 ? 10 : 9);
        const TrendSeries& series = view.liveLineSeries(line);
        int p = 0;
        for (std::size_t i = 0; i < series.size(); ++i) {
            if (std::isnan(series.value(i))) continue;
            QCOMPARE(points[p].x(), series.time(i));
            // The plot holds values as floats, so the expected value is rounded through float.
            QCOMPARE(points[p].y(), double(float(series.value(i))));
            ++p;
        }
    }
    QCOMPARE(colours.size(), 3);
    // The one line goes on being kept meanwhile, without stretching the lines' value axis.
    view.addReading(start + 0.5, 100.0);
    view.showAll();
    QVERIFY2(view.plot->yAxis->range().upper < 10,
             qPrintable(QString::number(view.plot->yAxis->range().upper)));
    QVERIFY(colours.contains(QColor(0, 0, 255).rgb()));  // the one line's blue is the first
    // L1's reading without a value and L2's break are gaps; L3's overload is one.
    QCOMPARE(view.gapMarks(), 2);
    QCOMPARE(view.overloadMarks(), 1);

    // Each meter's statistics, by name.
    const QStringList statistics = view.statisticsLabel->text().split(QLatin1Char('\n'));
    // One header line giving the start time, then one line per meter.
    QCOMPARE(statistics.size(), 4);
    QCOMPARE(statistics[0], QStringLiteral("自 %1 起")
                                .arg(QDateTime::fromMSecsSinceEpoch(qint64(start * 1000))
                                         .toString(QStringLiteral("HH:mm:ss"))));
    QVERIFY2(statistics[1].startsWith(QStringLiteral("L1：最小 1 A  最大 1.9 A")),
             qPrintable(statistics[1]));
    // L1 has nine readings, plus one counted as overloaded or without a value.
    QVERIFY2(statistics[1].contains(QStringLiteral("读数 9（过载/无值 1）")),
             qPrintable(statistics[1]));
    // L2 runs from 2.0 A to 2.9 A in steps of 0.1, so its mean is (2.0 + 2.9) / 2 = 2.45 A over
    // ten readings.
    QVERIFY2(
        statistics[2].startsWith(QStringLiteral("L2：最小 2 A  最大 2.9 A  平均 2.45 A  读数 10")),
        qPrintable(statistics[2]));
    QVERIFY2(statistics[3].startsWith(QStringLiteral("L3：最小 3 A  最大 3.9 A")),
             qPrintable(statistics[3]));

    // Following the newest reading of any line; zoom acts on every line.
    QVERIFY(view.isFollowing());
    // A reading on any line keeps the range following, and the range still reaches back to the
    // first reading.
    view.addLineReading(2, start + 6.0, 3.5);
    QVERIFY(view.visibleRange().contains(start + 6.0));
    QVERIFY(view.visibleRange().contains(start));
    view.replotNow();
    QVector<int> before;
    for (int line = 0; line < 3; ++line) before << drawnPoints(legendGraph(view.plot, line)).size();
    // Zooming in to a quarter of the span stops following, and each line then draws fewer points.
    view.zoomTime(0.25);
    QVERIFY(!view.isFollowing());
    view.replotNow();
    const QCPRange zoomed = view.visibleRange();
    for (int line = 0; line < 3; ++line) {
        const QVector<QPointF> points = drawnPoints(legendGraph(view.plot, line));
        QVERIFY2(points.size() < before[line], qPrintable(QString::number(line)));
        // One reading either side of the range, so each line runs on to the edges.
        for (const QPointF& point : points)
            QVERIFY(point.x() >= zoomed.lower - 0.6 && point.x() <= zoomed.upper + 0.6);
    }
    const double zoomedLower = zoomed.lower;
    // A new reading while zoomed leaves the range where it is.
    view.addLineReading(0, start + 6.5, 1.0);
    QCOMPARE(view.visibleRange().lower, zoomedLower);  // stays where the user put it
    view.showAll();
    QVERIFY(view.visibleRange().contains(start + 6.5));

    // A rename reaches the legend and the statistics; a fourth meter keeps the others' readings.
    view.renameLiveLine(1, QStringLiteral("B"));
    QCOMPARE(legendNames(view.plot)[1], QStringLiteral("B"));
    QVERIFY(view.statisticsLabel->text().contains(QStringLiteral("\nB：最小 2 A")));
    // Adding a fourth name keeps the readings by position. L1 has its 10 readings plus the one at
    // 6.5 s, which makes 11; the new line N starts empty.
    view.setLiveLines(
        {QStringLiteral("L1"), QStringLiteral("B"), QStringLiteral("L3"), QStringLiteral("N")});
    QCOMPARE(legendNames(view.plot).size(), 4);
    QCOMPARE(view.liveLineSeries(0).size(), std::size_t(11));
    QCOMPARE(view.liveLineSeries(1).size(), std::size_t(10));
    QCOMPARE(view.liveLineSeries(3).size(), std::size_t(0));
    // An index with no line is ignored.
    view.addLineReading(7, start + 7, 1.0);  // no such line: nothing happens
    QCOMPARE(view.liveLineSeries(7).size(), std::size_t(0));

    // 清零 starts every meter's statistics again.
    view.resetButton->click();
    // After 清零 the label shows dashes for each meter until new readings come in.
    QVERIFY(view.statisticsLabel->text().startsWith(QStringLiteral("L1：最小 -  最大 -")));
    QCOMPARE(view.shownLineStatistics(0).count(), qint64(0));
    view.addLineReading(0, start + 8, 5.0);
    QCOMPARE(view.shownLineStatistics(0).count(), qint64(1));

    // Back to the one line: as it was.
    view.setLiveLines({});
    view.replotNow();
    QVERIFY(legendNames(view.plot).isEmpty());
    QVERIFY(view.linesBox->isEnabled());
    QCOMPARE(view.statisticsLabel->text(), oneLineStatistics);
    // The one line's two readings, 7 A and 100 A, are drawn, and the value axis reaches past 100.
    QCOMPARE(view.plottedPoints(), 2);
    QVERIFY(view.plot->yAxis->range().upper > 100);
}

void WindowRecordingTest::severalMetersRecordingReviewedAndExported() {
    // Three meters recorded into one file, their rows interleaved: L2 goes away for two periods,
    // L3 shows an overload.
    const QString path = dir_.filePath(QStringLiteral("three-phases.csv"));
    QString error;
    // A several-meter recording file is written directly, with a meter name on each row.
    auto file = RecordingFile::create(path, RecordingFile::Format::SeveralMetersCsv, &error);
    QVERIFY2(file, qPrintable(error));
    const QStringList names = {QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3")};
    const QDateTime start(QDate(2026, 12, 13), QTime(9, 15, 2, 100), QTimeZone(3600));
    QVector<QVector<QPointF>> written(3);
    int rows = 0;
    for (int i = 0; i < 8; ++i) {
        for (int m = 0; m < 3; ++m) {
            if (m == 1 && (i == 3 || i == 4)) continue;
            // Meters within a period are 3 ms apart. For example, L3 in period 2 sits at 1020 + 6
            // = 1026 ms.
            const qint64 elapsedMs = qint64(i) * 510 + m * 3;
            // Counts are 100·(m+1) + 7·i, apart from L3's overload in period 5. For L2 that gives
            // 200 (2.00 A) up to 249 (2.49 A).
            const int count =
                i == 5 && m == 2 ? ClampMeterModel::kOverloadCount : 100 * (m + 1) + i * 7;
            const RecordingRow row{start.addMSecs(elapsedMs), elapsedMs,
                                   clampMeterModel().decodeReading(count, 0x12)};
            QVERIFY2(file->append(row, names[m], &error), qPrintable(error));
            // 8 periods × 3 meters, minus L2's two missing periods, gives 22 rows.
            ++rows;
            // Only readings that have a value become expected points; the overload has none.
            if (const std::optional<double> amperes = row.reading.amperes())
                written[m].append(
                    {double(row.time.toMSecsSinceEpoch()) / 1000.0, double(float(*amperes))});
        }
    }
    file->close();

    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    form.show();
    form.showTrendView();
    handle(form, liveFrame(452, 0x12));
    dialogs->reviewFileName = path;
    // Calls the controller directly instead of the menu action.
    form.recording->openRecording();
    QVERIFY(QTest::qWaitFor([&] { return !form.recording->isLoadingReview(); }, 10000));
    QVERIFY2(
        dialogs->shownErrors.isEmpty(),
        qPrintable(dialogs->shownErrors.isEmpty() ? QString() : dialogs->shownErrors[0].message));
    QVERIFY(form.trend->isReviewing());
    QCOMPARE(form.trend->titleLabel->text(),
             QStringLiteral("回顾记录：three-phases.csv（%1 行）").arg(rows));
    form.trend->replotNow();
    QCOMPARE(legendNames(form.trend->plot), names);
    QCOMPARE(form.trend->shownLineNames(), names);
    // Each meter's graph draws exactly its written points, at times in seconds and values rounded
    // through float.
    for (int m = 0; m < 3; ++m) QCOMPARE(drawnPoints(legendGraph(form.trend->plot, m)), written[m]);
    // L2's two missing periods make a single gap, and L3's overload a single mark.
    QCOMPARE(form.trend->gapMarks(), 1);
    QCOMPARE(form.trend->overloadMarks(), 1);
    // L2 has readings in six of the eight periods.
    QCOMPARE(form.trend->shownLineStatistics(1).count(), qint64(6));
    const QString statistics = form.trend->statisticsLabel->text();
    // A review's statistics start with a line saying they cover the whole recording.
    QVERIFY2(statistics.startsWith(QStringLiteral("整个记录\nL1：")), qPrintable(statistics));
    QVERIFY(statistics.contains(QStringLiteral("\nL2：最小 2 A  最大 2.49 A")));
    QVERIFY(statistics.contains(QStringLiteral("\nL3：")));

    // Zoomed, the CSV export has the range shown, a column per meter.
    form.trend->zoomTime(0.3);
    const QCPRange range = form.trend->visibleRange();
    const QString csv = dir_.filePath(QStringLiteral("three-export.csv"));
    dialogs->exportFileName = csv;
    form.trend->exportCsvButton->click();
    QVERIFY(dialogs->shownErrors.isEmpty());
    QList<QByteArray> lines = readFileBytes(csv).split('\n');
    QCOMPARE(lines.takeFirst(), QByteArray("time,L1,L2,L3\r"));
    // The text ends in a newline, so the last piece from split is empty.
    QCOMPARE(lines.takeLast(), QByteArray());
    int inRange = 0;
    for (int m = 0; m < 3; ++m) {
        for (const QPointF& point : written[m]) inRange += range.contains(point.x()) ? 1 : 0;
    }
    // The zoom must both keep some points and drop some, or the range check proves nothing.
    QVERIFY(inRange > 0 && inRange < rows);
    int cells = 0;
    for (const QByteArray& line : lines) {
        const QList<QByteArray> f = line.trimmed().split(',');
        QCOMPARE(f.size(), 4);
        const double t = double(QDateTime::fromString(QString::fromLatin1(f[0]), Qt::ISODateWithMs)
                                    .toMSecsSinceEpoch()) /
                         1000.0;
        QVERIFY(range.contains(t));
        for (int m = 0; m < 3; ++m) {
            // An empty cell means that meter had no reading at that time.
            if (f[m + 1].isEmpty()) continue;
            ++cells;
            QVERIFY(written[m].contains(QPointF(t, double(f[m + 1].toFloat()))));
        }
    }
    // Every point in the range appears exactly once, and nothing else is written.
    QCOMPARE(cells, inRange);

    // The PNG holds the legend too; back to live: the one line, no legend.
    const QString png = dir_.filePath(QStringLiteral("three.png"));
    dialogs->exportFileName = png;
    form.trend->exportPngButton->click();
    QVERIFY(readFileBytes(png).startsWith("\x89PNG"));
    form.trend->liveButton->click();
    QVERIFY(!form.trend->isReviewing());
    QVERIFY(legendNames(form.trend->plot).isEmpty());
    // Back to live: one line and no legend. The shown series holds the single live frame handled
    // before the review.
    QCOMPARE(form.trend->shownSeries().size(), std::size_t(1));
}

void WindowRecordingTest::severalMetersRefusalsSayWhy_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("said");
    // The several-meter format adds a meter column at the end; each row below ends just before it.
    const QByteArray header = "time,elapsed_s,amperes,display,unit,acdc,overload,meter\r\n";
    const QByteArray row = "2026-12-13T09:15:02.123+01:00,0.352,4.68,4.68,A,AC,0,";
    QTest::newRow("a row without its meter")
        << header + row + "L1\r\n" + row + "\r\n"
        << QStringList{QStringLiteral("第 3 行"), QStringLiteral("没有仪表名")};
    QByteArray many = header;
    for (int i = 0; i <= int(kMaxReviewMeters); ++i)
        many += row + "m" + QByteArray::number(i) + "\r\n";
    QTest::newRow("more meters than a review shows")
        << many
        << QStringList{QStringLiteral("第 66 行"), QStringLiteral("第 65 台仪表"),
                       QStringLiteral("最多显示 64 台")};
}

void WindowRecordingTest::severalMetersRefusalsSayWhy() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, said);
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    const QString path = dir_.filePath(QStringLiteral("refused-meters.csv"));
    QVERIFY(writeFileBytes(path, bytes));
    dialogs->reviewFileName = path;
    // Opens through the controller, so the refusal is checked without the menu.
    form.recording->openRecording();
    QVERIFY(QTest::qWaitFor([&] { return !form.recording->isLoadingReview(); }, 10000));
    QCOMPARE(dialogs->shownErrors.size(), 1);
    QCOMPARE(dialogs->shownErrors[0].title, QStringLiteral("打开记录"));
    for (const QString& text : said)
        QVERIFY2(dialogs->shownErrors[0].message.contains(text),
                 qPrintable(dialogs->shownErrors[0].message));
    // The error also names the file's path.
    QVERIFY(dialogs->shownErrors[0].message.contains(path));
    // A refused file leaves the trend out of review, with no meter lines.
    QVERIFY(!form.trend->isReviewing());
    QVERIFY(form.trend->shownLineNames().isEmpty());
}

// QTEST_MAIN supplies main(): it creates the application object and runs every private slot in
// declaration order, each *_data slot feeding its test's rows.
QTEST_MAIN(WindowRecordingTest)
#include "test_window_recording.moc"
