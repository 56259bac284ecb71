// The application shell: checked 16-bit state, start-up, the tick with its periods and lamp,
// the views' panels and buttons.

#include "app/color_values.h"
#include "app/form1.h"
#include "display/curve_chart.h"
#include "history/history_dialogs.h"

#include "test_support.h"

#include <QtTest>

namespace {

// Runs ticks until the next period end has been handled (watchdogTick back at 0).
void runToPeriodEnd(Form1& form) {
    do {
        form.MainTimer1_Timer();
    } while (form.state.watchdogTick != 0);
}

}  // namespace

class AppTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void int16RaisesInsteadOfWrapping_data();
    void int16RaisesInsteadOfWrapping();
    void arraysRaiseOutsideTheirBounds();
    void flagsHoldMinusOneOrZero();
    void freshStartShowsTheRealTimeViewUnlinked();
    void periodEndsBlinkTheLampAndRaiseRequests();
    void viewPressHoldsRequestsForTwoMorePeriods();
    void holdTickStopsAtItsLargestValue();
    void failingPollStepEndsTheTickOnly();
    void viewsShowExactlyOnePanel();
    void command7StaysDisabled();
};

void AppTest::int16RaisesInsteadOfWrapping_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("delta");
    QTest::addColumn<bool>("raises");
    QTest::newRow("32766 + 1") << 32766 << 1 << false;
    QTest::newRow("32767 + 1") << 32767 << 1 << true;
    QTest::newRow("-32768 - 1") << -32768 << -1 << true;
    QTest::newRow("-32767 - 1") << -32767 << -1 << false;
    QTest::newRow("0 + 40000") << 0 << 40000 << true;
}

void AppTest::int16RaisesInsteadOfWrapping() {
    QFETCH(int, start);
    QFETCH(int, delta);
    QFETCH(bool, raises);
    Int16 v = start;
    try {
        v += delta;
        QVERIFY(!raises);
        QCOMPARE(int(v), start + delta);
    } catch (const RuntimeError& e) {
        QVERIFY(raises);
        QCOMPARE(e.number(), kErrOverflow);
        QCOMPARE(int(v), start);  // nothing was stored
    }
    // Storing a byte pair of 0x80 or more into a 16-bit value raises too.
    QVERIFY_THROWS_EXCEPTION(RuntimeError, Int16(0x80 * 256 + 0));
}

void AppTest::arraysRaiseOutsideTheirBounds() {
    CheckedArray<Int16, 201> store;
    store[200] = 7;
    QCOMPARE(int(store[200]), 7);
    for (int bad : {-1, 201, 32767}) {
        try {
            store[bad] = 1;
            QFAIL("index outside the array was accepted");
        } catch (const RuntimeError& e) {
            QCOMPARE(e.number(), kErrSubscriptOutOfRange);
        }
    }
}

void AppTest::flagsHoldMinusOneOrZero() {
    Flag f;
    QCOMPARE(f.value(), 0);
    f = true;
    QCOMPARE(f.value(), -1);
    f = false;
    QCOMPARE(f.value(), 0);
}

