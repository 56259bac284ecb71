#include "commands.h"

#include "command_output.h"
#include "storage/listing_file.h"
#include "present/record_text.h"
#include "storage/recording_file.h"
#include "storage/recording_row.h"
#include "storage/regular_file.h"
#include "posix/stop_signals.h"
#include "demo_meter.h"
#include "publish/mqtt_publisher.h"
#include "publish/no_dump.h"
#include "reader_run.h"
#include "session/alarm_sink.h"
#include "session/mqtt_sink.h"
#include "storage/alarm_events_file.h"
#include "session/meter_fleet.h"
#include "publish/topics.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSysInfo>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>


namespace {

// Standard output, flushed after every write so whoever reads the pipe sees each line as it comes.
class StandardOutput {
  public:
    // False after a failed write; the reason is then in error.
    bool write(const QByteArray& bytes) {
        const std::size_t size = std::size_t(bytes.size());
        if (std::fwrite(bytes.constData(), 1, size, stdout) == size && std::fflush(stdout) == 0) {
            return true;
        }
        closedByReader = errno == EPIPE;
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }

    QString error;
    // Whoever read the pipe has gone (| head): it took what it wanted, which is no failure.
    bool closedByReader = false;
};

void reportOutputError(const StandardOutput& out) {
    reportLine(QStringLiteral("cannot write to standard output: ") + out.error);
}

// The status a failed write to standard output ends the command with: quietly 0 when the reader
// of the pipe has gone, else 1 after saying why.
[[nodiscard]] int outputFailure(const StandardOutput& out) {
    if (out.closedByReader) return 0;
    reportOutputError(out);
    return 1;
}

[[nodiscard]] PortMap portsFor(const CliOptions& options) {
    // A service instance named after a device reads that device alone, unless ports are mapped.
    const QString instanceDevicePath = instanceDevice(options.instance);
    if (!instanceDevicePath.isEmpty() && options.portOverrides.empty()) {
        PortMap ports = PortMap::empty();
        ports.setDevice(1, instanceDevicePath);
        return ports;
    }
    PortMap ports = PortMap::hostDefault();
    for (const auto& [number, device] : options.portOverrides) ports.setDevice(number, device);
    return ports;
}

// The demo meter lives in this process on a pseudo-terminal mapped to port 1, so the reader finds
// it exactly as it would find a real meter. Null, after saying why, when it cannot start.
[[nodiscard]] std::unique_ptr<MeterSimulator> startDemoMeter(PortMap& ports, bool quiet) {
    auto meter = std::make_unique<MeterSimulator>();
    QString error;
    if (!meter->start(QString(), &error)) {
        reportLine(QStringLiteral("the demo meter cannot start: ") + error);
        return nullptr;
    }
    configureDemoMeter(*meter);
    ports.setDevice(1, meter->devicePath());
    if (!quiet) reportLine(QStringLiteral("demo meter on %1 (port 1)").arg(meter->devicePath()));
    return meter;
}

[[nodiscard]] QString noMeterFailure(const CliOptions& options) {
    return QStringLiteral("no meter answered within %1 s").arg(options.timeoutSeconds);
}

// The password: the file's first line without its line end. Null, after saying why, when the
// file cannot be read. Never shown.
[[nodiscard]] std::optional<QByteArray> readPassword(const QString& path) {
    // A FIFO or a device here would block the open or read for ever: only a small regular file.
    RegularFileRead file = readRegularFile(path, 65536);
    if (!file.ok()) {
        reportLine(QStringLiteral("cannot read the password file %1: %2").arg(path, file.detail));
        return std::nullopt;
    }
    const qsizetype end = file.bytes.indexOf('\n');
    QByteArray password = end < 0 ? file.bytes : file.bytes.left(end);
    if (password.endsWith('\r')) password.chop(1);
    // Nothing of the file stays in this process but the copy handed on.
    file.bytes.fill('\0');
    if (QFileInfo(path).permissions() & (QFile::ReadOther | QFile::ReadGroup)) {
        reportLine(QStringLiteral("warning: others may read the password file %1 "
                                  "(chmod 600 it)")
                       .arg(path));
    }
    return password;
}

// Reads --password-file when one is given; from then on, until noDump ends, the process may not
// dump core. False, after saying why, when the file cannot be read.
[[nodiscard]] bool takePassword(const CliOptions& options,
                                std::optional<NoDumpWhileHoldingSecrets>& noDump,
                                QByteArray& password) {
    if (options.passwordFile.isEmpty()) return true;
    noDump.emplace();
    std::optional<QByteArray> read = readPassword(options.passwordFile);
    if (!read) return false;
    password = std::move(*read);
    return true;
}

// The publisher's settings. meterDevice is the meter's serial device: without --topic and
// --client-id, both are made from the host and that device's lasting name, so that every meter has
// its own, and the same on every start (the next start then replaces what a reader that died left
// retained).
[[nodiscard]] PublisherSettings publisherSettings(const CliOptions& options, QByteArray password,
                                                  const QString& meterDevice) {
    PublisherSettings settings;
    settings.broker = *options.broker;
    const QString host = QSysInfo::machineHostName();
    const QString meter = meterDevice.isEmpty() ? QString() : meterPortName(meterDevice);
    settings.topicPrefix = !options.topicPrefix.isEmpty() ? options.topicPrefix
                           : meter.isEmpty()              ? defaultTopicPrefix(host)
                                                          : defaultTopicPrefix(host, meter);
    if (!options.clientId.isEmpty()) {
        settings.clientId = options.clientId;
    } else if (!meter.isEmpty()) {
        settings.clientId = QStringLiteral("clampmeter-%1-%2").arg(host, meter);
    } else {
        settings.clientId =
            QStringLiteral("clampmeter-%1-%2").arg(host).arg(QCoreApplication::applicationPid());
    }
    settings.username = options.username;
    settings.password = std::move(password);
    settings.forget = options.command == CliCommand::Forget;
    settings.caFile = options.caFile;
    settings.haDiscovery = options.haDiscovery;
    return settings;
}

// The publisher's news on standard error: failures always, progress unless quiet.
void reportPublishing(MqttPublisher& publisher, ReaderRun& session, const CliOptions& options) {
    const QString broker = options.broker->text();
    if (!options.quiet) {
        QObject::connect(&publisher, &MqttPublisher::connected, &session,
                         [&publisher](const QString& address) {
                             reportLine(QStringLiteral("publishing to %1 under %2")
                                            .arg(address, publisher.topicPrefix()));
                         });
    }
    QObject::connect(&publisher, &MqttPublisher::publishRefused, &session,
                     [broker](const QString& topic, const QString& reason) {
                         reportLine(QStringLiteral("broker %1 refused what was published to %2: "
                                                   "%3")
                                        .arg(broker, topic, reason));
                     });
    QObject::connect(&publisher, &MqttPublisher::deliveryUnconfirmed, &session, [broker] {
        reportLine(QStringLiteral("broker %1 speaks MQTT 3.1.1 only: delivery cannot be "
                                  "confirmed (a message it refuses looks delivered)")
                       .arg(broker));
    });
    QObject::connect(
        &publisher, &MqttPublisher::takenOver, &session, [broker](const QString& clientId) {
            reportLine(QStringLiteral("broker %1 keeps closing the connection right after it "
                                      "opens: another client uses the client id %2 (give each "
                                      "reader its own --client-id)")
                           .arg(broker, clientId));
        });
    QObject::connect(&publisher, &MqttPublisher::connectionLost, &session,
                     [broker](const QString& reason) {
                         reportLine(QStringLiteral("broker %1 unreachable: %2; readings wait "
                                                   "and it is tried again")
                                        .arg(broker, reason));
                     });
    QObject::connect(&publisher, &MqttPublisher::queueOverflowing, &session,
                     [](std::size_t capacity) {
                         reportLine(QStringLiteral("%1 readings wait for the broker: dropping "
                                                   "the oldest")
                                        .arg(capacity));
                     });
    QObject::connect(&publisher, &MqttPublisher::readingsDropped, &session, [](qint64 total) {
        reportLine(
            QStringLiteral("%1 readings dropped in all while the broker was away").arg(total));
    });
    QObject::connect(&publisher, &MqttPublisher::refused, &session,
                     [&session, broker](const QString& reason) {
                         reportLine(QStringLiteral("broker %1: %2").arg(broker, reason));
                         session.finish(5);
                     });
}

// Reports a recording's failures once per run of them, and its recovery.
class RecordingReporter {
  public:
    void wrote(const QString& path, const QString& failure) {
        if (!failure.isEmpty()) {
            ++missing_;
            failed_ = true;
            if (missing_ == 1)
                reportLine(QStringLiteral("cannot record to %1: %2").arg(path, failure));
        } else if (missing_ > 0) {
            reportLine(QStringLiteral("recording to %1 again; %2 readings missing from it")
                           .arg(path)
                           .arg(missing_));
            missing_ = 0;
        }
    }
    [[nodiscard]] bool failed() const { return failed_; }

