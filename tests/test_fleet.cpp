// Several meters at once, each linked on its own port, named, read at its own pace whatever the
// others do, with the tick driven by hand: over real pseudo-terminals with simulated meters, and
// on fake lines where the bytes on the wire play no part.

#include "fake_meters.h"
#include "meter_simulator.h"
#include "publish/topics.h"
#include "session/meter_fleet.h"

#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <map>

namespace {

// Each meter reads a constant of its own: 1.00 A, 2.00 A, 3.00 A.
constexpr int kMeters = 3;
constexpr int kPeriodTicks = 51;

// What the fleet's sessions hand on: for each meter, the tick each reading came on.
class ReadingLog : public ReadingSink {
  public:
    ReadingLog(const int& tick, int expectedCount) : tick_(tick), expectedCount_(expectedCount) {}
    void readingArrived(const Reading& reading, const ReadingTime& at) override {
        (void)at;
        if (int(reading.count) != expectedCount_) ++foreign;
        ticks.push_back(tick_);
    }
    std::vector<int> ticks;
    int foreign = 0;  // readings that were not this meter's

  private:
    const int& tick_;
    int expectedCount_;
};

}  // namespace

class FleetTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void init();
    void cleanup();
    void everyMeterLinksOnItsOwnPortWithItsPortsName();
    void unpluggingOneLeavesTheOthersReading();
    void aMisbehavingMeterDoesNotHoldUpTheOthers_data();
    void aMisbehavingMeterDoesNotHoldUpTheOthers();
    void oneDeviceMappedTwiceIsReadOnce();
    void namesFollowTheIdentityAndStayApart();
    void namesStayApartInTopicsAndClientIds();

  private:
    [[nodiscard]] PortMap threeMeters() const;
    // Ticks the fleet (and counts the ticks) until done; false after 30 s.
    bool tickUntil(MeterFleet& fleet, const std::function<bool()>& done);
    void attachLogs(MeterFleet& fleet);

    std::unique_ptr<QTemporaryDir> dir_;
    std::vector<std::unique_ptr<MeterSimulator>> meters_;
    std::vector<std::unique_ptr<ReadingLog>> logs_;
    int tick_ = 0;
};

void FleetTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    meters_.clear();
    logs_.clear();
    tick_ = 0;
    for (int k = 1; k <= kMeters; ++k) {
        auto meter = std::make_unique<MeterSimulator>();
        QString error;
        QVERIFY2(meter->start(dir_->filePath(QStringLiteral("m%1").arg(k)), &error),
                 qPrintable(error));
        LiveScript live;
        live.count = 100 * k;
        live.statusByte = 0x12;  // A, two decimals
        meter->setLiveScript(live);
        meters_.push_back(std::move(meter));
    }
}

void FleetTest::cleanup() {
    logs_.clear();
    meters_.clear();
    dir_.reset();
}

// Ports 1..3 hold the meters, port 4 a device that is not there.
PortMap FleetTest::threeMeters() const {
    PortMap ports = PortMap::empty();
    for (int k = 1; k <= kMeters; ++k)
        ports.setDevice(k, meters_[std::size_t(k - 1)]->devicePath());
    ports.setDevice(4, dir_->filePath(QStringLiteral("absent")));
    return ports;
}

bool FleetTest::tickUntil(MeterFleet& fleet, const std::function<bool()>& done) {
    return QTest::qWaitFor(
        [&] {
            if (done()) return true;
            ++tick_;
            fleet.tick();
            return done();
        },
        30000);
}

void FleetTest::attachLogs(MeterFleet& fleet) {
    for (int index = 0; index < kMeters; ++index) {
        logs_.push_back(std::make_unique<ReadingLog>(tick_, 100 * (index + 1)));
        fleet.session(index).attach(logs_.back().get());
    }
}

// Meter 2 is plugged in only once the others read: each meter links on its own port under its
// port's name, and the port that held no meter is probed until it does.
void FleetTest::everyMeterLinksOnItsOwnPortWithItsPortsName() {
    meters_[1]->unplug();
    MeterFleet fleet(threeMeters(), FleetMode::EachPort, MeterFleetOptions{false, {}, {}, {}});
    QCOMPARE(fleet.size(), kMeters + 1);
    QVERIFY(fleet.problems().isEmpty());
    QSignalSpy linked(&fleet, &MeterFleet::meterLinked);
    attachLogs(fleet);
    fleet.start();
    QVERIFY(tickUntil(fleet,
                      [&] { return logs_[0]->ticks.size() >= 2 && logs_[2]->ticks.size() >= 2; }));
    QCOMPARE(fleet.linkedMeters(), (std::vector<int>{0, 2}));
    QString error;
    QVERIFY2(meters_[1]->start(dir_->filePath(QStringLiteral("m2")), &error), qPrintable(error));
    QVERIFY(tickUntil(fleet, [&] { return linked.size() == kMeters; }));

    std::map<int, QStringList> seen;
    for (const QList<QVariant>& signal : linked) {
        seen[signal.at(0).toInt()] = {signal.at(1).toString(), signal.at(2).toString()};
    }
    for (int index = 0; index < kMeters; ++index) {
        const QString device = meters_[std::size_t(index)]->devicePath();
        QCOMPARE(seen[index], (QStringList{QStringLiteral("m%1").arg(index + 1), device}));
        QCOMPARE(fleet.session(index).linkedDevice(), device);
    }
    QCOMPARE(fleet.linkedMeters(), (std::vector<int>{0, 1, 2}));
    // Each session reads its own meter only.
    QVERIFY(tickUntil(fleet, [&] {
        return std::all_of(logs_.begin(), logs_.end(),
                           [](const auto& log) { return log->ticks.size() >= 3; });
    }));
    for (const auto& log : logs_) QCOMPARE(log->foreign, 0);
}

