// The simulated meter, driven through a real QSerialPort on its pseudo-terminal, the way the
// program talks to it.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "protocol/frames.h"
#include "protocol/meter_model.h"
#include "meter_simulator.h"

// Tests a simulated meter through a real QSerialPort opened on the link path it creates, as the
// program itself would open it. Before each test, init starts a fresh simulator on a link in a new
// temporary directory, and cleanup tears both down. Each test opens a port with openPort and sends
// bytes. It then either collects the reply with exchange or polls the simulator's counters, logs
// and signals to check what arrived. The last test runs the simulator as its own process with
// several meters and reads their devices from its standard output. The macro lets LiveScript be a
// column in the QTest data tables that liveScript_data fills and liveScript fetches.
Q_DECLARE_METATYPE(LiveScript)

namespace {

// The count of a live reply as the program reads it; -1 when it is no live reading.
int liveCount(const QByteArray& reply) {
    const Reply decoded = decodeReply(reply);
    const auto* live = std::get_if<LiveReply>(&decoded);
    // Any reply that decodes as something other than a LiveReply gives -1, so a wrong kind of
    // frame fails the count compare instead of passing as zero.
    return live ? int(live->reading.count) : -1;
}

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

QByteArray toBytes(const RequestFrame& frame) {
    // Copies the frame's bytes into a QByteArray so they can be concatenated with raw hex and
    // written to the port.
    return QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()));
}

std::unique_ptr<QSerialPort> openPort(const QString& path,
                                      QSerialPort::BaudRate baud = QSerialPort::Baud19200,
                                      QSerialPort::DataBits dataBits = QSerialPort::Data8,
                                      QSerialPort::Parity parity = QSerialPort::NoParity,
                                      QSerialPort::StopBits stopBits = QSerialPort::OneStop) {
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(path);
    port->setBaudRate(baud);
    port->setDataBits(dataBits);
    port->setParity(parity);
    port->setStopBits(stopBits);
    port->setFlowControl(QSerialPort::NoFlowControl);
    // On failure it returns nullptr after the warning, so each caller's QVERIFY(port) stops the
    // test.
    if (!port->open(QIODevice::ReadWrite)) {
        qWarning() << "cannot open" << path << port->errorString();
        return nullptr;
    }
    return port;
}

// Writes the request and collects bytes until `expected` of them have arrived.
QByteArray exchange(QSerialPort& port, const QByteArray& request, int expected) {
    QByteArray received;
    // The handler is connected before the write so that no reply byte is read before anyone is
    // listening.
    const auto connection =
        QObject::connect(&port, &QSerialPort::readyRead, [&] { received += port.readAll(); });
    port.write(request);
    // qWaitFor spins the event loop, which is what delivers readyRead. After 5 s it only warns,
    // and returns whatever arrived so the caller's compare shows the shortfall.
    if (!QTest::qWaitFor([&] { return received.size() >= expected; }, 5000)) {
        qWarning() << "only" << received.size() << "of" << expected << "bytes arrived";
    }
    // The lambda captures the local buffer by reference, so it must be disconnected before the
    // function returns and the buffer goes away.
    QObject::disconnect(connection);
    return received;
}

}  // namespace

// QtTest runs init before and cleanup after every slot below, so each test starts with its own
// running simulator and empty directory.
class MeterSimTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void cleanup();
    void answersEachRequest_data();
    void answersEachRequest();
    void liveScript_data();
    void liveScript();
    void noiseStaysWithinItsSpread();
    void recordsArePacedAndEnded();
    void lineSettingsFollowTheProgram_data();
    void lineSettingsFollowTheProgram();
    void logsWhatArrivedWithTimestamps();
    void keepsAnsweringWhenThePortIsReopened();
    void unplugTakesTheDeviceAwayAndStartComesBack();
    void refusesToReplaceARegularFile();
    void misbehavesWhenAskedTo_data();
    void misbehavesWhenAskedTo();
    void programStartsSeveralMetersAThirdOfAPeriodApart();

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<MeterSimulator> meter_;
    // The path the simulator makes its symlink at, and the path every openPort call in the tests
    // uses.
    QString linkPath_;
};

void MeterSimTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    linkPath_ = dir_->filePath(QStringLiteral("meter"));
    meter_ = std::make_unique<MeterSimulator>();
    QString error;
    QVERIFY2(meter_->start(linkPath_, &error), qPrintable(error));
    // The simulator reports the link path, not the pseudo-terminal behind it.
    QCOMPARE(meter_->devicePath(), linkPath_);
}

void MeterSimTest::cleanup() {
    // The simulator is destroyed before the directory that holds its link.
    meter_.reset();
    dir_.reset();
}

void MeterSimTest::answersEachRequest_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("command");
    QTest::newRow("probe of port 7 gets the link code")
        << toBytes(buildProbe(7)) << hex("AA F0 05 3C 00 00 00 00 00 0D") << int(kCmdLink);
    QTest::newRow("handshake gets the link code")
        << toBytes(buildHandshake(0x3C)) << hex("AA F0 05 3C 00 00 00 00 00 0D") << int(kCmdLink);
    QTest::newRow("live request gets the reading")
        << toBytes(buildLiveRequest(0)) << hex("AA F3 05 01 2C 11 00 00 00 0D") << int(kCmdLive);
    // The leading bytes include stray 0xAA starts and a short frame. Only the live request that
    // follows is answered.
    QTest::newRow("garbage before the request is skipped")
        << hex("00 AA 13 0D AA AA F0 55") + toBytes(buildLiveRequest(0))
        << hex("AA F3 05 01 2C 11 00 00 00 0D") << int(kCmdLive);
    QTest::newRow("a frame with a bad end byte is skipped")
        << hex("AA F0 03 01 01 01 01 0A") + toBytes(buildProbe(2))
        << hex("AA F0 05 3C 00 00 00 00 00 0D") << int(kCmdLink);
    // The 0xF5 frame is well formed but gets no answer, so the bytes received are only the probe's
    // reply.
    QTest::newRow("unknown command gets no answer")
        << hex("AA F5 03 00 00 00 00 0D") + toBytes(buildProbe(1))
        << hex("AA F0 05 3C 00 00 00 00 00 0D") << int(kCmdLink);
}

void MeterSimTest::answersEachRequest() {
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(int, command);
    // 0x3C shows up as byte 3 of every link reply in the table.
    meter_->setLinkCode(0x3C);
    auto port = openPort(linkPath_);
    QVERIFY(port);
    QSignalSpy requests(meter_.get(), &MeterSimulator::requestReceived);

    const QByteArray received = exchange(*port, request, reply.size());
    QCOMPARE(received.toHex(' '), reply.toHex(' '));
    // QTRY polls, because the answered count may be updated after the reply's bytes have already
    // been read here.
    QTRY_COMPARE(meter_->requestsAnswered(static_cast<std::uint8_t>(command)), 1);
    // Argument 0 of requestReceived is the command byte and argument 2 is the frame. Each row's
    // valid request is its last 8 bytes, so right(8) drops the garbage in front of it.
    QCOMPARE(requests.last().at(0).value<std::uint8_t>(), static_cast<std::uint8_t>(command));
    QCOMPARE(requests.last().at(2).toByteArray().toHex(' '), request.right(8).toHex(' '));
}