  private:
    qint64 missing_ = 0;
    bool failed_ = false;
};

// Why no meter was found, for a run that ends without one: each port that could not be used, once
// per device and reason. Always for a device the command line (or the service's instance) named;
// for a scanned one only when we may not open it (a service user without the dialout group).
// Ports that did not matter (the meter was found) are not mentioned.
class PortProblemReport {
  public:
    PortProblemReport(ReaderRun& session, const CliOptions& options)
        : session_(session), options_(options) {
        QObject::connect(&session.link(), &MeterLink::linkEstablished, &session,
                         [this] { meterFound_ = true; });
        session.beforeGivingUp = [this] { tell(); };
    }
    // Says it, unless the meter was found or it has been said.
    void tell() {
        if (meterFound_ || told_) return;
        told_ = true;
        const QString instanceDevicePath = instanceDevice(options_.instance);
        for (const PortProblem& problem : session_.link().portProblems()) {
            const bool named =
                problem.device == instanceDevicePath ||
                std::any_of(options_.portOverrides.begin(), options_.portOverrides.end(),
                            [&problem](const auto& m) { return m.second == problem.device; });
            const bool permission = problem.reason.startsWith(QLatin1String("no permission"));
            if (!named && !permission) continue;
            reportLine(QStringLiteral("port %1 (%2): %3%4")
                           .arg(problem.port)
                           .arg(problem.device, problem.reason,
                                permission ? QStringLiteral(" (is the user in the dialout group?)")
                                           : QString()));
        }
    }

