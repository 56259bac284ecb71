#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

// Why a whole-file write failed: Qt's error kind and its text (with the system's reason).
struct FileWriteFailure {
    QFileDevice::FileError error = QFileDevice::NoError;
    QString detail;
    [[nodiscard]] bool failed() const { return error != QFileDevice::NoError; }
};

// Writes the bytes to the path as one whole: the file is replaced only once every byte is on
// disk, so a failure (a full disk included, which Qt 6.4's QSaveFile would only meet when it
// closes the file, and then lose) leaves any earlier file byte for byte as it was. A path that
// names something other than a regular file (a device, a FIFO) is refused and left alone.
[[nodiscard]] FileWriteFailure writeFileAtomically(const QString& path, const QByteArray& bytes);