void MeterSimTest::liveScript_data() {
    QTest::addColumn<LiveScript>("script");
    QTest::addColumn<QVector<int>>("counts");
    LiveScript sine;
    sine.shape = Waveform::Sine;
    sine.amplitude = 100;
    sine.periodRequests = 4;
    // With a base count of 300 and four requests a period, request n gives 300 + 100 sin(90n
    // degrees): 300, 400, 300, 200, 300.
    QTest::newRow("sine over four requests") << sine << QVector<int>{300, 400, 300, 200, 300};
    LiveScript ramp;
    ramp.shape = Waveform::Ramp;
    ramp.amplitude = 100;
    ramp.periodRequests = 4;
    // The ramp adds 100·n/4 (0, 25, 50, 75) and falls back to 300 on the fifth request.
    QTest::newRow("ramp restarts each period") << ramp << QVector<int>{300, 325, 350, 375, 300};
    LiveScript low = sine;
    low.count = 10;
    // 10 + 100 sin(270 degrees) would be -90; it is clamped to 0.
    QTest::newRow("never below zero") << low << QVector<int>{10, 110, 10, 0, 10};
    LiveScript high = ramp;
    high.count = 65500;
    // 65500 + 50 = 65550 is clamped to 65535, and so is the step after it.
    QTest::newRow("never above 65535") << high << QVector<int>{65500, 65525, 65535, 65535};
    LiveScript overload = sine;
    overload.overload = true;
    QTest::newRow("overload sends 10000") << overload << QVector<int>{10000, 10000, 10000};
    LiveScript quarter = sine;
    quarter.phaseDegrees = 90;
    // A 90-degree phase starts the sine at its peak: 300 + 100 sin(90) = 400.
    QTest::newRow("sine a quarter on") << quarter << QVector<int>{400, 300, 200, 300, 400};
    LiveScript behind = sine;
    behind.phaseDegrees = -90;
    QTest::newRow("sine a quarter back") << behind << QVector<int>{200, 300, 400, 300, 200};
    LiveScript rampThird = ramp;
    rampThird.phaseDegrees = 120;  // a third of four requests: one request on
    // 120 degrees is 4/3 of a request and is taken as one whole request, so the sequence starts at
    // the ramp's second value, 325.
    QTest::newRow("ramp a third on, in whole requests")
        << rampThird << QVector<int>{325, 350, 375, 300, 325};
}

void MeterSimTest::liveScript() {
    QFETCH(LiveScript, script);
    QFETCH(QVector<int>, counts);
    meter_->setLiveScript(script);
    auto port = openPort(linkPath_);
    QVERIFY(port);
    for (const int expected : counts) {
        const QByteArray reply = exchange(*port, toBytes(buildLiveRequest(0)), kReplyLength);
        QCOMPARE(reply.size(), kReplyLength);
        QCOMPARE(liveCount(reply), expected);
        // Byte 5 is the status byte. It stays 0x11 in every row, whatever the waveform does to the
        // count in bytes 3 and 4.
        QCOMPARE(static_cast<std::uint8_t>(reply.at(5)), static_cast<std::uint8_t>(0x11));
    }
}

void MeterSimTest::noiseStaysWithinItsSpread() {
    LiveScript script;
    script.count = 3;
    script.noise = 5;
    meter_->setLiveScript(script);
    auto port = openPort(linkPath_);
    QVERIFY(port);
    QSet<int> seen;
    for (int i = 0; i < 20; ++i) {
        const QByteArray reply = exchange(*port, toBytes(buildLiveRequest(0)), kReplyLength);
        QCOMPARE(reply.size(), kReplyLength);
        const int count = liveCount(reply);
        // 3 ± 5 spans -2 to 8. The low end is clamped to 0, so every count must fall in 0..8.
        QVERIFY2(count >= 0 && count <= 8, qPrintable(QString::number(count)));
        seen.insert(count);
    }
    // More than one distinct value over 20 requests shows the noise is applied, not just bounded.
    QVERIFY(seen.size() > 1);
}