  private:
    ReaderRun& session_;
    const CliOptions& options_;
    bool meterFound_ = false;
    bool told_ = false;
};

// Each reading as a line on standard output, CSV (its header with the first reading: a run that
// finds no meter writes nothing) or JSON Lines. A failed write ends the run: quietly with 0 when
// the reader of the pipe has gone, else with 1 after saying why.
class StandardOutputSink : public ReadingSink {
  public:
    StandardOutputSink(ReaderRun& run, bool csv) : run_(run), csv_(csv), headerWritten_(!csv) {}

    void readingArrived(const Reading& reading, const ReadingTime& at) override {
        if (failed_) return;
        const RecordingRow row{at.wall, at.sessionMs, reading};
        const QByteArray line = (csv_ ? recordingCsvLine(row) : recordingJsonLine(row)).toUtf8();
        if (!(headerWritten_ || out_.write(recordingCsvHeader().toUtf8())) || !out_.write(line)) {
            failed_ = true;
            if (!out_.closedByReader) reportOutputError(out_);
            run_.finish(out_.closedByReader ? 0 : 1);
            return;
        }
        headerWritten_ = true;
    }
    // The last write failed: the reading is not counted.
    [[nodiscard]] bool failed() const { return failed_; }

  private:
    ReaderRun& run_;
    StandardOutput out_;
    bool csv_ = false;
    bool headerWritten_ = true;
    bool failed_ = false;
};

// Each alarm event on standard error, as JSON Lines among the readings on standard output when
// they go there in that format, and in the events file beside the recording; --exit-on-alarm ends
// the run at the first start. Attached after standard output, so an event follows the row of the
// reading that caused it.
class AlarmReporter {
  public:
    // finish ends the run with a status: at the first alarm with --exit-on-alarm, or when
    // standard output fails.
    AlarmReporter(std::function<void(int)> finish, const CliOptions& options,
                  bool jsonToStandardOutput, AlarmEventsFile* file)
        : finish_(std::move(finish)),
          exitOnAlarm_(options.exitOnAlarm),
          json_(jsonToStandardOutput),
          file_(file) {}

    void tell(const AlarmEventRow& row) {
        reportLine(alarmEventReport(row));
        if (json_ && !outFailed_ && !out_.write(alarmEventJsonLine(row).toUtf8())) {
            outFailed_ = true;
            finish_(outputFailure(out_));
        }
        if (file_) {
            QString failure;
            if (!file_->append(row, &failure)) {
                if (!fileFailed_) {
                    reportLine(QStringLiteral("cannot write the alarm event to %1: %2")
                                   .arg(file_->path(), failure));
                }
                fileFailed_ = true;
            }
        }
        if (exitOnAlarm_ && row.event.type == AlarmEvent::Type::Started) finish_(6);
    }
    // An event could not be written to the events file.
    [[nodiscard]] bool failed() const { return fileFailed_; }

  private:
    std::function<void(int)> finish_;
    StandardOutput out_;
    bool exitOnAlarm_ = false;
    bool json_ = false;
    AlarmEventsFile* file_ = nullptr;
    bool outFailed_ = false;
    bool fileFailed_ = false;
};

// Ends the run after --count readings; the last sink, so each counted reading has gone everywhere.
class ReadingCounter : public ReadingSink {
  public:
    ReadingCounter(ReaderRun& run, std::optional<int> count, const StandardOutputSink* out)
        : run_(run), count_(count), out_(out) {}

    void readingArrived(const Reading& reading, const ReadingTime& at) override {
        (void)reading;
        (void)at;
        if (out_ && out_->failed()) return;
        ++readings_;
        if (count_ && readings_ >= *count_) run_.finish(0);
    }