// On fake lines: meter 2 unplugged is lost alone while the others go on reading, and plugged in
// again it is found again on its port.
void FleetTest::unpluggingOneLeavesTheOthersReading() {
    FakeMeters fake;
    PortMap ports = PortMap::empty();
    for (int k = 1; k <= kMeters; ++k) {
        const QString device = QStringLiteral("/dev/fake-m%1").arg(k);
        ports.setDevice(k, device);
        fake.meter(device).count = 100 * k;
    }
    MeterFleet fleet(ports, FleetMode::EachPort, fake.fleetOptions());
    QSignalSpy linked(&fleet, &MeterFleet::meterLinked);
    QSignalSpy lost(&fleet, &MeterFleet::meterLost);
    attachLogs(fleet);
    fleet.start();
    const auto tickUntil = [&](const std::function<bool()>& done) {
        return fake.tickUntil(fleet, [&] {
            tick_ = fake.ticks;
            return done();
        });
    };
    QVERIFY(tickUntil([&] { return linked.size() == kMeters; }));
    QVERIFY(tickUntil([&] { return logs_[1]->ticks.size() >= 2; }));

    fake.meter(QStringLiteral("/dev/fake-m2")).plugged = false;
    QVERIFY(tickUntil([&] { return lost.size() == 1; }));
    QCOMPARE(lost.first().at(0).toInt(), 1);
    QCOMPARE(lost.first().at(1).toString(), QStringLiteral("fake-m2"));
    const std::size_t m2Readings = logs_[1]->ticks.size();
    const std::size_t m1Before = logs_[0]->ticks.size();
    const std::size_t m3Before = logs_[2]->ticks.size();
    QVERIFY(tickUntil([&] {
        return logs_[0]->ticks.size() >= m1Before + 4 && logs_[2]->ticks.size() >= m3Before + 4;
    }));
    QCOMPARE(logs_[1]->ticks.size(), m2Readings);
    QCOMPARE(fleet.linkedMeters(), (std::vector<int>{0, 2}));

    fake.meter(QStringLiteral("/dev/fake-m2")).plugged = true;
    QVERIFY(tickUntil([&] { return logs_[1]->ticks.size() > m2Readings; }));
    QCOMPARE(fleet.linkedMeters(), (std::vector<int>{0, 1, 2}));
    for (const auto& log : logs_) QCOMPARE(log->foreign, 0);
}

void FleetTest::aMisbehavingMeterDoesNotHoldUpTheOthers_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("floods its line") << QStringLiteral("flood");
    QTest::newRow("falls silent") << QStringLiteral("silent");
    QTest::newRow("answers a byte at a time, slowly") << QStringLiteral("slow");
}

// Meter 2 misbehaves once linked; meters 1 and 3 keep one reading a period, none late by a period.
void FleetTest::aMisbehavingMeterDoesNotHoldUpTheOthers() {
    QFETCH(QString, fault);
    MeterFleet fleet(threeMeters(), FleetMode::EachPort, MeterFleetOptions{false, {}, {}, {}});
    QSignalSpy linked(&fleet, &MeterFleet::meterLinked);
    attachLogs(fleet);
    fleet.start();
    QVERIFY(tickUntil(fleet, [&] { return linked.size() == kMeters; }));
    QVERIFY(tickUntil(fleet,
                      [&] { return logs_[0]->ticks.size() >= 1 && logs_[2]->ticks.size() >= 1; }));
    MeterSimulator& bad = *meters_[1];
    if (fault == QLatin1String("flood")) bad.setFlood(true);
    if (fault == QLatin1String("silent")) bad.setAnswering(false);
    if (fault == QLatin1String("slow")) bad.setBytePaceMs(60);
    const std::size_t first = logs_[0]->ticks.size();
    const std::size_t third = logs_[2]->ticks.size();
    QVERIFY(tickUntil(fleet, [&] {
        return logs_[0]->ticks.size() >= first + 8 && logs_[2]->ticks.size() >= third + 8;
    }));
    for (const std::size_t index : {std::size_t(0), std::size_t(2)}) {
        const std::vector<int>& ticks = logs_[index]->ticks;
        const std::size_t from = index == 0 ? first : third;
        for (std::size_t i = from; i < ticks.size(); ++i) {
            const int gap = ticks[i] - ticks[i - 1];
            QVERIFY2(
                gap < 2 * kPeriodTicks,
                qPrintable(
                    QStringLiteral("meter %1: %2 ticks between readings").arg(index + 1).arg(gap)));
        }
        QCOMPARE(logs_[index]->foreign, 0);
    }
}

