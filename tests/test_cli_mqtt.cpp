// The reader publishing to a real mosquitto broker started by the test on a free local port, with
// the simulated meter on a pseudo-terminal in this process and mosquitto_sub as the listener. No
// part of MQTT is imitated. Every broker, listener and reader started here ends with its test.

#include "cli_run.h"
#include "mqtt_broker.h"
#include "publish/topics.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

const QString kPrefix = kTestTopicPrefix;
// How mosquitto_sub shows an empty message: a retained one emptied.
const QByteArray kEmptied = QByteArrayLiteral("(null)");

// Every message retained under the filters now, topic to payload, as a new subscriber meets them.
[[nodiscard]] QMap<QString, QByteArray> retainedUnder(const Broker& broker,
                                                      const QStringList& filters) {
    QStringList arguments = {
        "-h", "127.0.0.1", "-p", QString::number(broker.port()), "--retained-only",
        "-W", "2",         "-v"};
    for (const QString& filter : filters) arguments << "-t" << filter;
    QProcess sub;
    sub.start(QStringLiteral("mosquitto_sub"), arguments);
    if (!sub.waitForFinished(30000)) sub.kill();
    QMap<QString, QByteArray> kept;
    for (const QByteArray& line : sub.readAllStandardOutput().split('\n')) {
        const int space = int(line.indexOf(' '));
        if (space > 0) kept.insert(QString::fromUtf8(line.left(space)), line.mid(space + 1));
    }
    return kept;
}

// Publishes a retained message, as a previous run left it.
[[nodiscard]] bool retain(const Broker& broker, const QString& topic, const QByteArray& payload) {
    return QProcess::execute("mosquitto_pub",
                             {"-h", "127.0.0.1", "-p", QString::number(broker.port()), "-t", topic,
                              "-r", "-q", "1", "-m", QString::fromUtf8(payload)}) == 0;
}

LiveScript constantAmperes() {
    LiveScript script;
    script.shape = Waveform::Constant;
    script.count = 452;  // 4.52 A AC
    script.statusByte = 0x12;
    return script;
}

[[nodiscard]] QList<QByteArray> lines(const QByteArray& out) {
    QList<QByteArray> result = out.split('\n');
    result.removeAll(QByteArray());
    return result;
}

// Accepts TCP connections on 127.0.0.1 and closes each at once, as a TLS broker at its connection
// limit (or restarting) does in the middle of the handshake.
class ClosingServer {
  public:
    ClosingServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++accepted;
                socket->abort();
                socket->deleteLater();
            }
        });
    }
    [[nodiscard]] int port() const { return int(server_.serverPort()); }
    int accepted = 0;

  private:
    QTcpServer server_;
};

QStringList readArguments(const Broker& broker, const MeterSimulator& meter,
                          const QTemporaryDir& dir) {
    return QStringList{"read",   "--format",   "jsonl",   "--timeout", "30",
                       "--mqtt", broker.url(), "--topic", kPrefix} +
           onlyPortOne(meter.devicePath(), dir);
}

}  // namespace

class CliMqttTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void publishesEachReadingInOrder();
    void statusFollowsTheLinkAndTheLastWill();
    void keepsReadingsThroughABrokerRestart();
    void endsOnRefusedCredentials_data();
    void endsOnRefusedCredentials();
    void publishesOverTls_data();
    void publishesOverTls();
    void retriesAPassingTlsFault_data();
    void retriesAPassingTlsFault();
    void namesWhyTheCertificateIsNotTrusted_data();
    void namesWhyTheCertificateIsNotTrusted();
    void saysWhenTheBrokerRefusesReadings();
    void saysWhenAnotherReaderTakesItsClientIdOver_data();
    void saysWhenAnotherReaderTakesItsClientIdOver();
    void putsAStaleStatusRightOnTheNextStart();
    void sendsDiscoveryAgainWhenHomeAssistantStarts();
    void forgetsARetiredMeter();
    void publishesAnAlarmFromStartToEnd();
    void saysWhenTheBrokerRefusesAlarmEvents_data();
    void saysWhenTheBrokerRefusesAlarmEvents();
    void publishesEachOfSeveralMetersAsADeviceOfItsOwn();
    void waitsForTheBrokerToPublishWhatWaitsAtTheEnd();
    void keepsRunningAsAServiceInstance_data();
    void keepsRunningAsAServiceInstance();
    void putsEveryMappedMeterOfflineAtStart();
    void replacesWhatThePreviousRunLeftBeforeOnline_data();
    void replacesWhatThePreviousRunLeftBeforeOnline();
};

void CliMqttTest::publishesEachReadingInOrder() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Broker broker(dir, {QStringLiteral("allow_anonymous true")});
    QVERIFY2(broker.start(), broker.log.constData());
    Subscriber sub(broker, {kPrefix + QStringLiteral("/#"), QStringLiteral("homeassistant/#")});
    QVERIFY(sub.waitSubscribed());
    auto meter = startMeter(dir);
    QVERIFY(meter);
    meter->setLiveScript(constantAmperes());

    CliRun run(readArguments(broker, *meter, dir) + QStringList{"--count", "5", "--ha-discovery"});
    QVERIFY(run.finish());
    QCOMPARE(run.process.exitCode(), 0);
    QVERIFY2(run.err.contains("publishing to " + broker.url().toUtf8()), run.err.constData());

    // Standard output goes on as before, and the broker has the same objects, in order.
    const QList<QByteArray> printed = lines(run.out);
    QCOMPARE(printed.size(), 5);
    QVERIFY(sub.waitUntil([&] { return sub.distinctReadings().size() >= 5; }));
    QCOMPARE(sub.distinctReadings(), printed);
    for (const QByteArray& payload : printed) {
        QCOMPARE(QJsonDocument::fromJson(payload).object()["amperes"].toDouble(), 4.52);
    }

    // Linked, then "offline" when the reader ends, retained for whoever comes next.
    const QString status = kPrefix + QStringLiteral("/status");
    QVERIFY(sub.waitUntil([&] { return sub.payloadsOf(status).endsWith("offline"); }));
    const QList<QByteArray> statuses = sub.payloadsOf(status);
    QCOMPARE(statuses.count("online"), 1);
    QCOMPARE(statuses.mid(statuses.indexOf("online")), (QList<QByteArray>{"online", "offline"}));
    QCOMPARE(retained(broker, status), QByteArray("offline"));

    const QByteArray config =
        retained(broker, QStringLiteral("homeassistant/sensor/test_meter/current/config"));
    QCOMPARE(QJsonDocument::fromJson(config).object()["state_topic"].toString(),
             kPrefix + QStringLiteral("/reading"));
    // Without limits, nothing of alarms: at most a previous run's alarm emptied.
    for (const QString& topic :
         {kPrefix + QStringLiteral("/alarm"), kPrefix + QStringLiteral("/event"),
          QStringLiteral("homeassistant/binary_sensor/test_meter/alarm/config")}) {
        for (const QByteArray& payload : sub.payloadsOf(topic)) QCOMPARE(payload, kEmptied);
    }
}