  private:
    ReaderRun& run_;
    std::optional<int> count_;
    const StandardOutputSink* out_ = nullptr;
    int readings_ = 0;
};

// Why a recording ended when the link went on with another meter, for standard error.
[[nodiscard]] QString meterChangeReport(const RecordingMeterChange& change) {
    return QStringLiteral(
               "the meter on %1 went away and a meter answered on %2: recording to %3 "
               "stopped after %4 rows, so that it holds one meter's readings; reading "
               "goes on")
        .arg(change.recordedDevice, change.foundDevice, change.path)
        .arg(change.rows);
}

// --output's recording in format and, when there are limits to have them, the alarm events file
// beside it. False, with the reason said, when either cannot be used.
[[nodiscard]] bool openOutputFiles(const CliOptions& options, RecordingFile::Format format,
                                   std::unique_ptr<RecordingFile>& recording,
                                   std::unique_ptr<AlarmEventsFile>& eventsFile) {
    if (options.outputPath.isEmpty()) return true;
    QString failure;
    recording = RecordingFile::openToAppend(options.outputPath, format, &failure);
    if (!recording) {
        reportLine(QStringLiteral("cannot record to %1: %2").arg(options.outputPath, failure));
        return false;
    }
    if (!options.alarmLimits.any()) return true;
    const QString path = alarmEventsPathFor(options.outputPath);
    eventsFile = AlarmEventsFile::openToAppend(path, &failure);
    if (!eventsFile) {
        reportLine(QStringLiteral("cannot record alarm events to %1: %2").arg(path, failure));
        return false;
    }
    return true;
}

// The broker's files, checked before any meter is asked: the password (as takePassword) and the
// CA file. False, after saying why, when either cannot be used.
[[nodiscard]] bool takeBrokerFiles(const CliOptions& options,
                                   std::optional<NoDumpWhileHoldingSecrets>& noDump,
                                   QByteArray& password) {
    if (!takePassword(options, noDump, password)) return false;
    if (!options.caFile.isEmpty() && !QFileInfo(options.caFile).isFile()) {
        reportLine(QStringLiteral("cannot read the CA file %1: no such file").arg(options.caFile));
        return false;
    }
    return true;
}

// --- read --meters all: every port that answers, each meter on its own ---

// Hands each reading of one meter's session to a function.
class ReadingFunctionSink : public ReadingSink {
  public:
    explicit ReadingFunctionSink(std::function<void(const Reading&, const ReadingTime&)> take)
        : take_(std::move(take)) {}
    void readingArrived(const Reading& reading, const ReadingTime& at) override {
        take_(reading, at);
    }

