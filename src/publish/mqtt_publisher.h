#pragma once

#include "publish/broker_url.h"
#include "publish/reading_queue.h"
#include "publish/topics.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

// libmosquitto's process-wide set-up and clean-up; exactly one lives while any client does.
class MosquittoLibrary {
  public:
    MosquittoLibrary();
    ~MosquittoLibrary();
    MosquittoLibrary(const MosquittoLibrary&) = delete;
    MosquittoLibrary& operator=(const MosquittoLibrary&) = delete;
};

// Everything the publisher needs to reach the broker and name its topics.
struct PublisherSettings {
    BrokerAddress broker;
    QString topicPrefix;
    QString clientId;
    QString username;     // empty: none
    QByteArray password;  // used with username; never shown anywhere, wiped when done
    QString caFile;       // mqtts: empty trusts the system's certificates
    bool haDiscovery = false;
    std::size_t queueCapacity = 10000;
    int keepAliveSeconds = 30;  // the broker sends the last will this long (x1.5) after a silence
    // Whether limits are watched is known from the start and stays so (the reader): without
    // them, each connection empties a previous run's alarm state and binary sensor, so that no
    // alarm shows that nobody watches. Otherwise (the window, whose limits come and go) the alarm's
    // topics are left alone until limits are watched.
    bool emptyAlarmWithoutLimits = false;
    // Home Assistant's discovery waits until the meter has been online once: a meter put right
    // ("offline") before it has answered becomes no device if it never does.
    bool announceOnceOnline = false;
    // A client id taken over by another client ends publishing once said (takenOver): the reader
    // leaves the id to the other rather than take it back and forth. Otherwise retried.
    bool stopWhenTakenOver = false;
    // A broker certificate that is not trusted (or a CA file that cannot be used) is tried again
    // after ReconnectPolicy::kUntrustedCertificateWait, said each time (certificateNotTrusted),
    // instead of ending publishing (refused): a service waits for the broker's certificate to be
    // renewed.
    bool retryUntrustedCertificate = false;
    // Instead of publishing: empty the meter's retained messages (its discovery, status, dropped
    // count, alarm state, demand and energy, whether or not it had limits or a voltage), so that
    // Home Assistant and new subscribers forget a retired meter.
    bool forget = false;
    // A voltage is declared: the demand and the energy are published (publishLiveFigures), and
    // Home Assistant's discovery announces their sensors.
    bool withEnergy = false;
};

// Publishes readings and the meter's link state to an MQTT broker through libmosquitto, and keeps
// doing so through the broker's absences: libmosquitto runs on a thread of this object's own (a
// name lookup, a connect or a TLS handshake may block, and the meter's 10 ms tick must not), and
// what happens there reaches the owner's thread as queued signals.
//
// Each connection is a fresh clean session, in MQTT 5 where the broker speaks it (a refused
// message then comes back with its reason) and in 3.1.1 otherwise. Readings wait in a
// ReadingQueue until the broker acknowledges them, and are sent in order the moment they are
// queued; a lost connection is retried after 1 s, then 2, 4, ... up to 15 s. The retained status
// is sent again on each connection, with the last will "offline" set in case the reader dies: a
// reader that died while the broker was down is put right by the next start for the same meter.
class MqttPublisher : public QObject {
    Q_OBJECT
  public:
    MqttPublisher(const MosquittoLibrary& library, PublisherSettings settings,
                  QObject* parent = nullptr);
    ~MqttPublisher() override;  // finish() with no time to drain

    void start();
    void publishReading(const QByteArray& json);
    void setMeterOnline(bool online);
    // Limits on the current are watched: from now on PREFIX/alarm holds the alarm state ("OFF"
    // until setAlarmOn(true)) and, with Home Assistant's discovery, the alarm's binary sensor is
    // announced. Once watched, the state stays published: unwatching says "OFF".
    void setAlarmsWatched(bool watched);
    void setAlarmOn(bool on);
    // An alarm event's JSON object to PREFIX/event (QoS 1, not retained); kept, as readings are,
    // until the broker has acknowledged it.
    void publishAlarmEvent(const QByteArray& json);
    // The latest demand and energy (JSON objects), retained on PREFIX/demand and PREFIX/energy:
    // only the latest goes out, a value replaced before it was sent is never sent.
    void publishLiveFigures(const QByteArray& demandJson, const QByteArray& energyJson);
    // Publishes what waits, for up to drainTime (trying a broker that is away on until then),
    // then the status "offline", and disconnects. Blocks the caller until done. Returns the number
    // of readings left unpublished, those the broker refused included.
    std::size_t finish(std::chrono::milliseconds drainTime);
    // After finish(): the alarm events left unpublished, those the broker refused included.
    [[nodiscard]] std::size_t unpublishedEvents();