void CliMqttTest::statusFollowsTheLinkAndTheLastWill() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Broker broker(dir, {QStringLiteral("allow_anonymous true")});
    QVERIFY2(broker.start(), broker.log.constData());
    const QString status = kPrefix + QStringLiteral("/status");
    Subscriber sub(broker, {status});
    QVERIFY(sub.waitSubscribed());
    auto meter = startMeter(dir);
    QVERIFY(meter);
    meter->setLiveScript(constantAmperes());
    const QString path = meter->devicePath();

    CliRun run(readArguments(broker, *meter, dir));
    const auto statusIs = [&](const QByteArray& expected) {
        return sub.waitUntil([&] { return sub.payloadsOf(status).endsWith(expected); });
    };
    QVERIFY(statusIs("online"));
    meter->unplug();
    QVERIFY(statusIs("offline"));
    QCOMPARE(retained(broker, status), QByteArray("offline"));
    QString error;
    QVERIFY2(meter->start(path, &error), qPrintable(error));
    QVERIFY(statusIs("online"));
    QCOMPARE(retained(broker, status), QByteArray("online"));

    // Killed, the reader says nothing more: the broker gives its last will.
    const int before = int(sub.payloadsOf(status).size());
    QCOMPARE(::kill(pid_t(run.process.processId()), SIGKILL), 0);
    QVERIFY(run.waitUntil([&] { return run.process.state() == QProcess::NotRunning; }));
    QVERIFY(statusIs("offline"));
    QCOMPARE(sub.payloadsOf(status).size(), before + 1);
    QCOMPARE(retained(broker, status), QByteArray("offline"));
}

void CliMqttTest::keepsReadingsThroughABrokerRestart() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Broker broker(dir,
                  {QStringLiteral("allow_anonymous true"), QStringLiteral("persistence true")});
    QVERIFY2(broker.start(), broker.log.constData());
    Subscriber sub(broker, {kPrefix + QStringLiteral("/reading")});
    QVERIFY(sub.waitSubscribed());
    auto meter = startMeter(dir);
    QVERIFY(meter);
    meter->setLiveScript(constantAmperes());

    CliRun run(readArguments(broker, *meter, dir));
    QVERIFY(sub.waitUntil([&] { return sub.distinctReadings().size() >= 3; }));
    broker.stop();
    // Readings go on while the broker is away.
    const int printedWhenStopped = int(lines(run.out).size());
    QVERIFY(run.waitUntil([&] { return lines(run.out).size() >= printedWhenStopped + 4; }));
    QVERIFY2(run.err.contains("unreachable"), run.err.constData());
    QVERIFY2(broker.start(), broker.log.constData());

    const int printedWhenBack = int(lines(run.out).size());
    QVERIFY(sub.waitUntil([&] { return sub.distinctReadings().size() >= printedWhenBack + 2; }));
    QCOMPARE(::kill(pid_t(run.process.processId()), SIGINT), 0);
    QVERIFY(run.finish());
    QCOMPARE(run.process.exitCode(), 0);
    const QList<QByteArray> printed = lines(run.out);
    QVERIFY(sub.waitUntil([&] { return sub.distinctReadings().size() >= printed.size(); }));
    // Every reading, none lost, in the order taken.
    QCOMPARE(sub.distinctReadings(), printed);
    QVERIFY2(run.err.contains("publishing to "), run.err.constData());
}

void CliMqttTest::endsOnRefusedCredentials_data() {
    QTest::addColumn<QString>("username");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("right password") << "meter" << QByteArray("s3cret pass\n") << 0;
    QTest::newRow("wrong password") << "meter" << QByteArray("guess\n") << 5;
    QTest::newRow("unknown user") << "stranger" << QByteArray("s3cret pass") << 5;
    QTest::newRow("anonymous") << "" << QByteArray() << 5;
}

void CliMqttTest::endsOnRefusedCredentials() {
    QFETCH(QString, username);
    QFETCH(QByteArray, password);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString brokerPasswords = dir.filePath(QStringLiteral("broker.passwd"));
    QCOMPARE(QProcess::execute(QStringLiteral("mosquitto_passwd"),
                               {"-b", "-c", brokerPasswords, "meter", "s3cret pass"}),
             0);
    Broker broker(dir, {QStringLiteral("allow_anonymous false"),
                        QStringLiteral("password_file ") + brokerPasswords});
    QVERIFY2(broker.start(), broker.log.constData());
    auto meter = startMeter(dir);
    QVERIFY(meter);
    meter->setLiveScript(constantAmperes());

    QStringList arguments = readArguments(broker, *meter, dir) + QStringList{"--count", "2"};
    if (!username.isEmpty()) {
        const QString passwordFile = dir.filePath(QStringLiteral("password"));
        QVERIFY(writeText(passwordFile, password));
        QVERIFY(QFile::setPermissions(passwordFile, QFile::ReadOwner | QFile::WriteOwner));
        arguments << "--username" << username << "--password-file" << passwordFile;
    }
    CliRun run(arguments);
    QVERIFY(run.finish());
    QCOMPARE(run.process.exitCode(), exitCode);
    if (exitCode == 5) {
        QVERIFY2(run.err.contains("bad user name or password, or not authorised"),
                 run.err.constData());
        QVERIFY2(!run.err.contains("tried again"), run.err.constData());  // no retry loop
    } else {
        QCOMPARE(lines(run.out).size(), 2);
    }
    if (!password.isEmpty()) {
        QVERIFY(!run.err.contains(password.trimmed()));
        QVERIFY(!run.out.contains(password.trimmed()));
    }
}

