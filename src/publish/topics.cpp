/*
 * Derives every MQTT topic name and Home Assistant discovery configuration from a topic prefix. It
 * checks a prefix, builds default prefixes and client ids from host and meter names, picks a
 * stable port name for a serial device, and folds the prefix into a discovery node id.
 * discoveryMessages ties these together: topicsUnder supplies the state topics, and
 * discoveryNodeId supplies the unique ids, the shared device entry and the config topics, so the
 * same prefix gives the same device.
 */
#include "publish/topics.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// MQTT limits a topic to 65535 bytes of UTF-8; the longest suffix is "/dropped".
constexpr int kMaxPrefixBytes = 65535 - 8;

// '_' is not among these characters, so a '_' in the prefix counts as not plain and brings in the
// hash suffix.
[[nodiscard]] bool isPlainIdCharacter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-');
}

// A topic level made of text: the characters a level cannot hold become '_'.
[[nodiscard]] QString topicLevel(const QString& text) {
    // Replaces character by character, so the level keeps its length: "a/b+c" becomes "a_b_c", and
    // control characters, NUL included, become '_' too.
    QString level = text;
    for (QChar& c : level) {
        if (c == QLatin1Char('/') || c == QLatin1Char('+') || c == QLatin1Char('#') ||
            c.unicode() < 0x20) {
            c = QLatin1Char('_');
        }
    }
    return level;
}

}  // namespace

// Each topic is the prefix plus a fixed suffix, so "clampmeter/host" gives
// "clampmeter/host/reading", "clampmeter/host/status" and so on; nothing is checked here.
PublishTopics topicsUnder(const QString& prefix) {
    return {prefix + QStringLiteral("/reading"), prefix + QStringLiteral("/status"),
            prefix + QStringLiteral("/dropped"), prefix + QStringLiteral("/alarm"),
            prefix + QStringLiteral("/event"),   prefix + QStringLiteral("/demand"),
            prefix + QStringLiteral("/energy")};
}

// Returns an empty string for a usable prefix, otherwise the first problem in this order; an empty
// prefix is reported as empty rather than as having an empty level.
QString topicPrefixProblem(const QString& prefix) {
    if (prefix.isEmpty()) return QStringLiteral("the topic is empty");
    if (prefix.contains(QLatin1Char('+')) || prefix.contains(QLatin1Char('#'))) {
        return QStringLiteral("a topic to publish to has no wildcards (+ or #)");
    }
    if (prefix.contains(QChar(0))) return QStringLiteral("the topic holds a NUL character");
    if (prefix.startsWith(QLatin1Char('$'))) {
        return QStringLiteral("topics starting with $ belong to the broker");
    }
    // Splitting keeps empty parts, so "a//b", "/a" and "a/" each yield an empty level and are
    // rejected.
    if (prefix.split(QLatin1Char('/')).contains(QString())) {
        return QStringLiteral("the topic has an empty level (a leading, trailing or doubled /)");
    }
    // Bytes are compared, not characters, because a non-ASCII character takes two to four UTF-8
    // bytes.
    if (prefix.toUtf8().size() > kMaxPrefixBytes) return QStringLiteral("the topic is too long");
    return {};
}

QString defaultTopicPrefix(const QString& hostName) {
    // The whole host name becomes a single level, so "my/host" gives "clampmeter/my_host".
    QString level = topicLevel(hostName);
    // An empty host gives "clampmeter/host", and a leading '$' is kept behind the word, so "$x"
    // gives "clampmeter/host$x".
    if (level.isEmpty() || level.startsWith(QLatin1Char('$')))
        level.prepend(QStringLiteral("host"));
    return QStringLiteral("clampmeter/") + level;
}

QString defaultTopicPrefix(const QString& hostName, const QString& meterName) {
    // For example, host "pc" and meter "Kitchen" give "clampmeter/pc/Kitchen".
    return meterTopicPrefix(defaultTopicPrefix(hostName), meterName);
}

// Empty or blank names fall back to "meter"; any other name keeps its spaces and case, e.g. "
// Kitchen " stays as it is.
QString meterTopicLevel(const QString& meterName) {
    const QString meter = topicLevel(meterName);
    // A level of blanks alone is as good as none: nobody sees it in a topic or a client id.
    return meter.trimmed().isEmpty() ? QStringLiteral("meter") : meter;
}

QString meterTopicPrefix(const QString& prefix, const QString& meterName) {
    return prefix + QLatin1Char('/') + meterTopicLevel(meterName);
}

// For example, "reader" and "Kitchen" give "reader-Kitchen", using the same level the meter's
// topic uses.
QString meterClientId(const QString& clientId, const QString& meterName) {
    return clientId + QLatin1Char('-') + meterTopicLevel(meterName);
}

