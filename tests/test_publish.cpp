// What the reader publishes: the broker URL, the topics, Home Assistant's
// discovery message, the queue that holds readings while the broker is away, and the publisher's
// waits between attempts against a broker the test steers.

#include "publish/broker_url.h"
#include "publish/mqtt_publisher.h"
#include "publish/reading_queue.h"
#include "publish/topics.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <vector>

namespace {

// A broker on a loopback port that the test steers: it either takes a connection (CONNACK to the
// CONNECT) or turns it away at once, and notes when each attempt arrived. A taken connection is
// closed by the broker once the client's first keep-alive ping comes: by then it has lasted the
// whole keep-alive interval.
class SteeredBroker : public QObject {
  public:
    SteeredBroker() {
        server_.listen(QHostAddress::LocalHost);
        clock_.start();
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                attemptsMs.push_back(clock_.elapsed());
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                if (!answering) {
                    socket->abort();
                    socket->deleteLater();
                    continue;
                }
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray packets = socket->readAll();
                    if (packets.startsWith('\x10')) {  // CONNECT: accepted, MQTT 5, no properties
                        socket->write(QByteArray::fromHex("2003000000"));
                    } else if (packets.startsWith(QByteArray::fromHex("c000"))) {  // PINGREQ
                        droppedAtMs = clock_.elapsed();
                        socket->abort();
                        socket->deleteLater();
                    }
                });
            }
        });
    }
    [[nodiscard]] quint16 port() const { return server_.serverPort(); }

    bool answering = false;
    std::vector<qint64> attemptsMs;  // when each connection attempt arrived
    qint64 droppedAtMs = -1;         // when the broker closed the connection it had taken

  private:
    QTcpServer server_;
    QElapsedTimer clock_;
};

}  // namespace

class PublishTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void parsesBrokerUrls_data();
    void parsesBrokerUrls();
    void checksTopicPrefixes_data();
    void checksTopicPrefixes();
    void makesAUsableDefaultPrefix_data();
    void makesAUsableDefaultPrefix();
    void describesTheMeterToHomeAssistant_data();
    void describesTheMeterToHomeAssistant();
    void givesEachPrefixItsOwnNode();
    void namesEachMeterOfAHostApart_data();
    void namesEachMeterOfAHostApart();

    void sendsInOrderWithinTheWindow();
    void sendsTheUnacknowledgedAgainAfterALoss();
    void dropsTheOldestWhenFull();
    void retriesSoonAgainAfterASteadyConnection();
};

void PublishTest::parsesBrokerUrls_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");  // the address as text, or a fragment of the error
    QTest::newRow("plain, default port") << "mqtt://localhost"
                                         << "mqtt://localhost:1883";
    QTest::newRow("TLS, default port") << "mqtts://broker.lan"
                                       << "mqtts://broker.lan:8883";
    QTest::newRow("port given") << "mqtt://10.0.0.2:1884"
                                << "mqtt://10.0.0.2:1884";
    QTest::newRow("scheme in capitals") << "MQTTS://Broker:8884"
                                        << "mqtts://Broker:8884";
    QTest::newRow("IPv6") << "mqtt://[::1]:1885"
                          << "mqtt://[::1]:1885";
    QTest::newRow("a trailing slash") << "mqtt://host/"
                                      << "mqtt://host:1883";
    QTest::newRow("no scheme") << "localhost:1883"
                               << "error: expected mqtt://host[:port]";
    QTest::newRow("another scheme") << "http://host"
                                    << "error: the scheme must be mqtt or mqtts";
    QTest::newRow("no host") << "mqtt://"
                             << "error: no host";
    QTest::newRow("port 0") << "mqtt://host:0"
                            << "error: the port must be 1 to 65535";
    QTest::newRow("port too big") << "mqtt://host:65536"
                                  << "error: the port must be 1 to 65535";
    QTest::newRow("port not a number") << "mqtt://host:http"
                                       << "error: bad host or port";
    QTest::newRow("empty port") << "mqtt://host:"
                                << "error: bad host or port";
    QTest::newRow("password in it") << "mqtt://me:secret@host"
                                    << "error: no user or password";
    QTest::newRow("a path") << "mqtt://host/topic"
                            << "error: no path or query";
    QTest::newRow("a query") << "mqtt://host?x=1"
                             << "error: no path or query";
    QTest::newRow("a space") << "mqtt://my host"
                             << "error: bad host or port";
    QTest::newRow("IPv6 without brackets") << "mqtt://::1"
                                           << "error: bad host or port";
}

