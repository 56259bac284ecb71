// The sessions of a fleet on fake lines with a clock moved by hand: the stages a live reading
// passes (recording, statistics, sinks, limits) in their order, the recording's file and its
// failure, a recording that never takes another meter's readings, and the limits' events.

#include "fake_meters.h"
#include "session/meter_fleet.h"
#include "storage/recording_file.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kMeterOne = QStringLiteral("/dev/fake-m1");
const QString kMeterTwo = QStringLiteral("/dev/fake-m2");

// What a sink saw, in order: each reading with what the session had counted and the recording
// had written by then, each link change and each alarm event.
struct Seen {
    QString sink;
    QString what;  // "reading", "linked", "lost" or the alarm event's name
    double count = 0;
    qint64 counted = 0;
    qint64 rows = -1;
    QString device;
};

class NotingSink : public ReadingSink {
  public:
    NotingSink(QString name, const MeterFleet& fleet, int index, std::vector<Seen>& seen)
        : name_(std::move(name)), fleet_(fleet), index_(index), seen_(seen) {}
    void readingArrived(const Reading& reading, const ReadingTime& at) override {
        (void)at;
        const ReadingStatistics& statistics = fleet_.session(index_).statistics();
        const RecordingWriter* recording = fleet_.recording();
        seen_.push_back({name_, QStringLiteral("reading"), reading.count,
                         statistics.count() + statistics.unmeasuredCount(),
                         recording ? recording->rows() : -1, QString()});
    }
    void linkChanged(bool linked, const QString& device) override {
        seen_.push_back(
            {name_, linked ? QStringLiteral("linked") : QStringLiteral("lost"), 0, 0, -1, device});
    }
    void alarmEvent(const AlarmEventRow& row) override {
        seen_.push_back({name_, alarmEventName(row.event.type), 0, 0, -1, row.meter});
    }

  private:
    QString name_;
    const MeterFleet& fleet_;
    int index_;
    std::vector<Seen>& seen_;
};

[[nodiscard]] int readingsSeen(const std::vector<Seen>& seen, const QString& sink) {
    return int(std::count_if(seen.begin(), seen.end(), [&](const Seen& s) {
        return s.sink == sink && s.what == QLatin1String("reading");
    }));
}

[[nodiscard]] PortMap ports(std::initializer_list<std::pair<int, QString>> devices) {
    PortMap map = PortMap::empty();
    for (const auto& [port, device] : devices) map.setDevice(port, device);
    return map;
}

// Starts the fleet's recording into path, timed from now; false (with why) when it cannot.
[[nodiscard]] bool startRecording(MeterFleet& fleet, const QString& path) {
    QString error;
    fleet.startRecording(RecordingFile::create(path, fleet.recordingFormat(), &error),
                         fleet.elapsedMs());
    if (!fleet.isRecording())
        qWarning("cannot record to %s: %s", qPrintable(path), qPrintable(error));
    return fleet.isRecording();
}

[[nodiscard]] QList<QByteArray> fileRows(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QList<QByteArray> rows = file.readAll().split('\n');
    rows.removeAll(QByteArray());
    return rows.mid(1);  // after the header
}

}  // namespace

class SessionTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void init() { QVERIFY(dir_.isValid()); }
    void aReadingIsRecordedAndCountedBeforeTheSinksInTurnThenJudged();
    void meterFoundAndLostReachTheSinksAndTheLimits();
    void aSilentMeterIsReportedByTheLimitsOnTheTick();
    void aRecordingWhoseFileFailsEndsWithItsWholeRows();
    void aRecordingNeverTakesAnotherMetersReadings_data();
    void aRecordingNeverTakesAnotherMetersReadings();
    void aRenameMidRecordingDoesNotSplitTheMeterInTheFile();
    void theStatisticsCoverTheRecordingAndStayAsItEnded();

  private:
    [[nodiscard]] QString path(const QString& name) const { return dir_.filePath(name); }
    QTemporaryDir dir_;
};

