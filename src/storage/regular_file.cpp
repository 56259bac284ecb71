/*
 * Reads a file, or opens one for reading in pieces, only after checking that the path names a
 * regular file, and says in words what it is otherwise. On POSIX the path is opened non-blocking
 * and the open descriptor is passed to fstat, so the object checked is the one read. Blocking is
 * switched back on only after the checks pass. On Windows, QFileInfo checks the path and QFile
 * reads it. RegularFileReader keeps the open file and any problem from its constructor, so callers
 * check problem() before calling readSome in a loop.
 */
#include "storage/regular_file.h"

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

[[nodiscard]] QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

QString noFollowOpenError(int error) {
#ifndef Q_OS_WIN
    // With O_NOFOLLOW, ELOOP means the last part of the path is a symbolic link.
    if (error == ELOOP) return QStringLiteral("a symbolic link, not a file");
#endif
    return systemError(error);
}

#ifndef Q_OS_WIN

// A regular mode gives nothing. Any mode none of the tests name gets the general phrase.
std::optional<QString> kindOfNonRegular(unsigned mode) {
    if (S_ISREG(mode)) return std::nullopt;
    if (S_ISFIFO(mode)) return QStringLiteral("a FIFO (named pipe), not a file");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("a device, not a file");
    if (S_ISDIR(mode)) return QStringLiteral("a folder, not a file");
    if (S_ISSOCK(mode)) return QStringLiteral("a socket, not a file");
    return QStringLiteral("not a regular file");
}

RegularFileRead readRegularFile(const QString& path, qint64 maxBytes, SymbolicLinks links) {
    RegularFileRead read;
    // Every failure goes through here. It records the problem and empties bytes, so a failed read
    // never returns partial content.
    const auto fail = [&read](RegularFileRead::Problem problem, const QString& detail) {
        read.problem = problem;
        read.detail = detail;
        read.bytes.clear();
        return read;
    };
    // O_NONBLOCK: a FIFO without a writer opens at once instead of waiting for one.
    const int noFollow = links == SymbolicLinks::Refuse ? O_NOFOLLOW : 0;
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | noFollow);
    if (fd < 0) {
        // A refused link is reported as NotRegular with words, not as a failure to open.
        if (noFollow && errno == ELOOP)
            return fail(RegularFileRead::Problem::NotRegular, noFollowOpenError(errno));
        return fail(RegularFileRead::Problem::CannotOpen, systemError(errno));
    }
    // Closes the descriptor on every return after a successful open.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    // Calls fstat on the descriptor rather than stat on the path, so the path cannot be swapped
    // between the check and the read.
    if (::fstat(fd, &info) != 0)
        return fail(RegularFileRead::Problem::CannotOpen, systemError(errno));
    if (const std::optional<QString> kind = kindOfNonRegular(info.st_mode))
        return fail(RegularFileRead::Problem::NotRegular, *kind);
    // Refuses an oversized file before allocating anything for it.
    if (info.st_size > maxBytes) return fail(RegularFileRead::Problem::TooLarge, QString());
    // A regular file never blocks; clear the flag anyway so reads behave as usual.
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // One byte more than allowed tells a file that grew while we read from one at the limit.
    read.bytes.resize(qsizetype(info.st_size) + 1);
    qint64 have = 0;
    for (;;) {
        // When the buffer is full and already holds more than maxBytes, the file is too large.
        // Otherwise the buffer doubles plus 4096, capped at maxBytes + 1. For example, a file
        // reporting size 0 with maxBytes 1000 starts at 1 byte, then grows to 1001; filling those
        // 1001 bytes means the file is too large.
        if (have == read.bytes.size()) {
            if (have > maxBytes) return fail(RegularFileRead::Problem::TooLarge, QString());
            read.bytes.resize(qsizetype(std::min<qint64>(have * 2 + 4096, maxBytes + 1)));
        }
        const ssize_t n =
            ::read(fd, read.bytes.data() + have, std::size_t(read.bytes.size() - have));
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(RegularFileRead::Problem::CannotOpen, systemError(errno));
        if (n == 0) break;
        have += n;
    }
    if (have > maxBytes) return fail(RegularFileRead::Problem::TooLarge, QString());
    // Trims the spare capacity so bytes holds exactly what was read.
    read.bytes.resize(qsizetype(have));
    return read;
}

