#include "publish/topics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// MQTT limits a topic to 65535 bytes of UTF-8; the longest suffix is "/dropped".
constexpr int kMaxPrefixBytes = 65535 - 8;

[[nodiscard]] QString nodeIdOf(const QString& prefix) {
    QString id;
    for (const QChar c : prefix) {
        const bool kept = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                          (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                          (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                          c == QLatin1Char('_') || c == QLatin1Char('-');
        id += kept ? c : QLatin1Char('_');
    }
    return id;
}

}  // namespace

PublishTopics topicsUnder(const QString& prefix) {
    return {prefix + QStringLiteral("/reading"), prefix + QStringLiteral("/status"),
            prefix + QStringLiteral("/dropped")};
}

QString topicPrefixProblem(const QString& prefix) {
    if (prefix.isEmpty()) return QStringLiteral("the topic is empty");
    if (prefix.contains(QLatin1Char('+')) || prefix.contains(QLatin1Char('#'))) {
        return QStringLiteral("a topic to publish to has no wildcards (+ or #)");
    }
    if (prefix.contains(QChar(0))) return QStringLiteral("the topic holds a NUL character");
    if (prefix.startsWith(QLatin1Char('$'))) {
        return QStringLiteral("topics starting with $ belong to the broker");
    }
    if (prefix.split(QLatin1Char('/')).contains(QString())) {
        return QStringLiteral("the topic has an empty level (a leading, trailing or doubled /)");
    }
    if (prefix.toUtf8().size() > kMaxPrefixBytes) return QStringLiteral("the topic is too long");
    return {};
}

QString defaultTopicPrefix(const QString& hostName) {
    QString level = hostName;
    for (QChar& c : level) {
        if (c == QLatin1Char('/') || c == QLatin1Char('+') || c == QLatin1Char('#') ||
            c.unicode() < 0x20) {
            c = QLatin1Char('_');
        }
    }
    if (level.isEmpty() || level.startsWith(QLatin1Char('$')))
        level.prepend(QStringLiteral("host"));
    return QStringLiteral("clampmeter/") + level;
}

DiscoveryMessage discoveryMessage(const QString& prefix, const QString& version) {
    const PublishTopics topics = topicsUnder(prefix);
    const QString nodeId = nodeIdOf(prefix);
    const QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{nodeId}},
        {QStringLiteral("name"),
         QStringLiteral("Clamp meter ") + prefix.section(QLatin1Char('/'), -1)},
        {QStringLiteral("manufacturer"), QStringLiteral("clampmeter")},
        {QStringLiteral("model"), QStringLiteral("AC/DC clamp meter")},
        {QStringLiteral("sw_version"), version},
    };
    const QJsonObject config{
        {QStringLiteral("name"), QStringLiteral("Current")},
        {QStringLiteral("unique_id"), nodeId + QStringLiteral("_current")},
        {QStringLiteral("object_id"), nodeId + QStringLiteral("_current")},
        {QStringLiteral("state_topic"), topics.reading},
        {QStringLiteral("value_template"), QStringLiteral("{{ value_json.amperes }}")},
        {QStringLiteral("device_class"), QStringLiteral("current")},
        {QStringLiteral("unit_of_measurement"), QStringLiteral("A")},
        {QStringLiteral("state_class"), QStringLiteral("measurement")},
        {QStringLiteral("availability_topic"), topics.status},
        {QStringLiteral("payload_available"), QString::fromLatin1(kStatusOnline)},
        {QStringLiteral("payload_not_available"), QString::fromLatin1(kStatusOffline)},
        {QStringLiteral("device"), device},
    };
    return {QStringLiteral("homeassistant/sensor/%1/current/config").arg(nodeId),
            QJsonDocument(config).toJson(QJsonDocument::Compact)};
}