void MeterSimTest::recordsArePacedAndEnded() {
    // In the expected bytes the first field is bytes 6–7, the second is the count in bytes 3–4 and
    // the third is the status in byte 5. For example, {200, 65535, 0x22} becomes FF FF 22 00 C8.
    const QVector<StoredRecord> records{{1, 100, 0x12}, {7, 300, 0x61}, {200, 65535, 0x22}};
    meter_->setStoredRecords(records);
    meter_->setRecordPaceMs(25);
    auto port = openPort(linkPath_);
    QVERIFY(port);
    QSignalSpy written(meter_.get(), &MeterSimulator::replyWritten);

    // Three records plus a closing frame with count 0 and status 0x40 make four replies to one
    // read request.
    const QByteArray received = exchange(*port, toBytes(buildReadRequest(0)), 4 * kReplyLength);
    QCOMPARE(received.toHex(' '), QByteArray(hex("AA F1 05 00 64 12 00 01 00 0D"
                                                 "AA F1 05 01 2C 61 00 07 00 0D"
                                                 "AA F1 05 FF FF 22 00 C8 00 0D"
                                                 "AA F1 05 00 00 40 00 00 00 0D"))
                                      .toHex(' '));
    QCOMPARE(meter_->requestsAnswered(kCmdStored), 1);
    QCOMPARE(written.size(), 4);
    for (int i = 1; i < written.size(); ++i) {
        // Argument 1 of replyWritten is a nanosecond time. The pace of 25 ms is 25 000 000 ns
        // between each pair of frames.
        const qint64 gapNs =
            written.at(i).at(1).toLongLong() - written.at(i - 1).at(1).toLongLong();
        QVERIFY2(gapNs >= 25 * 1000000LL, qPrintable(QString::number(gapNs)));
    }
}

// A Linux pseudo-terminal always reports 8 data bits and no parity whatever is set, so only the
// speed and the stop bits can show that the settings are read from the terminal itself.
void MeterSimTest::lineSettingsFollowTheProgram_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("stopBits");
    QTest::newRow("the program's 19200 8N1") << 19200 << 1;
    QTest::newRow("9600 with two stop bits shows as set") << 9600 << 2;
}

void MeterSimTest::lineSettingsFollowTheProgram() {
    QFETCH(int, baud);
    QFETCH(int, stopBits);

    const LineSettings atStart = meter_->lineSettings();
    // Before any program opens the port, the terminal already reads as 19200 8N1 in raw mode.
    QCOMPARE(atStart.baud, 19200);
    QCOMPARE(atStart.dataBits, 8);
    QCOMPARE(atStart.parity, 'N');
    QCOMPARE(atStart.stopBits, 1);
    QVERIFY(atStart.raw);

    // The settings this port applies are what lineSettings must report back from the terminal.
    auto port = openPort(linkPath_, static_cast<QSerialPort::BaudRate>(baud), QSerialPort::Data8,
                         QSerialPort::NoParity, static_cast<QSerialPort::StopBits>(stopBits));
    QVERIFY(port);
    const LineSettings line = meter_->lineSettings();
    QCOMPARE(line.baud, baud);
    QCOMPARE(line.dataBits, 8);
    QCOMPARE(line.parity, 'N');
    QCOMPARE(line.stopBits, stopBits);
    QVERIFY(line.raw);
}

void MeterSimTest::logsWhatArrivedWithTimestamps() {
    auto port = openPort(linkPath_);
    QVERIFY(port);
    const qint64 before = monotonicNowNs();
    const QByteArray sent = hex("01 02") + toBytes(buildProbe(3)) + toBytes(buildLiveRequest(0));
    // The first 5 bytes are the two stray bytes and the probe's first three. This gives exactly
    // one log chunk before the rest is sent.
    port->write(sent.left(5));
    QTRY_COMPARE(meter_->receivedLog().size(), 1);
    port->write(sent.mid(5));
    QTRY_COMPARE(meter_->requestsReceived(kCmdLive), 1);

    QByteArray logged;
    qint64 previous = before;
    for (const ReceivedChunk& chunk : meter_->receivedLog()) {
        // Chunk times must not go backwards and must not precede the moment taken just before
        // writing.
        QVERIFY(chunk.monotonicNs >= previous);
        previous = chunk.monotonicNs;
        logged += chunk.bytes;
    }
    // The log keeps every byte received, including the stray 01 02, not just the parsed frames.
    QCOMPARE(logged.toHex(' '), sent.toHex(' '));
    QCOMPARE(meter_->requestsReceived(kCmdLink), 1);

    meter_->clearLog();
    QVERIFY(meter_->receivedLog().isEmpty());
}

