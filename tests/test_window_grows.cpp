// The window as it grows: the places at the designed size, the view area taking the room of a
// maximized window, what is kept for the next window (size, view, recent recordings), the
// overview read across a room and the status frame's marks.

#include "protocol/clamp_meter_model.h"
#include "test_support.h"

#include <QAction>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

#include "overview_text.h"
#include "readout_text.h"
#include "scripted_dialogs.h"
#include "ui/curve_chart.h"
#include "ui/history_panel.h"
#include "ui/main_menu_bar.h"
#include "ui/main_window.h"
#include "ui/overview_panel.h"
#include "ui/readout_widget.h"
#include "ui/recording_controller.h"
#include "ui/status_panel.h"
#include "ui/trend_view.h"

namespace {

// What a maximized window on a 1920x1080 desktop gets: the screen less a panel and a title bar.
const QSize kMaximized(1920, 1017);

// A live reply of the meter: count in bytes 3 and 4, status byte in byte 5.
QByteArray liveFrame(int count, int status) {
    QByteArray frame = QByteArray::fromHex("AAF3050000000000000D");
    frame[3] = char(count >> 8);
    frame[4] = char(count & 0xFF);
    frame[5] = char(status);
    return frame;
}

// Where a control's twips put it, in its parent's pixels.
QRect twipsRect(const QWidget* w, const TwipPlacement& t) {
    return {TwipPlacement::toPixelsX(w, t.left()), TwipPlacement::toPixelsY(w, t.top()),
            TwipPlacement::toPixelsX(w, t.width()), TwipPlacement::toPixelsY(w, t.height())};
}

struct Part {
    QWidget* widget;
    const TwipPlacement* twips;
};

using PartOf = std::function<Part(MainWindow&)>;

MainWindowOptions keptOptions(std::shared_ptr<WindowDialogs> dialogs = nullptr) {
    MainWindowOptions o = openLineOptions(std::move(dialogs));
    o.windowFromKeptSettings = true;
    return o;
}

QStringList entriesOf(const QMenu* menu) {
    QStringList texts;
    for (const QAction* a : menu->actions())
        if (!a->isSeparator()) texts << a->text();
    return texts;
}

}  // namespace

Q_DECLARE_METATYPE(PartOf)

class WindowGrowsTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void init();
    void placesFollowTheWindowsSize_data();
    void placesFollowTheWindowsSize();
    void theReadoutsDigitsScaleWithTheView();
    void sizeAndViewAreKeptForTheNextWindow_data();
    void sizeAndViewAreKeptForTheNextWindow();
    void recordingsMadeOrOpenedAreOfferedAgain();
    void recordingMarkAndItsTipSayTheSameRows();
    void overviewPlacesReadAcrossARoom_data();
    void overviewPlacesReadAcrossARoom();

  private:
    QTemporaryDir settingsDir_;
    QTemporaryDir files_;
};

void WindowGrowsTest::initTestCase() {
    // The windows here keep their size and files: never in the user's own settings.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(settingsDir_.isValid() && files_.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir_.path());
}

void WindowGrowsTest::init() {
    QSettings(QStringLiteral("clampmeter"), QStringLiteral("clampmeter")).clear();
}

