#pragma once

#include "serve/serve_access.h"
#include "serve/served_meters.h"

#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QWebSocket;
class ServeFrontDoor;
class ServeGate;

// How much one client and all of them may hold of the reader.
struct ServeLimits {
    int maxConnections = 400;        // held at once, page WebSockets included; more are closed
    qint64 maxRequestBytes = 16384;  // received without an answer: a request larger is dropped
    qint64 maxSendBytes = 1 << 20;   // waiting to be sent to one client: one that lags is dropped
};

struct ServeSettings {
    ServeAddress address;
    QByteArray token;  // empty: none asked (loopback only)
    std::optional<QSslConfiguration> tls;
    ServeLimits limits;
    qint64 silenceMs = 5000;  // a reading older than this is no meter's current
    QString version;
};

// The reader's page, /metrics and /api/readings over HTTP (or HTTPS), and the page's live
// updates over a WebSocket. Read-only: it only tells what the meters() hold, which the serving
// sinks keep; meterChanged() sends a change to every page at once.
class ServeServer : public QObject {
    Q_OBJECT
  public:
    ServeServer(ServeSettings settings, std::function<qint64()> nowMs, QObject* parent = nullptr);
    ~ServeServer() override;

    // Listens; the problem in words when it cannot.
    [[nodiscard]] std::optional<QString> start();
    [[nodiscard]] quint16 port() const;

    [[nodiscard]] std::vector<ServedMeter>& meters() { return meters_; }
    // Tells every page what changed of meter index (with its new reading's point when withPoint).
    void meterChanged(int index, bool withPoint);
    [[nodiscard]] int liveClients() const { return int(clients_.size()); }

  Q_SIGNALS:
    // A client was dropped for lagging, a request too large, or one connection too many.
    void clientDropped(const QString& reason);

  private:
    friend class ServeFrontDoor;
    struct Client;

    void takeWebSockets();
    void send(Client& client, const QByteArray& message);
    void dropClient(QWebSocket* socket);
    [[nodiscard]] ServedAt servedAt() const;
    [[nodiscard]] bool authorised(const QByteArray& authorization, const QString& queryToken) const;

    ServeSettings settings_;
    std::function<qint64()> nowMs_;
    std::vector<ServedMeter> meters_;
    std::unique_ptr<ServeFrontDoor> frontDoor_;
    ServeGate* gate_ = nullptr;  // owned by the front door
    std::vector<std::unique_ptr<Client>> clients_;
};

// The TLS settings of a certificate and its key (PEM files); the problem in words otherwise.
[[nodiscard]] std::variant<QSslConfiguration, QString> serveTls(const QString& certificatePath,
                                                                const QString& keyPath);
