// The meter link over real pseudo-terminals: the probe cadence, the port scan, the receiver's
// chunk rules, the request turn, losing and finding the meter again, and how the link holds up
// under repeated unplugging, line noise and ports held by other programs.
//
// Ticks are driven by hand; the only waiting is for bytes to cross a pseudo-terminal.

#include "protocol/frames.h"
#include "link_harness.h"
#include "meter_simulator.h"

#include <QDir>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <QtTest>
#include <functional>
#include <memory>
#include <random>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

const QString kUnlinked = QStringLiteral("未连接");
const QString kLinked = QStringLiteral("已连接");

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

QByteArray liveReply300() {
    return hex("AA F3 05 01 2C 11 00 00 00 0D");
}

// A simulated meter behind a symlink in the test's own folder. Qt names a port's lock file after
// its path, so parallel test runs never hold each other's ports.
std::unique_ptr<MeterSimulator> startMeter(const QTemporaryDir& dir, const QString& name,
                                           bool answering) {
    auto meter = std::make_unique<MeterSimulator>();
    meter->setAnswering(answering);
    QString error;
    if (!meter->start(dir.filePath(name), &error)) {
        qWarning() << "cannot start the simulated meter:" << error;
        return nullptr;
    }
    return meter;
}

QByteArray receivedBytes(const MeterSimulator& meter) {
    QByteArray all;
    for (const ReceivedChunk& chunk : meter.receivedLog()) all += chunk.bytes;
    return all;
}

// Pushes a marker through the window's open port and waits until the meter has it. Whatever the
// window sent before is then in the meter's log as well; returns that log without the marker.
QByteArray sentBeforeFence(LinkHarness& form, const MeterSimulator& meter) {
    const QByteArray fence = hex("55 55 55");
    const int sizeBefore = int(receivedBytes(meter).size());
    if (form.link().transport().write(fence)) return "the port is not open";
    const bool arrived = QTest::qWaitFor([&] {
        const QByteArray all = receivedBytes(meter);
        return all.size() >= sizeBefore + fence.size() && all.endsWith(fence);
    });
    if (!arrived) return "fence never arrived";
    QByteArray all = receivedBytes(meter);
    all.chop(fence.size());
    return all;
}

// One tick, then whatever the event loop has for us, as between two ticks of the real timer.
void tick(LinkHarness& form) {
    form.tick();
    QCoreApplication::processEvents();
}

// Ticks until `done` holds after a tick; the number of ticks run, or -1 when `maxTicks` passed.
int tickUntil(LinkHarness& form, const std::function<bool()>& done, int maxTicks) {
    for (int n = 1; n <= maxTicks; ++n) {
        tick(form);
        if (done()) return n;
    }
    return -1;
}

// Ticks until the prober opens `port` and sends its probe (a device really opened in that tick
// and left open on that port); the number of ticks run, or -1 when `maxTicks` passed.
int tickUntilProbed(LinkHarness& form, int port, int maxTicks) {
    for (int n = 1; n <= maxTicks; ++n) {
        const int opened = form.serial().devicesOpened();
        tick(form);
        if (!form.link().isLinked() && form.serial().devicesOpened() > opened &&
            form.link().transport().isOpen() && form.link().transport().port() == port) {
            return n;
        }
    }
    return -1;
}

// Ticks until the prober reaches `port`, waits for the meter's answer, and ticks until the window
// shows the link. Returns the ticks it took, or -1.
// Port 1 of the window is the given meter; no other port has a device.
PortMap portOneOn(const MeterSimulator& meter) {
    PortMap ports;
    ports.setDevice(1, meter.devicePath());
    return ports;
}

int tickUntilLinkedOn(LinkHarness& form, const MeterSimulator& meter, int port, int maxTicks) {
    const int probesBefore = meter.requestsReceived(kCmdLink);
    const int toProbe = tickUntilProbed(form, port, maxTicks);
    if (toProbe < 0) return -1;
    if (!QTest::qWaitFor([&] { return meter.requestsReceived(kCmdLink) > probesBefore; }))
        return -1;
    if (!QTest::qWaitFor(
            [&] { return form.link().framesWaiting() > 0 || form.link().isLinked(); })) {
        return -1;
    }
    if (form.link().isLinked()) return toProbe;
    const int toLink = tickUntil(
        form, [&] { return form.link().isLinked(); }, 4);
    return toLink < 0 ? -1 : toProbe + toLink;
}

// Ticks until a live reading reaches the readout. Whenever a tick puts a request on the line,
// waits for the meter's answer to be taken in before the next tick, as a real meter answers well
// within the four ticks between two requests. Returns the ticks it took, or -1.
int tickUntilReadingShown(LinkHarness& form, const MeterSimulator& meter, int maxTicks) {
    int shown = 0;
    const auto previousHook = form.onReadingShown;
    form.onReadingShown = [&] {
        ++shown;
        if (previousHook) previousHook();
    };
    int result = -1;
    const auto requestsTaken = [&meter] {
        return meter.requestsReceived(kCmdLink) + meter.requestsReceived(kCmdLive) +
               meter.requestsReceived(kCmdStored);
    };
    const auto requestsAnswered = [&meter] {
        return meter.requestsAnswered(kCmdLink) + meter.requestsAnswered(kCmdLive) +
               meter.requestsAnswered(kCmdStored);
    };
    for (int n = 1; n <= maxTicks; ++n) {
        const bool turn = form.nextTickIsARequestTurn();
        const int takenBefore = requestsTaken();
        const int answeredBefore = requestsAnswered();
        tick(form);
        if (shown > 0) {
            result = n;
            break;
        }
        // Requests go out on the two turns after a period end.
        if (!turn || form.ticksSincePeriodEnd() > 8 || !form.link().isLinked() ||
            !form.link().transport().isOpen())
            continue;
        // Whatever this turn sent has reached the meter once a fence sent after it has.
        if (sentBeforeFence(form, meter) == "fence never arrived") break;
        const int sent = requestsTaken() - takenBefore;
        if (sent == 0) continue;
        if (!QTest::qWaitFor([&] {
                return requestsAnswered() - answeredBefore >= sent &&
                       form.link().framesWaiting() > 0;
            })) {
            break;
        }
    }
    form.onReadingShown = previousHook;
    return result;
}

