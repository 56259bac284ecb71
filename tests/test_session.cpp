// The meter session over a real pseudo-terminal with the simulated meter: what its sinks, its
// recording file and its statistics see of each reading, with the tick driven by hand.

#include "meter_simulator.h"
#include "session/meter_session.h"
#include "storage/recording_file.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// What a sink saw: for each reading, who was called and what the session had counted and
// recorded by then.
struct Call {
    QString sink;
    double count = 0;
    qint64 counted = 0;  // readings in the statistics when the sink was called
    qint64 rows = -1;    // rows in the recording then (-1: none runs)
};

class NotingSink : public ReadingSink {
  public:
    NotingSink(QString name, const MeterSession& session, std::vector<Call>& calls)
        : name_(std::move(name)), session_(session), calls_(calls) {}
    void readingArrived(const Reading& reading, const ReadingTime& at) override {
        (void)at;
        const RecordingFile* file = session_.recordingFile();
        calls_.push_back({name_, reading.count,
                          session_.statistics().count() + session_.statistics().unmeasuredCount(),
                          file ? file->rowCount() : -1});
    }
    void linkChanged(bool linked, const QString& device) override {
        links.push_back({linked, device});
    }
    std::vector<std::pair<bool, QString>> links;

  private:
    QString name_;
    const MeterSession& session_;
    std::vector<Call>& calls_;
};

bool tickUntil(MeterSession& session, const std::function<bool()>& done) {
    return QTest::qWaitFor(
        [&] {
            if (done()) return true;
            session.tick();
            return done();
        },
        30000);
}

}  // namespace

Q_DECLARE_METATYPE(MeterSession::OnWriteFailure)

class SessionTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void init();
    void sinksTakeEachReadingInTurnOnceRecordedAndCounted();
    void meterFoundAndLostReachTheSinks();
    void aRecordingWhoseFileGoesStopsOrKeepsTrying_data();
    void aRecordingWhoseFileGoesStopsOrKeepsTrying();
    void aRecordingNeverTakesAnotherMetersReadings_data();
    void aRecordingNeverTakesAnotherMetersReadings();

  private:
    [[nodiscard]] PortMap meterOnPortOne() const;

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<MeterSimulator> meter_;
};

void SessionTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    meter_ = std::make_unique<MeterSimulator>();
    QString error;
    QVERIFY2(meter_->start(dir_->filePath(QStringLiteral("meter")), &error), qPrintable(error));
    LiveScript live;
    live.shape = Waveform::Ramp;  // 1200, 1201, ...: each reading its own count
    live.count = 1200;
    live.amplitude = 1000;
    live.periodRequests = 1000;
    live.statusByte = 0x12;
    meter_->setLiveScript(live);
}

PortMap SessionTest::meterOnPortOne() const {
    PortMap ports;
    ports.setDevice(1, meter_->devicePath());
    for (int port = 2; port <= 10; ++port) ports.setDevice(port, dir_->filePath("absent"));
    return ports;
}

// Every reading reaches the sinks in the order they were attached, once each, after it is in
// the recording's file and in the statistics: a view showing the statistics shows them with it.
void SessionTest::sinksTakeEachReadingInTurnOnceRecordedAndCounted() {
    MeterSession session(meterOnPortOne(), MeterSessionOptions{false});
    std::vector<Call> calls;
    NotingSink first(QStringLiteral("first"), session, calls);
    NotingSink second(QStringLiteral("second"), session, calls);
    session.attach(&first);
    session.attach(&second);
    session.attach(&first);  // once is enough
    QString error;
    session.startRecording(RecordingFile::create(dir_->filePath(QStringLiteral("r.csv")),
                                                 RecordingFile::Format::Csv, &error));
    QVERIFY2(session.isRecording(), qPrintable(error));
    session.start();
    QVERIFY(tickUntil(session, [&] { return calls.size() >= 8; }));

    for (std::size_t i = 0; i + 1 < calls.size(); i += 2) {
        const qint64 reading = qint64(i / 2) + 1;
        QCOMPARE(calls[i].sink, QStringLiteral("first"));
        QCOMPARE(calls[i + 1].sink, QStringLiteral("second"));
        QCOMPARE(calls[i + 1].count, calls[i].count);
        QCOMPARE(calls[i].counted, reading);
        QCOMPARE(calls[i].rows, reading);
        if (i > 0) QVERIFY(calls[i].count > calls[i - 2].count);  // each reading once
    }
}

