/*
 * Turns each live reading into one row of a RecordingFile, timed from originMs on the steady
 * clock. The first row that fails closes the file for good, and write() leaves failed() and
 * ended() to announceFailure so that they come after the reading has reached the other stages.
 */
#include "session/recording_writer.h"

#include "storage/recording_row.h"

RecordingWriter::RecordingWriter(std::unique_ptr<RecordingFile> file, qint64 originMs,
                                 QObject* parent)
    : QObject(parent),
      file_(std::move(file)),
      format_(file_ ? file_->format() : RecordingFile::Format::Csv),
      originMs_(originMs),
      path_(file_ ? file_->path() : QString()) {}

RecordingWriter::~RecordingWriter() = default;

std::optional<RecordingFailure> RecordingWriter::write(const Reading& reading,
                                                       const ReadingTime& at,
                                                       const QString& meterName) {
    if (!file_) return std::nullopt;
    QString failure;
    const RecordingRow row{at.wall, at.sessionMs - originMs_, reading};
    const bool written = file_->append(row, meterName, &failure);
    rows_ = file_->rowCount();
    // A change in the file's restart count means this append found the file emptied and wrote its
    // header again.
    if (file_->restarts() != restarts_) {
        restarts_ = file_->restarts();
        lastRestart_ = file_->lastRestart();
        Q_EMIT restarted();
    }
    if (written) {
        Q_EMIT rowWritten();
        return std::nullopt;
    }
    RecordingFailure failed{path_, rows_, failure, file_->wasRemoved()};
    file_.reset();  // closes it; the last sync runs on the file's own thread
    return failed;
}

void RecordingWriter::announceFailure(const RecordingFailure& failure) {
    Q_EMIT failed(failure);
    Q_EMIT ended();
}

void RecordingWriter::stop() {
    if (!file_) return;
    file_.reset();
    Q_EMIT ended();
}
