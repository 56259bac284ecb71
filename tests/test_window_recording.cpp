// Recording, statistics and the trend on the real window: the menu bar over the client area, a
// recording of the simulated meter on a pseudo-terminal, the faults that stop a recording, a
// recording read back for review, the trend's exports and the stored records saved as CSV.

#include "test_support.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <functional>

#include "core/listing_file.h"
#include "core/recording_review.h"
#include "core/records_csv.h"
#include "meter_simulator.h"
#include "ui/main_menu_bar.h"
#include "ui/recording_controller.h"
#include "ui/trend_view.h"

#include <unistd.h>

namespace {

QByteArray liveFrame(int count, int status) {
    QByteArray frame = QByteArray::fromHex("AAF3050000000000000D");
    frame[3] = char(count >> 8);
    frame[4] = char(count & 0xFF);
    frame[5] = char(status);
    return frame;
}

// One live reply handed to the dispatcher, as the receiver would.
void handle(MainWindow& form, const QByteArray& frame) {
    deliver(form, frame);
    form.link().state.requestTick = 0;
    form.link().processFrame();
}

bool tickUntil(MainWindow& form, const std::function<bool()>& done, int timeoutMs = 20000) {
    return QTest::qWaitFor(
        [&] {
            if (done()) return true;
            form.tick();
            return done();
        },
        timeoutMs);
}

QStringList menuTexts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* a : menu->actions())
        if (!a->isSeparator()) texts << a->text();
    return texts;
}

struct CsvRow {
    qint64 timeMs = 0;
    double elapsed = 0;
    QString amperes;
    QString display;
};

QList<CsvRow> csvRows(const QString& path) {
    QList<CsvRow> rows;
    QList<QByteArray> lines = readFileBytes(path).split('\n');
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

}  // namespace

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

  private:
    QTemporaryDir dir_;
};

void WindowRecordingTest::menuBarSitsAboveTheClientArea() {
    MainWindow form(manualOptions());
    QCOMPARE(form.menus->actions().size(), 4);
    QCOMPARE(menuTexts(form.menus->fileMenu), (QStringList{"数据保存", "数据打印", "退出"}));
    QCOMPARE(menuTexts(form.menus->recordMenu),
             (QStringList{"开始记录...", "停止记录", "打开记录..."}));
    QCOMPARE(menuTexts(form.menus->viewMenu),
             (QStringList{"实时电流", "曲线监测", "历史数据", "趋势"}));
    QCOMPARE(form.helpMenu, form.menus->helpMenu);
    QCOMPARE(form.menus->saveAction->shortcut(), QKeySequence(QKeySequence::Save));
    QCOMPARE(form.menus->startRecordingAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));

    // Every frame keeps its twips and its place from the client area's corner, under the bar.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const int bar = form.menuBarHeight();
    QVERIFY(bar > 0);
    QCOMPARE(form.menus->geometry(), QRect(0, 0, form.width(), bar));
    QCOMPARE(form.clientArea->geometry().top(), bar);
    for (FrameControl* frame :
         {form.optionsFrame, form.contentFrame, static_cast<FrameControl*>(form.status)}) {
        QCOMPARE(frame->mapTo(&form, QPoint(0, 0)),
                 QPoint(TwipPlacement::toPixelsX(&form, frame->twips.left()),
                        TwipPlacement::toPixelsY(&form, frame->twips.top()) + bar));
    }
    QCOMPARE(form.optionsFrame->twips.top(), 120);
    QCOMPARE(form.status->twips.top(), 7680);
}

