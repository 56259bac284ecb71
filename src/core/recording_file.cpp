#include "core/recording_file.h"

#include <QFile>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[nodiscard]] QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// fdatasync where the system has it (Linux); fsync elsewhere does the same and more.
[[nodiscard]] int syncData(int fd) {
#if defined(Q_OS_LINUX)
    return ::fdatasync(fd);
#else
    return ::fsync(fd);
#endif
}

}  // namespace

// The thread that syncs: asked at most once per interval, it syncs the descriptor and keeps the
// first failure for the writer to report.
struct RecordingFile::Syncer {
    explicit Syncer(int fd) : fd(fd), thread([this] { run(); }) {}
    ~Syncer() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        thread.join();
    }

    // Asks for a sync unless one is running or waiting already.
    void request() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            wanted = true;
        }
        wake.notify_one();
    }
    // The failure of a past sync, once.
    QString takeFailure() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(failure, QString());
    }

    void run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return wanted || stopping; });
            if (stopping) return;
            wanted = false;
            lock.unlock();
            const int result = syncData(fd);
            const int error = errno;
            lock.lock();
            if (result != 0 && failure.isEmpty()) failure = errnoText(error);
        }
    }

    const int fd;
    std::mutex mutex;
    std::condition_variable wake;
    bool wanted = false;
    bool stopping = false;
    QString failure;
    std::chrono::steady_clock::time_point lastRequest = std::chrono::steady_clock::now();
    std::thread thread;  // last: starts once everything above exists
};

RecordingFile::RecordingFile(std::chrono::milliseconds syncInterval)
    : syncInterval_(syncInterval) {}

RecordingFile::~RecordingFile() {
    close();
}

bool RecordingFile::isOpen() const {
    return fd_ >= 0;
}

QString RecordingFile::open(const QString& path) {
    close();
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return errnoText(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return QStringLiteral("not a regular file");
    }
    const QByteArray header = recordingCsvHeader().toUtf8();
    if (info.st_size > 0) {
        // Checked through a second descriptor: ours writes only.
        QFile existing(path);
        if (!existing.open(QIODevice::ReadOnly) || existing.read(header.size()) != header) {
            ::close(fd);
            return QStringLiteral("it exists and is not a clampmeter recording");
        }
    }
    fd_ = fd;
    path_ = path;
    size_ = info.st_size;
    syncer_ = std::make_unique<Syncer>(fd_);
    if (size_ == 0) {
        const QString failure = writeWhole(header);
        if (!failure.isEmpty()) {
            close();
            return failure;
        }
    }
    return {};
}

QString RecordingFile::append(const RecordingRow& row) {
    if (fd_ < 0) return QStringLiteral("the recording is not open");
    const QString syncFailure = syncer_->takeFailure();
    const QString failure = writeWhole(recordingCsvLine(row).toUtf8());
    if (!failure.isEmpty()) return failure;
    const auto now = std::chrono::steady_clock::now();
    if (now - syncer_->lastRequest >= syncInterval_) {
        syncer_->lastRequest = now;
        syncer_->request();
    }
    return syncFailure.isEmpty() ? QString() : QStringLiteral("sync failed: ") + syncFailure;
}

QString RecordingFile::writeWhole(const QByteArray& bytes) {
    ssize_t written = -1;
    do {
        written = ::write(fd_, bytes.constData(), std::size_t(bytes.size()));
    } while (written < 0 && errno == EINTR);
    if (written == bytes.size()) {
        size_ += written;
        return {};
    }
    // A short write: the rest, written again, says why (a full disk, a size limit).
    int error = written < 0 ? errno : 0;
    if (written >= 0) {
        const ssize_t rest =
            ::write(fd_, bytes.constData() + written, std::size_t(bytes.size() - written));
        if (rest == bytes.size() - written) {  // cut short by a signal, and now whole
            size_ += bytes.size();
            return {};
        }
        error = rest < 0 ? errno : ENOSPC;
    }
    // The line goes whole or not at all: take back the part of it that was written.
    if (written > 0 && ::ftruncate(fd_, size_) != 0) {
        return errnoText(error) + QStringLiteral(" (a part line is left at the end)");
    }
    return errnoText(error);
}

QString RecordingFile::close() {
    if (fd_ < 0) return {};
    syncer_.reset();  // joins: no sync runs on a descriptor about to close
    QString failure;
    if (syncData(fd_) != 0 && errno != EINVAL) failure = errnoText(errno);
    if (::close(fd_) != 0 && failure.isEmpty()) failure = errnoText(errno);
    fd_ = -1;
    path_.clear();
    size_ = 0;
    return failure;
}
