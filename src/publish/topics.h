#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The topics the reader publishes under a prefix, and what goes to Home Assistant.
//   PREFIX/reading  one JSON object per live reading (the fields of --format jsonl), QoS 1
//   PREFIX/status   "online" while the meter is linked, "offline" otherwise; retained, and the
//                   broker's last will
//   PREFIX/dropped  readings dropped from a full queue since the reader started; retained, said
//                   (0 included) on each connection before the status
// and only while limits on the current are watched (a meter without limits has neither, and the
// reader empties what a previous run left there):
//   PREFIX/alarm    "ON" while an alarm of the meter runs (above its high or below its low limit),
//                   "OFF" otherwise; retained, "OFF" from the start so a stale "ON" is replaced
//   PREFIX/event    one JSON object per alarm event (start, end, no_reading, readings_back,
//                   unreachable: the objects of --format jsonl with "event": "alarm"), QoS 1
// and only with a declared voltage (the energy's):
//   PREFIX/demand   the rolling 15-minute demand, as a JSON object (session/mqtt_sink.h); retained
//   PREFIX/energy   the energy in kWh counted over the time read, as a JSON object
//                   (session/mqtt_sink.h); retained, a total that goes on across restarts
struct PublishTopics {
    QString reading;
    QString status;
    QString dropped;
    QString alarm;
    QString event;
    QString demand;
    QString energy;
};

[[nodiscard]] PublishTopics topicsUnder(const QString& prefix);

// Why prefix cannot head the reader's topics, or an empty string: no wildcards (+ #), no NUL, no
// empty level (a leading, trailing or doubled /), not a $ topic of the broker's own, and short
// enough for the longest topic under it.
[[nodiscard]] QString topicPrefixProblem(const QString& prefix);

// "clampmeter/<host name>", with characters a topic level cannot hold replaced.
[[nodiscard]] QString defaultTopicPrefix(const QString& hostName);
// "clampmeter/<host name>/<meter>": the default when the meter's serial device is known, so that
// several meters on one host each have topics (and a client id) of their own. meterName is the
// port's lasting name (its /dev/serial/by-id entry when it has one, else the device's name).
[[nodiscard]] QString defaultTopicPrefix(const QString& hostName, const QString& meterName);
// Several meters from one program: each publishes under a level of its own below the prefix and
// connects with a client id of its own, both made from the meter's name as a topic level holds it
// ('/', '+', '#' and control characters as '_'; "meter" when the name is empty or blank).
[[nodiscard]] QString meterTopicLevel(const QString& meterName);
// "PREFIX/<meter>"
[[nodiscard]] QString meterTopicPrefix(const QString& prefix, const QString& meterName);
// "<client id>-<meter>"
[[nodiscard]] QString meterClientId(const QString& clientId, const QString& meterName);
// The name that stays with a meter's serial port: the /dev/serial/by-id entry that leads to
// devicePath when there is one (the USB adapter's make and serial number), else the device's file
// name. byIdFolder is where those entries are.
[[nodiscard]] QString meterPortName(
    const QString& devicePath, const QString& byIdFolder = QStringLiteral("/dev/serial/by-id"));

inline const QByteArray kStatusOnline = QByteArrayLiteral("online");
inline const QByteArray kStatusOffline = QByteArrayLiteral("offline");
inline const QByteArray kAlarmOn = QByteArrayLiteral("ON");
inline const QByteArray kAlarmOff = QByteArrayLiteral("OFF");

// Home Assistant's MQTT discovery of the meter: a current sensor, a diagnostic sensor counting
// the readings dropped from a full queue and, while limits are watched, a binary sensor of the
// alarm (device class "problem") on the same device.
struct DiscoveryMessage {
    QString topic;      // homeassistant/<sensor|binary_sensor>/<node id>/<object id>/config
    QByteArray config;  // the retained JSON configuration
};

// Home Assistant's own topics: its discovery prefix, and where it says it has (re)started.
inline const QString kHomeAssistantStatusTopic = QStringLiteral("homeassistant/status");
inline const QByteArray kHomeAssistantOnline = QByteArrayLiteral("online");

// How long Home Assistant keeps a reading before it shows the value as unavailable: a reader that
// hangs (or a meter that stops answering without the link noticing) leaves no stale value for
// long. Readings come every 0.51 s; ten periods leave room for a busy broker.
constexpr int kReadingExpirySeconds = 5;

// The node id of the meter publishing under prefix: a distinct id for each distinct prefix, made
// of the characters a discovery topic level may hold ([a-zA-Z0-9_-]). A prefix of letters, digits,
// '-' and '/' keeps its readable form with '/' as '_'; any other prefix gets a short hash of
// itself appended, so that "plant/line_1" and "plant_line/1" are two devices.
[[nodiscard]] QString discoveryNodeId(const QString& prefix);

// The discovery messages for the meter publishing under prefix, the current sensor first, then
// the dropped count, then (withAlarm) the alarm's binary sensor, then (withEnergy) the demand
// sensor (A) and the energy sensor (kWh, total_increasing: Home Assistant's Energy dashboard
// takes it).
[[nodiscard]] QList<DiscoveryMessage> discoveryMessages(const QString& prefix,
                                                        const QString& version,
                                                        bool withAlarm = false,
                                                        bool withEnergy = false);
