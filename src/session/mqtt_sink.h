#pragma once

#include "session/reading_sink.h"

class MqttPublisher;

// Hands the session's readings to an MQTT publisher as the rows a recording holds (JSON), and
// tells it when the meter is found and lost (its retained status). Until a publisher is set (the
// reader makes one only once the meter's device names its topic), readings pass it by.
//
// With limits watched it also publishes the alarm events the session hands it and the
// alarm state they make: on from an alarm's start until no limit's alarm still runs. The state and
// whether limits are watched are kept here, so a publisher set later (or anew) starts from them.
class MqttSink : public ReadingSink {
  public:
    explicit MqttSink(MqttPublisher* publisher = nullptr) { setPublisher(publisher); }

    void setPublisher(MqttPublisher* publisher);
    [[nodiscard]] MqttPublisher* publisher() const { return publisher_; }

    void readingArrived(const Reading& reading, const ReadingTime& at) override;
    void linkChanged(bool linked, const QString& device) override;

    // Limits are set (or no longer): the alarm state is published from now on.
    void setAlarmsWatched(bool watched);
    void alarmEvent(const AlarmEventRow& row) override;
    [[nodiscard]] bool alarmOn() const { return highActive_ || lowActive_; }

  private:
    MqttPublisher* publisher_ = nullptr;
    bool alarmsWatched_ = false;
    bool highActive_ = false;
    bool lowActive_ = false;
};