void CliMqttTest::publishesOverTls_data() {
    QTest::addColumn<bool>("withCaFile");
    QTest::newRow("trusting the test's CA") << true;
    QTest::newRow("the system's CAs only") << false;
}

void CliMqttTest::publishesOverTls() {
    QFETCH(bool, withCaFile);
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) {
        QSKIP("openssl is not installed");
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A throwaway CA and a certificate for localhost signed by it.
    TestCa ca(dir);
    QVERIFY(ca.ok);
    QVERIFY(ca.issue(QStringLiteral("server"), QStringLiteral("DNS:localhost,IP:127.0.0.1")));
    const auto file = [&ca](const char* name) { return ca.file(QString::fromLatin1(name)); };
    Broker broker(dir, {QStringLiteral("allow_anonymous true"),
                        QStringLiteral("certfile ") + file("server.pem"),
                        QStringLiteral("keyfile ") + file("server.key")});
    QVERIFY2(broker.start(), broker.log.constData());
    auto meter = startMeter(dir);
    QVERIFY(meter);
    meter->setLiveScript(constantAmperes());

    QStringList arguments = QStringList{"read",      "--format", "jsonl",
                                        "--timeout", "30",       "--count",
                                        "2",         "--mqtt",   broker.url("mqtts", "localhost"),
                                        "--topic",   kPrefix} +
                            onlyPortOne(meter->devicePath(), dir);
    if (withCaFile) arguments << "--cafile" << file("ca.pem");
    CliRun run(arguments);
    QVERIFY(run.finish());
    if (withCaFile) {
        QCOMPARE(run.process.exitCode(), 0);
        QVERIFY2(run.err.contains("publishing to mqtts://localhost"), run.err.constData());
        QCOMPARE(lines(run.out).size(), 2);
    } else {
        QCOMPARE(run.process.exitCode(), 5);
        QVERIFY2(run.err.contains("TLS failed") && run.err.contains("certificate verify failed"),
                 run.err.constData());
    }
}

void CliMqttTest::retriesAPassingTlsFault_data() {
    QTest::addColumn<bool>("plainBroker");
    QTest::newRow("the handshake cut short") << false;
    QTest::newRow("mqtts:// to a plain port") << true;
}

// A TLS connection that fails for a passing reason is tried again like an absent broker, and
// never ends the reader with the status that stops its service for good.
void CliMqttTest::retriesAPassingTlsFault() {
    QFETCH(bool, plainBroker);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ClosingServer closing;
    Broker broker(dir, {QStringLiteral("allow_anonymous true")});
    int port = closing.port();
    if (plainBroker) {
        QVERIFY2(broker.start(), broker.log.constData());
        port = broker.port();
    }
    CliRun run(QStringList{"read", "--timeout", "60", "--mqtt",
                           QStringLiteral("mqtts://127.0.0.1:%1").arg(port), "--topic", kPrefix,
                           "--client-id", "tls-retry"} +
               onlyPortOne(dir.filePath(QStringLiteral("absent")), dir));
    // Tried a second time: the first failure did not end it.
    const auto attempts = [&] {
        return plainBroker ? int(broker.log.count("New connection from")) : closing.accepted;
    };
    QVERIFY2(run.waitUntil([&] { return attempts() >= 2; }), run.err.constData());
    QVERIFY(run.process.state() == QProcess::Running);
    QVERIFY2(run.err.contains("unreachable: TLS failed"), run.err.constData());
    QCOMPARE(::kill(pid_t(run.process.processId()), SIGINT), 0);
    QVERIFY(run.finish());
    QCOMPARE(run.process.exitCode(), 0);
}

void CliMqttTest::namesWhyTheCertificateIsNotTrusted_data() {
    QTest::addColumn<QString>("certificateFor");
    QTest::addColumn<bool>("withCaFile");
    QTest::addColumn<int>("days");
    QTest::addColumn<QString>("reason");
    QTest::newRow("another host name") << "DNS:broker.elsewhere.example" << true << 2
                                       << "the broker's certificate is not for the host localhost";
    QTest::newRow("a CA not trusted") << "DNS:localhost" << false << 2
                                      << "the broker's certificate is not signed by a trusted CA";
    QTest::newRow("expired") << "DNS:localhost" << true << -1
                             << "the broker's certificate has expired";
}

void CliMqttTest::namesWhyTheCertificateIsNotTrusted() {
    QFETCH(QString, certificateFor);
    QFETCH(bool, withCaFile);
    QFETCH(int, days);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TestCa ca(dir);
    QVERIFY(ca.ok);
    QVERIFY(ca.issue(QStringLiteral("server"), certificateFor, days));
    Broker broker(dir, {QStringLiteral("allow_anonymous true"),
                        QStringLiteral("certfile ") + ca.file("server.pem"),
                        QStringLiteral("keyfile ") + ca.file("server.key")});
    QVERIFY2(broker.start(), broker.log.constData());
    QStringList arguments =
        QStringList{"read",    "--timeout", "60", "--mqtt", broker.url("mqtts", "localhost"),
                    "--topic", kPrefix} +
        onlyPortOne(dir.filePath(QStringLiteral("absent")), dir);
    if (withCaFile) arguments << "--cafile" << ca.file("ca.pem");
    CliRun run(arguments);
    QVERIFY(run.finish());
    QCOMPARE(run.process.exitCode(), 5);
    QVERIFY2(run.err.contains("TLS failed: certificate verify failed: " + reason.toUtf8()),
             run.err.constData());
}