void SessionTest::meterFoundAndLostReachTheSinks() {
    MeterSession session(meterOnPortOne(), MeterSessionOptions{false});
    std::vector<Call> calls;
    NotingSink sink(QStringLiteral("sink"), session, calls);
    session.attach(&sink);
    session.start();
    QVERIFY(tickUntil(session, [&] { return !calls.empty(); }));
    QCOMPARE(sink.links.size(), std::size_t(1));
    QVERIFY(sink.links[0].first);
    QCOMPARE(sink.links[0].second, session.link().linkedDevice());

    meter_->setAnswering(false);  // switched off
    QVERIFY(tickUntil(session, [&] { return sink.links.size() == 2; }));
    QVERIFY(!sink.links[1].first);
    QCOMPARE(sink.links[1].second, sink.links[0].second);
}

void SessionTest::aRecordingWhoseFileGoesStopsOrKeepsTrying_data() {
    QTest::addColumn<MeterSession::OnWriteFailure>("onFailure");
    QTest::newRow("the window stops") << MeterSession::OnWriteFailure::Stop;
    QTest::newRow("the reader keeps trying") << MeterSession::OnWriteFailure::KeepTrying;
}

// A file removed behind the recording's back: the window's recording ends there and says how
// many rows it had, its statistics stay at the file's last row; the reader's goes on trying and
// its statistics go on counting.
void SessionTest::aRecordingWhoseFileGoesStopsOrKeepsTrying() {
    QFETCH(MeterSession::OnWriteFailure, onFailure);
    const bool stops = onFailure == MeterSession::OnWriteFailure::Stop;
    MeterSession session(meterOnPortOne(), MeterSessionOptions{false});
    std::vector<Call> calls;
    NotingSink sink(QStringLiteral("sink"), session, calls);
    session.attach(&sink);
    const QString path = dir_->filePath(QStringLiteral("r.csv"));
    QString error;
    session.startRecording(RecordingFile::create(path, RecordingFile::Format::Csv, &error),
                           onFailure);
    QVERIFY2(session.isRecording(), qPrintable(error));
    QSignalSpy failed(&session, &MeterSession::recordingFailed);
    QSignalSpy written(&session, &MeterSession::recordingWritten);
    session.start();
    QVERIFY(tickUntil(session, [&] { return calls.size() >= 3; }));
    QVERIFY(QFile::remove(path));
    QVERIFY(tickUntil(session, [&] { return calls.size() >= 6; }));

    QCOMPARE(session.isRecording(), !stops);
    QCOMPARE(failed.size(), stops ? 1 : 0);
    if (stops) {
        const auto failure = failed.at(0).at(0).value<RecordingFailure>();
        QCOMPARE(failure.path, path);
        QCOMPARE(failure.rows, qint64(3));
        QVERIFY(failure.removed);
        QCOMPARE(session.lastRecordingRows(), qint64(3));
        QCOMPARE(session.statistics().count(), qint64(3));
        QCOMPARE(session.statisticsCover().kind, StatisticsCover::Kind::StoppedRecording);
    } else {
        QCOMPARE(session.statistics().count(), qint64(calls.size()));
        QVERIFY(!written.constLast().at(0).toString().isEmpty());
    }
    QVERIFY(written.at(2).at(0).toString().isEmpty());  // the rows before were written
    QVERIFY(!written.at(3).at(0).toString().isEmpty());
    // The sinks see every reading either way.
    QCOMPARE(calls[3].count, calls[2].count + 1);
}