void WindowRecordingTest::menuActionsRunTheButtonsHandlers() {
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    // Save and print follow their buttons.
    QVERIFY(!form.menus->saveAction->isEnabled() && !form.menus->printAction->isEnabled());
    form.menus->historyAction->trigger();
    QVERIFY(!form.history->isHidden());
    handle(form, QByteArray::fromHex("AAF1050000400000000D"));  // the end of the records
    QVERIFY(form.menus->saveAction->isEnabled() && form.menus->printAction->isEnabled());
    dialogs->saveFileName = std::nullopt;
    form.menus->saveAction->trigger();
    QCOMPARE(dialogs->saveFileQuestions, 1);

    form.menus->trendAction->trigger();
    QVERIFY(!form.trend->isHidden());
    QVERIFY(form.readout->isHidden() && form.history->isHidden() && form.curve->isHidden());
    QVERIFY(!form.menus->saveAction->isEnabled());
    form.menus->saveAction->trigger();  // disabled: nothing asked
    QCOMPARE(dialogs->saveFileQuestions, 1);
    form.menus->curveAction->trigger();
    QVERIFY(!form.curve->isHidden() && form.trend->isHidden());
    form.menus->realtimeAction->trigger();
    QVERIFY(!form.readout->isHidden());

    form.menus->aboutAction->trigger();
    QCOMPARE(dialogs->shownAbouts.size(), 1);
    QVERIFY(dialogs->shownAbouts[0].message.contains(QStringLiteral(CLAMPMETER_VERSION)));
    QVERIFY(dialogs->shownAbouts[0].message.contains(QStringLiteral("GPL-3.0-or-later")));

    // A cancelled recording question records nothing.
    form.menus->startRecordingAction->trigger();
    QCOMPARE(dialogs->recordingQuestions, 1);
    QVERIFY(!form.recording->isRecording());
    QVERIFY(QFileInfo(dialogs->suggestedRecordingPath)
                .fileName()
                .contains(QRegularExpression(QStringLiteral("^clampmeter-\\d{8}-\\d{6}\\.csv$"))));
}

void WindowRecordingTest::recordingTheSimulatedMeter() {
    MeterSimulator meter;
    const QString device = dir_.filePath(QStringLiteral("meter"));
    QString error;
    QVERIFY2(meter.start(device, &error), qPrintable(error));
    LiveScript live;
    live.shape = Waveform::Ramp;  // count 1200, 1201, 1202, ...: 12.00 A, 12.01 A, ...
    live.count = 1200;
    live.amplitude = 1000;
    live.periodRequests = 1000;
    live.statusByte = 0x12;
    meter.setLiveScript(live);

    PortMap ports;
    ports.setDevice(1, device);
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(ports, dialogs));
    QVERIFY(tickUntil(form, [&] { return form.link().isLinked(); }));

    const QString path = dir_.filePath(QStringLiteral("session.csv"));
    dialogs->recordingFileName = path;
    form.menus->startRecordingAction->trigger();
    QVERIFY(form.recording->isRecording());
    QVERIFY(!form.menus->startRecordingAction->isEnabled());
    QVERIFY(form.menus->stopRecordingAction->isEnabled());
    const int rowsWanted = 8;
    QVERIFY(
        tickUntil(form, [&] { return form.recording->recordingFile()->rowCount() >= rowsWanted; }));
    QVERIFY(form.status->recordingLabel->text().contains(QStringLiteral("%1行").arg(rowsWanted)));
    QVERIFY(form.status->recordingLabel->text().contains(QStringLiteral("session")));
    form.menus->stopRecordingAction->trigger();
    QVERIFY(!form.recording->isRecording());
    QVERIFY(dialogs->shownErrors.isEmpty());

    // N rows, amperes as the script counts them, times and elapsed seconds rising.
    const QList<CsvRow> rows = csvRows(path);
    QCOMPARE(rows.size(), rowsWanted);
    const double first = rows[0].amperes.toDouble();
    QVERIFY(first >= 12.0 && first < 22.0);
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows[i].amperes, QString::number(first + i * 0.01, 'f', 2)
                                      .remove(QRegularExpression(QStringLiteral("0+$")))
                                      .remove(QRegularExpression(QStringLiteral("\\.$"))));
        QCOMPARE(rows[i].display, QString::number(first + i * 0.01, 'f', 2));
        if (i > 0) {
            QVERIFY(rows[i].timeMs > rows[i - 1].timeMs);
            QVERIFY(rows[i].elapsed > rows[i - 1].elapsed);
        }
    }
    // The statistics cover the recording.
    const ReadingStatistics& s = form.recording->statistics();
    QCOMPARE(s.count(), qint64(rowsWanted));
    QCOMPARE(*s.minimum(), first);
    QVERIFY(qFuzzyCompare(*s.maximum(), first + (rowsWanted - 1) * 0.01));
    QVERIFY(qFuzzyCompare(*s.mean(), first + (rowsWanted - 1) * 0.005));

    // Read back for review, the trend shows the same points.
    dialogs->reviewFileName = path;
    form.menus->openRecordingAction->trigger();
    QVERIFY(!form.trend->isHidden());
    QVERIFY(QTest::qWaitFor([&] { return !form.recording->isLoadingReview(); }, 10000));
    QVERIFY(form.trend->isReviewing());
    const TrendSeries& shown = form.trend->shownSeries();
    QCOMPARE(shown.size(), std::size_t(rowsWanted));
    for (int i = 0; i < rowsWanted; ++i) {
        QCOMPARE(shown.timeMs(std::size_t(i)), rows[i].timeMs);
        QCOMPARE(shown.value(std::size_t(i)), double(rows[i].amperes.toFloat()));  // held as a float
    }
    QCOMPARE(form.trend->plottedPoints(), rowsWanted);
    QCOMPARE(form.trend->shownStatistics().count(), qint64(rowsWanted));
    // Live readings are kept meanwhile; back to them with 返回实时.
    const std::size_t liveBefore = form.trend->liveSeries().size();
    QVERIFY(liveBefore >= std::size_t(rowsWanted));
    form.trend->liveButton->click();
    QVERIFY(!form.trend->isReviewing());
    QCOMPARE(form.trend->shownSeries().size(), liveBefore);
}

