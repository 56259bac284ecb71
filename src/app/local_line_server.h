#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <list>
#include <memory>

class QSocketNotifier;
class QTimer;

// A server of one-line commands on a local (Unix domain) socket, on Qt Core and POSIX alone, so a
// program that never listens does not load a network library. Each line a client sends (up to a
// newline) is passed to the handler and its answer written back, followed by a newline.
//
// A name without a slash is a file of that name in the temporary folder, as QLocalSocket looks for
// it. listen() refuses a name another running program answers on, and a path that names anything
// but a socket (a socket left by a program that died is replaced); the socket is the user's alone
// (mode 0600) and its file goes when the server does. At most maxClients are served at once: one
// more gets the refusal line and is closed. A line longer than maxLineBytes, or answers piling up
// past maxPendingBytes for a client that does not read them, drop that client. At most
// linesPerTurn lines of a client are answered per turn of the event loop: the rest wait (and the
// client's socket is not read meanwhile), so a client that floods commands holds up nothing else.
class LocalLineServer : public QObject {
  public:
    struct Limits {
        qint64 maxLineBytes = 4096;
        int maxClients = 8;
        qint64 maxPendingBytes = 1024 * 1024;
        int linesPerTurn = 32;
    };
    using Handler = std::function<QByteArray(const QByteArray& line)>;

    LocalLineServer(Limits limits, QByteArray refusal, Handler handler, QObject* parent = nullptr);
    ~LocalLineServer() override;
    LocalLineServer(const LocalLineServer&) = delete;
    LocalLineServer& operator=(const LocalLineServer&) = delete;

    // On failure, error says why in words.
    bool listen(const QString& name, QString* error);

  private:
    struct Client;
    void acceptClients();
    void readFrom(Client& client);
    void serve(Client& client);
    void serveWaitingLines();
    void writeTo(Client& client);
    void drop(Client& client);

    const Limits limits_;
    const QByteArray refusal_;
    const Handler handler_;
    int listener_ = -1;
    QByteArray path_;  // the socket file, removed when the server goes
    std::unique_ptr<QSocketNotifier> acceptNotifier_;
    QTimer* waitingLines_ = nullptr;  // the next turn's share of lines already received
    std::list<std::unique_ptr<Client>> clients_;
};
