// What the reader publishes: the broker URL, the topics, Home Assistant's
// discovery message, the queue that holds readings while the broker is away, and the publisher's
// waits between attempts.

#include "publish/broker_url.h"
#include "publish/mqtt_publisher.h"
#include "publish/reading_queue.h"
#include "publish/reconnect_policy.h"
#include "publish/topics.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <vector>

class PublishTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void readmeTopicFiltersTakeTheDefaultReadingTopics_data();
    void readmeTopicFiltersTakeTheDefaultReadingTopics();
    void parsesBrokerUrls_data();
    void parsesBrokerUrls();
    void checksTopicPrefixes_data();
    void checksTopicPrefixes();
    void makesAUsableDefaultPrefix_data();
    void makesAUsableDefaultPrefix();
    void describesTheMeterToHomeAssistant_data();
    void describesTheMeterToHomeAssistant();
    void announcesTheAlarmOnTheMetersDevice_data();
    void announcesTheAlarmOnTheMetersDevice();
    void givesEachPrefixItsOwnNode();
    void namesEachMeterOfAHostApart_data();
    void namesEachMeterOfAHostApart();
    void givesEveryMeterATopicLevel_data();
    void givesEveryMeterATopicLevel();

    void sendsInOrderWithinTheWindow();
    void sendsTheUnacknowledgedAgainAfterALoss();
    void dropsTheOldestWhenFull();
    void waitsGrowWhileTheBrokerIsAwayAndStartAgainAfterASteadyConnection_data();
    void waitsGrowWhileTheBrokerIsAwayAndStartAgainAfterASteadyConnection();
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

void PublishTest::announcesTheAlarmOnTheMetersDevice_data() {
    QTest::addColumn<QString>("prefix");
    QTest::newRow("usual") << "clampmeter/pi";
    QTest::newRow("a meter of several on one host") << "clampmeter/pi/ttyUSB1";
    QTest::newRow("characters a node id cannot hold") << "site 1/meter.2";
}

