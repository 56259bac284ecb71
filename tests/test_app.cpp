// The application shell: checked 16-bit state, start-up, the tick with its periods and lamp,
// the views' panels and buttons.

#include "protocol/frames.h"
#include "scripted_dialogs.h"
#include "ui/color_values.h"
#include "ui/curve_chart.h"
#include "ui/history_panel.h"
#include "ui/main_window.h"
#include "ui/readout_widget.h"
#include "ui/status_panel.h"

#include "meter_simulator.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Runs the window's ticks until the next period end has been handled.
void runToPeriodEnd(MainWindow& form) {
    QSignalSpy periods(&form.session(), &MeterSession::periodEnded);
    while (periods.isEmpty()) form.tick();
}

}  // namespace

class AppTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void freshStartShowsTheRealTimeViewUnlinked();
    void periodEndsBlinkTheLampAndRaiseRequests();
    void viewPressHoldsRequestsForTwoMorePeriods();
    void holdTickStopsAtItsLargestValue();
    void failingPollStepEndsTheTickOnly();
    void viewsShowExactlyOnePanel();
    void printButtonCanBePressedWhereTheAboutButtonLies();
    void windowOpensAtItsDesignedSizeAndMayGrow();
    void framePlacedWithinTheScreen_data();
    void framePlacedWithinTheScreen();
};

void AppTest::freshStartShowsTheRealTimeViewUnlinked() {
    MainWindow form(manualOptions());
    QCOMPARE(form.windowTitle(), QStringLiteral("电流表"));
    // The icon is built into the program; a resource that failed to register gives none.
    QCOMPARE(form.windowIcon().availableSizes().value(0), QSize(32, 32));
    QCOMPARE(form.status->linkLabel->text(), QStringLiteral("未连接"));
    QCOMPARE(form.status->echoLabel->text(), QString());
    QCOMPARE(form.status->readStateLabel->text(), QString());
    QCOMPARE(form.status->readCountLabel->text(), QString());
    QCOMPARE(form.lastStatusByte(), 34);
    QVERIFY(!form.session().isLinked());
    QCOMPARE((form.curve->isCollecting() ? -1 : 0), 0);
    QCOMPARE(lineOf(form).openedPorts(), std::vector<int>{});  // no port mapped, none opened

    QVERIFY(form.readout->twips.visibleFlag());
    QVERIFY(!form.history->twips.visibleFlag());
    QVERIFY(form.curve->isHidden());
    // Places start-up and the real-time view set.
    QCOMPARE(form.contentFrame->twips.height(), 8775);
    QCOMPARE(form.status->twips.height(), 1215);
    QCOMPARE(form.readout->twips.left(), 360);
    QCOMPARE(form.readout->twips.top(), 1080);
    // The echo label lies below the visible part of the shortened status frame.
    QVERIFY(form.status->echoLabel->twips.top() >= form.status->twips.height());

    // The curve was set up once and then hidden: nothing read into it, every place empty.
    for (int i = 0; i <= 50; ++i)
        QCOMPARE(form.curve->samples()[std::size_t(i)].kind, CurvePoint::Empty);

    QVERIFY(!form.deleteButton->isEnabled());
    QVERIFY(!form.saveButton->isEnabled());
    QVERIFY(!form.printButton->isEnabled());
    QCOMPARE(form.status->linkLamp->fillColor(), kColorBlack);

    // Nothing is held back at the start: the first period end once a meter answers asks it.
    MainWindow onLine(openLineOptions());
    linkOnOpenLine(onLine);
    const std::size_t linkedAt = lineOf(onLine).sent().size();
    runToPeriodEnd(onLine);
    for (int i = 0; i < 8; ++i) onLine.tick();
    QCOMPARE(commandsSent(lineOf(onLine), linkedAt), (std::vector<int>{kCmdLink, kCmdLive}));
}

