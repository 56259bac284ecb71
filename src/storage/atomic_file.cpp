#include "storage/atomic_file.h"

#include "storage/regular_file.h"

#include <QSaveFile>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

[[nodiscard]] FileWriteFailure failureOf(const QSaveFile& file, QFileDevice::FileError fallback) {
    const QFileDevice::FileError error =
        file.error() != QFileDevice::NoError ? file.error() : fallback;
    return {error, file.errorString()};
}

}  // namespace

FileWriteFailure writeFileAtomically(const QString& path, const QByteArray& bytes) {
    // The rename at the end would put a plain file in place of a device or a FIFO.
    if (const std::optional<QString> kind = notARegularFile(path))
        return {QFileDevice::OpenError, *kind};
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return failureOf(file, QFileDevice::OpenError);
    // Pushed out of Qt's buffer and synced here, where a failure can still be seen and the
    // temporary file dropped: commit() would rename a short file over the old one.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const FileWriteFailure failure = failureOf(file, QFileDevice::WriteError);
        file.cancelWriting();
        return failure;
    }
#ifdef Q_OS_UNIX
    if (::fsync(file.handle()) != 0) {
        const int why = errno;
        file.cancelWriting();
        return {why == ENOSPC ? QFileDevice::ResourceError : QFileDevice::WriteError,
                QString::fromLocal8Bit(std::strerror(why))};
    }
#endif
    if (!file.commit()) return failureOf(file, QFileDevice::WriteError);
    return {};
}
