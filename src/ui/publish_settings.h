#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// What the window publishes to an MQTT broker with, kept between runs: everything but the
// password in the program's settings (group "mqtt"), the password alone in a file of its own,
// "mqtt-password" beside the settings file, readable by its owner only (0600). The settings file
// is often copied, backed up or shown to whoever helps; the password file is not, and it is
// written and read with the same care as the reader's --password-file.
struct PublishSettings {
    bool enabled = false;
    QString brokerUrl;    // mqtt://host[:port] or mqtts://host[:port]
    QString topicPrefix;  // empty: the reader's default for this host
    QString username;     // empty: none (and no password)
    QString caFile;       // mqtts: empty trusts the system's certificates
    bool haDiscovery = false;  // Home Assistant's discovery of each meter, as the reader's
                               // --ha-discovery
    // With a voltage (above 0) each meter's rolling demand and energy are published too, the
    // energy at this voltage and power factor.
    double voltage = 0;
    double powerFactor = 1;
};

// The settings as kept (defaults when nothing is).
[[nodiscard]] PublishSettings loadPublishSettings();
void savePublishSettings(const PublishSettings& settings);

// Where the password is kept: beside the settings file.
[[nodiscard]] QString publishPasswordPath();

// The kept password, or the reason it cannot be read (empty password when there is no file).
struct KeptPassword {
    QByteArray password;
    QString problem;  // why it cannot be read; empty when read (or when none is kept)
};
[[nodiscard]] KeptPassword readPublishPassword();
// Replaces the kept password (an empty one removes the file); why, when it cannot.
[[nodiscard]] std::optional<QString> keepPublishPassword(const QByteArray& password);
