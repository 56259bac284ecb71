// Replays every file of the fuzzer's seed corpus (and every crash it once found) through the same
// entry the fuzzer uses, so the ordinary build keeps them passing.

#include "link/meter_link.h"
#include "receiver_fuzz_entry.h"

#include <QDir>
#include <QFile>
#include <QtTest>

class FuzzCorpusTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // The receiver's rule the fuzzer feeds through: only a chunk that starts with a whole frame.
    void receiverTakesOnlyAChunkThatStartsWithAFrame_data() {
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("live frame") << QByteArray::fromHex("AAF305012C110000000D") << true;
        QTest::newRow("frame then more bytes")
            << QByteArray::fromHex("AAF305012C110000000D5555") << true;
        QTest::newRow("one byte out of step")
            << QByteArray::fromHex("00AAF305012C11000000") << false;
        QTest::newRow("too short for its end byte") << QByteArray::fromHex("AAF3") << false;
    }
    void receiverTakesOnlyAChunkThatStartsWithAFrame() {
        QFETCH(QByteArray, chunk);
        QFETCH(bool, accepted);
        MeterLink link(PortMap::empty());
        QCOMPARE(link.acceptChunk(chunk), accepted);
        QCOMPARE(bool(link.state.frameReady), accepted);
        if (accepted) QCOMPARE(int(link.state.rxFrame[4]), 0x2C);
    }

    void corpusInputKeepsStateInRange_data() {
        QTest::addColumn<QString>("path");
        const QDir corpus(QStringLiteral(CLAMPMETER_FUZZ_CORPUS));
        const QStringList names = corpus.entryList(QDir::Files, QDir::Name);
        QVERIFY2(!names.isEmpty(), qPrintable(corpus.absolutePath()));
        for (const QString& name : names) QTest::newRow(qPrintable(name)) << corpus.filePath(name);
    }
    void corpusInputKeepsStateInRange() {
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray input = file.readAll();
        const QString broken = runReceiverFuzzInput(
            reinterpret_cast<const std::uint8_t*>(input.constData()), std::size_t(input.size()));
        QVERIFY2(broken.isEmpty(), qPrintable(broken));
    }
};

QTEST_GUILESS_MAIN(FuzzCorpusTest)
#include "test_fuzz_corpus.moc"