// An ACL that denies the reading topic: the reader says so, and a counted run that could not
// publish its readings does not end as if it had.
void CliMqttTest::saysWhenTheBrokerRefusesReadings() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString acl = dir.filePath(QStringLiteral("acl"));
    QVERIFY(writeText(acl, ("topic readwrite " + kPrefix + "/status\n" + "topic readwrite " +
                            kPrefix + "/dropped\n")
                               .toUtf8()));
    Broker broker(dir, {QStringLiteral("allow_anonymous true"), QStringLiteral("acl_file ") + acl});
    QVERIFY2(broker.start(), broker.log.constData());
    auto meter = startMeter(dir);
    QVERIFY(meter);
    meter->setLiveScript(constantAmperes());

    CliRun run(readArguments(broker, *meter, dir) + QStringList{"--count", "3"});
    QVERIFY(run.finish());
    QCOMPARE(run.process.exitCode(), 1);
    QCOMPARE(lines(run.out).size(), 3);
    QVERIFY2(run.err.contains("refused what was published to " + kPrefix.toUtf8() +
                              "/reading: Not authorized"),
             run.err.constData());
    QCOMPARE(run.err.count("refused what was published"), 1);  // said once, not per reading
    QVERIFY2(run.err.contains("3 readings were not published"), run.err.constData());
    // What it may publish still goes.
    QCOMPARE(retained(broker, kPrefix + QStringLiteral("/status")), QByteArray("offline"));
}

void CliMqttTest::saysWhenAnotherReaderTakesItsClientIdOver_data() {
    QTest::addColumn<bool>("severalMeters");
    QTest::newRow("one meter") << false;
    // Each reader's meter is called "meter": both publish as one-id-for-two-meter.
    QTest::newRow("every meter") << true;
}

// Two readers given one client id take the connection from each other: each is told why.
void CliMqttTest::saysWhenAnotherReaderTakesItsClientIdOver() {
    QFETCH(bool, severalMeters);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Broker broker(dir, {QStringLiteral("allow_anonymous true")});
    QVERIFY2(broker.start(), broker.log.constData());
    const QStringList same = {"--client-id", "one-id-for-two", "--timeout", "60"};
    // Among several meters a publisher starts once its meter answers: each reader has one.
    std::vector<std::unique_ptr<MeterSimulator>> meters;
    const auto meterArguments = [&](const QString& folder) {
        if (!severalMeters) return onlyPortOne(dir.filePath(QStringLiteral("absent")), dir);
        QDir(dir.path()).mkpath(folder);
        meters.push_back(std::make_unique<MeterSimulator>());
        QString error;
        if (!meters.back()->start(dir.filePath(folder + QStringLiteral("/meter")), &error)) {
            qWarning() << "cannot start a simulated meter:" << error;
        }
        return QStringList{"--meters", "all"} + onlyPortOne(meters.back()->devicePath(), dir);
    };
    CliRun first(QStringList{"read", "--mqtt", broker.url(), "--topic", "test/first"} + same +
                 meterArguments(QStringLiteral("a")));
    QVERIFY2(first.waitUntil([&] { return first.err.contains("publishing to"); }),
             first.err.constData());
    CliRun second(QStringList{"read", "--mqtt", broker.url(), "--topic", "test/second"} + same +
                  meterArguments(QStringLiteral("b")));
    const QByteArray told = "another client uses the client id one-id-for-two";
    QVERIFY2(first.waitUntil([&] { return first.err.contains(told); }), first.err.constData());
    // Each publisher tells its own id once. Among several meters the mapped but absent ports
    // publish too, under ids the other reader also uses: more than one may be told as the run ends.
    QList<QByteArray> toldLines;
    for (const QByteArray& line : first.err.split('\n')) {
        if (line.contains(told)) toldLines << line;
    }
    const QSet<QByteArray> distinct(toldLines.begin(), toldLines.end());
    QCOMPARE(distinct.size(), toldLines.size());
    if (!severalMeters) QCOMPARE(toldLines.size(), 1);
    // Told, it leaves the id to the other reader rather than take it back and forth.
    QVERIFY(first.finish());
    QCOMPARE(first.process.exitCode(), 7);
    QCOMPARE(second.process.state(), QProcess::Running);
}

// A reader killed while the broker was down leaves "online" retained; the next start for the
// same meter (the default topic, from its one port) puts it right before the meter answers.
void CliMqttTest::putsAStaleStatusRightOnTheNextStart() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Every change saved at once, so that a crash keeps the retained "online".
    Broker broker(
        dir, {QStringLiteral("allow_anonymous true"), QStringLiteral("persistence true"),
              QStringLiteral("autosave_on_changes true"), QStringLiteral("autosave_interval 1")});
    QVERIFY2(broker.start(), broker.log.constData());
    auto meter = startMeter(dir);
    QVERIFY(meter);
    meter->setLiveScript(constantAmperes());
    const QStringList arguments = {
        "read", "--timeout", "60", "--mqtt", broker.url(), "--port", "1=" + meter->devicePath()};
    CliRun killed(arguments);
    QVERIFY2(killed.waitUntil([&] { return killed.err.contains("publishing to"); }),
             killed.err.constData());
    // The topic is the host's and the meter port's own.
    const int under = int(killed.err.indexOf(" under "));
    const QString prefix =
        QString::fromUtf8(killed.err.mid(under + 7, killed.err.indexOf('\n', under) - under - 7));
    QVERIFY2(
        prefix.startsWith(QLatin1String("clampmeter/")) && prefix.endsWith(QLatin1String("/meter")),
        qPrintable(prefix));
    const QString status = prefix + QStringLiteral("/status");
    QVERIFY(QTest::qWaitFor([&] { return retained(broker, status) == "online"; }, 30000));
    broker.crash();
    QCOMPARE(::kill(pid_t(killed.process.processId()), SIGKILL), 0);
    QVERIFY(killed.waitUntil([&] { return killed.process.state() == QProcess::NotRunning; }));
    QVERIFY2(broker.start(), broker.log.constData());
    QCOMPARE(retained(broker, status), QByteArray("online"));  // stale: nobody is reading

    meter->unplug();
    CliRun next(arguments);
    QVERIFY(QTest::qWaitFor([&] { return retained(broker, status) == "offline"; }, 30000));
}

