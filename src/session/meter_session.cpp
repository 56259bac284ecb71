#include "session/meter_session.h"

#include "link/port_identity.h"

#include <QFileInfo>
#include <QTime>
#include <algorithm>

MeterSession::MeterSession(std::unique_ptr<Transport> transport, const MeterModel& model,
                           std::shared_ptr<const SteadyClock> clock, QObject* parent)
    : QObject(parent),
      link_(std::move(transport), model),
      clock_(clock ? std::move(clock) : std::make_shared<const SteadyClock>()) {
    statistics_.reset(elapsedMs());
    cover_ = {StatisticsCover::Kind::Since, clockTimeNow(), 0};
    connect(&link_, &MeterLink::liveReading, this, &MeterSession::onLiveReading);
    connect(&link_, &MeterLink::linkEstablished, this, &MeterSession::onLinkEstablished);
    connect(&link_, &MeterLink::linkLost, this, &MeterSession::onLinkLost);
    connect(&link_, &MeterLink::framesArrived, this, &MeterSession::framesArrived);
    connect(&link_, &MeterLink::periodEnded, this, &MeterSession::periodEnded);
    connect(&link_, &MeterLink::storedRecord, this, &MeterSession::storedRecord);
    connect(&link_, &MeterLink::endOfRecords, this, &MeterSession::endOfRecords);
    connect(&link_, &MeterLink::storedReadCutOff, this, &MeterSession::storedReadCutOff);
    connect(&link_, &MeterLink::frameEchoed, this, &MeterSession::frameEchoed);
    connect(&link_, &MeterLink::portUnusable, this, &MeterSession::portUnusable);
}

MeterSession::~MeterSession() {
    // Whatever the link says while it goes reaches no sink: they may be gone already.
    sinks_.clear();
    disconnect(&link_, nullptr, this, nullptr);
}

QString MeterSession::clockTimeNow() {
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
}

void MeterSession::start() {
    link_.start();
}

void MeterSession::stop() {
    leaveRecording();
    link_.stop();
}

bool MeterSession::tick() {
    // A step that failed (a port that could not be opened, a record dropped) ends this tick
    // for the session's owner too; the next one runs as usual.
    if (!link_.tick()) return false;
    if (alarmRule_ && alarmRule_->limits().reportSilence) {
        tellAlarmEvents(alarmRule_->checkSilence(elapsedMs()), QDateTime::currentDateTime());
    }
    Q_EMIT ticked();
    return true;
}

void MeterSession::attach(ReadingSink* sink) {
    if (sink && std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end()) {
        sinks_.push_back(sink);
    }
}

void MeterSession::detach(ReadingSink* sink) {
    sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
}

void MeterSession::setAlarmLimits(std::optional<AlarmLimits> limits) {
    if (limits && (limits->any() || limits->reportSilence)) {
        alarmRule_.emplace(std::move(*limits));
    } else {
        alarmRule_.reset();
    }
    // Set while the meter is linked: its events name it all the same.
    alarmMeter_ = linkedDevice();
    // The silence is counted from now, not from whenever the next step runs.
    if (alarmRule_ && alarmRule_->limits().reportSilence) {
        tellAlarmEvents(alarmRule_->checkSilence(elapsedMs()), QDateTime::currentDateTime());
    }
    Q_EMIT dueChanged();
}

void MeterSession::tellAlarmEvents(const std::vector<AlarmEvent>& events, const QDateTime& wall) {
    for (const AlarmEvent& event : events) {
        const AlarmEventRow row{wall, eventName_.isEmpty() ? alarmMeter_ : eventName_, event};
        // A copy: a sink may end the run (and with it attach or detach others).
        const std::vector<ReadingSink*> sinks = sinks_;
        for (ReadingSink* sink : sinks) sink->alarmEvent(row);
    }
}

void MeterSession::onLinkEstablished(const QString& device) {
    linkedIdentity_ = stablePortIdentity(device);
    alarmMeter_ = device;
    if (isRecording() && recordingIdentity_.isEmpty()) {
        recordingIdentity_ = linkedIdentity_;
        recordingDevice_ = device;
    } else if (isRecording() && recordingIdentity_ != linkedIdentity_) {
        // Another meter: its readings would pass in the file for the recorded meter's.
        const RecordingMeterChange change{writer_->path(), writer_->rows(), recordingDevice_,
                                          device};
        writer_->stop();
        Q_EMIT recordingEndedByMeterChange(change);
    }
    Q_EMIT linked(device);
    // A copy: a sink may attach another one (the reader's publisher, once the meter is found).
    const std::vector<ReadingSink*> sinks = sinks_;
    for (ReadingSink* sink : sinks) sink->linkChanged(true, device);
}

void MeterSession::onLinkLost(const QString& device) {
    Q_EMIT lost(device);
    const std::vector<ReadingSink*> sinks = sinks_;
    for (ReadingSink* sink : sinks) sink->linkChanged(false, device);
    if (alarmRule_)
        tellAlarmEvents(alarmRule_->linkLost(elapsedMs()), QDateTime::currentDateTime());
}

void MeterSession::onLiveReading(const Reading& reading) {
    const ReadingTime at{QDateTime::currentDateTime(), elapsedMs()};
    std::optional<RecordingFailure> failed;
    bool counted = !statisticsFrozen_;
    QPointer<RecordingWriter> writer = writer_;
    if (isRecording()) {
        failed = writer_->write(reading, at, recordingName_);
        // The statistics end with the file's last row: this reading is not in it.
        if (failed) counted = false;
    }
    if (counted) {
        statistics_.add(reading, at.sessionMs);
        Q_EMIT statisticsChanged();
    }
    const std::vector<ReadingSink*> sinks = sinks_;
    for (ReadingSink* sink : sinks) sink->readingArrived(reading, at);
    if (alarmRule_) tellAlarmEvents(alarmRule_->reading(reading, at.sessionMs), at.wall);
    if (failed && writer) writer->announceFailure(*failed);
}

void MeterSession::joinRecording(RecordingWriter& writer, const QString& meterName) {
    leaveRecording();
    writer_ = &writer;
    recordingName_ = meterName;
    recordingIdentity_ = linkedIdentity();
    recordingDevice_ = linkedDevice();
    writerEnded_ = connect(&writer, &RecordingWriter::ended, this, &MeterSession::onRecordingEnded);
    statistics_.reset(elapsedMs());
    statisticsFrozen_ = false;
    cover_ = {StatisticsCover::Kind::Recording, QFileInfo(writer.path()).fileName(), 0};
    Q_EMIT statisticsChanged();
}

void MeterSession::leaveRecording() {
    if (!writer_) return;
    onRecordingEnded();
}

void MeterSession::onRecordingEnded() {
    if (!writer_) return;
    disconnect(writerEnded_);
    const QString fileName = QFileInfo(writer_->path()).fileName();
    const qint64 rows = writer_->rows();
    writer_ = nullptr;
    statisticsFrozen_ = true;
    cover_ = {StatisticsCover::Kind::StoppedRecording, fileName, rows};
    Q_EMIT statisticsChanged();
}

void MeterSession::resetStatistics() {
    statistics_.reset(elapsedMs());
    statisticsFrozen_ = false;
    cover_ = {StatisticsCover::Kind::Since, clockTimeNow(), 0};
    Q_EMIT statisticsChanged();
}