// Two sinks, a recording and limits: for each reading, the row is written and the reading counted
// before the first sink hears of it, the sinks hear it in the order attached, and an alarm it
// starts reaches both sinks after it.
void SessionTest::aReadingIsRecordedAndCountedBeforeTheSinksInTurnThenJudged() {
    FakeMeters meters;
    meters.meter(kMeterOne).count = 250;  // 2.50 A
    MeterFleet fleet(ports({{1, kMeterOne}}), FleetMode::FirstMeter, meters.fleetOptions());
    std::vector<Seen> seen;
    NotingSink first(QStringLiteral("first"), fleet, 0, seen);
    NotingSink second(QStringLiteral("second"), fleet, 0, seen);
    fleet.session(0).attach(&first);
    fleet.session(0).attach(&second);
    fleet.session(0).attach(&first);  // attached once only
    AlarmLimits limits;
    limits.high = 2.0;
    fleet.session(0).setAlarmLimits(limits);
    QVERIFY(startRecording(fleet, path(QStringLiteral("r.csv"))));
    fleet.start();
    QVERIFY(
        meters.tickUntil(fleet, [&] { return readingsSeen(seen, QStringLiteral("second")) >= 3; }));

    std::vector<Seen> readings;
    for (const Seen& s : seen) {
        if (s.what == QLatin1String("reading")) readings.push_back(s);
    }
    for (std::size_t i = 0; i + 1 < readings.size(); i += 2) {
        const qint64 reading = qint64(i / 2 + 1);
        QCOMPARE(readings[i].sink, QStringLiteral("first"));
        QCOMPARE(readings[i + 1].sink, QStringLiteral("second"));
        QCOMPARE(readings[i].counted, reading);
        QCOMPARE(readings[i].rows, reading);
    }
    // The first reading starts the alarm (no hold): both sinks hear it, after the reading.
    const auto start = std::find_if(seen.begin(), seen.end(),
                                    [](const Seen& s) { return s.what == QLatin1String("start"); });
    QVERIFY(start != seen.end());
    QCOMPARE(start->sink, QStringLiteral("first"));
    QCOMPARE(start->device, kMeterOne);
    QCOMPARE((start + 1)->what, QStringLiteral("start"));
    QCOMPARE((start + 1)->sink, QStringLiteral("second"));
    QCOMPARE((start - 1)->what, QStringLiteral("reading"));
    QCOMPARE((start - 1)->sink, QStringLiteral("second"));
    QCOMPARE(fileRows(path(QStringLiteral("r.csv"))).size(), readings.size() / 2);
}

void SessionTest::meterFoundAndLostReachTheSinksAndTheLimits() {
    FakeMeters meters;
    MeterFleet fleet(ports({{1, kMeterOne}}), FleetMode::FirstMeter, meters.fleetOptions());
    std::vector<Seen> seen;
    NotingSink sink(QStringLiteral("sink"), fleet, 0, seen);
    fleet.session(0).attach(&sink);
    AlarmLimits limits;
    limits.high = 5.0;
    fleet.session(0).setAlarmLimits(limits);
    fleet.start();
    QVERIFY(
        meters.tickUntil(fleet, [&] { return readingsSeen(seen, QStringLiteral("sink")) >= 1; }));
    QCOMPARE(seen.front().what, QStringLiteral("linked"));
    QCOMPARE(seen.front().device, kMeterOne);
    QCOMPARE(fleet.meter(0).device, kMeterOne);

    meters.meter(kMeterOne).plugged = false;
    QVERIFY(meters.tickUntil(fleet, [&] { return seen.back().what == QLatin1String("lost"); }));
    QCOMPARE(seen.back().device, kMeterOne);
    QVERIFY(!fleet.session(0).isLinked());
}

// With silence reported, a meter that shows ---- for good (nothing measured) and one that stops
// answering are each said to give no reading once the silence passes its limit, on the clock the
// fleet's sessions share; readings that come again are said too.
void SessionTest::aSilentMeterIsReportedByTheLimitsOnTheTick() {
    FakeMeters meters;
    MeterFleet fleet(ports({{1, kMeterOne}}), FleetMode::FirstMeter, meters.fleetOptions());
    std::vector<Seen> seen;
    NotingSink sink(QStringLiteral("sink"), fleet, 0, seen);
    fleet.session(0).attach(&sink);
    AlarmLimits limits;
    limits.reportSilence = true;
    limits.silenceS = 1;
    fleet.session(0).setAlarmLimits(limits);
    const auto said = [&seen](const char* what) {
        return int(std::count_if(seen.begin(), seen.end(),
                                 [what](const Seen& s) { return s.what == QLatin1String(what); }));
    };
    fleet.start();
    QVERIFY(
        meters.tickUntil(fleet, [&] { return readingsSeen(seen, QStringLiteral("sink")) >= 2; }));
    QCOMPARE(said("no_reading"), 0);

    meters.meter(kMeterOne).count = 10001;  // ----
    qint64 from = meters.nowMs();
    QVERIFY(meters.tickUntil(fleet, [&] { return said("no_reading") == 1; }));
    QVERIFY(meters.nowMs() - from >= 1000);
    QVERIFY(meters.nowMs() - from < 2000);

    meters.meter(kMeterOne).count = 100;
    QVERIFY(meters.tickUntil(fleet, [&] { return said("readings_back") == 1; }));

    meters.meter(kMeterOne).answering = false;
    from = meters.nowMs();
    QVERIFY(meters.tickUntil(fleet, [&] { return said("no_reading") == 2; }));
    QVERIFY(meters.nowMs() - from < 2000);
}

