// Frame building and checking against byte-for-byte examples of the meter's protocol.

#include <QTest>

#include "protocol/clamp_meter_model.h"
#include "protocol/frame_assembler.h"
#include "protocol/frames.h"
#include "protocol/meter_model.h"
#include "protocol/reading.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <variant>

namespace {

// Copies the request's bytes into a QByteArray so that built requests can be compared with hex()
// expectations; the size is cast to int to fit QByteArray's constructor.
QByteArray toBytes(const RequestFrame& frame) {
    return QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()));
}

// QByteArray::fromHex skips characters that are not hex digits, so the spaced "AA F0 03 …" strings
// in the rows parse as plain byte runs.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// A JSON value that is not a string reads as an empty string and so gives an empty byte array.
QByteArray hexOf(const QJsonValue& value) {
    return QByteArray::fromHex(value.toString().toLatin1());
}

// Every table of frames in tests/data (frames*.json), one per meter model.
QList<QJsonObject> framesTables() {
    // A file that cannot be opened is skipped without a message. A file whose text is not a JSON
    // object still adds an empty object, which then fails the model check in the decoding rows.
    QList<QJsonObject> tables;
    // CLAMPMETER_TEST_DATA is a string macro naming the data folder, supplied when the tests are
    // built.
    const QDir data(QStringLiteral(CLAMPMETER_TEST_DATA));
    for (const QString& name : data.entryList({QStringLiteral("frames*.json")}, QDir::Files)) {
        QFile file(data.filePath(name));
        if (file.open(QIODevice::ReadOnly)) tables << QJsonDocument::fromJson(file.readAll()).object();
    }
    return tables;
}

// The model a table is for (nullptr when none of that name is registered).
const MeterModel* modelOf(const QJsonObject& table) {
    // Looks up the "model" field, so a table without that field asks for the model named by an
    // empty string.
    return findMeterModel(table.value(QStringLiteral("model")).toString());
}

// Maps the Reply variant's index to the names the tables use in their "reply" field. It depends on
// the order of Reply's alternatives: reordering them would make every decoding row report the
// wrong kind. Any index past 4 is reported as notAFrame.
QString replyKind(const Reply& reply) {
    switch (reply.index()) {
        case 0:
            return QStringLiteral("link");
        case 1:
            return QStringLiteral("live");
        case 2:
            return QStringLiteral("record");
        case 3:
            return QStringLiteral("end");
        case 4:
            return QStringLiteral("uninterpreted");
        default:
            return QStringLiteral("notAFrame");
    }
}

}  // namespace

// Two groups of rows come from code here: byte-exact building of requests and replies, and the
// status fields. Decoding and stream cutting come from the JSON tables. The remaining slots check
// the assembler's clearing and noise recovery, and the registered clamp model.
class ProtocolTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void requestsAreByteExact_data();
    void requestsAreByteExact();
    void repliesAreByteExact_data();
    void repliesAreByteExact();
    void repliesDecodeAsTheMeterMeansThem_data();
    void repliesDecodeAsTheMeterMeansThem();
    void assemblerCutsWholeFramesFromTheStream_data();
    void assemblerCutsWholeFramesFromTheStream();
    void assemblerForgetsAHalfFrameWhenCleared();
    void assemblerFindsTheFrameBehindALongRunOfNoise_data();
    void assemblerFindsTheFrameBehindALongRunOfNoise();
    void theClampMeterIsTheRegisteredModel();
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
    // Both sides are compared as spaced hex text so that a failure prints readable bytes.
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
    // The length is checked first so that a reply of the wrong size fails on that alone, before
    // the byte comparison.
    QCOMPARE(built.size(), kReplyLength);
    QCOMPARE(built.toHex(' '), expected.toHex(' '));
}

