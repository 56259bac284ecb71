#include "session/meter_fleet.h"

#include "link/port_identity.h"
#include "link/serial_comm.h"
#include "publish/topics.h"

#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <limits>

namespace {

constexpr int kTickMs = 10;
// Woken later than this (the machine slept, the process was stopped), the steps go on from now,
// as a timer that missed its turns would, instead of all the missed ones at once.
constexpr qint64 kMostStepsLate = 200;

// Two mappings stand for one device when their paths lead to the same file; a device that is not
// there now is known by its path as given.
QString deviceKey(const QString& device) {
    const QString canonical = QFileInfo(device).canonicalFilePath();
    return canonical.isEmpty() ? device : canonical;
}

}  // namespace

SessionFactory serialSessions(const MeterModel& model) {
    return [&model](const PortMap& ports, std::shared_ptr<const SteadyClock> clock) {
        return std::make_unique<MeterSession>(std::make_unique<SerialComm>(ports), model,
                                              std::move(clock));
    };
}

MeterFleet::MeterFleet(const PortMap& ports, FleetMode mode, MeterFleetOptions options,
                       QObject* parent)
    : QObject(parent),
      mode_(mode),
      runTimer_(options.runTimer),
      clock_(options.clock ? std::move(options.clock) : std::make_shared<const SteadyClock>()),
      wakeTimer_(options.wakeTimer ? std::move(options.wakeTimer)
                                   : std::make_shared<QtWakeTimer>()) {
    const SessionFactory makeSession =
        options.makeSession ? options.makeSession : serialSessions(*meterModels().front());
    if (mode_ == FleetMode::FirstMeter) {
        addSession(0, QString(), ports, makeSession);
    } else {
        QHash<QString, int> portOfDevice;
        for (int port = PortMap::kFirstPort; port <= PortMap::kLastPort; ++port) {
            const QString device = ports.deviceFor(port);
            if (device.isEmpty()) continue;
            const QString key = deviceKey(device);
            if (const auto first = portOfDevice.constFind(key); first != portOfDevice.constEnd()) {
                problems_ << QStringLiteral("ports %1 and %2 both lead to %3: only port %1 is read")
                                 .arg(*first)
                                 .arg(port)
                                 .arg(key);
                continue;
            }
            portOfDevice.insert(key, port);
            // The session sees its own port alone, under the same number, so the probe it sends
            // names the port as it always does.
            PortMap own = PortMap::empty();
            own.setDevice(port, device);
            addSession(port, device, own, makeSession);
        }
    }
    nameMeters();
    wakeTimer_->setWake([this] { wake(); });
}

MeterFleet::~MeterFleet() {
    wakeTimer_->setWake(nullptr);
    wakeTimer_->disarm();
    // The sessions go before the recording they write into.
    meters_.clear();
}

void MeterFleet::addSession(int port, const QString& device, const PortMap& ports,
                            const SessionFactory& makeSession) {
    FleetMeter meter;
    meter.port = port;
    meter.device = device;
    meter.identity = device.isEmpty() ? QString() : stablePortIdentity(device);
    meter.session = makeSession(ports, clock_);
    const int index = size();
    MeterSession& session = *meter.session;
    meters_.push_back(std::move(meter));
    connect(&session, &MeterSession::linked, this, [this, index] { onLinked(index); });
    connect(&session, &MeterSession::lost, this, [this, index] {
        const FleetMeter& lost = meters_[std::size_t(index)];
        Q_EMIT meterLost(index, lost.name, lost.identity);
    });
    connect(&session, &MeterSession::recordingEndedByMeterChange, this,
            &MeterFleet::recordingEndedByMeterChange);
    // Queued: the frames are handed on once the line's own read handler has returned, in the
    // same turn of the event loop.
    connect(
        &session, &MeterSession::framesArrived, this, [this, index] { onFramesArrived(index); },
        Qt::QueuedConnection);
    connect(&session, &MeterSession::dueChanged, this, &MeterFleet::armWake);
}

void MeterFleet::onLinked(int index) {
    FleetMeter& meter = meters_[std::size_t(index)];
    // The adapter's lasting name may only be there now that it is plugged in; with one session
    // over the whole map, the meter is whichever answered.
    const QString identity = meter.session->linkedIdentity();
    if (mode_ == FleetMode::FirstMeter) meter.device = meter.session->linkedDevice();
    if (!identity.isEmpty() && identity != meter.identity) meter.identity = identity;
    nameMeters();
    Q_EMIT meterLinked(index, meter.name, meter.identity);
}

void MeterFleet::start() {
    for (FleetMeter& meter : meters_) meter.session->start();
    if (!runTimer_) return;
    running_ = true;
    originMs_ = clock_->elapsedMs();
    stepsRun_ = 0;
    armWake();
}

void MeterFleet::stop() {
    stopTimer();
    stopRecording();
    for (FleetMeter& meter : meters_) meter.session->stop();
}

void MeterFleet::stopTimer() {
    running_ = false;
    wakeTimer_->disarm();
}

void MeterFleet::tick() {
    // Each session steps on its own: one whose port failed this step holds up no other.
    for (FleetMeter& meter : meters_) (void)meter.session->tick();
    ++stepsRun_;
}

void MeterFleet::wake() {
    runDueSteps();
    armWake();
}

