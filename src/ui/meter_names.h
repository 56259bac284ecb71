#pragma once

#include <QString>

// The names the user gave meters (L1, L2, ...), kept in the settings under "meters/names" against
// the lasting identity of the meter's port (stablePortIdentity), so a meter keeps its name when
// its adapter moves to another socket.

// A port identity as one settings key: an identity is a path, whose slashes would read as
// groups, so the key is its percent-encoding.
[[nodiscard]] QString identitySettingsKey(const QString& identity);
// The name kept for this identity; empty when none was given.
[[nodiscard]] QString keptMeterName(const QString& identity);
// Keeps name for the identity; an empty name (or one of blanks only) forgets it.
void keepMeterName(const QString& identity, const QString& name);
// What a meter on this device is called: its kept name, else its port's short name.
[[nodiscard]] QString meterNameFor(const QString& identity, const QString& device);

// Whether the window reads every meter that answers (视图 → 多表), as kept ("meters/several").
[[nodiscard]] bool keptSeveralMeters();
void keepSeveralMeters(bool on);
