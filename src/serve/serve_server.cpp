/*
 * Serves the reader's page, metrics and readings over HTTP or HTTPS, and pushes meter changes to
 * open pages over WebSockets. A connection passes through three layers in turn. ServeGate accepts
 * the TCP socket, applies the connection, request and send limits, and starts TLS. ServeFrontDoor
 * reads each HTTP request, asks ServeServer whether its token is right, and writes the answer.
 * ServeServer takes upgraded WebSockets as Clients, counts the bytes each has not yet been sent,
 * and drops any that fall too far behind. All three share ServeServer's settings and meters_, and
 * nothing is served until start() has run.
 */
#include "serve_server.h"

#include <QAbstractHttpServer>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QUrlQuery>
#include <QWebSocket>
#include <algorithm>
#include <variant>

// Every connection comes through here first: one too many is closed at once, TLS is started, and
// a client that sends too much without an answer or does not read what it is sent is dropped.
class ServeGate : public QTcpServer {
  public:
    // settings_ refers to the server's own settings. The server's frontDoor_, which parents the
    // gate, is declared after settings_, so the gate is destroyed first.
    ServeGate(const ServeSettings& settings, ServeServer& server, QObject* parent)
        : QTcpServer(parent), settings_(settings), server_(server) {}

  protected:
    void incomingConnection(qintptr descriptor) override {
        // Sockets deleted since the last connection have null QPointers and are removed before
        // counting, so live_.size() is the number still held.
        live_.erase(std::remove_if(live_.begin(), live_.end(),
                                   [](const QPointer<QTcpSocket>& s) { return s.isNull(); }),
                    live_.end());
        // Parented to the gate, so any socket not deleted earlier goes with it.
        QTcpSocket* socket = settings_.tls ? new QSslSocket(this) : new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // With maxConnections 400, the 401st connection is aborted at once and reported as "400
        // connections held already".
        if (int(live_.size()) >= settings_.limits.maxConnections) {
            socket->abort();
            socket->deleteLater();
            Q_EMIT server_.clientDropped(
                QStringLiteral("%1 connections held already").arg(live_.size()));
            return;
        }
        live_.emplace_back(socket);
        // No read ever takes more than a request may hold; what is received counts until an
        // answer goes out.
        socket->setReadBufferSize(settings_.limits.maxRequestBytes);
        // Shared by the readyRead and bytesWritten handlers, which outlive this call. With the
        // default 16384, two reads of 10000 bytes with no answer between them total 20000 and drop
        // the client.
        auto received = std::make_shared<qint64>(0);
        const ServeLimits limits = settings_.limits;
        ServeServer* server = &server_;
        // Connected before the HTTP server's own handler, so it runs first.
        connect(socket, &QTcpSocket::readyRead, socket, [socket, received, limits, server] {
            *received += socket->bytesAvailable();
            const bool tooLarge = *received > limits.maxRequestBytes;
            // Answers pile up for a client that asks and never reads them.
            const bool lagging = socket->bytesToWrite() > limits.maxSendBytes;
            if (!tooLarge && !lagging) return;
            Q_EMIT server->clientDropped(tooLarge ? QStringLiteral("a request too large")
                                                  : QStringLiteral("a client that does not read"));
            // After the handlers of this read have returned: the HTTP server's runs next.
            QMetaObject::invokeMethod(socket, &QTcpSocket::abort, Qt::QueuedConnection);
        });
        // Any byte written resets the count. A keep-alive client may therefore send many requests,
        // each up to the limit, as long as answers go out between them.
        connect(socket, &QTcpSocket::bytesWritten, socket, [received] { *received = 0; });
        if (settings_.tls) {
            auto* tls = static_cast<QSslSocket*>(socket);
            tls->setSslConfiguration(*settings_.tls);
            // Any TLS error during the handshake ends the connection rather than being passed
            // over.
            connect(tls, &QSslSocket::sslErrors, tls, [tls] { tls->abort(); });
            tls->startServerEncryption();
        }
        // Queued only once limits and TLS are set up. The bound HTTP server takes it from here.
        addPendingConnection(socket);
    }

  private:
    const ServeSettings& settings_;
    ServeServer& server_;
    // Weak pointers, because the sockets are deleted elsewhere. Null ones are pruned at the next
    // connection.
    std::vector<QPointer<QTcpSocket>> live_;
};

