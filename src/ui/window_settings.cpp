/*
 * Reads and writes what the window keeps between runs. Each function opens a fresh QSettings under
 * organisation and application "clampmeter", so no function needs another called first. Folders
 * are kept under one key per file question. Recent recordings are stored as absolute paths, newest
 * first, and are cut back to kMaxRecentRecordings on every read and write.
 */
#include "ui/window_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

[[nodiscard]] QSettings keptSettings() {
    return QSettings(QStringLiteral("clampmeter"), QStringLiteral("clampmeter"));
}

[[nodiscard]] QString folderKey(FileQuestion question) {
    switch (question) {
        case FileQuestion::SaveListing:
            return QStringLiteral("window/folders/listing");
        case FileQuestion::Recording:
            return QStringLiteral("window/folders/recording");
        case FileQuestion::Review:
            return QStringLiteral("window/folders/review");
        case FileQuestion::Export:
            return QStringLiteral("window/folders/export");
    }
    return {};
}

const QString kViewKey = QStringLiteral("window/view");
const QString kRecentKey = QStringLiteral("window/recentRecordings");

}  // namespace

QByteArray keptWindowGeometry() {
    return keptSettings().value(QStringLiteral("window/geometry")).toByteArray();
}

void keepWindowGeometry(const QByteArray& geometry) {
    keptSettings().setValue(QStringLiteral("window/geometry"), geometry);
}

// Any other stored name, or none at all, opens the live view.
KeptView keptView() {
    const QString view = keptSettings().value(kViewKey).toString();
    if (view == QLatin1String("curve")) return KeptView::Curve;
    if (view == QLatin1String("trend")) return KeptView::Trend;
    if (view == QLatin1String("overview")) return KeptView::Overview;
    return KeptView::Live;
}

void keepView(KeptView view) {
    QString name = QStringLiteral("live");
    if (view == KeptView::Curve) name = QStringLiteral("curve");
    if (view == KeptView::Trend) name = QStringLiteral("trend");
    if (view == KeptView::Overview) name = QStringLiteral("overview");
    keptSettings().setValue(kViewKey, name);
}

QString keptFolder(FileQuestion question) {
    const QString folder = keptSettings().value(folderKey(question)).toString();
    // A folder since removed is no help: the question starts where it would have.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

// Keeps the file's absolute directory, so a relative "a/b.csv" keeps the current directory joined
// with "a".
void keepFolderOf(FileQuestion question, const QString& filePath) {
    if (filePath.isEmpty()) return;
    keptSettings().setValue(folderKey(question), QFileInfo(filePath).absolutePath());
}

// Empty entries are dropped and the oldest end is cut: ten kept paths come back as the first
// eight.
QStringList keptRecentRecordings() {
    QStringList paths = keptSettings().value(kRecentKey).toStringList();
    paths.removeAll(QString());
    while (paths.size() > kMaxRecentRecordings) paths.removeLast();
    return paths;
}

// The path is made absolute first, so "x.csv" and its full path count as one entry; removing it
// before prepending keeps it only once.
void keepRecentRecording(const QString& path) {
    if (path.isEmpty()) return;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList paths = keptRecentRecordings();
    paths.removeAll(absolute);
    paths.prepend(absolute);
    while (paths.size() > kMaxRecentRecordings) paths.removeLast();
    keptSettings().setValue(kRecentKey, paths);
}

// Compares the absolute form, which is what keepRecentRecording stores; writing back the trimmed
// list also drops empty and surplus entries.
void forgetRecentRecording(const QString& path) {
    QStringList paths = keptRecentRecordings();
    paths.removeAll(QFileInfo(path).absoluteFilePath());
    keptSettings().setValue(kRecentKey, paths);
}