int openDescriptors() {
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

// Sets the terminal to 9600, two stop bits, cooked, as some earlier program might have left it.
bool scrambleLine(const QString& slavePath) {
    const int fd = ::open(QFile::encodeName(slavePath).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    termios t{};
    bool ok = ::tcgetattr(fd, &t) == 0;
    if (ok) {
        ::cfsetispeed(&t, B9600);
        ::cfsetospeed(&t, B9600);
        t.c_cflag |= CSTOPB;
        t.c_lflag |= ICANON | ECHO | ISIG;
        t.c_oflag |= OPOST;
        t.c_iflag |= ICRNL;
        ok = ::tcsetattr(fd, TCSANOW, &t) == 0;
    }
    ::close(fd);
    return ok;
}

// Bytes waiting in the terminal's input queue, read by nobody yet.
int waitingOnTerminal(const QString& slavePath) {
    const int fd = ::open(QFile::encodeName(slavePath).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    int count = -1;
    if (::ioctl(fd, TIOCINQ, &count) != 0) count = -1;
    ::close(fd);
    return count;
}

// Holds a device open the way another serial program would, lock file included.
std::unique_ptr<QSerialPort> holdPort(const QString& path) {
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(path);
    if (!port->open(QIODevice::ReadWrite)) return nullptr;
    return port;
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

std::vector<int> listedPorts(const LinkHarness& form) {
    return form.link().scannedPorts();
}

std::vector<int> expectedList(std::initializer_list<int> ports) {
    return std::vector<int>(ports);
}

// A window with the port open on `meter` at `port`, as the prober leaves it after a probe.
bool probeOnce(LinkHarness& form, const MeterSimulator& meter, int port) {
    if (tickUntilProbed(form, port, 400) < 0) return false;
    return QTest::qWaitFor([&] { return meter.requestsReceived(kCmdLink) > 0; });
}

}  // namespace

class LinkTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void probesWalkThePortListAndRescan();
    void scanListsOnlyPortsThatOpenNow();
    void hostListingIsQtsListing();
    void receiverTakesEveryWholeFrame_data();
    void receiverTakesEveryWholeFrame();
    void laterLiveReadingReplacesOneNotYetDispatched();
    void requestTurnServesOneFlagEveryFourCalls();
    void turnsWithoutALinkClearTheirFlagAndSendNothing();
    void handshakeOnAClosedPortLosesTheLinkAndRescans();
    void liveTurnOnAClosedPortChangesOnlyItsFlag();
    void handshakeWhoseReopenFailsLosesTheLinkOnTheNextTurn();
    void strayBytesDoNotOutlastTheNextRequest_data();
    void strayBytesDoNotOutlastTheNextRequest();
    void bytesThatArriveWhileClosedAreDroppedAtOpen();
    void findsTheMeterOnTheSecondPortAndKeepsItUpToDate();
    void relinksAfterFiftyUnplugs();
    void linksAfterLineNoise();
    void skipsAPortHeldByAnotherProgram_data();
    void skipsAPortHeldByAnotherProgram();
    void unusableDevicesAreNamedOncePerReason();
    void requestsKeepTheSameOpenPortOnADevPath();
    void aShortFrameAfterEachReplyNeverChangesTheReading();
    void repliesByteByByteNeverEchoABogusFrame();
};

void LinkTest::probesWalkThePortListAndRescan() {
    QTemporaryDir dir;
    auto meter3 = startMeter(dir, QStringLiteral("port3"), false);
    auto meter5 = startMeter(dir, QStringLiteral("port5"), false);
    QVERIFY(meter3 && meter5);
    PortMap ports;
    ports.setDevice(3, meter3->devicePath());
    ports.setDevice(5, meter5->devicePath());
    LinkHarness form(ports);
    QCOMPARE(listedPorts(form), expectedList({3, 5}));

    // The probe must set the line itself, whatever an earlier program left on it.
    QVERIFY(scrambleLine(meter3->slavePath()));
    QVERIFY(scrambleLine(meter5->slavePath()));
    QCOMPARE(meter3->lineSettings().baud, 9600);

    struct Turn {
        int call;
        int openPort;  // 0: the port is closed after this call
    };
    // Positions 3..10 hold no port: those turns leave port 5 open and send nothing; the turn
    // at position 10 rescans, which closes the port and selects port 10.
    const Turn turns[] = {{19, 0},   {20, 3},  {39, 3},  {40, 5},  {60, 5},
                          {80, 5},   {100, 5}, {120, 5}, {140, 5}, {160, 5},
                          {180, 5}, {200, 0}, {220, 0}, {239, 0}, {240, 3}};
    int call = 0;
    for (const Turn& turn : turns) {
        while (call < turn.call) {
            tick(form);
            ++call;
        }
        const QByteArray where = QByteArray("call ") + QByteArray::number(call);
        QVERIFY2(form.link().transport().isOpen() == (turn.openPort != 0), where);
        if (turn.openPort != 0) QVERIFY2(form.link().transport().port() == turn.openPort, where);
        if (call == 200) QCOMPARE(form.link().transport().port(), 10);

        if (call == 20) {
            QTRY_COMPARE(receivedBytes(*meter3), hex("AA F0 03 03 03 03 03 0D"));
            const LineSettings line = meter3->lineSettings();
            QCOMPARE(line.baud, 19200);
            QCOMPARE(line.dataBits, 8);
            QCOMPARE(line.parity, 'N');
            QCOMPARE(line.stopBits, 1);
            QVERIFY(line.raw);
        }
        if (call == 40) {
            QTRY_COMPARE(receivedBytes(*meter5), hex("AA F0 03 05 05 05 05 0D"));
            QCOMPARE(meter5->lineSettings().baud, 19200);
            QCOMPARE(meter5->lineSettings().stopBits, 1);
            QVERIFY(meter5->lineSettings().raw);
        }
        if (call == 180) {
            QCOMPARE(sentBeforeFence(form, *meter5), hex("AA F0 03 05 05 05 05 0D"));
        }
    }
    // Port 3 was probed twice and nothing else crossed either line: not the two scans, not the
    // empty turns.
    QCOMPARE(sentBeforeFence(form, *meter3),
             hex("AA F0 03 03 03 03 03 0D AA F0 03 03 03 03 03 0D"));
    QCOMPARE(receivedBytes(*meter5), hex("AA F0 03 05 05 05 05 0D 55 55 55"));
}

void LinkTest::scanListsOnlyPortsThatOpenNow() {
    QTemporaryDir dir;
    auto meter1 = startMeter(dir, QStringLiteral("port1"), false);
    auto meter2 = startMeter(dir, QStringLiteral("port2"), false);
    auto meter5 = startMeter(dir, QStringLiteral("port5"), false);
    auto meter11 = startMeter(dir, QStringLiteral("port11"), false);
    QVERIFY(meter1 && meter2 && meter5 && meter11);
    PortMap ports;
    ports.setDevice(1, meter1->devicePath());
    ports.setDevice(2, meter2->devicePath());
    ports.setDevice(5, meter5->devicePath());
    ports.setDevice(11, meter11->devicePath());  // beyond the range: no port number reaches it
    QVERIFY(ports.deviceFor(11).isEmpty());

    auto holder = holdPort(meter2->devicePath());
    QVERIFY(holder);
    LinkHarness form(ports);
    QCOMPARE(listedPorts(form), expectedList({1, 5}));
    QVERIFY(!form.link().transport().isOpen());
    QCOMPARE(form.link().transport().port(), 10);
    QVERIFY(holder->isOpen());  // the scan took nothing from the other program

    // Nothing changed hands: the same list again.
    form.link().scanPorts();
    QCOMPARE(listedPorts(form), expectedList({1, 5}));

    // Port 2 is let go, port 5 vanishes.
    holder.reset();
    meter5->unplug();
    form.link().scanPorts();
    QCOMPARE(listedPorts(form), expectedList({1, 2}));

    // None of the scans put a byte on a line.
    QVERIFY(!form.link().transport().open(1, QStringLiteral("19200,n,8,1")));
    QCOMPARE(sentBeforeFence(form, *meter1), QByteArray());
    QCOMPARE(receivedBytes(*meter2), QByteArray());
    QCOMPARE(receivedBytes(*meter11), QByteArray());
}

// The port numbering reads sysfs itself instead of asking QSerialPortInfo; on this machine both
// must name the same devices.
void LinkTest::hostListingIsQtsListing() {
    QStringList qt;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        qt << info.systemLocation();
    }
    QStringList ours = PortMap::hostDevices();
    qt.sort();
    ours.sort();
    QCOMPARE(ours, qt);
}

void LinkTest::receiverTakesEveryWholeFrame_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("events");
    QTest::addColumn<int>("frameAt");      // where the frame handed to the dispatcher starts
    QTest::addColumn<int>("frameLength");  // 0: nothing accepted
    QTest::addColumn<int>("framesBehind");
    QTest::addColumn<int>("leftWaiting");

    QTest::newRow("10-byte frame, the noise after it skipped")
        << hex("AA F3 05 01 2C 11 00 00 00 0D 55 55 55") << 1 << 0 << 10 << 0 << 0;
    QTest::newRow("8-byte frame, two trailing bytes skipped")
        << hex("AA F0 03 04 04 04 04 0D 55 55") << 1 << 0 << 8 << 0 << 0;
    QTest::newRow("one byte out of step: the frame behind it is found")
        << hex("00 AA F3 05 01 2C 11 00 00 00 0D") << 1 << 1 << 10 << 0 << 0;
    QTest::newRow("two frames back to back: the second waits its turn")
        << hex("AA F1 05 00 64 12 00 01 00 0D AA F1 05 00 65 12 00 02 00 0D") << 1 << 0 << 10 << 1
        << 0;
    QTest::newRow("length byte points past a meter's frame")
        << hex("AA F3 07 01 2C 11 00 00 00 0D") << 1 << 0 << 0 << 0 << 0;
    QTest::newRow("wrong end byte")
        << hex("AA F3 05 01 2C 11 00 00 00 0E") << 1 << 0 << 0 << 0 << 0;
    QTest::newRow("two bytes: under the threshold, no event")
        << hex("AA F3") << 0 << 0 << 0 << 0 << 2;
    QTest::newRow("nine bytes: still no event")
        << hex("AA F3 05 01 2C 11 00 00 00") << 0 << 0 << 0 << 0 << 9;
}