// Calls stat, which follows links. A path that cannot be stat-ed, such as a missing one, yields
// nothing, so a writer may go on to create it.
std::optional<QString> notARegularFile(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
    return kindOfNonRegular(info.st_mode);
}

#else

RegularFileRead readRegularFile(const QString& path, qint64 maxBytes, SymbolicLinks links) {
    RegularFileRead read;
    // Checks the link case first, on the path itself, before anything else looks at the target.
    if (links == SymbolicLinks::Refuse && QFileInfo(path).isSymLink()) {
        read.problem = RegularFileRead::Problem::NotRegular;
        read.detail = QStringLiteral("a symbolic link, not a file");
        return read;
    }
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
    // Refuses an oversized file before reading; reading one byte past maxBytes below catches a
    // file that grew.
    if (file.size() > maxBytes) {
        read.problem = RegularFileRead::Problem::TooLarge;
        return read;
    }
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
    // A missing path or a regular file yields nothing, as on POSIX.
    if (!info.exists() || info.isFile()) return std::nullopt;
    if (info.isDir()) return QStringLiteral("a folder, not a file");
    return QStringLiteral("not a regular file");
}

#endif

#ifndef Q_OS_WIN

// Opens without O_NOFOLLOW, so links are followed. A descriptor that opened but failed a check
// stays in fd_ until the destructor closes it.
RegularFileReader::RegularFileReader(const QString& path) {
    // As readRegularFile: O_NONBLOCK so that a FIFO without a writer does not hold us up.
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) {
        problem_ = Problem::CannotOpen;
        detail_ = systemError(errno);
        return;
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        problem_ = Problem::CannotOpen;
        detail_ = systemError(errno);
        return;
    }
    if (const std::optional<QString> kind = kindOfNonRegular(info.st_mode)) {
        problem_ = Problem::NotRegular;
        detail_ = *kind;
        return;
    }
    (void)::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    size_ = qint64(info.st_size);
}

RegularFileReader::~RegularFileReader() {
    if (fd_ >= 0) ::close(fd_);
}

// Grows into by maxBytes, reads once (retrying on a signal), then shrinks into to what arrived.
// For example, 10 bytes held, maxBytes 4096 and 100 bytes read leave 110 bytes and return 100. On
// an error, into goes back to its old size.
qint64 RegularFileReader::readSome(QByteArray& into, qint64 maxBytes) {
    // After a failed construction, nothing is read and into is left untouched.
    if (problem_ != Problem::None) return -1;
    const qsizetype had = into.size();
    into.resize(had + qsizetype(maxBytes));
    for (;;) {
        const ssize_t n = ::read(fd_, into.data() + had, std::size_t(maxBytes));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            detail_ = systemError(errno);
            into.resize(had);
            return -1;
        }
        into.resize(had + qsizetype(n));
        return qint64(n);
    }
}

#else

RegularFileReader::RegularFileReader(const QString& path) {
    if (const std::optional<QString> kind = notARegularFile(path)) {
        problem_ = Problem::NotRegular;
        detail_ = *kind;
        return;
    }
    // file_ is owned here and deleted by the destructor. It stays null when the path is not a
    // regular file.
    file_ = new QFile(path);
    if (!file_->open(QIODevice::ReadOnly)) {
        problem_ = Problem::CannotOpen;
        detail_ = file_->errorString();
        return;
    }
    size_ = file_->size();
}

RegularFileReader::~RegularFileReader() {
    delete file_;
}

qint64 RegularFileReader::readSome(QByteArray& into, qint64 maxBytes) {
    if (problem_ != Problem::None) return -1;
    const qsizetype had = into.size();
    into.resize(had + qsizetype(maxBytes));
    // QFile reports 0 at the end and -1 on an error, matching the POSIX branch.
    const qint64 n = file_->read(into.data() + had, maxBytes);
    if (n < 0) {
        detail_ = file_->errorString();
        into.resize(had);
        return -1;
    }
    into.resize(had + qsizetype(n));
    return n;
}

#endif
