#include "commands.h"

#include "command_output.h"
#include "demo_meter.h"
#include "posix/stop_signals.h"
#include "present/record_text.h"
#include "publish/mqtt_publisher.h"
#include "publish/no_dump.h"
#include "reader_plan.h"
#include "reader_run.h"
#include "report_output.h"
#ifdef CLAMPMETER_WITH_PDF
#include "report_pdf/report_pdf.h"
#endif
#include "session/meter_fleet.h"
#include "standard_output.h"
#include "storage/alarm_events_file.h"
#include "storage/listing_file.h"
#include "storage/recording_file.h"
#include "storage/recording_review.h"
#include "storage/regular_file.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace {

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

// Why no meter was found, for a run that ends without one: each port that could not be used, once
// per device and reason. Always for a device the command line (or the service's instance) named;
// for a scanned one only when we may not open it (a service user without the dialout group).
// Ports that did not matter (the meter was found) are not mentioned.
class PortProblemReport {
  public:
    PortProblemReport(ReaderRun& run, const CliOptions& options) : run_(run), options_(options) {
        QObject::connect(&run.fleet(), &MeterFleet::meterLinked, &run,
                         [this] { meterFound_ = true; });
        run.beforeGivingUp = [this] { tell(); };
    }
    // Says it, unless a meter was found or it has been said.
    void tell() {
        if (meterFound_ || told_) return;
        told_ = true;
        const QString instanceDevicePath = instanceDevice(options_.instance);
        const MeterFleet& fleet = run_.fleet();
        for (int index = 0; index < fleet.size(); ++index) {
            for (const PortProblem& problem : fleet.session(index).portProblems()) {
                const bool named =
                    problem.device == instanceDevicePath ||
                    std::any_of(options_.portOverrides.begin(), options_.portOverrides.end(),
                                [&problem](const auto& m) { return m.second == problem.device; });
                const bool permission = problem.reason.startsWith(QLatin1String("no permission"));
                if (!named && !permission) continue;
                reportLine(QStringLiteral("port %1 (%2): %3%4")
                               .arg(problem.port)
                               .arg(problem.device, problem.reason,
                                    permission
                                        ? QStringLiteral(" (is the user in the dialout group?)")
                                        : QString()));
            }
        }
    }

  private:
    ReaderRun& run_;
    const CliOptions& options_;
    bool meterFound_ = false;
    bool told_ = false;
};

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

// How the options read the ports: the first meter that answers, or every one.
[[nodiscard]] FleetMode fleetMode(const CliOptions& options) {
    return options.allMeters ? FleetMode::EachPort : FleetMode::FirstMeter;
}

// The server of --serve, listening on its address before any meter is asked, or null after saying
// why it cannot (status 10). Its token and key are never said.
[[nodiscard]] std::unique_ptr<ServeServer> startServing(const CliOptions& options, ReaderRun& run) {
    ServeSettings settings;
    settings.address = *options.serve;
    settings.version = QStringLiteral(CLAMPMETER_VERSION);
    // A reading older than the silence limit (--silence, else its default) is not current.
    settings.silenceMs = qint64(options.alarmLimits.silenceS * 1000);
    const QString address = settings.address.text();
    if (!options.serveTokenFile.isEmpty()) {
        auto token = readServeToken(options.serveTokenFile);
        if (const QString* problem = std::get_if<QString>(&token)) {
            reportLine(QStringLiteral("cannot serve: the token file %1 cannot be used: %2")
                           .arg(options.serveTokenFile, *problem));
            return nullptr;
        }
        settings.token = std::move(std::get<QByteArray>(token));
    } else if (!settings.address.isLoopback()) {
        reportLine(QStringLiteral("cannot serve on %1: an address other than loopback needs "
                                  "--serve-token-file (a file of mode 0600 holding the token)")
                       .arg(address));
        return nullptr;
    }
    if (!options.serveCert.isEmpty()) {
        auto tls = serveTls(options.serveCert, options.serveKey);
        if (const QString* problem = std::get_if<QString>(&tls)) {
            reportLine(QStringLiteral("cannot serve HTTPS: %1").arg(*problem));
            return nullptr;
        }
        settings.tls = std::get<QSslConfiguration>(tls);
    }
    const bool https = settings.tls.has_value();
    auto server =
        std::make_unique<ServeServer>(std::move(settings), [&run] { return run.elapsedMs(); });
    if (const std::optional<QString> problem = server->start()) {
        reportLine(QStringLiteral("cannot serve: %1").arg(*problem));
        return nullptr;
    }
    if (!options.quiet) {
        ServeAddress listening = *options.serve;
        listening.port = server->port();  // the one chosen, for port 0
        reportLine(
            QStringLiteral("serving the page on %1://%2/ and metrics on /metrics")
                .arg(https ? QStringLiteral("https") : QStringLiteral("http"), listening.text()));
    }
    return server;
}

