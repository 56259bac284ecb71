#include "link/port_identity.h"

#include <QDir>
#include <QFileInfo>

QString stablePortIdentity(const QString& device, const QString& byIdFolder) {
    const QString target = QFileInfo(device).canonicalFilePath();
    if (target.isEmpty()) return device;  // gone, or never there: nothing to resolve
    const QDir folder(byIdFolder);
    // Sorted, so two links to one device (there should not be) always give the same answer.
    const QFileInfoList links = folder.entryInfoList(QDir::System | QDir::Files, QDir::Name);
    for (const QFileInfo& link : links) {
        if (link.isSymLink() && link.canonicalFilePath() == target) return link.absoluteFilePath();
    }
    return device;
}

QString portShortName(const QString& device) {
    const QString name = QFileInfo(device).fileName();
    return name.isEmpty() ? device : name;
}
