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

// The broker has a meter's alarm state only while high or low limits judge it: reporting a
// silence alone makes events, not a state.
[[nodiscard]] bool limitsWatched(const MeterSession& session) {
    const AlarmRule* rule = session.alarmRule();
    return rule && rule->limits().any();
}

}  // namespace

// The publisher words its reasons for the reader's standard error, in English; the window says the
// ones it knows in its own language. A reason it does not know (the system's or the library's own
// words) is shown as it came.
QString WindowPublishing::reasonText(const QString& reason) {
    struct Known {
        const char* reason;
        const char* text;
    };
    static const Known kWhole[] = {
        {"the connection was lost", QT_TR_NOOP("连接中断")},
        {"the host name cannot be resolved", QT_TR_NOOP("无法解析主机名")},
        {"no answer from the broker", QT_TR_NOOP("服务器没有应答")},
        {"the broker is unavailable", QT_TR_NOOP("服务器暂不可用")},
        {"another client with the same client id took over",
         QT_TR_NOOP("另一个客户端用同一客户端标识接管了连接")},
        {"the broker refused the connection: bad user name or password, or not authorised",
         QT_TR_NOOP("服务器拒绝连接：用户名或密码有误，或未获授权")},
        {"the broker refused the connection: client id rejected",
         QT_TR_NOOP("服务器拒绝连接：不接受客户端标识")},
        {"the broker refused the connection: this client is banned",
         QT_TR_NOOP("服务器拒绝连接：此客户端已被禁止")},
        {"the broker refused the connection: protocol version not accepted",
         QT_TR_NOOP("服务器拒绝连接：不接受协议版本")},
        {"Connection refused", QT_TR_NOOP("连接被拒绝")},
        {"the broker's certificate has expired", QT_TR_NOOP("服务器的证书已过期")},
        {"the broker's certificate is not valid yet", QT_TR_NOOP("服务器的证书尚未生效")},
        {"the broker's certificate is not signed by a trusted CA (see --cafile)",
         QT_TR_NOOP("服务器的证书不是受信任的 CA 签发的（见 CA 证书文件）")},
    };
    for (const Known& known : kWhole) {
        if (reason == QLatin1String(known.reason)) return tr(known.text);
    }
    // A certificate's reason after a lead of its own: the lead in the window's words.
    static const Known kLeads[] = {
        {"TLS failed: certificate verify failed: ", QT_TR_NOOP("TLS 失败：证书验证未通过：%1")},
        {"TLS failed: ", QT_TR_NOOP("TLS 失败：%1")},
        {"the broker's certificate is not for the host ", QT_TR_NOOP("服务器的证书不是主机 %1 的")},
    };
    for (const Known& known : kLeads) {
        if (reason.startsWith(QLatin1String(known.reason))) {
            return tr(known.text).arg(reasonText(reason.mid(int(qstrlen(known.reason)))));
        }
    }
    return reason;
}

WindowPublishing::WindowPublishing(QObject* parent) : QObject(parent) {}

WindowPublishing::~WindowPublishing() {
    if (fleet_) {
        for (int index = 0; index < int(meters_.size()); ++index) {
            fleet_->session(index).detach(meters_[std::size_t(index)].sink.get());
        }
    }
    // One wait for all: several meters' publishers share the time the close may take.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainOnCloseMs);
    for (MeterPublishing& meter : meters_) {
        if (!meter.publisher) continue;
        // The broker keeps the energy total the window keeps.
        meter.sink->publishLiveFiguresNow();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        (void)meter.publisher->finish(std::max(left, std::chrono::milliseconds(0)));
    }
    stop();
}

