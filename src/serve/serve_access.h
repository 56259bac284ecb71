#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <optional>
#include <variant>

// Who may ask the reader's server what, decided as plain functions: the address it listens on,
// the token, and what a request is answered with.

// --serve [ADDR:]PORT: loopback unless an address is given. "8080", "127.0.0.1:8080",
// "0.0.0.0:8080", "[::]:8080", "[::1]:8080", "localhost:8080". Port 0: one the system chooses (the
// reader says which).
struct ServeAddress {
    QHostAddress host = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 0;

    [[nodiscard]] bool isLoopback() const { return host.isLoopback(); }
    [[nodiscard]] QString text() const;
};
// What is wrong with the text otherwise.
[[nodiscard]] std::variant<ServeAddress, QString> parseServeAddress(const QString& text);

// The token of --serve-token-file: the file's first line, without its line end. The file must be
// a regular file that only its owner may read or write (0600 or 0400). Its problem in words
// otherwise (never the token itself).
[[nodiscard]] std::variant<QByteArray, QString> readServeToken(const QString& path);

// Whether given is the token, in a time that does not depend on where they differ.
[[nodiscard]] bool sameToken(const QByteArray& token, const QByteArray& given);

// The token a request carries: "Authorization: Bearer TOKEN", else ?token= of its URL.
[[nodiscard]] QByteArray requestToken(const QByteArray& authorization, const QString& queryToken);

// What a request is answered with.
enum class ServeRoute {
    Page,              // "/"
    Script,            // "/page.js"
    Style,             // "/page.css"
    Metrics,           // "/metrics"
    Readings,          // "/api/readings"
    NotFound,          // any other path: 404
    MethodNotAllowed,  // anything but GET or HEAD: 405
    Unauthorized,      // a token is needed and the right one was not given: 401
};
// method as sent ("GET"), path as decoded. The page's script and style are the same in every copy
// of the program and are served to anyone; for everything else the token is checked before the
// path, so that nothing about what is served is learnt without it.
[[nodiscard]] ServeRoute routeFor(const QByteArray& method, const QString& path, bool authorised);

// The WebSocket the page listens to.
inline const QString kLivePath = QStringLiteral("/live");