void PublishTest::parsesBrokerUrls() {
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QString error;
    const std::optional<BrokerAddress> address = parseBrokerUrl(url, &error);
    const QString got = address ? address->text() : QStringLiteral("error: ") + error;
    const bool wantsError = expected.startsWith(QLatin1String("error: "));
    QVERIFY2(wantsError ? got.startsWith(QLatin1String("error: ")) && got.contains(expected.mid(7))
                        : got == expected,
             qPrintable(got));
}

void PublishTest::checksTopicPrefixes_data() {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("problem");  // a fragment; empty when the prefix is good
    QTest::newRow("two levels") << "clampmeter/workshop"
                                << "";
    QTest::newRow("one level, spaces and dots") << "my meter.2"
                                                << "";
    QTest::newRow("empty") << ""
                           << "empty";
    QTest::newRow("single-level wildcard") << "a/+/b"
                                           << "wildcards";
    QTest::newRow("multi-level wildcard") << "a/#"
                                          << "wildcards";
    QTest::newRow("leading slash") << "/a"
                                   << "empty level";
    QTest::newRow("trailing slash") << "a/"
                                    << "empty level";
    QTest::newRow("doubled slash") << "a//b"
                                   << "empty level";
    QTest::newRow("the broker's own") << "$SYS/meter"
                                      << "belong to the broker";
    QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << "NUL";
    QTest::newRow("longest that fits") << QString(65535 - 8, QLatin1Char('x')) << "";
    QTest::newRow("one byte too long") << QString(65535 - 7, QLatin1Char('x')) << "too long";
}

void PublishTest::checksTopicPrefixes() {
    QFETCH(QString, prefix);
    QFETCH(QString, problem);
    const QString got = topicPrefixProblem(prefix);
    QVERIFY2(problem.isEmpty() ? got.isEmpty() : got.contains(problem), qPrintable(got));
}

void PublishTest::makesAUsableDefaultPrefix_data() {
    QTest::addColumn<QString>("hostName");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("a host name") << "raspberrypi"
                                 << "clampmeter/raspberrypi";
    QTest::newRow("no host name") << ""
                                  << "clampmeter/host";
    QTest::newRow("characters a level cannot hold") << "a/b+c#"
                                                    << "clampmeter/a_b_c_";
}

void PublishTest::makesAUsableDefaultPrefix() {
    QFETCH(QString, hostName);
    QFETCH(QString, prefix);
    QCOMPARE(defaultTopicPrefix(hostName), prefix);
    QCOMPARE(topicPrefixProblem(prefix), QString());
}

void PublishTest::describesTheMeterToHomeAssistant_data() {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("nodeId");  // a regular expression
    QTest::newRow("usual") << "clampmeter/pi"
                           << "clampmeter_pi";
    QTest::newRow("a meter of several on one host") << "clampmeter/pi/ttyUSB1"
                                                    << "clampmeter_pi_ttyUSB1";
    // Folded characters could make two prefixes one device: a hash of the prefix follows.
    QTest::newRow("characters a node id cannot hold") << "site 1/meter.2"
                                                      << "site_1_meter_2_[0-9a-f]{8}";
    QTest::newRow("an underscore") << "plant/line_1"
                                   << "plant_line_1_[0-9a-f]{8}";
}