// The file is removed under a running recording: the recording ends at its last whole row, says
// so after the reading reached the sinks, and no later reading is written anywhere.
void SessionTest::aRecordingWhoseFileFailsEndsWithItsWholeRows() {
    FakeMeters meters;
    MeterFleet fleet(ports({{1, kMeterOne}}), FleetMode::FirstMeter, meters.fleetOptions());
    std::vector<Seen> seen;
    NotingSink sink(QStringLiteral("sink"), fleet, 0, seen);
    fleet.session(0).attach(&sink);
    const QString file = path(QStringLiteral("gone.csv"));
    QVERIFY(startRecording(fleet, file));
    QSignalSpy failed(&fleet, &MeterFleet::recordingFailed);
    QSignalSpy changed(&fleet, &MeterFleet::recordingChanged);
    int readingsWhenFailed = -1;
    connect(&fleet, &MeterFleet::recordingFailed, this,
            [&] { readingsWhenFailed = readingsSeen(seen, QStringLiteral("sink")); });
    fleet.start();
    QVERIFY(
        meters.tickUntil(fleet, [&] { return readingsSeen(seen, QStringLiteral("sink")) >= 3; }));
    QVERIFY(QFile::remove(file));
    QVERIFY(
        meters.tickUntil(fleet, [&] { return readingsSeen(seen, QStringLiteral("sink")) >= 6; }));

    QVERIFY(!fleet.isRecording());
    QCOMPARE(failed.size(), 1);
    const auto failure = failed.first().at(0).value<RecordingFailure>();
    QCOMPARE(failure.path, file);
    QCOMPARE(failure.rows, qint64(3));
    QVERIFY(failure.removed);
    QCOMPARE(readingsWhenFailed, 4);  // said once the failing reading reached the sinks
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().at(0).toBool(), false);
    QCOMPARE(fleet.recording()->rows(), qint64(3));
    QCOMPARE(fleet.session(0).statistics().count(), qint64(3));
    QCOMPARE(fleet.session(0).statisticsCover().kind, StatisticsCover::Kind::StoppedRecording);
}

void SessionTest::aRecordingNeverTakesAnotherMetersReadings_data() {
    QTest::addColumn<bool>("otherMeterOnPortTwo");
    QTest::newRow("another meter answers on port 2: the recording ends") << true;
    QTest::newRow("the same meter comes back on its port: the recording goes on") << false;
}

// One session over ports 1 and 2. The recorded meter on port 1 is unplugged: with a second meter
// on port 2 the link goes on with it, and the recording ends before its first reading, saying
// which meters it was between; the same meter back on its own port goes on in the same file.
void SessionTest::aRecordingNeverTakesAnotherMetersReadings() {
    QFETCH(bool, otherMeterOnPortTwo);
    FakeMeters meters;
    meters.meter(kMeterTwo).count = 777;
    meters.meter(kMeterTwo).plugged = false;
    MeterFleet fleet(ports({{1, kMeterOne}, {2, kMeterTwo}}), FleetMode::FirstMeter,
                     meters.fleetOptions());
    QCOMPARE(fleet.size(), 1);
    std::vector<Seen> seen;
    NotingSink sink(QStringLiteral("sink"), fleet, 0, seen);
    fleet.session(0).attach(&sink);
    const QString file = path(QStringLiteral("r.csv"));
    QVERIFY(startRecording(fleet, file));
    QSignalSpy changed(&fleet, &MeterFleet::recordingEndedByMeterChange);
    QSignalSpy recording(&fleet, &MeterFleet::recordingChanged);
    fleet.start();
    QVERIFY(
        meters.tickUntil(fleet, [&] { return readingsSeen(seen, QStringLiteral("sink")) >= 3; }));
    QCOMPARE(fleet.session(0).linkedIdentity(), kMeterOne);

    meters.meter(kMeterOne).plugged = false;
    if (otherMeterOnPortTwo) meters.meter(kMeterTwo).plugged = true;
    QVERIFY(meters.tickUntil(fleet, [&] { return seen.back().what == QLatin1String("lost"); }));
    const int before = readingsSeen(seen, QStringLiteral("sink"));
    if (!otherMeterOnPortTwo) meters.meter(kMeterOne).plugged = true;
    QVERIFY(meters.tickUntil(
        fleet, [&] { return readingsSeen(seen, QStringLiteral("sink")) >= before + 3; }));

    QCOMPARE(fleet.meter(0).device, otherMeterOnPortTwo ? kMeterTwo : kMeterOne);
    QCOMPARE(fleet.isRecording(), !otherMeterOnPortTwo);
    QCOMPARE(changed.size(), otherMeterOnPortTwo ? 1 : 0);
    const QList<QByteArray> rows = fileRows(file);
    for (const QByteArray& row : rows) QVERIFY2(!row.contains(",7.77,"), row.constData());
    if (otherMeterOnPortTwo) {
        const auto change = changed.first().at(0).value<RecordingMeterChange>();
        QCOMPARE(change.path, file);
        QCOMPARE(change.rows, qint64(before));
        QCOMPARE(change.recordedDevice, kMeterOne);
        QCOMPARE(change.foundDevice, kMeterTwo);
        QCOMPARE(rows.size(), before);
        QCOMPARE(recording.size(), 1);       // ended once
        QCOMPARE(seen.back().count, 777.0);  // the sinks go on with the meter found
    } else {
        QCOMPARE(rows.size(), readingsSeen(seen, QStringLiteral("sink")));
    }
}