// Home Assistant announces itself on homeassistant/status when it starts: the meter is
// described to it again.
void CliMqttTest::sendsDiscoveryAgainWhenHomeAssistantStarts() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Broker broker(dir, {QStringLiteral("allow_anonymous true")});
    QVERIFY2(broker.start(), broker.log.constData());
    const QString config = QStringLiteral("homeassistant/sensor/test_meter/current/config");
    Subscriber sub(broker, {config});
    QVERIFY(sub.waitSubscribed());
    auto meter = startMeter(dir);
    QVERIFY(meter);
    meter->setLiveScript(constantAmperes());
    CliRun run(readArguments(broker, *meter, dir) + QStringList{"--ha-discovery"});
    QVERIFY(sub.waitUntil([&] { return sub.payloadsOf(config).size() == 1; }));
    QCOMPARE(
        QProcess::execute("mosquitto_pub", {"-h", "127.0.0.1", "-p", QString::number(broker.port()),
                                            "-t", "homeassistant/status", "-m", "online"}),
        0);
    QVERIFY(sub.waitUntil([&] { return sub.payloadsOf(config).size() == 2; }));
    QCOMPARE(sub.payloadsOf(config)[1], sub.payloadsOf(config)[0]);
}

// forget empties everything the meter left retained, so Home Assistant removes its entities.
void CliMqttTest::forgetsARetiredMeter() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Broker broker(dir, {QStringLiteral("allow_anonymous true")});
    QVERIFY2(broker.start(), broker.log.constData());
    auto meter = startMeter(dir);
    QVERIFY(meter);
    meter->setLiveScript(constantAmperes());
    CliRun reading(readArguments(broker, *meter, dir) +
                   QStringList{"--count", "2", "--ha-discovery"});
    QVERIFY(reading.finish());
    QCOMPARE(reading.process.exitCode(), 0);
    const QStringList topics = {"homeassistant/sensor/test_meter/current/config",
                                "homeassistant/sensor/test_meter/dropped/config",
                                kPrefix + "/status"};
    for (const QString& topic : topics)
        QVERIFY2(!retained(broker, topic).isEmpty(), qPrintable(topic));

    CliRun forget({"forget", "--mqtt", broker.url(), "--topic", kPrefix, "--timeout", "30"});
    QVERIFY(forget.finish());
    QCOMPARE(forget.process.exitCode(), 0);
    QVERIFY2(forget.err.contains("forgot the meter under " + kPrefix.toUtf8()),
             forget.err.constData());
    // Everything retained under the meter's topics and its discovery, as a new subscriber sees it.
    QProcess sub;
    sub.start(QStringLiteral("mosquitto_sub"),
              {"-h", "127.0.0.1", "-p", QString::number(broker.port()), "-t", kPrefix + "/#", "-t",
               "homeassistant/#", "--retained-only", "-W", "2", "-v"});
    QVERIFY(sub.waitForFinished(30000));
    QCOMPARE(sub.readAllStandardOutput(), QByteArray());
}

// The meter's current climbs through a high limit and falls back: the broker's retained alarm
// state goes from a previous run's stale "ON" to "OFF", "ON" and "OFF", the events are the ones the
// reader prints, Home Assistant has a binary sensor of the alarm on the meter's device, and forget
// leaves nothing of it behind.
void CliMqttTest::publishesAnAlarmFromStartToEnd() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Broker broker(dir, {QStringLiteral("allow_anonymous true")});
    QVERIFY2(broker.start(), broker.log.constData());
    const QString alarm = kPrefix + QStringLiteral("/alarm");
    const QString event = kPrefix + QStringLiteral("/event");
    Subscriber sub(broker, {alarm, event});
    QVERIFY(sub.waitSubscribed());
    QCOMPARE(
        QProcess::execute("mosquitto_pub", {"-h", "127.0.0.1", "-p", QString::number(broker.port()),
                                            "-t", alarm, "-r", "-q", "1", "-m", "ON"}),
        0);
    auto meter = startMeter(dir);
    QVERIFY(meter);
    LiveScript script = constantAmperes();
    script.count = 100;  // 10.0 A AC
    script.statusByte = 0x11;
    meter->setLiveScript(script);

    CliRun run(readArguments(broker, *meter, dir) + QStringList{"--high", "20", "--ha-discovery"});
    // Alarm states as they came, a repeat (QoS 1 may deliver one twice) kept once.
    const auto states = [&] {
        QList<QByteArray> distinct;
        for (const QByteArray& state : sub.payloadsOf(alarm)) {
            if (distinct.isEmpty() || distinct.last() != state) distinct << state;
        }
        return distinct;
    };
    const QList<QByteArray> staleThenReplaced = {"ON", "OFF"};
    QVERIFY2(sub.waitUntil([&] { return states() == staleThenReplaced; }), run.err.constData());
    // The current steps over the limit, further, then well back inside; two readings a step.
    const auto readingsOf = [&run](double amperes) {
        int n = 0;
        for (const QByteArray& line : lines(run.out)) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (!object.contains("event") && object["amperes"].toDouble() == amperes) ++n;
        }
        return n;
    };
    for (const auto& [count, amperes] :
         {std::pair{250, 25.0}, std::pair{300, 30.0}, std::pair{100, 10.0}}) {
        const int before = readingsOf(amperes);
        script.count = count;
        meter->setLiveScript(script);
        const double expected = amperes;
        QVERIFY2(run.waitUntil([&] { return readingsOf(expected) >= before + 2; }),
                 run.err.constData());
    }
    QVERIFY(sub.waitUntil([&] { return states().size() >= 4; }));
    QCOMPARE(::kill(pid_t(run.process.processId()), SIGTERM), 0);
    QVERIFY(run.finish());
    QCOMPARE(run.process.exitCode(), 0);
    QCOMPARE(states(), (QList<QByteArray>{"ON", "OFF", "ON", "OFF"}));
    QCOMPARE(retained(broker, alarm), QByteArray("OFF"));

    // The events as the reader printed them, each once, with the crossing and the peak.
    QList<QByteArray> printed;
    for (const QByteArray& line : lines(run.out)) {
        if (line.contains("\"event\":\"alarm\"")) printed << line;
    }
    QList<QByteArray> published;
    for (const QByteArray& payload : sub.payloadsOf(event)) {
        if (!published.contains(payload)) published << payload;
    }
    QCOMPARE(published, printed);
    QCOMPARE(published.size(), 2);
    const QJsonObject start = QJsonDocument::fromJson(published[0]).object();
    const QJsonObject end = QJsonDocument::fromJson(published[1]).object();
    QCOMPARE(start["type"].toString(), QStringLiteral("start"));
    QCOMPARE(end["type"].toString(), QStringLiteral("end"));
    for (const QJsonObject& e : {start, end}) {
        QCOMPARE(e["limit"].toString(), QStringLiteral("high"));
        QCOMPARE(e["limit_amperes"].toDouble(), 20.0);
        QCOMPARE(e["reading_amperes"].toDouble(), 25.0);
        QCOMPARE(e["meter"].toString(), meter->devicePath());
    }
    QCOMPARE(start["peak_amperes"].toDouble(), 25.0);
    QCOMPARE(end["peak_amperes"].toDouble(), 30.0);

    // Home Assistant: a binary sensor of the alarm on the current sensor's device.
    const QString alarmConfig =
        QStringLiteral("homeassistant/binary_sensor/test_meter/alarm/config");
    QJsonParseError error{};
    const QJsonObject binarySensor =
        QJsonDocument::fromJson(retained(broker, alarmConfig), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonObject current =
        QJsonDocument::fromJson(
            retained(broker, QStringLiteral("homeassistant/sensor/test_meter/current/config")))
            .object();
    QCOMPARE(binarySensor["device_class"].toString(), QStringLiteral("problem"));
    QCOMPARE(binarySensor["state_topic"].toString(), alarm);
    QCOMPARE(binarySensor["payload_on"].toString(), QStringLiteral("ON"));
    QCOMPARE(binarySensor["payload_off"].toString(), QStringLiteral("OFF"));
    QCOMPARE(binarySensor["availability_topic"].toString(), kPrefix + QStringLiteral("/status"));
    QVERIFY(!current["device"].toObject()["identifiers"].toArray().isEmpty());
    QCOMPARE(binarySensor["device"].toObject()["identifiers"],
             current["device"].toObject()["identifiers"]);
    QVERIFY(binarySensor["unique_id"].toString() != current["unique_id"].toString());

    // Retired: the alarm state and its binary sensor go with the rest.
    CliRun forget({"forget", "--mqtt", broker.url(), "--topic", kPrefix, "--timeout", "30"});
    QVERIFY(forget.finish());
    QCOMPARE(forget.process.exitCode(), 0);
    QProcess left;
    left.start(QStringLiteral("mosquitto_sub"),
               {"-h", "127.0.0.1", "-p", QString::number(broker.port()), "-t", alarm, "-t",
                alarmConfig, "--retained-only", "-W", "2", "-v"});
    QVERIFY(left.waitForFinished(30000));
    QCOMPARE(left.readAllStandardOutput(), QByteArray());
}

