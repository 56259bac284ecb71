// Each meter's rolling 15-minute demand in the window: a line on its overview place and, for the
// viewed meter, in the status frame. Two meters on fake lines, stepped by hand on a clock the test
// moves; every figure is the mean of the readings the meter sent, worked out by hand.

#include "fake_meters.h"
#include "protocol/clamp_meter_model.h"
#include "ui/overview_panel.h"
#include "ui/status_panel.h"
#include "ui/window_demand.h"

#include <QLabel>
#include <QtTest>

namespace {

const QString kM1 = QStringLiteral("/dev/fake-m1");
const QString kM2 = QStringLiteral("/dev/fake-m2");

// How many live readings a session has handed on.
class ReadingCount : public ReadingSink {
  public:
    void readingArrived(const Reading&, const ReadingTime&) override { ++count; }
    int count = 0;
};

// The status and overview frames at their sizes in the window, with two meters' places.
struct DemandWindow {
    DemandWindow() : status(new StatusPanel(&host)), overview(new OverviewPanel(&host)) {
        host.resize(830, 700);
        status->setGeometry(8, 512, 161, 81);
        overview->setGeometry(180, 16, 625, 553);
        overview->setMeters({QStringLiteral("fake-m1"), QStringLiteral("fake-m2")});
        demand = new WindowDemand(*status, *overview, &host);
        host.show();
    }
    [[nodiscard]] QString placeLine(int index) const {
        return overview->placeOf(index)->findChild<QLabel*>(QStringLiteral("demandLabel"))->text();
    }
    // What a user reads: the status frame's line, then each place's.
    [[nodiscard]] QStringList shown() const {
        return {status->demandLabel->text(), placeLine(0), placeLine(1)};
    }
    QWidget host;
    StatusPanel* status;
    OverviewPanel* overview;
    WindowDemand* demand = nullptr;
};

}  // namespace

class WindowDemandTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void eachMeterShowsItsRollingDemand();
};

void WindowDemandTest::eachMeterShowsItsRollingDemand() {
    FakeMeters fake;
    PortMap ports = PortMap::empty();
    ports.setDevice(1, kM1);
    ports.setDevice(2, kM2);
    fake.meter(kM1).count = 452;  // 4.52 A
    fake.meter(kM2).count = 904;  // 9.04 A
    MeterFleet fleet(ports, FleetMode::EachPort, fake.drivenFleetOptions());
    ReadingCount second;
    fleet.session(1).attach(&second);
    DemandWindow w;
    w.demand->useFleet(&fleet);
    w.demand->setViewedMeter(1);
    QCOMPARE(w.shown(), (QStringList{"15分钟需量：--", "需量 --", "需量 --"}));

    fleet.start();
    // Two readings of meter 2 at 9.04 A, then two at 13.56 A: the mean of the four. Under 90 % of
    // the quarter hour is covered yet: the star says so.
    while (second.count < 2) QVERIFY(fake.wake(fleet));
    fake.meter(kM2).count = 1356;
    while (second.count < 4) QVERIFY(fake.wake(fleet));
    QCOMPARE(w.shown().at(0), QStringLiteral("15分钟需量：11.30 A*"));
    QCOMPARE(w.shown().at(2), QStringLiteral("需量 11.30 A*"));
    QVERIFY(w.overview->placeOf(1)->findChild<QLabel*>(QStringLiteral("demandLabel"))->isVisible());
    QVERIFY2(w.shown().at(1).startsWith(QStringLiteral("需量 4.52 A")),
             qPrintable(w.shown().at(1)));

    // An overload has no value: what was measured is a lower bound, said with "≥".
    fake.meter(kM2).count = ClampMeterModel::kOverloadCount;
    while (second.count < 5) QVERIFY(fake.wake(fleet));
    QCOMPARE(w.shown().at(0), QStringLiteral("15分钟需量：≥11.30 A*"));

    // Sixteen minutes later the readings before them have left the window (the overload too), and
    // the readings cover it whole: no star.
    fake.meter(kM2).count = 904;
    QVERIFY(fake.wakeUntil(fleet, fake.nowMs() + 16 * 60000));
    QCOMPARE(w.shown().at(1), QStringLiteral("需量 4.52 A"));
    QCOMPARE(w.shown().at(2), QStringLiteral("需量 9.04 A"));

    // The status frame follows the viewed meter, whichever meter read last.
    w.demand->setViewedMeter(0);
    QCOMPARE(w.shown().at(0), QStringLiteral("15分钟需量：4.52 A"));
    const int before = second.count;
    while (second.count == before) QVERIFY(fake.wake(fleet));
    QCOMPARE(w.shown().at(0), QStringLiteral("15分钟需量：4.52 A"));
    fleet.session(1).detach(&second);
    w.demand->useFleet(nullptr);
}

QTEST_MAIN(WindowDemandTest)
#include "test_window_demand.moc"