// At the designed size every part is where its twips say; maximized, the view area takes all the
// extra room, the status frame the extra height, the page buttons stay under the page, centred,
// and the button column does not move.
void WindowGrowsTest::placesFollowTheWindowsSize_data() {
    QTest::addColumn<PartOf>("part");
    QTest::addColumn<bool>("wider");      // takes the extra width
    QTest::addColumn<bool>("taller");     // takes the extra height
    QTest::addColumn<bool>("movesDown");  // moves down by the extra height, right by half the width
    const auto row = [](const char* name, PartOf part, bool wider, bool taller, bool moves) {
        QTest::newRow(name) << part << wider << taller << moves;
    };
    row(
        "button column",
        [](MainWindow& f) {
            return Part{f.optionsFrame, &f.optionsFrame->twips};
        },
        false, false, false);
    row(
        "a view button",
        [](MainWindow& f) {
            return Part{f.curveButton, &f.curveButton->twips};
        },
        false, false, false);
    row(
        "status frame",
        [](MainWindow& f) {
            return Part{f.status, &f.status->twips};
        },
        false, true, false);
    row(
        "content frame",
        [](MainWindow& f) {
            return Part{f.contentFrame, &f.contentFrame->twips};
        },
        true, true, false);
    row(
        "readout",
        [](MainWindow& f) {
            return Part{f.readout, &f.readout->twips};
        },
        true, true, false);
    row(
        "curve",
        [](MainWindow& f) {
            return Part{f.curve, &f.curve->twips};
        },
        true, true, false);
    row(
        "trend",
        [](MainWindow& f) {
            return Part{f.trend, &f.trend->twips};
        },
        true, true, false);
    row(
        "overview",
        [](MainWindow& f) {
            return Part{f.overview, &f.overview->twips};
        },
        true, true, false);
    row(
        "records",
        [](MainWindow& f) {
            return Part{f.history, &f.history->twips};
        },
        true, true, false);
    row(
        "records' page",
        [](MainWindow& f) {
            return Part{f.history->pageBox, &f.history->pageBox->twips};
        },
        true, true, false);
    row(
        "next page button",
        [](MainWindow& f) {
            return Part{f.history->nextButton, &f.history->nextButton->twips};
        },
        false, false, true);
}

void WindowGrowsTest::placesFollowTheWindowsSize() {
    QFETCH(PartOf, part);
    QFETCH(bool, wider);
    QFETCH(bool, taller);
    QFETCH(bool, movesDown);
    MainWindow form(manualOptions());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.tick();
    const QSize designed = form.size();
    const Part shown = part(form);
    QCOMPARE(shown.widget->geometry(), twipsRect(shown.widget, *shown.twips));

    form.resize(kMaximized);
    form.tick();
    QCOMPARE(form.size(), kMaximized);
    const QSize extra = kMaximized - designed;
    QRect expected = twipsRect(shown.widget, *shown.twips);
    expected.setWidth(expected.width() + (wider ? extra.width() : 0));
    expected.setHeight(expected.height() + (taller ? extra.height() : 0));
    if (movesDown) expected.translate(extra.width() / 2, extra.height());
    QCOMPARE(shown.widget->geometry(), expected);

    // Back to the designed size, back to the designed places; smaller is not given.
    form.resize(designed - QSize(100, 100));
    form.tick();
    QCOMPARE(form.size(), designed);
    QCOMPARE(shown.widget->geometry(), twipsRect(shown.widget, *shown.twips));
}

// Maximized, the readout's figure grows as a whole: every box larger, the reading the same.
void WindowGrowsTest::theReadoutsDigitsScaleWithTheView() {
    MainWindow form(manualOptions());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    handOver(form, liveFrame(300, 0x11));
    const QString reading = readoutText(form);
    const QRect before = form.readout->segment(SegA, 0)->geometry();
    const int unitBefore = form.readout->unitLabel()->fontInfo().pixelSize();

    form.resize(kMaximized);
    form.tick();
    const QRect after = form.readout->segment(SegA, 0)->geometry();
    QVERIFY2(after.width() > before.width() * 3 / 2 && after.height() > before.height() * 3 / 2,
             qPrintable(QStringLiteral("%1x%2").arg(after.width()).arg(after.height())));
    QVERIFY(form.readout->unitLabel()->fontInfo().pixelSize() > unitBefore);
    QVERIFY(form.readout->rect().contains(form.readout->unitLabel()->geometry()));
    QCOMPARE(readoutText(form), reading);
}

// The next window opens as the last one closed: its size and its view.
void WindowGrowsTest::sizeAndViewAreKeptForTheNextWindow_data() {
    QTest::addColumn<QSize>("size");  // empty: left at the designed size
    QTest::addColumn<QString>("view");
    QTest::newRow("trend, grown") << QSize(1400, 900) << QStringLiteral("trend");
    QTest::newRow("curve, as designed") << QSize() << QStringLiteral("curve");
    QTest::newRow("live, grown") << QSize(1100, 800) << QStringLiteral("live");
}