// An alarm event the broker does not take is said, and the run ends with status 1 as for a
// reading; the alarm state, which the broker takes, still goes.
void CliMqttTest::saysWhenTheBrokerRefusesAlarmEvents_data() {
    QTest::addColumn<QStringList>("meters");
    QTest::addColumn<QString>("prefix");  // the meter's topics
    QTest::addColumn<QString>("unpublished");
    QTest::newRow("one meter") << QStringList{} << kPrefix
                               << QStringLiteral("1 alarm events were not published");
    // The simulated meter's device is dir/meter: the meter is called "meter".
    QTest::newRow("every meter") << QStringList{"--meters", "all"} << kPrefix + "/meter"
                                 << "1 alarm events of " + kPrefix + "/meter were not published";
}

void CliMqttTest::saysWhenTheBrokerRefusesAlarmEvents() {
    QFETCH(QStringList, meters);
    QFETCH(QString, prefix);
    QFETCH(QString, unpublished);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QByteArray rules;
    for (const char* topic : {"status", "dropped", "reading", "alarm"}) {
        rules += "topic readwrite " + prefix.toUtf8() + '/' + topic + '\n';
    }
    const QString acl = dir.filePath(QStringLiteral("acl"));
    QVERIFY(writeText(acl, rules));
    Broker broker(dir, {QStringLiteral("allow_anonymous true"), QStringLiteral("acl_file ") + acl});
    QVERIFY2(broker.start(), broker.log.constData());
    auto meter = startMeter(dir);
    QVERIFY(meter);
    LiveScript script = constantAmperes();
    script.count = 300;  // 30.0 A AC
    script.statusByte = 0x11;
    meter->setLiveScript(script);

    CliRun run(readArguments(broker, *meter, dir) + QStringList{"--count", "3", "--high", "20"} +
               meters);
    QVERIFY(run.finish());
    QCOMPARE(run.process.exitCode(), 1);
    QVERIFY2(run.err.contains("refused what was published to " + prefix.toUtf8() +
                              "/event: Not authorized"),
             run.err.constData());
    QVERIFY2(run.err.contains(unpublished.toUtf8()), run.err.constData());
    // Every reading went: only the events are said to be missing.
    QVERIFY2(run.err.count("were not published") == 1, run.err.constData());
    QCOMPARE(retained(broker, prefix + QStringLiteral("/alarm")), QByteArray("ON"));
}

