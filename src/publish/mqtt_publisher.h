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
#include <mutex>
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
    QByteArray password;  // used with username; never shown anywhere
    QString caFile;       // mqtts: empty trusts the system's certificates
    bool haDiscovery = false;
    std::size_t queueCapacity = 10000;
    int keepAliveSeconds = 30;  // the broker sends the last will this long (x1.5) after a silence
};

// Publishes readings and the meter's link state to an MQTT broker through libmosquitto, and keeps
// doing so through the broker's absences: libmosquitto runs on a thread of this object's own (a
// name lookup, a connect or a TLS handshake may block, and the meter's 10 ms tick must not), and
// what happens there reaches the owner's thread as queued signals.
//
// Each connection is a fresh clean session. Readings wait in a ReadingQueue until the broker
// acknowledges them, and are sent in order; a lost connection is retried after 1 s, then 2, 4, ...
// up to 60 s. The retained status is sent again on each connection, with the last will
// "offline" set in case the reader dies.
class MqttPublisher : public QObject {
    Q_OBJECT
  public:
    MqttPublisher(const MosquittoLibrary& library, PublisherSettings settings,
                  QObject* parent = nullptr);
    ~MqttPublisher() override;  // finish() with no time to drain

    void start();
    void publishReading(const QByteArray& json);
    void setMeterOnline(bool online);
    // Publishes what waits, for up to drainTime, then the status "offline", and disconnects.
    // Blocks the caller until done. Returns the number of readings left unpublished.
    std::size_t finish(std::chrono::milliseconds drainTime);

    [[nodiscard]] const PublishTopics& topics() const { return topics_; }

  Q_SIGNALS:
    void connected(const QString& broker);
    // The broker cannot be reached (once per absence; retries go on).
    void connectionLost(const QString& reason);
    // The broker turned us away in a way no retry mends (credentials, a certificate that is not
    // trusted): the publisher has stopped.
    void refused(const QString& reason);
    // The queue is full and readings are being dropped, the oldest first (once per absence).
    void queueOverflowing(std::size_t capacity);
    // Back after an absence in which readings were dropped.
    void readingsDropped(qint64 total);

  private:
    struct Connection;
    enum class Outcome { Retry, Fatal, Finished };

    void run();
    Outcome runConnection(Connection& connection, QString* failure);
    void pump(Connection& connection);
    [[nodiscard]] QString configure(Connection& connection) const;
    void notify(std::function<void()> signal);

    const PublisherSettings settings_;
    const PublishTopics topics_;
    std::thread worker_;

    // Shared with the worker, under mutex_.
    std::mutex mutex_;
    std::condition_variable wake_;
    ReadingQueue queue_;
    bool meterOnline_ = false;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point drainDeadline_;
    bool overflowReported_ = false;
    qint64 droppedAtLastConnection_ = 0;
};
