// What the reader publishes, apart from any broker: the broker URL, the topics, Home Assistant's
// discovery message and the queue that holds readings while the broker is away.

#include "publish/broker_url.h"
#include "publish/reading_queue.h"
#include "publish/topics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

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

    void sendsInOrderWithinTheWindow();
    void sendsTheUnacknowledgedAgainAfterALoss();
    void dropsTheOldestWhenFull();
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
    QTest::addColumn<QString>("nodeId");
    QTest::newRow("usual") << "clampmeter/pi"
                           << "clampmeter_pi";
    QTest::newRow("characters a node id cannot hold") << "site 1/meter.2"
                                                      << "site_1_meter_2";
}

// Against Home Assistant's MQTT sensor discovery: the topic <discovery prefix>/sensor/<node id>/
// <object id>/config with ids of [a-zA-Z0-9_-], and only keys of the sensor's schema.
void PublishTest::describesTheMeterToHomeAssistant() {
    QFETCH(QString, prefix);
    QFETCH(QString, nodeId);
    const DiscoveryMessage message = discoveryMessage(prefix, QStringLiteral("1.2.3"));
    QCOMPARE(message.topic, QStringLiteral("homeassistant/sensor/%1/current/config").arg(nodeId));
    QVERIFY(QRegularExpression(QStringLiteral("^[a-zA-Z0-9_-]+$")).match(nodeId).hasMatch());

    QJsonParseError error{};
    const QJsonObject config = QJsonDocument::fromJson(message.config, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QSet<QString> sensorKeys = {"name",
                                      "unique_id",
                                      "object_id",
                                      "state_topic",
                                      "value_template",
                                      "device_class",
                                      "unit_of_measurement",
                                      "state_class",
                                      "availability_topic",
                                      "payload_available",
                                      "payload_not_available",
                                      "device"};
    for (const QString& key : config.keys()) QVERIFY2(sensorKeys.contains(key), qPrintable(key));

    const PublishTopics topics = topicsUnder(prefix);
    QCOMPARE(config["state_topic"].toString(), topics.reading);
    QCOMPARE(config["value_template"].toString(), QStringLiteral("{{ value_json.amperes }}"));
    QCOMPARE(config["device_class"].toString(), QStringLiteral("current"));
    QCOMPARE(config["unit_of_measurement"].toString(), QStringLiteral("A"));
    QCOMPARE(config["state_class"].toString(), QStringLiteral("measurement"));
    QCOMPARE(config["availability_topic"].toString(), topics.status);
    QCOMPARE(config["payload_available"].toString(), QString::fromLatin1(kStatusOnline));
    QCOMPARE(config["payload_not_available"].toString(), QString::fromLatin1(kStatusOffline));
    QVERIFY(!config["name"].toString().isEmpty());
    QCOMPARE(config["unique_id"].toString(), nodeId + QStringLiteral("_current"));

    const QJsonObject device = config["device"].toObject();
    const QSet<QString> deviceKeys = {"identifiers", "name", "manufacturer", "model", "sw_version"};
    for (const QString& key : device.keys()) QVERIFY2(deviceKeys.contains(key), qPrintable(key));
    QCOMPARE(device["identifiers"].toArray(), QJsonArray{nodeId});
    QVERIFY(!device["name"].toString().isEmpty());
    QCOMPARE(device["sw_version"].toString(), QStringLiteral("1.2.3"));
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

QTEST_GUILESS_MAIN(PublishTest)
#include "test_publish.moc"
