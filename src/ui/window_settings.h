#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the window keeps from one run to the next besides the meters, the alarms and the
// publishing: its geometry, the view it showed, the folder each file question last went to, and
// the recordings made or opened lately. All in the program's QSettings ("clampmeter").

// The views the window may open with; the stored records are never read at start-up, so their
// view is not one of them.
enum class KeptView { Live, Curve, Trend, Overview };

[[nodiscard]] QByteArray keptWindowGeometry();
void keepWindowGeometry(const QByteArray& geometry);

[[nodiscard]] KeptView keptView();
void keepView(KeptView view);

// The file questions that remember their folder apart.
enum class FileQuestion { SaveListing, Recording, Review, Export };
// The folder the question last went to; empty when none is kept.
[[nodiscard]] QString keptFolder(FileQuestion question);
// Keeps the folder of an answered question's file.
void keepFolderOf(FileQuestion question, const QString& filePath);

// The recordings made or opened lately, newest first, at most kMaxRecentRecordings.
inline constexpr int kMaxRecentRecordings = 8;
[[nodiscard]] QStringList keptRecentRecordings();
// Puts a recording first in the list (once: an older entry of the same file goes).
void keepRecentRecording(const QString& path);
void forgetRecentRecording(const QString& path);