void LinkTest::receiverTakesEveryWholeFrame() {
    QFETCH(QByteArray, line);
    QFETCH(int, events);
    QFETCH(int, frameAt);
    QFETCH(int, frameLength);
    QFETCH(int, framesBehind);
    QFETCH(int, leftWaiting);

    QTemporaryDir dir;
    auto meter = startMeter(dir, QStringLiteral("port1"), false);
    QVERIFY(meter);
    LinkHarness form(portOneOn(*meter));
    QVERIFY(probeOnce(form, *meter, 1));

    const QString echoBefore = form.echo();
    QSignalSpy onComm(&form.serial(), &SerialComm::receiveEvent);

    QVERIFY(meter->writeRaw(line));
    QTRY_VERIFY(onComm.count() == events && form.serial().bytesWaiting() == leftWaiting);

    QCOMPARE(int(form.link().framesWaiting()), frameLength > 0 ? 1 + framesBehind : 0);
    QVERIFY(form.link().transport().isOpen());
    QCOMPARE(form.echo(), echoBefore);

    // The next tick hands the frame on whole: a link reply links, any other is echoed.
    form.tick();
    if (frameLength == 0) {
        QCOMPARE(form.echo(), echoBefore);
        QVERIFY(!form.link().isLinked());
        return;
    }
    const QByteArray frame = line.mid(frameAt, frameLength);
    if (quint8(frame.at(1)) == kCmdLink) {
        QVERIFY(form.link().isLinked());
        QCOMPARE(int(form.link().linkCode()), int(quint8(frame.at(3))));
        QCOMPARE(form.echo(), echoBefore);
    } else {
        QCOMPARE(form.echo(), QString::fromLatin1(frame.toHex(' ').toUpper() + ' '));
    }
}