void WindowPublishing::stop() {
    for (MeterPublishing& meter : meters_) {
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
    // Counted from the next reading on; a change of voltage keeps what was counted and starts anew.
    std::optional<EnergyRates> rates;
    if (settings.enabled && settings.voltage > 0)
        rates = EnergyRates{settings.voltage, settings.powerFactor};
    const bool sameRates = rates.has_value() == liveEnergy_.has_value() &&
                           (!rates || (rates->voltage == liveEnergy_->voltage &&
                                       rates->powerFactor == liveEnergy_->powerFactor));
    liveEnergy_ = rates;
    if (!sameRates) {
        for (MeterPublishing& meter : meters_)
            meter.sink->setLiveEnergy(liveEnergy_, &energyKeeper_);
    }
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
    // Kept settings may have been written by hand: the prefix is checked as the dialog does.
    if (!settings.topicPrefix.isEmpty()) {
        problem = topicPrefixProblem(settings.topicPrefix);
        if (!problem.isEmpty()) {
            setState(State::BadSettings,
                     tr("主题前缀“%1”有误：%2").arg(settings.topicPrefix, problem));
            return;
        }
    }
    if (!settings.caFile.isEmpty() && !QFileInfo(settings.caFile).isFile()) {
        setState(State::BadSettings,
                 tr("无法读取 CA 证书文件“%1”：没有这个文件").arg(settings.caFile));
        return;
    }
    PublisherSettings publisherSettings;
    publisherSettings.broker = *broker;
    const QString host = QSysInfo::machineHostName();
    prefixGiven_ = !settings.topicPrefix.isEmpty();
    publisherSettings.topicPrefix =
        settings.topicPrefix.isEmpty() ? defaultTopicPrefix(host) : settings.topicPrefix;
    publisherSettings.haDiscovery = settings.haDiscovery;
    // Its own client id: a window never takes the connection of a reader (or another window)
    // over.
    publisherSettings.clientId =
        QStringLiteral("clampmeter-%1-window-%2").arg(host).arg(QCoreApplication::applicationPid());
    publisherSettings.username = settings.username;
    publisherSettings.caFile = settings.caFile;
    publisherSettings.withEnergy = liveEnergy_.has_value();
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
        for (MeterPublishing& meter : meters_) {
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

// The publishers of the meters that may be published now, from the active settings; the others
// get theirs when they are first linked.
void WindowPublishing::startPublishers() {
    if (!active_ || !fleet_) return;
    setState(State::NoMeterYet);
    for (int index = 0; index < int(meters_.size()); ++index) {
        if (publishable(index)) startMeterPublisher(index);
    }
}

// The reader's topics: one meter under the prefix given, else under the host's default and its
// port's lasting name; several meters each under a level of its name below the prefix (given or
// the host's default). A topic that names the meter is known once the meter is linked (a port
// with no meter then leaves nothing at the broker).
std::optional<QString> WindowPublishing::meterTopic(int index) const {
    const FleetMeter& meter = fleet_->meter(index);
    const bool namesMeter = fleet_->namesMeters() || !prefixGiven_;
    if (!namesMeter) return active_->topicPrefix;
    if (!meters_[std::size_t(index)].linkedOnce) return std::nullopt;
    if (fleet_->namesMeters()) return meterTopicPrefix(active_->topicPrefix, meter.name);
    if (meter.device.isEmpty()) return std::nullopt;
    return defaultTopicPrefix(QSysInfo::machineHostName(), meterPortName(meter.device));
}

bool WindowPublishing::publishable(int index) const {
    return meterTopic(index).has_value();
}

void WindowPublishing::startMeterPublisher(int index) {
    MeterPublishing& meter = meters_[std::size_t(index)];
    if (!active_ || !fleet_ || meter.publisher) return;
    const std::optional<QString> topic = meterTopic(index);
    if (!topic) return;
    PublisherSettings settings = *active_;
    settings.topicPrefix = *topic;
    // Several meters: each with a client id of its own; one meter: the window's own.
    if (fleet_->namesMeters()) {
        settings.clientId = meterClientId(active_->clientId, fleet_->meter(index).name);
    }
    meter.publisher = makePublisher(std::move(settings));
    meter.publisher->setMeterOnline(fleet_->session(index).isLinked());
    meter.sink->setPublisher(meter.publisher.get());
    if (state_ == State::NoMeterYet || state_ == State::Connected) setState(State::Connecting);
    meter.publisher->start();
}

void WindowPublishing::meterConnected(const MqttPublisher* publisher) {
    bool all = true;
    for (MeterPublishing& meter : meters_) {
        if (meter.publisher.get() == publisher) meter.connected = true;
        if (meter.publisher && !meter.connected) all = false;
    }
    // Connected once every meter's publisher is; until then it is still connecting.
    if (all) setState(State::Connected);
}

void WindowPublishing::useFleet(MeterFleet* fleet) {
    if (fleet == fleet_) return;
    // The settings in force go on with the new fleet.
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
        meters_.resize(std::size_t(fleet->size()));
        for (int index = 0; index < fleet->size(); ++index) {
            MeterPublishing& meter = meters_[std::size_t(index)];
            MeterSession& session = fleet->session(index);
            meter.sink = std::make_unique<MqttSink>();
            meter.sink->setAlarmsWatched(limitsWatched(session));
            if (liveEnergy_) meter.sink->setLiveEnergy(liveEnergy_, &energyKeeper_);
            meter.linkedOnce = session.isLinked();
            session.attach(meter.sink.get());
        }
        connect(fleet, &MeterFleet::meterLinked, this, [this](int index) {
            if (index < 0 || index >= int(meters_.size())) return;
            meters_[std::size_t(index)].linkedOnce = true;
            startMeterPublisher(index);
        });
    }
    if (settings && fleet) {
        active_ = std::move(settings);
        if (noDump) noDump_.emplace();
        startPublishers();
    } else if (settings) {
        // Kept until a fleet comes.
        active_ = std::move(settings);
        if (noDump) noDump_.emplace();
    } else {
        // Off or bad settings: as it was, said again for the fleet.
        Q_EMIT stateChanged();
    }
}

void WindowPublishing::leaveFleet() {
    if (fleet_) {
        disconnect(fleet_, nullptr, this, nullptr);
        for (int index = 0; index < int(meters_.size()); ++index) {
            fleet_->session(index).detach(meters_[std::size_t(index)].sink.get());
        }
    }
    meters_.clear();
    fleet_ = nullptr;
}

int WindowPublishing::publishedMeters() const {
    return int(std::count_if(meters_.begin(), meters_.end(), [](const MeterPublishing& meter) {
        return meter.publisher != nullptr;
    }));
}

void WindowPublishing::showAlarmsWatched() {
    for (int index = 0; index < int(meters_.size()); ++index) {
        meters_[std::size_t(index)].sink->setAlarmsWatched(limitsWatched(fleet_->session(index)));
    }
}

QString WindowPublishing::topicPrefix() const {
    // One meter's is its publisher's, once its topic is known.
    if (fleet_ && !fleet_->namesMeters() && !meters_.empty() && meters_.front().publisher) {
        return meters_.front().publisher->topicPrefix();
    }
    return active_ ? active_->topicPrefix : QString();
}

void WindowPublishing::setState(State state, QString detail) {
    state_ = state;
    detail_ = std::move(detail);
    Q_EMIT stateChanged();
}

WindowPublishing::Phase WindowPublishing::phase() const {
    switch (state_) {
        case State::Off:
            return Phase::Off;
        case State::Connecting:
            return Phase::Connecting;
        case State::Connected:
            return Phase::Publishing;
        case State::Unreachable:
            return Phase::Retrying;
        case State::BadSettings:
            return Phase::Unusable;
        case State::Refused:
        case State::NotTaken:
            return Phase::Refused;
        case State::NoMeterYet:
            return Phase::Waiting;
    }
    return Phase::Off;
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
            if (fleet_ && fleet_->namesMeters()) {
                return tr("已连接 %1，%2 个仪表，主题 %3/…")
                    .arg(broker_)
                    .arg(publishedMeters())
                    .arg(topicPrefix());
            }
            return tr("已连接 %1，主题 %2").arg(broker_, topicPrefix());
        case State::Unreachable:
            return tr("无法连接 %1（%2），稍后重试").arg(broker_, reasonText(detail_));
        case State::Refused:
            return tr("%1 拒绝连接（%2），已停止发布").arg(broker_, reasonText(detail_));
        case State::NotTaken:
            return tr("%1 不接受发布的读数（%2）").arg(broker_, detail_);
        case State::NoMeterYet:
            return tr("等待仪表连接后发布到 %1").arg(broker_);
    }
    return {};
}
