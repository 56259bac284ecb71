#include "publish/broker_url.h"

#include <QRegularExpression>

QString BrokerAddress::text() const {
    const QString shownHost =
        host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("%1://%2:%3")
        .arg(tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"), shownHost)
        .arg(port);
}

std::optional<BrokerAddress> parseBrokerUrl(const QString& url, QString* error) {
    const auto fail = [error](const QString& reason) {
        if (error) *error = reason;
        return std::nullopt;
    };
    static const QRegularExpression scheme(QStringLiteral("^([a-zA-Z][a-zA-Z0-9+.-]*)://(.*)$"));
    const auto schemeMatch = scheme.match(url);
    if (!schemeMatch.hasMatch()) return fail(QStringLiteral("expected mqtt://host[:port]"));
    BrokerAddress address;
    const QString name = schemeMatch.captured(1).toLower();
    if (name == QLatin1String("mqtts")) {
        address.tls = true;
        address.port = 8883;
    } else if (name != QLatin1String("mqtt")) {
        return fail(QStringLiteral("the scheme must be mqtt or mqtts, not %1").arg(name));
    }
    QString rest = schemeMatch.captured(2);
    if (rest.endsWith(QLatin1Char('/'))) rest.chop(1);  // "mqtt://host/" is still just the host
    if (rest.contains(QLatin1Char('@'))) {
        return fail(
            QStringLiteral("no user or password in the URL: use --username and "
                           "--password-file"));
    }
    if (rest.contains(QLatin1Char('/')) || rest.contains(QLatin1Char('?')) ||
        rest.contains(QLatin1Char('#'))) {
        return fail(QStringLiteral("a broker URL has no path or query"));
    }
    // host, host:port, [v6], [v6]:port
    static const QRegularExpression hostPort(
        QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+)\\]|([A-Za-z0-9._-]+))(?::([0-9]{1,5}))?$"));
    const auto m = hostPort.match(rest);
    if (!m.hasMatch()) {
        return fail(rest.isEmpty() ? QStringLiteral("no host")
                                   : QStringLiteral("bad host or port"));
    }
    address.host = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
    if (!m.captured(3).isEmpty()) {
        const int port = m.captured(3).toInt();
        if (port < 1 || port > 65535) return fail(QStringLiteral("the port must be 1 to 65535"));
        address.port = port;
    }
    return address;
}

QString redactedBrokerUrl(const QString& url) {
    // Everything between "//" and the last '@' before any path is user information; what follows
    // its first ':' is a password. Without "//" the '@' still ends it.
    const int authorityStart = url.indexOf(QLatin1String("//"));
    const int from = authorityStart < 0 ? 0 : authorityStart + 2;
    int pathStart = url.indexOf(QLatin1Char('/'), from);
    if (pathStart < 0) pathStart = int(url.size());
    const int at = url.lastIndexOf(QLatin1Char('@'), pathStart - 1);
    if (at < from) return url;
    const int colon = url.indexOf(QLatin1Char(':'), from);
    if (colon < 0 || colon > at) return url;
    return url.left(colon + 1) + QStringLiteral("***") + url.mid(at);
}