int runRead(const CliOptions& options, StopSignals& stopSignals) {
    // Everything the run needs is checked before any meter is asked.
    std::optional<NoDumpWhileHoldingSecrets> noDump;
    QByteArray password;
    if (!takeBrokerFiles(options, noDump, password)) return 2;
    const FleetMode mode = fleetMode(options);
    ReaderFiles files;
    if (!openOutputFiles(options, recordingFormatFor(mode), files.recording, files.events))
        return 1;

    PortMap ports = portsFor(options);
    std::unique_ptr<MeterSimulator> demoMeter;
    if (options.demo && !(demoMeter = startDemoMeter(ports, options.quiet))) return 1;

    ReaderRun run(ports, mode, *options.model, options.timeoutSeconds, options.quiet);
    PortProblemReport portProblems(run, options);
    // Once a meter has answered, reading goes on through losses until the run is ended. A
    // service instance waits for its meter however long it is away (saying so once): ended, it
    // would be started again and again while the meter is unplugged.
    if (options.instance.isEmpty()) {
        run.expectAnswer(noMeterFailure(options));
    } else {
        run.expectAnswer(noMeterFailure(options) + QStringLiteral("; waiting for it"), false);
    }
    QObject::connect(&run.fleet(), &MeterFleet::meterLinked, &run, [&run] { run.stopExpecting(); });
    if (options.serve && !(files.server = startServing(options, run))) return kExitCannotServe;

    ReaderPlan plan(options, run, std::move(password), std::move(files));
    if (options.durationSeconds) run.endAfter(*options.durationSeconds * 1000.0);
    // Interrupting is how an open-ended reading is meant to end: everything so far is written.
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &run, [&run] { run.finish(0); });
    const int status = run.run();
    portProblems.tell();
    return plan.conclude(status);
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

    // The stored records of the first meter that answers.
    ReaderRun run(ports, FleetMode::FirstMeter, *options.model, options.timeoutSeconds,
                  options.quiet);
    MeterSession& session = run.fleet().session(0);
    PortProblemReport portProblems(run, options);
    StoredRecords store;
    const QString noRecords =
        QStringLiteral("the meter sent no records for %1 s").arg(options.timeoutSeconds);
    run.expectAnswer(noMeterFailure(options));
    // A read cut off by a lost meter starts again from an empty store if the meter is found again
    // within the timeout.
    QObject::connect(&session, &MeterSession::linked, &run, [&] {
        store.clear();
        session.startStoredRead();
        run.expectAnswer(noRecords);
    });
    QObject::connect(&session, &MeterSession::storedRecord, &run,
                     [&](int slot, int count, int statusByte) {
                         store.put(slot, count, statusByte);
                         run.expectAnswer(noRecords);
                     });
    QObject::connect(&session, &MeterSession::endOfRecords, &run,
                     [&] { run.finish(writeRecords(options, store)); });
    // A meter that streams records without end: what came is written, and the run ends.
    QObject::connect(&session, &MeterSession::storedReadCutOff, &run, [&](int) {
        reportLine(QStringLiteral("read interrupted: the meter sent more records than its store "
                                  "holds (%1); the %2 that came first are written")
                       .arg(session.model().storeSlots())
                       .arg(store.recordCount()));
        const int status = writeRecords(options, store);
        run.finish(status != 0 ? status : 4);
    });
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &run, [&](int signalNumber) {
        reportLine(QStringLiteral("interrupted; no records written"));
        run.finish(128 + signalNumber);
    });
    const int status = run.run();
    portProblems.tell();
    return status;
}

