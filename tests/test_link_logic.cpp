// The link's logic through a fake line: the cadence of probes and requests in ticks, staying
// linked to a meter that answers and losing one that falls silent, the hold-back after a view
// opens, and what the receiver makes of hostile bytes. Everything is seen from outside: the bytes
// the link writes, its signals, and what it echoes.

#include "fake_transport.h"
#include "frames_support.h"
#include "link/meter_link.h"
#include "protocol/frames.h"
#include "protocol/meter_model.h"

#include <QSignalSpy>
#include <QtTest>
#include <algorithm>
#include <memory>

namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// A meter that answers every request as the clamp meter does.
QByteArray answeringMeter(const QByteArray& request) {
    switch (static_cast<std::uint8_t>(request.at(1))) {
        case kCmdLink:
            return buildLinkReply(0x5A);
        case kCmdLive:
            return buildLiveReply(300, 0x11);
        case kCmdStored:
            return buildEndOfRecordsReply();
        default:
            return {};
    }
}

struct Sent {
    int tick = 0;
    QByteArray bytes;
    bool operator==(const Sent& other) const { return tick == other.tick && bytes == other.bytes; }
};

// A link on a fake line, ticked by hand; the meter's answers arrive after the tick that wrote
// the request, before the next one.
class Rig {
  public:
    Rig() {
        auto fake = std::make_unique<FakeTransport>();
        line = fake.get();
        link = std::make_unique<MeterLink>(std::move(fake), clampMeterModel());
        QObject::connect(link.get(), &MeterLink::linkEstablished,
                         [this] { linkedAt.push_back(ticks); });
        QObject::connect(link.get(), &MeterLink::linkLost, [this] { lostAt.push_back(ticks); });
        QObject::connect(link.get(), &MeterLink::liveReading, [this](const Reading& r) {
            readingsAt.push_back(ticks);
            counts.push_back(int(r.count));
        });
        QObject::connect(link.get(), &MeterLink::storedRecord,
                         [this](int slot, int, int) { records.push_back(slot); });
        QObject::connect(link.get(), &MeterLink::frameEchoed,
                         [this](const QString& text) { echoes << text; });
    }

    void step() {
        const std::size_t before = line->writes().size();
        ++ticks;
        link->tick();
        for (std::size_t i = before; i < line->writes().size(); ++i) {
            sent.push_back({ticks, line->writes()[i].bytes});
        }
        line->answerPending();
    }
    void stepTo(int tick) {
        while (ticks < tick) step();
    }
    [[nodiscard]] std::vector<int> sentAt(const QByteArray& bytes) const {
        std::vector<int> at;
        for (const Sent& s : sent) {
            if (s.bytes == bytes) at.push_back(s.tick);
        }
        return at;
    }

    FakeTransport* line = nullptr;
    std::unique_ptr<MeterLink> link;
    int ticks = 0;
    std::vector<Sent> sent;
    std::vector<int> linkedAt;
    std::vector<int> lostAt;
    std::vector<int> readingsAt;
    std::vector<int> counts;
    std::vector<int> records;
    QStringList echoes;
};

const QByteArray kProbe1 = hex("AA F0 03 01 01 01 01 0D");
const QByteArray kHandshake = hex("AA F0 03 5A 00 00 00 0D");
const QByteArray kLive = hex("AA F3 03 00 00 00 00 0D");

}  // namespace

class LinkLogicTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void probeAndRequestsKeepTheirTicks();
    void aMeterThatAnswersStaysLinked();
    void aMeterThatFallsSilentIsLostAfterFourHandshakes();
    void aViewHoldsBackOnePeriod();
    void aReadHoldsRequestsUntilThreeQuietPeriodsPass();
    void requestsComeBackWithThePeriodEndAfterAReadIsCutOff();
    void aNewerReadingTakesAWaitingOnesPlaceButNeverJumpsAFrame_data();
    void aNewerReadingTakesAWaitingOnesPlaceButNeverJumpsAFrame();
    void hostileBytesNeverBecomeReadings_data();
    void hostileBytesNeverBecomeReadings();
    void aFrameCutByAReopenIsNeverFinished();
    void aRequestWhosePortCannotBeReopenedWaitsForTheNextTurn();
    void aProbeThatCannotOpenItsPortEndsTheTick();
};