void WindowRecordingTest::unwritablePathRecordsNothingAndReadingGoesOn() {
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    const QString path = dir_.filePath(QStringLiteral("no-such-folder/rec.csv"));
    dialogs->recordingFileName = path;
    form.menus->startRecordingAction->trigger();
    QVERIFY(!form.recording->isRecording());
    QCOMPARE(dialogs->shownErrors.size(), 1);
    QVERIFY(dialogs->shownErrors[0].message.contains(path));
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(form.menus->startRecordingAction->isEnabled());

    handle(form, liveFrame(452, 0x12));
    QCOMPARE(form.trend->liveSeries().size(), std::size_t(1));
    QCOMPARE(form.recording->statistics().count(), 1);
    QCOMPARE(form.lastStatusByte(), 0x12);
}

void WindowRecordingTest::writeFaultStopsTheRecording_data() {
    QTest::addColumn<bool>("fullDisk");
    QTest::newRow("file removed") << false;
    QTest::newRow("disk full") << true;
}

void WindowRecordingTest::writeFaultStopsTheRecording() {
    QFETCH(bool, fullDisk);
    QString folder = dir_.path();
    struct Unmount {
        QString at;
        ~Unmount() {
            if (!at.isEmpty()) QProcess::execute(QStringLiteral("umount"), {at});
        }
    } unmount;
    if (fullDisk) {
        if (::geteuid() != 0) QSKIP("mounting a small tmpfs needs root");
        folder = dir_.filePath(QStringLiteral("tiny"));
        QVERIFY(QDir().mkpath(folder));
        if (QProcess::execute(QStringLiteral("mount"),
                              {"-t", "tmpfs", "-o", "size=64k", "tmpfs", folder}) != 0)
            QSKIP("tmpfs cannot be mounted here");
        unmount.at = folder;
    }
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    const QString path = folder + QStringLiteral("/fault.csv");
    dialogs->recordingFileName = path;
    form.menus->startRecordingAction->trigger();
    QVERIFY(form.recording->isRecording());
    handle(form, liveFrame(452, 0x12));
    QCOMPARE(form.recording->recordingFile()->rowCount(), 1);
    if (!fullDisk) QVERIFY(QFile::remove(path));

    int readings = 1;
    while (form.recording->isRecording() && readings < 5000) {
        handle(form, liveFrame(400 + readings % 500, 0x12));
        ++readings;
    }
    QVERIFY(!form.recording->isRecording());
    QCOMPARE(dialogs->shownErrors.size(), 1);
    QCOMPARE(dialogs->shownErrors[0].title, QStringLiteral("记录"));
    QVERIFY(dialogs->shownErrors[0].message.contains(path));
    QVERIFY(form.status->recordingLabel->text().startsWith(QStringLiteral("记录中断")));
    QVERIFY(form.menus->startRecordingAction->isEnabled());
    // The readings go on.
    handle(form, liveFrame(999, 0x12));
    QCOMPARE(form.trend->liveSeries().size(), std::size_t(readings + 1));
    if (fullDisk) {
        // What was written stays a valid recording with every row whole.
        const RecordingReview review = loadRecording(path);
        QVERIFY(review.ok());
        QCOMPARE(review.rows, form.recording->lastRecordingRows());
        QVERIFY(review.rows > 100);
    }
}