// The devices of ports that a meter answers on within about a second: each present device is
// sent the probe, as the window's search does, by a session of its own.
[[nodiscard]] QSet<QString> devicesHoldingAMeter(
    const PortMap& ports, const MeterModel& model,
    const std::function<bool(const QString&)>& present) {
    constexpr int kListenMs = 1000;  // the first probe goes after 200 ms; 1 s is ample for a reply
    PortMap presentOnly = PortMap::empty();
    for (int port = PortMap::kFirstPort; port <= PortMap::kLastPort; ++port) {
        const QString device = ports.deviceFor(port);
        if (!device.isEmpty() && present(device)) presentOnly.setDevice(port, device);
    }
    MeterFleetOptions fleetOptions;
    fleetOptions.makeSession = serialSessions(model);
    MeterFleet fleet(presentOnly, FleetMode::EachPort, fleetOptions);
    QSet<QString> holding;
    if (fleet.size() == 0) return holding;
    QObject::connect(&fleet, &MeterFleet::meterLinked, &fleet,
                     [&fleet, &holding](int index) { holding.insert(fleet.meter(index).device); });
    QTimer::singleShot(kListenMs, &fleet, [&fleet] {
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
    const QSet<QString> holding = devicesHoldingAMeter(ports, *options.model, present);
    const auto holdsMeter = [&holding](const QString& device) { return holding.contains(device); };
    if (!out.write(portListingText(ports, present, holdsMeter).toUtf8())) {
        return outputFailure(out);
    }
    return 0;
}

// Why a recording could not be analysed, after "cannot analyse FILE: ".
[[nodiscard]] QString reviewProblemText(const RecordingReview& review) {
    using Problem = RecordingReview::Problem;
    switch (review.problem) {
        case Problem::None:
        case Problem::Cancelled:
            break;
        case Problem::CannotOpen:
        case Problem::NotAFile:
            return review.detail;
        case Problem::TooLarge:
            return QStringLiteral("its readings would take %1 MB, more than the %2 MB set aside")
                .arg(review.neededBytes >> 20)
                .arg(review.budgetBytes >> 20);
        case Problem::TooManyRows:
            return QStringLiteral("more rows than the memory set aside holds");
        case Problem::NotARecording:
            return QStringLiteral("not a recording (its first line is no recording's header)");
        case Problem::BadLine:
            return QStringLiteral("line %1 is not a row (%2)").arg(review.line).arg(review.field);
        case Problem::OutOfMemory:
            return QStringLiteral("out of memory");
        case Problem::TimeGoesBack:
            return QStringLiteral("line %1 is earlier than the line before it").arg(review.line);
        case Problem::TooManyMeters:
            return QStringLiteral("line %1 names more than %2 meters")
                .arg(review.line)
                .arg(kMaxReviewMeters);
    }
    return QStringLiteral("it cannot be read");
}

// The SHA-256 of a file's bytes in hex, taken on a thread of its own while the caller parses the
// file (a month's gigabyte takes seconds of either); empty when it cannot be read. Dropped unused,
// it stops at its next piece rather than reading the file to its end.
class BackgroundSha256 {
  public:
    explicit BackgroundSha256(const QString& path)
        : result_(std::async(std::launch::async, [this, path] { return hash(path); })) {}
    ~BackgroundSha256() {
        stop_ = true;
        if (result_.valid()) result_.wait();
    }
    BackgroundSha256(const BackgroundSha256&) = delete;
    BackgroundSha256& operator=(const BackgroundSha256&) = delete;
    [[nodiscard]] QString result() { return result_.get(); }

  private:
    [[nodiscard]] QString hash(const QString& path) const {
        QFile file(path);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!file.open(QIODevice::ReadOnly)) return {};
        QByteArray piece(1 << 20, Qt::Uninitialized);
        for (;;) {
            if (stop_) return {};
            const qint64 n = file.read(piece.data(), piece.size());
            if (n < 0) return {};
            if (n == 0) break;
            hash.addData(QByteArrayView(piece.constData(), n));
        }
        return QString::fromLatin1(hash.result().toHex());
    }

    std::atomic<bool> stop_ = false;
    std::future<QString> result_;
};

int runReport(const CliOptions& options) {
    if (!options.pdfPath.isEmpty()) {
        const QString reason = unwritableReason(options.pdfPath);
        if (!reason.isEmpty()) {
            reportLine(QStringLiteral("cannot write %1: %2").arg(options.pdfPath, reason));
            return 1;
        }
    }
    std::optional<BackgroundSha256> sha256;
    if (!options.pdfPath.isEmpty()) sha256.emplace(options.reportFile);
    const RecordingReview review = loadRecording(options.reportFile);
    if (!review.ok()) {
        reportLine(QStringLiteral("cannot analyse %1: %2")
                       .arg(options.reportFile, reviewProblemText(review)));
        return kExitNotAnalysed;
    }
    // A recording of one meter names none: it goes by the file's name.
    const RecordingReadings readings =
        readingsOf(review, QFileInfo(options.reportFile).completeBaseName());
    const QStringList missing = missingPhases(readings, options.report.phases);
    if (!missing.isEmpty()) {
        QStringList names;
        for (const MeterReadings& meter : readings.meters) names << meter.name;
        reportLine(QStringLiteral("--phases names %1, which %2 does not hold (its meters: %3) "
                                  "(see clampmeter-cli --help)")
                       .arg(missing.join(QStringLiteral(", ")), options.reportFile,
                            names.join(QStringLiteral(", "))));
        return 2;
    }
    const Report report = makeReport(readings, options.report);
    const ReportSource source{options.reportFile, review.rows, options.title};
    QByteArray bytes;
    switch (options.format) {
        case OutputFormat::Json:
            bytes = reportJson(report, readings, source);
            break;
        case OutputFormat::Csv:
            bytes = reportCsv(report, readings);
            break;
        default:
            bytes = reportText(report, readings, source).toUtf8();
            break;
    }
#ifdef CLAMPMETER_WITH_PDF
    if (!options.pdfPath.isEmpty()) {
        const PdfSource pdfSource{
            options.reportFile,
            sha256->result(),
            review.rows,
            options.title,
            options.pdfInChinese ? ReportLanguage::Chinese : ReportLanguage::English,
            QString()};  // no circuit label: the title says it
        const OutputResult written =
            writeFileWhole(options.pdfPath, reportPdf(report, readings, pdfSource));
        if (!written.ok) {
            reportLine(written.message);
            return 1;
        }
    }
#endif
    StandardOutput out;
    if (!out.write(bytes)) return outputFailure(out);
    if (options.failIfOver && report.study && report.study->highest && !report.study->fits())
        return kExitDoesNotFit;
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
        case CliCommand::Report:
            return runReport(options);
    }
    return 2;
}
