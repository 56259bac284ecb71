// Replays every file of the fuzzer's seed corpus (and every crash it once found) through the same
// entry the fuzzer uses, so the ordinary build keeps them passing.

#include "link/meter_link.h"
#include "link/serial_comm.h"
#include "protocol/clamp_meter_model.h"
#include "receiver_fuzz_entry.h"
#include "review_fuzz_entry.h"

#include <QDir>
#include <QFile>
#include <QtTest>

class FuzzCorpusTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // The receiver the fuzzer feeds: every whole frame, in order, whatever surrounds it.
    void receiverKeepsEveryWholeFrame_data() {
        // Each row gives the input, the whole frames expected, and the count the first handed-on
        // frame should show.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("frames");
        // -1 stands for no frame handed on, matching shownCount's start value below.
        QTest::addColumn<int>("firstCount");  // the count of the first frame handed on
        const QByteArray a = QByteArray::fromHex("AAF305012C110000000D");
        const QByteArray b = QByteArray::fromHex("AAF1050190120001000D");
        QTest::newRow("one frame") << a << 1 << 0x012C;
        QTest::newRow("frame, then noise") << a + QByteArray::fromHex("5555") << 1 << 0x012C;
        QTest::newRow("noise, then frame") << QByteArray::fromHex("0055") + a << 1 << 0x012C;
        // b comes before a, so the first frame handed on is b's.
        QTest::newRow("two back to back") << b + a << 2 << 0x0190;
        // A start byte followed by a byte that begins no frame must not swallow the frame after
        // it.
        QTest::newRow("a false start byte before a frame")
            << QByteArray::fromHex("AA00") + a << 1 << 0x012C;
        // Differs from a only in its last byte, so it counts as no frame.
        QTest::newRow("wrong end byte") << QByteArray::fromHex("AAF305012C110000000E") << 0 << -1;
        // The first six bytes of a, so the frame is never whole.
        QTest::newRow("half a frame") << a.left(6) << 0 << -1;
    }
    void receiverKeepsEveryWholeFrame() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, frames);
        QFETCH(int, firstCount);
        // The link gets its bytes from receiveBytes below, not from a port.
        MeterLink link(std::make_unique<SerialComm>(PortMap::empty()), clampMeterModel());
        int shownCount = -1;
        QObject::connect(&link, &MeterLink::liveReading,
                         [&](const Reading& r) { shownCount = int(r.count); });
        // A stored record fills shownCount only when no live reading has already done so; the
        // first signal of either kind wins.
        QObject::connect(&link, &MeterLink::storedRecord, [&](int, int count, int) {
            if (shownCount < 0) shownCount = count;
        });
        // receiveBytes returns the number of whole frames found, and the queue must hold that same
        // number.
        QCOMPARE(link.receiveBytes(bytes), frames);
        QCOMPARE(int(link.framesWaiting()), frames);
        // A single tick hands on only the first waiting frame, so only its count is checked.
        link.tick();  // hands the first frame on
        QCOMPARE(shownCount, firstCount);
    }

    void corpusInputKeepsStateInRange_data() {
        QTest::addColumn<QString>("path");
        // CLAMPMETER_FUZZ_CORPUS names the folder, which the build supplies.
        const QDir corpus(QStringLiteral(CLAMPMETER_FUZZ_CORPUS));
        const QStringList names = corpus.entryList(QDir::Files, QDir::Name);
        // An empty or missing folder fails here instead of passing with no rows; the path is
        // printed.
        QVERIFY2(!names.isEmpty(), qPrintable(corpus.absolutePath()));
        // Each file becomes a row named after it, so a failure names its input.
        for (const QString& name : names) QTest::newRow(qPrintable(name)) << corpus.filePath(name);
    }
    void corpusInputKeepsStateInRange() {
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray input = file.readAll();
        const QString broken = runReceiverFuzzInput(
            reinterpret_cast<const std::uint8_t*>(input.constData()), std::size_t(input.size()));
        // The entry's text becomes the failure message.
        QVERIFY2(broken.isEmpty(), qPrintable(broken));
    }

    // The review parser's corpus, through the review fuzzer's entry.
    void reviewCorpusInputHoldsItsRows_data() {
        QTest::addColumn<QString>("path");
        const QDir corpus(QStringLiteral(CLAMPMETER_REVIEW_CORPUS));
        const QStringList names = corpus.entryList(QDir::Files, QDir::Name);
        // As for the receiver corpus, an empty folder fails here.
        QVERIFY2(!names.isEmpty(), qPrintable(corpus.absolutePath()));
        for (const QString& name : names) QTest::newRow(qPrintable(name)) << corpus.filePath(name);
    }
    void reviewCorpusInputHoldsItsRows() {
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray input = file.readAll();
        const QString broken = runReviewFuzzInput(
            reinterpret_cast<const std::uint8_t*>(input.constData()), std::size_t(input.size()));
        QVERIFY2(broken.isEmpty(), qPrintable(broken));
    }
};

// Runs under a QCoreApplication, so no window system is needed.
QTEST_GUILESS_MAIN(FuzzCorpusTest)
#include "test_fuzz_corpus.moc"