  private:
    std::function<void(const Reading&, const ReadingTime&)> take_;
};

// The publisher of one meter among several: under PREFIX/<meter> (PREFIX: --topic, else the
// host's default), with the client id made from --client-id (or the host's) and the meter's name,
// so each meter is a device of its own to Home Assistant.
[[nodiscard]] PublisherSettings severalMetersPublisherSettings(const CliOptions& options,
                                                               QByteArray password,
                                                               const QString& meterName) {
    PublisherSettings settings = publisherSettings(options, std::move(password), QString());
    const QString host = QSysInfo::machineHostName();
    const QString prefix =
        options.topicPrefix.isEmpty() ? defaultTopicPrefix(host) : options.topicPrefix;
    settings.topicPrefix = meterTopicPrefix(prefix, meterName);
    const QString client =
        options.clientId.isEmpty() ? QStringLiteral("clampmeter-") + host : options.clientId;
    settings.clientId = meterClientId(client, meterName);
    return settings;
}

[[nodiscard]] int runReadSeveral(const CliOptions& options, StopSignals& stopSignals) {
    std::optional<NoDumpWhileHoldingSecrets> noDump;
    QByteArray password;
    if (!takeBrokerFiles(options, noDump, password)) return 2;
    std::unique_ptr<RecordingFile> recording;
    std::unique_ptr<AlarmEventsFile> eventsFile;
    if (!openOutputFiles(options, RecordingFile::Format::SeveralMetersCsv, recording, eventsFile)) {
        return 1;
    }
    PortMap ports = portsFor(options);
    std::unique_ptr<MeterSimulator> demoMeter;
    if (options.demo && !(demoMeter = startDemoMeter(ports, options.quiet))) return 1;
    const bool toStandardOutput =
        !(options.quiet && (options.broker || !options.outputPath.isEmpty()));
    const bool csv = options.format == OutputFormat::Csv;

    MeterFleet fleet(ports);
    for (const QString& problem : fleet.problems()) reportLine(problem);
    QObject::connect(&fleet, &MeterFleet::problemFound, &fleet,
                     [](const QString& problem) { reportLine(problem); });

    std::optional<int> exitStatus;
    const auto finish = [&exitStatus, &fleet](int status) {
        if (exitStatus) return;
        exitStatus = status;
        fleet.stopTimer();
        QCoreApplication::exit(status);
    };

    // Rows are timed from the start of the run, one clock for every meter, on standard output
    // and in the file alike.
    QElapsedTimer clock;
    clock.start();
    StandardOutput out;
    bool headerWritten = !csv;
    bool outputFailed = false;
    bool recordingFailed = false;
    qint64 rows = 0;
    const auto rowOf = [&clock](const Reading& reading, const ReadingTime& at) {
        return RecordingRow{at.wall, clock.elapsed(), reading};
    };

    std::optional<MosquittoLibrary> mosquittoLibrary;
    if (options.broker) mosquittoLibrary.emplace();
    std::vector<std::unique_ptr<MqttPublisher>> publishers(std::size_t(fleet.size()));
    std::vector<std::unique_ptr<MqttSink>> publishing;
    std::vector<std::unique_ptr<ReadingFunctionSink>> sinks;
    // The same limits watch every meter; each event names its meter's device.
    std::vector<std::unique_ptr<AlarmSink>> alarms;
    AlarmReporter alarmReporter(finish, options, toStandardOutput && !csv, eventsFile.get());
    const QString broker = options.broker ? options.broker->text() : QString();
    for (int index = 0; index < fleet.size(); ++index) {
        MeterSession& session = fleet.session(index);
        // Into the recording, to standard output and counted, then to the broker; each row leaves
        // whole in one write, whatever another meter does meanwhile, and is made once, so the
        // file and standard output hold the same bytes.
        sinks.push_back(std::make_unique<ReadingFunctionSink>(
            [&, index](const Reading& reading, const ReadingTime& at) {
                const RecordingRow row = rowOf(reading, at);
                const QString& name = fleet.meter(index).name;
                QString failure;
                if (recording && !recording->append(row, name, &failure)) {
                    reportLine(QStringLiteral("cannot record to %1: %2; the recording stopped")
                                   .arg(recording->path(), failure));
                    recording.reset();
                    recordingFailed = true;
                }
                if (toStandardOutput && !outputFailed) {
                    const QByteArray line =
                        (csv ? severalMetersCsvLine(row, name) : severalMetersJsonLine(row, name))
                            .toUtf8();
                    if (!(headerWritten || out.write(severalMetersCsvHeader().toUtf8())) ||
                        !out.write(line)) {
                        outputFailed = true;
                        finish(outputFailure(out));
                        return;
                    }
                    headerWritten = true;
                }
                ++rows;
                if (options.count && rows >= *options.count) finish(0);
            }));
        session.attach(sinks.back().get());
        // Attached last, it still takes the reading that ended the run.
        publishing.push_back(std::make_unique<MqttSink>());
        MqttSink& meterPublishing = *publishing.back();
        meterPublishing.setAlarmsWatched(options.alarmLimits.any());
        if (options.alarmLimits.any()) {
            alarms.push_back(std::make_unique<AlarmSink>(session, options.alarmLimits));
            // To the broker first: an event that ends the run is still published.
            QObject::connect(alarms.back().get(), &AlarmSink::alarmEvent, &fleet,
                             [&meterPublishing, &alarmReporter](const AlarmEventRow& row) {
                                 meterPublishing.alarmEvent(row);
                                 alarmReporter.tell(row);
                             });
            session.attach(alarms.back().get());
        }
        session.attach(&meterPublishing);
    }

    bool anyMeter = false;
    QObject::connect(&fleet, &MeterFleet::meterLinked, &fleet, [&](int index, const QString& name) {
        anyMeter = true;
        const QString device = fleet.meter(index).device;
        if (!options.quiet) reportLine(QStringLiteral("meter %1 found on %2").arg(name, device));
        if (!options.broker || publishers[std::size_t(index)]) return;
        auto publisher = std::make_unique<MqttPublisher>(
            *mosquittoLibrary, severalMetersPublisherSettings(options, password, name));
        MqttPublisher& made = *publisher;
        if (!options.quiet) {
            QObject::connect(&made, &MqttPublisher::connected, &fleet,
                             [&made](const QString& address) {
                                 reportLine(QStringLiteral("publishing to %1 under %2")
                                                .arg(address, made.topicPrefix()));
                             });
        }
        QObject::connect(&made, &MqttPublisher::connectionLost, &fleet,
                         [broker](const QString& reason) {
                             reportLine(QStringLiteral("broker %1 unreachable: %2; readings "
                                                       "wait and it is tried again")
                                            .arg(broker, reason));
                         });
        QObject::connect(&made, &MqttPublisher::publishRefused, &fleet,
                         [broker](const QString& topic, const QString& reason) {
                             reportLine(QStringLiteral("broker %1 refused what was published "
                                                       "to %2: %3")
                                            .arg(broker, topic, reason));
                         });
        QObject::connect(&made, &MqttPublisher::refused, &fleet,
                         [broker, &finish](const QString& reason) {
                             reportLine(QStringLiteral("broker %1: %2").arg(broker, reason));
                             finish(5);
                         });
        publishing[std::size_t(index)]->setPublisher(&made);
        made.start();
        made.setMeterOnline(true);
        publishers[std::size_t(index)] = std::move(publisher);
    });
    if (!options.quiet) {
        QObject::connect(
            &fleet, &MeterFleet::meterLost, &fleet, [&fleet](int index, const QString& name) {
                reportLine(
                    QStringLiteral("meter %1 lost on %2").arg(name, fleet.meter(index).device));
            });
    }
    QObject::connect(&fleet, &MeterFleet::ticked, &fleet, [&] {
        const double elapsedMs = double(clock.elapsed());
        if (!anyMeter && elapsedMs >= options.timeoutSeconds * 1000.0) {
            // Why no meter was found: each port the command line named that could not be used.
            for (int index = 0; index < fleet.size(); ++index) {
                for (const PortProblem& problem : fleet.session(index).link().portProblems()) {
                    const bool named = std::any_of(
                        options.portOverrides.begin(), options.portOverrides.end(),
                        [&problem](const auto& m) { return m.second == problem.device; });
                    if (named) {
                        reportLine(QStringLiteral("port %1 (%2): %3")
                                       .arg(problem.port)
                                       .arg(problem.device, problem.reason));
                    }
                }
            }
            reportLine(noMeterFailure(options));
            finish(3);
            return;
        }
        if (options.durationSeconds && elapsedMs >= *options.durationSeconds * 1000.0) finish(0);
    });
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &fleet, [&finish] { finish(0); });