// read --meters all: three meters, each under PREFIX/<meter> with its own status, and each a Home
// Assistant device of its own.
void CliMqttTest::publishesEachOfSeveralMetersAsADeviceOfItsOwn() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Broker broker(dir, {QStringLiteral("allow_anonymous true")});
    QVERIFY2(broker.start(), broker.log.constData());
    Subscriber sub(broker, {kPrefix + QStringLiteral("/#"), QStringLiteral("homeassistant/#")});
    QVERIFY(sub.waitSubscribed());
    std::vector<std::unique_ptr<MeterSimulator>> meters;
    QStringList arguments{"read",  "--meters",      "all", "--format", "jsonl",      "--timeout",
                          "30",    "--count",       "9",   "--mqtt",   broker.url(), "--topic",
                          kPrefix, "--ha-discovery"};
    for (int k = 1; k <= 3; ++k) {
        auto meter = std::make_unique<MeterSimulator>();
        QString error;
        QVERIFY2(meter->start(dir.filePath(QStringLiteral("m%1").arg(k)), &error),
                 qPrintable(error));
        LiveScript script = constantAmperes();
        script.count = 100 * k;  // k amperes
        meter->setLiveScript(script);
        arguments << "--port" << QStringLiteral("%1=%2").arg(k).arg(meter->devicePath());
        meters.push_back(std::move(meter));
    }
    for (int port = 4; port <= 10; ++port) {
        arguments << "--port"
                  << QStringLiteral("%1=%2").arg(port).arg(
                         dir.filePath(QStringLiteral("absent%1").arg(port)));
    }

    CliRun run(arguments);
    QVERIFY(run.finish());
    QCOMPARE(run.process.exitCode(), 0);
    for (int k = 1; k <= 3; ++k) {
        const QString meter = QStringLiteral("m%1").arg(k);
        const QString prefix = kPrefix + QLatin1Char('/') + meter;
        QVERIFY2(run.err.contains(("publishing to " + broker.url() + " under " + prefix).toUtf8()),
                 run.err.constData());
        // What standard output showed of this meter reached its own topic.
        QList<QByteArray> printed;
        for (const QByteArray& line : lines(run.out)) {
            if (QJsonDocument::fromJson(line).object()["meter"].toString() == meter) {
                printed << line.left(line.lastIndexOf(",\"meter\":")) + '}';
            }
        }
        QVERIFY(printed.size() >= 2);
        const QString readingTopic = prefix + QStringLiteral("/reading");
        QVERIFY(
            sub.waitUntil([&] { return sub.payloadsOf(readingTopic).size() >= printed.size(); }));
        for (const QByteArray& payload : sub.payloadsOf(readingTopic)) {
            QCOMPARE(QJsonDocument::fromJson(payload).object()["amperes"].toDouble(), double(k));
        }
        const QString status = prefix + QStringLiteral("/status");
        QVERIFY(sub.waitUntil([&] { return sub.payloadsOf(status).endsWith("offline"); }));
        QVERIFY(sub.payloadsOf(status).contains("online"));

        const QString node = QStringLiteral("test_meter_") + meter;
        const QJsonObject config =
            QJsonDocument::fromJson(
                retained(broker,
                         QStringLiteral("homeassistant/sensor/%1/current/config").arg(node)))
                .object();
        QCOMPARE(config["state_topic"].toString(), readingTopic);
        QCOMPARE(config["device"].toObject()["identifiers"].toArray().first().toString(), node);
    }
}

// A counted run that ends while the broker is away gives what waits up to --timeout to reach it:
// the broker comes back after the last reading, and every reading is published.
void CliMqttTest::waitsForTheBrokerToPublishWhatWaitsAtTheEnd() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Broker broker(dir,
                  {QStringLiteral("allow_anonymous true"), QStringLiteral("persistence true")});
    QVERIFY2(broker.start(), broker.log.constData());
    // The listener's session outlives the broker's absence: it gets what is published after.
    Subscriber sub(broker, {kPrefix + QStringLiteral("/reading")});
    QVERIFY(sub.waitSubscribed());
    broker.stop();
    auto meter = startMeter(dir);
    QVERIFY(meter);
    meter->setLiveScript(constantAmperes());

    CliRun run(readArguments(broker, *meter, dir) + QStringList{"--count", "3"});
    QVERIFY2(run.waitUntil([&] { return lines(run.out).size() == 3; }), run.err.constData());
    QVERIFY2(broker.start(), broker.log.constData());
    QVERIFY(run.finish());
    QCOMPARE(run.process.exitCode(), 0);
    QVERIFY2(!run.err.contains("were not published"), run.err.constData());
    QVERIFY(sub.waitUntil([&] { return sub.distinctReadings().size() >= 3; }));
    QCOMPARE(sub.distinctReadings(), lines(run.out));
}

void CliMqttTest::keepsRunningAsAServiceInstance_data() {
    QTest::addColumn<bool>("expiredCertificate");
    QTest::addColumn<QString>("told");
    QTest::newRow("the broker's certificate expired")
        << true
        << "TLS failed: certificate verify failed: the broker's certificate has expired; tried "
           "again in 300 s";
    QTest::newRow("the meter unplugged") << false << "no meter answered within 1 s; waiting for it";
}

// A service instance (--instance) is not ended by what a later moment mends: a broker certificate
// not trusted (yet) is tried again, loudly, and a meter that is away is waited for while the
// broker says "offline". Only a stop ends it.
void CliMqttTest::keepsRunningAsAServiceInstance() {
    QFETCH(bool, expiredCertificate);
    QFETCH(QString, told);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TestCa ca(dir);
    QStringList settings = {QStringLiteral("allow_anonymous true")};
    QStringList arguments = {"read", "--instance", "workshop", "--topic", kPrefix};
    if (expiredCertificate) {
        QVERIFY(ca.ok);
        QVERIFY(ca.issue(QStringLiteral("server"), QStringLiteral("DNS:localhost"), -1));
        settings << QStringLiteral("certfile ") + ca.file("server.pem")
                 << QStringLiteral("keyfile ") + ca.file("server.key");
    }
    Broker broker(dir, settings);
    QVERIFY2(broker.start(), broker.log.constData());
    if (expiredCertificate) {
        arguments << "--mqtt" << broker.url("mqtts", "localhost") << "--cafile" << ca.file("ca.pem")
                  << "--timeout"
                  << "60" << onlyPortOne(dir.filePath(QStringLiteral("absent")), dir);
    } else {
        arguments << "--mqtt" << broker.url() << "--timeout"
                  << "1"
                  << "--port"
                  << "1=" + dir.filePath(QStringLiteral("absent"));
    }
    CliRun run(arguments);
    QVERIFY2(run.waitUntil([&] { return run.err.contains(told.toUtf8()); }), run.err.constData());
    if (!expiredCertificate) {
        QCOMPARE(retained(broker, kPrefix + QStringLiteral("/status")), QByteArray("offline"));
    }
    QCOMPARE(::kill(pid_t(run.process.processId()), SIGTERM), 0);
    QVERIFY(run.finish());
    QCOMPARE(run.process.exitCode(), 0);
}

