#pragma once

#include "link/port_map.h"
#include "protocol/meter_model.h"
#include "session/meter_session.h"
#include "session/recording_writer.h"
#include "session/steady_clock.h"
#include "session/wake_timer.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

// How a fleet reads the ports of its map.
enum class FleetMode {
    FirstMeter,  // one session probes every mapped port and reads the first meter that answers
    EachPort,    // a session per mapped device: every meter that answers is read at once
};

// The format a recording of a fleet takes: one meter's seven columns, or with several meters the
// meter's name last.
[[nodiscard]] RecordingFile::Format recordingFormatFor(FleetMode mode);

// Makes the session for a port map (every mapped port, or one), timed on the fleet's clock. The
// default one opens the map's serial ports for the meter model chosen.
using SessionFactory = std::function<std::unique_ptr<MeterSession>(
    const PortMap& ports, std::shared_ptr<const SteadyClock> clock)>;

// The sessions of the serial ports of a map, for a model.
[[nodiscard]] SessionFactory serialSessions(const MeterModel& model);

struct MeterFleetOptions {
    // Once start() is called, the steps are run as they fall due (woken by wakeTimer) and frames
    // are handed on as they arrive; tests leave it off and call tick() every 10 ms by hand.
    bool runTimer = true;
    // Null: serial ports, for the default meter model.
    SessionFactory makeSession;
    // Null: a steady clock of the fleet's own.
    std::shared_ptr<const SteadyClock> clock;
    // What wakes the fleet for its next due step. Null: a precise Qt timer.
    std::shared_ptr<WakeTimer> wakeTimer;
};

// One place a meter may be linked on, and the session that reads it.
struct FleetMeter {
    int port = 0;      // the port number it is mapped on (1..10); 0: any port (FirstMeter)
    QString device;    // the mapped device path; with FirstMeter the device linked last
    QString identity;  // its lasting identity: the by-id link of its adapter, else the device
    QString name;      // what the meter is called: its given name, else the port's short name
    std::unique_ptr<MeterSession> session;
};

// The meters the window or the reader reads: a list of sessions, one probing the whole map (one
// meter: a fleet of one) or one per mapped device, stepped together in 10 ms steps and timed on
// one clock. Everything built over the meters (recording, views, alarms, publishing) iterates
// over size() sessions, the same way for one meter and for several.
//
// With EachPort each session probes its own port only, so a meter unplugged, silent or flooding
// its line never holds up the others, and a port with no meter is probed again until one answers.
// A device is read by one session only: two port numbers mapped to one device (the same path, a
// symlink to it, or its /dev/serial/by-id link) keep the lower number and say so in problems().
// What cannot be told apart from two meters is one meter whose line reaches two adapters (a
// splitter, a loop-back): two devices of their own, each answering, are two meters here.
//
// A meter is called by its port's short name (ttyUSB0, COM3) until it is given a name against its
// identity (setName); two meters never share a name: the later port's meter is then called by its
// name and its port number (L1-2), and problems() says why.
//
// A recording takes every meter's readings into one file: a one-meter file (FirstMeter) or one
// whose rows name their meter (EachPort), see recordingFormat(). Each meter keeps the name it had
// when the recording started, so a rename never splits one meter into two in the file.
class MeterFleet : public QObject {
    Q_OBJECT
  public:
    MeterFleet(const PortMap& ports, FleetMode mode, MeterFleetOptions options = {},
               QObject* parent = nullptr);
    ~MeterFleet() override;

    [[nodiscard]] FleetMode mode() const { return mode_; }
    // Whether rows, topics and views name each meter (several meters are read).
    [[nodiscard]] bool namesMeters() const { return mode_ == FleetMode::EachPort; }

