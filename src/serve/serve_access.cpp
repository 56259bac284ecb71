/*
 * Decides, as plain functions with no shared state, where the reader's server listens and whom it
 * answers. parseServeAddress and readServeToken turn command-line text into settings. On each
 * request, requestToken picks out the token the client sent and sameToken compares it with the
 * configured one. routeFor then takes only that yes-or-no result with the method and path, so the
 * token itself never reaches routing.
 */
#include "serve_access.h"

#include "storage/regular_file.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>

// IPv6 hosts get brackets so the port's colon stays apart from the address's own colons: ::1 on
// port 8080 gives [::1]:8080, which parseServeAddress reads back.
QString ServeAddress::text() const {
    const QString address = host.protocol() == QAbstractSocket::IPv6Protocol
                                ? QStringLiteral("[%1]").arg(host.toString())
                                : host.toString();
    return QStringLiteral("%1:%2").arg(address).arg(port);
}

std::variant<ServeAddress, QString> parseServeAddress(const QString& text) {
    ServeAddress address;
    QString portText = text;
    // Splitting at the last colon gives host "[::1]" and port "8080" for "[::1]:8080". With no
    // colon, the whole text is the port and the host stays loopback.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        QString host = text.left(colon);
        portText = text.mid(colon + 1);
        // After the brackets are stripped, a colon left in the host means a bare IPv6 address.
        // "::1:8080" would split into "::1" and "8080", yet it is itself a valid address, so it is
        // refused.
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
            host = host.mid(1, host.size() - 2);
        } else if (host.contains(QLatin1Char(':'))) {
            return QStringLiteral("an IPv6 address goes in brackets: [%1]:PORT").arg(host);
        }
        // setAddress parses only numeric addresses, so the name localhost is mapped by hand.
        if (host == QLatin1String("localhost")) {
            address.host = QHostAddress(QHostAddress::LocalHost);
        } else if (!address.host.setAddress(host)) {
            return QStringLiteral("'%1' is not an IP address").arg(host);
        }
    }
    bool ok = false;
    const uint port = portText.toUInt(&ok);
    // toUInt fails on empty text, and 65536 parses but fails the range check. Port 0 passes and
    // lets the system choose.
    if (!ok || port > 65535) {
        return QStringLiteral("'%1' is not a port number (0 to 65535)").arg(portText);
    }
    address.port = quint16(port);
    return address;
}

std::variant<QByteArray, QString> readServeToken(const QString& path) {
    // At most 4096 bytes are read. A larger file gets its own message instead of the read's
    // generic detail.
    RegularFileRead file = readRegularFile(path, 4096);
    if (!file.ok()) {
        return file.problem == RegularFileRead::Problem::TooLarge
                   ? QStringLiteral("larger than 4096 bytes, not a token file")
                   : file.detail;
    }
    // Any group or other bit fails the check, execute included, so only owner-only modes such as
    // 0600 or 0400 pass.
    const QFileDevice::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                            QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    if (QFileInfo(path).permissions() & others) {
        file.bytes.fill('\0');
        return QStringLiteral("others may read or change it (chmod 600 it)");
    }
    // Only the first line counts, and a trailing CR is chopped, so "abc\r\nxyz" gives "abc".
    const qsizetype end = file.bytes.indexOf('\n');
    QByteArray token = end < 0 ? file.bytes : file.bytes.left(end);
    if (token.endsWith('\r')) token.chop(1);
    file.bytes.fill('\0');
    // Spaces around or inside the line stay part of the token. Only a line of nothing but
    // whitespace is refused.
    if (token.trimmed().isEmpty()) return QStringLiteral("its first line is empty");
    return token;
}

bool sameToken(const QByteArray& token, const QByteArray& given) {
    // Every byte of the longer one is looked at whatever matches: the time says nothing of where
    // they differ (only of the length given, which the sender knows).
    const qsizetype length = std::max(token.size(), given.size());
    // A length mismatch starts difference at 1. The shorter value is padded with zeros, so "ab"
    // never equals "ab\0". An empty token never matches anything.
    unsigned difference = token.size() == given.size() ? 0U : 1U;
    for (qsizetype i = 0; i < length; ++i) {
        const auto a = i < token.size() ? uchar(token[i]) : uchar(0);
        const auto b = i < given.size() ? uchar(given[i]) : uchar(0);
        difference |= unsigned(a ^ b);
    }
    return !token.isEmpty() && difference == 0;
}

QByteArray requestToken(const QByteArray& authorization, const QString& queryToken) {
    const QByteArray scheme = "bearer ";
    // The scheme matches in any case ("Bearer", "BEARER"), but only when something follows it. The
    // header wins over ?token= when both are present.
    if (authorization.size() > scheme.size() &&
        authorization.left(scheme.size()).toLower() == scheme) {
        return authorization.mid(scheme.size()).trimmed();
    }
    return queryToken.toUtf8();
}

ServeRoute routeFor(const QByteArray& method, const QString& path, bool authorised) {
    // Order decides the answer: any other method gets 405 even without a token, and script and
    // style come before the token check. Anything else unauthorised gets 401, even a path that
    // would be 404.
    if (method != "GET" && method != "HEAD") return ServeRoute::MethodNotAllowed;
    // Exact paths only: nothing names a file, so nothing outside the page's own is reachable.
    if (path == QLatin1String("/page.js")) return ServeRoute::Script;
    if (path == QLatin1String("/page.css")) return ServeRoute::Style;
    if (!authorised) return ServeRoute::Unauthorized;
    if (path == QLatin1String("/")) return ServeRoute::Page;
    if (path == QLatin1String("/metrics")) return ServeRoute::Metrics;
    if (path == QLatin1String("/api/readings")) return ServeRoute::Readings;
    return ServeRoute::NotFound;
}
