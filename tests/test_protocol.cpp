// Frame building and checking against byte-for-byte examples of the meter's protocol.

#include <QTest>

#include "protocol/frames.h"
#include "protocol/reading.h"

namespace {

QByteArray toBytes(const RequestFrame& frame) {
    return QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()));
}

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

}  // namespace

class ProtocolTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void requestsAreByteExact_data();
    void requestsAreByteExact();
    void repliesAreByteExact_data();
    void repliesAreByteExact();
    void replyFieldsDecode_data();
    void replyFieldsDecode();
    void frameLengthAtStartOfChunk_data();
    void frameLengthAtStartOfChunk();
    void statusFields_data();
    void statusFields();
};

void ProtocolTest::requestsAreByteExact_data() {
    QTest::addColumn<QByteArray>("built");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("probe port 7") << toBytes(buildProbe(7)) << hex("AA F0 03 07 07 07 07 0D");
    QTest::newRow("probe port 10") << toBytes(buildProbe(10)) << hex("AA F0 03 0A 0A 0A 0A 0D");
    QTest::newRow("handshake echoes link code")
        << toBytes(buildHandshake(0x5A)) << hex("AA F0 03 5A 00 00 00 0D");
    QTest::newRow("handshake with code 0xAA")
        << toBytes(buildHandshake(0xAA)) << hex("AA F0 03 AA 00 00 00 0D");
    QTest::newRow("live request") << toBytes(buildLiveRequest(0)) << hex("AA F3 03 00 00 00 00 0D");
    QTest::newRow("read request") << toBytes(buildReadRequest(0)) << hex("AA F1 03 00 00 00 00 0D");
    QTest::newRow("live request arg 0x01FF high byte first")
        << toBytes(buildLiveRequest(0x01FF)) << hex("AA F3 03 01 FF 00 00 0D");
    QTest::newRow("read request arg 0x01FF high byte first")
        << toBytes(buildReadRequest(0x01FF)) << hex("AA F1 03 01 FF 00 00 0D");
}

void ProtocolTest::requestsAreByteExact() {
    QFETCH(QByteArray, built);
    QFETCH(QByteArray, expected);
    QCOMPARE(built.toHex(' '), expected.toHex(' '));
}

void ProtocolTest::repliesAreByteExact_data() {
    QTest::addColumn<QByteArray>("built");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("link reply") << buildLinkReply(0x5A) << hex("AA F0 05 5A 00 00 00 00 00 0D");
    QTest::newRow("live 300 status 0x11")
        << buildLiveReply(300, 0x11) << hex("AA F3 05 01 2C 11 00 00 00 0D");
    QTest::newRow("live overload 10000")
        << buildLiveReply(10000, 0x11) << hex("AA F3 05 27 10 11 00 00 00 0D");
    QTest::newRow("live count 65535")
        << buildLiveReply(65535, 0x22) << hex("AA F3 05 FF FF 22 00 00 00 0D");
    QTest::newRow("live count above 65535 clamps, never wraps")
        << buildLiveReply(65536, 0x22) << hex("AA F3 05 FF FF 22 00 00 00 0D");
    QTest::newRow("live negative count clamps to 0")
        << buildLiveReply(-5, 0x22) << hex("AA F3 05 00 00 22 00 00 00 0D");
    QTest::newRow("status keeps only its low byte")
        << buildLiveReply(1, 0x111) << hex("AA F3 05 00 01 11 00 00 00 0D");
    QTest::newRow("record 7") << buildRecordReply(7, 100, 0x12)
                              << hex("AA F1 05 00 64 12 00 07 00 0D");
    QTest::newRow("record 200") << buildRecordReply(200, 1234, 0x61)
                                << hex("AA F1 05 04 D2 61 00 C8 00 0D");
    QTest::newRow("end of records")
        << buildEndOfRecordsReply() << hex("AA F1 05 00 00 40 00 00 00 0D");
}

void ProtocolTest::repliesAreByteExact() {
    QFETCH(QByteArray, built);
    QFETCH(QByteArray, expected);
    QCOMPARE(built.size(), kReplyLength);
    QCOMPARE(built.toHex(' '), expected.toHex(' '));
}

