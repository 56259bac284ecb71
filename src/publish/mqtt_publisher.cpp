#include "publish/mqtt_publisher.h"

#include <QMetaObject>
#include <cerrno>
#include <cstring>
#include <optional>

#include <mosquitto.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxInFlight = 10;  // below libmosquitto's own window of 20
constexpr int kLoopTimeoutMs = 100;       // how soon a new reading or a stop is noticed
constexpr auto kConnectTimeout = std::chrono::seconds(15);
constexpr auto kFirstRetry = std::chrono::seconds(1);
constexpr auto kLongestRetry = std::chrono::seconds(60);

[[nodiscard]] QString connackText(int code) {
    switch (code) {
        case 1:
            return QStringLiteral(
                "the broker refused the connection: protocol version not "
                "accepted");
        case 2:
            return QStringLiteral("the broker refused the connection: client id rejected");
        case 3:
            return QStringLiteral("the broker is unavailable");
        case 4:
        case 5:
            return QStringLiteral(
                "the broker refused the connection: bad user name or password, "
                "or not authorised");
        default:
            return QStringLiteral("the broker refused the connection (code %1)").arg(code);
    }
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
    QString lastLibraryError;             // libmosquitto's own words, e.g. OpenSSL's reason
    std::optional<bool> statusPublished;  // what this connection last sent as the status
    qint64 droppedPublished = 0;
    bool discoverySent = false;
    int finalStatusId = -1;
    bool finalStatusAcknowledged = false;

    [[nodiscard]] QString describe(int code, int savedErrno) const {
        switch (code) {
            case MOSQ_ERR_ERRNO:
                return QString::fromLocal8Bit(std::strerror(savedErrno));
            case MOSQ_ERR_TLS:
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
      queue_(settings_.queueCapacity) {}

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
    }
    if (overflowing) Q_EMIT queueOverflowing(settings_.queueCapacity);
}

void MqttPublisher::setMeterOnline(bool online) {
    std::lock_guard<std::mutex> lock(mutex_);
    meterOnline_ = online;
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
    return queue_.size();
}

void MqttPublisher::notify(std::function<void()> signal) {
    QMetaObject::invokeMethod(this, std::move(signal), Qt::QueuedConnection);
}

QString MqttPublisher::configure(Connection& c) const {
    mosquitto_connect_callback_set(c.mosq, [](mosquitto*, void* object, int code) {
        static_cast<Connection*>(object)->connackCode = code;
    });
    mosquitto_publish_callback_set(c.mosq, [](mosquitto*, void* object, int messageId) {
        auto* connection = static_cast<Connection*>(object);
        if (messageId == connection->finalStatusId) connection->finalStatusAcknowledged = true;
        std::lock_guard<std::mutex> lock(connection->owner->mutex_);
        connection->owner->queue_.acknowledge(messageId);
    });
    mosquitto_log_callback_set(c.mosq, [](mosquitto*, void* object, int level, const char* text) {
        if (!(level & MOSQ_LOG_ERR)) return;
        // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed": the words
        // after the last colon are the reason.
        QString error = QString::fromUtf8(text);
        const int reason = error.lastIndexOf(QLatin1String("::"));
        if (error.startsWith(QLatin1String("OpenSSL")) && reason >= 0)
            error = error.mid(reason + 2);
        static_cast<Connection*>(object)->lastLibraryError = error;
    });
    const QByteArray status = topics_.status.toUtf8();
    int rc = mosquitto_will_set(c.mosq, status.constData(), int(kStatusOffline.size()),
                                kStatusOffline.constData(), 1, true);
    if (rc == MOSQ_ERR_SUCCESS && !settings_.username.isEmpty()) {
        rc = mosquitto_username_pw_set(
            c.mosq, settings_.username.toUtf8().constData(),
            settings_.password.isNull() ? nullptr : settings_.password.constData());
    }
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
    // Called with mutex_ held, on the worker thread.
    const auto send = [&c](const QString& topic, const QByteArray& payload, bool retain) {
        int messageId = 0;
        const int rc = mosquitto_publish(c.mosq, &messageId, topic.toUtf8().constData(),
                                         int(payload.size()), payload.constData(), 1, retain);
        return rc == MOSQ_ERR_SUCCESS ? messageId : -1;
    };
    if (c.statusPublished != meterOnline_) {
        if (send(topics_.status, meterOnline_ ? kStatusOnline : kStatusOffline, true) < 0) return;
        c.statusPublished = meterOnline_;
    }
    if (queue_.droppedTotal() != c.droppedPublished) {
        if (send(topics_.dropped, QByteArray::number(queue_.droppedTotal()), true) < 0) return;
        c.droppedPublished = queue_.droppedTotal();
    }
    if (settings_.haDiscovery && !c.discoverySent) {
        const DiscoveryMessage discovery =
            discoveryMessage(settings_.topicPrefix, QStringLiteral(CLAMPMETER_VERSION));
        if (send(discovery.topic, discovery.config, true) < 0) return;
        c.discoverySent = true;
    }
    while (const std::optional<QByteArray> next = queue_.nextToSend(kMaxInFlight)) {
        const int messageId = send(topics_.reading, *next, false);
        if (messageId < 0) return;
        queue_.markSent(messageId);
    }
}

MqttPublisher::Outcome MqttPublisher::runConnection(Connection& c, QString* failure) {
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
        // A certificate we do not trust is no passing fault.
        return rc == MOSQ_ERR_TLS ? Outcome::Fatal : Outcome::Retry;
    }
    for (;;) {
        rc = mosquitto_loop(c.mosq, kLoopTimeoutMs, 1);
        // A refusal comes as a CONNACK and the loop's error at once: the CONNACK says why.
        if (!c.connected && c.connackCode && *c.connackCode != 0) {
            *failure = connackText(*c.connackCode);
            return *c.connackCode == 3 ? Outcome::Retry : Outcome::Fatal;
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            *failure = c.describe(rc, errno);
            return rc == MOSQ_ERR_TLS && !c.connected ? Outcome::Fatal : Outcome::Retry;
        }
        if (!c.connected && c.connackCode) {
            c.connected = true;
            notify([this] { Q_EMIT connected(settings_.broker.text()); });
        }
        if (!c.connected && Clock::now() - started > kConnectTimeout) {
            *failure = QStringLiteral("no answer from the broker");
            return Outcome::Retry;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (c.connected && c.finalStatusId < 0) {
            if (!stopping_) overflowReported_ = false;
            if (queue_.droppedTotal() > droppedAtLastConnection_) {
                const qint64 total = queue_.droppedTotal();
                droppedAtLastConnection_ = total;
                notify([this, total] { Q_EMIT readingsDropped(total); });
            }
            pump(c);
        }
        if (!stopping_) continue;
        const bool pastDeadline = Clock::now() >= drainDeadline_;
        if (!c.connected) return Outcome::Finished;
        if (c.finalStatusId < 0 && (queue_.isEmpty() || pastDeadline)) {
            // A clean disconnect sends no last will: say "offline" ourselves.
            const QByteArray status = topics_.status.toUtf8();
            if (mosquitto_publish(c.mosq, &c.finalStatusId, status.constData(),
                                  int(kStatusOffline.size()), kStatusOffline.constData(), 1,
                                  true) != MOSQ_ERR_SUCCESS) {
                c.finalStatusAcknowledged = true;
            }
        }
        if (c.finalStatusId >= 0 && (c.finalStatusAcknowledged || pastDeadline)) {
            mosquitto_disconnect(c.mosq);
            return Outcome::Finished;
        }
    }
}

void MqttPublisher::run() {
    auto retryDelay = std::chrono::duration_cast<std::chrono::milliseconds>(kFirstRetry);
    bool absent = false;  // the broker's absence has been reported
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
        }
        Connection connection(this);
        QString failure;
        const Outcome outcome = runConnection(connection, &failure);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.resendAll();
            if (outcome == Outcome::Finished) return;
            if (outcome == Outcome::Fatal) stopping_ = true;
        }
        if (outcome == Outcome::Fatal) {
            notify([this, failure] { Q_EMIT refused(failure); });
            return;
        }
        if (connection.connected) {
            retryDelay = kFirstRetry;
            absent = false;
        }
        if (!absent) {
            absent = true;
            notify([this, failure] { Q_EMIT connectionLost(failure); });
        }
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait_for(lock, retryDelay, [this] { return stopping_; });
        retryDelay = std::min<std::chrono::milliseconds>(retryDelay * 2, kLongestRetry);
    }
}