void LinkTest::laterLiveReadingReplacesOneNotYetDispatched() {
    QTemporaryDir dir;
    auto meter = startMeter(dir, QStringLiteral("port1"), false);
    QVERIFY(meter);
    LinkHarness form(portOneOn(*meter));
    QVERIFY(probeOnce(form, *meter, 1));
    QSignalSpy onComm(&form.serial(), &SerialComm::receiveEvent);

    QVERIFY(meter->writeRaw(liveReply300()));
    QTRY_VERIFY(form.link().framesWaiting() > 0);
    QVERIFY(meter->writeRaw(hex("AA F3 05 01 90 12 00 00 00 0D")));
    QTRY_COMPARE(onComm.count(), 2);
    QCOMPARE(int(form.link().framesWaiting()), 1);  // the newer reading took the older one's place

    QVERIFY(tickUntil(
                form, [&] { return form.link().framesWaiting() == 0; }, 4) > 0);
    QCOMPARE(form.echo(), QStringLiteral("AA F3 05 01 90 12 00 00 00 0D "));
    QCOMPARE(form.lastStatusByte(), 0x12);
}

void LinkTest::requestTurnServesOneFlagEveryFourCalls() {
    QTemporaryDir dir;
    auto meter = startMeter(dir, QStringLiteral("port1"), false);
    QVERIFY(meter);
    LinkHarness form(portOneOn(*meter));
    QVERIFY(probeOnce(form, *meter, 1));
    // The meter answers the probe late, with a link code above 0x7F.
    QVERIFY(meter->writeRaw(hex("AA F0 05 C3 00 00 00 00 00 0D")));
    QTRY_VERIFY(form.link().framesWaiting() > 0);
    QVERIFY(tickUntil(
                form, [&] { return form.link().isLinked(); }, 4) > 0);
    QCOMPARE(form.linkText(), kLinked);
    QCOMPARE(int(form.link().linkCode()), 0xC3);
    meter->clearLog();

    // A period end queues the handshake and the live request; tick up to the turn before the
    // handshake's, with a frame waiting at that turn.
    // (A period end that falls on a turn sends its handshake at once: take the next one.)
    do {
        tick(form);
        while (form.ticksSincePeriodEnd() != 0) tick(form);
    } while (form.ticks() % 4 == 0);
    while (!form.nextTickIsARequestTurn()) tick(form);
    QVERIFY(!sentBeforeFence(form, *meter).startsWith("fence"));  // all sent so far is in
    meter->clearLog();
    QVERIFY(meter->writeRaw(liveReply300()));
    QTRY_VERIFY(form.link().framesWaiting() > 0);
    const QString echoBefore = form.echo();

    form.tick();  // the handshake's turn: the frame stays for the next tick
    QCOMPARE(form.echo(), echoBefore);
    QCOMPARE(int(form.link().framesWaiting()), 1);
    QTRY_COMPARE(receivedBytes(*meter), hex("AA F0 03 C3 00 00 00 0D"));
    form.tick();  // takes the waiting frame
    QCOMPARE(int(form.link().framesWaiting()), 0);
    QCOMPARE(form.echo(), QStringLiteral("AA F3 05 01 2C 11 00 00 00 0D "));

    form.tick();
    form.tick();
    QCOMPARE(sentBeforeFence(form, *meter), hex("AA F0 03 C3 00 00 00 0D"));
    meter->clearLog();
    form.tick();  // four ticks after the handshake: the live request
    QTRY_COMPARE(receivedBytes(*meter), hex("AA F3 03 00 00 00 00 0D"));

    // Nothing pending: the next turn hands a waiting frame on itself.
    for (int call = 1; call <= 3; ++call) form.tick();
    QVERIFY(meter->writeRaw(hex("AA F3 05 00 2A 11 00 00 00 0D")));
    QTRY_VERIFY(form.link().framesWaiting() > 0);
    QVERIFY(form.nextTickIsARequestTurn());
    form.tick();
    QCOMPARE(int(form.link().framesWaiting()), 0);
    QCOMPARE(form.echo(), QStringLiteral("AA F3 05 00 2A 11 00 00 00 0D "));
    QCOMPARE(sentBeforeFence(form, *meter), hex("AA F3 03 00 00 00 00 0D"));
}

