#pragma once

#include <QByteArray>
#include <QString>

// The topics the reader publishes under a prefix, and what goes to Home Assistant.
//   PREFIX/reading  one JSON object per live reading (the fields of --format jsonl), QoS 1
//   PREFIX/status   "online" while the meter is linked, "offline" otherwise; retained, and the
//                   broker's last will
//   PREFIX/dropped  readings dropped from a full queue since the reader started; retained
struct PublishTopics {
    QString reading;
    QString status;
    QString dropped;
};

[[nodiscard]] PublishTopics topicsUnder(const QString& prefix);

// Why prefix cannot head the reader's topics, or an empty string: no wildcards (+ #), no NUL, no
// empty level (a leading, trailing or doubled /), not a $ topic of the broker's own, and short
// enough for the longest topic under it.
[[nodiscard]] QString topicPrefixProblem(const QString& prefix);

// "clampmeter/<host name>", with characters a topic level cannot hold replaced.
[[nodiscard]] QString defaultTopicPrefix(const QString& hostName);

inline const QByteArray kStatusOnline = QByteArrayLiteral("online");
inline const QByteArray kStatusOffline = QByteArrayLiteral("offline");

// Home Assistant's MQTT discovery of the meter as a current sensor.
struct DiscoveryMessage {
    QString topic;      // homeassistant/sensor/<node id>/current/config
    QByteArray config;  // the retained JSON configuration
};

// The discovery message for the meter publishing under prefix. The node id is the prefix with
// everything but letters, digits, _ and - turned into _, so each prefix is its own device.
[[nodiscard]] DiscoveryMessage discoveryMessage(const QString& prefix, const QString& version);
