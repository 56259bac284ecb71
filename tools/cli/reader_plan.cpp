#include "reader_plan.h"

#include "publish/mqtt_publisher.h"
#include "publish/topics.h"
#include "session/recording_writer.h"
#include "storage/alarm_events_file.h"
#include "storage/recording_file.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <algorithm>
#include <chrono>

namespace {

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
    settings.announceOnceOnline = true;
    return settings;
}

// The publisher's news on standard error: failures always, progress unless quiet. A refusal of
// the credentials or the certificate ends the run with 5 (a service instance tries such a
// certificate again), a client id taken over with 7.
void reportPublishing(MqttPublisher& publisher, ReaderRun& run, const CliOptions& options) {
    const QString broker = options.broker->text();
    if (!options.quiet) {
        QObject::connect(&publisher, &MqttPublisher::connected, &run,
                         [&publisher](const QString& address) {
                             reportLine(QStringLiteral("publishing to %1 under %2")
                                            .arg(address, publisher.topicPrefix()));
                         });
    }
    QObject::connect(&publisher, &MqttPublisher::publishRefused, &run,
                     [broker](const QString& topic, const QString& reason) {
                         reportLine(QStringLiteral("broker %1 refused what was published to %2: "
                                                   "%3")
                                        .arg(broker, topic, reason));
                     });
    QObject::connect(&publisher, &MqttPublisher::deliveryUnconfirmed, &run, [broker] {
        reportLine(QStringLiteral("broker %1 speaks MQTT 3.1.1 only: delivery cannot be "
                                  "confirmed (a message it refuses looks delivered)")
                       .arg(broker));
    });
    // The id is left to the other client: taken back, it would be taken from us again, and so on.
    QObject::connect(
        &publisher, &MqttPublisher::takenOver, &run, [&run, broker](const QString& clientId) {
            reportLine(QStringLiteral("broker %1 keeps closing the connection right after it "
                                      "opens: another client uses the client id %2 (give each "
                                      "reader its own --client-id)")
                           .arg(broker, clientId));
            run.finish(7);
        });
    QObject::connect(&publisher, &MqttPublisher::certificateNotTrusted, &run,
                     [broker](const QString& reason, int waitSeconds) {
                         reportLine(QStringLiteral("broker %1: %2; tried again in %3 s (a "
                                                   "service instance waits for a certificate "
                                                   "that it can trust)")
                                        .arg(broker, reason)
                                        .arg(waitSeconds));
                     });
    QObject::connect(&publisher, &MqttPublisher::connectionLost, &run,
                     [broker](const QString& reason) {
                         reportLine(QStringLiteral("broker %1 unreachable: %2; readings wait "
                                                   "and it is tried again")
                                        .arg(broker, reason));
                     });
    QObject::connect(&publisher, &MqttPublisher::queueOverflowing, &run, [](std::size_t capacity) {
        reportLine(QStringLiteral("%1 readings wait for the broker: dropping "
                                  "the oldest")
                       .arg(capacity));
    });
    QObject::connect(&publisher, &MqttPublisher::readingsDropped, &run, [](qint64 total) {
        reportLine(
            QStringLiteral("%1 readings dropped in all while the broker was away").arg(total));
    });
    QObject::connect(&publisher, &MqttPublisher::refused, &run,
                     [&run, broker](const QString& reason) {
                         reportLine(QStringLiteral("broker %1: %2").arg(broker, reason));
                         run.finish(5);
                     });
}

// Why a recording ended when the link went on with another meter, for standard error.
[[nodiscard]] QString meterChangeReport(const RecordingMeterChange& change) {
    return QStringLiteral(
               "the meter on %1 went away and a meter answered on %2: recording to %3 "
               "stopped after %4 rows, so that it holds one meter's readings; reading "
               "goes on")
        .arg(change.recordedDevice, change.foundDevice, change.path)
        .arg(change.rows);
}

// The device one meter is read on before it answers: the service instance's device, or the one
// --port given; empty when it is one of several ports (or the host's own).
[[nodiscard]] QString deviceKnownAtStart(const CliOptions& options) {
    const QString device = instanceDevice(options.instance);
    if (!device.isEmpty() || options.portOverrides.size() != 1) return device;
    return options.portOverrides.front().second;
}

}  // namespace

