// The window's automation socket as its clients meet it: how many it serves at once, what it does
// with a file already at its path, a client that never reads its answers, and the record command
// refused while a recording runs.

#include "test_support.h"

#include "app/automation.h"
#include "app/local_line_server.h"
#include "ui/main_menu_bar.h"
#include "ui/recording_controller.h"
#include "ui/window_alarms.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <optional>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A connected client; nullptr when it could not connect.
std::unique_ptr<QLocalSocket> connectTo(const QString& name) {
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(name);
    if (!socket->waitForConnected(5000)) return nullptr;
    return socket;
}

// The next answer line, the event loop running while it comes.
QJsonObject nextAnswer(QLocalSocket& socket) {
    if (!QTest::qWaitFor([&] { return socket.canReadLine(); }, 5000)) return {};
    return QJsonDocument::fromJson(socket.readLine()).object();
}

QJsonObject ask(QLocalSocket& socket, const QByteArray& command) {
    socket.write(command + '\n');
    return nextAnswer(socket);
}

// A socket file left behind by a program that died: bound, then closed without being removed.
bool leaveStaleSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (fd < 0 || std::size_t(name.size()) >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

}  // namespace

class AutomationTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void init();
    void cleanup();
    void oneConnectionTooManyIsRefusedAndServingGoesOn();
    void listensOnlyWhereNoOtherFileIs_data();
    void listensOnlyWhereNoOtherFileIs();
    void aClientThatNeverReadsIsDropped();
    void aFloodOfCommandsLeavesTheWindowItsTurns();
    void recordWhileRecordingSaysWhyAndForgetsThePath();
    void alarmLimitsForThisRunAndWhatTheFramesSay();

  private:
    QTemporaryDir dir_;
    std::shared_ptr<RemoteAnsweredDialogs> dialogs_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<AutomationServer> server_;
    QString name_;
};