// A program may close and reopen its port between requests (the window does where it cannot
// reopen in place).
void MeterSimTest::keepsAnsweringWhenThePortIsReopened() {
    for (int round = 0; round < 3; ++round) {
        auto port = openPort(linkPath_);
        QVERIFY(port);
        // No link code is set here, yet the reply carries 0x5A, the same code the unplug test's
        // probe gets.
        const QByteArray reply = exchange(*port, toBytes(buildHandshake(0x5A)), kReplyLength);
        QCOMPARE(reply.toHex(' '), hex("AA F0 05 5A 00 00 00 00 00 0D").toHex(' '));
        port->close();
    }
    // The count accumulates across the three separate opens of the port.
    QCOMPARE(meter_->requestsAnswered(kCmdLink), 3);
}

void MeterSimTest::unplugTakesTheDeviceAwayAndStartComesBack() {
    auto port = openPort(linkPath_);
    QVERIFY(port);
    QSignalSpy errors(port.get(), &QSerialPort::errorOccurred);

    meter_->unplug();
    QVERIFY(!meter_->isRunning());
    QVERIFY(!QFile::exists(linkPath_));
    // The open port notices the vanished terminal only through the event loop, so this is polled.
    QTRY_VERIFY(!errors.isEmpty());
    const auto error = errors.first().at(0).value<QSerialPort::SerialPortError>();
    QVERIFY2(error == QSerialPort::ReadError || error == QSerialPort::ResourceError,
             qPrintable(QString::number(error)));
    // The old port is closed before start builds a new terminal behind the same link path.
    port.reset();
    // The slave's /dev/pts number is free again now, and another program (a parallel test) may
    // take it at once, so its path existing says nothing; the link and the error above do.

    QString message;
    QVERIFY2(meter_->start(linkPath_, &message), qPrintable(message));
    // The link path is again a symlink, now pointing at the new terminal.
    QVERIFY(QFileInfo(linkPath_).isSymLink());
    auto again = openPort(linkPath_);
    QVERIFY(again);
    const QByteArray reply = exchange(*again, toBytes(buildProbe(1)), kReplyLength);
    QCOMPARE(reply.toHex(' '), hex("AA F0 05 5A 00 00 00 00 00 0D").toHex(' '));
}