void LinkTest::turnsWithoutALinkClearTheirFlagAndSendNothing() {
    QTemporaryDir dir;
    auto meter = startMeter(dir, QStringLiteral("port1"), false);
    QVERIFY(meter);
    LinkHarness form(portOneOn(*meter));
    QVERIFY(probeOnce(form, *meter, 1));
    QVERIFY(!form.link().isLinked());

    // A period end queues both requests; their two turns pass while no meter is linked.
    while (form.ticksSincePeriodEnd() != 0) tick(form);
    for (int call = 1; call <= 8; ++call) tick(form);
    QVERIFY(!form.link().isLinked());

    QCOMPARE(form.linkText(), kUnlinked);
    QVERIFY(form.link().transport().isOpen());
    QCOMPARE(sentBeforeFence(form, *meter), hex("AA F0 03 01 01 01 01 0D"));
}

void LinkTest::handshakeOnAClosedPortLosesTheLinkAndRescans() {
    QTemporaryDir dir;
    auto meter = startMeter(dir, QStringLiteral("port1"), true);
    auto other = startMeter(dir, QStringLiteral("port2"), false);
    QVERIFY(meter && other);
    PortMap ports;
    ports.setDevice(1, meter->devicePath());
    ports.setDevice(2, other->devicePath());
    LinkHarness form(ports);
    QVERIFY(tickUntilLinkedOn(form, *meter, 1, 40) > 0);
    QCOMPARE(listedPorts(form), expectedList({1, 2}));

    // The meter goes away; the component notices and closes the port.
    meter->unplug();
    QTRY_VERIFY(!form.link().transport().isOpen());
    QVERIFY(form.link().isLinked());

    // The next handshake turn finds the port closed.
    QVERIFY(tickUntil(
                form, [&] { return form.linkText() == kUnlinked; }, 60) > 0);
    QVERIFY(!form.link().isLinked());
    QCOMPARE(listedPorts(form), expectedList({2}));  // rescanned: port 1 is gone
    QVERIFY(!form.link().transport().isOpen());

    // The scan put nothing on the remaining line.
    QVERIFY(!form.link().transport().open(2, QStringLiteral("19200,n,8,1")));
    QCOMPARE(sentBeforeFence(form, *other), QByteArray());
}

void LinkTest::liveTurnOnAClosedPortChangesOnlyItsFlag() {
    QTemporaryDir dir;
    auto meter = startMeter(dir, QStringLiteral("port1"), true);
    QVERIFY(meter);
    LinkHarness form(portOneOn(*meter));
    QVERIFY(tickUntilLinkedOn(form, *meter, 1, 40) > 0);
    // Past a period end and its handshake's turn; then the port closes before the live
    // request's turn.
    while (form.ticksSincePeriodEnd() != 0) form.tick();
    if (form.ticks() % 4 != 0) {  // else the period end's own tick was the handshake's turn
        while (!form.nextTickIsARequestTurn()) form.tick();
        form.tick();
    }
    while (!form.nextTickIsARequestTurn()) form.tick();
    QVERIFY(!sentBeforeFence(form, *meter).startsWith("fence"));  // all sent so far is in
    form.link().transport().close();
    meter->clearLog();

    const std::vector<int> list = listedPorts(form);
    form.tick();  // the live request's turn
    QVERIFY(form.link().isLinked());
    QCOMPARE(form.linkText(), kLinked);
    QCOMPARE(listedPorts(form), list);
    QVERIFY(!form.link().transport().isOpen());

    QVERIFY(!form.link().transport().open(1, QStringLiteral("19200,n,8,1")));
    QCOMPARE(sentBeforeFence(form, *meter), QByteArray());
}

void LinkTest::handshakeWhoseReopenFailsLosesTheLinkOnTheNextTurn() {
    QTemporaryDir dir;
    auto meter = startMeter(dir, QStringLiteral("port1"), true);
    QVERIFY(meter);
    LinkHarness form(portOneOn(*meter));
    QVERIFY(tickUntilLinkedOn(form, *meter, 1, 40) > 0);

    // The device goes before the component has heard of it: the handshake's reopen fails.
    meter->unplug();
    QVERIFY(form.link().transport().isOpen());
    // Ticks without letting the event loop run, so the component does not hear of it first.
    while (form.ticksSincePeriodEnd() != 0) form.tick();
    while (form.link().transport().isOpen() && form.ticksSincePeriodEnd() < 8) form.tick();
    QVERIFY(!form.link().transport().isOpen());
    QVERIFY(form.link().lastSendFailure().has_value());
    QCOMPARE(form.linkText(), kLinked);

    // The same request comes up on the next turn and finds the port closed.
    for (int call = 1; call <= 4; ++call) form.tick();
    QCOMPARE(form.linkText(), kUnlinked);
    QVERIFY(!form.link().isLinked());
    QCOMPARE(listedPorts(form), expectedList({}));
}

void LinkTest::strayBytesDoNotOutlastTheNextRequest_data() {
    QTest::addColumn<QByteArray>("stray");
    QTest::newRow("the byte after an out-of-step chunk") << hex("0D");
    QTest::newRow("nine bytes of a torn frame") << hex("AA F3 05 01 2C 11 00 00 00");
}