namespace {

// Turns the parsed method back into the text routeFor compares. Anything unlisted becomes
// "UNKNOWN" and so gets 405.
QByteArray methodName(QHttpServerRequest::Method method) {
    using M = QHttpServerRequest::Method;
    switch (method) {
        case M::Get:
            return "GET";
        case M::Head:
            return "HEAD";
        case M::Put:
            return "PUT";
        case M::Delete:
            return "DELETE";
        case M::Post:
            return "POST";
        case M::Options:
            return "OPTIONS";
        case M::Patch:
            return "PATCH";
        case M::Connect:
            return "CONNECT";
        case M::Trace:
            return "TRACE";
        default:
            return "UNKNOWN";
    }
}

// Read from Qt resources under :/serve/. A resource that cannot be opened gives an empty body.
QByteArray resource(const QString& name) {
    QFile file(QStringLiteral(":/serve/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The page may run only its own script and style, and talk only to where it came from.
const QByteArray kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

}  // namespace

// Answers every request in one handler instead of registered routes, and lets WebSocket upgrades
// through to ServeServer.
class ServeFrontDoor : public QAbstractHttpServer {
  public:
    explicit ServeFrontDoor(ServeServer& server) : server_(server) {}

  protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        QByteArray authorization;
        bool upgrade = false;
        // Header names match in any case. If one repeats, its last value is kept.
        for (const auto& [key, value] : request.headers()) {
            if (key.compare("authorization", Qt::CaseInsensitive) == 0) authorization = value;
            if (key.compare("upgrade", Qt::CaseInsensitive) == 0)
                upgrade = value.compare("websocket", Qt::CaseInsensitive) == 0;
        }
        // A WebSocket's handshake is answered by the HTTP server itself once this returns; its
        // path and token are checked when it is taken (takeWebSockets), before anything is sent.
        if (upgrade) return true;
        const QUrl url = request.url();
        const QUrlQuery query(url);
        // The token is checked here and only the result goes to routeFor. A header token wins over
        // ?token=.
        const bool authorised = server_.authorised(
            authorization, query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded));
        const QByteArray method = methodName(request.method());
        // The path is fully decoded before matching, so "/%70age.js" reaches the script.
        const ServeRoute route = routeFor(method, url.path(QUrl::FullyDecoded), authorised);

        using Status = QHttpServerResponder::StatusCode;
        QByteArray body;
        QByteArray type = "text/plain; charset=utf-8";
        Status status = Status::Ok;
        // Sent with every answer, errors included.
        QList<std::pair<QByteArray, QByteArray>> headers = {
            {"X-Content-Type-Options", "nosniff"},
            {"Cache-Control", "no-store"},
            // The token may stand in the page's address: it goes nowhere else.
            {"Referrer-Policy", "no-referrer"},
        };
        switch (route) {
            case ServeRoute::Page:
                body = resource(QStringLiteral("index.html"));
                type = "text/html; charset=utf-8";
                // Only the HTML page gets the policy. page.js and page.css are what it loads under
                // it.
                headers.append(
                    std::pair<QByteArray, QByteArray>{"Content-Security-Policy", kPagePolicy});
                break;
            case ServeRoute::Script:
                body = resource(QStringLiteral("page.js"));
                type = "text/javascript; charset=utf-8";
                break;
            case ServeRoute::Style:
                body = resource(QStringLiteral("page.css"));
                type = "text/css; charset=utf-8";
                break;
            case ServeRoute::Metrics:
                // Stamped with the clock at the moment of this request.
                body = metricsText(server_.meters_, server_.servedAt());
                type = "text/plain; version=0.0.4; charset=utf-8";
                break;
            case ServeRoute::Readings: {
                std::optional<qint64> since;
                // Without since= every reading is asked for. A since= that does not parse answers
                // 400 and skips the readings.
                if (query.hasQueryItem(QStringLiteral("since"))) {
                    since = parseSince(query.queryItemValue(QStringLiteral("since")));
                    if (!since) {
                        status = Status::BadRequest;
                        body =
                            "since= takes ms since the epoch or an ISO 8601 time with its "
                            "offset\n";
                        break;
                    }
                }
                const std::optional<QByteArray> json = readingsJson(
                    server_.meters_, query.queryItemValue(QStringLiteral("meter")), since);
                // readingsJson gives nothing when no meter has that name, which is answered with
                // 404.
                if (!json) {
                    status = Status::NotFound;
                    body = "no meter of that name\n";
                    break;
                }
                body = *json;
                type = "application/json";
                break;
            }
            case ServeRoute::NotFound:
                status = Status::NotFound;
                body = "not found\n";
                break;
            case ServeRoute::MethodNotAllowed:
                status = Status::MethodNotAllowed;
                body = "read-only: GET only\n";
                headers.append(std::pair<QByteArray, QByteArray>{"Allow", "GET, HEAD"});
                break;
            case ServeRoute::Unauthorized:
                status = Status::Unauthorized;
                body = "a token is needed: Authorization: Bearer TOKEN, or ?token=TOKEN\n";
                headers.append(std::pair<QByteArray, QByteArray>{"WWW-Authenticate", "Bearer"});
                break;
        }
        QHttpServerResponder responder = makeResponder(request, socket);
        responder.writeStatusLine(status);
        responder.writeHeader("Content-Type", type);
        // Content-Length is the body's size even for HEAD, whose body is left empty, so HEAD
        // reports the size a GET would receive.
        responder.writeHeader("Content-Length", QByteArray::number(body.size()));
        for (const auto& [key, value] : headers) responder.writeHeader(key, value);
        responder.writeBody(method == "HEAD" ? QByteArray() : body);
        return true;
    }
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override {
        // Every request is handled above; should one come here, it finds nothing.
        makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
    }

  private:
    ServeServer& server_;
};

// Owns its socket. pending grows by what sendTextMessage accepted and shrinks on bytesWritten,
// never below 0.
struct ServeServer::Client {
    std::unique_ptr<QWebSocket> socket;
    qint64 pending = 0;  // bytes handed to the socket that it has not written yet
};

// nowMs gives the time every answer and WebSocket message is stamped with.
ServeServer::ServeServer(ServeSettings settings, std::function<qint64()> nowMs, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), nowMs_(std::move(nowMs)) {}

ServeServer::~ServeServer() {
    // A page's socket says it closes as it goes: nothing here may hear it while the list goes.
    for (const auto& client : clients_) client->socket->disconnect(this);
    clients_.clear();
}

std::optional<QString> ServeServer::start() {
    frontDoor_ = std::make_unique<ServeFrontDoor>(*this);
    // The gate is a child of the front door, which the server owns, so gate_ is a plain pointer.
    gate_ = new ServeGate(settings_, *this, frontDoor_.get());
    // With port 0 the system picks the port, and port() then reports it.
    if (!gate_->listen(settings_.address.host, settings_.address.port)) {
        return QStringLiteral("cannot listen on %1: %2")
            .arg(settings_.address.text(), gate_->errorString());
    }
    frontDoor_->bind(gate_);
    // takeWebSockets drains every pending WebSocket each time this fires.
    connect(frontDoor_.get(), &QAbstractHttpServer::newWebSocketConnection, this,
            &ServeServer::takeWebSockets);
    return std::nullopt;
}

quint16 ServeServer::port() const {
    // Gives 0 before start() has created the gate.
    return gate_ ? gate_->serverPort() : 0;
}

ServedAt ServeServer::servedAt() const {
    return ServedAt{nowMs_(), settings_.silenceMs, settings_.version};
}

bool ServeServer::authorised(const QByteArray& authorization, const QString& queryToken) const {
    // An empty configured token lets every request through.
    return settings_.token.isEmpty() ||
           sameToken(settings_.token, requestToken(authorization, queryToken));
}

void ServeServer::takeWebSockets() {
    while (frontDoor_->hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = frontDoor_->nextPendingWebSocketConnection();
        const QUrl url = socket->requestUrl();
        // A WebSocket can carry its token only in its URL: no Authorization header is passed here.
        const bool authorised = this->authorised(
            QByteArray(),
            QUrlQuery(url).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded));
        // A page from another site may not listen in through a visitor's browser.
        const QUrl origin(socket->origin());
        const bool sameOrigin = socket->origin().isEmpty() ||
                                (origin.host() == url.host() && origin.port(80) == url.port(80)) ||
                                (origin.host() == url.host() && origin.port(443) == url.port(443));
        // Path, token and origin are all checked before anything is sent. A refused socket gets a
        // policy close and is deleted later, outside this loop.
        if (url.path() != kLivePath || !authorised || !sameOrigin) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
            socket.release()->deleteLater();
            continue;
        }
        // The page sends nothing: anything large from it is not the page.
        socket->setMaxAllowedIncomingMessageSize(1024);
        socket->setMaxAllowedIncomingFrameSize(1024);
        auto client = std::make_unique<Client>();
        client->socket = std::move(socket);
        QWebSocket* raw = client->socket.get();
        // A plain pointer to the Client. dropClient disconnects the socket from this before the
        // Client is erased, so the lambda never runs after it is gone.
        Client* owner = client.get();
        connect(raw, &QWebSocket::bytesWritten, this, [owner](qint64 bytes) {
            owner->pending = std::max<qint64>(0, owner->pending - bytes);
        });
        connect(raw, &QWebSocket::disconnected, this, [this, raw] { dropClient(raw); });
        clients_.push_back(std::move(client));
        // A new page first gets the whole state, then only meterChanged updates. A snapshot larger
        // than maxSendBytes drops the page at once.
        send(*clients_.back(), snapshotJson(meters_, servedAt()));
    }
}

