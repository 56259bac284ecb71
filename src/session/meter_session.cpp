#include "session/meter_session.h"


#include <QFileInfo>
#include <QTime>
#include <algorithm>
#include <optional>

namespace {

constexpr int kTickMs = 10;

}  // namespace

MeterSession::MeterSession(PortMap ports, MeterSessionOptions options, QObject* parent)
    : QObject(parent), link_(std::move(ports)), options_(options) {
    clock_.start();
    statistics_.reset(elapsedMs());
    cover_ = {StatisticsCover::Kind::Since, clockTimeNow(), 0};
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kTickMs);
    connect(&timer_, &QTimer::timeout, this, &MeterSession::tick);
    connect(&link_, &MeterLink::liveReading, this, &MeterSession::onLiveReading);
    connect(&link_, &MeterLink::linkEstablished, this, &MeterSession::onLinkEstablished);
    connect(&link_, &MeterLink::linkLost, this,
            [this](const QString& device) { tellSinks(false, device); });
}

MeterSession::~MeterSession() {
    // Whatever the link says while it goes reaches no sink: they may be gone already.
    sinks_.clear();
}

QString MeterSession::clockTimeNow() {
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
}

void MeterSession::start() {
    link_.start();
    if (options_.runTimer) timer_.start();
}

void MeterSession::stop() {
    timer_.stop();
    if (recording_) endRecording();
    link_.stop();
}

void MeterSession::tick() {
    // A step that failed (a port that could not be opened, a record dropped) ends this tick
    // for the session's owner too; the next one runs as usual.
    if (!link_.tick()) return;
    Q_EMIT ticked();
}

void MeterSession::attach(ReadingSink* sink) {
    if (sink && std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end()) {
        sinks_.push_back(sink);
    }
}

void MeterSession::detach(ReadingSink* sink) {
    sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
}

void MeterSession::tellSinks(bool linked, const QString& device) {
    // A copy: a sink may attach another one (the reader's publisher, once the meter is found).
    const std::vector<ReadingSink*> sinks = sinks_;
    for (ReadingSink* sink : sinks) sink->linkChanged(linked, device);
}

void MeterSession::onLinkEstablished(const QString& device) {
    linkedIdentity_ = stablePortIdentity(device);
    if (recording_ && recordingIdentity_.isEmpty()) {
        recordingIdentity_ = linkedIdentity_;
        recordingDevice_ = device;
    } else if (recording_ && recordingIdentity_ != linkedIdentity_) {
        // Another meter: its readings would pass in the file for the recorded meter's.
        const RecordingMeterChange change{recording_->path(), recording_->rowCount(),
                                          recordingDevice_, device};
        endRecording();
        Q_EMIT recordingEndedByMeterChange(change);
    }
    tellSinks(true, device);
}

void MeterSession::onLiveReading(const Reading& reading) {
    const ReadingTime at{QDateTime::currentDateTime(), elapsedMs()};
    std::optional<RecordingFailure> failed;
    bool counted = !statisticsFrozen_;
    if (recording_) {
        QString failure;
        const bool written = recording_->append(
            RecordingRow{at.wall, at.sessionMs - recordingStartMs_, reading}, &failure);
        if (!written && onWriteFailure_ == OnWriteFailure::Stop) {
            // The statistics end with the file's last row: this reading is not in it.
            failed = RecordingFailure{recording_->path(), recording_->rowCount(), failure,
                                      recording_->wasRemoved()};
            counted = false;
            endRecording();
        }
        Q_EMIT recordingWritten(written ? QString() : failure);
    }
    if (counted) {
        statistics_.add(reading, at.sessionMs);
        Q_EMIT statisticsChanged();
    }
    const std::vector<ReadingSink*> sinks = sinks_;
    for (ReadingSink* sink : sinks) sink->readingArrived(reading, at);
    if (failed) Q_EMIT recordingFailed(*failed);
}

void MeterSession::startRecording(std::unique_ptr<RecordingFile> file,
                                  OnWriteFailure onFailure, RowTime rowTime) {
    if (!file) return;
    if (recording_) endRecording();
    recording_ = std::move(file);
    onWriteFailure_ = onFailure;
    recordingStartMs_ = rowTime == RowTime::FromSessionStart ? 0 : elapsedMs();
    lastRecordingPath_ = recording_->path();
    lastRecordingRows_ = 0;
    recordingIdentity_ = linkedIdentity();
    recordingDevice_ = linkedDevice();
    statistics_.reset(elapsedMs());
    statisticsFrozen_ = false;
    cover_ = {StatisticsCover::Kind::Recording, QFileInfo(lastRecordingPath_).fileName(), 0};
    Q_EMIT statisticsChanged();
    Q_EMIT recordingChanged(true);
}

void MeterSession::stopRecording() {
    if (recording_) endRecording();
}

void MeterSession::endRecording() {
    lastRecordingRows_ = recording_->rowCount();
    recording_.reset();  // closes it; the last sync runs on the file's own thread
    statisticsFrozen_ = true;
    cover_ = {StatisticsCover::Kind::StoppedRecording, QFileInfo(lastRecordingPath_).fileName(),
              lastRecordingRows_};
    Q_EMIT statisticsChanged();
    Q_EMIT recordingChanged(false);
}

void MeterSession::resetStatistics() {
    statistics_.reset(elapsedMs());
    statisticsFrozen_ = false;
    cover_ = {StatisticsCover::Kind::Since, clockTimeNow(), 0};
    Q_EMIT statisticsChanged();
}