PublisherSettings publisherSettings(const CliOptions& options, QByteArray password,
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
    settings.stopWhenTakenOver = true;
    settings.emptyAlarmWithoutLimits = true;
    settings.withEnergy = options.liveEnergy.has_value();
    // A service's broker may renew its certificate late; the service must not stop for good then.
    settings.retryUntrustedCertificate = !options.instance.isEmpty();
    return settings;
}

ReaderPlan::ReaderPlan(const CliOptions& options, ReaderRun& run, QByteArray password,
                       ReaderFiles files)
    : options_(options),
      run_(run),
      password_(std::move(password)),
      events_(std::move(files.events)),
      server_(std::move(files.server)) {
    startRecording(std::move(files.recording));
    attachSinks();
}

ReaderPlan::~ReaderPlan() {
    MeterFleet& fleet = run_.fleet();
    for (int index = 0; index < fleet.size(); ++index) {
        MeterSession& session = fleet.session(index);
        session.detach(&publishing_[std::size_t(index)]->sink);
        if (!serving_.empty()) session.detach(serving_[std::size_t(index)].get());
        if (!standardOutput_.empty()) session.detach(standardOutput_[std::size_t(index)].get());
        if (alarms_) session.detach(&*alarms_);
        if (counter_) session.detach(&*counter_);
    }
}

void ReaderPlan::startRecording(std::unique_ptr<RecordingFile> recording) {
    MeterFleet& fleet = run_.fleet();
    QObject::connect(&fleet, &MeterFleet::recordingRestarted, &run_, [&fleet](const QString& path) {
        // Emptied, or cut short in a row or after one: said as it was found.
        const RecordingWriter* writer = fleet.recording();
        reportLine(QStringLiteral("%1 %2 and recording goes on")
                       .arg(path, writer ? writer->lastRestart() : QString()));
    });
    // A row that cannot be written ends the recording: the file keeps its whole rows.
    QObject::connect(&fleet, &MeterFleet::recordingFailed, &run_,
                     [this](const RecordingFailure& failure) {
                         recordingFailed_ = true;
                         reportLine(QStringLiteral("cannot record to %1: %2; the recording stopped")
                                        .arg(failure.path, failure.reason));
                     });
    // A meter found on another device is not the one recorded: the file keeps one meter's rows.
    QObject::connect(&fleet, &MeterFleet::recordingEndedByMeterChange, &run_,
                     [this](const RecordingMeterChange& change) {
                         recordingFailed_ = true;
                         reportLine(meterChangeReport(change));
                     });
    // Rows are timed from the start of the run, as on standard output.
    if (recording) fleet.startRecording(std::move(recording), 0);
}

void ReaderPlan::attachSinks() {
    MeterFleet& fleet = run_.fleet();
    // Readings that go to a recording or a broker stay off standard output when asked for quiet.
    if (!(options_.quiet && (options_.broker || !options_.outputPath.isEmpty()))) {
        lines_.emplace(run_, options_.format, fleet.namesMeters());
    }
    if (options_.alarmLimits.any()) alarms_.emplace(run_, options_.exitOnAlarm, events_.get());
    counter_.emplace(run_, options_.count, lines_ ? &*lines_ : nullptr);
    if (options_.broker) mosquitto_ = std::make_unique<MosquittoLibrary>();
    if (options_.broker && options_.liveEnergy) energyKeeper_.emplace(defaultEnergyFolder());

    for (int index = 0; index < fleet.size(); ++index) {
        MeterSession& session = fleet.session(index);
        // The same limits watch every meter; each event names its meter's device.
        if (options_.alarmLimits.any()) session.setAlarmLimits(options_.alarmLimits);
        publishing_.push_back(std::make_unique<Publishing>());
        MqttSink& publishing = publishing_.back()->sink;
        if (energyKeeper_) publishing.setLiveEnergy(*options_.liveEnergy, &*energyKeeper_);
        // With limits, the broker has the alarm state from the start, "OFF" until one starts.
        publishing.setAlarmsWatched(options_.alarmLimits.any());
        session.attach(&publishing);
        if (server_) {
            serving_.push_back(
                std::make_unique<ServeSink>(*server_, fleet, index, options_.alarmLimits.any()));
            session.attach(serving_.back().get());
        }
        if (lines_) {
            standardOutput_.push_back(std::make_unique<StandardOutputSink>(*lines_, run_, index));
            session.attach(standardOutput_.back().get());
        }
        if (alarms_) session.attach(&*alarms_);
        session.attach(&*counter_);
    }

    if (!options_.broker) return;
    for (int index = 0; index < fleet.size(); ++index) {
        if (publisherStartsWithTheRun(index)) startPublisher(index, meterDeviceKnownAtStart(index));
    }
    // Otherwise the topic names the meter, known once it answers; the sink hears right after
    // that the meter was found, and from then on when it is lost and found.
    QObject::connect(&fleet, &MeterFleet::meterLinked, &run_, [this](int index) {
        if (publishing_[std::size_t(index)]->publisher) return;
        startPublisher(index, run_.fleet().meter(index).device);
    });
}