void MeterFleet::runDueSteps() {
    if (!running_) return;
    qint64 due = (clock_->elapsedMs() - originMs_) / kTickMs;
    if (due - stepsRun_ > kMostStepsLate) {
        originMs_ += (due - stepsRun_ - 1) * kTickMs;
        due = stepsRun_ + 1;
    }
    // A step may end the run (a reader that has read enough): the rest are not run.
    while (running_ && stepsRun_ < due) tick();
}

void MeterFleet::armWake() {
    if (!running_ || meters_.empty()) return;
    qint64 steps = std::numeric_limits<int>::max();
    std::optional<qint64> silenceMs;
    for (const FleetMeter& meter : meters_) {
        steps = std::min<qint64>(steps, meter.session->ticksUntilDue());
        if (const std::optional<qint64> due = meter.session->silenceDueMs()) {
            silenceMs = silenceMs ? std::min(*silenceMs, *due) : *due;
        }
    }
    qint64 atMs = originMs_ + (stepsRun_ + steps) * kTickMs;
    if (silenceMs) {
        // The first step on or after it checks the silence.
        const qint64 step =
            std::max(stepsRun_ + 1, (*silenceMs - originMs_ + kTickMs - 1) / kTickMs);
        atMs = std::min(atMs, originMs_ + step * kTickMs);
    }
    wakeTimer_->arm(std::max<qint64>(0, atMs - clock_->elapsedMs()));
}

void MeterFleet::onFramesArrived(int index) {
    if (!running_) return;
    // What was due before the frames came goes first, so the order of events stays as the
    // steps would have made it.
    runDueSteps();
    if (running_) meters_[std::size_t(index)].session->handOnNow();
    armWake();
}

int MeterFleet::indexOf(const MeterSession* session) const {
    for (int index = 0; index < size(); ++index) {
        if (meters_[std::size_t(index)].session.get() == session) return index;
    }
    return -1;
}

std::vector<int> MeterFleet::linkedMeters() const {
    std::vector<int> linked;
    for (int index = 0; index < size(); ++index) {
        if (meters_[std::size_t(index)].session->isLinked()) linked.push_back(index);
    }
    return linked;
}

void MeterFleet::setName(const QString& identity, const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        names_.remove(identity);
    } else {
        names_.insert(identity, trimmed);
    }
    nameMeters();
}

void MeterFleet::nameMeters() {
    // Names are told apart as a topic level holds them: two names that differ only in characters
    // a topic cannot hold (L/1, L_1, L+1) would publish to one topic under one client id.
    QHash<QString, QString> taken;  // topic level -> the name that has it
    for (int index = 0; index < size(); ++index) {
        FleetMeter& meter = meters_[std::size_t(index)];
        const QString wanted = names_.value(meter.identity, portShortName(meter.device));
        QString name = wanted;
        const auto holder = taken.constFind(meterTopicLevel(name));
        if (holder != taken.constEnd()) {
            name = QStringLiteral("%1-%2").arg(wanted).arg(meter.port);
            const QString clash =
                *holder == wanted
                    ? QStringLiteral("the name %1 is given to more than one meter").arg(wanted)
                    : QStringLiteral("the names %1 and %2 are one in MQTT topics and client ids")
                          .arg(*holder, wanted);
            const QString problem = QStringLiteral("%1: the one on port %2 (%3) is called %4")
                                        .arg(clash)
                                        .arg(meter.port)
                                        .arg(meter.device, name);
            if (!problems_.contains(problem)) tellProblem(problem);
        }
        taken.insert(meterTopicLevel(name), name);
        // Among several meters the events name each meter as everything else does.
        meter.session->setEventName(namesMeters() ? name : QString());
        if (name != meter.name) {
            const bool named = !meter.name.isEmpty();
            meter.name = name;
            if (named) Q_EMIT meterRenamed(index, name);
        }
    }
}

void MeterFleet::tellProblem(const QString& text) {
    problems_ << text;
    Q_EMIT problemFound(text);
}

// --- the recording ---

RecordingFile::Format recordingFormatFor(FleetMode mode) {
    return mode == FleetMode::EachPort ? RecordingFile::Format::SeveralMetersCsv
                                       : RecordingFile::Format::Csv;
}

void MeterFleet::startRecording(std::unique_ptr<RecordingFile> file, qint64 originMs) {
    if (!file) return;
    stopRecording();
    recording_ = std::make_unique<RecordingWriter>(std::move(file), originMs);
    RecordingWriter& writer = *recording_;
    connect(&writer, &RecordingWriter::rowWritten, this, &MeterFleet::recordingRowWritten);
    connect(&writer, &RecordingWriter::restarted, this,
            [this, &writer] { Q_EMIT recordingRestarted(writer.path()); });
    connect(&writer, &RecordingWriter::failed, this, &MeterFleet::recordingFailed);
    // Every session leaves the recording first (their statistics freeze), then it is said.
    for (FleetMeter& meter : meters_) meter.session->joinRecording(writer, meter.name);
    connect(&writer, &RecordingWriter::ended, this, [this] { Q_EMIT recordingChanged(false); });
    Q_EMIT recordingChanged(true);
}

void MeterFleet::stopRecording() {
    if (recording_) recording_->stop();
}