void AppTest::periodEndsBlinkTheLampAndRaiseRequests() {
    MainWindow form(manualOptions());
    // Unlinked: black and button face in turn, requests raised at every period end.
    const std::uint32_t unlinked[] = {kColorButtonFace, kColorBlack, kColorButtonFace};
    for (std::uint32_t expected : unlinked) {
        runToPeriodEnd(form);
        QCOMPARE(form.status->linkLamp->fillColor(), expected);
    }
    // The first period end comes on the 51st tick.
    MainWindow fresh(manualOptions());
    QSignalSpy freshPeriods(&fresh.session(), &MeterSession::periodEnded);
    for (int i = 0; i < 50; ++i) fresh.tick();
    QCOMPARE(fresh.status->linkLamp->fillColor(), kColorBlack);
    QCOMPARE(freshPeriods.count(), 0);
    fresh.tick();
    QCOMPARE(fresh.status->linkLamp->fillColor(), kColorButtonFace);
    QCOMPARE(freshPeriods.count(), 1);

    // Linked: the next period end paints green whatever the lamp held, then green and face.
    // No port is open here: the requests the last period end queued are served (to nobody) by
    // two request turns first, and every period end below is held back as a view press does,
    // so no handshake finds the port closed and takes the link down again.
    for (int i = 0; i < 8; ++i) form.tick();
    handOver(form, QByteArray::fromHex("AAF0051200000000000D"));
    QCOMPARE(form.status->linkLabel->text(), QStringLiteral("已连接"));
    const std::uint32_t linked[] = {kColorGreen, kColorButtonFace, kColorGreen};
    for (std::uint32_t expected : linked) {
        form.session().holdRequests();
        runToPeriodEnd(form);
        QCOMPARE(form.status->linkLamp->fillColor(), expected);
    }
    QCOMPARE(form.status->linkLabel->text(), QStringLiteral("已连接"));
}

void AppTest::viewPressHoldsRequestsForTwoMorePeriods() {
    MainWindow form(openLineOptions());
    runToPeriodEnd(form);  // holdTick is above 0 from here on
    runToPeriodEnd(form);
    runToPeriodEnd(form);
    for (int i = 0; i < 8; ++i) form.tick();  // the last period end's requests are served
    linkOnOpenLine(form);
    QVERIFY(form.session().isLinked());
    const TappedLine& line = lineOf(form);
    const std::size_t pressedAt = line.sent().size();
    form.showHistoryView();  // history: the hold's count back to 0, requests held
    QCOMPARE(commandsSent(line, pressedAt), std::vector<int>{kCmdStored});

    // Each period end's requests go out at the two request turns after it, unless held: the
    // view is active (its requests held) through the third period end after the press, which
    // releases the hold but asks nothing itself.
    const bool asks[] = {false, false, false, true, true};
    const std::vector<int> handshakeAndLive{kCmdLink, kCmdLive};
    for (const bool asked : asks) {
        const std::size_t before = line.sent().size();
        runToPeriodEnd(form);
        for (int i = 0; i < 8; ++i) form.tick();
        QCOMPARE(commandsSent(line, before), asked ? handshakeAndLive : std::vector<int>{});
    }
}

void AppTest::holdTickStopsAtItsLargestValue() {
    MainWindow form(openLineOptions());
    // More period ends than a 16-bit count holds, then a meter answers and a view is opened.
    QSignalSpy periods(&form.session(), &MeterSession::periodEnded);
    while (periods.count() < 32768) form.tick();
    linkOnOpenLine(form);
    form.session().holdRequests();
    const int heldAt = int(periods.count());
    while (periods.count() < heldAt + 1) form.tick();  // a period end: the hold is released
    // So the next period end asks the meter again (a fresh hold would still hold it).
    const std::size_t before = lineOf(form).sent().size();
    runToPeriodEnd(form);
    for (int i = 0; i < 8; ++i) form.tick();
    QCOMPARE(commandsSent(lineOf(form), before), (std::vector<int>{kCmdLink, kCmdLive}));
}

void AppTest::failingPollStepEndsTheTickOnly() {
    // Port 3 is free at the scan and gone by the time the prober opens it (the 20th tick).
    MeterSimulator meter;
    QVERIFY(meter.start());
    PortMap ports;
    ports.setDevice(3, meter.devicePath());
    MainWindow form(manualOptions(ports));
    QCOMPARE(lineOf(form).openedPorts(), std::vector<int>{3});  // the scan found it free
    meter.unplug();
    for (int i = 0; i < 19; ++i) form.tick();
    deliver(form, QByteArray::fromHex("AAF3050064110000000D"));
    // The ticks so far held the window at its size: as if something had changed it since.
    const QSize designed = form.size();
    form.setFixedSize(designed + QSize(40, 30));

    form.tick();
    QCOMPARE(lineOf(form).openedPorts(), std::vector<int>{3});  // the prober could not open it
    // The dispatcher did not run: the reading is neither shown nor echoed.
    QCOMPARE(form.lastStatusByte(), 34);
    QCOMPARE(form.status->echoLabel->text(), QString());
    QCOMPARE(form.size(), designed + QSize(40, 30));  // nor did the size reset

    form.tick();  // the next tick runs as usual
    QCOMPARE(form.lastStatusByte(), 0x11);
    // Offscreen windows have no frame, so the held outer size is the client size; the menu bar
    // adds its height.
    QVERIFY(form.menuBarHeight() > 0);
    QCOMPARE(form.size(), QSize(TwipPlacement::toPixelsX(&form, MainWindow::kOuterWidth),
                                TwipPlacement::toPixelsY(&form, MainWindow::kOuterHeight) +
                                    form.menuBarHeight()));
}