// Against Home Assistant's MQTT discovery as documented for release 2025.10 (the release that
// replaced object_id by default_entity_id): the topic <discovery prefix>/sensor/<node id>/
// <object id>/config with ids of [a-zA-Z0-9_-], and only keys of the MQTT sensor's schema, of its
// device block and of its origin block.
void PublishTest::describesTheMeterToHomeAssistant() {
    QFETCH(QString, prefix);
    QFETCH(QString, nodeId);
    const QList<DiscoveryMessage> messages = discoveryMessages(prefix, QStringLiteral("1.2.3"));
    QCOMPARE(messages.size(), 2);
    const QString node = discoveryNodeId(prefix);
    QVERIFY2(QRegularExpression(QStringLiteral("^%1$").arg(nodeId)).match(node).hasMatch(),
             qPrintable(node));
    QCOMPARE(messages[0].topic, QStringLiteral("homeassistant/sensor/%1/current/config").arg(node));
    QCOMPARE(messages[1].topic, QStringLiteral("homeassistant/sensor/%1/dropped/config").arg(node));

    // The MQTT sensor's documented options (the entity options every MQTT platform shares, and
    // the sensor's own), the device's and the origin's.
    const QSet<QString> sensorKeys = {"availability",
                                      "availability_mode",
                                      "availability_template",
                                      "availability_topic",
                                      "default_entity_id",
                                      "device",
                                      "device_class",
                                      "enabled_by_default",
                                      "encoding",
                                      "entity_category",
                                      "entity_picture",
                                      "expire_after",
                                      "force_update",
                                      "icon",
                                      "json_attributes_template",
                                      "json_attributes_topic",
                                      "last_reset_value_template",
                                      "name",
                                      "options",
                                      "origin",
                                      "payload_available",
                                      "payload_not_available",
                                      "qos",
                                      "state_class",
                                      "state_topic",
                                      "suggested_display_precision",
                                      "unique_id",
                                      "unit_of_measurement",
                                      "value_template"};
    const QSet<QString> deviceKeys = {"configuration_url", "connections",  "hw_version",
                                      "identifiers",       "manufacturer", "model",
                                      "model_id",          "name",         "serial_number",
                                      "suggested_area",    "sw_version",   "via_device"};
    const QSet<QString> originKeys = {"name", "sw_version", "support_url"};
    const QSet<QString> entityCategories = {"config", "diagnostic"};
    const QSet<QString> stateClasses = {"measurement", "total", "total_increasing"};

    const PublishTopics topics = topicsUnder(prefix);
    QSet<QString> uniqueIds;
    for (const DiscoveryMessage& message : messages) {
        QJsonParseError error{};
        const QJsonObject config = QJsonDocument::fromJson(message.config, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        for (const QString& key : config.keys()) {
            QVERIFY2(sensorKeys.contains(key), qPrintable(key));
        }
        const QString objectId = message.topic.section(QLatin1Char('/'), 3, 3);
        QCOMPARE(config["unique_id"].toString(), node + QLatin1Char('_') + objectId);
        uniqueIds << config["unique_id"].toString();
        // The entity id with its domain, as default_entity_id takes it.
        QCOMPARE(config["default_entity_id"].toString(),
                 QStringLiteral("sensor.") + node + QLatin1Char('_') + objectId);
        QCOMPARE(config["qos"].toInt(), 1);
        QVERIFY(!config["name"].toString().isEmpty());
        QVERIFY(!config["state_topic"].toString().isEmpty());
        QVERIFY(stateClasses.contains(config["state_class"].toString()));
        if (config.contains("entity_category")) {
            QVERIFY(entityCategories.contains(config["entity_category"].toString()));
        }

        const QJsonObject device = config["device"].toObject();
        for (const QString& key : device.keys())
            QVERIFY2(deviceKeys.contains(key), qPrintable(key));
        QCOMPARE(device["identifiers"].toArray(), QJsonArray{node});
        QVERIFY(!device["name"].toString().isEmpty());
        QCOMPARE(device["sw_version"].toString(), QStringLiteral("1.2.3"));
        const QJsonObject origin = config["origin"].toObject();
        for (const QString& key : origin.keys())
            QVERIFY2(originKeys.contains(key), qPrintable(key));
        QVERIFY(!origin["name"].toString().isEmpty());
    }
    QCOMPARE(uniqueIds.size(), messages.size());

    const QJsonObject current = QJsonDocument::fromJson(messages[0].config).object();
    QCOMPARE(current["state_topic"].toString(), topics.reading);
    QCOMPARE(current["value_template"].toString(), QStringLiteral("{{ value_json.amperes }}"));
    QCOMPARE(current["device_class"].toString(), QStringLiteral("current"));
    QCOMPARE(current["unit_of_measurement"].toString(), QStringLiteral("A"));
    QCOMPARE(current["state_class"].toString(), QStringLiteral("measurement"));
    QCOMPARE(current["availability_topic"].toString(), topics.status);
    QCOMPARE(current["payload_available"].toString(), QString::fromLatin1(kStatusOnline));
    QCOMPARE(current["payload_not_available"].toString(), QString::fromLatin1(kStatusOffline));
    QCOMPARE(current["expire_after"].toInt(), kReadingExpirySeconds);
    QVERIFY(current["suggested_display_precision"].toInt() > 0);
    // Overload, AC/DC and the display text reach Home Assistant as the reading's attributes.
    QCOMPARE(current["json_attributes_topic"].toString(), topics.reading);
    for (const char* field : {"value_json.overload", "value_json.acdc", "value_json.display"}) {
        QVERIFY2(current["json_attributes_template"].toString().contains(field), field);
    }

    const QJsonObject dropped = QJsonDocument::fromJson(messages[1].config).object();
    QCOMPARE(dropped["state_topic"].toString(), topics.dropped);
    QCOMPARE(dropped["entity_category"].toString(), QStringLiteral("diagnostic"));
    QCOMPARE(dropped["state_class"].toString(), QStringLiteral("total_increasing"));
}

// Each prefix is its own device in Home Assistant, however close two prefixes are.
void PublishTest::givesEachPrefixItsOwnNode() {
    const QStringList prefixes = {"plant/line_1",
                                  "plant_line/1",
                                  "plant/line/1",
                                  "plant line/1",
                                  "plant.line/1",
                                  "clampmeter/pi",
                                  "clampmeter/pi/ttyUSB0",
                                  "clampmeter/pi/ttyUSB1",
                                  "a/b",
                                  "a_b",
                                  "a b"};
    QSet<QString> nodes;
    for (const QString& prefix : prefixes) {
        const QString node = discoveryNodeId(prefix);
        QVERIFY2(QRegularExpression(QStringLiteral("^[a-zA-Z0-9_-]+$")).match(node).hasMatch(),
                 qPrintable(node));
        nodes << node;
    }
    QCOMPARE(nodes.size(), prefixes.size());
}

void PublishTest::namesEachMeterOfAHostApart_data() {
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("byIdEntry");  // a link in the by-id folder to the device; or none
    QTest::addColumn<QString>("prefix");
    QTest::newRow("a USB adapter with a by-id name")
        << "ttyUSB0"
        << "usb-Prolific_Technology_Inc._USB-Serial_Controller_A1B2-if00-port0"
        << "clampmeter/pi/usb-Prolific_Technology_Inc._USB-Serial_Controller_A1B2-if00-port0";
    QTest::newRow("a device without one") << "ttyS0"
                                          << ""
                                          << "clampmeter/pi/ttyS0";
}

void PublishTest::namesEachMeterOfAHostApart() {
    QFETCH(QString, device);
    QFETCH(QString, byIdEntry);
    QFETCH(QString, prefix);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QDir(dir.path()).mkpath(QStringLiteral("by-id"));
    const QString devicePath = dir.filePath(device);
    QFile file(devicePath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("other")),
                        dir.filePath(QStringLiteral("by-id/usb-Other-if00"))));
    if (!byIdEntry.isEmpty()) {
        QVERIFY(QFile::link(QStringLiteral("../") + device,
                            dir.filePath(QStringLiteral("by-id/") + byIdEntry)));
    }
    const QString meter = meterPortName(devicePath, dir.filePath(QStringLiteral("by-id")));
    QCOMPARE(defaultTopicPrefix(QStringLiteral("pi"), meter), prefix);
    QCOMPARE(topicPrefixProblem(prefix), QString());
}