// With limits watched, a binary sensor of the alarm (Home Assistant's MQTT binary sensor as
// documented for release 2025.10) joins the meter's device; without, the meter is announced as
// it always was.
void PublishTest::announcesTheAlarmOnTheMetersDevice() {
    QFETCH(QString, prefix);
    const QString version = QStringLiteral("1.2.3");
    const QList<DiscoveryMessage> plain = discoveryMessages(prefix, version);
    const QList<DiscoveryMessage> watched = discoveryMessages(prefix, version, true);
    QCOMPARE(plain.size(), 2);
    QCOMPARE(watched.size(), 3);
    for (int i = 0; i < plain.size(); ++i) {
        QCOMPARE(watched[i].topic, plain[i].topic);
        QCOMPARE(watched[i].config, plain[i].config);
    }

    const QString node = discoveryNodeId(prefix);
    QCOMPARE(watched[2].topic,
             QStringLiteral("homeassistant/binary_sensor/%1/alarm/config").arg(node));
    QJsonParseError error{};
    const QJsonObject alarm = QJsonDocument::fromJson(watched[2].config, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QSet<QString> binarySensorKeys = {"availability",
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
                                            "name",
                                            "off_delay",
                                            "origin",
                                            "payload_available",
                                            "payload_not_available",
                                            "payload_off",
                                            "payload_on",
                                            "qos",
                                            "state_topic",
                                            "unique_id",
                                            "value_template"};
    for (const QString& key : alarm.keys())
        QVERIFY2(binarySensorKeys.contains(key), qPrintable(key));

    const PublishTopics topics = topicsUnder(prefix);
    QCOMPARE(topics.alarm, prefix + QStringLiteral("/alarm"));
    QCOMPARE(topics.event, prefix + QStringLiteral("/event"));
    QCOMPARE(topicPrefixProblem(prefix), QString());
    QCOMPARE(alarm["device_class"].toString(), QStringLiteral("problem"));
    QCOMPARE(alarm["state_topic"].toString(), topics.alarm);
    QCOMPARE(alarm["payload_on"].toString(), QStringLiteral("ON"));
    QCOMPARE(alarm["payload_off"].toString(), QStringLiteral("OFF"));
    QCOMPARE(alarm["qos"].toInt(), 1);
    QVERIFY(!alarm["name"].toString().isEmpty());
    QCOMPARE(alarm["unique_id"].toString(), node + QStringLiteral("_alarm"));
    QCOMPARE(alarm["default_entity_id"].toString(),
             QStringLiteral("binary_sensor.") + node + QStringLiteral("_alarm"));

    // The current sensor's device and availability: one device, unavailable with the meter.
    const QJsonObject current = QJsonDocument::fromJson(watched[0].config).object();
    QCOMPARE(alarm["device"].toObject(), current["device"].toObject());
    QCOMPARE(alarm["origin"].toObject(), current["origin"].toObject());
    for (const char* key : {"availability_topic", "payload_available", "payload_not_available"}) {
        QCOMPARE(alarm[key].toString(), current[key].toString());
    }
    QSet<QString> uniqueIds;
    for (const DiscoveryMessage& message : watched) {
        uniqueIds << QJsonDocument::fromJson(message.config).object()["unique_id"].toString();
    }
    QCOMPARE(uniqueIds.size(), watched.size());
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

// Several meters under one prefix: each name becomes one visible level of the topic and the tail
// of the client id, whatever was typed, so no meter publishes under "PREFIX/" or "PREFIX/   ".
void PublishTest::givesEveryMeterATopicLevel_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("level");
    QTest::newRow("a name") << "L1"
                            << "L1";
    QTest::newRow("a name with a space inside")
        << QStringLiteral("车间 1") << QStringLiteral("车间 1");
    QTest::newRow("characters a level cannot hold") << "a/b+c#"
                                                    << "a_b_c_";
    QTest::newRow("a control character") << "\t"
                                         << "_";
    QTest::newRow("no name") << ""
                             << "meter";
    QTest::newRow("blanks only") << "   "
                                 << "meter";
    QTest::newRow("an ideographic space only") << QStringLiteral("\u3000") << "meter";
}

void PublishTest::givesEveryMeterATopicLevel() {
    QFETCH(QString, name);
    QFETCH(QString, level);
    const QString prefix = meterTopicPrefix(QStringLiteral("clampmeter/pi"), name);
    QCOMPARE(prefix, QStringLiteral("clampmeter/pi/") + level);
    QCOMPARE(topicPrefixProblem(prefix), QString());
    QCOMPARE(meterClientId(QStringLiteral("clampmeter-pi"), name),
             QStringLiteral("clampmeter-pi-") + level);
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
void PublishTest::waitsGrowWhileTheBrokerIsAwayAndStartAgainAfterASteadyConnection_data() {
    // Steps: "w" takes the next wait (in seconds, as it comes out), "cN" is a connection that
    // lasted N seconds and ended, "t" one the broker ended as taken over. What comes out: the
    // waits and a "T" where a takeover is to be told.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("expected");
    QTest::newRow("away: 1, 2, 4, 8, then 15 s at most") << "w w w w w w" << "1 2 4 8 15 15";
    QTest::newRow("a steady connection starts the waits again") << "w w w w c5 w w" << "1 2 4 8 1 2";
    QTest::newRow("a short connection does not") << "w w w c4 w" << "1 2 4 8";
    QTest::newRow("three short ones in a row: another client has the id")
        << "c1 w c1 w c1 w c1 w" << "1 2 T 4 8";
    QTest::newRow("a steady one in between starts the count again")
        << "c1 c1 c9 c1 c1 w" << "1";
    QTest::newRow("the broker says so: told once, the waits go on growing")
        << "w t w t w c9 w" << "1 T 2 4 1";
}

void PublishTest::waitsGrowWhileTheBrokerIsAwayAndStartAgainAfterASteadyConnection() {
    QFETCH(QString, steps);
    QFETCH(QString, expected);
    ReconnectPolicy policy;
    QStringList out;
    for (const QString& step : steps.split(' ')) {
        if (step == QLatin1String("w")) {
            out << QString::number(std::chrono::duration<double>(policy.nextWait()).count());
        } else if (step == QLatin1String("t")) {
            if (policy.connectionEnded(std::chrono::seconds(60), true)) out << QStringLiteral("T");
        } else {
            const auto lasted = std::chrono::seconds(step.mid(1).toInt());
            if (policy.connectionEnded(lasted, false)) out << QStringLiteral("T");
        }
    }
    QCOMPARE(out.join(' '), expected);
}

namespace {

// Whether an MQTT topic filter (+ one level, # the rest) takes topic.
[[nodiscard]] bool filterTakes(const QString& filter, const QString& topic) {
    const QStringList want = filter.split(QLatin1Char('/'));
    const QStringList levels = topic.split(QLatin1Char('/'));
    for (int i = 0; i < want.size(); ++i) {
        if (want[i] == QLatin1String("#")) return true;
        if (i >= levels.size()) return false;
        if (want[i] != QLatin1String("+") && want[i] != levels[i]) return false;
    }
    return want.size() == levels.size();
}

}  // namespace

void PublishTest::readmeTopicFiltersTakeTheDefaultReadingTopics_data() {
    QTest::addColumn<QString>("filter");
    QFile readme(QStringLiteral(CLAMPMETER_README));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    // The subscriptions the README gives for the readings of the reader's default topics: the
    // topics of Telegraf's MQTT input.
    const QRegularExpression topics(QStringLiteral("^\\s*topics\\s*=\\s*\\[(.*)\\]"),
                                    QRegularExpression::MultilineOption);
    const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
    int found = 0;
    for (auto list = topics.globalMatch(QString::fromUtf8(readme.readAll())); list.hasNext();) {
        const QString inside = list.next().captured(1);
        for (auto filter = quoted.globalMatch(inside); filter.hasNext();) {
            const QString text = filter.next().captured(1);
            QTest::newRow(qPrintable(text)) << text;
            ++found;
        }
    }
    QVERIFY(found > 0);
}

// Each takes the readings of any meter under its default topic, whether one meter or several are
// read, and nothing else the reader publishes (Telegraf would fail to read "online" as JSON).
void PublishTest::readmeTopicFiltersTakeTheDefaultReadingTopics() {
    QFETCH(QString, filter);
    for (const QString& meter :
         {QStringLiteral("ttyUSB0"), QStringLiteral("usb-FTDI_FT232R_USB_UART_A1-if00-port0")}) {
        const PublishTopics oneMeter = topicsUnder(defaultTopicPrefix(QStringLiteral("pi"), meter));
        const PublishTopics severalMeters = topicsUnder(
            meterTopicPrefix(defaultTopicPrefix(QStringLiteral("pi")), meterTopicLevel(meter)));
        for (const PublishTopics& published : {oneMeter, severalMeters}) {
            QVERIFY2(filterTakes(filter, published.reading), qPrintable(published.reading));
            for (const QString& other : {published.status, published.dropped, published.alarm,
                                         published.event, published.demand, published.energy}) {
                QVERIFY2(!filterTakes(filter, other), qPrintable(other));
            }
        }
    }
}

QTEST_GUILESS_MAIN(PublishTest)
#include "test_publish.moc"
