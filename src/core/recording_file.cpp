/*
 * Writes recording rows to a file so that each row reaches it whole or not at all, and flushes the
 * written data to disk from a background thread. create and openToAppend both go through start,
 * which opens the descriptor, seeks to the end when appending, hands a duplicate descriptor to a
 * Syncer and writes the CSV header into an empty file. append formats a row and passes it to
 * writeWhole, which checks that the recording is open, that no background sync has failed and that
 * the path still names the open file. Any failure there closes the recording for good. The file
 * object and its Syncer are linked only by the dirty flag it sets and the failure the Syncer
 * reports.
 */
#include "core/recording_file.h"

#include <QFile>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN
// The file is opened write-only and created when missing, and _O_NOINHERIT keeps the descriptor
// out of child processes. There is no append flag, so writes go to the current offset, which start
// moves to the end.
int openForRecording(const QString& path, bool truncate) {
    return _wopen(reinterpret_cast<const wchar_t*>(path.utf16()),
                  _O_WRONLY | _O_CREAT | (truncate ? _O_TRUNC : 0) | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}
qint64 seekToEnd(int fd) {
    return _lseeki64(fd, 0, SEEK_END);
}
// Makes a single write call with the count cast to unsigned; the result may be shorter than size.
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
// O_CLOEXEC keeps the descriptor out of programs started later. Like the Windows version it opens
// without O_APPEND, so start's seek to the end decides where rows go. On failure it returns -1
// with errno set.
int openForRecording(const QString& path, bool truncate) {
    return ::open(QFile::encodeName(path).constData(),
                  O_WRONLY | O_CREAT | (truncate ? O_TRUNC : 0) | O_CLOEXEC, 0666);
}
qint64 seekToEnd(int fd) {
    return ::lseek(fd, 0, SEEK_END);
}
// Repeats only a write that a signal interrupted before it wrote anything; a short count is
// returned unchanged for writeWhole to handle.
long long writeOnce(int fd, const char* data, std::size_t size) {
    ssize_t n;
    do {
        n = ::write(fd, data, size);
    } while (n < 0 && errno == EINTR);
    return n;
}
// Returns 0 once the written data is on the disk; fdatasync skips metadata that reading the data
// back does not need.
int syncData(int fd) {
#if defined(Q_OS_MACOS)
    return ::fsync(fd);
#else
    return ::fdatasync(fd);
#endif
}
// The copy refers to the same open file, so the Syncer can sync and close it on its own without
// touching the writer's descriptor.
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

[[nodiscard]] QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Only the CSV format has a header. Any other format gets empty bytes, so start writes nothing
// ahead of its rows.
[[nodiscard]] QByteArray headerFor(RecordingFile::Format format) {
    return format == RecordingFile::Format::Csv ? recordingCsvHeader().toUtf8() : QByteArray();
}

}  // namespace

// Syncs the recording to disk on its own thread and descriptor, whenever rows were written since
// the last sync, at most every interval; and once more when it stops. Stopping does not wait for
// that last sync: the thread owns what it uses and ends by itself, so closing a recording on a
// slow stick never holds up the caller.
class RecordingFile::Syncer {
  public:
    // The detached thread holds its own reference to State, so State and the descriptor it owns
    // outlive this Syncer until run returns.
    Syncer(int fd, int intervalMs) : state_(std::make_shared<State>()) {
        state_->fd = fd;
        state_->interval = std::chrono::milliseconds(intervalMs);
        std::thread([state = state_] { run(*state); }).detach();
    }
    ~Syncer() { stop(); }

    // The flag is atomic and takes no lock, so a write never waits on a sync in progress. run
    // clears it with exchange, so a row written during a sync marks the next round.
    void markDirty() { state_->dirty = true; }
    // The errno of a failed sync, 0 while none failed.
    [[nodiscard]] int failure() const { return state_->failure; }

    // A second call finds stopping already set and returns. Setting the flag under the mutex means
    // the waiting thread cannot check its predicate and then miss the notify.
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
            // wait_for yields true when stopping was set and false when the interval ran out.
            const bool stopping =
                state.wake.wait_for(lock, state.interval, [&state] { return state.stopping; });
            if (state.dirty.exchange(false)) {
                // The sync runs with the mutex released, so stop() is never blocked behind a slow
                // disk. Only the first failing errno is kept, so a later successful sync never
                // hides it.
                lock.unlock();
                if (syncData(state.fd) != 0 && state.failure == 0) state.failure = errno;
                lock.lock();
            }
            // A stop still syncs any dirty rows before the loop breaks. The thread closes its own
            // descriptor last.
            if (stopping) break;
        }
        closeFd(state.fd);
    }

    std::shared_ptr<State> state_;
};

// Takes ownership of fd, which close() releases.
RecordingFile::RecordingFile(QString path, Format format, int fd)
    : path_(std::move(path)), format_(format), fd_(fd) {}

RecordingFile::~RecordingFile() {
    close();
}

std::unique_ptr<RecordingFile> RecordingFile::create(const QString& path, Format format,
                                                     QString* error, int syncIntervalMs) {
    return start(path, format, true, error, syncIntervalMs);
}