void ServeServer::send(Client& client, const QByteArray& message) {
    // With the default 1 MiB, a page still owed 900 KiB is dropped on the next 200 KiB message
    // instead of being queued more.
    if (client.pending + message.size() > settings_.limits.maxSendBytes) {
        Q_EMIT clientDropped(QStringLiteral("a page that does not read"));
        dropClient(client.socket.get());  // client is gone from here on
        return;
    }
    client.pending += client.socket->sendTextMessage(QString::fromUtf8(message));
}

void ServeServer::dropClient(QWebSocket* socket) {
    // Found by socket pointer, so a socket already dropped is not found and nothing happens.
    const auto found = std::find_if(clients_.begin(), clients_.end(),
                                    [socket](const auto& c) { return c->socket.get() == socket; });
    if (found == clients_.end()) return;
    std::unique_ptr<QWebSocket> dropped = std::move((*found)->socket);
    clients_.erase(found);
    // Closed without a word (what waits for it is dropped), and not deleted inside its own signal.
    dropped->disconnect(this);
    dropped->abort();
    dropped.release()->deleteLater();
}

void ServeServer::meterChanged(int index, bool withPoint) {
    // No message is built when no page is listening.
    if (clients_.empty()) return;
    const QByteArray message = updateJson(meters_, index, servedAt(), withPoint);
    // A copy of the list: a client may be dropped while it is sent to.
    std::vector<QWebSocket*> sockets;
    for (const auto& client : clients_) sockets.push_back(client->socket.get());
    for (QWebSocket* socket : sockets) {
        // Each socket is looked up again, because send may have dropped earlier ones and erased
        // them from clients_.
        const auto found = std::find_if(clients_.begin(), clients_.end(), [socket](const auto& c) {
            return c->socket.get() == socket;
        });
        if (found != clients_.end()) send(**found, message);
    }
}

