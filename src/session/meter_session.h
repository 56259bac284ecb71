#pragma once

#include "alarms/alarm_rule.h"
#include "link/meter_link.h"
#include "link/transport.h"
#include "present/reading_statistics.h"
#include "protocol/meter_model.h"
#include "session/reading_sink.h"
#include "session/recording_writer.h"
#include "session/statistics_cover.h"
#include "session/steady_clock.h"

#include <QMetaMethod>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

// A recording ended because the link found a meter on another device than the one it recorded:
// one file holds one meter's readings, so the other meter's are never added to it.
struct RecordingMeterChange {
    QString path;
    qint64 rows = 0;
    QString recordedDevice;  // the device of the meter whose readings the file holds
    QString foundDevice;     // the device the link found a meter on instead
};

// One meter, from its line to whatever shows or keeps its readings. It owns the MeterLink (built
// on a transport, for a meter model), the statistics of the live readings, the limits that judge
// them and the list of reading sinks; a recording it writes into is shared with the other
// sessions of its fleet. Every live reading passes the same stages in the same order:
//   1. into the recording, if one runs (RecordingWriter);
//   2. into the statistics (unless a stopped recording froze them);
//   3. to each sink, in the order attached;
//   4. to the limits, whose events go to each sink's alarmEvent.
// The meter found and lost goes to the sinks (and the limits) too. Nothing outside talks to the
// link: what the window needs of it (holding requests, the stored records, the echo, the lamp's
// period) is here.
//
// A session's time is counted in 10 ms steps (tick()); its fleet runs them for all its sessions,
// waking only for the steps that are due (ticksUntilDue, silenceDueMs) and when frames arrive.
class MeterSession : public QObject {
    Q_OBJECT
  public:
    MeterSession(std::unique_ptr<Transport> transport, const MeterModel& model,
                 std::shared_ptr<const SteadyClock> clock = nullptr, QObject* parent = nullptr);
    ~MeterSession() override;

    [[nodiscard]] const MeterModel& model() const { return link_.model(); }

    // Starts the link: a fresh port scan, then the probe.
    void start();
    // Lets go of the meter and its port (the sinks hear it lost) until start(); a recording this
    // session writes into is left.
    void stop();
    // One 10 ms step of the link, then the silence check of the limits. False when the step
    // ended early (a port that could not be opened, a record dropped).
    bool tick();
    // How many steps from now the first one that does anything is (1: the next one); the ones
    // before it may be run late, all at once.
    [[nodiscard]] int ticksUntilDue() const {
        // The period end is a step of its own only for someone who listens (the window's lamp).
        return link_.ticksUntilDue(
            isSignalConnected(QMetaMethod::fromSignal(&MeterSession::periodEnded)));
    }
    // When the limits will next have a silence to tell (ms on the session's clock), if ever.
    [[nodiscard]] std::optional<qint64> silenceDueMs() const {
        return alarmRule_ ? alarmRule_->silenceDueMs() : std::nullopt;
    }
    // Hands the oldest frame that arrived on now, between two steps (see framesArrived).
    void handOnNow() { link_.handOnNow(); }
    // Milliseconds on the session's steady clock.
    [[nodiscard]] qint64 elapsedMs() const { return clock_->elapsedMs(); }

    // --- the meter ---
    [[nodiscard]] bool isLinked() const { return link_.isLinked(); }
    // The device the meter is linked on now, and its lasting identity (stablePortIdentity, taken
    // when the link was made); both empty while no meter is linked.
    [[nodiscard]] QString linkedDevice() const { return link_.linkedDevice(); }
    [[nodiscard]] QString linkedIdentity() const {
        return link_.isLinked() ? linkedIdentity_ : QString();
    }
    // Every mapped device found unusable so far (portUnusable announces new ones).
    [[nodiscard]] const std::vector<PortProblem>& portProblems() const {
        return link_.portProblems();
    }
    // Holds the periodic requests back for two to three periods (a view was opened).
    void holdRequests() { link_.holdRequests(); }
    void releaseRequests() { link_.releaseRequests(); }
    // Asks the meter for its stored records now (storedRecord, then endOfRecords or
    // storedReadCutOff); the periodic requests wait until they end or stop coming.
    void startStoredRead() { link_.startStoredRead(); }

