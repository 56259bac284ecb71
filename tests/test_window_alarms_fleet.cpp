// The window's alarms with several meters: every meter of a fleet judged under its own settings
// (kept per meter, else the general ones), over pseudo-terminals with simulated meters. The
// readout frame says the viewed meter's alarm, the status frame any meter's naming it, the
// overview is told per meter, the events name the meter and go to one file beside a several-meter
// recording, and once a fleet of one takes the fleet's place its meter is judged by the general
// settings.

#include "alarm_test_support.h"
#include "meter_simulator.h"
#include "scripted_dialogs.h"
#include "session/meter_fleet.h"
#include "storage/alarm_events.h"
#include "storage/recording_file.h"
#include "ui/alarm_dialog.h"
#include "ui/readout_widget.h"
#include "ui/status_panel.h"
#include "ui/trend_view.h"
#include "ui/window_alarms.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

namespace {

// A fleet on the serial ports of its map, ticked by the test.
[[nodiscard]] MeterFleetOptions tickedByHand() {
    MeterFleetOptions options;
    options.runTimer = false;
    return options;
}

QStringList fileLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// The window's side of the alarms, made as the window makes it: the readout and status frames at
// their sizes in the window, the trend, the dialogs the test answers and a bell the test hears.
// The fleets it is given outlive it.
struct AlarmWindow {
    AlarmWindow()
        : readout(new ReadoutPanel(&host)),
          status(new StatusPanel(&host)),
          trend(new TrendView(&host)) {
        host.resize(830, 700);
        readout->setGeometry(24, 72, 593, 433);
        status->setGeometry(8, 512, 161, 81);
        trend->setGeometry(180, 16, 625, 553);
        alarms = new WindowAlarms(*readout, *status, *trend, dialogs, sound, &host);
        host.show();
    }
    // The dialogs outlive the widgets (and the alarms, the host's child).
    ScriptedDialogs dialogs;
    std::shared_ptr<CountingSound> sound = std::make_shared<CountingSound>();
    QWidget host;
    ReadoutPanel* readout;
    StatusPanel* status;
    TrendView* trend;
    WindowAlarms* alarms = nullptr;
};

// How many live readings a session has handed on.
class ReadingCount : public ReadingSink {
  public:
    void readingArrived(const Reading&, const ReadingTime&) override { ++count; }
    int count = 0;
};

}  // namespace

class WindowAlarmsFleetTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void eachMeterIsJudgedByItsOwnLimits();
    void statusFrameCountsTheMetersInAlarm();
    void keptSettingsThatCannotWorkAreSaidForTheirMeter();
    void settingsDialogNamesTheMeter();

  private:
    // Three meters (ports 1..3) reading the given currents in amperes; meter 2 may ramp instead.
    void startMeters(const std::vector<double>& amperes, bool rampSecond = false);
    [[nodiscard]] PortMap fleetPorts() const;
    // Ticks the fleet and another one still reading (as their timers would) until done.
    bool tickUntil(MeterFleet& fleet, MeterFleet* other, const std::function<bool()>& done);

    std::unique_ptr<QTemporaryDir> dir_;
    std::vector<std::unique_ptr<MeterSimulator>> meters_;
};

void WindowAlarmsFleetTest::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
}

void WindowAlarmsFleetTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // Each test keeps its settings in a folder of its own.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       dir_->filePath(QStringLiteral("config")));
}

void WindowAlarmsFleetTest::cleanup() {
    meters_.clear();
    dir_.reset();
}

void WindowAlarmsFleetTest::startMeters(const std::vector<double>& amperes, bool rampSecond) {
    for (std::size_t k = 0; k < amperes.size(); ++k) {
        auto meter = std::make_unique<MeterSimulator>();
        QString error;
        QVERIFY2(meter->start(dir_->filePath(QStringLiteral("m%1").arg(k + 1)), &error),
                 qPrintable(error));
        LiveScript live;
        live.count = int(std::lround(amperes[k] * 100));
        live.statusByte = 0x12;  // A, two decimals
        if (rampSecond && k == 1) {
            // A saw: 10.00 A rising by 1.00 A a reading to 19.00 A, then down to 10.00 A again.
            live.shape = Waveform::Ramp;
            live.count = 1000;
            live.amplitude = 1000;
            live.periodRequests = 10;
        }
        meter->setLiveScript(live);
        meters_.push_back(std::move(meter));
    }
}