// Probe on the 20th tick; the answer is handed on at the next tick; a period ends every 51st
// tick; the request turn comes every 4th tick, handshake first and the live request a turn later.
void LinkLogicTest::probeAndRequestsKeepTheirTicks() {
    Rig rig;
    rig.line->setDevice(1, QStringLiteral("/dev/meter"));
    rig.line->meter = answeringMeter;
    QSignalSpy periods(rig.link.get(), &MeterLink::periodEnded);
    rig.link->start();
    rig.stepTo(161);

    const std::vector<Sent> expected{{20, kProbe1},     {52, kHandshake}, {56, kLive},
                                     {104, kHandshake}, {108, kLive},     {156, kHandshake},
                                     {160, kLive}};
    QCOMPARE(rig.sent, expected);
    QCOMPARE(rig.line->lineSettings(), QStringLiteral("19200,n,8,1"));
    QCOMPARE(rig.linkedAt, std::vector<int>{21});
    QCOMPARE(rig.readingsAt, (std::vector<int>{57, 109, 161}));
    QCOMPARE(periods.count(), 3);
    QCOMPARE(rig.link->linkedDevice(), QStringLiteral("/dev/meter"));
    QCOMPARE(rig.echoes.last(), QStringLiteral("AA F3 05 01 2C 11 00 00 00 0D "));
}

// Every frame the meter sends shows it is still there: a meter that answers each handshake is
// never dropped, however long it runs.
void LinkLogicTest::aMeterThatAnswersStaysLinked() {
    Rig rig;
    rig.line->setDevice(1, QStringLiteral("/dev/meter"));
    rig.line->meter = answeringMeter;
    rig.link->start();
    rig.stepTo(40 * 51 + 8);  // forty periods and their requests
    QCOMPARE(rig.linkedAt.size(), std::size_t(1));
    QCOMPARE(rig.lostAt, std::vector<int>{});
    QVERIFY(rig.link->isLinked());
    QCOMPARE(int(rig.sentAt(kHandshake).size()), 40);
    QCOMPARE(int(rig.readingsAt.size()), 40);
}

// A meter switched off behind a cable that stays plugged in: four handshakes go unanswered,
// the fifth turn gives the meter up and the prober starts again.
void LinkLogicTest::aMeterThatFallsSilentIsLostAfterFourHandshakes() {
    Rig rig;
    rig.line->setDevice(1, QStringLiteral("/dev/meter"));
    rig.line->meter = answeringMeter;
    rig.link->start();
    rig.stepTo(60);
    QVERIFY(rig.link->isLinked());
    rig.line->meter = nullptr;
    const std::size_t handshakesBefore = rig.sentAt(kHandshake).size();
    rig.stepTo(60 + 6 * 51);

    QCOMPARE(rig.lostAt.size(), std::size_t(1));
    QCOMPARE(rig.sentAt(kHandshake).size() - handshakesBefore, std::size_t(4));
    QVERIFY(!rig.link->isLinked());
    QCOMPARE(rig.link->linkedDevice(), QString());
    // No handshake after the loss; the prober goes back to port 1.
    const int lost = rig.lostAt.front();
    QVERIFY(rig.sentAt(kHandshake).back() < lost);
    QVERIFY(rig.sentAt(kProbe1).back() > lost);
}

