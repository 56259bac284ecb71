#pragma once

#include "cli_options.h"
#include "reader_run.h"
#include "reader_sinks.h"
#include "serve/serve_server.h"
#include "serve/serve_sink.h"
#include "session/energy_keeper.h"
#include "session/mqtt_sink.h"

#include <QByteArray>
#include <memory>
#include <optional>
#include <vector>

class AlarmEventsFile;
class MosquittoLibrary;
class MqttPublisher;
class RecordingFile;

// The files a read writes besides standard output, opened before any meter is asked.
struct ReaderFiles {
    std::unique_ptr<RecordingFile> recording;  // --output
    std::unique_ptr<AlarmEventsFile> events;   // beside it, with limits
    std::unique_ptr<ServeServer> server;       // --serve, listening already
};

// What `read` does with every meter of its run, made from the options: for each session of the
// fleet the same sinks in the same order, whether one meter is read or several; only the data
// differ (the meter column, the topics, the texts that name a meter).
//   - the broker (an MqttSink and its publisher, started once its topic is known), first, so that
//     it hears an alarm event before anything that may end the run; with --voltage it also
//     publishes the meter's rolling demand and energy, the total kept in the state folder;
//   - the page and metrics of --serve (a ServeSink for its server);
//   - standard output (CSV or JSON Lines, the header once);
//   - the alarm reports (standard error, the events file, --exit-on-alarm);
//   - the reading counter (--count), last.
// The limits are each session's own (setAlarmLimits); their events reach every sink through
// ReadingSink::alarmEvent. The recording is the fleet's, timed from the run's start as standard
// output is, so the file and standard output agree row by row.
class ReaderPlan {
  public:
    ReaderPlan(const CliOptions& options, ReaderRun& run, QByteArray password, ReaderFiles files);
    ~ReaderPlan();
    ReaderPlan(const ReaderPlan&) = delete;
    ReaderPlan& operator=(const ReaderPlan&) = delete;

    // After the run: what waits for the broker gets its time, the recording closes, and what
    // could not be written or published turns a clean end into status 1.
    [[nodiscard]] int conclude(int status);

  private:
    struct Publishing {
        MqttSink sink;
        std::unique_ptr<MqttPublisher> publisher;
    };

    void startRecording(std::unique_ptr<RecordingFile> recording);
    void attachSinks();
    // The publisher of meter index, whose meter is on device (empty: not known yet).
    void startPublisher(int index, const QString& device);
    // Whether meter index's publisher starts with the run, before the meter answers.
    [[nodiscard]] bool publisherStartsWithTheRun(int index) const;
    // The device meter index is read on, when it is known before the meter answers; else empty.
    [[nodiscard]] QString meterDeviceKnownAtStart(int index) const;

    const CliOptions& options_;
    ReaderRun& run_;
    QByteArray password_;
    std::unique_ptr<AlarmEventsFile> events_;

    std::unique_ptr<MosquittoLibrary> mosquitto_;
    std::optional<EnergyKeeper> energyKeeper_;  // with --voltage: each meter's total, kept
    std::vector<std::unique_ptr<Publishing>> publishing_;
    std::unique_ptr<ServeServer> server_;
    std::vector<std::unique_ptr<ServeSink>> serving_;
    std::optional<StandardOutputLines> lines_;
    std::vector<std::unique_ptr<StandardOutputSink>> standardOutput_;
    std::optional<AlarmReporter> alarms_;
    std::optional<ReadingCounter> counter_;

    bool recordingFailed_ = false;
};

struct PublisherSettings;

// The publisher's settings. meterDevice is the meter's serial device: without --topic and
// --client-id, both are made from the host and that device's lasting name, so that every meter
// has its own, and the same on every start (the next start then replaces what a reader that died
// left retained).
[[nodiscard]] PublisherSettings publisherSettings(const CliOptions& options, QByteArray password,
                                                  const QString& meterDevice);