PortMap WindowAlarmsFleetTest::fleetPorts() const {
    PortMap ports = PortMap::empty();
    for (int k = 1; k <= 3; ++k) ports.setDevice(k, meters_[std::size_t(k - 1)]->devicePath());
    return ports;
}

bool WindowAlarmsFleetTest::tickUntil(MeterFleet& fleet, MeterFleet* other,
                                      const std::function<bool()>& done) {
    return QTest::qWaitFor(
        [&] {
            if (done()) return true;
            fleet.tick();
            if (other) other->tick();
            return done();
        },
        30000);
}

// Meter 2 ramps 10 -> 19 A against a high limit of its own of 15 A; meters 1 and 3 (5 and 8 A)
// go by the general 25 A. Only meter 2 alarms; once a fleet of one (a meter of 30 A, as with
// 多表 off) takes the fleet's place, its meter is judged by the general limit and the fleet's no
// longer are.
void WindowAlarmsFleetTest::eachMeterIsJudgedByItsOwnLimits() {
    startMeters({5, 0, 8}, true);
    auto ownMeter = std::make_unique<MeterSimulator>();
    QString error;
    QVERIFY2(ownMeter->start(dir_->filePath(QStringLiteral("own")), &error), qPrintable(error));
    LiveScript ownLive;
    ownLive.count = 3000;
    ownLive.statusByte = 0x12;
    ownMeter->setLiveScript(ownLive);
    meters_.push_back(std::move(ownMeter));
    PortMap ownPorts = PortMap::empty();
    ownPorts.setDevice(1, meters_[3]->devicePath());

    MeterFleet fleet(fleetPorts(), FleetMode::EachPort, tickedByHand());
    MeterFleet one(ownPorts, FleetMode::FirstMeter, tickedByHand());
    AlarmWindow w;
    QVERIFY(!w.alarms->applyAndKeep(highLimit(25)));  // the general settings
    QCOMPARE(w.alarms->settingsSubject(), QString());
    QSignalSpy overview(w.alarms, &WindowAlarms::meterAlarmChanged);
    w.alarms->useFleet(&fleet);
    QCOMPARE(w.alarms->settings().limits.high, std::optional<double>(25));

    // Meter 2 gets its own limit, kept against its identity; the general ones stay as they were.
    w.alarms->setViewedMeter(1);
    QCOMPARE(w.alarms->settingsSubject(), QStringLiteral("m2"));
    QVERIFY(!w.alarms->applyAndKeep(highLimit(15)));
    const QString identity = fleet.meter(1).identity;
    QVERIFY(!identity.isEmpty());
    {
        QSettings kept(QStringLiteral("clampmeter"), QStringLiteral("clampmeter"));
        const QString group = QStringLiteral("alarms/meters/") +
                              QString::fromLatin1(identity.toUtf8().toPercentEncoding());
        QCOMPARE(kept.value(group + QStringLiteral("/high")).toDouble(), 15.0);
        QCOMPARE(kept.value(QStringLiteral("alarms/high")).toDouble(), 25.0);
    }
    w.alarms->setViewedMeter(0);
    QCOMPARE(w.alarms->settings().limits.high, std::optional<double>(25));
    QCOMPARE(w.alarms->settingsSubject(), QStringLiteral("m1"));

    const QString recording = dir_->filePath(QStringLiteral("three.csv"));
    fleet.startRecording(RecordingFile::create(recording, fleet.recordingFormat(), &error),
                         fleet.elapsedMs());
    QVERIFY2(fleet.isRecording(), qPrintable(error));

    fleet.start();
    // What the overview was told, "index:text" each time.
    const auto overviewTold = [&] {
        QStringList told;
        for (const QList<QVariant>& signal : overview)
            told << QStringLiteral("%1:%2").arg(signal.at(0).toInt()).arg(signal.at(1).toString());
        return told;
    };
    QVERIFY(tickUntil(fleet, nullptr, [&] { return !overview.isEmpty(); }));
    const QString alarmText = QStringLiteral("报警：高于上限 15.0 A");
    QCOMPARE(overviewTold(), QStringList{QStringLiteral("1:") + alarmText});
    // Meter 1 is viewed: the status frame names meter 2, the readout (meter 1's) stays as it is.
    QCOMPARE(w.status->alarmText(), QStringLiteral("报警 m2：高于 15.0 A"));
    QVERIFY(redPixels(w.status) > 200);
    QCOMPARE(w.readout->alarmText(), QString());
    QCOMPARE(redPixels(w.readout), 0);
    QCOMPARE(w.alarms->alarmText(), QString());
    // Meter 2 viewed: its readout is red with its limit.
    w.alarms->setViewedMeter(1);
    QCOMPARE(w.readout->alarmText(), alarmText);
    QVERIFY(redPixels(w.readout) > 500);
    QCOMPARE(w.alarms->settings().limits.high, std::optional<double>(15));
    w.alarms->setViewedMeter(0);
    QCOMPARE(redPixels(w.readout), 0);

    // Renamed while its alarm runs: the status frame and the events from now on say the new name.
    fleet.setName(identity, QStringLiteral("L2"));
    QCOMPARE(w.status->alarmText(), QStringLiteral("报警 L2：高于 15.0 A"));

    QVERIFY(tickUntil(fleet, nullptr, [&] { return overview.size() >= 2; }));
    QCOMPARE(overviewTold(), (QStringList{QStringLiteral("1:") + alarmText, QStringLiteral("1:")}));
    QCOMPARE(w.status->alarmText(), QString());
    QCOMPARE(redPixels(w.status), 0);
    fleet.stopRecording();
    QCOMPARE(w.sound->plays, 1);
    QVERIFY(w.dialogs.shownErrors.isEmpty());

    // The list: one alarm, of meter 2, ended at the top of the saw.
    QCOMPARE(w.alarms->entries().size(), std::size_t(1));
    const QStringList shown = WindowAlarms::entryTexts(w.alarms->entries()[0]);
    QCOMPARE(shown[2], QStringLiteral("m2"));
    QCOMPARE(shown[3], QStringLiteral("上限 15.0 A"));
    QCOMPARE(shown[4], QStringLiteral("19.0 A"));
    QVERIFY(!w.alarms->entries()[0].running);
    QStringList published;
    for (const AlarmEventRow& row : w.alarms->events()) published << row.meter;
    QCOMPARE(published, (QStringList{QStringLiteral("m2"), QStringLiteral("L2")}));

    // One events file beside the recording, its rows naming the meter.
    const QStringList lines = fileLines(alarmEventsPathFor(recording));
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0] + QStringLiteral("\r\n"), alarmEventsFileHeader());
    const QStringList start = lines[1].split(QLatin1Char(','));
    const QStringList end = lines[2].split(QLatin1Char(','));
    QCOMPARE(start[1], QStringLiteral("m2"));
    QCOMPARE(start[2], QStringLiteral("start"));
    QCOMPARE(start[4], QStringLiteral("15"));
    QCOMPARE(end[1], QStringLiteral("L2"));
    QCOMPARE(end[2], QStringLiteral("end"));
    QCOMPARE(end[6], QStringLiteral("19"));

    // A fleet of one in the fleet's place: its meter (30 A) is judged by the general limit and
    // named by its device, and the fleet's meters, still reading, no longer are.
    w.alarms->useFleet(&one);
    QCOMPARE(w.alarms->settingsSubject(), QString());
    QCOMPARE(w.alarms->settings().limits.high, std::optional<double>(25));
    one.start();
    QVERIFY(tickUntil(one, &fleet, [&] { return !w.status->alarmText().isEmpty(); }));
    QCOMPARE(w.status->alarmText(), QStringLiteral("报警：高于上限 25.0 A"));
    QCOMPARE(w.readout->alarmText(), QStringLiteral("报警：高于上限 25.0 A"));
    QCOMPARE(w.alarms->entries().size(), std::size_t(2));
    QCOMPARE(w.alarms->entries()[1].meter, meters_[3]->devicePath());
    // Meter 2 ramps through its limit again (a whole saw of ten readings and more) unheard.
    const qsizetype told = overview.size();
    ReadingCount meterTwo;
    fleet.session(1).attach(&meterTwo);
    QVERIFY(tickUntil(one, &fleet, [&] { return meterTwo.count >= 12; }));
    fleet.session(1).detach(&meterTwo);
    QCOMPARE(overview.size(), told);
    QCOMPARE(w.alarms->entries().size(), std::size_t(2));
    w.alarms->useFleet(nullptr);

    // A window made anew finds meter 2's own settings, and the general ones for the others.
    AlarmWindow next;
    next.alarms->useFleet(&fleet);
    next.alarms->setViewedMeter(1);
    QCOMPARE(next.alarms->settingsSubject(), QStringLiteral("L2"));
    QCOMPARE(next.alarms->settings().limits.high, std::optional<double>(15));
    next.alarms->setViewedMeter(2);
    QCOMPARE(next.alarms->settings().limits.any(), false);  // its general ones: none set
    next.alarms->useFleet(nullptr);
}

