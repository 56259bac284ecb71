#include "ui/window_publishing.h"

#include "publish/broker_url.h"
#include "publish/topics.h"
#include "session/meter_fleet.h"
#include "session/meter_session.h"
#include "storage/alarm_events.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSysInfo>
#include <algorithm>
#include <chrono>

namespace {

// A copy of the password of its own for one publisher, which wipes it in place when it is done.
void ownPassword(PublisherSettings& settings) {
    if (!settings.password.isEmpty()) {
        settings.password = QByteArray(settings.password.constData(), settings.password.size());
    }
}

}  // namespace

WindowPublishing::WindowPublishing(MeterSession& session, QObject* parent)
    : QObject(parent), session_(session) {
    session_.attach(&sink_);
}

WindowPublishing::~WindowPublishing() {
    session_.detach(&sink_);
    if (fleet_) {
        for (int index = 0; index < int(fleetMeters_.size()); ++index) {
            fleet_->session(index).detach(fleetMeters_[std::size_t(index)].sink.get());
        }
    }
    // One wait for all: several meters' publishers share the time the close may take.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainOnCloseMs);
    const auto finish = [&deadline](MqttPublisher& publisher) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        (void)publisher.finish(std::max(left, std::chrono::milliseconds(0)));
    };
    if (publisher_) finish(*publisher_);
    for (FleetMeterPublishing& meter : fleetMeters_) {
        if (meter.publisher) finish(*meter.publisher);
    }
    stop();
}

void WindowPublishing::stop() {
    sink_.setPublisher(nullptr);
    if (publisher_) {
        (void)publisher_->finish(std::chrono::milliseconds(0));
        publisher_.reset();
    }
    for (FleetMeterPublishing& meter : fleetMeters_) {
        meter.sink->setPublisher(nullptr);
        if (meter.publisher) {
            (void)meter.publisher->finish(std::chrono::milliseconds(0));
            meter.publisher.reset();
        }
        meter.connected = false;
    }
    if (active_) {
        QByteArray& password = active_->password;
        if (!password.isEmpty()) password.fill('\0');
        active_.reset();
    }
    noDump_.reset();
}

void WindowPublishing::apply(const PublishSettings& settings) {
    stop();
    if (!settings.enabled) {
        setState(State::Off);
        return;
    }
    QString problem;
    const std::optional<BrokerAddress> broker = parseBrokerUrl(settings.brokerUrl, &problem);
    if (!broker) {
        setState(State::BadSettings,
                 tr("服务器地址“%1”有误：%2").arg(redactedBrokerUrl(settings.brokerUrl), problem));
        return;
    }
    if (!settings.caFile.isEmpty() && !QFileInfo(settings.caFile).isFile()) {
        setState(State::BadSettings,
                 tr("无法读取 CA 证书文件“%1”：没有这个文件").arg(settings.caFile));
        return;
    }
    PublisherSettings publisherSettings;
    publisherSettings.broker = *broker;
    const QString host = QSysInfo::machineHostName();
    publisherSettings.topicPrefix =
        settings.topicPrefix.isEmpty() ? defaultTopicPrefix(host) : settings.topicPrefix;
    // Its own client id: a window never takes the connection of a reader (or another window)
    // over.
    publisherSettings.clientId =
        QStringLiteral("clampmeter-%1-window-%2").arg(host).arg(QCoreApplication::applicationPid());
    publisherSettings.username = settings.username;
    publisherSettings.caFile = settings.caFile;
    if (!settings.username.isEmpty()) {
        noDump_.emplace();
        KeptPassword kept = readPublishPassword();
        if (!kept.problem.isEmpty()) {
            noDump_.reset();
            setState(State::BadSettings,
                     tr("无法读取密码文件“%1”：%2").arg(publishPasswordPath(), kept.problem));
            return;
        }
        publisherSettings.password = std::move(kept.password);
    }
    broker_ = broker->text();
    if (!library_) library_ = std::make_unique<MosquittoLibrary>();
    active_ = std::move(publisherSettings);
    startPublishers();
}