// A view opened just after a period end: the requests that period end queued still go, the next
// period end queues none (and releases the hold), the one after queues them again.
void LinkLogicTest::aViewHoldsBackOnePeriod() {
    Rig rig;
    rig.line->setDevice(1, QStringLiteral("/dev/meter"));
    rig.line->meter = answeringMeter;
    rig.link->start();
    rig.stepTo(153);  // three period ends: the hold count is past its limit, as in a long run
    rig.link->holdRequests();
    rig.stepTo(263);
    QCOMPARE(rig.sentAt(kHandshake), (std::vector<int>{52, 104, 156, 256}));
    QCOMPARE(rig.sentAt(kLive), (std::vector<int>{56, 108, 160, 260}));
}

// A read of the stored records whose records never come: the read request goes out at once, the
// two period ends after it queue nothing, the third queues nothing and lets the hold go, and the
// fourth brings the handshake and the live request back.
void LinkLogicTest::aReadHoldsRequestsUntilThreeQuietPeriodsPass() {
    Rig rig;
    rig.line->setDevice(1, QStringLiteral("/dev/meter"));
    rig.line->meter = [](const QByteArray& request) {
        return static_cast<std::uint8_t>(request.at(1)) == kCmdStored ? QByteArray()
                                                                      : answeringMeter(request);
    };
    rig.link->start();
    rig.stepTo(60);
    rig.link->startStoredRead();
    QCOMPARE(rig.line->writes().back().bytes, hex("AA F1 03 00 00 00 00 0D"));
    rig.stepTo(261);
    QCOMPARE(rig.sentAt(kHandshake), (std::vector<int>{52, 256}));
    QCOMPARE(rig.sentAt(kLive), (std::vector<int>{56, 260}));
    QVERIFY(rig.link->isLinked());
}

// A meter that streams records without end: the read is cut off at the record frame past the
// store, and the first period end after the cut queues the handshake and the live request again
// (they do not wait out the hold-back while the rest of the stream is dropped).
void LinkLogicTest::requestsComeBackWithThePeriodEndAfterAReadIsCutOff() {
    Rig rig;
    rig.line->setDevice(1, QStringLiteral("/dev/meter"));
    rig.line->meter = [](const QByteArray& request) {
        if (static_cast<std::uint8_t>(request.at(1)) != kCmdStored) return answeringMeter(request);
        QByteArray records;
        for (int i = 0; i < 300; ++i) records += buildRecordReply(i % 201, 100 + i, 0x11);
        return records;
    };
    std::vector<int> periodEndsAt;
    std::vector<int> cutOffAt;
    int recordFramesAtCut = 0;
    QObject::connect(rig.link.get(), &MeterLink::periodEnded,
                     [&] { periodEndsAt.push_back(rig.ticks); });
    QObject::connect(rig.link.get(), &MeterLink::storedReadCutOff, [&](int recordFrames) {
        cutOffAt.push_back(rig.ticks);
        recordFramesAtCut = recordFrames;
    });
    rig.link->start();
    rig.stepTo(60);
    rig.link->startStoredRead();
    rig.stepTo(600);

    QCOMPARE(cutOffAt.size(), std::size_t(1));
    QCOMPARE(recordFramesAtCut, 201);
    QCOMPARE(rig.records.size(), std::size_t(201));
    const int cut = cutOffAt.front();
    const int periodEnd = *std::upper_bound(periodEndsAt.begin(), periodEndsAt.end(), cut);
    const int turn = (periodEnd + 3) / 4 * 4;  // the first request turn from that tick on
    std::vector<int> handshakes;
    std::vector<int> lives;
    for (const int at : rig.sentAt(kHandshake)) {
        if (at > 60) handshakes.push_back(at);
    }
    for (const int at : rig.sentAt(kLive)) {
        if (at > 60) lives.push_back(at);
    }
    QVERIFY(!handshakes.empty() && !lives.empty());
    QCOMPARE(handshakes.front(), turn);
    QCOMPARE(lives.front(), turn + 4);
    QVERIFY(rig.link->isLinked());
}

