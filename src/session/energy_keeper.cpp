/*
 * Stores and reads back each meter's energy total as a small JSON file in the keeper's folder,
 * named from the meter's topic prefix through discoveryNodeId. load falls back to an empty total
 * on any problem, while save says why it failed. Each save replaces the whole file at once through
 * writeFileAtomically.
 */
#include "session/energy_keeper.h"

#include "publish/topics.h"
#include "storage/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <cmath>

QString EnergyKeeper::pathOf(const QString& prefix) const {
    return QDir(folder_).filePath(discoveryNodeId(prefix) + QStringLiteral(".json"));
}

EnergyTotal EnergyKeeper::load(const QString& prefix) const {
    QFile file(pathOf(prefix));
    if (!file.open(QIODevice::ReadOnly)) return {};
    // Reads at most 4096 bytes; a longer or broken file parses to an empty object, so kwh defaults
    // to 0.
    const QJsonObject kept = QJsonDocument::fromJson(file.read(4096)).object();
    const double kwh = kept.value(QLatin1String("kwh")).toDouble(0);
    // Negative, infinite or NaN totals are treated as unreadable.
    if (!std::isfinite(kwh) || kwh < 0) return {};
    return {kwh, kept.value(QLatin1String("lower_bound")).toBool(false)};
}

std::optional<QString> EnergyKeeper::save(const QString& prefix, const EnergyTotal& total) const {
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder_)) return QStringLiteral("cannot make the folder %1").arg(folder_);
    const QJsonObject kept{{QStringLiteral("kwh"), total.kwh},
                           {QStringLiteral("lower_bound"), total.lowerBound}};
    const QString path = pathOf(prefix);
    const FileWriteFailure failure =
        writeFileAtomically(path, QJsonDocument(kept).toJson(QJsonDocument::Compact) + '\n');
    if (!failure.failed()) return std::nullopt;
    return QStringLiteral("%1: %2").arg(path, failure.detail);
}

QString defaultEnergyFolder() {
    // systemd may hand several folders, separated by ':'; ours is the first.
    const QString state = qEnvironmentVariable("STATE_DIRECTORY").section(QLatin1Char(':'), 0, 0);
    const QString base =
        !state.isEmpty() ? state
                         : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                               QStringLiteral("/clampmeter");
    return base + QStringLiteral("/energy");
}
