// A second meter model plugs in at one place: a session is built from a transport and a model,
// and everything the meter's bytes mean comes from the model. The model here is the clamp meter's
// frames with two differences of the kind another meter has: no handshake (the link keeps it by
// its live replies alone) and its own overload count.

#include "fake_transport.h"
#include "protocol/clamp_meter_model.h"
#include "protocol/frames.h"
#include "session/meter_session.h"

#include <QtTest>

namespace {

class HandshakelessModel : public MeterModel {
  public:
    static constexpr int kOverload = 5000;

    [[nodiscard]] QString name() const override { return QStringLiteral("handshakeless"); }
    [[nodiscard]] QString lineSettings() const override { return clamp().lineSettings(); }
    [[nodiscard]] QByteArray probe(int port) const override { return clamp().probe(port); }
    [[nodiscard]] QByteArray handshake(std::uint8_t) const override { return {}; }
    [[nodiscard]] QByteArray liveRequest() const override { return clamp().liveRequest(); }
    [[nodiscard]] QByteArray readRequest() const override { return clamp().readRequest(); }
    [[nodiscard]] int receiveThreshold() const override { return clamp().receiveThreshold(); }
    [[nodiscard]] FrameCheck checkFrame(QByteArrayView buffer) const override {
        return clamp().checkFrame(buffer);
    }
    [[nodiscard]] Reply decodeReply(const QByteArray& frame) const override {
        Reply reply = clamp().decodeReply(frame);
        if (auto* live = std::get_if<LiveReply>(&reply)) {
            live->reading = decodeReading(live->reading.count, live->reading.statusByte);
        }
        return reply;
    }
    [[nodiscard]] Reading decodeReading(double count, int statusByte) const override {
        Reading reading = clamp().decodeReading(count, statusByte);
        reading.overload = count == kOverload;
        reading.outOfRange = count > kOverload;
        return reading;
    }
    [[nodiscard]] int storeSlots() const override { return 10; }

  private:
    [[nodiscard]] static const MeterModel& clamp() { return clampMeterModel(); }
};

class Readings : public ReadingSink {
  public:
    void readingArrived(const Reading& reading, const ReadingTime& at) override {
        (void)at;
        overloads.push_back(reading.isOverload());
    }
    std::vector<bool> overloads;
};

}  // namespace

class ModelSeamTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void aMeterWithoutHandshakeIsKeptByItsRepliesAndLostBySilence();
};

void ModelSeamTest::aMeterWithoutHandshakeIsKeptByItsRepliesAndLostBySilence() {
    const HandshakelessModel model;
    auto owned = std::make_unique<FakeTransport>();
    FakeTransport& line = *owned;
    line.setDevice(1, QStringLiteral("/dev/fake"));
    bool answering = true;
    int count = 4999;
    line.meter = [&](const QByteArray& request) -> QByteArray {
        if (!answering) return {};
        if (std::uint8_t(request.at(1)) == kCmdLink) return buildLinkReply(0x11);
        if (std::uint8_t(request.at(1)) == kCmdLive) return buildLiveReply(count, 0x11);
        return {};
    };
    MeterSession session(std::move(owned), model);
    Readings readings;
    session.attach(&readings);
    int lostAtTick = -1;
    int ticks = 0;
    connect(&session, &MeterSession::lost, this, [&] { lostAtTick = ticks; });
    session.start();
    const auto step = [&] {
        ++ticks;
        (void)session.tick();
        line.answerPending();
    };
    // Twenty periods: linked throughout, a reading every period.
    for (int n = 0; n < 20 * 51; ++n) {
        step();
        if (readings.overloads.size() == 3) count = HandshakelessModel::kOverload;
    }
    QVERIFY(session.isLinked());
    QCOMPARE(lostAtTick, -1);
    QVERIFY(readings.overloads.size() >= 18);
    QCOMPARE(readings.overloads.front(), false);  // 4999 is a reading to this meter
    QCOMPARE(readings.overloads.back(), true);    // its own overload count
    for (const FakeTransport::Write& write : line.writes()) {
        QVERIFY2(!(std::uint8_t(write.bytes.at(1)) == kCmdLink && write.bytes.at(3) != 1),
                 qPrintable(write.bytes.toHex(' ')));  // only the probe of port 1, no handshake
    }

    // Silent: lost after four periods without a frame.
    answering = false;
    const int silentFrom = ticks;
    for (int n = 0; n < 10 * 51 && lostAtTick < 0; ++n) step();
    QVERIFY(lostAtTick > 0);
    QVERIFY2(lostAtTick - silentFrom > 3 * 51 && lostAtTick - silentFrom <= 5 * 51,
             qPrintable(QString::number(lostAtTick - silentFrom)));
}

QTEST_GUILESS_MAIN(ModelSeamTest)
#include "test_model_seam.moc"