void WindowGrowsTest::sizeAndViewAreKeptForTheNextWindow() {
    QFETCH(QSize, size);
    QFETCH(QString, view);
    const auto showView = [&view](MainWindow& form) {
        if (view == QLatin1String("trend")) form.menus->trendAction->trigger();
        if (view == QLatin1String("curve")) form.menus->curveAction->trigger();
        if (view == QLatin1String("live")) form.menus->realtimeAction->trigger();
    };
    const auto viewShown = [](MainWindow& form) {
        if (!form.trend->isHidden()) return QStringLiteral("trend");
        if (!form.curve->isHidden()) return QStringLiteral("curve");
        if (!form.readout->isHidden()) return QStringLiteral("live");
        return QStringLiteral("other");
    };
    QSize closedAt;
    {
        MainWindow form(keptOptions());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.menus->trendAction->trigger();  // another view first: the last one counts
        showView(form);
        if (size.isValid()) form.resize(size);
        form.tick();
        closedAt = form.size();
        form.close();
    }
    MainWindow next(keptOptions());
    next.show();
    QVERIFY(QTest::qWaitForWindowExposed(&next));
    next.tick();
    QCOMPARE(next.size(), closedAt);
    QCOMPARE(viewShown(next), view);

    // A window that keeps nothing opens as designed, in the live view.
    MainWindow plain(manualOptions());
    plain.tick();
    QCOMPARE(plain.size(), plain.minimumSize());
    QCOMPARE(viewShown(plain), QStringLiteral("live"));
}

// 文件 → 最近的记录: the recordings made or opened, newest first, in this window and the next;
// choosing one opens it for review. The recording question starts in the folder of the last.
void WindowGrowsTest::recordingsMadeOrOpenedAreOfferedAgain() {
    const QString folder = files_.filePath(QStringLiteral("recent"));
    QVERIFY(QDir().mkpath(folder));
    const QString first = QDir(folder).filePath(QStringLiteral("first.csv"));
    const QString second = QDir(folder).filePath(QStringLiteral("second.csv"));
    {
        auto dialogs = std::make_shared<ScriptedDialogs>();
        MainWindow form(keptOptions(dialogs));
        QCOMPARE(entriesOf(form.recentMenu), QStringList{QStringLiteral("（无）")});
        pretendLinked(form);
        for (const QString& path : {first, second}) {
            dialogs->recordingFileName = path;
            form.menus->startRecordingAction->trigger();
            QVERIFY(form.recording->isRecording());
            handOver(form, liveFrame(300, 0x11));
            form.menus->stopRecordingAction->trigger();
        }
        QCOMPARE(entriesOf(form.recentMenu),
                 (QStringList{QDir::toNativeSeparators(second), QDir::toNativeSeparators(first)}));
    }
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow next(keptOptions(dialogs));
    QCOMPARE(next.recentMenu->title(), QStringLiteral("最近的记录"));
    QCOMPARE(entriesOf(next.recentMenu),
             (QStringList{QDir::toNativeSeparators(second), QDir::toNativeSeparators(first)}));
    next.menus->startRecordingAction->trigger();  // cancelled: only the question is looked at
    QCOMPARE(QFileInfo(dialogs->suggestedRecordingPath).absolutePath(), folder);

    // The older one chosen: reviewed in the trend, and first in the list from now.
    next.recentMenu->actions().at(1)->trigger();
    QVERIFY(!next.trend->isHidden());
    QVERIFY(QTest::qWaitFor([&] { return !next.recording->isLoadingReview(); }, 10000));
    QVERIFY(next.trend->isReviewing());
    QCOMPARE(entriesOf(next.recentMenu),
             (QStringList{QDir::toNativeSeparators(first), QDir::toNativeSeparators(second)}));
}

// While a recording runs the status frame's caption line says REC; the recording line's rows and
// its tip's are the same count after every reading; once it stops the mark goes.
void WindowGrowsTest::recordingMarkAndItsTipSayTheSameRows() {
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(openLineOptions(dialogs));
    pretendLinked(form);
    QVERIFY(form.status->recordingMark->isHidden());
    dialogs->recordingFileName = files_.filePath(QStringLiteral("marked.csv"));
    form.menus->startRecordingAction->trigger();
    QVERIFY(form.recording->isRecording());
    for (int rows = 1; rows <= 5; ++rows) {
        handOver(form, liveFrame(300 + rows, 0x11));
        QCOMPARE(form.recording->recordingRows(), qint64(rows));
        QVERIFY(!form.status->recordingMark->isHidden());
        QVERIFY2(form.status->recordingMark->text().startsWith(QStringLiteral("● REC ")),
                 qPrintable(form.status->recordingMark->text()));
        QVERIFY(form.status->recordingLabel->text().contains(QStringLiteral("%1行").arg(rows)));
        const QString tip = form.status->recordingLabel->toolTip();
        QVERIFY2(tip.contains(QStringLiteral("已写入 %1 行").arg(rows)), qPrintable(tip));
        QVERIFY(tip.startsWith(dialogs->recordingFileName.value()));
        QCOMPARE(form.status->recordingMark->toolTip(), tip);
    }
    form.menus->stopRecordingAction->trigger();
    QVERIFY(form.status->recordingMark->isHidden());
    QVERIFY(form.status->recordingLabel->toolTip().contains(QStringLiteral("已写入 5 行")));
}

