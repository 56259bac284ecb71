#include "storage/alarm_events_file.h"

#include "storage/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <cerrno>
#include <cstring>

namespace {

[[nodiscard]] QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

AlarmEventsFile::~AlarmEventsFile() {
    if (fd_ >= 0) {
        (void)::fdatasync(fd_);
        ::close(fd_);
    }
}

std::unique_ptr<AlarmEventsFile> AlarmEventsFile::openToAppend(const QString& path,
                                                               QString* error) {
    const auto fail = [error](const QString& why) {
        if (error) *error = why;
        return nullptr;
    };
    // Said plainly before open() would answer a FIFO with "No such device or address".
    if (const std::optional<QString> kind = notARegularFile(path)) return fail(*kind);
    const bool existed = QFile::exists(path);
    // O_NONBLOCK: a FIFO put there in the meantime is refused at once instead of blocking.
    // O_NOFOLLOW: the file is named after its recording, never chosen: a link found there was put
    // by someone else, and following it would write (or create) wherever it points.
    const int fd =
        ::open(QFile::encodeName(path).constData(),
               O_RDWR | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
    if (fd < 0) return fail(noFollowOpenError(errno));
    std::unique_ptr<AlarmEventsFile> file(new AlarmEventsFile(path, fd));
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(systemError(errno));
    if (const std::optional<QString> kind = kindOfNonRegular(info.st_mode)) return fail(*kind);
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const QByteArray header = alarmEventsFileHeader().toUtf8();
    if (info.st_size > 0) {
        // Events never land in some other file: one that has rows must be one of ours, and its
        // rows go on with the columns it began with.
        const QByteArray older = alarmEventsCsvHeader().toUtf8();
        QByteArray start(header.size(), '\0');
        const ssize_t read = ::pread(fd, start.data(), std::size_t(start.size()), 0);
        start.truncate(read < 0 ? 0 : qsizetype(read));
        if (start.startsWith(older)) {
            file->withElapsed_ = false;
        } else if (start != header) {
            return fail(QStringLiteral("it exists and is not a clampmeter alarm events file"));
        }
        return file;
    }
    if (!file->writeWhole(header, error)) {
        file.reset();
        if (!existed) QFile::remove(path);
        return nullptr;
    }
    return file;
}

bool AlarmEventsFile::append(const AlarmEventRow& row, QString* error) {
    if (!withElapsed_) return writeWhole(alarmEventCsvLine(row).toUtf8(), error);
    AlarmEventRow placed = row;
    placed.recordingElapsedMs = row.event.atMs - originMs_;
    return writeWhole(alarmEventFileLine(placed).toUtf8(), error);
}

bool AlarmEventsFile::writeWhole(const QByteArray& bytes, QString* error) {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        if (error) *error = systemError(errno);
        return false;
    }
    ssize_t written;
    do {
        written = ::write(fd_, bytes.constData(), std::size_t(bytes.size()));
    } while (written < 0 && errno == EINTR);
    if (written == bytes.size()) return true;
    const int reason = written < 0 ? errno : ENOSPC;
    QString why = systemError(reason);
    // A part of a row is no row: the file ends again where it ended before.
    if (written > 0 && ::ftruncate(fd_, info.st_size) != 0) {
        why += QStringLiteral("; a part of the row stays in the file");
    }
    if (error) *error = why;
    return false;
}