    // --- the stages ---
    // Sinks are not owned; one attached twice is called once.
    void attach(ReadingSink* sink);
    void detach(ReadingSink* sink);

    // The limits that judge this meter's readings from the next one (nothing: none). Limits that
    // replace others start afresh: an alarm under way is not carried over.
    void setAlarmLimits(std::optional<AlarmLimits> limits);
    // What its alarm events call the meter from now: the name its fleet gives it among several
    // meters; empty, the device it was last found on (a fleet of one).
    void setEventName(const QString& name) { eventName_ = name; }
    [[nodiscard]] const AlarmRule* alarmRule() const { return alarmRule_ ? &*alarmRule_ : nullptr; }

    // Writes every live reading from now into writer as the meter called meterName, until the
    // writer ends or leaveRecording(). The statistics start again and cover the recording. The
    // recording belongs to the meter linked now (or, when none is, to the first one linked from
    // now): when the link later finds a meter on a device of another identity, the recording is
    // stopped (recordingEndedByMeterChange) before any of that meter's readings; the same meter
    // back on its device goes on in the same file.
    void joinRecording(RecordingWriter& writer, const QString& meterName);
    void leaveRecording();
    [[nodiscard]] bool isRecording() const { return writer_ && writer_->isRecording(); }

    // --- the statistics ---
    [[nodiscard]] const ReadingStatistics& statistics() const { return statistics_; }
    [[nodiscard]] const StatisticsCover& statisticsCover() const { return cover_; }
    // They start again on the live readings from now (also after a stopped recording).
    void resetStatistics();

  Q_SIGNALS:
    // A step ran whole (one that ended early says nothing). Steps run in bursts when woken, so
    // this is no clock: it lets the window hold its size at the end of each step, as it always has.
    void ticked();
    // Frames came in from the line: the owner hands them on (handOnNow) or lets the next step.
    void framesArrived();
    // What is due when changed other than by a step or a frame (new limits): the owner looks
    // at ticksUntilDue and silenceDueMs again.
    void dueChanged();
    void statisticsChanged();
    // The meter was found on device, or lost from it (also said to the sinks).
    void linked(const QString& device);
    void lost(const QString& device);
    // The recording ended because the link found a meter on another device (see joinRecording);
    // said after the recording ended and before the sinks hear of the new link.
    void recordingEndedByMeterChange(const RecordingMeterChange& change);
    // From the link, as it says them.
    void periodEnded();
    void storedRecord(int slot, int count, int statusByte);
    void endOfRecords();
    void storedReadCutOff(int recordFrames);
    void frameEchoed(const QString& hexText);
    void portUnusable(int port, const QString& device, const QString& reason);

  private:
    void onLiveReading(const Reading& reading);
    void onLinkEstablished(const QString& device);
    void onLinkLost(const QString& device);
    void onRecordingEnded();
    void tellAlarmEvents(const std::vector<AlarmEvent>& events, const QDateTime& wall);
    [[nodiscard]] static QString clockTimeNow();

    MeterLink link_;
    std::shared_ptr<const SteadyClock> clock_;
    std::vector<ReadingSink*> sinks_;
    std::optional<AlarmRule> alarmRule_;
    QString alarmMeter_;  // the device the meter was last found on, for its alarm events
    QString eventName_;   // or, when set, the meter's name

    QPointer<RecordingWriter> writer_;
    QString recordingName_;
    QMetaObject::Connection writerEnded_;
    // The meter the recording belongs to (empty: none linked since it started).
    QString recordingIdentity_;
    QString recordingDevice_;
    QString linkedIdentity_;

    ReadingStatistics statistics_;
    StatisticsCover cover_;
    bool statisticsFrozen_ = false;  // a recording ended: they stay as they were at its end
};
