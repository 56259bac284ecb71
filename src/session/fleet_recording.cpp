/*
 * Records the readings of every fleet meter into one file. Each meter gets a MeterSink, attached
 * at construction and detached at destruction, which forwards each reading with its fleet index to
 * record. record writes one row tagged with the meter's name as it was at start. The first failed
 * append closes the file and emits failed; after that, readings are ignored because file_ is
 * empty.
 */
#include "session/fleet_recording.h"

#include "session/meter_fleet.h"
#include "storage/recording_row.h"

class FleetRecording::MeterSink : public ReadingSink {
  public:
    MeterSink(FleetRecording& owner, int index) : owner_(owner), index_(index) {}
    void readingArrived(const Reading& reading, const ReadingTime& at) override {
        owner_.record(index_, reading, at);
    }

  private:
    FleetRecording& owner_;
    int index_;
};

FleetRecording::FleetRecording(MeterFleet& fleet, std::unique_ptr<RecordingFile> file,
                               QObject* parent)
    : QObject(parent), fleet_(fleet), file_(std::move(file)) {
    // A null file gives an object that records nothing, with the path left empty.
    if (file_) path_ = file_->path();
    clock_.start();
    for (int index = 0; index < fleet_.size(); ++index) {
        names_.append(fleet_.meter(index).name);
        sinks_.push_back(std::make_unique<MeterSink>(*this, index));
        fleet_.session(index).attach(sinks_.back().get());
    }
}

FleetRecording::~FleetRecording() {
    // Detaches only the sinks it attached, staying within both the fleet's size and sinks_.
    for (int index = 0; index < fleet_.size() && index < int(sinks_.size()); ++index) {
        fleet_.session(index).detach(sinks_[std::size_t(index)].get());
    }
}

void FleetRecording::stop() {
    file_.reset();  // closes it; the last sync runs on the file's own thread
}

void FleetRecording::record(int index, const Reading& reading, const ReadingTime& at) {
    if (!file_) return;
    QString failure;
    // Elapsed time comes from clock_, started with the recording, so all meters share one origin.
    const RecordingRow row{at.wall, clock_.elapsed(), reading};
    if (file_->append(row, names_[index], &failure)) {
        rows_ = file_->rowCount();
        restarts_ = file_->restarts();
        Q_EMIT rowWritten();
        return;
    }
    // The file's figures are captured here because file_ is gone after the reset.
    const RecordingFailure failed{path_, file_->rowCount(), failure, file_->wasRemoved()};
    rows_ = file_->rowCount();
    // Reset before emitting, so a handler of failed already sees isRecording() false.
    file_.reset();
    Q_EMIT this->failed(failed);
}