void PublishTest::sendsInOrderWithinTheWindow() {
    ReadingQueue queue(10);
    for (const char* payload : {"r1", "r2", "r3"}) queue.push(payload);
    QCOMPARE(queue.nextToSend(2), std::optional<QByteArray>("r1"));
    queue.markSent(11);
    QCOMPARE(queue.nextToSend(2), std::optional<QByteArray>("r2"));
    queue.markSent(12);
    QCOMPARE(queue.nextToSend(2), std::nullopt);  // two wait for their acknowledgement
    // Acknowledged out of order: the one left keeps its place.
    QVERIFY(queue.acknowledge(12));
    QVERIFY(!queue.acknowledge(12));
    QVERIFY(!queue.acknowledge(99));
    QCOMPARE(queue.size(), std::size_t(2));
    QCOMPARE(queue.nextToSend(2), std::optional<QByteArray>("r3"));
    queue.markSent(13);
    QVERIFY(queue.acknowledge(11));
    QVERIFY(queue.acknowledge(13));
    QVERIFY(queue.isEmpty());
    QCOMPARE(queue.nextToSend(2), std::nullopt);
}

void PublishTest::sendsTheUnacknowledgedAgainAfterALoss() {
    ReadingQueue queue(10);
    for (const char* payload : {"r1", "r2", "r3"}) queue.push(payload);
    queue.markSent(1);
    queue.markSent(2);
    QVERIFY(queue.acknowledge(1));
    queue.resendAll();
    QCOMPARE(queue.inFlight(), std::size_t(0));
    // The old connection's ids mean nothing now.
    QVERIFY(!queue.acknowledge(2));
    QCOMPARE(queue.nextToSend(10), std::optional<QByteArray>("r2"));
    queue.markSent(1);
    QCOMPARE(queue.nextToSend(10), std::optional<QByteArray>("r3"));
}