void MeterSimTest::refusesToReplaceARegularFile() {
    const QString path = dir_->filePath(QStringLiteral("precious.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();

    MeterSimulator other;
    QString error;
    // start must fail with a message and must leave the existing file's contents as they were.
    QVERIFY(!other.start(path, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!other.isRunning());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("keep me"));
}

void MeterSimTest::misbehavesWhenAskedTo_data() {
    QTest::addColumn<QByteArray>("trailing");
    QTest::addColumn<int>("bytePaceMs");
    // The reply is 10 bytes, so pacing byte by byte gives 10 writes. Adding the 5 trailing bytes
    // gives 15. With a pace of 0 the reply and trailing bytes go out in one write.
    QTest::addColumn<int>("writes");  // separate writes the reply takes
    QTest::newRow("a short frame after the reply") << hex("AA F3 00 01 0D") << 0 << 1;
    QTest::newRow("the reply byte by byte") << QByteArray() << 2 << 10;
    QTest::newRow("both") << hex("AA 00 00 F0 0D") << 1 << 15;
}

// The misbehaviours the hostile-meter tests use: bytes after every reply, and replies that leave
// one byte at a time; the request counts as answered once the last byte is out.
void MeterSimTest::misbehavesWhenAskedTo() {
    QFETCH(QByteArray, trailing);
    QFETCH(int, bytePaceMs);
    QFETCH(int, writes);
    meter_->setTrailingBytes(trailing);
    meter_->setBytePaceMs(bytePaceMs);
    QVector<QByteArray> written;
    connect(meter_.get(), &MeterSimulator::replyWritten,
            [&](const QByteArray& bytes) { written.append(bytes); });
    auto port = openPort(linkPath_);
    QVERIFY(port);
    const QByteArray expected = hex("AA F3 05 01 2C 11 00 00 00 0D") + trailing;
    // Waits for the reply and the trailing bytes together, since both reach the port.
    const QByteArray reply = exchange(*port, toBytes(buildLiveRequest(0)), int(expected.size()));
    QCOMPARE(reply.toHex(' '), expected.toHex(' '));
    QTRY_COMPARE(meter_->requestsAnswered(kCmdLive), 1);
    QCOMPARE(int(written.size()), writes);
}

// The program with --meters 3: three devices one a line, each a meter of its own whose sine
// lags the one before by 120 degrees; each request line names its meter; the symlinks
// follow --link with the meter's number and go when the program ends.
void MeterSimTest::programStartsSeveralMetersAThirdOfAPeriodApart() {
    QProcess sim;
    QByteArray out;
    connect(&sim, &QProcess::readyReadStandardOutput, [&] { out += sim.readAllStandardOutput(); });
    const QString base = dir_->filePath(QStringLiteral("phase"));
    sim.start(QStringLiteral(CLAMPMETER_SIM_BINARY),
              {QStringLiteral("--meters"), QStringLiteral("3"), QStringLiteral("--link"), base,
               QStringLiteral("--shape"), QStringLiteral("sine"), QStringLiteral("--amplitude"),
               QStringLiteral("100"), QStringLiteral("--period"), QStringLiteral("3")});
    // The program's first three output lines are its device paths; later lines are the requests it
    // logs.
    QVERIFY(QTest::qWaitFor([&] { return out.count('\n') >= 3; }, 10000));
    const QList<QByteArray> devices = out.split('\n').mid(0, 3);
    QCOMPARE(devices,
             (QList<QByteArray>{QFile::encodeName(base + "1"), QFile::encodeName(base + "2"),
                                QFile::encodeName(base + "3")}));
    // The first live reading of each: 300 + 100 sin(0, -120, -240 degrees): each lags the one
    // before, as L2 lags L1 and L3 lags L2.
    const QVector<int> expected{300, 213, 387};
    for (int k = 0; k < 3; ++k) {
        auto port = openPort(QString::fromLocal8Bit(devices[k]));
        QVERIFY(port);
        const QByteArray reply = exchange(*port, toBytes(buildLiveRequest(0)), kReplyLength);
        QCOMPARE(liveCount(reply), expected[k]);
    }
    QVERIFY(QTest::qWaitFor([&] { return out.count('\n') >= 6; }, 10000));
    const QList<QByteArray> requests = out.split('\n').mid(3, 3);
    for (int k = 0; k < 3; ++k) {
        QVERIFY2(requests[k].startsWith(QByteArray::number(k + 1) + ' ') &&
                     requests[k].endsWith(" AA F3 03 00 00 00 00 0D"),
                 requests[k].constData());
    }
    // The process must exit with code 0 on terminate and remove every symlink it made.
    sim.terminate();
    QVERIFY(sim.waitForFinished(10000));
    QCOMPARE(sim.exitCode(), 0);
    for (const QByteArray& device : devices) QVERIFY(!QFileInfo::exists(QFile::decodeName(device)));
}

// Runs the tests under a QCoreApplication with no GUI, which serial ports and QProcess are enough
// for.
QTEST_GUILESS_MAIN(MeterSimTest)
#include "test_meter_sim.moc"