// One row of tests/data/frames.json: a frame as hex and what it must decode to.
void ProtocolTest::repliesDecodeAsTheMeterMeansThem_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QJsonObject>("expected");
    const QList<QJsonObject> tables = framesTables();
    // The message is the data path, so an empty result shows which folder was searched.
    QVERIFY2(!tables.isEmpty(), CLAMPMETER_TEST_DATA);
    QSet<QString> tested;
    for (const QJsonObject& table : tables) {
        const QString model = table.value(QStringLiteral("model")).toString();
        // Checked here so that an unknown model fails while the rows are built; otherwise
        // findMeterModel would hand back nullptr and be dereferenced in the test body.
        QVERIFY2(modelOf(table), qPrintable(QStringLiteral("no model named ") + model));
        tested << model;
        for (const QJsonValue row : table.value(QStringLiteral("replies")).toArray()) {
            const QJsonObject o = row.toObject();
            // Row names are "model: name", so rows with the same name in different tables stay
            // apart.
            QTest::newRow(qPrintable(model + QStringLiteral(": ") +
                                     o.value(QStringLiteral("name")).toString()))
                << model << hexOf(o.value(QStringLiteral("hex"))) << o;
        }
    }
    // Every registered model has its table.
    for (const MeterModel* m : meterModels()) QVERIFY2(tested.contains(m->name()), qPrintable(m->name()));
}

void ProtocolTest::repliesDecodeAsTheMeterMeansThem() {
    QFETCH(QString, model);
    QFETCH(QByteArray, frame);
    QFETCH(QJsonObject, expected);
    const Reply reply = findMeterModel(model)->decodeReply(frame);
    const QString kind = expected.value(QStringLiteral("reply")).toString();
    // A missing key yields -1, so a field left out of a table fails its comparison unless the
    // decoded value is itself -1.
    const auto number = [&expected](const char* key) {
        return expected.value(QLatin1String(key)).toInt(-1);
    };
    QCOMPARE(replyKind(reply), kind);
    // Only the clamp model is also checked against the free decodeReply, which must agree with it
    // on the kind of every frame.
    if (findMeterModel(model) == &clampMeterModel()) {
        QCOMPARE(replyKind(decodeReply(frame)), kind);  // the free function is this model's
    }
    // Live, link and record replies have their fields checked; end, uninterpreted and notAFrame
    // rows are checked by kind only.
    if (const auto* live = std::get_if<LiveReply>(&reply)) {
        QCOMPARE(int(live->reading.count), number("count"));
        QCOMPARE(live->reading.statusByte, number("status"));
        QCOMPARE(live->reading.isOverload(), expected.value(QStringLiteral("overload")).toBool());
        // Amperes are compared only when the row gives them, and qFuzzyCompare is used rather than
        // exact equality.
        if (expected.contains(QStringLiteral("amperes"))) {
            const std::optional<double> amperes = live->reading.amperes();
            QVERIFY(amperes.has_value());
            QVERIFY2(qFuzzyCompare(*amperes, expected.value(QStringLiteral("amperes")).toDouble()),
                     qPrintable(QString::number(*amperes)));
        }
    } else if (const auto* link = std::get_if<LinkReply>(&reply)) {
        QCOMPARE(int(link->linkCode), number("linkCode"));
    } else if (const auto* record = std::get_if<RecordReply>(&reply)) {
        QCOMPARE(record->slot, number("slot"));
        QCOMPARE(record->count, number("count"));
        QCOMPARE(record->statusByte, number("status"));
        QCOMPARE(record->inStore, expected.value(QStringLiteral("inStore")).toBool());
    }
}

// The assembler over the streams of tests/data/frames.json: chunks in, whole frames out.
void ProtocolTest::assemblerCutsWholeFramesFromTheStream_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("frames");
    // The toInt(-1) below turns a stream without a "pending" field into -1.
    QTest::addColumn<int>("pending");  // -1: not checked
    // This loop does not check for missing tables; the decoding rows' check on framesTables
    // already covers that.
    for (const QJsonObject& table : framesTables()) {
        const QString model = table.value(QStringLiteral("model")).toString();
        for (const QJsonValue row : table.value(QStringLiteral("streams")).toArray()) {
            const QJsonObject o = row.toObject();
            QList<QByteArray> chunks;
            QList<QByteArray> frames;
            for (const QJsonValue c : o.value(QStringLiteral("chunks")).toArray()) chunks << hexOf(c);
            for (const QJsonValue f : o.value(QStringLiteral("frames")).toArray()) frames << hexOf(f);
            QTest::newRow(qPrintable(model + QStringLiteral(": ") +
                                     o.value(QStringLiteral("name")).toString()))
                << model << chunks << frames << o.value(QStringLiteral("pending")).toInt(-1);
        }
    }
}

