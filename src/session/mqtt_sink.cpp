#include "session/mqtt_sink.h"

#include "publish/mqtt_publisher.h"
#include "storage/recording_row.h"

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
