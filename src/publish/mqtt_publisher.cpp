#include "publish/mqtt_publisher.h"

#include "publish/reconnect_policy.h"

#include <QMetaObject>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include <mosquitto.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxInFlight = 10;  // below libmosquitto's own window of 20
// Alarm events come a few an hour at most; this many wait for a broker that is away.
constexpr std::size_t kEventCapacity = 1000;
constexpr std::size_t kMaxEventsInFlight = 5;
// A backlog (readings kept while the broker was away) goes out at most this fast: the broker
// passes QoS 1 messages on at once, and a subscriber that takes them more slowly would overflow
// its queue there (mosquitto keeps 1000 by default, then drops). Fifty times the meter's own rate;
// live readings, two a second, never wait for it.
constexpr double kDrainPerSecond = 100.0;
constexpr double kDrainBurst = 20.0;
// How soon a stop is noticed; a new reading wakes the loop at once (libmosquitto's own wake-up
// when a message is queued from another thread).
constexpr int kLoopTimeoutMs = 100;
constexpr auto kConnectTimeout = std::chrono::seconds(15);

// MQTT 5 reason codes this publisher acts on.
constexpr int kUnsupportedProtocolVersion = 0x84;
constexpr int kSessionTakenOver = 0x8E;
constexpr int kV3UnacceptableProtocol = 1;

// Why the broker turned the connection away, and whether that is final: bad credentials, not
// authorised, banned or a client id it will not take are not mended by trying again; a busy or
// unavailable broker may be.
struct ConnackVerdict {
    QString text;
    bool final = false;
};

[[nodiscard]] ConnackVerdict connackVerdict(int code, bool mqtt5) {
    const QString credentials = QStringLiteral(
        "the broker refused the connection: bad user name or password, or not authorised");
    if (!mqtt5) {
        switch (code) {
            case 1:
                return {QStringLiteral("the broker refused the connection: protocol version not "
                                       "accepted"),
                        true};
            case 2:
                return {QStringLiteral("the broker refused the connection: client id rejected"),
                        true};
            case 3:
                return {QStringLiteral("the broker is unavailable"), false};
            case 4:
            case 5:
                return {credentials, true};
            default:
                return {QStringLiteral("the broker refused the connection (code %1)").arg(code),
                        false};
        }
    }
    switch (code) {
        case 0x85:
            return {QStringLiteral("the broker refused the connection: client id rejected"), true};
        case 0x86:
        case 0x87:
        case 0x8C:  // bad authentication method
            return {credentials, true};
        case 0x8A:
            return {QStringLiteral("the broker refused the connection: this client is banned"),
                    true};
        default:
            return {QStringLiteral("the broker refused the connection: %1")
                        .arg(QString::fromUtf8(mosquitto_reason_string(code))),
                    false};
    }
}

// The broker's certificate failed OpenSSL's verification: why, in words a user can act on.
[[nodiscard]] QString verificationFailure(long result, const QString& host) {
    QString why;
    switch (result) {
        // libmosquitto checks the host name itself once OpenSSL has found the chain sound, and a
        // mismatch there is the one refusal it leaves without a reason of its own.
        case X509_V_ERR_UNSPECIFIED:
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            why = QStringLiteral("the broker's certificate is not for the host %1").arg(host);
            break;
        case X509_V_ERR_CERT_HAS_EXPIRED:
            why = QStringLiteral("the broker's certificate has expired");
            break;
        case X509_V_ERR_CERT_NOT_YET_VALID:
            why = QStringLiteral("the broker's certificate is not valid yet");
            break;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            why = QStringLiteral(
                "the broker's certificate is not signed by a trusted CA (see --cafile)");
            break;
        default:
            why = QString::fromUtf8(X509_verify_cert_error_string(result));
            break;
    }
    return QStringLiteral("certificate verify failed: ") + why;
}

}  // namespace

MosquittoLibrary::MosquittoLibrary() {
    mosquitto_lib_init();
}
MosquittoLibrary::~MosquittoLibrary() {
    mosquitto_lib_cleanup();
}