void PublishTest::dropsTheOldestWhenFull() {
    ReadingQueue queue(3);
    for (const char* payload : {"r1", "r2", "r3"}) queue.push(payload);
    queue.markSent(1);  // r1 waits for its acknowledgement
    queue.push("r4");
    queue.push("r5");
    QCOMPARE(queue.size(), std::size_t(3));
    QCOMPARE(queue.droppedTotal(), qint64(2));
    QCOMPARE(queue.inFlight(), std::size_t(0));
    QVERIFY(!queue.acknowledge(1));  // r1 was dropped; its late acknowledgement changes nothing
    QCOMPARE(queue.nextToSend(10), std::optional<QByteArray>("r3"));
    QCOMPARE(queue.size(), std::size_t(3));
}

// While the broker is away the publisher waits longer between attempts (1 s, 2 s, 4 s, ...). Once
// a connection has lasted, that wait starts again from 1 s: a broker that restarts after a day of
// service is used again at once, not after the wait of an absence long ago. Compared with the
// publisher's own waits, not with a fixed time.
void PublishTest::retriesSoonAgainAfterASteadyConnection() {
    SteeredBroker broker;
    QVERIFY(broker.port() != 0);
    QString error;
    PublisherSettings settings;
    settings.broker =
        *parseBrokerUrl(QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()), &error);
    settings.topicPrefix = QStringLiteral("clampmeter/backoff-test");
    settings.clientId = QStringLiteral("backoff-test");
    settings.keepAliveSeconds = 6;  // longer than a connection must last to count as steady
    MosquittoLibrary library;
    MqttPublisher publisher(library, settings);
    int connections = 0;
    connect(&publisher, &MqttPublisher::connected, this, [&] { ++connections; });
    publisher.start();

    // Four attempts turned away: the waits between them have grown to 1, 2 and 4 s.
    QVERIFY(QTest::qWaitFor([&] { return broker.attemptsMs.size() >= 4; }, 30000));
    const qint64 longestWaitMs = broker.attemptsMs[3] - broker.attemptsMs[2];
    broker.answering = true;
    QVERIFY(QTest::qWaitFor([&] { return connections == 1; }, 30000));
    // The connection lasts until the first keep-alive ping, then the broker goes away again.
    QVERIFY(QTest::qWaitFor([&] { return broker.droppedAtMs >= 0; }, 30000));
    broker.answering = false;
    const std::size_t attemptsBefore = broker.attemptsMs.size();
    QVERIFY(QTest::qWaitFor([&] { return broker.attemptsMs.size() > attemptsBefore; }, 30000));
    const qint64 waitAfterMs = broker.attemptsMs[attemptsBefore] - broker.droppedAtMs;
    QVERIFY2(waitAfterMs < longestWaitMs,
             qPrintable(QStringLiteral("tried again %1 ms after a steady connection ended; the "
                                       "last wait while the broker was away was %2 ms")
                            .arg(waitAfterMs)
                            .arg(longestWaitMs)));
    publisher.finish(std::chrono::milliseconds(0));
}

QTEST_GUILESS_MAIN(PublishTest)
#include "test_publish.moc"
