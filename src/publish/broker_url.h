#pragma once

#include <QString>
#include <optional>

// Where the broker is: host, port and whether the connection is TLS.
struct BrokerAddress {
    QString host;
    int port = 1883;
    bool tls = false;

    // "mqtt://host:port" again, brackets around an IPv6 address.
    [[nodiscard]] QString text() const;
};

// The broker named by a URL: mqtt://host[:port] (port 1883 by default) or mqtts://host[:port]
// (8883). Nothing else may be in it: no user or password (those never go on a command line), no
// path or query. On failure, error says what is wrong in a few words.
[[nodiscard]] std::optional<BrokerAddress> parseBrokerUrl(const QString& url, QString* error);

// url as it may be shown: a password in it ("mqtt://user:secret@host") replaced by "***", so that
// no message ever repeats one.
[[nodiscard]] QString redactedBrokerUrl(const QString& url);