// Prefers a stable link name: "/dev/ttyUSB0" with a link in byIdFolder that resolves to the same
// file gives that link's name, otherwise "ttyUSB0".
QString meterPortName(const QString& devicePath, const QString& byIdFolder) {
    const QFileInfo device(devicePath);
    // canonicalFilePath is empty when the device does not exist; then no link is searched and the
    // plain file name is returned.
    const QString target = device.canonicalFilePath();
    if (!target.isEmpty()) {
        const QFileInfoList entries =
            QDir(byIdFolder).entryInfoList(QDir::System | QDir::Files, QDir::Name);
        for (const QFileInfo& entry : entries) {
            if (entry.canonicalFilePath() == target) return entry.fileName();
        }
    }
    return device.fileName();
}

// Each '/' becomes '_' and plain characters stay, so "clampmeter/host/meter" gives
// "clampmeter_host_meter" with no suffix.
QString discoveryNodeId(const QString& prefix) {
    QString id;
    bool plain = true;
    for (const QChar c : prefix) {
        if (c == QLatin1Char('/')) {
            id += QLatin1Char('_');
        } else if (isPlainIdCharacter(c)) {
            id += c;
        } else {
            id += QLatin1Char('_');
            plain = false;
        }
    }
    // For example, "a/b" gives "a_b", while "a_b" gives "a_b_" followed by eight hex digits.
    if (plain) return id;
    // '_' in the id stands for '/' alone above; any other character folded into it could make two
    // prefixes one device, and the hash keeps them apart.
    const QByteArray hash =
        QCryptographicHash::hash(prefix.toUtf8(), QCryptographicHash::Sha256).toHex().left(8);
    return id + QLatin1Char('_') + QString::fromLatin1(hash);
}