void LinkLogicTest::aNewerReadingTakesAWaitingOnesPlaceButNeverJumpsAFrame_data() {
    QTest::addColumn<QList<QByteArray>>("waiting");  // received, not handed on yet, oldest first
    QTest::addColumn<QByteArray>("newer");
    QTest::addColumn<QList<QByteArray>>("handedOn");
    const QByteArray a = liveFrame(100, 0x11);
    const QByteArray b = liveFrame(200, 0x11);
    const QByteArray c = liveFrame(300, 0x11);
    const QByteArray record = buildRecordReply(7, 100, 0x12);
    using Frames = QList<QByteArray>;
    QTest::newRow("nothing waits") << Frames{} << b << Frames{b};
    QTest::newRow("only a reading waits: the newer takes its place") << Frames{a} << b << Frames{b};
    QTest::newRow("only a record waits") << Frames{record} << b << Frames{record, b};
    QTest::newRow("a reading behind a record: the newer takes its place")
        << Frames{record, a} << b << Frames{record, b};
    QTest::newRow("a reading in front of a record: the newer goes behind the record")
        << Frames{a, record} << b << Frames{a, record, b};
    QTest::newRow("readings on both sides of a record: the one behind it is replaced")
        << Frames{a, record, b} << c << Frames{a, record, c};
}

// A stale reading is no use, so a newer one replaces a reading still waiting; but readings and
// records keep the order they came in, so the frame handed on next is only replaced when nothing
// waits behind it.
void LinkLogicTest::aNewerReadingTakesAWaitingOnesPlaceButNeverJumpsAFrame() {
    QFETCH(QList<QByteArray>, waiting);
    QFETCH(QByteArray, newer);
    QFETCH(QList<QByteArray>, handedOn);
    Rig rig;
    rig.link->start();
    for (const QByteArray& frame : waiting) rig.line->arrive(frame);
    rig.line->arrive(newer);
    rig.stepTo(rig.ticks + 12);
    QStringList echoes;
    for (const QByteArray& frame : handedOn) {
        echoes << QString::fromLatin1(frame.toHex(' ').toUpper() + ' ');
    }
    QCOMPARE(rig.echoes, echoes);
}

void LinkLogicTest::hostileBytesNeverBecomeReadings_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<std::vector<int>>("counts");
    QTest::addColumn<std::vector<int>>("records");
    QTest::addColumn<QStringList>("echoes");
    const QString reply300 = QStringLiteral("AA F3 05 01 2C 11 00 00 00 0D ");
    QTest::newRow("a 5-byte frame after each true reply")
        << QList<QByteArray>{hex("AA F3 05 01 2C 11 00 00 00 0D AA F3 00 01 0D")}
        << std::vector<int>{300} << std::vector<int>{} << QStringList{reply300};
    QTest::newRow("the 5-byte frame in a chunk of its own")
        << QList<QByteArray>{hex("AA F3 05 01 2C 11 00 00 00 0D"), hex("AA F3 00 01 0D")}
        << std::vector<int>{300} << std::vector<int>{} << QStringList{reply300};
    QTest::newRow("a bogus short frame, byte by byte")
        << QList<QByteArray>{hex("AA"), hex("00"), hex("00"), hex("F0"), hex("0D")}
        << std::vector<int>{} << std::vector<int>{} << QStringList{};
    QTest::newRow("a true reply byte by byte")
        << QList<QByteArray>{hex("AA"), hex("F3"), hex("05"), hex("01"), hex("2C"),
                             hex("11"), hex("00"), hex("00"), hex("00"), hex("0D")}
        << std::vector<int>{300} << std::vector<int>{} << QStringList{reply300};
    QTest::newRow("wrong end byte") << QList<QByteArray>{hex("AA F3 05 01 2C 11 00 00 00 0E")}
                                    << std::vector<int>{} << std::vector<int>{} << QStringList{};
    QTest::newRow("length byte past a reply")
        << QList<QByteArray>{hex("AA F3 07 01 2C 11 00 00 00 0D 00 0D")} << std::vector<int>{}
        << std::vector<int>{} << QStringList{};
    QTest::newRow("a record in the shape of a request: echoed, never stored")
        << QList<QByteArray>{hex("AA F1 03 00 64 12 00 0D")} << std::vector<int>{}
        << std::vector<int>{} << QStringList{QStringLiteral("AA F1 03 00 64 12 00 0D ")};
    QTest::newRow("a record slot outside the store: dropped without an echo")
        << QList<QByteArray>{hex("AA F1 05 00 01 11 00 C9 00 0D AA F1 05 00 64 12 00 07 00 0D")}
        << std::vector<int>{} << std::vector<int>{7}
        << QStringList{QStringLiteral("AA F1 05 00 64 12 00 07 00 0D ")};
}

