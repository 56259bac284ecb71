// The real program recording its demo meter, driven through its automation socket, and killed
// with SIGKILL in the middle: every row that reached the file is whole, and the file reads back
// as a recording.

#include "storage/recording_review.h"
#include "test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

namespace {

// The program as a subprocess on its demo meter, under the offscreen platform.
class Program {
  public:
    bool start() {
        name_ = QStringLiteral("clampmeter-rec-e2e-%1").arg(QCoreApplication::applicationPid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(CLAMPMETER_BINARY),
                       {QStringLiteral("--demo"), QStringLiteral("--automation"), name_});
        if (!process_.waitForStarted(10000)) return false;
        return QTest::qWaitFor(
            [this] {
                socket_.connectToServer(name_);
                return socket_.waitForConnected(200);
            },
            15000);
    }
    ~Program() {
        socket_.abort();
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    QJsonObject ask(const QString& command) {
        socket_.write(command.toUtf8() + '\n');
        socket_.flush();
        while (!socket_.canReadLine()) {
            if (!socket_.waitForReadyRead(5000)) return {};
        }
        return QJsonDocument::fromJson(socket_.readLine()).object();
    }
    void killHard() {
        ::kill(pid_t(process_.processId()), SIGKILL);
        process_.waitForFinished(10000);
    }
    [[nodiscard]] QProcess::ExitStatus exitStatus() const { return process_.exitStatus(); }

  private:
    QString name_;
    QProcess process_;
    QLocalSocket socket_;
};

}  // namespace

class RecordingE2ETest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void killedMidRecordingLeavesWholeRows();
};

void RecordingE2ETest::killedMidRecordingLeavesWholeRows() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Program program;
    QVERIFY2(program.start(), "the program did not start or offer its automation socket");
    QTRY_COMPARE_WITH_TIMEOUT(program.ask("text linkLabel")["text"].toString(),
                              QStringLiteral("已连接"), 15000);

    // An unwritable path: a message, nothing recorded, the program goes on.
    const QString nowhere = dir.filePath("missing/rec.csv");
    QVERIFY(!program.ask("record " + nowhere)["ok"].toBool());
    QVERIFY(!QFileInfo::exists(nowhere));
    QVERIFY(!program.ask("recording")["active"].toBool());

    const QString path = dir.filePath("killed.csv");
    QVERIFY(program.ask("record " + path)["ok"].toBool());
    QVERIFY(program.ask("trend")["ok"].toBool());
    QTRY_VERIFY_WITH_TIMEOUT(program.ask("recording")["rows"].toInt() >= 6, 20000);
    const int rowsSeen = program.ask("recording")["rows"].toInt();
    program.killHard();
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);

    // Every row the program counted is in the file, whole; nothing follows the last line end.
    const QByteArray bytes = readFileBytes(path);
    QVERIFY(bytes.endsWith("\r\n"));
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast();
    for (const QByteArray& line : lines) {
        QVERIFY2(line.endsWith('\r') && line.count(',') == 6, line.constData());
    }
    const RecordingReview review = parseRecording(bytes);
    QVERIFY(review.ok());
    QVERIFY2(review.rows >= rowsSeen, qPrintable(QString::number(review.rows)));
    for (std::size_t i = 1; i < review.series.size(); ++i)
        QVERIFY(review.series.timeMs(i) > review.series.timeMs(i - 1));
}

QTEST_GUILESS_MAIN(RecordingE2ETest)
#include "test_recording_e2e.moc"