void LinkTest::strayBytesDoNotOutlastTheNextRequest() {
    QFETCH(QByteArray, stray);
    QTemporaryDir dir;
    auto meter = startMeter(dir, QStringLiteral("port1"), true);
    QVERIFY(meter);
    meter->setLiveScript(LiveScript{Waveform::Constant, 1234, 0x21, 0, 20, 0, false});
    LinkHarness form(portOneOn(*meter));
    QVERIFY(tickUntilLinkedOn(form, *meter, 1, 40) > 0);

    // Too few to raise a receive event: they wait in front of the next answer.
    QVERIFY(meter->writeRaw(stray));
    QTRY_COMPARE(form.serial().bytesWaiting(), int(stray.size()));
    QVERIFY(tickUntilReadingShown(form, *meter, 60) > 0);
    QCOMPARE(form.echo(), QStringLiteral("AA F3 05 04 D2 21 00 00 00 0D "));
}

void LinkTest::bytesThatArriveWhileClosedAreDroppedAtOpen() {
    QTemporaryDir dir;
    auto meter = startMeter(dir, QStringLiteral("port1"), false);
    QVERIFY(meter);
    LinkHarness form(portOneOn(*meter));
    QVERIFY(probeOnce(form, *meter, 1));
    // The turn at position 10 rescans and leaves the port closed until port 1's next turn.
    QVERIFY(tickUntil(
                form, [&] { return !form.link().transport().isOpen(); }, 200) > 0);

    // A late, torn answer lands on the closed line; the next probe must not read it first.
    QVERIFY(meter->writeRaw(hex("F0 05 5A 00 00 00 00 00 0D")));
    QTRY_COMPARE(waitingOnTerminal(meter->slavePath()), 9);
    meter->setAnswering(true);
    QVERIFY(tickUntilLinkedOn(form, *meter, 1, 60) > 0);
    QCOMPARE(int(form.link().linkCode()), 0x5A);
}

void LinkTest::findsTheMeterOnTheSecondPortAndKeepsItUpToDate() {
    QTemporaryDir dir;
    auto silent = startMeter(dir, QStringLiteral("port1"), false);
    auto meter = startMeter(dir, QStringLiteral("port2"), true);
    QVERIFY(silent && meter);
    meter->setLinkCode(0xC3);
    const QString meterPath = meter->devicePath();
    PortMap ports;
    ports.setDevice(1, silent->devicePath());
    ports.setDevice(2, meterPath);
    LinkHarness form(ports);
    int readingsShown = 0;
    form.onReadingShown = [&] { ++readingsShown; };

    QVERIFY(tickUntilLinkedOn(form, *meter, 2, 100) >= 40);
    QCOMPARE(sentBeforeFence(form, *meter), hex("AA F0 03 02 02 02 02 0D"));
    QTRY_COMPARE(receivedBytes(*silent), hex("AA F0 03 01 01 01 01 0D"));
    QCOMPARE(form.linkText(), kLinked);
    QCOMPARE(int(form.link().linkCode()), 0xC3);
    meter->clearLog();

    // Every period: the handshake with the code of the last link reply, then the live request.
    // The meter changes its code after the first period; the handshake follows one period later.
    const QByteArray live = hex("AA F3 03 00 00 00 00 0D");
    const QByteArray expectedTraffic = hex("AA F0 03 C3 00 00 00 0D") + live +
                                       hex("AA F0 03 C3 00 00 00 0D") + live +
                                       hex("AA F0 03 17 00 00 00 0D") + live;
    for (int period = 1; period <= 3; ++period) {
        QVERIFY(tickUntilReadingShown(form, *meter, 60) > 0);
        QCOMPARE(readingsShown, period);
        QCOMPARE(form.echo(), QStringLiteral("AA F3 05 01 2C 11 00 00 00 0D "));
        if (period == 1) meter->setLinkCode(0x17);
    }
    QCOMPARE(receivedBytes(*meter).replace(hex("55 55 55"), ""), expectedTraffic);

    // The history button sends the read request straight away.
    meter->clearLog();
    form.link().startStoredRead();
    QTRY_COMPARE(receivedBytes(*meter), hex("AA F1 03 00 00 00 00 0D"));
    QTRY_VERIFY(form.link().framesWaiting() > 0);
    QVERIFY(tickUntil(
                form, [&] { return !form.link().requestsHeld(); }, 4) > 0);

    // Unplugged: the next handshake turn finds the port closed.
    meter->unplug();
    QTRY_VERIFY(!form.link().transport().isOpen());
    QVERIFY(tickUntil(
                form, [&] { return form.linkText() == kUnlinked; }, 60) > 0);
    QVERIFY(!form.link().isLinked());
    QCOMPARE(listedPorts(form), expectedList({1}));

    // The device path now leads to a new terminal with a new meter behind it.
    MeterSimulator replugged;
    QVERIFY(replugged.start(meterPath));
    QVERIFY(tickUntilLinkedOn(form, replugged, 2, 600) > 0);
    QCOMPARE(form.linkText(), kLinked);
    QCOMPARE(int(form.link().linkCode()), 0x5A);
    QVERIFY(tickUntilReadingShown(form, replugged, 60) > 0);
    QCOMPARE(readingsShown, 4);
}

