#pragma once

#include <QString>

// A name for the device behind a port that stays the same when the adapter is plugged into
// another socket or the system numbers its ports otherwise: the adapter's /dev/serial/by-id link
// (udev names it after the USB vendor, product and serial number) where one points at the
// device, else the device itself. Settings kept for a meter (its name) are kept against this.
[[nodiscard]] QString stablePortIdentity(const QString& device,
                                         const QString& byIdFolder = QStringLiteral("/dev/serial/by-id"));

// The short name a meter on this device is called by until it is renamed: "ttyUSB0", "COM3".
[[nodiscard]] QString portShortName(const QString& device);