void AppTest::viewsShowExactlyOnePanel() {
    MainWindow form(manualOptions());
    const auto visiblePanels = [&form] {
        return int(!form.readout->isHidden()) + int(!form.curve->isHidden()) +
               int(!form.history->isHidden());
    };
    form.showCurveView();
    QCOMPARE(visiblePanels(), 1);
    QVERIFY(!form.curve->isHidden());
    QCOMPARE((form.curve->isCollecting() ? -1 : 0), -1);
    form.showHistoryView();
    QCOMPARE(visiblePanels(), 1);
    QVERIFY(!form.history->isHidden());
    QCOMPARE((form.curve->isCollecting() ? -1 : 0), 0);
    QCOMPARE(form.history->twips.width(), 9375);
    QCOMPARE(form.history->pageBox->twips.height(), 7335);
    // With no meter linked nothing is sent, and the page shows the empty store.
    QCOMPARE(form.history->pageBox->text(), QStringLiteral("                       电流值\r\n"));
    // The end of a read that found records enables delete, save and print; the real-time view
    // disables them.
    handOver(form, QByteArray::fromHex("AAF1050064120001000D"));
    handOver(form, QByteArray::fromHex("AAF1050000400000000D"));
    QVERIFY(form.deleteButton->isEnabled() && form.saveButton->isEnabled() &&
            form.printButton->isEnabled());
    form.showRealtimeView();
    QCOMPARE(visiblePanels(), 1);
    QVERIFY(!form.readout->isHidden());
    QVERIFY(!form.deleteButton->isEnabled() && !form.saveButton->isEnabled() &&
            !form.printButton->isEnabled());
}

void AppTest::printButtonCanBePressedWhereTheAboutButtonLies() {
    MainWindow form(manualOptions());
    form.showHistoryView();
    handOver(form, QByteArray::fromHex("AAF1050064120001000D"));  // a record to print
    handOver(form, QByteArray::fromHex("AAF1050000400000000D"));
    QVERIFY(form.printButton->isEnabled());
    QVERIFY(!form.aboutButton->isEnabled());
    // The about button lies inside the print button's face; every point of it belongs to print.
    const QRect about = form.aboutButton->geometry();
    for (const QPoint& p : {about.topLeft(), about.center(), about.bottomRight()}) {
        QCOMPARE(form.optionsFrame->childAt(p), form.printButton);
    }
}

void AppTest::windowOpensAtItsDesignedSizeAndMayGrow() {
    MainWindow form(manualOptions());
    form.tick();
    // The designed size is the least; no maximum: the window manager offers resizing and
    // maximize.
    QCOMPARE(form.minimumSize(), form.size());
    QCOMPARE(form.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QCOMPARE(form.size(), QSize(TwipPlacement::toPixelsX(&form, MainWindow::kOuterWidth),
                                TwipPlacement::toPixelsY(&form, MainWindow::kOuterHeight) +
                                    form.menuBarHeight()));
}

void AppTest::framePlacedWithinTheScreen_data() {
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("placed");
    const QRect laptop(0, 0, 1366, 768);
    QTest::newRow("fits where it is") << QRect(100, 100, 850, 600) << laptop << QPoint(100, 100);
    QTest::newRow("off the bottom right") << QRect(700, 400, 850, 700) << laptop << QPoint(516, 68);
    QTest::newRow("title bar above the top")
        << QRect(100, -30, 850, 700) << laptop << QPoint(100, 0);
    QTest::newRow("under a top panel")
        << QRect(100, 0, 850, 700) << QRect(0, 27, 1366, 741) << QPoint(100, 27);
    // 1366x768 at a scale factor of 1.25 is 1093x614: the window cannot fit, its title bar must.
    QTest::newRow("taller than the screen")
        << QRect(120, -40, 850, 700) << QRect(0, 0, 1093, 614) << QPoint(120, 0);
}

void AppTest::framePlacedWithinTheScreen() {
    QFETCH(QRect, frame);
    QFETCH(QRect, available);
    QFETCH(QPoint, placed);
    QCOMPARE(placeFrameWithin(frame, available), placed);
}

QTEST_MAIN(AppTest)
#include "test_app.moc"
