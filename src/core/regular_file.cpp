/*
 * Reads a whole file into memory only when it is a regular file no larger than a caller-given
 * limit, and otherwise reports a problem kind with a detail text. On POSIX it opens first and runs
 * its type and size checks with fstat on the open descriptor, so they apply to the object that is
 * then read; kindOfNonRegular names a FIFO, device, folder or socket. On Windows it checks the
 * path with QFileInfo, then reads through QFile. notARegularFile gives the same kind text for a
 * path without reading it, and nullopt when the path is regular or cannot be examined.
 */
#include "core/regular_file.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The C library's message for an errno value, decoded from the local 8-bit encoding.
[[nodiscard]] QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

#ifndef Q_OS_WIN

// nullopt means regular; any other mode gets a sentence that completes "the path is …", with a
// generic one for kinds not listed.
std::optional<QString> kindOfNonRegular(unsigned mode) {
    if (S_ISREG(mode)) return std::nullopt;
    if (S_ISFIFO(mode)) return QStringLiteral("a FIFO (named pipe), not a file");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("a device, not a file");
    if (S_ISDIR(mode)) return QStringLiteral("a folder, not a file");
    if (S_ISSOCK(mode)) return QStringLiteral("a socket, not a file");
    return QStringLiteral("not a regular file");
}

RegularFileRead readRegularFile(const QString& path, qint64 maxBytes) {
    RegularFileRead read;
    // Every failure empties the bytes, so a result with a problem never carries part of a file.
    const auto fail = [&read](RegularFileRead::Problem problem, const QString& detail) {
        read.problem = problem;
        read.detail = detail;
        read.bytes.clear();
        return read;
    };
    // O_NONBLOCK: a FIFO without a writer opens at once instead of waiting for one.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail(RegularFileRead::Problem::CannotOpen, systemError(errno));
    // Closes the descriptor on every return after a successful open, including the failures below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return fail(RegularFileRead::Problem::CannotOpen, systemError(errno));
    // Tested on the opened descriptor, not the path, so a path swapped after the check cannot slip
    // through.
    if (const std::optional<QString> kind = kindOfNonRegular(info.st_mode))
        return fail(RegularFileRead::Problem::NotRegular, *kind);
    // A too-large file is refused before any byte is read; TooLarge carries no detail text.
    if (info.st_size > maxBytes) return fail(RegularFileRead::Problem::TooLarge, QString());
    // A regular file never blocks; clear the flag anyway so reads behave as usual.
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // One byte more than allowed tells a file that grew while we read from one at the limit.
    read.bytes.resize(qsizetype(info.st_size) + 1);
    // Bytes read so far.
    qint64 have = 0;
    for (;;) {
        // Buffer full: more than maxBytes read means the file grew past the limit; otherwise it
        // grows. Example: st_size 100, maxBytes 1000 gives a buffer of 101; if it fills, it grows
        // to min(101 * 2 + 4096, 1001) = 1001, and filling that ends in TooLarge.
        if (have == read.bytes.size()) {
            if (have > maxBytes) return fail(RegularFileRead::Problem::TooLarge, QString());
            read.bytes.resize(qsizetype(std::min<qint64>(have * 2 + 4096, maxBytes + 1)));
        }
        const ssize_t n =
            ::read(fd, read.bytes.data() + have, std::size_t(read.bytes.size() - have));
        // A read cut short by a signal is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(RegularFileRead::Problem::CannotOpen, systemError(errno));
        // End of file: the loop ends only here or on a failure.
        if (n == 0) break;
        have += n;
    }
    if (have > maxBytes) return fail(RegularFileRead::Problem::TooLarge, QString());
    // Shrinks the buffer to the bytes actually read, dropping the spare byte.
    read.bytes.resize(qsizetype(have));
    return read;
}

std::optional<QString> notARegularFile(const QString& path) {
    struct stat info {};
    // stat follows symbolic links; any failure to examine the path, such as a missing one, answers
    // nullopt so opening reports it.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
    return kindOfNonRegular(info.st_mode);
}

#else

RegularFileRead readRegularFile(const QString& path, qint64 maxBytes) {
    RegularFileRead read;
    // Without a descriptor the type is checked by path before opening.
    if (const std::optional<QString> kind = notARegularFile(path)) {
        read.problem = RegularFileRead::Problem::NotRegular;
        read.detail = *kind;
        return read;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        read.problem = RegularFileRead::Problem::CannotOpen;
        read.detail = file.errorString();
        return read;
    }
    if (file.size() > maxBytes) {
        read.problem = RegularFileRead::Problem::TooLarge;
        return read;
    }
    // One byte past the limit reveals a file that grew after its size was checked.
    read.bytes = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        read.problem = RegularFileRead::Problem::CannotOpen;
        read.detail = file.errorString();
        read.bytes.clear();
    } else if (read.bytes.size() > maxBytes) {
        read.problem = RegularFileRead::Problem::TooLarge;
        read.bytes.clear();
    }
    return read;
}

std::optional<QString> notARegularFile(const QString& path) {
    const QFileInfo info(path);
    // A missing path is left for open to report with its own error text.
    if (!info.exists() || info.isFile()) return std::nullopt;
    if (info.isDir()) return QStringLiteral("a folder, not a file");
    return QStringLiteral("not a regular file");
}

#endif
