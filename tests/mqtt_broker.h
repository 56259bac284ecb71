#pragma once
// A real mosquitto broker for the tests that publish: started on a free port of 127.0.0.1 and
// ended with its test, mosquitto_sub as the listener, and a throwaway CA for TLS. No part of MQTT
// is imitated.

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <utility>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

// The topic prefix the tests publish under.
inline const QString kTestTopicPrefix = QStringLiteral("test/meter");

[[nodiscard]] inline int freeLocalPort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? int(probe.serverPort()) : 0;
}

inline bool writeText(const QString& path, const QByteArray& text) {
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
    // Ends the broker as a crash or a power cut does: nothing more is saved or sent.
    void crash() {
        process_.kill();
        process_.waitForFinished();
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
        for (const QByteArray& payload : payloadsOf(kTestTopicPrefix + QStringLiteral("/reading"))) {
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
inline QByteArray retained(const Broker& broker, const QString& topic) {
    QProcess sub;
    sub.start(QStringLiteral("mosquitto_sub"),
              {"-h", "127.0.0.1", "-p", QString::number(broker.port()), "-t", topic, "-C", "1",
               "-W", "30"});
    if (!sub.waitForFinished(40000)) sub.kill();
    return sub.readAllStandardOutput().trimmed();
}

// A throwaway CA made by openssl in dir, and server certificates signed by it.
class TestCa {
  public:
    explicit TestCa(const QTemporaryDir& dir) : dir_(dir) {
        ok = run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                  "-nodes", "-keyout", file("ca.key"), "-out", file("ca.pem"), "-days", "2",
                  "-subj", "/CN=clampmeter test CA"});
    }
    // NAME.pem and NAME.key: a certificate for the host names and addresses in subjectAltName,
    // valid for days from now (-1: it expired yesterday).
    bool issue(const QString& name, const QString& subjectAltName, int days = 2) {
        return writeText(file(name + ".cnf"),
                         ("subjectAltName=" + subjectAltName + "\n").toUtf8()) &&
               run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", file(name + ".key"), "-out", file(name + ".csr"), "-subj",
                    "/CN=" + name}) &&
               run({"x509", "-req", "-in", file(name + ".csr"), "-CA", file("ca.pem"), "-CAkey",
                    file("ca.key"), "-CAcreateserial", "-out", file(name + ".pem"), "-days",
                    QString::number(days), "-extfile", file(name + ".cnf")});
    }
    [[nodiscard]] QString file(const QString& name) const { return dir_.filePath(name); }

    bool ok = false;

  private:
    static bool run(const QStringList& arguments) {
        return QProcess::execute(QStringLiteral("openssl"), arguments) == 0;
    }
    const QTemporaryDir& dir_;
};