    [[nodiscard]] const PublishTopics& topics() const { return topics_; }
    [[nodiscard]] const QString& topicPrefix() const { return settings_.topicPrefix; }

  Q_SIGNALS:
    void connected(const QString& broker);
    // The broker cannot be reached (once per absence; retries go on).
    void connectionLost(const QString& reason);
    // The broker turned us away in a way no retry mends (credentials, a certificate that is not
    // trusted): the publisher has stopped.
    void refused(const QString& reason);
    // retryUntrustedCertificate: the broker's certificate was not trusted; tried again in
    // waitSeconds.
    void certificateNotTrusted(const QString& reason, int waitSeconds);
    // The broker does not take what is published to topic (MQTT 5 reason, e.g. "not
    // authorized"): once per topic and reason. Refused readings count as unpublished.
    void publishRefused(const QString& topic, const QString& reason);
    // The broker speaks MQTT 3.1.1 only, which never reports a refused message.
    void deliveryUnconfirmed();
    // The broker keeps closing the connection right after opening it: another client is using
    // the same client id (once, until a connection lasts). With stopWhenTakenOver the publisher
    // has stopped.
    void takenOver(const QString& clientId);
    // The queue is full and readings are being dropped, the oldest first (once per absence).
    void queueOverflowing(std::size_t capacity);
    // forget: the broker has emptied every retained message of the meter.
    void forgotten();
    // Back after an absence in which readings were dropped.
    void readingsDropped(qint64 total);

  private:
    struct Connection;
    enum class Outcome { Retry, RetryAtOnce, Fatal, UntrustedCertificate, Finished };

    void run();
    Outcome runConnection(Connection& connection, QString* failure);
    Outcome loopConnection(Connection& connection, QString* failure);
    void refusedMessage(Connection& connection, int messageId, int reasonCode);
    void pump(Connection& connection);
    [[nodiscard]] QString configure(Connection& connection) const;
    void notify(std::function<void()> signal);
    // What a certificate that is not trusted makes of a connection.
    [[nodiscard]] Outcome untrustedCertificate() const;
    // Stopping: nothing waits, or the drain time is up.
    [[nodiscard]] bool finishedTrying() const;

    PublisherSettings settings_;  // the password is wiped once finished
    const PublishTopics topics_;
    std::thread worker_;

    // Shared with the worker, under mutex_.
    std::mutex mutex_;
    std::condition_variable wake_;
    ReadingQueue queue_;
    ReadingQueue events_;  // alarm events, sent before the readings that wait
    bool meterOnline_ = false;
    bool everOnline_ = false;
    std::optional<bool> alarmOn_;  // while limits are watched (or have been)
    QByteArray demand_;            // withEnergy: the latest figures, empty before any
    QByteArray energy_;
    Connection* live_ = nullptr;   // the connection readings go out on at once, while connected
    qint64 refusedReadings_ = 0;
    qint64 refusedEvents_ = 0;
    std::set<std::pair<QString, QString>> refusalsTold_;  // (topic, reason) said already
    bool useMqtt5_ = true;
    bool unconfirmedTold_ = false;  // worker only
    bool stopping_ = false;
    std::chrono::steady_clock::time_point drainDeadline_;
    bool overflowReported_ = false;
    qint64 droppedAtLastConnection_ = 0;
    // The pace of a backlog: a token per reading sent, refilled with time.
    double drainTokens_ = 20.0;
    std::chrono::steady_clock::time_point drainRefilledAt_ = std::chrono::steady_clock::now();
};
