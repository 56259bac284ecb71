#include "ui/window_publishing.h"

#include "publish/broker_url.h"
#include "publish/mqtt_publisher.h"
#include "publish/topics.h"
#include "session/meter_session.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSysInfo>
#include <chrono>

WindowPublishing::WindowPublishing(MeterSession& session, QObject* parent)
    : QObject(parent), session_(session) {
    session_.attach(&sink_);
}

WindowPublishing::~WindowPublishing() {
    session_.detach(&sink_);
    if (publisher_) (void)publisher_->finish(std::chrono::milliseconds(kDrainOnCloseMs));
}

void WindowPublishing::stop() {
    sink_.setPublisher(nullptr);
    if (publisher_) {
        (void)publisher_->finish(std::chrono::milliseconds(0));
        publisher_.reset();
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
        setState(State::BadSettings, tr("服务器地址“%1”有误：%2")
                                         .arg(redactedBrokerUrl(settings.brokerUrl), problem));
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
    publisherSettings.clientId = QStringLiteral("clampmeter-%1-window-%2")
                                     .arg(host)
                                     .arg(QCoreApplication::applicationPid());
    publisherSettings.username = settings.username;
    publisherSettings.caFile = settings.caFile;
    if (!settings.username.isEmpty()) {
        noDump_.emplace();
        KeptPassword kept = readPublishPassword();
        if (!kept.problem.isEmpty()) {
            noDump_.reset();
            setState(State::BadSettings, tr("无法读取密码文件“%1”：%2")
                                             .arg(publishPasswordPath(), kept.problem));
            return;
        }
        publisherSettings.password = std::move(kept.password);
    }
    broker_ = broker->text();
    if (!library_) library_ = std::make_unique<MosquittoLibrary>();
    publisher_ = std::make_unique<MqttPublisher>(*library_, std::move(publisherSettings));
    MqttPublisher* publisher = publisher_.get();
    connect(publisher, &MqttPublisher::connected, this,
            [this] { setState(State::Connected); });
    connect(publisher, &MqttPublisher::connectionLost, this,
            [this](const QString& reason) { setState(State::Unreachable, reason); });
    connect(publisher, &MqttPublisher::refused, this,
            [this](const QString& reason) { setState(State::Refused, reason); });
    connect(publisher, &MqttPublisher::publishRefused, this,
            [this](const QString& topic, const QString& reason) {
                setState(State::NotTaken, topic + QStringLiteral(": ") + reason);
            });
    connect(publisher, &MqttPublisher::takenOver, this, [this](const QString& clientId) {
        setState(State::Unreachable, tr("另一个客户端在用客户端标识 %1").arg(clientId));
    });
    publisher->setMeterOnline(session_.link().isLinked());
    sink_.setPublisher(publisher);
    setState(State::Connecting);
    publisher->start();
}

void WindowPublishing::setAlarmsWatched(bool watched) {
    sink_.setAlarmsWatched(watched);
}

void WindowPublishing::alarmEvent(const AlarmEventRow& row) {
    sink_.alarmEvent(row);
}

QString WindowPublishing::topicPrefix() const {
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
            return tr("已连接 %1，主题 %2").arg(broker_, topicPrefix());
        case State::Unreachable:
            return tr("无法连接 %1（%2），稍后重试").arg(broker_, detail_);
        case State::Refused:
            return tr("%1 拒绝连接（%2），已停止发布").arg(broker_, detail_);
        case State::NotTaken:
            return tr("%1 不接受发布的读数（%2）").arg(broker_, detail_);
    }
    return {};
}