    fleet.start();
    int status = QCoreApplication::exec();
    for (auto& publisher : publishers) {
        if (!publisher) continue;
        const auto drainTime = std::chrono::milliseconds(qint64(options.timeoutSeconds * 1000));
        const std::size_t unpublished = publisher->finish(drainTime);
        if (unpublished > 0) {
            reportLine(QStringLiteral("%1 readings of %2 were not published")
                           .arg(unpublished)
                           .arg(publisher->topicPrefix()));
            if (status == 0) status = 1;
        }
    }
    // Closed before the sinks on this stack go: no reading comes after the run.
    recording.reset();
    if ((recordingFailed || alarmReporter.failed()) && status == 0) status = 1;
    return status;
}

int runRead(const CliOptions& options, StopSignals& stopSignals) {
    if (options.allMeters) return runReadSeveral(options, stopSignals);
    // Everything the run needs is checked before the meter is asked.
    std::optional<NoDumpWhileHoldingSecrets> noDump;
    QByteArray password;
    if (!takeBrokerFiles(options, noDump, password)) return 2;
    std::unique_ptr<RecordingFile> recording;
    std::unique_ptr<AlarmEventsFile> eventsFile;
    if (!openOutputFiles(options, RecordingFile::Format::Csv, recording, eventsFile)) return 1;

    PortMap ports = portsFor(options);
    std::unique_ptr<MeterSimulator> demoMeter;
    if (options.demo && !(demoMeter = startDemoMeter(ports, options.quiet))) return 1;

    // Readings that go to a recording or a broker stay off standard output when asked for quiet.
    const bool toStandardOutput =
        !(options.quiet && (options.broker || !options.outputPath.isEmpty()));

    ReaderRun session(std::move(ports), options.timeoutSeconds, options.quiet);
    PortProblemReport portProblems(session, options);
    // Once the meter has answered, reading goes on through losses until the run is ended.
    session.expectAnswer(noMeterFailure(options));
    QObject::connect(&session.link(), &MeterLink::linkEstablished, &session,
                     [&session] { session.stopExpecting(); });

    // Every reading: into the recording (in the session), to the broker, to standard output, and
    // counted, in that order.
    RecordingReporter recordingReporter;
    if (recording) {
        const QString recordingPath = recording->path();
        // Rows are timed from the start of the run, as on standard output; a row that cannot be
        // written is said once per run of failures and the next reading is tried again.
        session.session.startRecording(std::move(recording),
                                       MeterSession::OnWriteFailure::KeepTrying,
                                       MeterSession::RowTime::FromSessionStart);
        QObject::connect(&session.session, &MeterSession::recordingWritten, &session,
                         [&session, &recordingReporter, recordingPath,
                          restartsSeen = 0](const QString& failure) mutable {
                             recordingReporter.wrote(recordingPath, failure);
                             const RecordingFile* file = session.session.recordingFile();
                             if (file && file->restarts() != restartsSeen) {
                                 restartsSeen = file->restarts();
                                 reportLine(QStringLiteral("%1 was emptied by another program; "
                                                           "its header was written again and "
                                                           "recording goes on")
                                                .arg(recordingPath));
                             }
                         });
    }

    // A meter found on another device is not the one recorded: the file keeps one meter's rows.
    bool recordingEndedByMeterChange = false;
    QObject::connect(&session.session, &MeterSession::recordingEndedByMeterChange, &session,
                     [&recordingEndedByMeterChange](const RecordingMeterChange& change) {
                         recordingEndedByMeterChange = true;
                         reportLine(meterChangeReport(change));
                     });

    std::optional<MosquittoLibrary> mosquittoLibrary;
    std::unique_ptr<MqttPublisher> publisher;
    MqttSink publishing;
    // With limits, the broker has the alarm state from the start, "OFF" until an alarm starts.
    publishing.setAlarmsWatched(options.alarmLimits.any());
    session.session.attach(&publishing);
    if (options.broker) {
        mosquittoLibrary.emplace();
        const auto startPublisher = [&](const QString& meterDevice) {
            publisher = std::make_unique<MqttPublisher>(
                *mosquittoLibrary, publisherSettings(options, std::move(password), meterDevice));
            reportPublishing(*publisher, session, options);
            publishing.setPublisher(publisher.get());
            publisher->start();
        };
        // The meter's device is known before it answers when the service's instance names it or a
        // single --port is given: the retained status is then put right at once, even while the
        // meter is away (a reader that died with the broker down left "online" there). From then
        // on the sink says when the meter is found and lost.
        QString knownDevice = instanceDevice(options.instance);
        if (knownDevice.isEmpty() && options.portOverrides.size() == 1) {
            knownDevice = options.portOverrides.front().second;
        }
        if (!options.topicPrefix.isEmpty() || !knownDevice.isEmpty()) {
            startPublisher(knownDevice);
        } else {
            // The default topic and client id name the meter's port: known once it answers.
            QObject::connect(&session.link(), &MeterLink::linkEstablished, &session,
                             [&publisher, startPublisher](const QString& device) {
                                 if (publisher) return;
                                 startPublisher(device);
                                 publisher->setMeterOnline(true);
                             });
        }
    }

    std::optional<StandardOutputSink> standardOutput;
    if (toStandardOutput) {
        standardOutput.emplace(session, options.format == OutputFormat::Csv);
        session.session.attach(&*standardOutput);
    }
    std::optional<AlarmSink> alarms;
    std::optional<AlarmReporter> alarmReporter;
    if (options.alarmLimits.any()) {
        alarms.emplace(session.session, options.alarmLimits);
        // To the broker first: an event that ends the run is still published.
        QObject::connect(&*alarms, &AlarmSink::alarmEvent, &session,
                         [&publishing](const AlarmEventRow& row) { publishing.alarmEvent(row); });
        alarmReporter.emplace([&session](int status) { session.finish(status); }, options,
                              standardOutput && options.format == OutputFormat::Jsonl,
                              eventsFile.get());
        QObject::connect(&*alarms, &AlarmSink::alarmEvent, &session,
                         [&alarmReporter](const AlarmEventRow& row) { alarmReporter->tell(row); });
        session.session.attach(&*alarms);
    }
    ReadingCounter counter(session, options.count,
                           standardOutput ? &*standardOutput : nullptr);
    session.session.attach(&counter);
    if (options.durationSeconds) {
        const double durationMs = *options.durationSeconds * 1000.0;
        session.afterTick = [&session, durationMs] {
            if (double(session.elapsedMs()) >= durationMs) session.finish(0);
        };
    }
    // Interrupting is how an open-ended reading is meant to end: everything so far is written.
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &session,
                     [&session] { session.finish(0); });
    int status = session.run();
    portProblems.tell();

    if (publisher) {
        // What waits gets as long to reach the broker as the meter gets to answer.
        const auto drainTime = std::chrono::milliseconds(qint64(options.timeoutSeconds * 1000));
        const std::size_t unpublished = publisher->finish(drainTime);
        if (unpublished > 0) {
            reportLine(QStringLiteral("%1 readings were not published").arg(unpublished));
            // A run that was ended on purpose, or by the broker, keeps its own status.
            if (status == 0) status = 1;
        }
        if (const std::size_t events = publisher->unpublishedEvents(); events > 0) {
            reportLine(QStringLiteral("%1 alarm events were not published").arg(events));
            if (status == 0) status = 1;
        }
    }
    // Closed before the sinks on this stack go: no reading comes after the run.
    session.session.stopRecording();
    if (alarmReporter && alarmReporter->failed() && status == 0) status = 1;
    if (recordingReporter.failed() && status == 0) status = 1;
    if (recordingEndedByMeterChange && status == 0) status = 1;
    return status;
}