void WindowRecordingTest::badReviewFileChangesNothing() {
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    handle(form, liveFrame(452, 0x12));
    const QString path = dir_.filePath(QStringLiteral("bad.csv"));
    QVERIFY(writeFileBytes(path,
                           "time,elapsed_s,amperes,display,unit,acdc,overload\r\n"
                           "2026-12-13T09:15:02.123+01:00,0.352,4.68,4.68,A,AC,0\r\n"
                           "2026-12-13T09:15:02.623+01:00,0.852,four,4.68,A,AC,0\r\n"));
    dialogs->reviewFileName = path;
    form.menus->openRecordingAction->trigger();
    QVERIFY(QTest::qWaitFor([&] { return !form.recording->isLoadingReview(); }, 10000));
    QTRY_COMPARE(dialogs->shownErrors.size(), 1);
    QCOMPARE(dialogs->shownErrors[0].title, QStringLiteral("打开记录"));
    QVERIFY2(dialogs->shownErrors[0].message.contains(QStringLiteral("第 3 行")),
             qPrintable(dialogs->shownErrors[0].message));
    QVERIFY(!form.trend->isReviewing());
    QCOMPARE(form.trend->shownSeries().size(), std::size_t(1));
    QCOMPARE(form.trend->titleLabel->text(), QStringLiteral("实时读数"));
}

void WindowRecordingTest::trendFollowsUntilZoomedAndExports() {
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    form.show();
    form.showTrendView();
    for (int i = 0; i < 5; ++i) handle(form, liveFrame(400 + i, 0x12));
    QVERIFY(form.trend->isFollowing());
    const double newest = form.trend->liveSeries().lastTime();
    QVERIFY(form.trend->visibleRange().contains(newest));

    form.trend->zoomTime(0.1);  // as the wheel does
    QVERIFY(!form.trend->isFollowing());
    const QCPRange zoomed = form.trend->visibleRange();
    handle(form, liveFrame(500, 0x12));
    QCOMPARE(form.trend->visibleRange().lower, zoomed.lower);  // stays where the user put it
    form.trend->showAllButton->click();
    QVERIFY(form.trend->isFollowing());
    QVERIFY(form.trend->visibleRange().contains(form.trend->liveSeries().lastTime()));
    QVERIFY(form.trend->visibleRange().contains(form.trend->liveSeries().firstTime()));

    const QString csv = dir_.filePath(QStringLiteral("trend.csv"));
    dialogs->exportFileName = csv;
    form.trend->exportCsvButton->click();
    const QByteArray bytes = readFileBytes(csv);
    QVERIFY(bytes.startsWith("time,amperes\r\n"));
    QCOMPARE(bytes.count("\r\n"), 7);
    QVERIFY(bytes.endsWith(",5\r\n"));

    const QString png = dir_.filePath(QStringLiteral("trend.png"));
    dialogs->exportFileName = png;
    form.trend->exportPngButton->click();
    QVERIFY(readFileBytes(png).startsWith("\x89PNG"));

    dialogs->exportFileName = dir_.filePath(QStringLiteral("missing/trend.csv"));
    form.trend->exportCsvButton->click();
    QCOMPARE(dialogs->shownErrors.size(), 1);
}

void WindowRecordingTest::storedRecordsSaveAsCsvOrText() {
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    form.showHistoryView();
    QByteArray record = QByteArray::fromHex("AAF1050000000000000D");
    record[3] = char(452 >> 8);
    record[4] = char(452 & 0xFF);
    record[5] = char(0x12);
    record[7] = char(3);
    handle(form, record);
    handle(form, QByteArray::fromHex("AAF1050000400000000D"));
    QVERIFY(form.saveButton->isEnabled());

    const QString csv = dir_.filePath(QStringLiteral("records.CSV"));
    dialogs->saveFileName = csv;
    form.saveButton->click();
    QCOMPARE(readFileBytes(csv), recordsCsvText(form.history->records()).toUtf8());
    QCOMPARE(readFileBytes(csv),
             QByteArray("slot,amperes,display,unit,acdc\r\n3,4.52,4.52,A,AC\r\n"));

    const QString txt = dir_.filePath(QStringLiteral("records.txt"));
    dialogs->saveFileName = txt;
    form.saveButton->click();
    QCOMPARE(readFileBytes(txt), encodeAnsi(form.history->listingText() + QStringLiteral("\r\n")));
}

QTEST_MAIN(WindowRecordingTest)
#include "test_window_recording.moc"