// read --meters all: a meter mapped with --port but absent at start has its previous run's
// "online" replaced, though it never answers; it becomes a Home Assistant device only if it does.
void CliMqttTest::putsEveryMappedMeterOfflineAtStart() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Broker broker(dir, {QStringLiteral("allow_anonymous true")});
    QVERIFY2(broker.start(), broker.log.constData());
    const QString absentStatus = kPrefix + QStringLiteral("/absent/status");
    QVERIFY(retain(broker, absentStatus, "online"));
    auto meter = startMeter(dir);
    QVERIFY(meter);
    meter->setLiveScript(constantAmperes());

    // Port 1 the meter, ports 2 to 10 one absent device, called "absent".
    CliRun run(QStringList{"read", "--meters", "all", "--timeout", "30", "--count", "2", "--mqtt",
                           broker.url(), "--topic", kPrefix, "--ha-discovery"} +
               onlyPortOne(meter->devicePath(), dir));
    QVERIFY(run.finish());
    QCOMPARE(run.process.exitCode(), 0);
    const QMap<QString, QByteArray> kept =
        retainedUnder(broker, {kPrefix + QStringLiteral("/#"), QStringLiteral("homeassistant/#")});
    QCOMPARE(kept.value(absentStatus), QByteArray("offline"));
    QCOMPARE(kept.value(kPrefix + QStringLiteral("/meter/status")), QByteArray("offline"));
    QVERIFY(kept.contains(QStringLiteral("homeassistant/sensor/test_meter_meter/current/config")));
    for (const QString& topic : kept.keys()) {
        QVERIFY2(!topic.contains(QLatin1String("test_meter_absent")), qPrintable(topic));
    }
}

void CliMqttTest::replacesWhatThePreviousRunLeftBeforeOnline_data() {
    QTest::addColumn<QStringList>("limits");
    QTest::addColumn<QByteArray>("alarm");      // the alarm state, before "online" and kept
    QTest::addColumn<bool>("alarmSensorKept");  // Home Assistant's binary sensor of the alarm
    QTest::newRow("with limits") << QStringList{"--high", "20"} << QByteArray("OFF") << true;
    QTest::newRow("limits removed") << QStringList{} << kEmptied << false;
}

// A previous run left its alarm "ON", a count of dropped readings and the alarm's binary sensor
// retained. The next run replaces them before its status says "online", the moment Home Assistant
// shows the meter's entities: no stale alarm, no stale count, nothing of an alarm once the limits
// are gone.
void CliMqttTest::replacesWhatThePreviousRunLeftBeforeOnline() {
    QFETCH(QStringList, limits);
    QFETCH(QByteArray, alarm);
    QFETCH(bool, alarmSensorKept);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Broker broker(dir, {QStringLiteral("allow_anonymous true")});
    QVERIFY2(broker.start(), broker.log.constData());
    // The default topic: the publisher starts once the meter has answered, so "online" is due at
    // the first connection.
    const QString prefix = QStringLiteral("clampmeter/%1/meter").arg(QSysInfo::machineHostName());
    const QString alarmTopic = prefix + QStringLiteral("/alarm");
    const QString droppedTopic = prefix + QStringLiteral("/dropped");
    const QString statusTopic = prefix + QStringLiteral("/status");
    const QString alarmSensor =
        QStringLiteral("homeassistant/binary_sensor/%1/alarm/config").arg(discoveryNodeId(prefix));
    QVERIFY(retain(broker, statusTopic, "offline"));
    QVERIFY(retain(broker, alarmTopic, "ON"));
    QVERIFY(retain(broker, droppedTopic, "37"));
    QVERIFY(retain(broker, alarmSensor, "{\"name\":\"Alarm\"}"));
    Subscriber sub(broker, {prefix + QStringLiteral("/#")});
    QVERIFY(sub.waitSubscribed());
    auto meter = startMeter(dir);
    QVERIFY(meter);
    meter->setLiveScript(constantAmperes());

    CliRun run(QStringList{"read", "--timeout", "30", "--count", "3", "--mqtt", broker.url(),
                           "--ha-discovery"} +
               limits + onlyPortOne(meter->devicePath(), dir));
    QVERIFY(run.finish());
    QCOMPARE(run.process.exitCode(), 0);
    QVERIFY(sub.waitUntil([&] { return sub.payloadsOf(statusTopic).endsWith("offline"); }));
    // What came up to the first "online", the previous run's retained messages first.
    std::vector<std::pair<QString, QByteArray>> beforeOnline;
    for (const auto& message : sub.messages) {
        if (message == std::pair{statusTopic, QByteArray("online")}) break;
        beforeOnline.push_back(message);
    }
    QVERIFY2(beforeOnline.size() < sub.messages.size(), run.err.constData());
    QVERIFY(beforeOnline.size() >= 3);
    const auto saidBeforeOnline = [&](const QString& topic, const QByteArray& payload) {
        return std::find(beforeOnline.begin() + 3, beforeOnline.end(), std::pair{topic, payload}) !=
               beforeOnline.end();
    };
    QVERIFY(saidBeforeOnline(alarmTopic, alarm));
    QVERIFY(saidBeforeOnline(droppedTopic, "0"));

    const QMap<QString, QByteArray> kept =
        retainedUnder(broker, {prefix + QStringLiteral("/#"), alarmSensor});
    QCOMPARE(kept.value(droppedTopic), QByteArray("0"));
    QCOMPARE(kept.value(alarmTopic), alarm == kEmptied ? QByteArray() : alarm);
    QCOMPARE(kept.contains(alarmSensor), alarmSensorKept);
}

QTEST_GUILESS_MAIN(CliMqttTest)
#include "test_cli_mqtt.moc"
