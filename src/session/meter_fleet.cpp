#include "session/meter_fleet.h"

#include "link/port_identity.h"

#include <QFileInfo>
#include <QSet>

namespace {

constexpr int kTickMs = 10;

// Two mappings stand for one device when their paths lead to the same file; a device that is not
// there now is known by its path as given.
QString deviceKey(const QString& device) {
    const QString canonical = QFileInfo(device).canonicalFilePath();
    return canonical.isEmpty() ? device : canonical;
}

}  // namespace

MeterFleet::MeterFleet(const PortMap& ports, MeterFleetOptions options, QObject* parent)
    : QObject(parent), options_(options) {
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
        FleetMeter meter;
        meter.port = port;
        meter.device = device;
        meter.identity = stablePortIdentity(device);
        meter.session = std::make_unique<MeterSession>(own, MeterSessionOptions{false});
        meters_.push_back(std::move(meter));
    }
    for (int index = 0; index < size(); ++index) {
        MeterLink& link = meters_[std::size_t(index)].session->link();
        connect(&link, &MeterLink::linkEstablished, this, [this, index] {
            FleetMeter& meter = meters_[std::size_t(index)];
            // The adapter's lasting name may only be there now that it is plugged in.
            const QString identity = meter.session->linkedIdentity();
            if (!identity.isEmpty() && identity != meter.identity) {
                meter.identity = identity;
                nameMeters();
            }
            Q_EMIT meterLinked(index, meter.name, meter.identity);
        });
        connect(&link, &MeterLink::linkLost, this, [this, index] {
            const FleetMeter& meter = meters_[std::size_t(index)];
            Q_EMIT meterLost(index, meter.name, meter.identity);
        });
    }
    nameMeters();
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kTickMs);
    connect(&timer_, &QTimer::timeout, this, &MeterFleet::tick);
}

MeterFleet::~MeterFleet() = default;

void MeterFleet::start() {
    for (FleetMeter& meter : meters_) meter.session->start();
    if (options_.runTimer) timer_.start();
}

void MeterFleet::tick() {
    // Each session steps on its own: one whose port failed this tick holds up no other.
    for (FleetMeter& meter : meters_) meter.session->tick();
    Q_EMIT ticked();
}

std::vector<int> MeterFleet::linkedMeters() const {
    std::vector<int> linked;
    for (int index = 0; index < size(); ++index) {
        if (meters_[std::size_t(index)].session->link().isLinked()) linked.push_back(index);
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
    QSet<QString> taken;
    for (int index = 0; index < size(); ++index) {
        FleetMeter& meter = meters_[std::size_t(index)];
        const QString wanted = names_.value(meter.identity, portShortName(meter.device));
        QString name = wanted;
        if (taken.contains(name)) {
            name = QStringLiteral("%1-%2").arg(wanted).arg(meter.port);
            const QString problem =
                QStringLiteral(
                    "the name %1 is given to more than one meter: the one on port %2 "
                    "(%3) is called %4")
                    .arg(wanted)
                    .arg(meter.port)
                    .arg(meter.device, name);
            if (!problems_.contains(problem)) tellProblem(problem);
        }
        taken.insert(name);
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
