// Replays every file of the fuzzer's seed corpus (and every crash it once found) through the same
// entry the fuzzer uses, so the ordinary build keeps them passing.

#include "app/form1.h"
#include "history/history_dialogs.h"
#include "receiver_fuzz_entry.h"

#include <QDir>
#include <QFile>
#include <QtTest>

class FuzzCorpusTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // The seam the fuzzer feeds through reaches the real receive handler.
    void injectedChunkReachesTheReceiver_data() {
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("leftWaiting");
        QTest::newRow("live frame") << QByteArray::fromHex("AAF305012C110000000D") << true << 0;
        QTest::newRow("frame then more bytes")
            << QByteArray::fromHex("AAF305012C110000000D5555") << true << 0;
        QTest::newRow("one byte out of step")
            << QByteArray::fromHex("00AAF305012C11000000") << false << 0;
        QTest::newRow("below the threshold") << QByteArray::fromHex("AAF3") << false << 2;
    }
    void injectedChunkReachesTheReceiver() {
        QFETCH(QByteArray, chunk);
        QFETCH(bool, accepted);
        QFETCH(int, leftWaiting);
        Form1Options options;
        options.dialogs = std::make_shared<ScriptedHistoryDialogs>();
        options.startTimer = false;
        Form1 window(std::move(options));
        window.MSComm1.setRThreshold(10);
        window.MSComm1.setInputLen(10);
        window.MSComm1.injectReceived(chunk);
        QCOMPARE(bool(window.state.frameReady), accepted);
        QCOMPARE(window.MSComm1.InBufferCount(), leftWaiting);
        if (accepted) QCOMPARE(int(window.state.rxFrame[4]), 0x2C);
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

QTEST_MAIN(FuzzCorpusTest)
#include "test_fuzz_corpus.moc"