// A meter renamed while several are recorded keeps the name it had at the start in every row of
// the file, so one meter never becomes two.
void SessionTest::aRenameMidRecordingDoesNotSplitTheMeterInTheFile() {
    FakeMeters meters;
    meters.meter(kMeterTwo).count = 200;
    MeterFleet fleet(ports({{1, kMeterOne}, {2, kMeterTwo}}), FleetMode::EachPort,
                     meters.fleetOptions());
    QCOMPARE(fleet.size(), 2);
    QCOMPARE(fleet.recordingFormat(), RecordingFile::Format::SeveralMetersCsv);
    std::vector<Seen> seen;
    NotingSink one(QStringLiteral("one"), fleet, 0, seen);
    NotingSink two(QStringLiteral("two"), fleet, 1, seen);
    fleet.session(0).attach(&one);
    fleet.session(1).attach(&two);
    const QString file = path(QStringLiteral("three.csv"));
    QVERIFY(startRecording(fleet, file));
    fleet.start();
    QVERIFY(
        meters.tickUntil(fleet, [&] { return readingsSeen(seen, QStringLiteral("two")) >= 2; }));
    fleet.setName(kMeterOne, QStringLiteral("L1"));
    QCOMPARE(fleet.meter(0).name, QStringLiteral("L1"));
    const int before = readingsSeen(seen, QStringLiteral("one"));
    QVERIFY(meters.tickUntil(
        fleet, [&] { return readingsSeen(seen, QStringLiteral("one")) >= before + 2; }));
    fleet.stopRecording();

    QSet<QByteArray> names;
    for (const QByteArray& row : fileRows(file)) names.insert(row.trimmed().split(',').constLast());
    QCOMPARE(names, (QSet<QByteArray>{"fake-m1", "fake-m2"}));
}

void SessionTest::theStatisticsCoverTheRecordingAndStayAsItEnded() {
    FakeMeters meters;
    MeterFleet fleet(ports({{1, kMeterOne}}), FleetMode::FirstMeter, meters.fleetOptions());
    std::vector<Seen> seen;
    NotingSink sink(QStringLiteral("sink"), fleet, 0, seen);
    fleet.session(0).attach(&sink);
    fleet.start();
    QVERIFY(
        meters.tickUntil(fleet, [&] { return readingsSeen(seen, QStringLiteral("sink")) >= 2; }));
    QCOMPARE(fleet.session(0).statisticsCover().kind, StatisticsCover::Kind::Since);
    QVERIFY(startRecording(fleet, path(QStringLiteral("s.csv"))));
    QCOMPARE(fleet.session(0).statistics().count(), qint64(0));
    QCOMPARE(fleet.session(0).statisticsCover().kind, StatisticsCover::Kind::Recording);
    QCOMPARE(fleet.session(0).statisticsCover().what, QStringLiteral("s.csv"));
    const int before = readingsSeen(seen, QStringLiteral("sink"));
    QVERIFY(meters.tickUntil(
        fleet, [&] { return readingsSeen(seen, QStringLiteral("sink")) >= before + 3; }));
    fleet.stopRecording();
    QVERIFY(meters.tickUntil(
        fleet, [&] { return readingsSeen(seen, QStringLiteral("sink")) >= before + 5; }));
    QCOMPARE(fleet.session(0).statistics().count(), qint64(3));
    const StatisticsCover cover = fleet.session(0).statisticsCover();
    QCOMPARE(cover.kind, StatisticsCover::Kind::StoppedRecording);
    QCOMPARE(cover.rows, qint64(3));
    fleet.session(0).resetStatistics();
    QCOMPARE(fleet.session(0).statisticsCover().kind, StatisticsCover::Kind::Since);
}

QTEST_GUILESS_MAIN(SessionTest)
#include "test_session.moc"