std::variant<QSslConfiguration, QString> serveTls(const QString& certificatePath,
                                                  const QString& keyPath) {
    QFile certificateFile(certificatePath);
    if (!certificateFile.open(QIODevice::ReadOnly)) {
        return QStringLiteral("cannot read the certificate %1: %2")
            .arg(certificatePath, certificateFile.errorString());
    }
    // Every PEM certificate in the file goes into the local chain, in file order.
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certificateFile.readAll());
    if (chain.isEmpty()) {
        return QStringLiteral("%1 holds no PEM certificate").arg(certificatePath);
    }
    QFile keyFile(keyPath);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        return QStringLiteral("cannot read the key %1: %2").arg(keyPath, keyFile.errorString());
    }
    QByteArray keyBytes = keyFile.readAll();
    QSslKey key;
    // The key's type is not known, so RSA, EC and DSA are tried in turn and the first that parses
    // is kept. No passphrase is given, so only unencrypted keys load.
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        key = QSslKey(keyBytes, algorithm);
        if (!key.isNull()) break;
    }
    // Zeroed once parsed, so the key's bytes do not stay in this buffer.
    keyBytes.fill('\0');
    if (key.isNull())
        return QStringLiteral("%1 holds no PEM private key (unencrypted)").arg(keyPath);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    // Clients are never asked for a certificate. Access rests on the token alone.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}
