/*
 * Keeps the MQTT publishing settings between runs: every field but the password goes through
 * QSettings in the "mqtt" group, and the password is stored as raw bytes in its own file beside
 * the settings file. Loading falls back to defaults and puts a voltage or power factor that is out
 * of range back in range; saving writes every field. The password is read only from a small
 * regular file, links refused, and written through QSaveFile with owner-only permissions, or
 * removed when it is empty.
 */
#include "ui/publish_settings.h"

#include "storage/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <cmath>

namespace {

// The same organization and application names are used everywhere, so the password path follows
// wherever the platform keeps this settings file.
[[nodiscard]] QSettings keptSettings() {
    return QSettings(QStringLiteral("clampmeter"), QStringLiteral("clampmeter"));
}

// The most bytes readRegularFile will accept as a password file.
constexpr qint64 kLongestPasswordFile = 65536;

}  // namespace

PublishSettings loadPublishSettings() {
    QSettings settings = keptSettings();
    settings.beginGroup(QStringLiteral("mqtt"));
    PublishSettings kept;
    kept.enabled = settings.value(QStringLiteral("enabled"), false).toBool();
    kept.brokerUrl = settings.value(QStringLiteral("broker")).toString();
    kept.topicPrefix = settings.value(QStringLiteral("topicPrefix")).toString();
    kept.username = settings.value(QStringLiteral("username")).toString();
    kept.caFile = settings.value(QStringLiteral("caFile")).toString();
    kept.haDiscovery = settings.value(QStringLiteral("haDiscovery"), false).toBool();
    kept.voltage = settings.value(QStringLiteral("voltage"), 0.0).toDouble();
    kept.powerFactor = settings.value(QStringLiteral("powerFactor"), 1.0).toDouble();
    // Edited by hand into something no energy is counted with: none.
    if (!(kept.voltage > 0) || !std::isfinite(kept.voltage)) kept.voltage = 0;
    if (!(kept.powerFactor > 0 && kept.powerFactor <= 1)) kept.powerFactor = 1;
    return kept;
}

void savePublishSettings(const PublishSettings& kept) {
    QSettings settings = keptSettings();
    settings.beginGroup(QStringLiteral("mqtt"));
    settings.setValue(QStringLiteral("enabled"), kept.enabled);
    settings.setValue(QStringLiteral("broker"), kept.brokerUrl);
    settings.setValue(QStringLiteral("topicPrefix"), kept.topicPrefix);
    settings.setValue(QStringLiteral("username"), kept.username);
    settings.setValue(QStringLiteral("caFile"), kept.caFile);
    settings.setValue(QStringLiteral("haDiscovery"), kept.haDiscovery);
    settings.setValue(QStringLiteral("voltage"), kept.voltage);
    settings.setValue(QStringLiteral("powerFactor"), kept.powerFactor);
}

QString publishPasswordPath() {
    const QString settingsFile = keptSettings().fileName();
    return QFileInfo(settingsFile).dir().filePath(QStringLiteral("mqtt-password"));
}

KeptPassword readPublishPassword() {
    const QString path = publishPasswordPath();
    const QFileInfo info(path);
    // No file and no link: nothing kept, with an empty password and no problem. A dangling link
    // still reaches readRegularFile, so it is refused with a reason rather than taken as absent.
    if (!info.exists() && !info.isSymLink()) return {};
    // A FIFO or a device here would block the read for ever: only a small regular file. A link
    // would hand whatever it points to (/etc/passwd) to the broker as the password.
    RegularFileRead file = readRegularFile(path, kLongestPasswordFile, SymbolicLinks::Refuse);
    if (!file.ok()) return {{}, file.detail};
    KeptPassword kept{file.bytes, {}};
    file.bytes.fill('\0');
    return kept;
}

std::optional<QString> keepPublishPassword(const QByteArray& password) {
    const QString path = publishPasswordPath();
    // An empty password removes the file; a file that is already absent counts as success.
    if (password.isEmpty()) {
        QFile file(path);
        if (file.exists() && !file.remove()) return file.errorString();
        return std::nullopt;
    }
    // The folder may not exist yet before the first save.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return QStringLiteral("its folder cannot be made");
    }
    // Something other than a regular file at the path is not written over; its kind is returned as
    // the reason.
    if (const std::optional<QString> kind = notARegularFile(path)) {
        return *kind;
    }
    QSaveFile file(path);
    // Owner only from the first byte on: the temporary file is made 0600 and renamed in place.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(password) != password.size() || !file.commit()) {
        // Any failing step, a short write included, returns QSaveFile's error; without commit()
        // the temporary file is discarded and the old password file stays as it was.
        return file.errorString();
    }
    return std::nullopt;
}