void LinkTest::relinksAfterFiftyUnplugs() {
    QTemporaryDir dir;
    auto silent = startMeter(dir, QStringLiteral("port1"), false);
    auto meter = startMeter(dir, QStringLiteral("port2"), true);
    QVERIFY(silent && meter);
    const QString meterPath = meter->devicePath();
    PortMap ports;
    ports.setDevice(1, silent->devicePath());
    ports.setDevice(2, meterPath);
    LinkHarness form(ports);
    QVERIFY(tickUntilLinkedOn(form, *meter, 2, 100) > 0);
    QVERIFY(tickUntilReadingShown(form, *meter, 60) > 0);

    QSignalSpy onComm(&form.serial(), &SerialComm::receiveEvent);
    const int descriptorsBefore = openDescriptors();
    const auto repliesWritten = [&] {
        return meter->requestsAnswered(kCmdLink) + meter->requestsAnswered(kCmdLive);
    };
    const int repliesBefore = repliesWritten();
    constexpr int kCycles = 50;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        const QByteArray where = QByteArray("cycle ") + QByteArray::number(cycle);
        meter->unplug();
        QTRY_VERIFY2(!form.link().transport().isOpen(), where);
        // Half the time the meter is back before the window has noticed it was gone.
        const bool backAtOnce = cycle % 2 == 1;
        if (backAtOnce) QVERIFY2(meter->start(meterPath), where);
        QVERIFY2(tickUntil(
                     form, [&] { return form.linkText() == kUnlinked; }, 60) > 0,
                 where);
        if (!backAtOnce) QVERIFY2(meter->start(meterPath), where);
        QVERIFY2(tickUntilLinkedOn(form, *meter, 2, 600) > 0, where);
        QVERIFY2(tickUntilReadingShown(form, *meter, 60) > 0, where);
    }
    const int replies = repliesWritten() - repliesBefore;

    // One receive event per reply at most, one close per unplug, and no descriptor left behind.
    QVERIFY2(
        onComm.count() <= replies,
        qPrintable(QStringLiteral("%1 events for %2 replies").arg(onComm.count()).arg(replies)));
    QCOMPARE(form.serial().closesOnDeviceError(), kCycles);
    QVERIFY2(form.serial().deviceErrorsReported() <= 4 * kCycles,
             qPrintable(QString::number(form.serial().deviceErrorsReported())));
    QCOMPARE(openDescriptors(), descriptorsBefore);
}

void LinkTest::linksAfterLineNoise() {
    QTemporaryDir dir;
    auto meter = startMeter(dir, QStringLiteral("port1"), false);
    QVERIFY(meter);
    LinkHarness form(portOneOn(*meter));
    int readingsShown = 0;
    form.onReadingShown = [&] { ++readingsShown; };
    QVERIFY(probeOnce(form, *meter, 1));
    QSignalSpy onComm(&form.serial(), &SerialComm::receiveEvent);

    // About one tick's worth of bytes at 19200 baud per tick, until the rescan closes the port.
    std::mt19937 random(7u);
    std::uniform_int_distribution<int> byteValue(0, 255);
    int noiseBytes = 0;
    while (form.link().transport().isOpen() && !form.link().isLinked()) {
        QByteArray burst;
        for (int i = 0; i < 20; ++i) burst.append(char(byteValue(random)));
        QVERIFY(meter->writeRaw(burst));
        noiseBytes += int(burst.size());
        tick(form);
        QVERIFY(noiseBytes < 10000);
    }
    QVERIFY(onComm.count() <= noiseBytes / 10);

    // Now a meter that answers: linked and reading within three periods.
    meter->setAnswering(true);
    // (Noise that happens to hold a link reply links at once; the meter is then found anyway.)
    int ticks = 0;
    if (!form.link().isLinked()) ticks = tickUntilLinkedOn(form, *meter, 1, 3 * 51);
    QVERIFY(ticks >= 0);
    const int periodTicks = tickUntilReadingShown(form, *meter, 60);
    QVERIFY(periodTicks > 0);
    ticks += periodTicks;
    QVERIFY2(ticks <= 3 * 51, qPrintable(QString::number(ticks)));
    QCOMPARE(form.linkText(), kLinked);
    QVERIFY(readingsShown >= 1);
    QCOMPARE(form.echo(), QStringLiteral("AA F3 05 01 2C 11 00 00 00 0D "));
}

void LinkTest::skipsAPortHeldByAnotherProgram_data() {
    QTest::addColumn<bool>("heldBeforeScan");
    QTest::newRow("held before the scan: never listed") << true;
    QTest::newRow("taken after the scan: the probe's open fails") << false;
}

void LinkTest::skipsAPortHeldByAnotherProgram() {
    QFETCH(bool, heldBeforeScan);
    QTemporaryDir dir;
    auto busy = startMeter(dir, QStringLiteral("port1"), true);
    auto meter = startMeter(dir, QStringLiteral("port2"), true);
    QVERIFY(busy && meter);
    PortMap ports;
    ports.setDevice(1, busy->devicePath());
    ports.setDevice(2, meter->devicePath());

    std::unique_ptr<QSerialPort> holder;
    if (heldBeforeScan) holder = holdPort(busy->devicePath());
    LinkHarness form(ports);
    if (!heldBeforeScan) holder = holdPort(busy->devicePath());
    QVERIFY(holder);
    QCOMPARE(listedPorts(form), heldBeforeScan ? expectedList({2}) : expectedList({1, 2}));

    const int ticks = tickUntilLinkedOn(form, *meter, 2, 100);
    QVERIFY(ticks > 0);
    QVERIFY(ticks <= 41);
    QCOMPARE(form.linkText(), kLinked);
    QCOMPARE(busy->requestsReceived(kCmdLink), 0);
    QVERIFY(holder->isOpen());
}