void AutomationTest::init() {
    dialogs_ = std::make_shared<RemoteAnsweredDialogs>();
    window_ = std::make_unique<MainWindow>(manualOptions(PortMap::empty(), dialogs_));
    server_ = std::make_unique<AutomationServer>(*window_, dialogs_);
    name_ = dir_.filePath(QStringLiteral("control-%1-%2")
                              .arg(QString::fromLatin1(QTest::currentTestFunction()),
                                   QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-')));
}

void AutomationTest::cleanup() {
    server_.reset();
    window_.reset();
}

void AutomationTest::oneConnectionTooManyIsRefusedAndServingGoesOn() {
    QString error;
    QVERIFY2(server_->listen(name_, &error), qPrintable(error));
    std::vector<std::unique_ptr<QLocalSocket>> clients;
    for (int i = 0; i < AutomationServer::kMaxClients; ++i) {
        clients.push_back(connectTo(name_));
        QVERIFY(clients.back());
        QCOMPARE(ask(*clients.back(), "recording")["ok"], true);
    }
    // Held connections once used up the program's file descriptors; Qt's server then closed
    // itself for good and removed its socket file.
    for (int i = 0; i < 3; ++i) {
        auto extra = connectTo(name_);
        QVERIFY(extra);
        const QJsonObject refused = nextAnswer(*extra);
        QCOMPARE(refused["ok"], false);
        QCOMPARE(refused["error"].toString(), QStringLiteral("too many connections (at most 8)"));
        QVERIFY(QTest::qWaitFor([&] { return extra->state() == QLocalSocket::UnconnectedState; },
                                5000));
    }
    QCOMPARE(ask(*clients.front(), "recording")["ok"], true);
    clients.pop_back();  // one goes: its place is free again once the server has seen it go
    QVERIFY(QTest::qWaitFor(
        [&] {
            auto next = connectTo(name_);
            return next && ask(*next, "recording")["ok"] == true;
        },
        5000));
    QVERIFY(QFileInfo(name_).exists());
}

void AutomationTest::listensOnlyWhereNoOtherFileIs_data() {
    QTest::addColumn<QString>("there");  // what is at the path before listening
    QTest::addColumn<bool>("listens");
    QTest::newRow("nothing") << "nothing" << true;
    QTest::newRow("a socket left by a program that died") << "stale socket" << true;
    QTest::newRow("a file of the user's") << "file" << false;
    QTest::newRow("a folder") << "folder" << false;
}

void AutomationTest::listensOnlyWhereNoOtherFileIs() {
    QFETCH(QString, there);
    QFETCH(bool, listens);
    const QByteArray kept = "the user's notes\n";
    if (there == QLatin1String("stale socket")) QVERIFY(leaveStaleSocket(name_));
    if (there == QLatin1String("file")) QVERIFY(writeFileBytes(name_, kept));
    if (there == QLatin1String("folder")) QVERIFY(QDir().mkdir(name_));
    QString error;
    QCOMPARE(server_->listen(name_, &error), listens);
    if (listens) {
        auto client = connectTo(name_);
        QVERIFY(client);
        QCOMPARE(ask(*client, "recording")["ok"], true);
    } else {
        // The file was once deleted and the socket put in its place.
        QCOMPARE(error, QStringLiteral("%1 exists and is not a socket").arg(name_));
        if (there == QLatin1String("file")) QCOMPARE(readFileBytes(name_), kept);
        if (there == QLatin1String("folder")) QVERIFY(QFileInfo(name_).isDir());
    }
}

void AutomationTest::aClientThatNeverReadsIsDropped() {
    QString error;
    QVERIFY2(server_->listen(name_, &error), qPrintable(error));
    auto greedy = connectTo(name_);
    QVERIFY(greedy);
    greedy->setReadBufferSize(1024);  // takes in no more than this: the answers stay unread
    QByteArray commands;
    for (int i = 0; i < 1000; ++i) commands += "trend-state\n";
    // Its answers once piled up in the program without end (48 MB to 407 MB in 30 s).
    QVERIFY(QTest::qWaitFor(
        [&] {
            if (greedy->state() != QLocalSocket::ConnectedState) return true;
            if (greedy->bytesToWrite() < 64 * 1024) greedy->write(commands);
            return false;
        },
        30000));
    // The others are served as before.
    auto polite = connectTo(name_);
    QVERIFY(polite);
    QCOMPARE(ask(*polite, "recording")["ok"], true);
}

// A client that sends commands as fast as it can once held the event loop until all were
// answered: no reading came for seconds while it did.
void AutomationTest::aFloodOfCommandsLeavesTheWindowItsTurns() {
    int answered = 0;
    LocalLineServer server({}, "busy", [&answered](const QByteArray& line) {
        ++answered;
        return "got " + line;
    });
    QString error;
    QVERIFY2(server.listen(name_, &error), qPrintable(error));
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(name_);
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    QCOMPARE(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    constexpr int kLines = 1000;
    QByteArray flood;
    for (int i = 0; i < kLines; ++i) flood += QByteArray::number(i) + '\n';
    QCOMPARE(::send(client, flood.constData(), std::size_t(flood.size()), 0), flood.size());

    QVERIFY(QTest::qWaitFor([&] { return answered > 0; }, 5000));
    // Work of the window queued now (a tick, a reading) runs before the flood is all answered.
    std::optional<int> answeredWhenItRan;
    QTimer::singleShot(0, [&] { answeredWhenItRan = answered; });
    QVERIFY(QTest::qWaitFor([&] { return answered == kLines && answeredWhenItRan; }, 5000));
    QVERIFY2(*answeredWhenItRan < kLines, qPrintable(QString::number(*answeredWhenItRan)));

    // Every line is still answered, in order.
    QByteArray answers;
    QVERIFY(QTest::qWaitFor(
        [&] {
            char buffer[4096];
            const ssize_t got = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) answers.append(buffer, qsizetype(got));
            return answers.count('\n') == kLines;
        },
        5000));
    const QList<QByteArray> lines = answers.split('\n');
    for (int i = 0; i < kLines; ++i) QCOMPARE(lines[i], "got " + QByteArray::number(i));
    ::close(client);
}

void AutomationTest::recordWhileRecordingSaysWhyAndForgetsThePath() {
    QString error;
    QVERIFY2(server_->listen(name_, &error), qPrintable(error));
    auto client = connectTo(name_);
    QVERIFY(client);
    const QString first = dir_.filePath(QStringLiteral("first.csv"));
    const QString second = dir_.filePath(QStringLiteral("second.csv"));
    QCOMPARE(ask(*client, "record " + first.toUtf8())["ok"], true);

    const QJsonObject refused = ask(*client, "record " + second.toUtf8());
    QCOMPARE(refused["ok"], false);
    QCOMPARE(refused["error"].toString(),
             QStringLiteral("a recording into %1 is running; stop-recording first").arg(first));
    QCOMPARE(ask(*client, "stop-recording")["ok"], true);

    // The next 开始记录 asks again (and here nobody answers): the refused path is not taken.
    window_->menus->startRecordingAction->trigger();
    QVERIFY(!window_->recording->isRecording());
    QVERIFY(!QFileInfo::exists(second));
}

void AutomationTest::alarmLimitsForThisRunAndWhatTheFramesSay() {
    QString error;
    QVERIFY2(server_->listen(name_, &error), qPrintable(error));
    auto client = connectTo(name_);
    QVERIFY(client);
    QCOMPARE(ask(*client, "alarms 20 -")["ok"], true);
    QCOMPARE(window_->alarms->settings().limits.high, std::optional<double>(20));
    QVERIFY(!window_->alarms->settings().limits.low);

    pretendLinked(*window_);
    QByteArray above = QByteArray::fromHex("AAF3050000000000000D");  // 25.00 A
    above[3] = char(2500 >> 8);
    above[4] = char(2500 & 0xFF);
    above[5] = char(0x12);
    handOver(*window_, above);
    QJsonObject state = ask(*client, "alarm-state");
    QCOMPARE(state["text"].toString(), QStringLiteral("报警：高于上限 20.0 A"));
    QCOMPARE(state["alarms"].toInt(), 1);

    // Limits that cannot work are refused, naming the limit, and the ones in force stay.
    const QJsonObject refused = ask(*client, "alarms 5 6");
    QCOMPARE(refused["ok"], false);
    QVERIFY(refused["error"].toString().contains(QStringLiteral("下限 6.0 A 高于上限 5.0 A")));
    QCOMPARE(ask(*client, "alarms twenty")["ok"], false);
    QCOMPARE(window_->alarms->settings().limits.high, std::optional<double>(20));
}

QTEST_MAIN(AutomationTest)
#include "test_automation.moc"