// Empties the retained messages of the meter publishing under --topic.
int runForget(const CliOptions& options) {
    std::optional<NoDumpWhileHoldingSecrets> noDump;
    QByteArray password;
    if (!takePassword(options, noDump, password)) return 2;
    MosquittoLibrary library;
    MqttPublisher publisher(library, publisherSettings(options, std::move(password), QString()));
    const QString broker = options.broker->text();
    bool ended = false;
    const auto end = [&ended](int status) {
        if (ended) return;
        ended = true;
        QCoreApplication::exit(status);
    };
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &publisher, [&] {
        reportLine(QStringLiteral("broker %1 did not answer within %2 s")
                       .arg(broker)
                       .arg(options.timeoutSeconds));
        end(3);
    });
    QObject::connect(&publisher, &MqttPublisher::forgotten, &publisher, [&] {
        if (!options.quiet) {
            reportLine(QStringLiteral("broker %1 forgot the meter under %2")
                           .arg(broker, options.topicPrefix));
        }
        end(0);
    });
    QObject::connect(&publisher, &MqttPublisher::refused, &publisher, [&](const QString& reason) {
        reportLine(QStringLiteral("broker %1: %2").arg(broker, reason));
        end(5);
    });
    QObject::connect(
        &publisher, &MqttPublisher::publishRefused, &publisher,
        [&](const QString& topic, const QString& reason) {
            reportLine(
                QStringLiteral("broker %1 refused to empty %2: %3").arg(broker, topic, reason));
            end(1);
        });
    giveUp.start(int(options.timeoutSeconds * 1000));
    publisher.start();
    const int status = QCoreApplication::exec();
    (void)publisher.finish(std::chrono::milliseconds(0));
    return status;
}