// Meters 1 and 3 over the general limit at once: the status frame counts them and names both,
// the viewed one first; the readout says only the viewed meter's.
void WindowAlarmsFleetTest::statusFrameCountsTheMetersInAlarm() {
    startMeters({5, 1, 8});
    MeterFleet fleet(fleetPorts(), FleetMode::EachPort, tickedByHand());
    AlarmWindow w;
    QVERIFY(!w.alarms->apply(highLimit(4)));
    w.alarms->useFleet(&fleet);
    w.alarms->setViewedMeter(2);
    fleet.start();
    QVERIFY(tickUntil(fleet, nullptr, [&] { return w.alarms->entries().size() == 2; }));
    QCOMPARE(w.status->alarmText(), QStringLiteral("报警：2 台电流表（m3、m1）"));
    QCOMPARE(w.readout->alarmText(), QStringLiteral("报警：高于上限 4.0 A"));
    QCOMPARE(w.sound->plays, 2);
    w.alarms->setViewedMeter(1);
    QCOMPARE(w.status->alarmText(), QStringLiteral("报警：2 台电流表（m1、m3）"));
    QCOMPARE(w.readout->alarmText(), QString());

    // Letting the fleet go tells the overview that none of its meters is in alarm any more, and
    // closes their alarms in the list.
    QSignalSpy overview(w.alarms, &WindowAlarms::meterAlarmChanged);
    w.alarms->useFleet(nullptr);
    QCOMPARE(overview.size(), 2);
    for (const QList<QVariant>& signal : overview) QCOMPARE(signal.at(1).toString(), QString());
    QCOMPARE(w.status->alarmText(), QString());
    for (const AlarmListEntry& entry : w.alarms->entries()) QVERIFY(!entry.running);
}

