#pragma once

#include "publish/no_dump.h"

#include "session/mqtt_sink.h"
#include "ui/publish_settings.h"

#include "publish/mqtt_publisher.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class MeterFleet;
class MeterSession;
struct AlarmEventRow;

// The window's publishing of its readings to an MQTT broker: a publisher made from the kept
// settings, attached to the window's session through an MqttSink, and what it is doing in words
// for the 文件 menu. apply() starts, changes or stops it; the publisher's own thread keeps trying
// while the broker is away, so the window never waits for it (except when it closes, for a
// moment, so the readings that wait and the status "offline" still go out).
//
// With several meters (publishFleet) each meter of the fleet is published as the reader's
// `read --meters all` publishes it: under PREFIX/<meter> (reading, status and, with limits, alarm
// and event), with a client id of its own (the window's, then -<meter>), from the moment it is
// first linked. A meter keeps the topic of the name it had then until the settings are applied
// again, so a rename never cuts a meter's readings off in the middle.
class WindowPublishing : public QObject {
    Q_OBJECT
  public:
    explicit WindowPublishing(MeterSession& session, QObject* parent = nullptr);
    ~WindowPublishing() override;

    // Publishes as settings say from now (stopping what ran before); the password is read from
    // its file when a user is given.
    void apply(const PublishSettings& settings);
    [[nodiscard]] bool isPublishing() const { return active_.has_value(); }
    // PREFIX: the topics of the window's meter, or the level the meters' own topics are under.
    [[nodiscard]] QString topicPrefix() const;
    // What it is doing, in the window's language: "未发布", "已连接 mqtt://host:1883，主题 ...",
    // with several meters "已连接 mqtt://host:1883，3 个仪表，主题 PREFIX/…".
    [[nodiscard]] QString stateText() const;
    [[nodiscard]] static QString offText() { return tr("未发布"); }

    // The window's limits on the current are set (or no longer): while they are, the broker has
    // the alarm state (PREFIX/alarm "ON" or "OFF", kept through a change of broker settings).
    void setAlarmsWatched(bool watched);
    // An alarm event of the window's meter: to PREFIX/event, and the alarm state it makes. With
    // several meters, to the event topic of the meter whose name or device row.meter is.
    void alarmEvent(const AlarmEventRow& row);

    // Several meters: each meter of the fleet is published under PREFIX/<meter>/reading and
    // /status (and with limits /alarm and /event), with a client id of its own, as the reader's
    // `read --meters all` does; nullptr: back to the window's own session under PREFIX. The fleet
    // outlives the call until publishFleet(nullptr). Settings applied later keep the mode.
    void publishFleet(MeterFleet* fleet);
    // How many meters are published now (several meters: those linked since publishing began).
    [[nodiscard]] int publishedMeters() const;

    // How long the window's close waits for the readings that wait and the status "offline".
    static constexpr int kDrainOnCloseMs = 2000;

  Q_SIGNALS:
    void stateChanged();

  private:
    enum class State {
        Off,
        BadSettings,
        Connecting,
        Connected,
        Unreachable,
        Refused,
        NotTaken,
        NoMeterYet
    };
    // One meter of the fleet: its sink on its session, kept while the fleet is published (with
    // its alarm state), and its publisher once it has been linked while publishing.
    struct FleetMeterPublishing {
        std::unique_ptr<MqttSink> sink;
        std::unique_ptr<MqttPublisher> publisher;
        bool linkedOnce = false;
        bool connected = false;
    };
    void stop();
    void startPublishers();
    [[nodiscard]] std::unique_ptr<MqttPublisher> makePublisher(PublisherSettings settings);
    void startMeterPublisher(int index);
    void meterConnected(const MqttPublisher* publisher);
    void leaveFleet();
    void setState(State state, QString detail = {});

    MeterSession& session_;
    MqttSink sink_;
    std::unique_ptr<MosquittoLibrary> library_;
    std::unique_ptr<MqttPublisher> publisher_;
    // The settings publishing runs with (with the window's client id and the default prefix
    // filled in), from apply() until stopped; each meter of a fleet gets its publisher from them.
    std::optional<PublisherSettings> active_;
    // Held while the publisher holds a password, as the reader does: no core dump carries it.
    std::optional<NoDumpWhileHoldingSecrets> noDump_;
    QPointer<MeterFleet> fleet_;
    std::vector<FleetMeterPublishing> fleetMeters_;  // by the fleet's index
    bool alarmsWatched_ = false;
    QString broker_;  // as it is shown: mqtt://host:port
    State state_ = State::Off;
    QString detail_;
};
