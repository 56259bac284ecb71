#include "storage/recording_file.h"

#include "storage/regular_file.h"

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN
int openForRecording(const QString& path) {
    return _wopen(reinterpret_cast<const wchar_t*>(path.utf16()),
                  _O_RDWR | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
std::optional<QString> notOursToRecordInto(int) {
    return std::nullopt;
}
qint64 currentSize(int fd) {
    return _filelengthi64(fd);
}
long long readAt(int fd, char* data, std::size_t size, qint64 offset) {
    if (_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
    return _read(fd, data, unsigned(size));
}
long long writeOnce(int fd, const char* data, std::size_t size) {
    return _write(fd, data, unsigned(size));
}
int syncData(int fd) {
    return _commit(fd);
}
int duplicate(int fd) {
    return _dup(fd);
}
int closeFd(int fd) {
    return _close(fd);
}
int truncateTo(int fd, qint64 size) {
    return _chsize_s(fd, size);
}
#else
int openForRecording(const QString& path) {
    // Never truncated by open(): the file is emptied only once it is known to be a regular file
    // that no other recording holds. O_NONBLOCK, so a FIFO without a reader is refused at once
    // instead of freezing the program; O_APPEND, so every row lands at the end of the file even
    // when someone empties it behind our back (logrotate's copytruncate).
    // O_NOFOLLOW: a link the user chose was resolved once before; one planted since is refused.
    return ::open(QFile::encodeName(path).constData(),
                  O_RDWR | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW,
                  0666);
}
// Why the freshly opened descriptor must not be recorded into: not a regular file, or a file
// another recording is writing (an advisory lock, held until the file is closed).
std::optional<QString> notOursToRecordInto(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return QString::fromLocal8Bit(std::strerror(errno));
    if (const std::optional<QString> kind = kindOfNonRegular(info.st_mode)) return kind;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return QStringLiteral("another program is recording to it");
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::nullopt;
}
qint64 currentSize(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? qint64(info.st_size) : -1;
}
long long readAt(int fd, char* data, std::size_t size, qint64 offset) {
    return ::pread(fd, data, size, off_t(offset));
}
long long writeOnce(int fd, const char* data, std::size_t size) {
    ssize_t n;
    do {
        n = ::write(fd, data, size);
    } while (n < 0 && errno == EINTR);
    return n;
}
int syncData(int fd) {
#if defined(Q_OS_MACOS)
    return ::fsync(fd);
#else
    return ::fdatasync(fd);
#endif
}
int duplicate(int fd) {
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}
int closeFd(int fd) {
    return ::close(fd);
}
int truncateTo(int fd, qint64 size) {
    return ::ftruncate(fd, off_t(size));
}
#endif

// Longer than any row: the last line end of a file cut short is within this many bytes of its end.
constexpr qint64 kTailBytes = 4096;

[[nodiscard]] QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

[[nodiscard]] QByteArray headerFor(RecordingFile::Format format) {
    switch (format) {
        case RecordingFile::Format::Csv:
            return recordingCsvHeader().toUtf8();
        case RecordingFile::Format::SeveralMetersCsv:
            return severalMetersCsvHeader().toUtf8();
        case RecordingFile::Format::JsonLines:
            break;
    }
    return {};
}

// Why a file with rows that starts with the other CSV header is not recorded into; empty when it
// does not.
[[nodiscard]] QString otherKindOfRecording(const QByteArray& start, RecordingFile::Format format) {
    if (format == RecordingFile::Format::Csv && !start.isEmpty() &&
        severalMetersCsvHeader().toUtf8().startsWith(start)) {
        return QStringLiteral("it is a recording of several meters");
    }
    if (format == RecordingFile::Format::SeveralMetersCsv &&
        start.startsWith(recordingCsvHeader().toUtf8())) {
        return QStringLiteral("it is a recording of one meter");
    }
    return {};
}

}  // namespace

// Syncs the recording to disk on its own thread and descriptor, whenever rows were written since
// the last sync, at most every interval; and once more when it stops. Stopping does not wait for
// that last sync: the thread owns what it uses and ends by itself, so closing a recording on a
// slow stick never holds up the caller.
class RecordingFile::Syncer {
  public:
    Syncer(int fd, int intervalMs) : state_(std::make_shared<State>()) {
        state_->fd = fd;
        state_->interval = std::chrono::milliseconds(intervalMs);
        std::thread([state = state_] { run(*state); }).detach();
    }
    ~Syncer() { stop(); }

    void markDirty() { state_->dirty = true; }
    // The errno of a failed sync, 0 while none failed.
    [[nodiscard]] int failure() const { return state_->failure; }

    void stop() {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            if (state_->stopping) return;
            state_->stopping = true;
        }
        state_->wake.notify_all();
    }

  private:
    struct State {
        int fd = -1;
        std::chrono::milliseconds interval{kSyncIntervalMs};
        std::mutex mutex;
        std::condition_variable wake;
        bool stopping = false;
        std::atomic<bool> dirty{false};
        std::atomic<int> failure{0};
    };

    static void run(State& state) {
        std::unique_lock<std::mutex> lock(state.mutex);
        for (;;) {
            const bool stopping =
                state.wake.wait_for(lock, state.interval, [&state] { return state.stopping; });
            if (state.dirty.exchange(false)) {
                lock.unlock();
                if (syncData(state.fd) != 0 && state.failure == 0) state.failure = errno;
                lock.lock();
            }
            if (stopping) break;
        }
        closeFd(state.fd);
    }

    std::shared_ptr<State> state_;
};

RecordingFile::RecordingFile(QString path, Format format, int fd)
    : path_(std::move(path)), format_(format), fd_(fd) {}

RecordingFile::~RecordingFile() {
    close();
}

std::unique_ptr<RecordingFile> RecordingFile::create(const QString& path, Format format,
                                                     QString* error, int syncIntervalMs) {
    return start(path, format, true, error, syncIntervalMs);
}

std::unique_ptr<RecordingFile> RecordingFile::openToAppend(const QString& path, QString* error,
                                                           int syncIntervalMs) {
    return start(path, Format::Csv, false, error, syncIntervalMs);
}

std::unique_ptr<RecordingFile> RecordingFile::openToAppend(const QString& path, Format format,
                                                           QString* error, int syncIntervalMs) {
    return start(path, format, false, error, syncIntervalMs);
}

std::unique_ptr<RecordingFile> RecordingFile::start(const QString& chosenPath, Format format,
                                                    bool truncate, QString* error,
                                                    int syncIntervalMs) {
    const auto fail = [error](const QString& why) {
        if (error) *error = why;
        return nullptr;
    };
    if (chosenPath.isEmpty()) return fail(QStringLiteral("no file name"));
    // A link the user named is followed here, once: the recording is the file it points to, and
    // a link put in that file's place later is never followed.
    const QFileInfo chosen(chosenPath);
    if (chosen.isSymLink() && !chosen.exists()) {
        return fail(QStringLiteral("it is a symbolic link to %1, which does not exist")
                        .arg(chosen.symLinkTarget()));
    }
    const QString path = chosen.isSymLink() ? chosen.canonicalFilePath() : chosenPath;
    // Said plainly before open() would answer a FIFO with "No such device or address".
    if (const std::optional<QString> kind = notARegularFile(path)) return fail(*kind);
    const bool existed = QFile::exists(path);
    const int fd = openForRecording(path);
    if (fd < 0) return fail(noFollowOpenError(errno));
    const auto failClosing = [fd, &fail](const QString& why) {
        closeFd(fd);
        return fail(why);
    };
    if (const std::optional<QString> why = notOursToRecordInto(fd)) return failClosing(*why);
    if (truncate && truncateTo(fd, 0) != 0) return failClosing(systemError(errno));
    const qint64 size = currentSize(fd);
    if (size < 0) return failClosing(systemError(errno));
    const QByteArray header = headerFor(format);
    if (!truncate && size > 0) {
        // Readings never land in some other file: one that has rows must be one of ours.
        QByteArray start(header.size(), '\0');
        const long long read = readAt(fd, start.data(), std::size_t(start.size()), 0);
        if (read != start.size() || start != header) {
            const QString other = otherKindOfRecording(start.left(int(qMax(0LL, read))), format);
            return failClosing(!other.isEmpty()
                                   ? other
                                   : QStringLiteral("it exists and is not a clampmeter recording"));
        }
    }
    const int syncFd = duplicate(fd);
    if (syncFd < 0) return failClosing(systemError(errno));
    std::unique_ptr<RecordingFile> file(new RecordingFile(path, format, fd));
    file->goodSize_ = size;
    file->syncer_ = std::make_unique<Syncer>(syncFd, syncIntervalMs);
    if (size == 0 && !header.isEmpty() && !file->writeWhole(header, error)) {
        // A file this call made and could not even start (a full disk) is no recording: an empty
        // file left behind would only look like one.
        if (!existed) QFile::remove(path);
        return nullptr;
    }
    return file;
}

bool RecordingFile::append(const RecordingRow& row, QString* error) {
    return append(row, QString(), error);
}

bool RecordingFile::append(const RecordingRow& row, const QString& meter, QString* error) {
    QString line;
    switch (format_) {
        case Format::Csv:
            line = recordingCsvLine(row);
            break;
        case Format::JsonLines:
            line = recordingJsonLine(row);
            break;
        case Format::SeveralMetersCsv:
            line = severalMetersCsvLine(row, meter);
            break;
    }
    if (!writeWhole(line.toUtf8(), error)) return false;
    ++rows_;
    return true;
}

bool RecordingFile::writeWhole(const QByteArray& bytes, QString* error) {
    const auto fail = [this, error](const QString& why) {
        if (error) *error = why;
        close();
        return false;
    };
    if (fd_ < 0) return fail(QStringLiteral("the recording is closed"));
    if (const int syncFailure = syncer_->failure()) return fail(systemError(syncFailure));
    // Writing on into a file nobody can reach any more would record nothing the user keeps.
    if (!stillOurFile()) {
        removed_ = true;
        return fail(QStringLiteral("the file was removed or replaced"));
    }
    // Emptied or cut short behind our back (": > file", logrotate's copytruncate, truncate -s):
    // the next row must start a line of a file that still reads back as a recording.
    const qint64 size = currentSize(fd_);
    if (size < 0) return fail(systemError(errno));
    if (size < goodSize_ && !mendShrunkFile(size, error)) return false;
    const long long written = writeOnce(fd_, bytes.constData(), std::size_t(bytes.size()));
    if (written == bytes.size()) {
        goodSize_ += written;
        syncer_->markDirty();
        return true;
    }
    // A short write (the disk filled up half-way) must not leave half a row behind.
    const QString why = written < 0 ? systemError(errno) : systemError(ENOSPC);
    if (written > 0) (void)truncateTo(fd_, goodSize_);
    return fail(why);
}

bool RecordingFile::mendShrunkFile(qint64 size, QString* error) {
    ++restarts_;
    const QByteArray header = headerFor(format_);
    // Where the last whole line ends within what is left; the bytes after it are the start of
    // one of our rows, cut: left there, the next row would run on from it ("2026-12-12026-...")
    // and review would refuse the whole file at that line.
    qint64 whole = 0;
    if (size > 0) {
        QByteArray tail(int(qMin<qint64>(size, kTailBytes)), '\0');
        const qint64 from = size - tail.size();
        if (readAt(fd_, tail.data(), std::size_t(tail.size()), from) != tail.size()) {
            if (error) *error = systemError(errno);
            close();
            return false;
        }
        const qsizetype newline = tail.lastIndexOf('\n');
        whole = newline < 0 ? 0 : from + newline + 1;
    }
    const bool headerLeft = whole >= header.size();
    const qint64 keep = header.isEmpty() || headerLeft ? whole : 0;
    if (keep != size && truncateTo(fd_, keep) != 0) {
        if (error) *error = systemError(errno);
        close();
        return false;
    }
    goodSize_ = keep;
    if (size == 0) {
        lastRestart_ =
            QStringLiteral("was emptied by another program; its header was written again");
    } else if (keep == size) {
        lastRestart_ = QStringLiteral(
                           "was cut to %1 bytes by another program, after a whole row; "
                           "the rows go on after it")
                           .arg(size);
    } else if (keep > 0) {
        lastRestart_ = QStringLiteral(
                           "was cut to %1 bytes by another program, in the middle of a "
                           "row; the %2 bytes left of that row were removed and the "
                           "rows go on after the last whole one")
                           .arg(size)
                           .arg(size - keep);
    } else {
        lastRestart_ = QStringLiteral(
                           "was cut to %1 bytes by another program, leaving no whole "
                           "row; it was emptied and its header written again")
                           .arg(size);
    }
    return keep > 0 || header.isEmpty() || writeWhole(header, error);
}

bool RecordingFile::stillOurFile() const {
#ifdef Q_OS_WIN
    return QFile::exists(path_);
#else
    struct stat open {};
    struct stat named {};
    if (::fstat(fd_, &open) != 0 || open.st_nlink == 0) return false;
    // lstat: a link put where the file was is not the file.
    if (::lstat(QFile::encodeName(path_).constData(), &named) != 0) return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
#endif
}

void RecordingFile::close() {
    if (fd_ < 0) return;
    if (syncer_) syncer_->stop();  // its last sync covers every row written
#ifndef Q_OS_WIN
    // Released now, not when the sync thread closes its copy of the descriptor: a recording
    // started again on the same file at once must not find it still held.
    (void)::flock(fd_, LOCK_UN);
#endif
    closeFd(fd_);
    fd_ = -1;
}