// One attempt at a connection: the libmosquitto client and what its callbacks have told us. Lives
// on the worker thread only.
struct MqttPublisher::Connection {
    explicit Connection(MqttPublisher* owner) : owner(owner) {}
    ~Connection() {
        if (mosq) mosquitto_destroy(mosq);
    }

    MqttPublisher* owner;
    mosquitto* mosq = nullptr;
    std::optional<int> connackCode;
    bool connected = false;
    Clock::time_point connectedAt;
    bool mqtt5 = true;
    std::optional<int> disconnectReason;   // from the broker's DISCONNECT (MQTT 5)
    QString lastLibraryError;              // libmosquitto's own words, e.g. OpenSSL's reason
    std::optional<QString> verifyFailure;  // the broker's certificate failed verification
    std::map<int, QString> otherTopics;    // message id -> topic, for what is not a reading
    std::set<int> forgetIds;               // forget: clears not yet acknowledged
    bool forgetSent = false;
    bool subscribed = false;
    std::optional<bool> statusPublished;  // what this connection last sent as the status
    std::optional<bool> alarmPublished;   // ... and as the alarm state
    bool alarmCleared = false;            // ... or emptied it, without limits
    std::optional<qint64> droppedPublished;
    QByteArray demandPublished;  // what this connection last sent as the demand and the energy
    QByteArray energyPublished;
    bool discoverySent = false;
    int finalStatusId = -1;
    bool finalStatusAcknowledged = false;

    // A certificate that is not trusted, or a CA file that cannot be used, is no passing fault;
    // a handshake cut short (a broker at its connection limit or restarting, a plain port) is.
    [[nodiscard]] bool isDefiniteTlsRefusal(int code) const {
        return code == MOSQ_ERR_TLS &&
               (verifyFailure || lastLibraryError.contains(QLatin1String("Unable to load")));
    }

    [[nodiscard]] QString describe(int code, int savedErrno) const {
        switch (code) {
            case MOSQ_ERR_ERRNO:
                return QString::fromLocal8Bit(std::strerror(savedErrno));
            case MOSQ_ERR_TLS:
                if (verifyFailure) return QStringLiteral("TLS failed: ") + *verifyFailure;
                return QStringLiteral("TLS failed: ") + (lastLibraryError.isEmpty()
                                                             ? QStringLiteral("handshake refused")
                                                             : lastLibraryError);
            case MOSQ_ERR_EAI:
                return QStringLiteral("the host name cannot be resolved");
            case MOSQ_ERR_CONN_LOST:
                return QStringLiteral("the connection was lost");
            default:
                return QString::fromUtf8(mosquitto_strerror(code));
        }
    }
};

MqttPublisher::MqttPublisher(const MosquittoLibrary& /*library*/, PublisherSettings settings,
                             QObject* parent)
    : QObject(parent),
      settings_(std::move(settings)),
      topics_(topicsUnder(settings_.topicPrefix)),
      queue_(settings_.queueCapacity),
      events_(kEventCapacity) {}

MqttPublisher::~MqttPublisher() {
    finish(std::chrono::milliseconds(0));
}

void MqttPublisher::start() {
    if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
}

void MqttPublisher::publishReading(const QByteArray& json) {
    bool overflowing = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const qint64 droppedBefore = queue_.droppedTotal();
        queue_.push(json);
        if (queue_.droppedTotal() > droppedBefore && !overflowReported_) {
            overflowReported_ = true;
            overflowing = true;
        }
        // Sent from here at once: libmosquitto wakes its loop on the worker to write it.
        if (live_ && !stopping_) pump(*live_);
    }
    if (overflowing) Q_EMIT queueOverflowing(settings_.queueCapacity);
}

void MqttPublisher::setMeterOnline(bool online) {
    std::lock_guard<std::mutex> lock(mutex_);
    meterOnline_ = online;
    everOnline_ = everOnline_ || online;
    if (live_ && !stopping_) pump(*live_);
}

