/*
 * Reads and writes the meters' kept names and the several-meters choice in the program's QSettings
 * store, every call opening that store afresh. Names are keyed by port identity, and the window
 * shows a meter's kept name, or else its port's short name.
 */
#include "ui/meter_names.h"

#include "link/port_identity.h"
#include "storage/recording_row.h"

#include <QSettings>

namespace {

[[nodiscard]] QString nameKey(const QString& identity) {
    return QStringLiteral("meters/names/") + identitySettingsKey(identity);
}

[[nodiscard]] QSettings keptSettings() {
    return QSettings(QStringLiteral("clampmeter"), QStringLiteral("clampmeter"));
}

}  // namespace

QString identitySettingsKey(const QString& identity) {
    return QString::fromLatin1(identity.toUtf8().toPercentEncoding());
}

// Trimmed before the cut so leading blanks take no room, and again after it, since the cut may end
// on a blank.
QString keptMeterName(const QString& identity) {
    if (identity.isEmpty()) return {};
    // One edited by hand beyond the longest name a recording's row holds is cut there.
    return keptSettings()
        .value(nameKey(identity))
        .toString()
        .trimmed()
        .left(kMaxMeterNameLength)
        .trimmed();
}

void keepMeterName(const QString& identity, const QString& name) {
    if (identity.isEmpty()) return;
    QSettings settings = keptSettings();
    const QString trimmed = name.trimmed();
    // A blank name removes the key rather than storing an empty one.
    if (trimmed.isEmpty()) {
        settings.remove(nameKey(identity));
    } else {
        settings.setValue(nameKey(identity), trimmed);
    }
}

QString meterNameFor(const QString& identity, const QString& device) {
    const QString kept = keptMeterName(identity);
    return kept.isEmpty() ? portShortName(device) : kept;
}

// False when the choice was never kept.
bool keptSeveralMeters() {
    return keptSettings().value(QStringLiteral("meters/several"), false).toBool();
}

void keepSeveralMeters(bool on) {
    keptSettings().setValue(QStringLiteral("meters/several"), on);
}
