#pragma once

#include "session/reading_sink.h"
#include "storage/recording_file.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

// A recording that ended because its file failed: what it holds and why it ended.
struct RecordingFailure {
    QString path;
    qint64 rows = 0;
    QString reason;
    bool removed = false;  // the file was removed or replaced: the rows are no longer at path
};

// The one writer of recordings, for the window and the reader, one meter or several: each live
// reading becomes one row of the file, written whole in one write, with the meter's name in the
// last column when the file has one (a recording of several meters). Rows are timed from origin
// on the sessions' steady clock. A row that cannot be written ends the recording: the file keeps
// its whole rows, and nothing is added behind a gap.
class RecordingWriter : public QObject {
    Q_OBJECT
  public:
    RecordingWriter(std::unique_ptr<RecordingFile> file, qint64 originMs,
                    QObject* parent = nullptr);
    ~RecordingWriter() override;

    // Writes one reading of the meter called meterName (left out of a one-meter file). A row
    // that fails closes the file and returns why; failed() and ended() are left to the caller
    // (announceFailure), so that they come after the reading has reached everything else.
    [[nodiscard]] std::optional<RecordingFailure> write(const Reading& reading,
                                                        const ReadingTime& at,
                                                        const QString& meterName);
    // Says failed() and then ended() for a failure write() returned.
    void announceFailure(const RecordingFailure& failure);
    // Closes the file (rows() and path() stay); ended() once.
    void stop();

    [[nodiscard]] bool isRecording() const { return file_ != nullptr; }
    [[nodiscard]] bool hasMeterColumn() const {
        return format_ == RecordingFile::Format::SeveralMetersCsv;
    }
    [[nodiscard]] const QString& path() const { return path_; }
    [[nodiscard]] qint64 rows() const { return rows_; }
    [[nodiscard]] qint64 originMs() const { return originMs_; }
    // Times the file was found emptied by another program and started again with its header.
    [[nodiscard]] int restarts() const { return restarts_; }
    // What was found and done the last time the file shrank ("was emptied by another program; its
    // header was written again").
    [[nodiscard]] const QString& lastRestart() const { return lastRestart_; }

  Q_SIGNALS:
    void rowWritten();
    // The file was found emptied by another program: its header was written again before the row.
    void restarted();
    // The recording ended because its file failed; said before ended().
    void failed(const RecordingFailure& failure);
    // The recording ended: stopped, or its file failed.
    void ended();

  private:
    std::unique_ptr<RecordingFile> file_;
    RecordingFile::Format format_;
    qint64 originMs_ = 0;
    QString path_;
    qint64 rows_ = 0;
    int restarts_ = 0;
    QString lastRestart_;
};