void ProtocolTest::assemblerCutsWholeFramesFromTheStream() {
    QFETCH(QString, model);
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, frames);
    QFETCH(int, pending);
    const MeterModel& meter = *findMeterModel(model);
    FrameAssembler assembler(meter);
    QList<QByteArray> cut;
    // One push can return zero, one or several frames. They are gathered in order, so the
    // comparison checks both the cutting and the sequence.
    for (const QByteArray& chunk : chunks) {
        for (const QByteArray& frame : assembler.push(chunk)) cut << frame;
    }
    QCOMPARE(cut, frames);
    if (pending >= 0) QCOMPARE(assembler.pendingBytes(), pending);
    // Every frame it cuts is one the model reads as a frame.
    for (const QByteArray& frame : cut) {
        // A frame the assembler cuts but the model rejects would fail here even when the table
        // expected it.
        QVERIFY(!std::holds_alternative<NotAFrame>(meter.decodeReply(frame)));
    }
}

// What a reopened port leaves: a half frame is forgotten, so its tail never joins a new one.
void ProtocolTest::assemblerForgetsAHalfFrameWhenCleared() {
    FrameAssembler assembler(clampMeterModel());
    // Four bytes of a ten-byte frame make nothing yet.
    QVERIFY(assembler.push(hex("AA F3 05 01")).empty());
    // Without this clear, the six-byte tail pushed next would complete those four bytes into a
    // full frame, and the next push would return one frame.
    assembler.clear();
    QCOMPARE(assembler.pendingBytes(), 0);
    // On its own the tail has no frame start, so it yields nothing.
    QVERIFY(assembler.push(hex("2C 11 00 00 00 0D")).empty());
    // The new whole frame still comes out exactly once, so the forgotten tail did not merge with
    // it.
    QCOMPARE(assembler.push(hex("AA F3 05 00 07 11 00 00 00 0D")).size(), std::size_t(1));
}

// A line that has carried noise for a while (a wrong baud rate, a meter being plugged in): every
// byte of it is dropped, and the frame behind it comes out whole, however the line cut it up.
void ProtocolTest::assemblerFindsTheFrameBehindALongRunOfNoise_data() {
    QTest::addColumn<QByteArray>("noise");
    QTest::addColumn<int>("pieceBytes");  // 0: all in one piece
    // Values i % 0xA0 run from 0x00 to 0x9F and never reach 0xAA, the byte that opens every frame
    // in these tests, so none of these 100000 bytes can begin a frame.
    QByteArray startsNothing(100000, '\0');
    for (int i = 0; i < startsNothing.size(); ++i) startsNothing[i] = char(i % 0xA0);
    const QByteArray startBytes(100000, char(0xAA));
    // 50000 repeats of the two bytes give 100000 bytes of frame starts that are followed by a
    // wrong byte.
    const QByteArray wrongLengths = hex("AA 00").repeated(50000);
    // The good frame from the test body with its last byte 0E instead of 0D, repeated 10000 times:
    // 100000 bytes.
    const QByteArray wrongEnds = hex("AA F3 05 01 2C 11 00 00 00 0E").repeated(10000);
    // Piece sizes 0, 64 and 7 give three rows for each of the four noises, twelve in all. Since 7
    // does not divide the 10-byte frame, the frame is split across pushes.
    for (const int piece : {0, 64, 7}) {
        const QByteArray in =
            piece == 0 ? QByteArray("in one piece") : QByteArray::number(piece) + "-byte pieces";
        QTest::newRow("bytes that start nothing, " + in) << startsNothing << piece;
        QTest::newRow("start bytes only, " + in) << startBytes << piece;
        QTest::newRow("starts with a length no frame has, " + in) << wrongLengths << piece;
        QTest::newRow("whole frames with a wrong end byte, " + in) << wrongEnds << piece;
    }
}

