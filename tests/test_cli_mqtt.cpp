// The reader publishing to a real mosquitto broker started by the test on a free local port, with
// the simulated meter on a pseudo-terminal in this process and mosquitto_sub as the listener. No
// part of MQTT is imitated. Every broker, listener and reader started here ends with its test.

#include "cli_run.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTcpServer>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

const QString kPrefix = QStringLiteral("test/meter");

LiveScript constantAmperes() {
    LiveScript script;
    script.shape = Waveform::Constant;
    script.count = 452;  // 4.52 A AC
    script.statusByte = 0x12;
    return script;
}

[[nodiscard]] int freeLocalPort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? int(probe.serverPort()) : 0;
}

bool writeText(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// A mosquitto broker on 127.0.0.1, configured by the lines given; it keeps its port across
// restarts so clients can come back to it.
class Broker {
  public:
    Broker(const QTemporaryDir& dir, const QStringList& settings)
        : config_(dir.filePath(QStringLiteral("mosquitto.conf"))), port_(freeLocalPort()) {
        QStringList lines = {QStringLiteral("listener %1 127.0.0.1").arg(port_),
                             // Run as root, mosquitto would drop to a user of its own.
                             QStringLiteral("user ") + qEnvironmentVariable("USER", "root"),
                             QStringLiteral("persistence_location ") + dir.path() + '/'};
        if (::getuid() == 0) lines[1] = QStringLiteral("user root");
        writeText(config_, (lines + settings).join('\n').toUtf8() + '\n');
        process_.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput,
                         [this] { log += process_.readAllStandardOutput(); });
    }
    ~Broker() { stop(); }

    bool start() {
        log.clear();
        process_.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), config_});
        return QTest::qWaitFor([this] { return log.contains(" running"); }, 30000);
    }
    // Ends the broker as a service manager would (SIGTERM), saving what it persists.
    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(30000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    [[nodiscard]] int port() const { return port_; }
    [[nodiscard]] QString url(const QString& scheme = QStringLiteral("mqtt"),
                              const QString& host = QStringLiteral("127.0.0.1")) const {
        return QStringLiteral("%1://%2:%3").arg(scheme, host).arg(port_);
    }

    QByteArray log;

  private:
    QString config_;
    int port_;
    QProcess process_;
};

// mosquitto_sub on the given topics, with a persistent QoS 1 session so that nothing published
// while it reconnects after a broker restart is lost to it. Collects "topic payload" lines.
class Subscriber {
  public:
    Subscriber(const Broker& broker, const QStringList& topics) {
        QStringList arguments = {"-d",
                                 "-v",
                                 "-q",
                                 "1",
                                 "-c",
                                 "-i",
                                 QStringLiteral("test-sub-%1").arg(::getpid()),
                                 "-h",
                                 "127.0.0.1",
                                 "-p",
                                 QString::number(broker.port())};
        for (const QString& topic : topics) arguments << "-t" << topic;
        QObject::connect(&process_, &QProcess::readyReadStandardOutput,
                         [this] { take(process_.readAllStandardOutput()); });
        // Its debug lines (the SUBACK we wait for) are not flushed into a pipe by themselves.
        process_.start(QStringLiteral("stdbuf"), QStringList{"-oL", "mosquitto_sub"} + arguments);
    }
    ~Subscriber() {
        process_.kill();
        process_.waitForFinished();
    }

    bool waitSubscribed() {
        return QTest::qWaitFor([this] { return subscribed_; }, 30000);
    }
    bool waitUntil(const std::function<bool()>& done) { return QTest::qWaitFor(done, 30000); }
    [[nodiscard]] QList<QByteArray> payloadsOf(const QString& topic) const {
        QList<QByteArray> payloads;
        for (const auto& [t, payload] : messages) {
            if (t == topic) payloads << payload;
        }
        return payloads;
    }
    // Readings as they came, each kept the first time only: QoS 1 may deliver one twice.
    [[nodiscard]] QList<QByteArray> distinctReadings() const {
        QList<QByteArray> distinct;
        for (const QByteArray& payload : payloadsOf(kPrefix + QStringLiteral("/reading"))) {
            if (!distinct.contains(payload)) distinct << payload;
        }
        return distinct;
    }

    std::vector<std::pair<QString, QByteArray>> messages;

  private:
    void take(const QByteArray& bytes) {
        pending_ += bytes;
        int end = 0;
        while ((end = pending_.indexOf('\n')) >= 0) {
            const QByteArray line = pending_.left(end);
            pending_.remove(0, end + 1);
            if (line.startsWith("Client ")) {
                subscribed_ = subscribed_ || line.endsWith("received SUBACK");
            } else if (!line.startsWith("Subscribed ")) {
                const int space = line.indexOf(' ');
                messages.emplace_back(QString::fromUtf8(line.left(space)), line.mid(space + 1));
            }
        }
    }

    QProcess process_;
    QByteArray pending_;
    bool subscribed_ = false;
};

// The retained message on topic, as a new subscriber meets it.
QByteArray retained(const Broker& broker, const QString& topic) {
    QProcess sub;
    sub.start(QStringLiteral("mosquitto_sub"),
              {"-h", "127.0.0.1", "-p", QString::number(broker.port()), "-t", topic, "-C", "1",
               "-W", "30"});
    if (!sub.waitForFinished(40000)) sub.kill();
    return sub.readAllStandardOutput().trimmed();
}

[[nodiscard]] QList<QByteArray> lines(const QByteArray& out) {
    QList<QByteArray> result = out.split('\n');
    result.removeAll(QByteArray());
    return result;
}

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
    const auto file = [&dir](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    QVERIFY(writeText(file("san.cnf"), "subjectAltName=DNS:localhost,IP:127.0.0.1\n"));
    const QStringList key = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    QCOMPARE(QProcess::execute("openssl",
                               QStringList{"req", "-x509"} + key +
                                   QStringList{"-keyout", file("ca.key"), "-out", file("ca.pem"),
                                               "-days", "2", "-subj", "/CN=clampmeter test CA"}),
             0);
    QCOMPARE(
        QProcess::execute("openssl", QStringList{"req"} + key +
                                         QStringList{"-keyout", file("server.key"), "-out",
                                                     file("server.csr"), "-subj", "/CN=localhost"}),
        0);
    QCOMPARE(QProcess::execute("openssl",
                               {"x509", "-req", "-in", file("server.csr"), "-CA", file("ca.pem"),
                                "-CAkey", file("ca.key"), "-CAcreateserial", "-out",
                                file("server.pem"), "-days", "2", "-extfile", file("san.cnf")}),
             0);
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

QTEST_GUILESS_MAIN(CliMqttTest)
#include "test_cli_mqtt.moc"