void MqttPublisher::setAlarmsWatched(bool watched) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!watched) {
        if (alarmOn_.has_value()) alarmOn_ = false;
    } else if (!alarmOn_.has_value()) {
        alarmOn_ = false;
        // Announced again, now with the alarm's binary sensor.
        if (live_) live_->discoverySent = false;
    }
    if (live_ && !stopping_) pump(*live_);
}

void MqttPublisher::setAlarmOn(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!alarmOn_.has_value()) return;  // not watched: PREFIX/alarm is not ours to set
    alarmOn_ = on;
    if (live_ && !stopping_) pump(*live_);
}

void MqttPublisher::publishAlarmEvent(const QByteArray& json) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push(json);
    if (live_ && !stopping_) pump(*live_);
}

void MqttPublisher::publishLiveFigures(const QByteArray& demandJson, const QByteArray& energyJson) {
    std::lock_guard<std::mutex> lock(mutex_);
    demand_ = demandJson;
    energy_ = energyJson;
    if (live_ && !stopping_) pump(*live_);
}

std::size_t MqttPublisher::unpublishedEvents() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_.size() + std::size_t(refusedEvents_);
}

std::size_t MqttPublisher::finish(std::chrono::milliseconds drainTime) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!stopping_) {
            stopping_ = true;
            drainDeadline_ = Clock::now() + drainTime;
        }
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    // The password is of no more use: leave no copy of it in this process's memory.
    QByteArray& password = settings_.password;
    if (!password.isEmpty()) {
        password.fill('\0');
        password.clear();
    }
    return queue_.size() + std::size_t(refusedReadings_);
}

MqttPublisher::Outcome MqttPublisher::untrustedCertificate() const {
    return settings_.retryUntrustedCertificate ? Outcome::UntrustedCertificate : Outcome::Fatal;
}

bool MqttPublisher::finishedTrying() const {
    // Called with mutex_ held, once stopping.
    return (queue_.isEmpty() && events_.isEmpty()) || Clock::now() >= drainDeadline_;
}

void MqttPublisher::notify(std::function<void()> signal) {
    QMetaObject::invokeMethod(this, std::move(signal), Qt::QueuedConnection);
}

void MqttPublisher::refusedMessage(Connection& c, int messageId, int reasonCode) {
    // Called with mutex_ held.
    QString topic;
    if (queue_.acknowledge(messageId)) {
        ++refusedReadings_;
        topic = topics_.reading;
    } else if (events_.acknowledge(messageId)) {
        ++refusedEvents_;
        topic = topics_.event;
    } else {
        const auto other = c.otherTopics.find(messageId);
        if (other == c.otherTopics.end()) return;
        topic = other->second;
    }
    const QString reason = QString::fromUtf8(mosquitto_reason_string(reasonCode));
    if (!refusalsTold_.insert({topic, reason}).second) return;
    notify([this, topic, reason] { Q_EMIT publishRefused(topic, reason); });
}