std::unique_ptr<MqttPublisher> WindowPublishing::makePublisher(PublisherSettings settings) {
    ownPassword(settings);
    auto publisher = std::make_unique<MqttPublisher>(*library_, std::move(settings));
    MqttPublisher* made = publisher.get();
    connect(made, &MqttPublisher::connected, this, [this, made] { meterConnected(made); });
    connect(made, &MqttPublisher::connectionLost, this, [this, made](const QString& reason) {
        for (FleetMeterPublishing& meter : fleetMeters_) {
            if (meter.publisher.get() == made) meter.connected = false;
        }
        setState(State::Unreachable, reason);
    });
    connect(made, &MqttPublisher::refused, this,
            [this](const QString& reason) { setState(State::Refused, reason); });
    connect(made, &MqttPublisher::publishRefused, this,
            [this](const QString& topic, const QString& reason) {
                setState(State::NotTaken, topic + QStringLiteral(": ") + reason);
            });
    connect(made, &MqttPublisher::takenOver, this, [this](const QString& clientId) {
        setState(State::Unreachable, tr("另一个客户端在用客户端标识 %1").arg(clientId));
    });
    return publisher;
}

// The publishers of the mode in force, from the active settings.
void WindowPublishing::startPublishers() {
    if (!active_) return;
    if (!fleet_) {
        publisher_ = makePublisher(*active_);
        MqttPublisher* publisher = publisher_.get();
        publisher->setMeterOnline(session_.link().isLinked());
        sink_.setPublisher(publisher);
        setState(State::Connecting);
        publisher->start();
        return;
    }
    // The meters seen so far get theirs now, the others when they are first linked.
    setState(State::NoMeterYet);
    for (int index = 0; index < int(fleetMeters_.size()); ++index) {
        if (fleetMeters_[std::size_t(index)].linkedOnce) startMeterPublisher(index);
    }
}

void WindowPublishing::startMeterPublisher(int index) {
    FleetMeterPublishing& meter = fleetMeters_[std::size_t(index)];
    if (!active_ || !fleet_ || meter.publisher) return;
    const QString name = fleet_->meter(index).name;
    PublisherSettings settings = *active_;
    settings.topicPrefix = meterTopicPrefix(active_->topicPrefix, name);
    settings.clientId = meterClientId(active_->clientId, name);
    meter.publisher = makePublisher(std::move(settings));
    meter.publisher->setMeterOnline(fleet_->session(index).link().isLinked());
    meter.sink->setPublisher(meter.publisher.get());
    if (state_ == State::NoMeterYet || state_ == State::Connected) setState(State::Connecting);
    meter.publisher->start();
}

void WindowPublishing::meterConnected(const MqttPublisher* publisher) {
    if (publisher == publisher_.get()) {
        setState(State::Connected);
        return;
    }
    bool all = true;
    for (FleetMeterPublishing& meter : fleetMeters_) {
        if (meter.publisher.get() == publisher) meter.connected = true;
        if (meter.publisher && !meter.connected) all = false;
    }
    // Connected once every meter's publisher is; until then it is still connecting.
    if (all) setState(State::Connected);
}