// Frames go to the dispatcher whole and only when they are frames of this meter: a short run of
// bytes that ends in 0D never lends its bytes to a reading or to the echo.
void LinkLogicTest::hostileBytesNeverBecomeReadings() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(std::vector<int>, counts);
    QFETCH(std::vector<int>, records);
    QFETCH(QStringList, echoes);
    Rig rig;
    rig.link->start();
    for (const QByteArray& chunk : chunks) {
        rig.line->arrive(chunk);
        rig.step();
    }
    rig.stepTo(rig.ticks + 8);
    QCOMPARE(rig.counts, counts);
    QCOMPARE(rig.records, records);
    QCOMPARE(rig.echoes, echoes);
}

// The head of a frame, then the port is reopened for the probe: what comes after is the tail of
// some other conversation and must not complete the old head.
void LinkLogicTest::aFrameCutByAReopenIsNeverFinished() {
    Rig rig;
    rig.line->setDevice(1, QStringLiteral("/dev/meter"));
    rig.link->start();
    rig.line->arrive(hex("AA F3 05 01"));
    rig.stepTo(20);  // the probe opens port 1
    QCOMPARE(rig.sentAt(kProbe1), std::vector<int>{20});
    rig.line->arrive(hex("2C 11 00 00 00 0D"));
    rig.stepTo(30);
    QCOMPARE(rig.counts, std::vector<int>{});
    QCOMPARE(rig.echoes, QStringList{});
}

// The device goes before the link has heard of it: the handshake's reopen fails, the handshake
// stays queued, and the next turn finds the port closed and gives the meter up.
void LinkLogicTest::aRequestWhosePortCannotBeReopenedWaitsForTheNextTurn() {
    Rig rig;
    rig.line->setDevice(1, QStringLiteral("/dev/meter"));
    rig.line->meter = answeringMeter;
    rig.link->start();
    rig.stepTo(51);
    rig.line->failNextDiscard(PortError::NoSuchDevice);
    rig.stepTo(52);
    QVERIFY(rig.link->isLinked());
    QCOMPARE(rig.link->lastSendFailure(), std::optional<PortError>(PortError::NoSuchDevice));
    QCOMPARE(rig.lostAt, std::vector<int>{});
    rig.stepTo(56);
    QCOMPARE(rig.lostAt, std::vector<int>{56});
    QCOMPARE(rig.sentAt(kHandshake), std::vector<int>{});
    QCOMPARE(rig.sentAt(kLive), std::vector<int>{});
}

// A probe whose port cannot be opened ends that tick: a frame waiting is handed on a tick later.
void LinkLogicTest::aProbeThatCannotOpenItsPortEndsTheTick() {
    Rig rig;
    rig.line->setDevice(1, QStringLiteral("/dev/meter"));
    rig.link->start();
    rig.line->setOpenFailure(1, PortError::InUse);
    rig.stepTo(19);
    rig.line->arrive(hex("AA F3 05 01 2C 11 00 00 00 0D"));
    rig.step();  // tick 20: the probe fails
    QCOMPARE(rig.counts, std::vector<int>{});
    QCOMPARE(int(rig.link->framesWaiting()), 1);
    rig.step();
    QCOMPARE(rig.counts, std::vector<int>{300});
}

QTEST_GUILESS_MAIN(LinkLogicTest)
#include "test_link_logic.moc"