QString MqttPublisher::configure(Connection& c) const {
    mosquitto_connect_v5_callback_set(
        c.mosq, [](mosquitto*, void* object, int code, int, const mosquitto_property*) {
            static_cast<Connection*>(object)->connackCode = code;
        });
    mosquitto_disconnect_v5_callback_set(
        c.mosq, [](mosquitto*, void* object, int code, const mosquitto_property*) {
            auto* connection = static_cast<Connection*>(object);
            if (!connection->disconnectReason) connection->disconnectReason = code;
        });
    mosquitto_publish_v5_callback_set(c.mosq, [](mosquitto*, void* object, int messageId,
                                                 int reasonCode, const mosquitto_property*) {
        auto* connection = static_cast<Connection*>(object);
        if (messageId == connection->finalStatusId) connection->finalStatusAcknowledged = true;
        MqttPublisher* owner = connection->owner;
        std::lock_guard<std::mutex> lock(owner->mutex_);
        connection->forgetIds.erase(messageId);
        // 0x80 and above: the broker did not take the message (an ACL, a quota, ...).
        if (reasonCode >= 0x80) {
            owner->refusedMessage(*connection, messageId, reasonCode);
        } else if (!owner->queue_.acknowledge(messageId)) {
            owner->events_.acknowledge(messageId);
        }
        connection->otherTopics.erase(messageId);
    });
    mosquitto_message_v5_callback_set(c.mosq, [](mosquitto*, void* object,
                                                 const mosquitto_message* message,
                                                 const mosquitto_property*) {
        // Home Assistant has (re)started: it needs the discovery again.
        const QByteArray payload(static_cast<const char*>(message->payload), message->payloadlen);
        if (payload != kHomeAssistantOnline) return;
        auto* connection = static_cast<Connection*>(object);
        std::lock_guard<std::mutex> lock(connection->owner->mutex_);
        connection->discoverySent = false;
    });
    mosquitto_log_callback_set(
        c.mosq, [](mosquitto* mosq, void* object, int level, const char* text) {
            if (!(level & MOSQ_LOG_ERR)) return;
            auto* connection = static_cast<Connection*>(object);
            // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed": the words
            // after the last colon are the reason.
            QString error = QString::fromUtf8(text);
            const int reason = error.lastIndexOf(QLatin1String("::"));
            if (error.startsWith(QLatin1String("OpenSSL")) && reason >= 0)
                error = error.mid(reason + 2);
            connection->lastLibraryError = error;
            // The handshake is still at hand here: OpenSSL knows exactly why it did not trust the
            // certificate.
            if (error.contains(QLatin1String("certificate verify failed"))) {
                const auto* ssl = static_cast<const SSL*>(mosquitto_ssl_get(mosq));
                const long result = ssl ? SSL_get_verify_result(ssl) : X509_V_ERR_UNSPECIFIED;
                connection->verifyFailure =
                    verificationFailure(result, connection->owner->settings_.broker.host);
            }
        });
    int rc = MOSQ_ERR_SUCCESS;
    if (!settings_.forget) {
        const QByteArray status = topics_.status.toUtf8();
        rc = mosquitto_will_set(c.mosq, status.constData(), int(kStatusOffline.size()),
                                kStatusOffline.constData(), 1, true);
    }
    if (rc == MOSQ_ERR_SUCCESS && !settings_.username.isEmpty()) {
        rc = mosquitto_username_pw_set(
            c.mosq, settings_.username.toUtf8().constData(),
            settings_.password.isNull() ? nullptr : settings_.password.constData());
    }
    if (rc == MOSQ_ERR_SUCCESS && c.mqtt5) {
        rc = mosquitto_int_option(c.mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    }
    // Readings published from the owner's thread wake the loop on the worker.
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_threaded_set(c.mosq, true);
    if (rc == MOSQ_ERR_SUCCESS && settings_.broker.tls) {
        if (settings_.caFile.isEmpty()) {
            rc = mosquitto_int_option(c.mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        } else {
            rc = mosquitto_tls_set(c.mosq, settings_.caFile.toLocal8Bit().constData(), nullptr,
                                   nullptr, nullptr, nullptr);
        }
    }
    return rc == MOSQ_ERR_SUCCESS ? QString() : c.describe(rc, errno);
}

void MqttPublisher::pump(Connection& c) {
    // Called with mutex_ held, on the worker thread or (while live_) the owner's.
    const auto send = [&c](const QString& topic, const QByteArray& payload, bool retain) {
        int messageId = 0;
        const int rc = mosquitto_publish(c.mosq, &messageId, topic.toUtf8().constData(),
                                         int(payload.size()), payload.constData(), 1, retain);
        return rc == MOSQ_ERR_SUCCESS ? messageId : -1;
    };
    const auto sendOther = [&](const QString& topic, const QByteArray& payload) {
        const int messageId = send(topic, payload, true);
        if (messageId >= 0) c.otherTopics[messageId] = topic;
        return messageId;
    };
    if (settings_.forget) {
        if (c.forgetSent) return;
        // Whether the meter had limits is not known here: their topics are emptied in any case.
        QStringList retainedTopics = {topics_.status, topics_.dropped, topics_.alarm,
                                      topics_.demand, topics_.energy};
        for (const DiscoveryMessage& discovery : discoveryMessages(
                 settings_.topicPrefix, QStringLiteral(CLAMPMETER_VERSION), true, true)) {
            retainedTopics << discovery.topic;
        }
        // An empty retained message deletes the one kept.
        for (const QString& topic : retainedTopics) {
            const int messageId = sendOther(topic, QByteArray());
            if (messageId < 0) return;
            c.forgetIds.insert(messageId);
        }
        c.forgetSent = true;
        return;
    }
    // The dropped count and the alarm state go before the status: Home Assistant shows an entity
    // the moment its meter is "online", with whatever is retained for it then (a previous run's
    // alarm "ON" and its count would show, and fire automations, until replaced).
    if (c.droppedPublished != queue_.droppedTotal()) {
        // Each connection says it, 0 included: the entity is never unknown nor a previous run's.
        if (sendOther(topics_.dropped, QByteArray::number(queue_.droppedTotal())) < 0) return;
        c.droppedPublished = queue_.droppedTotal();
    }
    if (alarmOn_.has_value()) {
        if (c.alarmPublished != alarmOn_) {
            if (sendOther(topics_.alarm, *alarmOn_ ? kAlarmOn : kAlarmOff) < 0) return;
            c.alarmPublished = alarmOn_;
        }
    } else if (settings_.emptyAlarmWithoutLimits && !c.alarmCleared) {
        // No limits: a previous run's alarm state and binary sensor are emptied, as forget does. A
        // broker that does not let us empty them (an ACL without the alarm's topics) holds nothing
        // of ours there: its refusal is not told.
        const QList<DiscoveryMessage> withAlarm =
            discoveryMessages(settings_.topicPrefix, QStringLiteral(CLAMPMETER_VERSION), true);
        for (const QString& topic : {topics_.alarm, withAlarm.last().topic}) {
            if (send(topic, QByteArray(), true) < 0) return;
        }
        c.alarmCleared = true;
    }
    // The figures go before the status too: a total is shown with its meter, never a stale one.
    if (settings_.withEnergy && !demand_.isEmpty() && c.demandPublished != demand_) {
        if (sendOther(topics_.demand, demand_) < 0) return;
        c.demandPublished = demand_;
    }
    if (settings_.withEnergy && !energy_.isEmpty() && c.energyPublished != energy_) {
        if (sendOther(topics_.energy, energy_) < 0) return;
        c.energyPublished = energy_;
    }
    if (c.statusPublished != meterOnline_) {
        if (sendOther(topics_.status, meterOnline_ ? kStatusOnline : kStatusOffline) < 0) return;
        c.statusPublished = meterOnline_;
    }
    if (settings_.haDiscovery && !c.discoverySent &&
        (everOnline_ || !settings_.announceOnceOnline)) {
        for (const DiscoveryMessage& discovery :
             discoveryMessages(settings_.topicPrefix, QStringLiteral(CLAMPMETER_VERSION),
                               alarmOn_.has_value(), settings_.withEnergy)) {
            if (sendOther(discovery.topic, discovery.config) < 0) return;
        }
        c.discoverySent = true;
    }
    // Events are few and each one matters: they go ahead of a backlog of readings.
    while (const std::optional<QByteArray> event = events_.nextToSend(kMaxEventsInFlight)) {
        const int messageId = send(topics_.event, *event, false);
        if (messageId < 0) return;
        events_.markSent(messageId);
    }
    const auto now = Clock::now();
    drainTokens_ =
        std::min(kDrainBurst,
                 drainTokens_ + kDrainPerSecond *
                                    std::chrono::duration<double>(now - drainRefilledAt_).count());
    drainRefilledAt_ = now;
    while (drainTokens_ >= 1.0) {
        const std::optional<QByteArray> next = queue_.nextToSend(kMaxInFlight);
        if (!next) break;
        const int messageId = send(topics_.reading, *next, false);
        if (messageId < 0) return;
        queue_.markSent(messageId);
        drainTokens_ -= 1.0;
    }
}

MqttPublisher::Outcome MqttPublisher::runConnection(Connection& c, QString* failure) {
    const Outcome outcome = loopConnection(c, failure);
    std::lock_guard<std::mutex> lock(mutex_);
    live_ = nullptr;
    return outcome;
}

MqttPublisher::Outcome MqttPublisher::loopConnection(Connection& c, QString* failure) {
    const QByteArray clientId = settings_.clientId.toUtf8();
    c.mosq = mosquitto_new(clientId.isEmpty() ? nullptr : clientId.constData(), true, &c);
    if (!c.mosq) {
        *failure = QStringLiteral("cannot create an MQTT client: ") +
                   QString::fromLocal8Bit(std::strerror(errno));
        return Outcome::Fatal;
    }
    *failure = configure(c);
    if (!failure->isEmpty()) return Outcome::Fatal;

    const auto started = Clock::now();
    int rc = mosquitto_connect_async(c.mosq, settings_.broker.host.toUtf8().constData(),
                                     settings_.broker.port, settings_.keepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        *failure = c.describe(rc, errno);
        return c.isDefiniteTlsRefusal(rc) ? untrustedCertificate() : Outcome::Retry;
    }
    for (;;) {
        rc = mosquitto_loop(c.mosq, kLoopTimeoutMs, 1);
        // A refusal comes as a CONNACK and the loop's error at once: the CONNACK says why.
        if (!c.connected && c.connackCode && *c.connackCode != 0) {
            const int code = *c.connackCode;
            if (c.mqtt5 &&
                (code == kUnsupportedProtocolVersion || code == kV3UnacceptableProtocol)) {
                // A broker of MQTT 3.1.1 only: speak that from now on.
                std::lock_guard<std::mutex> lock(mutex_);
                useMqtt5_ = false;
                return Outcome::RetryAtOnce;
            }
            const ConnackVerdict verdict = connackVerdict(code, c.mqtt5);
            *failure = verdict.text;
            return verdict.final ? Outcome::Fatal : Outcome::Retry;
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            if (c.connected && c.disconnectReason == kSessionTakenOver) {
                *failure = QStringLiteral("another client with the same client id took over");
            } else {
                *failure = c.describe(rc, errno);
            }
            // A certificate that is not trusted is a definite refusal; a handshake cut short (a
            // broker at its connection limit or restarting, a plain port) is a passing fault.
            return !c.connected && c.isDefiniteTlsRefusal(rc) ? untrustedCertificate()
                                                              : Outcome::Retry;
        }
        if (!c.connected && c.connackCode) {
            c.connected = true;
            c.connectedAt = Clock::now();
            if (!c.mqtt5 && !unconfirmedTold_) {
                unconfirmedTold_ = true;
                notify([this] { Q_EMIT deliveryUnconfirmed(); });
            }
            if (settings_.haDiscovery && !settings_.forget) {
                mosquitto_subscribe(c.mosq, nullptr, kHomeAssistantStatusTopic.toUtf8().constData(),
                                    1);
            }
            notify([this] { Q_EMIT connected(settings_.broker.text()); });
        }
        if (!c.connected && Clock::now() - started > kConnectTimeout) {
            *failure = QStringLiteral("no answer from the broker");
            return Outcome::Retry;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (c.connected && c.finalStatusId < 0) {
            if (!stopping_) {
                overflowReported_ = false;
                live_ = &c;
            }
            if (queue_.droppedTotal() > droppedAtLastConnection_) {
                const qint64 total = queue_.droppedTotal();
                droppedAtLastConnection_ = total;
                notify([this, total] { Q_EMIT readingsDropped(total); });
            }
            pump(c);
            if (settings_.forget && c.forgetSent && c.forgetIds.empty()) {
                notify([this] { Q_EMIT forgotten(); });
                c.finalStatusId = 0;  // nothing more to send on this connection
                c.finalStatusAcknowledged = true;
            }
        }
        if (!stopping_) continue;
        live_ = nullptr;
        const bool pastDeadline = Clock::now() >= drainDeadline_;
        const bool drained = queue_.isEmpty() && events_.isEmpty();
        // Not connected yet: what waits keeps its drain time to find the broker.
        if (!c.connected) {
            if (drained || pastDeadline) return Outcome::Finished;
            continue;
        }
        if (c.finalStatusId < 0 && settings_.forget && pastDeadline) {
            c.finalStatusId = 0;
            c.finalStatusAcknowledged = true;
        }
        if (c.finalStatusId < 0 && (drained || pastDeadline) &&
            c.statusPublished == std::optional<bool>(false)) {
            // Said on this connection already; it goes out before the disconnect.
            c.finalStatusId = 0;
            c.finalStatusAcknowledged = true;
        }
        if (c.finalStatusId < 0 && (drained || pastDeadline)) {
            // A clean disconnect sends no last will: say "offline" ourselves.
            const QByteArray status = topics_.status.toUtf8();
            if (mosquitto_publish(c.mosq, &c.finalStatusId, status.constData(),
                                  int(kStatusOffline.size()), kStatusOffline.constData(), 1,
                                  true) != MOSQ_ERR_SUCCESS) {
                c.finalStatusAcknowledged = true;
            }
        }
        if (c.finalStatusId >= 0 && (c.finalStatusAcknowledged || pastDeadline)) {
            // Written here and now, not left to a loop that no longer runs: a connection closed
            // without its DISCONNECT makes the broker send the last will.
            mosquitto_threaded_set(c.mosq, false);
            mosquitto_disconnect(c.mosq);
            for (int i = 0; i < 10 && mosquitto_loop(c.mosq, kLoopTimeoutMs, 1) == MOSQ_ERR_SUCCESS;
                 ++i) {
            }
            return Outcome::Finished;
        }
    }
}

void MqttPublisher::run() {
    ReconnectPolicy retries;
    bool absent = false;  // the broker's absence has been reported
    for (;;) {
        Connection connection(this);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_ && finishedTrying()) return;
            connection.mqtt5 = useMqtt5_;
        }
        QString failure;
        const Outcome outcome = runConnection(connection, &failure);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.resendAll();
            events_.resendAll();
            if (outcome == Outcome::Finished) return;
            if (outcome == Outcome::Fatal) stopping_ = true;
        }
        if (outcome == Outcome::Fatal) {
            notify([this, failure] { Q_EMIT refused(failure); });
            return;
        }
        if (outcome == Outcome::UntrustedCertificate) {
            const auto wait = ReconnectPolicy::kUntrustedCertificateWait;
            const int seconds = int(std::chrono::duration_cast<std::chrono::seconds>(wait).count());
            notify([this, failure, seconds] { Q_EMIT certificateNotTrusted(failure, seconds); });
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_for(lock, wait, [this] { return stopping_; });
            // What waits has no broker to go to that can be trusted: finishing, it is not tried.
            if (stopping_) return;
            continue;
        }
        if (outcome == Outcome::RetryAtOnce) continue;
        if (connection.connected) {
            const auto lasted = std::chrono::duration_cast<ReconnectPolicy::Duration>(
                Clock::now() - connection.connectedAt);
            const bool tookOver = connection.disconnectReason == kSessionTakenOver;
            if (retries.connectionEnded(lasted, tookOver)) {
                notify([this] { Q_EMIT takenOver(settings_.clientId); });
                if (settings_.stopWhenTakenOver) {
                    // Taking the id back would take it from the other client again, and so on.
                    std::lock_guard<std::mutex> lock(mutex_);
                    stopping_ = true;
                    return;
                }
            }
            absent = false;
        }
        if (!absent) {
            absent = true;
            notify([this, failure] { Q_EMIT connectionLost(failure); });
        }
        std::unique_lock<std::mutex> lock(mutex_);
        const bool wasStopping = stopping_;
        // Told to finish while waiting: one more attempt at once. Finishing already: the broker is
        // tried every second until the drain time is up, a wait that is bounded anyway.
        const Clock::time_point retryAt =
            wasStopping ? std::min(Clock::now() + ReconnectPolicy::kFirstWait, drainDeadline_)
                        : Clock::now() + retries.nextWait();
        wake_.wait_until(lock, retryAt, [this, wasStopping] { return stopping_ && !wasStopping; });
    }
}
