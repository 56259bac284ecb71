#pragma once

#include "session/meter_session.h"
#include "storage/recording_file.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class MeterFleet;

// One recording of every meter of a fleet: each live reading of any meter becomes one row of a
// several-meter file (the one-meter columns, then the meter's name), in the order the readings
// came, elapsed time counted from the recording's start on one clock for all. Each row leaves in
// one write, so a meter that goes away mid-row never cuts another's row. The meters keep the names
// they had when the recording started, so a rename does not split one meter into two in the file.
// A failed write ends the recording (the file keeps its whole rows) and says why.
class FleetRecording : public QObject {
    Q_OBJECT
  public:
    FleetRecording(MeterFleet& fleet, std::unique_ptr<RecordingFile> file,
                   QObject* parent = nullptr);
    ~FleetRecording() override;

    // Closes the file; rows() and path() stay as they were.
    void stop();
    [[nodiscard]] bool isRecording() const { return file_ != nullptr; }
    [[nodiscard]] const QString& path() const { return path_; }
    [[nodiscard]] qint64 rows() const { return rows_; }
    // Times the file was found emptied by someone else and started again with its header.
    [[nodiscard]] int restarts() const { return restarts_; }
    // The meters' names in the file, by fleet index.
    [[nodiscard]] const QStringList& names() const { return names_; }

  Q_SIGNALS:
    void rowWritten();
    // The recording ended because its file failed; said after the row that failed.
    void failed(const RecordingFailure& failure);

  private:
    class MeterSink;
    void record(int index, const Reading& reading, const ReadingTime& at);

    MeterFleet& fleet_;
    std::unique_ptr<RecordingFile> file_;
    std::vector<std::unique_ptr<MeterSink>> sinks_;
    QStringList names_;
    QString path_;
    qint64 rows_ = 0;
    int restarts_ = 0;
    QElapsedTimer clock_;
};
