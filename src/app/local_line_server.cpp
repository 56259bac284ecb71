#include "app/local_line_server.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <vector>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#endif

struct LocalLineServer::Client {
    int fd = -1;
    QSocketNotifier* reading = nullptr;  // children of the server, deleted later once dropped
    QSocketNotifier* writing = nullptr;
    QByteArray in;   // received, not yet a whole line
    QByteArray out;  // answers the client has not taken yet
};

LocalLineServer::LocalLineServer(Limits limits, QByteArray refusal, Handler handler,
                                 QObject* parent)
    : QObject(parent),
      limits_(limits),
      refusal_(std::move(refusal)),
      handler_(std::move(handler)),
      waitingLines_(new QTimer(this)) {
    waitingLines_->setSingleShot(true);
    waitingLines_->setInterval(0);
    connect(waitingLines_, &QTimer::timeout, this, [this] { serveWaitingLines(); });
}

#ifdef Q_OS_WIN

LocalLineServer::~LocalLineServer() = default;

bool LocalLineServer::listen(const QString&, QString* error) {
    if (error) *error = QStringLiteral("remote control needs a Unix domain socket");
    return false;
}

void LocalLineServer::acceptClients() {}
void LocalLineServer::readFrom(Client&) {}
void LocalLineServer::serve(Client&) {}
void LocalLineServer::serveWaitingLines() {}
void LocalLineServer::writeTo(Client&) {}
void LocalLineServer::drop(Client&) {}

#else

namespace {

QString lastError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

LocalLineServer::~LocalLineServer() {
    while (!clients_.empty()) drop(*clients_.front());
    if (listener_ >= 0) {
        acceptNotifier_.reset();
        ::close(listener_);
        // Only our own socket goes: whatever else was put there since stays.
        struct stat info {};
        if (::lstat(path_.constData(), &info) == 0 && S_ISSOCK(info.st_mode))
            ::unlink(path_.constData());
    }
}

bool LocalLineServer::listen(const QString& name, QString* error) {
    const auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (listener_ >= 0) return fail(QStringLiteral("already listening"));
    const QString path =
        name.startsWith(QLatin1Char('/')) ? name : QDir::tempPath() + QLatin1Char('/') + name;
    const QByteArray file = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (file.isEmpty() || std::size_t(file.size()) >= sizeof address.sun_path)
        return fail(QStringLiteral("%1: the path is too long for a socket (at most %2 bytes)")
                        .arg(path)
                        .arg(sizeof address.sun_path - 1));
    std::memcpy(address.sun_path, file.constData(), std::size_t(file.size()));
    const auto* where = reinterpret_cast<const sockaddr*>(&address);

    // A name another running program answers on stays its own: taking it over would leave that
    // program unreachable and its controller talking to us.
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return fail(QStringLiteral("cannot make a socket: %1").arg(lastError()));
    const bool answered = ::connect(probe, where, sizeof address) == 0;
    ::close(probe);
    if (answered) return fail(QStringLiteral("the name is in use by another running program"));

    // Only a socket left behind by a program that died is ours to remove; any other file there
    // stays.
    struct stat info {};
    if (::lstat(file.constData(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode))
            return fail(QStringLiteral("%1 exists and is not a socket").arg(path));
        ::unlink(file.constData());
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(QStringLiteral("cannot make a socket: %1").arg(lastError()));
    // The socket can save files and press buttons: only this user may connect.
    const mode_t previousMask = ::umask(0177);
    const bool bound = ::bind(fd, where, sizeof address) == 0;
    const int bindError = errno;
    ::umask(previousMask);
    if (!bound || ::listen(fd, 16) != 0) {
        errno = bound ? errno : bindError;
        const QString why = lastError();
        ::close(fd);
        if (bound) ::unlink(file.constData());
        return fail(QStringLiteral("%1: %2").arg(path, why));
    }
    listener_ = fd;
    path_ = file;
    acceptNotifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(acceptNotifier_.get(), &QSocketNotifier::activated, this, [this] { acceptClients(); });
    return true;
}

void LocalLineServer::acceptClients() {
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Out of file descriptors (or any other fault): stop taking connections until a
            // client goes, instead of being woken for the same waiting one again and again.
            if (errno != EAGAIN && errno != EWOULDBLOCK) acceptNotifier_->setEnabled(false);
            return;
        }
        if (int(clients_.size()) >= limits_.maxClients) {
            const QByteArray line = refusal_ + '\n';
            [[maybe_unused]] const ssize_t sent =
                ::send(fd, line.constData(), std::size_t(line.size()), MSG_NOSIGNAL);
            ::close(fd);  // the line is delivered before the end of the stream
            continue;
        }
        auto client = std::make_unique<Client>();
        Client& c = *client;
        c.fd = fd;
        c.reading = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        c.writing = new QSocketNotifier(fd, QSocketNotifier::Write, this);
        c.writing->setEnabled(false);
        connect(c.reading, &QSocketNotifier::activated, this, [this, &c] { readFrom(c); });
        connect(c.writing, &QSocketNotifier::activated, this, [this, &c] { writeTo(c); });
        clients_.push_back(std::move(client));
    }
}