bool ReaderPlan::publisherStartsWithTheRun(int index) const {
    // One meter's topic is known before it answers when --topic gives it or the service's
    // instance or a single --port names its device: the retained status is then put right at
    // once, even while the meter is away (a reader that died with the broker down left "online"
    // there). Among several, so is every meter on a port mapped by --port (its name, so its topic,
    // is known): one mapped but absent would keep a previous run's "online". Home Assistant hears
    // of it only once it answers, and a port found by the host's scan gets its topic then too, so
    // that a port with no meter leaves nothing there.
    // One rule: the topic is known at start when it does not name the meter, or when the meter's
    // device (which names it) is known before it answers.
    const MeterFleet& fleet = run_.fleet();
    const bool topicNamesTheMeter = fleet.namesMeters() || options_.topicPrefix.isEmpty();
    return !topicNamesTheMeter || !meterDeviceKnownAtStart(index).isEmpty();
}

QString ReaderPlan::meterDeviceKnownAtStart(int index) const {
    // Among several, a meter's device is known when --port maps it; one meter's, when the
    // service's instance or a single --port names it.
    const MeterFleet& fleet = run_.fleet();
    if (!fleet.namesMeters()) return deviceKnownAtStart(options_);
    const QString device = fleet.meter(index).device;
    const bool mapped =
        std::any_of(options_.portOverrides.begin(), options_.portOverrides.end(),
                    [&device](const auto& mapping) { return mapping.second == device; });
    return mapped ? device : QString();
}

void ReaderPlan::startPublisher(int index, const QString& device) {
    const MeterFleet& fleet = run_.fleet();
    Publishing& publishing = *publishing_[std::size_t(index)];
    const PublisherSettings settings =
        fleet.namesMeters()
            ? severalMetersPublisherSettings(options_, password_, fleet.meter(index).name)
            : publisherSettings(options_, password_, device);
    publishing.publisher = std::make_unique<MqttPublisher>(*mosquitto_, settings);
    reportPublishing(*publishing.publisher, run_, options_);
    if (!serving_.empty()) {
        ServeSink* serving = serving_[std::size_t(index)].get();
        QObject::connect(publishing.publisher.get(), &MqttPublisher::readingsDropped, &run_,
                         [serving](qint64 total) { serving->setDroppedReadings(total); });
    }
    publishing.sink.setPublisher(publishing.publisher.get());
    publishing.publisher->start();
}

int ReaderPlan::conclude(int status) {
    // A run that was ended on purpose, or by the broker, keeps its own status.
    const auto failed = [&status] {
        if (status == 0) status = 1;
    };
    const bool namesMeters = run_.fleet().namesMeters();
    for (const std::unique_ptr<Publishing>& publishing : publishing_) {
        MqttPublisher* publisher = publishing->publisher.get();
        if (!publisher) continue;
        // Among several meters, each publisher's losses name its meter's topics.
        const QString whose =
            namesMeters ? QStringLiteral(" of ") + publisher->topicPrefix() : QString();
        publishing->sink.publishLiveFiguresNow();
        // What waits gets as long to reach the broker as the meter gets to answer.
        const auto drainTime = std::chrono::milliseconds(qint64(options_.timeoutSeconds * 1000));
        if (const std::size_t readings = publisher->finish(drainTime); readings > 0) {
            reportLine(QStringLiteral("%1 readings%2 were not published").arg(readings).arg(whose));
            failed();
        }
        if (const std::size_t events = publisher->unpublishedEvents(); events > 0) {
            reportLine(
                QStringLiteral("%1 alarm events%2 were not published").arg(events).arg(whose));
            failed();
        }
        if (const std::optional<QString> failure = publishing->sink.keepEnergy()) {
            reportLine(QStringLiteral("cannot keep the energy total in %1").arg(*failure));
            failed();
        }
    }
    // Closed before the sinks go: no reading comes after the run.
    run_.fleet().stopRecording();
    if (recordingFailed_ || (alarms_ && alarms_->failed())) failed();
    return status;
}