// The records, once all have come, where the options send them; the exit status.
[[nodiscard]] int writeRecords(const CliOptions& options, const StoredRecords& store) {
    OutputResult result{true, {}};
    QByteArray bytes;
    if (options.format == OutputFormat::Txt) {
        const QString listing = recordsListingText(store);
        // The same bytes as the window's save, wherever they go.
        if (!options.outPath.isEmpty()) {
            result = saveListingFile(options.outPath, listing);
        } else {
            bytes = encodeAnsi(listing + QStringLiteral("\r\n"));
        }
    } else {
        bytes = recordsCsvText(store).toUtf8();
        if (!options.outPath.isEmpty()) result = writeFileWhole(options.outPath, bytes);
    }
    if (!result.ok) {
        reportLine(result.message);
        return 1;
    }
    if (options.outPath.isEmpty()) {
        StandardOutput out;
        if (!out.write(bytes)) return outputFailure(out);
    }
    if (!options.quiet) reportLine(QStringLiteral("%1 records read").arg(store.recordCount()));
    return 0;
}

int runRecords(const CliOptions& options, StopSignals& stopSignals) {
    if (!options.outPath.isEmpty()) {
        const QString reason = unwritableReason(options.outPath);
        if (!reason.isEmpty()) {
            reportLine(QStringLiteral("cannot write %1: %2").arg(options.outPath, reason));
            return 1;
        }
    }
    PortMap ports = portsFor(options);
    std::unique_ptr<MeterSimulator> demoMeter;
    if (options.demo && !(demoMeter = startDemoMeter(ports, options.quiet))) return 1;

    ReaderRun session(std::move(ports), options.timeoutSeconds, options.quiet);
    PortProblemReport portProblems(session, options);
    StoredRecords store;
    const QString noRecords =
        QStringLiteral("the meter sent no records for %1 s").arg(options.timeoutSeconds);
    session.expectAnswer(noMeterFailure(options));
    // A read cut off by a lost meter starts again from an empty store if the meter is found again
    // within the timeout.
    QObject::connect(&session.link(), &MeterLink::linkEstablished, &session, [&] {
        store.clear();
        session.link().startStoredRead();
        session.expectAnswer(noRecords);
    });
    QObject::connect(&session.link(), &MeterLink::storedRecord, &session,
                     [&](int slot, int count, int statusByte) {
                         store.put(slot, count, statusByte);
                         session.expectAnswer(noRecords);
                     });
    QObject::connect(&session.link(), &MeterLink::endOfRecords, &session,
                     [&] { session.finish(writeRecords(options, store)); });
    // A meter that streams records without end: what came is written, and the run ends.
    QObject::connect(&session.link(), &MeterLink::storedReadCutOff, &session, [&](int) {
        reportLine(QStringLiteral("read interrupted: the meter sent more records than its store "
                                  "holds (%1); the %2 that came first are written")
                       .arg(MeterLink::kStoreSlots)
                       .arg(store.recordCount()));
        const int status = writeRecords(options, store);
        session.finish(status != 0 ? status : 4);
    });
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &session, [&](int signalNumber) {
        reportLine(QStringLiteral("interrupted; no records written"));
        session.finish(128 + signalNumber);
    });
    const int status = session.run();
    portProblems.tell();
    return status;
}

// The devices of ports that a meter answers on within about a second: each present device is
// sent the probe, as the window's search does, by a session of its own.
[[nodiscard]] QSet<QString> devicesHoldingAMeter(
    const PortMap& ports, const std::function<bool(const QString&)>& present) {
    constexpr int kProbeTicks = 100;  // the first probe goes at tick 20; 1 s is ample for a reply
    PortMap presentOnly = PortMap::empty();
    for (int port = PortMap::kFirstPort; port <= PortMap::kLastPort; ++port) {
        const QString device = ports.deviceFor(port);
        if (!device.isEmpty() && present(device)) presentOnly.setDevice(port, device);
    }
    MeterFleet fleet(presentOnly);
    QSet<QString> holding;
    if (fleet.size() == 0) return holding;
    QObject::connect(&fleet, &MeterFleet::meterLinked, &fleet,
                     [&fleet, &holding](int index) { holding.insert(fleet.meter(index).device); });
    int ticks = 0;
    QObject::connect(&fleet, &MeterFleet::ticked, &fleet, [&fleet, &ticks] {
        if (++ticks < kProbeTicks) return;
        fleet.stopTimer();
        QCoreApplication::exit(0);
    });
    fleet.start();
    (void)QCoreApplication::exec();
    return holding;
}

int runPorts(const CliOptions& options) {
    StandardOutput out;
    const auto present = [](const QString& device) {
#ifdef Q_OS_WIN
        Q_UNUSED(device);
        return true;  // COMn is no file to look for
#else
        return QFileInfo::exists(device);
#endif
    };
    const PortMap ports = portsFor(options);
    const QSet<QString> holding = devicesHoldingAMeter(ports, present);
    const auto holdsMeter = [&holding](const QString& device) { return holding.contains(device); };
    if (!out.write(portListingText(ports, present, holdsMeter).toUtf8())) {
        return outputFailure(out);
    }
    return 0;
}

}  // namespace

int runCommand(const CliOptions& options, StopSignals& stopSignals) {
    switch (options.command) {
        case CliCommand::Read:
            return runRead(options, stopSignals);
        case CliCommand::Records:
            return runRecords(options, stopSignals);
        case CliCommand::Ports:
            return runPorts(options);
        case CliCommand::Forget:
            return runForget(options);
    }
    return 2;
}