void LinkTest::unusableDevicesAreNamedOncePerReason() {
    QTemporaryDir dir;
    auto busy = startMeter(dir, QStringLiteral("busy"), true);
    QVERIFY(busy);
    const QString regularFile = dir.filePath(QStringLiteral("a-file"));
    QVERIFY(writeBytes(regularFile, "not a terminal"));
    auto holder = holdPort(busy->devicePath());
    QVERIFY(holder);
    PortMap ports;
    ports.setDevice(1, dir.filePath(QStringLiteral("missing")));
    ports.setDevice(2, regularFile);
    ports.setDevice(3, dir.path());
    ports.setDevice(4, busy->devicePath());

    LinkHarness form(ports);
    QSignalSpy later(&form.link(), &MeterLink::portUnusable);
    form.link().scanPorts();  // the same devices, the same reasons: nothing new to say

    QCOMPARE(later.count(), 0);
    QStringList said;
    for (const PortProblem& p : form.link().portProblems()) {
        said << QStringLiteral("%1 %2").arg(p.port).arg(p.reason);
    }
    QCOMPARE(said, (QStringList{QStringLiteral("1 no such device"),
                                QStringLiteral("2 not a serial device"),
                                QStringLiteral("3 not a serial device"),
                                QStringLiteral("4 in use by another program")}));

    // A new reason for a device is said again.
    holder.reset();
    busy->unplug();
    form.link().scanPorts();
    QCOMPARE(later.count(), 1);
    QCOMPARE(later.first().at(2).toString(), QStringLiteral("no such device"));
}

void LinkTest::requestsKeepTheSameOpenPortOnADevPath() {
    QTemporaryDir dir;
    auto meter = startMeter(dir, QStringLiteral("meter"), true);
    QVERIFY(meter);
    PortMap ports;
    ports.setDevice(1, meter->slavePath());  // /dev/pts/N itself, as a real /dev device is named
    LinkHarness form(ports);
    QVERIFY(tickUntilLinkedOn(form, *meter, 1, 100) > 0);
    const int opened = form.serial().devicesOpened();

    // Three periods: three handshakes and three live requests, each reopening the port.
    const int handshakes = meter->requestsReceived(kCmdLink);
    QVERIFY(tickUntilReadingShown(form, *meter, 4 * 51) > 0);
    while (meter->requestsReceived(kCmdLink) < handshakes + 3) tick(form);

    QCOMPARE(form.serial().devicesOpened(), opened);
    QVERIFY(form.link().transport().isOpen());
    QCOMPARE(form.linkText(), kLinked);
}

// A meter that sends AA F3 00 01 0D after each true reply: five bytes that end in 0D but are no
// frame of this meter. They once became a reading of 26.9 A (the end byte taken for the count's
// low byte, the status left over from the reply before) in place of the true 30.0 A.
void LinkTest::aShortFrameAfterEachReplyNeverChangesTheReading() {
    QTemporaryDir dir;
    auto meter = startMeter(dir, QStringLiteral("port1"), true);
    QVERIFY(meter);
    meter->setTrailingBytes(hex("AA F3 00 01 0D"));
    LinkHarness form(portOneOn(*meter));
    QStringList shown;
    QObject::connect(&form.link(), &MeterLink::liveReading, [&](const Reading& r) {
        shown << QString::number(r.amperes().value_or(-1), 'f', 2);
    });
    QVERIFY(tickUntilLinkedOn(form, *meter, 1, 40) > 0);
    for (int period = 1; period <= 3; ++period) {
        QVERIFY(tickUntilReadingShown(form, *meter, 60) > 0);
        QCOMPARE(form.echo(), QStringLiteral("AA F3 05 01 2C 11 00 00 00 0D "));
    }
    for (int i = 0; i < 8; ++i) tick(form);  // anything the short frames could still bring
    QCOMPARE(form.echo(), QStringLiteral("AA F3 05 01 2C 11 00 00 00 0D "));
    QCOMPARE(shown, QStringList(shown.size(), QStringLiteral("30.00")));
    QVERIFY(shown.size() >= 3);
    QVERIFY(form.link().isLinked());
}

// A meter that sends its replies one byte at a time, ten ticks apart (100 ms), each followed by
// the five bytes AA 00 00 F0 0D. The requests' reopens cut replies apart; whatever is left of them
// must never add up to a frame in the echo, and the bogus frame never shows at all.
void LinkTest::repliesByteByByteNeverEchoABogusFrame() {
    QTemporaryDir dir;
    auto meter = startMeter(dir, QStringLiteral("port1"), true);
    QVERIFY(meter);
    meter->setTrailingBytes(hex("AA 00 00 F0 0D"));
    meter->setBytePaceMs(15);
    LinkHarness form(portOneOn(*meter));
    QStringList echoes;
    QObject::connect(&form.link(), &MeterLink::frameEchoed,
                     [&](const QString& echo) { echoes << echo; });
    int bytesWritten = 0;
    QObject::connect(meter.get(), &MeterSimulator::replyWritten,
                     [&](const QByteArray& bytes) { bytesWritten += int(bytes.size()); });

    // Ten ticks for every byte the meter writes, the first twenty before it has anything to say.
    for (int i = 0; i < 20; ++i) tick(form);
    for (int written = 1; written <= 120; ++written) {
        QVERIFY2(QTest::qWaitFor([&] { return bytesWritten >= written; }),
                 qPrintable(QStringLiteral("byte %1 never came").arg(written)));
        for (int i = 0; i < 10; ++i) tick(form);
    }
    const QString live = QStringLiteral("AA F3 05 01 2C 11 00 00 00 0D ");
    for (const QString& echo : echoes) QCOMPARE(echo, live);
    QVERIFY(!echoes.contains(QStringLiteral("AA 00 00 F0 0D ")));
}

QTEST_MAIN(LinkTest)
#include "test_link.moc"
