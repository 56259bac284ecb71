#pragma once

#include "session/reading_sink.h"

class MqttPublisher;

// Hands the session's readings to an MQTT publisher as the rows a recording holds (JSON), and
// tells it when the meter is found and lost (its retained status). Until a publisher is set (the
// reader makes one only once the meter's device names its topic), readings pass it by.
class MqttSink : public ReadingSink {
  public:
    explicit MqttSink(MqttPublisher* publisher = nullptr) : publisher_(publisher) {}

    void setPublisher(MqttPublisher* publisher) { publisher_ = publisher; }
    [[nodiscard]] MqttPublisher* publisher() const { return publisher_; }

    void readingArrived(const Reading& reading, const ReadingTime& at) override;
    void linkChanged(bool linked, const QString& device) override;

  private:
    MqttPublisher* publisher_ = nullptr;
};