void WindowPublishing::publishFleet(MeterFleet* fleet) {
    if (fleet == fleet_.data() && (fleet || fleetMeters_.empty())) return;
    // The settings in force go on in the new mode.
    std::optional<PublisherSettings> settings = active_;
    std::optional<NoDumpWhileHoldingSecrets> noDump;
    if (settings && !settings->password.isEmpty()) {
        noDump.emplace();
        ownPassword(*settings);
    }
    stop();
    leaveFleet();
    fleet_ = fleet;
    if (fleet) {
        fleetMeters_.resize(std::size_t(fleet->size()));
        for (int index = 0; index < fleet->size(); ++index) {
            FleetMeterPublishing& meter = fleetMeters_[std::size_t(index)];
            meter.sink = std::make_unique<MqttSink>();
            meter.sink->setAlarmsWatched(alarmsWatched_);
            meter.linkedOnce = fleet->session(index).link().isLinked();
            fleet->session(index).attach(meter.sink.get());
        }
        // A fleet that goes without being taken back: its sessions (and the sinks' place on
        // them) are gone, and the window's own session is published again.
        connect(fleet, &QObject::destroyed, this, [this] { publishFleet(nullptr); });
        connect(fleet, &MeterFleet::meterLinked, this, [this](int index) {
            if (index < 0 || index >= int(fleetMeters_.size())) return;
            fleetMeters_[std::size_t(index)].linkedOnce = true;
            startMeterPublisher(index);
        });
    }
    if (settings) {
        active_ = std::move(settings);
        if (noDump) noDump_.emplace();
        startPublishers();
    } else {
        // Off or bad settings: as it was, said again for the mode.
        Q_EMIT stateChanged();
    }
}

void WindowPublishing::leaveFleet() {
    if (fleet_) {
        disconnect(fleet_, nullptr, this, nullptr);
        for (int index = 0; index < int(fleetMeters_.size()); ++index) {
            fleet_->session(index).detach(fleetMeters_[std::size_t(index)].sink.get());
        }
    }
    fleetMeters_.clear();
    fleet_ = nullptr;
}

int WindowPublishing::publishedMeters() const {
    if (!fleet_) return publisher_ ? 1 : 0;
    int count = 0;
    for (const FleetMeterPublishing& meter : fleetMeters_) {
        if (meter.publisher) ++count;
    }
    return count;
}

void WindowPublishing::setAlarmsWatched(bool watched) {
    alarmsWatched_ = watched;
    sink_.setAlarmsWatched(watched);
    for (FleetMeterPublishing& meter : fleetMeters_) meter.sink->setAlarmsWatched(watched);
}

void WindowPublishing::alarmEvent(const AlarmEventRow& row) {
    if (!fleet_) {
        sink_.alarmEvent(row);
        return;
    }
    for (int index = 0; index < int(fleetMeters_.size()); ++index) {
        const FleetMeter& meter = fleet_->meter(index);
        if (meter.name == row.meter || meter.device == row.meter) {
            fleetMeters_[std::size_t(index)].sink->alarmEvent(row);
            return;
        }
    }
}

QString WindowPublishing::topicPrefix() const {
    if (fleet_) return active_ ? active_->topicPrefix : QString();
    return publisher_ ? publisher_->topicPrefix() : QString();
}

void WindowPublishing::setState(State state, QString detail) {
    state_ = state;
    detail_ = std::move(detail);
    Q_EMIT stateChanged();
}

QString WindowPublishing::stateText() const {
    switch (state_) {
        case State::Off:
            return offText();
        case State::BadSettings:
            return tr("未发布（%1）").arg(detail_);
        case State::Connecting:
            return tr("正在连接 %1").arg(broker_);
        case State::Connected:
            if (fleet_) {
                return tr("已连接 %1，%2 个仪表，主题 %3/…")
                    .arg(broker_)
                    .arg(publishedMeters())
                    .arg(topicPrefix());
            }
            return tr("已连接 %1，主题 %2").arg(broker_, topicPrefix());
        case State::Unreachable:
            return tr("无法连接 %1（%2），稍后重试").arg(broker_, detail_);
        case State::Refused:
            return tr("%1 拒绝连接（%2），已停止发布").arg(broker_, detail_);
        case State::NotTaken:
            return tr("%1 不接受发布的读数（%2）").arg(broker_, detail_);
        case State::NoMeterYet:
            return tr("等待仪表连接后发布到 %1").arg(broker_);
    }
    return {};
}