// Only the first header-length bytes of a non-empty file are compared, so a recording that already
// has rows passes. A missing or empty file is left to start, which writes the header because its
// size is 0.
std::unique_ptr<RecordingFile> RecordingFile::openToAppend(const QString& path, QString* error,
                                                           int syncIntervalMs) {
    const QByteArray header = headerFor(Format::Csv);
    QFile existing(path);
    if (existing.exists() && existing.size() > 0) {
        if (!existing.open(QIODevice::ReadOnly)) {
            if (error) *error = existing.errorString();
            return nullptr;
        }
        if (existing.read(header.size()) != header) {
            if (error) *error = QStringLiteral("it exists and is not a clampmeter recording");
            return nullptr;
        }
    }
    return start(path, Format::Csv, false, error, syncIntervalMs);
}

std::unique_ptr<RecordingFile> RecordingFile::start(const QString& path, Format format,
                                                    bool truncate, QString* error,
                                                    int syncIntervalMs) {
    // The lambda returns nullptr, which converts to the empty unique_ptr that each failure path
    // returns after setting *error when the caller passed one.
    const auto fail = [error](const QString& why) {
        if (error) *error = why;
        return nullptr;
    };
    if (path.isEmpty()) return fail(QStringLiteral("no file name"));
    // This is checked before opening, because opening creates the file. Only a file this call
    // created is removed after a failed header write.
    const bool existed = QFile::exists(path);
    const int fd = openForRecording(path, truncate);
    if (fd < 0) return fail(systemError(errno));
    // When appending, the seek both measures the file and puts the write position at its end.
    const qint64 size = truncate ? 0 : seekToEnd(fd);
    if (size < 0) {
        const int why = errno;
        closeFd(fd);
        return fail(systemError(why));
    }
    // If the duplicate fails, the writer's descriptor is closed here because no RecordingFile owns
    // it yet.
    const int syncFd = duplicate(fd);
    if (syncFd < 0) {
        const int why = errno;
        closeFd(fd);
        return fail(systemError(why));
    }
    std::unique_ptr<RecordingFile> file(new RecordingFile(path, format, fd));
    file->goodSize_ = size;
    file->syncer_ = std::make_unique<Syncer>(syncFd, syncIntervalMs);
    const QByteArray header = headerFor(format);
    // writeWhole closes the recording on failure, which also stops the Syncer before the
    // unique_ptr frees it.
    if (size == 0 && !header.isEmpty() && !file->writeWhole(header, error)) {
        // A file this call made and could not even start (a full disk) is no recording: an empty
        // file left behind would only look like one.
        if (!existed) QFile::remove(path);
        return nullptr;
    }
    return file;
}

bool RecordingFile::append(const RecordingRow& row, QString* error) {
    const QString line = format_ == Format::Csv ? recordingCsvLine(row) : recordingJsonLine(row);
    if (!writeWhole(line.toUtf8(), error)) return false;
    // rows_ counts only rows that were written whole.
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
    // A sync failure is reported once, by the next write. That write closes the recording, so
    // every later call fails with the closed message.
    if (const int syncFailure = syncer_->failure()) return fail(systemError(syncFailure));
    // Writing on into a file nobody can reach any more would record nothing the user keeps.
    if (!stillOurFile()) {
        removed_ = true;
        return fail(QStringLiteral("the file was removed or replaced"));
    }
    const long long written = writeOnce(fd_, bytes.constData(), std::size_t(bytes.size()));
    // On success, goodSize_ grows by the row's length and the Syncer is told there is data to
    // flush.
    if (written == bytes.size()) {
        goodSize_ += written;
        syncer_->markDirty();
        return true;
    }
    // A short write (the disk filled up half-way) must not leave half a row behind.
    const QString why = written < 0 ? systemError(errno) : systemError(ENOSPC);
    // A write that returned 0 bytes is reported as no space left. When some bytes did land, the
    // file is cut back to goodSize_, the end of the last whole line. The recording is closed right
    // after, so the write offset left past the cut is never used.
    if (written > 0) (void)truncateTo(fd_, goodSize_);
    return fail(why);
}

// On Windows this checks only that the path exists. Elsewhere, a link count of 0 means the open
// file was deleted, and the path must name the same device and inode. A file renamed over the path
// has a different inode and fails the check.
bool RecordingFile::stillOurFile() const {
#ifdef Q_OS_WIN
    return QFile::exists(path_);
#else
    struct stat open {};
    struct stat named {};
    if (::fstat(fd_, &open) != 0 || open.st_nlink == 0) return false;
    if (::stat(QFile::encodeName(path_).constData(), &named) != 0) return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
#endif
}

// Calling close again does nothing once fd_ is -1. The Syncer is stopped before this descriptor
// closes; its own duplicate keeps the open file alive for the final sync, and close does not wait
// for that sync.
void RecordingFile::close() {
    if (fd_ < 0) return;
    if (syncer_) syncer_->stop();  // its last sync covers every row written
    closeFd(fd_);
    fd_ = -1;
}
