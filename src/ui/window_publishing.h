#pragma once

#include "publish/no_dump.h"

#include "session/mqtt_sink.h"
#include "ui/publish_settings.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class MeterSession;
class MosquittoLibrary;
class MqttPublisher;
struct AlarmEventRow;

// The window's publishing of its readings to an MQTT broker: a publisher made from the kept
// settings, attached to the window's session through an MqttSink, and what it is doing in words
// for the 文件 menu. apply() starts, changes or stops it; the publisher's own thread keeps trying
// while the broker is away, so the window never waits for it (except when it closes, for a
// moment, so the readings that wait and the status "offline" still go out).
class WindowPublishing : public QObject {
    Q_OBJECT
  public:
    explicit WindowPublishing(MeterSession& session, QObject* parent = nullptr);
    ~WindowPublishing() override;

    // Publishes as settings say from now (stopping what ran before); the password is read from
    // its file when a user is given.
    void apply(const PublishSettings& settings);
    [[nodiscard]] bool isPublishing() const { return publisher_ != nullptr; }
    [[nodiscard]] QString topicPrefix() const;
    // What it is doing, in the window's language: "未发布", "已连接 mqtt://host:1883，主题 ...".
    [[nodiscard]] QString stateText() const;
    [[nodiscard]] static QString offText() { return tr("未发布"); }

    // The window's limits on the current are set (or no longer): while they are, the broker has
    // the alarm state (PREFIX/alarm "ON" or "OFF", kept through a change of broker settings).
    void setAlarmsWatched(bool watched);
    // An alarm event of the window's meter: to PREFIX/event, and the alarm state it makes.
    void alarmEvent(const AlarmEventRow& row);

    // How long the window's close waits for the readings that wait and the status "offline".
    static constexpr int kDrainOnCloseMs = 2000;

  Q_SIGNALS:
    void stateChanged();

  private:
    enum class State { Off, BadSettings, Connecting, Connected, Unreachable, Refused, NotTaken };
    void stop();
    void setState(State state, QString detail = {});

    MeterSession& session_;
    MqttSink sink_;
    std::unique_ptr<MosquittoLibrary> library_;
    std::unique_ptr<MqttPublisher> publisher_;
    // Held while the publisher holds a password, as the reader does: no core dump carries it.
    std::optional<NoDumpWhileHoldingSecrets> noDump_;
    QString broker_;  // as it is shown: mqtt://host:port
    State state_ = State::Off;
    QString detail_;
};