// Port 2 names meter 1 through a second symlink: it is not read twice, and the map's fault is said.
void FleetTest::oneDeviceMappedTwiceIsReadOnce() {
    const QString alias = dir_->filePath(QStringLiteral("alias"));
    QVERIFY(QFile::link(meters_[0]->slavePath(), alias));
    PortMap ports = PortMap::empty();
    ports.setDevice(1, meters_[0]->devicePath());
    ports.setDevice(2, alias);
    ports.setDevice(3, meters_[2]->devicePath());
    MeterFleet fleet(ports, FleetMode::EachPort, MeterFleetOptions{false, {}, {}, {}});
    QCOMPARE(fleet.size(), 2);
    QCOMPARE(fleet.meter(0).port, 1);
    QCOMPARE(fleet.meter(1).port, 3);
    QCOMPARE(fleet.problems(),
             QStringList{QStringLiteral("ports 1 and 2 both lead to %1: only port 1 is read")
                             .arg(meters_[0]->slavePath())});
}

void FleetTest::namesFollowTheIdentityAndStayApart() {
    MeterFleet fleet(threeMeters(), FleetMode::EachPort, MeterFleetOptions{false, {}, {}, {}});
    QSignalSpy renamed(&fleet, &MeterFleet::meterRenamed);
    QSignalSpy problems(&fleet, &MeterFleet::problemFound);
    fleet.setName(meters_[0]->devicePath(), QStringLiteral(" L1 "));
    fleet.setName(meters_[2]->devicePath(), QStringLiteral("L3"));
    QCOMPARE(fleet.meter(0).name, QStringLiteral("L1"));
    QCOMPARE(fleet.meter(1).name, QStringLiteral("m2"));
    QCOMPARE(fleet.meter(2).name, QStringLiteral("L3"));
    QCOMPARE(fleet.meter(3).name, QStringLiteral("absent"));
    QCOMPARE(renamed.size(), 2);
    QVERIFY(problems.isEmpty());

    // A name given twice: the later port's meter keeps it with its port number.
    fleet.setName(meters_[2]->devicePath(), QStringLiteral("L1"));
    QCOMPARE(fleet.meter(0).name, QStringLiteral("L1"));
    QCOMPARE(fleet.meter(2).name, QStringLiteral("L1-3"));
    QCOMPARE(problems.size(), 1);
    QVERIFY2(problems.first().at(0).toString().startsWith(
                 QStringLiteral("the name L1 is given to more than one meter")),
             qPrintable(problems.first().at(0).toString()));

    // An empty name gives the port's short name back.
    fleet.setName(meters_[2]->devicePath(), QString());
    QCOMPARE(fleet.meter(2).name, QStringLiteral("m3"));
}

// Names that a topic level holds alike (L/1, L_1, L+1 are all L_1 there) stay apart in the
// topics and client ids each meter publishes under.
void FleetTest::namesStayApartInTopicsAndClientIds() {
    MeterFleet fleet(threeMeters(), FleetMode::EachPort, MeterFleetOptions{false, {}, {}, {}});
    QSignalSpy problems(&fleet, &MeterFleet::problemFound);
    const QStringList names = {QStringLiteral("L/1"), QStringLiteral("L_1"), QStringLiteral("L+1")};
    for (int k = 0; k < 3; ++k) fleet.setName(meters_[std::size_t(k)]->devicePath(), names[k]);
    QSet<QString> topics;
    QSet<QString> clientIds;
    for (int index = 0; index < fleet.size(); ++index) {
        topics.insert(meterTopicPrefix(QStringLiteral("plant"), fleet.meter(index).name));
        clientIds.insert(meterClientId(QStringLiteral("reader"), fleet.meter(index).name));
    }
    QCOMPARE(topics.size(), fleet.size());
    QCOMPARE(clientIds.size(), fleet.size());
    QCOMPARE(fleet.meter(0).name, QStringLiteral("L/1"));
    QCOMPARE(fleet.meter(1).name, QStringLiteral("L_1-2"));
    QCOMPARE(fleet.meter(2).name, QStringLiteral("L+1-3"));
    QVERIFY(!problems.isEmpty());
    QVERIFY2(problems.first().at(0).toString().startsWith(
                 QStringLiteral("the names L/1 and L_1 are one in MQTT topics and client ids")),
             qPrintable(problems.first().at(0).toString()));
}

QTEST_GUILESS_MAIN(FleetTest)
#include "test_fleet.moc"