void SessionTest::aRecordingNeverTakesAnotherMetersReadings_data() {
    QTest::addColumn<bool>("otherMeterOnPortTwo");
    QTest::newRow("another meter answers on port 2: the recording ends") << true;
    QTest::newRow("the same meter comes back on its port: the recording goes on") << false;
}

// The recorded meter is unplugged while a recording runs. With a second meter on port 2 the link
// goes on with it: the recording ends before its first reading and says which meters it was
// between; the file holds the first meter's rows alone. The same meter plugged in again on its
// own port goes on in the same file.
void SessionTest::aRecordingNeverTakesAnotherMetersReadings() {
    QFETCH(bool, otherMeterOnPortTwo);
    MeterSimulator other;
    QString error;
    QVERIFY2(other.start(dir_->filePath(QStringLiteral("other")), &error), qPrintable(error));
    LiveScript constant;
    constant.count = 777;
    constant.statusByte = 0x12;
    other.setLiveScript(constant);
    PortMap ports = meterOnPortOne();
    if (otherMeterOnPortTwo) ports.setDevice(2, other.devicePath());

    MeterSession session(ports, MeterSessionOptions{false});
    std::vector<Call> calls;
    NotingSink sink(QStringLiteral("sink"), session, calls);
    session.attach(&sink);
    const QString path = dir_->filePath(QStringLiteral("r.csv"));
    session.startRecording(RecordingFile::create(path, RecordingFile::Format::Csv, &error));
    QVERIFY2(session.isRecording(), qPrintable(error));
    QSignalSpy changed(&session, &MeterSession::recordingEndedByMeterChange);
    QSignalSpy recording(&session, &MeterSession::recordingChanged);
    session.start();
    QVERIFY(tickUntil(session, [&] { return calls.size() >= 3; }));
    QCOMPARE(session.linkedDevice(), meter_->devicePath());
    QCOMPARE(session.linkedIdentity(), meter_->devicePath());

    meter_->unplug();
    QVERIFY(tickUntil(session, [&] { return sink.links.size() >= 2; }));
    if (!otherMeterOnPortTwo) {
        QVERIFY2(meter_->start(dir_->filePath(QStringLiteral("meter")), &error), qPrintable(error));
    }
    const std::size_t before = calls.size();
    QVERIFY(tickUntil(session, [&] { return calls.size() >= before + 3; }));

    const QString expectedDevice = otherMeterOnPortTwo ? other.devicePath() : meter_->devicePath();
    QCOMPARE(sink.links.back(), std::make_pair(true, expectedDevice));
    QCOMPARE(session.isRecording(), !otherMeterOnPortTwo);
    QCOMPARE(changed.size(), otherMeterOnPortTwo ? 1 : 0);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = file.readAll().split('\n').mid(1);
    int recorded = 0;
    for (const QByteArray& row : rows) {
        if (row.isEmpty()) continue;
        ++recorded;
        QVERIFY2(!row.contains(",7.77,"), row.constData());  // the other meter's reading
    }
    if (otherMeterOnPortTwo) {
        const auto change = changed.first().at(0).value<RecordingMeterChange>();
        QCOMPARE(change.path, path);
        QCOMPARE(change.rows, qint64(before));
        QCOMPARE(change.recordedDevice, meter_->devicePath());
        QCOMPARE(change.foundDevice, other.devicePath());
        QCOMPARE(recorded, int(before));
        QCOMPARE(recording.size(), 1);        // ended once
        QCOMPARE(calls.back().count, 777.0);  // the sinks go on with the meter found
    } else {
        QCOMPARE(recorded, int(calls.size()));
    }
}

QTEST_MAIN(SessionTest)
#include "test_session.moc"
