// The sessions of a fleet on fake lines with a clock moved by hand: the stages a live reading
// passes (recording, statistics, sinks, limits) in their order, the recording's file and its
// failure, a recording that never takes another meter's readings, the limits' events, and a
// fleet that wakes only when a step is due saying and sending what a stepped one does.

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

// What a sink heard and when, on the fleet's clock.
struct Heard {
    QString what;  // "reading" with its count, "linked", "lost" or the alarm event's name
    double count = 0;
    qint64 atMs = 0;
};

class TimingSink : public ReadingSink {
  public:
    explicit TimingSink(const FakeMeters& meters) : meters_(meters) {}
    void readingArrived(const Reading& reading, const ReadingTime& at) override {
        heard.push_back({QStringLiteral("reading"), reading.count, at.sessionMs});
    }
    void linkChanged(bool linked, const QString& device) override {
        (void)device;
        heard.push_back(
            {linked ? QStringLiteral("linked") : QStringLiteral("lost"), 0, meters_.nowMs()});
    }
    void alarmEvent(const AlarmEventRow& row) override {
        heard.push_back({alarmEventName(row.event.type), 0, row.event.atMs});
    }
    std::vector<Heard> heard;

  private:
    const FakeMeters& meters_;
};

// What a fleet's meters do at set times in a run: a meter falls silent, answers again with
// another reading, is unplugged.
struct Happening {
    qint64 atMs = 0;
    QString device;
    std::function<void(FakeMeters::Meter&)> change;
};

}  // namespace

class SessionTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void init() { QVERIFY(dir_.isValid()); }
    void aFleetWokenWhenDueSendsAndSaysWhatAStepwiseOneDoes_data();
    void aFleetWokenWhenDueSendsAndSaysWhatAStepwiseOneDoes();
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

void SessionTest::aFleetWokenWhenDueSendsAndSaysWhatAStepwiseOneDoes_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("periodsHeard");  // as the window's lamp hears them
    QTest::newRow("one meter, probing every port") << int(FleetMode::FirstMeter) << false;
    QTest::newRow("one meter, periods heard") << int(FleetMode::FirstMeter) << true;
    QTest::newRow("two meters, a session each") << int(FleetMode::EachPort) << false;
    QTest::newRow("two meters, periods heard") << int(FleetMode::EachPort) << true;
}

// The same meters and the same happenings, once stepped every 10 ms and once woken only when a
// step is due: the meters are sent the same bytes at the same times, and the sinks hear the
// same things in the same order, each reading as it arrives rather than at the next step (at
// most one step earlier). Between the steps that matter the fleet sleeps.
void SessionTest::aFleetWokenWhenDueSendsAndSaysWhatAStepwiseOneDoes() {
    QFETCH(int, mode);
    QFETCH(bool, periodsHeard);
    constexpr qint64 kRunMs = 14000;
    const std::vector<Happening> happenings = {
        {3000, kMeterOne, [](FakeMeters::Meter& m) { m.answering = false; }},
        {6000, kMeterOne, [](FakeMeters::Meter& m) { m.answering = true; }},
        {7000, kMeterTwo, [](FakeMeters::Meter& m) { m.count = 777; }},
        {8000, kMeterOne, [](FakeMeters::Meter& m) { m.count = 4321; }},
        {10000, kMeterOne, [](FakeMeters::Meter& m) { m.plugged = false; }},
        {12000, kMeterOne, [](FakeMeters::Meter& m) { m.plugged = true; }},
    };
    struct Run {
        std::vector<FakeTransport::Write> writes;
        std::vector<std::vector<Heard>> heard;
        int wakes = 0;
    };
    const auto run = [&](bool driven) {
        FakeMeters meters;
        meters.meter(kMeterTwo).count = 222;
        MeterFleet fleet(ports({{1, kMeterOne}, {2, kMeterTwo}}), FleetMode(mode),
                         driven ? meters.drivenFleetOptions() : meters.fleetOptions());
        std::vector<std::unique_ptr<TimingSink>> sinks;
        AlarmLimits limits;
        limits.reportSilence = true;
        limits.silenceS = 1;
        for (int index = 0; index < fleet.size(); ++index) {
            sinks.push_back(std::make_unique<TimingSink>(meters));
            TimingSink* sink = sinks.back().get();
            fleet.session(index).attach(sink);
            fleet.session(index).setAlarmLimits(limits);
            if (periodsHeard) {
                QObject::connect(
                    &fleet.session(index), &MeterSession::periodEnded, &fleet, [sink, &meters] {
                        sink->heard.push_back({QStringLiteral("period"), 0, meters.nowMs()});
                    });
            }
        }
        fleet.start();
        for (const Happening& happening : happenings) {
            if (driven) {
                (void)meters.wakeUntil(fleet, happening.atMs);
            } else {
                while (meters.nowMs() < happening.atMs) meters.tick(fleet);
            }
            happening.change(meters.meter(happening.device));
            meters.closeUnplugged();
        }
        if (driven) {
            (void)meters.wakeUntil(fleet, kRunMs);
        } else {
            while (meters.nowMs() < kRunMs) meters.tick(fleet);
        }
        Run result{meters.writes(), {}, meters.wakes};
        for (const auto& sink : sinks) result.heard.push_back(sink->heard);
        return result;
    };
    const Run stepped = run(false);
    const Run driven = run(true);

    for (std::size_t i = 0; i < std::min(stepped.writes.size(), driven.writes.size()); ++i) {
        const FakeTransport::Write& want = stepped.writes[i];
        const FakeTransport::Write& got = driven.writes[i];
        if (got.port != want.port || got.bytes != want.bytes || got.atMs != want.atMs) {
            QFAIL(qPrintable(QStringLiteral("write %1: port %2 %3 at %4 ms, stepped: port %5 %6 "
                                            "at %7 ms")
                                 .arg(i)
                                 .arg(got.port)
                                 .arg(QString::fromLatin1(got.bytes.toHex(' ')))
                                 .arg(got.atMs)
                                 .arg(want.port)
                                 .arg(QString::fromLatin1(want.bytes.toHex(' ')))
                                 .arg(want.atMs)));
        }
    }
    QCOMPARE(driven.writes.size(), stepped.writes.size());
    QCOMPARE(driven.heard.size(), stepped.heard.size());
    for (std::size_t meter = 0; meter < stepped.heard.size(); ++meter) {
        const std::vector<Heard>& want = stepped.heard[meter];
        const std::vector<Heard>& got = driven.heard[meter];
        QCOMPARE(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            QCOMPARE(got[i].what, want[i].what);
            QCOMPARE(got[i].count, want[i].count);
            QVERIFY2(got[i].atMs <= want[i].atMs && got[i].atMs >= want[i].atMs - 10,
                     qPrintable(QStringLiteral("%1 at %2 ms, stepped at %3 ms")
                                    .arg(got[i].what)
                                    .arg(got[i].atMs)
                                    .arg(want[i].atMs)));
        }
    }
    // Every kind of happening was met: readings, a loss by silence, a silence told, the unplug.
    const std::vector<Heard>& first = stepped.heard.front();
    for (const char* what : {"reading", "linked", "lost", "no_reading"}) {
        QVERIFY2(std::any_of(first.begin(), first.end(),
                             [what](const Heard& h) { return h.what == QLatin1String(what); }),
                 what);
    }
    // A step every 10 ms is 1400 steps; woken when due, a tenth of that is ample.
    QVERIFY2(driven.wakes <= int(kRunMs / 10 / 10), qPrintable(QString::number(driven.wakes)));
}

QTEST_GUILESS_MAIN(SessionTest)
#include "test_session.moc"