// A place as large as a maximized window gives it: the name and the figure large, an alarm's
// whole text over as many lines as it takes, a meter that went away greyed with no AC/DC and
// no red.
void WindowGrowsTest::overviewPlacesReadAcrossARoom_data() {
    QTest::addColumn<bool>("linked");
    QTest::addColumn<QString>("alarm");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("acdc");
    QTest::addColumn<QString>("band");  // the alarm band's whole text; empty: none
    const QString longAlarm =
        QStringLiteral("报警：高于上限 30.0 A（45.2 A），已持续 2 分 13 秒，峰值 48.9 A");
    QTest::newRow("linked, no alarm")
        << true << QString() << QStringLiteral("已连接") << QStringLiteral("AC") << QString();
    QTest::newRow("linked, a long alarm")
        << true << longAlarm << QStringLiteral("已连接") << QStringLiteral("AC")
        << QStringLiteral("m1：") + longAlarm;
    QTest::newRow("gone, its alarm not shown")
        << false << longAlarm << QStringLiteral("未连接") << QString() << QString();
    QTest::newRow("gone") << false << QString() << QStringLiteral("未连接") << QString()
                          << QString();
}

void WindowGrowsTest::overviewPlacesReadAcrossARoom() {
    QFETCH(bool, linked);
    QFETCH(QString, alarm);
    QFETCH(QString, link);
    QFETCH(QString, acdc);
    QFETCH(QString, band);
    OverviewPanel panel(nullptr);
    panel.resize(1700, 940);
    panel.setMeters({QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3")});
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    for (int index = 0; index < 3; ++index) {
        panel.showLinked(index, true);
        panel.showReading(index, clampMeterModel().decodeReading(4520, 0x12));
    }
    panel.showAlarm(0, alarm);
    if (!linked) panel.showLinked(0, false);

    auto* place = static_cast<FrameControl*>(panel.placeOf(0));
    const PlaceShown shown = shownIn(place);
    QCOMPARE(shown.link, link);
    QCOMPARE(shown.acdc, acdc);
    QCOMPARE(shown.figure, linked ? QStringLiteral("45.20") : QStringLiteral("----"));
    QCOMPARE(place->alarmText(), band);
    // The name is large: the caption's type is at least twice the window's.
    QVERIFY(place->fontInfo().pixelSize() >= 2 * panel.fontInfo().pixelSize());
    const auto* figure = place->findChild<OverviewReadout*>();
    // The figure fills the place's width, larger than the big readout's own.
    QVERIFY(figure->width() > TwipPlacement::toPixelsX(place, 7335));
    // Everything lies under the band, however many lines it takes.
    QVERIFY(figure->geometry().top() >= place->alarmBandHeight());
    for (const char* name : {"linkLabel", "acdcLabel"})
        QVERIFY(labelIn(place, name)->geometry().top() >= place->alarmBandHeight());
    if (!band.isEmpty()) {
        const QFontMetrics metrics(place->font());
        QVERIFY(place->alarmBandHeight() >= 2 * metrics.height());
    }
    // A meter that went away is greyed: its figure and words in the disabled colour.
    const QColor text = place->palette().color(QPalette::WindowText);
    QCOMPARE(text == panel.palette().color(QPalette::Disabled, QPalette::WindowText), !linked);
    // The others are as they were.
    QCOMPARE(shownIn(panel.placeOf(1)).link, QStringLiteral("已连接"));
}

QTEST_MAIN(WindowGrowsTest)
#include "test_window_grows.moc"