    // Starts every session's link and, unless told not to, runs their steps from now on.
    //
    // The steps keep a 10 ms grid from here, but the fleet wakes only for a step that does
    // something in one of its sessions (a probe, a period end, a request, a frame to hand on, a
    // silence to tell: ticksUntilDue, silenceDueMs), runs the idle steps before it at once, and
    // sleeps again. Frames are handed on as they arrive, not at the next step. Between two
    // readings of a linked meter that is a handful of wake-ups a period instead of 51.
    void start();
    // Stops running the steps and lets go of every meter and port; a recording is stopped first.
    void stop();
    // Stops running the steps; the meters stay linked (a run that ends).
    void stopTimer();
    // One 10 ms step of every session.
    void tick();
    [[nodiscard]] qint64 elapsedMs() const { return clock_->elapsedMs(); }

    // Every session, in port order, linked or not.
    [[nodiscard]] int size() const { return int(meters_.size()); }
    [[nodiscard]] const FleetMeter& meter(int index) const { return meters_[std::size_t(index)]; }
    [[nodiscard]] MeterSession& session(int index) { return *meters_[std::size_t(index)].session; }
    [[nodiscard]] const MeterSession& session(int index) const {
        return *meters_[std::size_t(index)].session;
    }
    // The index of a session of this fleet, or -1.
    [[nodiscard]] int indexOf(const MeterSession* session) const;
    // The meters linked now, in port order.
    [[nodiscard]] std::vector<int> linkedMeters() const;
    [[nodiscard]] int linkedCount() const { return int(linkedMeters().size()); }

    // Names the meter of this identity (empty: back to its port's short name). Kept for an
    // identity that is not mapped now, should it come.
    void setName(const QString& identity, const QString& name);
    [[nodiscard]] const QHash<QString, QString>& names() const { return names_; }

    // What is wrong with the map and the names, in words, oldest first.
    [[nodiscard]] const QStringList& problems() const { return problems_; }

    // --- the recording ---
    // The format a recording of these meters takes (recordingFormatFor).
    [[nodiscard]] RecordingFile::Format recordingFormat() const {
        return recordingFormatFor(mode_);
    }
    // Records every live reading of every meter from now into file (opened in
    // recordingFormat()), rows timed from originMs on the fleet's clock (the window: now; the
    // reader: 0, the run's start, as its standard output). A recording that runs is stopped
    // first. The statistics start again and cover the recording.
    void startRecording(std::unique_ptr<RecordingFile> file, qint64 originMs);
    void stopRecording();
    [[nodiscard]] bool isRecording() const { return recording_ && recording_->isRecording(); }
    // The running or last recording (null before the first).
    [[nodiscard]] const RecordingWriter* recording() const { return recording_.get(); }

  Q_SIGNALS:
    void meterLinked(int index, const QString& name, const QString& identity);
    void meterLost(int index, const QString& name, const QString& identity);
    void meterRenamed(int index, const QString& name);
    void problemFound(const QString& text);
    // The recording started or ended (stopped, its file failed, or another meter answered).
    void recordingChanged(bool recording);
    void recordingRowWritten();
    // The recording's file was found emptied by another program; its header was written again.
    void recordingRestarted(const QString& path);
    // The recording ended because its file failed; said after the reading that failed has reached
    // the sinks, and before recordingChanged(false).
    void recordingFailed(const RecordingFailure& failure);
    // The recording ended because a meter was found on a device of another identity.
    void recordingEndedByMeterChange(const RecordingMeterChange& change);

  private:
    void addSession(int port, const QString& device, const PortMap& ports,
                    const SessionFactory& makeSession);
    void onLinked(int index);
    void nameMeters();
    void tellProblem(const QString& text);
    // Runs the steps due by now, hands on what arrived, then sleeps until the next due step.
    void wake();
    void runDueSteps();
    void armWake();
    void onFramesArrived(int index);

    FleetMode mode_;
    bool runTimer_ = true;
    std::shared_ptr<const SteadyClock> clock_;
    std::vector<FleetMeter> meters_;
    QHash<QString, QString> names_;  // identity -> given name
    QStringList problems_;
    std::unique_ptr<RecordingWriter> recording_;

    // Running the steps: the clock's time of step 0 and the steps run since.
    std::shared_ptr<WakeTimer> wakeTimer_;
    bool running_ = false;
    qint64 originMs_ = 0;
    qint64 stepsRun_ = 0;
};