// Returns two to five messages in a fixed order: current and dropped, then the alarm's binary
// sensor with withAlarm, then demand and energy with withEnergy.
QList<DiscoveryMessage> discoveryMessages(const QString& prefix, const QString& version,
                                          bool withAlarm, bool withEnergy) {
    const PublishTopics topics = topicsUnder(prefix);
    const QString nodeId = discoveryNodeId(prefix);
    // Every entity embeds this same object, so Home Assistant groups them under one device named
    // after the prefix's last level: "clampmeter/pc/Kitchen" gives "Clamp meter Kitchen".
    const QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{nodeId}},
        {QStringLiteral("name"),
         QStringLiteral("Clamp meter ") + prefix.section(QLatin1Char('/'), -1)},
        {QStringLiteral("manufacturer"), QStringLiteral("clampmeter")},
        {QStringLiteral("model"), QStringLiteral("AC/DC clamp meter")},
        {QStringLiteral("sw_version"), version},
    };
    // Who wrote the configuration, as Home Assistant shows it in its log.
    const QJsonObject origin{
        {QStringLiteral("name"), QStringLiteral("clampmeter-cli")},
        {QStringLiteral("sw_version"), version},
    };
    // Gives unique_id "<nodeId>_<objectId>" and default_entity_id
    // "<component>.<nodeId>_<objectId>", e.g. "sensor.clampmeter_pc_Kitchen_current"; the
    // component defaults to sensor.
    const auto entity = [&](const QString& objectId,
                            const QString& component = QStringLiteral("sensor")) {
        return QJsonObject{
            {QStringLiteral("unique_id"), nodeId + QLatin1Char('_') + objectId},
            {QStringLiteral("default_entity_id"),
             component + QLatin1Char('.') + nodeId + QLatin1Char('_') + objectId},
            {QStringLiteral("qos"), 1},
            {QStringLiteral("device"), device},
            {QStringLiteral("origin"), origin},
        };
    };

    QJsonObject current = entity(QStringLiteral("current"));
    current.insert(QStringLiteral("name"), QStringLiteral("Current"));
    current.insert(QStringLiteral("state_topic"), topics.reading);
    current.insert(QStringLiteral("value_template"), QStringLiteral("{{ value_json.amperes }}"));
    current.insert(QStringLiteral("device_class"), QStringLiteral("current"));
    current.insert(QStringLiteral("unit_of_measurement"), QStringLiteral("A"));
    current.insert(QStringLiteral("state_class"), QStringLiteral("measurement"));
    current.insert(QStringLiteral("suggested_display_precision"), 2);
    // Without a fresh reading for kReadingExpirySeconds, Home Assistant shows the current as
    // unavailable even while the status topic says online.
    current.insert(QStringLiteral("expire_after"), kReadingExpirySeconds);
    // An overload has no value (unknown in Home Assistant); the attributes say why, with AC/DC
    // and the text the meter's display shows.
    current.insert(QStringLiteral("json_attributes_topic"), topics.reading);
    current.insert(QStringLiteral("json_attributes_template"),
                   QStringLiteral("{{ {'overload': value_json.overload, 'acdc': value_json.acdc, "
                                  "'display': value_json.display} | tojson }}"));
    // Ties an entity to the status topic, so it becomes unavailable whenever that topic carries
    // kStatusOffline.
    const auto availableWithTheMeter = [&topics](QJsonObject& config) {
        config.insert(QStringLiteral("availability_topic"), topics.status);
        config.insert(QStringLiteral("payload_available"), QString::fromLatin1(kStatusOnline));
        config.insert(QStringLiteral("payload_not_available"), QString::fromLatin1(kStatusOffline));
    };
    availableWithTheMeter(current);

    // Counts on while the meter is away, so it stays available.
    QJsonObject dropped = entity(QStringLiteral("dropped"));
    dropped.insert(QStringLiteral("name"), QStringLiteral("Dropped readings"));
    dropped.insert(QStringLiteral("state_topic"), topics.dropped);
    dropped.insert(QStringLiteral("state_class"), QStringLiteral("total_increasing"));
    dropped.insert(QStringLiteral("entity_category"), QStringLiteral("diagnostic"));

    // The config topic is homeassistant/<component>/<nodeId>/<objectId>/config, e.g.
    // "homeassistant/binary_sensor/clampmeter_pc_Kitchen/alarm/config", with compact JSON as its
    // payload.
    const auto message = [&nodeId](const QString& objectId, const QJsonObject& config,
                                   const QString& component = QStringLiteral("sensor")) {
        return DiscoveryMessage{
            QStringLiteral("homeassistant/%1/%2/%3/config").arg(component, nodeId, objectId),
            QJsonDocument(config).toJson(QJsonDocument::Compact)};
    };
    QList<DiscoveryMessage> messages = {message(QStringLiteral("current"), current),
                                        message(QStringLiteral("dropped"), dropped)};
    if (withAlarm) {
        // On while an alarm runs; unavailable with the meter, as the current is.
        const QString binarySensor = QStringLiteral("binary_sensor");
        QJsonObject alarm = entity(QStringLiteral("alarm"), binarySensor);
        alarm.insert(QStringLiteral("name"), QStringLiteral("Alarm"));
        alarm.insert(QStringLiteral("state_topic"), topics.alarm);
        alarm.insert(QStringLiteral("device_class"), QStringLiteral("problem"));
        alarm.insert(QStringLiteral("payload_on"), QString::fromLatin1(kAlarmOn));
        alarm.insert(QStringLiteral("payload_off"), QString::fromLatin1(kAlarmOff));
        availableWithTheMeter(alarm);
        messages << message(QStringLiteral("alarm"), alarm, binarySensor);
    }
    // Without a declared voltage, the list ends here with two or three messages.
    if (!withEnergy) return messages;

    QJsonObject demand = entity(QStringLiteral("demand"));
    demand.insert(QStringLiteral("name"), QStringLiteral("Demand (15 min)"));
    demand.insert(QStringLiteral("state_topic"), topics.demand);
    demand.insert(QStringLiteral("value_template"), QStringLiteral("{{ value_json.amperes }}"));
    demand.insert(QStringLiteral("device_class"), QStringLiteral("current"));
    demand.insert(QStringLiteral("unit_of_measurement"), QStringLiteral("A"));
    demand.insert(QStringLiteral("state_class"), QStringLiteral("measurement"));
    demand.insert(QStringLiteral("suggested_display_precision"), 2);
    demand.insert(QStringLiteral("json_attributes_topic"), topics.demand);
    availableWithTheMeter(demand);

    // Kept on while the meter is away: a total is still true then, and the Energy dashboard
    // counts across the absence without a gap of unknown.
    QJsonObject energy = entity(QStringLiteral("energy"));
    energy.insert(QStringLiteral("name"), QStringLiteral("Energy"));
    energy.insert(QStringLiteral("state_topic"), topics.energy);
    // total_increasing makes Home Assistant's statistics read a drop in kWh as a reset of the
    // counter, not as negative energy.
    energy.insert(QStringLiteral("value_template"), QStringLiteral("{{ value_json.kwh }}"));
    energy.insert(QStringLiteral("device_class"), QStringLiteral("energy"));
    energy.insert(QStringLiteral("unit_of_measurement"), QStringLiteral("kWh"));
    energy.insert(QStringLiteral("state_class"), QStringLiteral("total_increasing"));
    energy.insert(QStringLiteral("suggested_display_precision"), 3);
    energy.insert(QStringLiteral("json_attributes_topic"), topics.energy);
    messages << message(QStringLiteral("demand"), demand)
             << message(QStringLiteral("energy"), energy);
    return messages;
}