void AppTest::freshStartShowsTheRealTimeViewUnlinked() {
    Form1 form(manualOptions());
    QCOMPARE(form.windowTitle(), QStringLiteral("电流表"));
    QCOMPARE(form.Label3->text(), QStringLiteral("未连接"));
    QCOMPARE(form.Label1->text(), QString());
    QCOMPARE(form.Label6->text(), QString());
    QCOMPARE(form.Label7->text(), QString());
    QCOMPARE(int(form.state.statusByte), 34);
    QCOMPARE(int(form.state.probeIndex), 1);
    QCOMPARE(form.state.linkUp.value(), 0);
    QCOMPARE(form.state.viewActive.value(), 0);
    QCOMPARE(form.state.curveReady.value(), 0);
    for (int i = 0; i <= 50; ++i) QCOMPARE(int(form.state.portList[i]), 0);

    QVERIFY(form.Frame5->twips.visibleFlag());
    QVERIFY(!form.Frame6->twips.visibleFlag());
    QVERIFY(form.MSChart1->isHidden());
    QVERIFY(form.Text2->isHidden());
    QVERIFY(form.Picture1->isHidden());
    QVERIFY(form.Frame4->isHidden());
    QVERIFY(form.Label4->isHidden());
    QVERIFY(form.Label5->isHidden());
    // Places start-up and the real-time view set.
    QCOMPARE(form.Frame2->twips.height(), 8775);
    QCOMPARE(form.Frame3->twips.height(), 1215);
    QCOMPARE(form.Frame5->twips.left(), 360);
    QCOMPARE(form.Frame5->twips.top(), 1080);
    // Label1 lies below the visible part of the shortened status frame.
    QVERIFY(form.Label1->twips.top() >= form.Frame3->twips.height());

    // The curve was set up once and then hidden: 20 zeros, the rest empty.
    for (int i = 0; i < 20; ++i)
        QCOMPARE(form.state.curveValues[std::size_t(i)].kind, CurvePoint::Value);
    for (int i = 20; i <= 50; ++i)
        QCOMPARE(form.state.curveValues[std::size_t(i)].kind, CurvePoint::Empty);

    QVERIFY(!form.Command4->isEnabled());
    QVERIFY(!form.Command5->isEnabled());
    QVERIFY(!form.Command6->isEnabled());
    QCOMPARE(form.Shape1->fillColor(), kColorBlack);
}

void AppTest::periodEndsBlinkTheLampAndRaiseRequests() {
    Form1 form(manualOptions());
    // Unlinked: black and button face in turn, requests raised at every period end.
    const std::uint32_t unlinked[] = {kColorButtonFace, kColorBlack, kColorButtonFace};
    for (std::uint32_t expected : unlinked) {
        form.state.pendingF0 = false;
        form.state.pendingF3 = false;
        runToPeriodEnd(form);
        QCOMPARE(form.Shape1->fillColor(), expected);
        // The senders do nothing while unlinked, so each flag is either still raised or was
        // served (cleared) by a request turn of the same tick.
        QVERIFY(form.state.pendingF0.value() == -1 || form.state.requestTick == 0);
    }
    // The first period end comes on the 51st tick.
    Form1 fresh(manualOptions());
    for (int i = 0; i < 50; ++i) fresh.MainTimer1_Timer();
    QCOMPARE(fresh.Shape1->fillColor(), kColorBlack);
    QCOMPARE(fresh.state.pendingF3.value(), 0);
    fresh.MainTimer1_Timer();
    QCOMPARE(fresh.Shape1->fillColor(), kColorButtonFace);
    QCOMPARE(fresh.state.pendingF3.value(), -1);

    // Linked: the next period end paints green whatever the lamp held, then green and face.
    // No port is open here, so the request turn is kept from reaching the handshake (which would
    // find the port closed and take the link down again).
    deliver(form, QByteArray::fromHex("AAF0051200000000000D"));
    form.state.requestTick = 0;
    form.ProcessFrame();
    QCOMPARE(form.Label3->text(), QStringLiteral("已连接"));
    const std::uint32_t linked[] = {kColorGreen, kColorButtonFace, kColorGreen};
    for (std::uint32_t expected : linked) {
        do {
            form.state.requestTick = 0;
            form.MainTimer1_Timer();
        } while (form.state.watchdogTick != 0);
        QCOMPARE(form.Shape1->fillColor(), expected);
    }
}

void AppTest::viewPressHoldsRequestsForTwoMorePeriods() {
    Form1 form(manualOptions());
    runToPeriodEnd(form);  // holdTick is above 0 from here on
    runToPeriodEnd(form);
    runToPeriodEnd(form);
    form.Command3_Click();  // history: holdTick back to 0, requests held
    QCOMPARE(form.state.viewActive.value(), -1);
    QCOMPARE(int(form.state.holdTick), 0);

    struct Expect {
        bool viewActive;
        bool requestsRaised;
    };
    const Expect periods[] = {{true, false}, {true, false}, {false, false}, {false, true}};
    for (const Expect& e : periods) {
        form.state.pendingF0 = false;
        form.state.pendingF3 = false;
        // Stop the request turn from serving the flags within this period-end tick.
        form.state.requestTick = 0;
        runToPeriodEnd(form);
        QCOMPARE(form.state.viewActive.value(), e.viewActive ? -1 : 0);
        QCOMPARE(form.state.pendingF0.value(), e.requestsRaised ? -1 : 0);
        QCOMPARE(form.state.pendingF3.value(), e.requestsRaised ? -1 : 0);
    }
}

