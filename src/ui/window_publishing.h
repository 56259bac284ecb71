#pragma once

#include "publish/no_dump.h"

#include "session/energy_keeper.h"
#include "session/mqtt_sink.h"
#include "ui/publish_settings.h"

#include "publish/mqtt_publisher.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class MeterFleet;
class MeterSession;

// The window's publishing of its readings to an MQTT broker: a publisher per meter made from the
// kept settings, attached to the meter's session through an MqttSink (which also gets the
// session's alarm events), and what it is doing in words for the 文件 menu. apply() starts,
// changes or stops it; the publishers' own threads keep trying while the broker is away, so the
// window never waits for them (except when it closes, for a moment, so the readings that wait and
// the status "offline" still go out).
//
// The topics are the reader's. One meter is published with the window's client id under the
// prefix given, from the start, or without one under clampmeter/<host>/<port's lasting name>
// from the moment it is first linked. Several meters are published as the reader's
// `read --meters all` publishes them: under PREFIX/<meter> (reading, status and, with limits,
// alarm and event), with a client id of its own (the window's, then -<meter>), from the moment a
// meter is first linked. With a voltage in the settings, each meter's rolling demand and energy go
// with them, as from the reader (the same MqttSink). A meter keeps the topic of the name it
// had then until the settings are applied again, so a rename never cuts a meter's readings off in
// the middle.
class WindowPublishing : public QObject {
    Q_OBJECT
  public:
    explicit WindowPublishing(QObject* parent = nullptr);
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
    // A reason the publisher gave (in English), in the window's language where it is known.
    [[nodiscard]] static QString reasonText(const QString& reason);
    // The same in one of a few words, for a lamp: off, connecting, publishing, retrying after
    // the broker could not be reached, refused by the broker, settings that cannot work, waiting
    // for a meter to publish.
    enum class Phase { Off, Connecting, Publishing, Retrying, Refused, Unusable, Waiting };
    [[nodiscard]] Phase phase() const;

    // The meters published from now, each as its session says; nullptr before the fleet goes.
    // The settings in force go on with the new fleet.
    void useFleet(MeterFleet* fleet);
    // Each meter's limits may have changed: while a meter has a high or low limit the broker has
    // its alarm state (alarm "ON" or "OFF", kept through a change of broker settings).
    void showAlarmsWatched();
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
    // its alarm state), and its publisher once it may be published.
    struct MeterPublishing {
        std::unique_ptr<MqttSink> sink;
        std::unique_ptr<MqttPublisher> publisher;
        bool linkedOnce = false;
        bool connected = false;
    };
    void stop();
    void startPublishers();
    [[nodiscard]] std::unique_ptr<MqttPublisher> makePublisher(PublisherSettings settings);
    // The meter's topics' prefix, once it is known.
    [[nodiscard]] std::optional<QString> meterTopic(int index) const;
    // Whether the meter is published now: once its topic is known.
    [[nodiscard]] bool publishable(int index) const;
    void startMeterPublisher(int index);
    void meterConnected(const MqttPublisher* publisher);
    void leaveFleet();
    void setState(State state, QString detail = {});

    std::unique_ptr<MosquittoLibrary> library_;
    // The settings publishing runs with (with the window's client id and the default prefix
    // filled in), from apply() until stopped; each meter of a fleet gets its publisher from them.
    std::optional<PublisherSettings> active_;
    // Held while the publisher holds a password, as the reader does: no core dump carries it.
    std::optional<NoDumpWhileHoldingSecrets> noDump_;
    MeterFleet* fleet_ = nullptr;
    // With a voltage: the demand and energy each meter's sink counts and publishes, and where the
    // energy totals are kept (the user's data folder; it outlives the sinks, which keep theirs as
    // they go).
    std::optional<EnergyRates> liveEnergy_;
    EnergyKeeper energyKeeper_{defaultEnergyFolder()};
    std::vector<MeterPublishing> meters_;  // by the fleet's index
    QString broker_;                       // as it is shown: mqtt://host:port
    bool prefixGiven_ = false;             // a topic prefix was given, not the host's default
    State state_ = State::Off;
    QString detail_;
};
