#include "session/mqtt_sink.h"

#include "publish/mqtt_publisher.h"
#include "storage/alarm_events.h"
#include "storage/recording_row.h"

void MqttSink::setPublisher(MqttPublisher* publisher) {
    publisher_ = publisher;
    if (!publisher_ || !alarmsWatched_) return;
    publisher_->setAlarmsWatched(true);
    publisher_->setAlarmOn(alarmOn());
}

void MqttSink::readingArrived(const Reading& reading, const ReadingTime& at) {
    if (!publisher_) return;
    // One JSON object per message, without the line end a file of them needs.
    const RecordingRow row{at.wall, at.sessionMs, reading};
    publisher_->publishReading(recordingJsonLine(row).toUtf8().chopped(1));
}

void MqttSink::linkChanged(bool linked, const QString& device) {
    (void)device;
    if (publisher_) publisher_->setMeterOnline(linked);
}

void MqttSink::setAlarmsWatched(bool watched) {
    alarmsWatched_ = watched;
    // Limits taken away end whatever alarm ran under them.
    if (!watched) highActive_ = lowActive_ = false;
    if (publisher_) publisher_->setAlarmsWatched(watched);
}

void MqttSink::alarmEvent(const AlarmEventRow& row) {
    const AlarmEvent& event = row.event;
    if (event.type == AlarmEvent::Type::Started || event.type == AlarmEvent::Type::Ended) {
        bool& active = event.side == LimitSide::High ? highActive_ : lowActive_;
        active = event.type == AlarmEvent::Type::Started;
    }
    if (!publisher_) return;
    publisher_->publishAlarmEvent(alarmEventJsonLine(row).toUtf8().chopped(1));
    if (alarmsWatched_) publisher_->setAlarmOn(alarmOn());
}