// What the receiving side reads back from the meter's replies.
void ProtocolTest::replyFieldsDecode_data() {
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("endOfRecords");
    QTest::newRow("live 30.0 A") << hex("AA F3 05 01 2C 11 00 00 00 0D") << int(kCmdLive) << 300
                                 << 0x11 << 0 << false;
    QTest::newRow("record 7, 1.00 A")
        << hex("AA F1 05 00 64 12 00 07 00 0D") << int(kCmdStored) << 100 << 0x12 << 7 << false;
    QTest::newRow("end frame") << hex("AA F1 05 00 00 40 00 00 00 0D") << int(kCmdStored) << 0
                               << 0x40 << 0 << true;
    QTest::newRow("status with only bit 2 is a record")
        << hex("AA F1 05 00 01 04 00 01 00 0D") << int(kCmdStored) << 1 << 0x04 << 1 << false;
    QTest::newRow("high byte 0xFF reads as 65280+")
        << hex("AA F3 05 FF 01 21 00 00 00 0D") << int(kCmdLive) << 65281 << 0x21 << 0 << false;
}

void ProtocolTest::replyFieldsDecode() {
    QFETCH(QByteArray, frame);
    QFETCH(int, command);
    QFETCH(int, count);
    QFETCH(int, status);
    QFETCH(int, index);
    QFETCH(bool, endOfRecords);
    const auto at = [&frame](int position) {
        return static_cast<std::uint8_t>(frame.at(position));
    };
    QCOMPARE(frameLengthAtStart(frame), std::optional<int>(kReplyLength));
    QCOMPARE(int(at(1)), command);
    QCOMPARE(twoByteValue(at(3), at(4)), count);
    QCOMPARE(int(at(5)), status);
    QCOMPARE(twoByteValue(at(6), at(7)), index);
    QCOMPARE(isEndOfRecords(at(5)), endOfRecords);
}

void ProtocolTest::frameLengthAtStartOfChunk_data() {
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<int>("expectedLength");  // -1: no frame at the start of the chunk
    QTest::newRow("10-byte reply") << hex("AA F3 05 01 2C 11 00 00 00 0D") << 10;
    QTest::newRow("8-byte frame with trailing bytes") << hex("AA F0 03 04 04 04 04 0D 55 55") << 8;
    QTest::newRow("exactly 8 bytes") << hex("AA F0 03 04 04 04 04 0D") << 8;
    QTest::newRow("N = 0 fits in 5 bytes") << hex("AA F0 00 01 0D") << 5;
    QTest::newRow("out of step by one byte") << hex("00 AA F3 05 01 2C 11 00 00 00") << -1;
    QTest::newRow("N too large for the chunk") << hex("AA F3 07 01 2C 11 00 00 00 0D") << -1;
    QTest::newRow("N = 255 far beyond the chunk") << hex("AA F3 FF 01 2C 11 00 00 00 0D") << -1;
    QTest::newRow("end byte missing") << hex("AA F3 05 01 2C 11 00 00 00 0A") << -1;
    QTest::newRow("start byte wrong") << hex("AB F3 05 01 2C 11 00 00 00 0D") << -1;
    QTest::newRow("2 bytes") << hex("AA F3") << -1;
    QTest::newRow("3 bytes, end position beyond") << hex("AA F3 05") << -1;
    QTest::newRow("empty") << QByteArray() << -1;
}

void ProtocolTest::frameLengthAtStartOfChunk() {
    QFETCH(QByteArray, chunk);
    QFETCH(int, expectedLength);
    const std::optional<int> length = frameLengthAtStart(chunk);
    QCOMPARE(length.value_or(-1), expectedLength);
}

void ProtocolTest::statusFields_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<bool>("minus");
    QTest::addColumn<int>("unitCode");
    QTest::addColumn<bool>("dc");
    QTest::newRow("0x11: A, 1 decimal, AC") << 0x11 << 1 << false << 1 << false;
    QTest::newRow("0x12: A, 2 decimals, AC") << 0x12 << 2 << false << 1 << false;
    QTest::newRow("0x22: mA, 2 decimals (start-up)") << 0x22 << 2 << false << 2 << false;
    QTest::newRow("0x40: end frame, DC, no unit") << 0x40 << 0 << false << 0 << true;
    QTest::newRow("0x7B: minus, unit code 3, DC, 3 decimals") << 0x7B << 3 << true << 3 << true;
    QTest::newRow("0x80 is not read") << 0x80 << 0 << false << 0 << false;
    QTest::newRow("0xFF all bits") << 0xFF << 3 << true << 3 << true;
}

void ProtocolTest::statusFields() {
    QFETCH(int, status);
    QFETCH(int, decimals);
    QFETCH(bool, minus);
    QFETCH(int, unitCode);
    QFETCH(bool, dc);
    const Reading fields = Reading::decode(0, status);
    QCOMPARE(fields.decimals, decimals);
    QCOMPARE(fields.minus, minus);
    QCOMPARE(fields.unitCode, unitCode);
    QCOMPARE(fields.dc, dc);
}

QTEST_GUILESS_MAIN(ProtocolTest)
#include "test_protocol.moc"
