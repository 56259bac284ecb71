#pragma once

#include "link/meter_link.h"
#include "link/port_identity.h"
#include "link/port_map.h"
#include "present/reading_statistics.h"
#include "session/reading_sink.h"
#include "session/statistics_cover.h"
#include "storage/recording_file.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <vector>

// A recording that ended because its file failed: what it holds and why it ended.
struct RecordingFailure {
    QString path;
    qint64 rows = 0;
    QString reason;
    bool removed = false;  // the file was removed or replaced: the rows are no longer at path
};

// A recording ended because the link found a meter on another device than the one it recorded:
// one file holds one meter's readings, so the other meter's are never added to it.
struct RecordingMeterChange {
    QString path;
    qint64 rows = 0;
    QString recordedDevice;  // the device of the meter whose readings the file holds
    QString foundDevice;     // the device the link found a meter on instead
};

struct MeterSessionOptions {
    // The 10 ms timer drives tick() once start() is called; tests leave it off and call tick().
    bool runTimer = true;
};

// One meter, from the serial port to whatever shows or keeps its readings. It owns the MeterLink
// and the 10 ms timer that drives it, the statistics of the live readings, the recording file and
// the list of reading sinks. Every live reading goes one way: into the recording (if one runs),
// into the statistics (unless a stopped recording froze them), then to each sink in turn. The
// meter found and lost goes to the sinks too; everything else the link says (the lamp's period,
// the echo, stored records) is on link()'s own signals.
//
// The window and the headless reader each build a session and attach the sinks they show:
// readout, curve, trend and MQTT in the window; standard output and MQTT in the reader.
class MeterSession : public QObject {
    Q_OBJECT
  public:
    explicit MeterSession(PortMap ports, MeterSessionOptions options = {},
                          QObject* parent = nullptr);
    ~MeterSession() override;

    [[nodiscard]] MeterLink& link() { return link_; }
    [[nodiscard]] const MeterLink& link() const { return link_; }

    // Starts the link (a fresh port scan) and, unless told not to, the timer.
    void start();
    // Stops the timer; the link stays as it is.
    void stopTimer() { timer_.stop(); }
    // Stops the timer and lets go of the meter and its port (the sinks hear it lost) until
    // start(); a recording that runs is ended first.
    void stop();
    // One 10 ms step of the link, then ticked().
    void tick();
    // Milliseconds since the session was made, on a steady clock.
    [[nodiscard]] qint64 elapsedMs() const { return clock_.elapsed(); }

    // The device the meter is linked on now, and its lasting identity (stablePortIdentity, taken
    // when the link was made); both empty while no meter is linked.
    [[nodiscard]] QString linkedDevice() const { return link_.linkedDevice(); }
    [[nodiscard]] QString linkedIdentity() const {
        return link_.isLinked() ? linkedIdentity_ : QString();
    }

    // Sinks are not owned; one attached twice is called once.
    void attach(ReadingSink* sink);
    void detach(ReadingSink* sink);

    // --- the recording ---
    // What happens when a row cannot be written: the window stops the recording and says so; the
    // reader keeps its file and tries again with the next reading.
    enum class OnWriteFailure { Stop, KeepTrying };
    // Where a row's elapsed time counts from: the recording's start (the window), or the
    // session's, so the reader's file and its standard output agree row by row.
    enum class RowTime { FromRecordingStart, FromSessionStart };
    // Records every live reading from now into file. The statistics start again and cover the
    // recording. A recording that runs is ended first. The recording belongs to the meter linked
    // now (or, when none is, to the first one linked from now): when the link later finds a meter
    // on a device of another identity, the recording ends (recordingEndedByMeterChange) before
    // any of that meter's readings; the same meter back on its device goes on in the same file.
    void startRecording(std::unique_ptr<RecordingFile> file,
                        OnWriteFailure onFailure = OnWriteFailure::Stop,
                        RowTime rowTime = RowTime::FromRecordingStart);
    // Closes the file; the statistics stay as they were at its last row until reset.
    void stopRecording();
    [[nodiscard]] bool isRecording() const { return recording_ != nullptr; }
    [[nodiscard]] const RecordingFile* recordingFile() const { return recording_.get(); }
    // The last recording's file and rows, also once it ended (empty path: none yet).
    [[nodiscard]] const QString& lastRecordingPath() const { return lastRecordingPath_; }
    [[nodiscard]] qint64 lastRecordingRows() const { return lastRecordingRows_; }

    // --- the statistics ---
    [[nodiscard]] const ReadingStatistics& statistics() const { return statistics_; }
    [[nodiscard]] const StatisticsCover& statisticsCover() const { return cover_; }
    // They start again on the live readings from now (also after a stopped recording).
    void resetStatistics();

  Q_SIGNALS:
    void ticked();
    // A row went to the recording's file; failure is empty when it was written.
    void recordingWritten(const QString& failure);
    // The recording started or ended (stopRecording, or its file failed).
    void recordingChanged(bool recording);
    // The recording ended because its file failed (OnWriteFailure::Stop); said after the reading
    // has reached the sinks.
    void recordingFailed(const RecordingFailure& failure);
    void statisticsChanged();
    // The recording ended because the link found a meter on another device (see startRecording).
    // Said after recordingChanged(false) and before the sinks hear of the new link.
    void recordingEndedByMeterChange(const RecordingMeterChange& change);

  private:
    void onLiveReading(const Reading& reading);
    void tellSinks(bool linked, const QString& device);
    void onLinkEstablished(const QString& device);
    void endRecording();
    [[nodiscard]] static QString clockTimeNow();

    MeterLink link_;
    MeterSessionOptions options_;
    QTimer timer_;
    QElapsedTimer clock_;
    std::vector<ReadingSink*> sinks_;

    std::unique_ptr<RecordingFile> recording_;
    OnWriteFailure onWriteFailure_ = OnWriteFailure::Stop;
    qint64 recordingStartMs_ = 0;
    QString lastRecordingPath_;
    // The meter the running recording belongs to (empty: none linked since it started).
    QString recordingIdentity_;
    QString recordingDevice_;
    QString linkedIdentity_;
    qint64 lastRecordingRows_ = 0;

    ReadingStatistics statistics_;
    StatisticsCover cover_;
    bool statisticsFrozen_ = false;  // a recording ended: they stay as they were at its end
};