void LocalLineServer::readFrom(Client& c) {
    // One buffer a turn: its lines are answered before more is read, so what a client sends
    // waits in its socket, not in the program, and the client is slowed to the pace of answers.
    char buffer[16384];
    ssize_t got = 0;
    do {
        got = ::read(c.fd, buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got <= 0) {  // the client has gone (or its socket failed)
        drop(c);
        return;
    }
    c.in.append(buffer, qsizetype(got));
    serve(c);
}

void LocalLineServer::serve(Client& c) {
    qsizetype start = 0;
    int answered = 0;
    qsizetype end = -1;
    for (; (end = c.in.indexOf('\n', start)) >= 0; start = end + 1) {
        if (answered == limits_.linesPerTurn) break;   // the others' turn first
        if (end + 1 - start > limits_.maxLineBytes) {  // longer than a command can be
            drop(c);
            return;
        }
        c.out += handler_(c.in.mid(start, end - start)) + '\n';
        ++answered;
        if (c.out.size() > 65536) writeTo(c);
        // It sends and never reads: what waits for it would grow without end.
        if (c.out.size() > limits_.maxPendingBytes) {
            drop(c);
            return;
        }
    }
    c.in.remove(0, start);
    // No command is this long: whoever sends it is not speaking our protocol.
    if (end < 0 && c.in.size() > limits_.maxLineBytes) {
        drop(c);
        return;
    }
    // Whole lines still wait: their socket is not read until they are answered, on a later turn.
    const bool waiting = end >= 0;
    c.reading->setEnabled(!waiting);
    if (waiting) waitingLines_->start();
    writeTo(c);
}

void LocalLineServer::serveWaitingLines() {
    std::vector<Client*> waiting;
    for (const std::unique_ptr<Client>& client : clients_) {
        if (!client->reading->isEnabled()) waiting.push_back(client.get());
    }
    // serve() may drop a client: each is looked up again before it is served.
    for (Client* client : waiting) {
        const bool there = std::any_of(clients_.begin(), clients_.end(),
                                       [client](const auto& each) { return each.get() == client; });
        if (there) serve(*client);
    }
}

void LocalLineServer::writeTo(Client& c) {
    qsizetype written = 0;
    while (written < c.out.size()) {
        const ssize_t sent = ::send(c.fd, c.out.constData() + written,
                                    std::size_t(c.out.size() - written), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0) break;  // the socket is full (or failed: the next read says so)
        written += sent;
    }
    c.out.remove(0, written);
    c.writing->setEnabled(!c.out.isEmpty());
}

void LocalLineServer::drop(Client& c) {
    // The notifiers may be the ones calling us: they go once control is back in the event loop.
    c.reading->setEnabled(false);
    c.writing->setEnabled(false);
    c.reading->deleteLater();
    c.writing->deleteLater();
    ::close(c.fd);
    clients_.remove_if([&c](const std::unique_ptr<Client>& each) { return each.get() == &c; });
    if (acceptNotifier_) acceptNotifier_->setEnabled(true);  // a descriptor is free again
}

#endif