void ProtocolTest::assemblerFindsTheFrameBehindALongRunOfNoise() {
    QFETCH(QByteArray, noise);
    QFETCH(int, pieceBytes);
    const QByteArray frame = hex("AA F3 05 01 2C 11 00 00 00 0D");
    const QByteArray halfFrame = hex("AA F3 05");
    // The half frame at the end makes the final pending count exactly 3, which also shows that no
    // noise is still held.
    const QByteArray line = noise + frame + halfFrame;
    // A piece size of 0 sends the whole line in one push.
    const qsizetype piece = pieceBytes > 0 ? pieceBytes : line.size();
    FrameAssembler assembler(clampMeterModel());
    QList<QByteArray> cut;
    // mid clips the last piece. For example, the 100013-byte line in 7-byte pieces ends with a
    // 4-byte piece, since 14287 × 7 = 100009.
    for (qsizetype at = 0; at < line.size(); at += piece) {
        for (const QByteArray& f : assembler.push(line.mid(at, piece))) cut << f;
    }
    QCOMPARE(cut, QList<QByteArray>{frame});
    QCOMPARE(assembler.pendingBytes(), int(halfFrame.size()));  // the half frame waits for its rest
}

// The default model, and the one found by its name: this clamp meter, with its line settings,
// requests, overload and store.
void ProtocolTest::theClampMeterIsTheRegisteredModel() {
    // The first registered model must be the clamp model.
    const MeterModel& model = *meterModels().front();
    QCOMPARE(&model, &clampMeterModel());
    QCOMPARE(findMeterModel(QStringLiteral("clamp")), &model);
    // An unknown name gives nullptr rather than a default model.
    QCOMPARE(findMeterModel(QStringLiteral("none")), nullptr);
    QCOMPARE(model.lineSettings(), QStringLiteral("19200,n,8,1"));
    QCOMPARE(model.probe(7).toHex(' '), hex("AA F0 03 07 07 07 07 0D").toHex(' '));
    QCOMPARE(model.handshake(0xC3).toHex(' '), hex("AA F0 03 C3 00 00 00 0D").toHex(' '));
    QCOMPARE(model.liveRequest().toHex(' '), hex("AA F3 03 00 00 00 00 0D").toHex(' '));
    QCOMPARE(model.readRequest().toHex(' '), hex("AA F1 03 00 00 00 00 0D").toHex(' '));
    // Count 10000 is the overload, 9999 is below it, and 10001 counts as out of range.
    QVERIFY(model.decodeReading(10000, 0x11).isOverload());
    QVERIFY(!model.decodeReading(9999, 0x11).isOverload());
    QVERIFY(model.decodeReading(10001, 0x11).isOutOfRange());
    QCOMPARE(meterModelNames().front(), QStringLiteral("clamp"));
    QCOMPARE(model.storeSlots(), 201);
    QCOMPARE(model.receiveThreshold(), 10);
}

// Each row is decoded with count 0, so only the status byte decides the four fields.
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
    // 0x80 on its own sets none of the four fields, and 0xFF decodes to the same fields as 0x7B,
    // so that bit plays no part in them.
    QTest::newRow("0x80 is not read") << 0x80 << 0 << false << 0 << false;
    QTest::newRow("0xFF all bits") << 0xFF << 3 << true << 3 << true;
}

void ProtocolTest::statusFields() {
    QFETCH(int, status);
    QFETCH(int, decimals);
    QFETCH(bool, minus);
    QFETCH(int, unitCode);
    QFETCH(bool, dc);
    const Reading fields = clampMeterModel().decodeReading(0, status);
    QCOMPARE(fields.decimals, decimals);
    QCOMPARE(fields.minus, minus);
    QCOMPARE(fields.unitCode, unitCode);
    QCOMPARE(fields.dc, dc);
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no widgets.
QTEST_GUILESS_MAIN(ProtocolTest)
#include "test_protocol.moc"