void AppTest::holdTickStopsAtItsLargestValue() {
    Form1 form(manualOptions());
    form.state.holdTick = 32767;
    form.state.viewActive = true;
    form.state.watchdogTick = 50;
    form.MainTimer1_Timer();  // a period end: no overflow, the hold is released
    QCOMPARE(int(form.state.holdTick), 32767);
    QCOMPARE(form.state.viewActive.value(), 0);
    QCOMPARE(int(form.state.watchdogTick), 0);
}

void AppTest::failingPollStepEndsTheTickOnly() {
    PortMap ports;
    ports.setDevice(3, QStringLiteral("/nonexistent/clampmeter-test-port"));
    Form1 form(manualOptions(ports));
    form.state.portList[1] = 3;  // the prober will try to open a device that is not there
    form.state.probeTick = 19;
    form.state.requestTick = 0;
    deliver(form, QByteArray::fromHex("AAF3050064110000000D"));
    const QSize designed = form.size();
    form.resize(designed + QSize(40, 30));

    form.MainTimer1_Timer();
    QCOMPARE(int(form.state.probeIndex), 2);          // the prober moved on before failing
    QCOMPARE(form.state.frameReady.value(), -1);      // the dispatcher did not run
    QCOMPARE(form.size(), designed + QSize(40, 30));  // nor did the size reset

    form.MainTimer1_Timer();  // the next tick runs as usual
    QCOMPARE(form.state.frameReady.value(), 0);
    QCOMPARE(int(form.state.statusByte), 0x11);
    // Offscreen windows have no frame, so the held outer size is the client size.
    QCOMPARE(form.size(), QSize(TwipPlacement::toPixelsX(&form, Form1::kOuterWidth),
                                TwipPlacement::toPixelsY(&form, Form1::kOuterHeight)));
}

void AppTest::viewsShowExactlyOnePanel() {
    Form1 form(manualOptions());
    const auto visiblePanels = [&form] {
        return int(!form.Frame5->isHidden()) + int(!form.MSChart1->isHidden()) +
               int(!form.Frame6->isHidden());
    };
    form.Command2_Click();
    QCOMPARE(visiblePanels(), 1);
    QVERIFY(!form.MSChart1->isHidden());
    QCOMPARE(form.state.curveReady.value(), -1);
    form.Command3_Click();
    QCOMPARE(visiblePanels(), 1);
    QVERIFY(!form.Frame6->isHidden());
    QCOMPARE(form.state.curveReady.value(), 0);
    QCOMPARE(form.Frame6->twips.width(), 9375);
    QCOMPARE(form.RichTextBox1->twips.height(), 7335);
    // With no meter linked nothing is sent, and the page shows the empty store.
    QCOMPARE(form.RichTextBox1->text(), QStringLiteral("                       电流值\r\n"));
    // The end of a read enables delete, save and print; the real-time view disables them.
    deliver(form, QByteArray::fromHex("AAF1050000400000000D"));
    form.state.requestTick = 0;
    form.ProcessFrame();
    QVERIFY(form.Command4->isEnabled() && form.Command5->isEnabled() && form.Command6->isEnabled());
    form.Command1_Click();
    QCOMPARE(visiblePanels(), 1);
    QVERIFY(!form.Frame5->isHidden());
    QVERIFY(!form.Command4->isEnabled() && !form.Command5->isEnabled() &&
            !form.Command6->isEnabled());
}

void AppTest::command7StaysDisabled() {
    Form1 form(manualOptions());
    form.Command2_Click();
    form.Command3_Click();
    deliver(form, QByteArray::fromHex("AAF1050000400000000D"));
    form.ProcessFrame();
    form.Command1_Click();
    QVERIFY(!form.Command7->isEnabled());
}

QTEST_MAIN(AppTest)
#include "test_app.moc"
