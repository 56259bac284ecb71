#include "commands.h"

#include "command_output.h"
#include "core/listing_file.h"
#include "core/record_text.h"
#include "core/recording_file.h"
#include "core/recording_row.h"
#include "core/stop_signals.h"
#include "demo_meter.h"
#include "meter_session.h"
#include "publish/mqtt_publisher.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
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
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }

    QString error;
};

void reportOutputError(const StandardOutput& out) {
    reportLine(QStringLiteral("cannot write to standard output: ") + out.error);
}

[[nodiscard]] PortMap portsFor(const CliOptions& options) {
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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reportLine(
            QStringLiteral("cannot read the password file %1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    QByteArray password = file.readLine(65536);
    while (password.endsWith('\n') || password.endsWith('\r')) password.chop(1);
    if (QFileInfo(path).permissions() & (QFile::ReadOther | QFile::ReadGroup)) {
        reportLine(QStringLiteral("warning: others may read the password file %1 "
                                  "(chmod 600 it)")
                       .arg(path));
    }
    return password;
}

[[nodiscard]] PublisherSettings publisherSettings(const CliOptions& options, QByteArray password) {
    PublisherSettings settings;
    settings.broker = *options.broker;
    const QString host = QSysInfo::machineHostName();
    settings.topicPrefix =
        options.topicPrefix.isEmpty() ? defaultTopicPrefix(host) : options.topicPrefix;
    settings.clientId =
        options.clientId.isEmpty()
            ? QStringLiteral("clampmeter-%1-%2").arg(host).arg(QCoreApplication::applicationPid())
            : options.clientId;
    settings.username = options.username;
    settings.password = std::move(password);
    settings.caFile = options.caFile;
    settings.haDiscovery = options.haDiscovery;
    return settings;
}

// The publisher's news on standard error: failures always, progress unless quiet.
void reportPublishing(MqttPublisher& publisher, MeterSession& session, const CliOptions& options) {
    const QString broker = options.broker->text();
    if (!options.quiet) {
        QObject::connect(
            &publisher, &MqttPublisher::connected, &session,
            [](const QString& address) { reportLine(QStringLiteral("publishing to ") + address); });
    }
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

int runRead(const CliOptions& options, StopSignals& stopSignals) {
    // Everything the run needs is checked before the meter is asked.
    QByteArray password;
    if (!options.passwordFile.isEmpty()) {
        const std::optional<QByteArray> read = readPassword(options.passwordFile);
        if (!read) return 2;
        password = *read;
    }
    if (!options.caFile.isEmpty() && !QFileInfo(options.caFile).isFile()) {
        reportLine(QStringLiteral("cannot read the CA file %1: no such file").arg(options.caFile));
        return 2;
    }
    std::unique_ptr<RecordingFile> recording;
    if (!options.outputPath.isEmpty()) {
        QString failure;
        recording = RecordingFile::openToAppend(options.outputPath, &failure);
        if (!recording) {
            reportLine(QStringLiteral("cannot record to %1: %2").arg(options.outputPath, failure));
            return 1;
        }
    }

    PortMap ports = portsFor(options);
    std::unique_ptr<MeterSimulator> demoMeter;
    if (options.demo && !(demoMeter = startDemoMeter(ports, options.quiet))) return 1;

    // Readings that go to a recording or a broker stay off standard output when asked for quiet.
    const bool toStandardOutput =
        !(options.quiet && (options.broker || !options.outputPath.isEmpty()));
    StandardOutput out;
    const bool csv = options.format == OutputFormat::Csv;
    if (toStandardOutput && csv && !out.write(recordingCsvHeader().toUtf8())) {
        reportOutputError(out);
        return 1;
    }

    MeterSession session(std::move(ports), options.timeoutSeconds, options.quiet);
    // Once the meter has answered, reading goes on through losses until the run is ended.
    session.expectAnswer(noMeterFailure(options));
    QObject::connect(&session.link, &MeterLink::linkEstablished, &session,
                     [&session] { session.stopExpecting(); });

    std::optional<MosquittoLibrary> mosquittoLibrary;
    std::unique_ptr<MqttPublisher> publisher;
    if (options.broker) {
        mosquittoLibrary.emplace();
        publisher = std::make_unique<MqttPublisher>(
            *mosquittoLibrary, publisherSettings(options, std::move(password)));
        reportPublishing(*publisher, session, options);
        QObject::connect(&session.link, &MeterLink::linkEstablished, &session,
                         [&publisher] { publisher->setMeterOnline(true); });
        QObject::connect(&session.link, &MeterLink::linkLost, &session,
                         [&publisher] { publisher->setMeterOnline(false); });
        publisher->start();
    }
    RecordingReporter recordingReporter;

    int readings = 0;
    QObject::connect(&session.link, &MeterLink::liveReading, &session, [&](const Reading& reading) {
        const RecordingRow row{QDateTime::currentDateTime(), session.elapsedMs(), reading};
        if (recording) {
            QString failure;
            const int restartsBefore = recording->restarts();
            recording->append(row, &failure);
            recordingReporter.wrote(recording->path(), failure);
            if (recording->restarts() != restartsBefore) {
                reportLine(QStringLiteral("%1 was emptied by another program; its header was "
                                          "written again and recording goes on")
                               .arg(recording->path()));
            }
        }
        if (publisher) publisher->publishReading(recordingJsonLine(row).toUtf8().chopped(1));
        if (toStandardOutput &&
            !out.write((csv ? recordingCsvLine(row) : recordingJsonLine(row)).toUtf8())) {
            reportOutputError(out);
            session.finish(1);
            return;
        }
        ++readings;
        if (options.count && readings >= *options.count) session.finish(0);
    });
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

    if (publisher) {
        // What waits gets as long to reach the broker as the meter gets to answer.
        const auto drainTime = std::chrono::milliseconds(qint64(options.timeoutSeconds * 1000));
        const std::size_t unpublished = publisher->finish(drainTime);
        if (unpublished > 0) {
            reportLine(QStringLiteral("%1 readings were not published").arg(unpublished));
        }
    }
    if (recording) {
        recording->close();
        if (recordingReporter.failed() && status == 0) status = 1;
    }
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
        if (!out.write(bytes)) {
            reportOutputError(out);
            return 1;
        }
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

    MeterSession session(std::move(ports), options.timeoutSeconds, options.quiet);
    StoredRecords store;
    const QString noRecords =
        QStringLiteral("the meter sent no records for %1 s").arg(options.timeoutSeconds);
    session.expectAnswer(noMeterFailure(options));
    // A read cut off by a lost meter starts again from an empty store if the meter is found again
    // within the timeout.
    QObject::connect(&session.link, &MeterLink::linkEstablished, &session, [&] {
        store.clear();
        session.link.startStoredRead();
        session.expectAnswer(noRecords);
    });
    QObject::connect(&session.link, &MeterLink::storedRecord, &session,
                     [&](int slot, int count, int statusByte) {
                         store.put(slot, count, statusByte);
                         session.expectAnswer(noRecords);
                     });
    QObject::connect(&session.link, &MeterLink::endOfRecords, &session,
                     [&] { session.finish(writeRecords(options, store)); });
    // A meter that streams records without end: what came is written, and the run ends.
    QObject::connect(&session.link, &MeterLink::storedReadCutOff, &session, [&](int) {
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
    return session.run();
}

int runPorts(const CliOptions& options) {
    StandardOutput out;
    if (!out.write(portListingText(portsFor(options)).toUtf8())) {
        reportOutputError(out);
        return 1;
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
    }
    return 2;
}