// A meter's kept settings edited by hand into limits that cannot work: said naming the meter, and
// that meter is judged by none (not by the general ones, which it was not meant to have).
void WindowAlarmsFleetTest::keptSettingsThatCannotWorkAreSaidForTheirMeter() {
    startMeters({5, 1, 8});
    MeterFleet fleet(fleetPorts(), FleetMode::EachPort, tickedByHand());
    AlarmSettings impossible = highLimit(5);
    impossible.limits.low = 6;
    keepMeterAlarmSettings(fleet.meter(2).identity, impossible);
    AlarmWindow w;
    QVERIFY(!w.alarms->apply(highLimit(20)));
    w.alarms->useFleet(&fleet);
    QVERIFY(QTest::qWaitFor([&] { return !w.dialogs.shownErrors.isEmpty(); }, 5000));
    QCOMPARE(w.dialogs.shownErrors.size(), 1);
    const QString said = w.dialogs.shownErrors[0].message;
    QVERIFY2(said.contains(QStringLiteral("m3")) &&
                 said.contains(QStringLiteral("下限 6.0 A 高于上限 5.0 A")),
             qPrintable(said));
    w.alarms->setViewedMeter(2);
    QVERIFY(!w.alarms->settings().limits.any());
    w.alarms->setViewedMeter(0);
    QCOMPARE(w.alarms->settings().limits.high, std::optional<double>(20));
    w.alarms->useFleet(nullptr);
}

void WindowAlarmsFleetTest::settingsDialogNamesTheMeter() {
    const AlarmSettingsDialog general{AlarmSettings()};
    QCOMPARE(general.windowTitle(), QStringLiteral("报警设置"));
    const AlarmSettingsDialog ofMeter(AlarmSettings(), nullptr, QStringLiteral("L2"));
    QCOMPARE(ofMeter.windowTitle(), QStringLiteral("报警设置 - L2"));
}

QTEST_MAIN(WindowAlarmsFleetTest)
#include "test_window_alarms_fleet.moc"
