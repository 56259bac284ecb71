/*
 * Plays a clamp meter on a POSIX pseudo-terminal. start opens a master/slave pair, sets the slave
 * to raw 19200 8N1 and may point a symlink at it. Bytes the program writes to the slave arrive on
 * the master: they are logged, gathered in inbox_ and cut into 8-byte requests. Each answer queues
 * timed replies in outbox_, which a single-shot timer writes in order. In flood mode, once a link
 * reply is out, a 5 ms timer also writes live frames at line rate. unplug stops everything;
 * without pseudo-terminals start fails and the I/O methods do nothing.
 */
#include "meter_simulator.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "protocol/frames.h"

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#define CLAMPMETER_SIM_HAS_PTY 1
#endif

namespace {

constexpr int kRequestLength = 8;
// Byte 2 of a request must hold this value; takeRequests uses it to throw out noise before all 8
// bytes have come.
constexpr int kRequestDataLength = 3;
constexpr int kOverloadCount = 10000;
// Live counts are clamped to 0..0xFFFF by nextLiveCount.
constexpr int kMaxCount = 0xFFFF;
constexpr qint64 kNsPerMs = 1000000;
// Used only to turn the line rate into frames owed in flood mode.
constexpr int kLiveFrameLength = 10;
// Trimming starts at twice this many chunks and cuts back to this many, so the costly removal runs
// only once per 10000 chunks.
constexpr qsizetype kReceivedLogLimit = 10000;  // chunks kept of what arrived

// A null error pointer means the caller does not want the text.
void setError(QString* error, const QString& text) {
    if (error != nullptr) {
        *error = text;
    }
}

[[nodiscard]] std::uint8_t byteAt(const QByteArray& bytes, int position) {
    return static_cast<std::uint8_t>(bytes.at(position));
}

#if defined(CLAMPMETER_SIM_HAS_PTY)

[[nodiscard]] QString systemError(const char* what) {
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

// Adds the status flags to those already set. F_SETFD then sets FD_CLOEXEC so that child processes
// do not inherit the descriptor.
[[nodiscard]] bool addDescriptorFlags(int fd, int statusFlags) {
    const int current = ::fcntl(fd, F_GETFL);
    return current >= 0 && ::fcntl(fd, F_SETFL, current | statusFlags) == 0 &&
           ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

// Maps a termios speed constant back to bits per second; a speed not in the table gives -1.
[[nodiscard]] int baudFromSpeed(speed_t speed) {
    static constexpr std::pair<speed_t, int> kSpeeds[] = {
        {B0, 0},         {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},
        {B150, 150},     {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},
        {B1800, 1800},   {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},
        {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
    };
    for (const auto& [code, baud] : kSpeeds) {
        if (code == speed) {
            return baud;
        }
    }
    return -1;
}

// Points `linkPath` at `target` without a moment where the name is missing or half made.
[[nodiscard]] bool pointSymlink(const QString& linkPath, const QString& target, QString* error) {
    // lstat, not stat, so an existing symlink is checked itself rather than the file it points at.
    const QByteArray link = QFile::encodeName(linkPath);
    struct stat existing {};
    if (::lstat(link.constData(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
        setError(
            error,
            QStringLiteral("%1 exists and is not a symlink; refusing to replace it").arg(linkPath));
        return false;
    }
    // The new link is made under a name ending in ".new-" and the process id, then renamed over
    // the old one; rename replaces it in one step. A leftover from an earlier run is unlinked
    // first.
    const QByteArray temporary = link + ".new-" + QByteArray::number(::getpid());
    ::unlink(temporary.constData());
    if (::symlink(QFile::encodeName(target).constData(), temporary.constData()) != 0) {
        setError(error, systemError("cannot create the symlink"));
        return false;
    }
    if (::rename(temporary.constData(), link.constData()) != 0) {
        setError(error, systemError("cannot move the symlink into place"));
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

#endif

}  // namespace

// steady_clock never goes back, so request and reply times can be subtracted safely.
qint64 monotonicNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Example: count 300, amplitude 150, period 20, no phase. A sine at request 5 has angle 2π·0.25,
// which gives 450. A ramp at request 5 gives 300 + 150·5/20 = 337.
int scriptedCount(const LiveScript& script, int requestNumber) {
    // Clamped to 1 so that % and / below never divide by zero.
    const int period = qMax(1, script.periodRequests);
    // The phase as a part of one period, 0 <= turn < 1.
    const double turn = std::fmod(std::fmod(script.phaseDegrees, 360.0) + 360.0, 360.0) / 360.0;
    switch (script.shape) {
        case Waveform::Constant:
            return script.count;
        case Waveform::Sine: {
            constexpr double kTwoPi = 6.283185307179586;
            const double angle = kTwoPi * (double(requestNumber % period) / period + turn);
            return script.count + static_cast<int>(std::lround(script.amplitude * std::sin(angle)));
        }
        case Waveform::Ramp: {
            // Whole requests only: a ramp steps once per request.
            const qint64 shifted = qint64(requestNumber) + std::llround(turn * period);
            // A phase of -120 becomes a turn of 240/360. With period 20 this shifts the ramp by
            // llround(13.33) = 13 requests, so request 0 gives 300 + 150·13/20 = 397.
            const qint64 phase = shifted % period;
            // The product is taken in 64 bits: 65535 × 99999 would not fit in an int.
            return script.count + static_cast<int>(qint64(script.amplitude) * phase / period);
        }
    }
    // Only reached for a shape value outside the listed cases.
    return script.count;
}

MeterSimulator::MeterSimulator(QObject* parent)
    : QObject(parent), replyTimer_(new QTimer(this)), floodTimer_(new QTimer(this)) {
    // Single shot, because scheduleNextReply restarts it for each new front of the outbox.
    replyTimer_->setSingleShot(true);
    replyTimer_->setTimerType(Qt::PreciseTimer);
    connect(replyTimer_, &QTimer::timeout, this, &MeterSimulator::writeDueReplies);
    // Frames are owed by elapsed time, so a late timer catches up instead of slowing the line.
    floodTimer_->setTimerType(Qt::PreciseTimer);
    floodTimer_->setInterval(5);
    connect(floodTimer_, &QTimer::timeout, this, &MeterSimulator::writeFloodFrames);
}

// Turning flood on starts nothing here: writeDueReplies starts the timer when a link reply goes
// out.
void MeterSimulator::setFlood(bool on) {
    flood_ = on;
    if (!on) {
        floodTimer_->stop();
    }
}

MeterSimulator::~MeterSimulator() {
    unplug();
}

QString MeterSimulator::devicePath() const {
    return symlinkPath_.isEmpty() ? slavePath_ : symlinkPath_;
}

void MeterSimulator::setLiveScript(const LiveScript& script) {
    liveScript_ = script;
    // The waveform starts again at request 0 under the new script.
    liveRequestNumber_ = 0;
}

// find rather than operator[], so that asking about a command never seen adds no entry and gives
// 0.
int MeterSimulator::requestsAnswered(std::uint8_t command) const {
    const auto found = answered_.find(command);
    return found == answered_.end() ? 0 : found->second;
}

int MeterSimulator::requestsReceived(std::uint8_t command) const {
    const auto found = received_.find(command);
    return found == received_.end() ? 0 : found->second;
}

#if defined(CLAMPMETER_SIM_HAS_PTY)

bool MeterSimulator::start(const QString& symlinkPath, QString* error) {
    // Closes any terminal already open, so a second start replaces the first instead of leaking
    // it.
    unplug();

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        setError(error, systemError("posix_openpt"));
        return false;
    }
    const char* name = nullptr;
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        (name = ::ptsname(master)) == nullptr) {
        setError(error, systemError("cannot prepare the pseudo-terminal"));
        ::close(master);
        return false;
    }
    const QString slaveName = QFile::decodeName(name);
    const int slave = ::open(name, O_RDWR | O_NOCTTY);
    if (slave < 0) {
        setError(error, systemError("cannot open the pseudo-terminal slave"));
        ::close(master);
        return false;
    }
    // Non-blocking, so readFromMaster can drain until EAGAIN and writes return instead of stalling
    // the event loop.
    if (!addDescriptorFlags(master, O_NONBLOCK) || !addDescriptorFlags(slave, O_NONBLOCK)) {
        setError(error, systemError("fcntl"));
        ::close(slave);
        ::close(master);
        return false;
    }

    // Raw 19200 8N1, as a real meter's port would come up; the program sets its own on open.
    termios settings{};
    if (::tcgetattr(slave, &settings) != 0) {
        setError(error, systemError("tcgetattr"));
        ::close(slave);
        ::close(master);
        return false;
    }
    ::cfmakeraw(&settings);
    // cfmakeraw already sets 8 bits with no parity; the size, parity and stop bits are cleared and
    // set again so 8N1 is spelled out. CLOCAL ignores modem lines, and CREAD turns on the
    // receiver.
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    ::cfsetispeed(&settings, B19200);
    ::cfsetospeed(&settings, B19200);
    if (::tcsetattr(slave, TCSANOW, &settings) != 0) {
        setError(error, systemError("tcsetattr"));
        ::close(slave);
        ::close(master);
        return false;
    }

    // An empty path makes no symlink. On failure pointSymlink has already set the error, and only
    // the descriptors are closed here.
    if (!symlinkPath.isEmpty() && !pointSymlink(symlinkPath, slaveName, error)) {
        ::close(slave);
        ::close(master);
        return false;
    }

    // The members change only after every step has worked, so a failed start leaves the object
    // unplugged.
    masterFd_ = master;
    slaveFd_ = slave;
    slavePath_ = slaveName;
    symlinkPath_ = symlinkPath;
    inbox_.clear();
    // The notifier fires when the program on the slave side has written bytes.
    readNotifier_ = new QSocketNotifier(master, QSocketNotifier::Read, this);
    connect(readNotifier_, &QSocketNotifier::activated, this, &MeterSimulator::readFromMaster);
    return true;
}

// Reads back the settings that the program on the slave side last put on the line; when no
// terminal is open the defaults of LineSettings come back.
LineSettings MeterSimulator::lineSettings() const {
    LineSettings line;
    termios settings{};
    if (slaveFd_ < 0 || ::tcgetattr(slaveFd_, &settings) != 0) {
        return line;
    }
    line.baud = baudFromSpeed(::cfgetospeed(&settings));
    switch (settings.c_cflag & CSIZE) {
        case CS5:
            line.dataBits = 5;
            break;
        case CS6:
            line.dataBits = 6;
            break;
        case CS7:
            line.dataBits = 7;
            break;
        // Covers CS8.
        default:
            line.dataBits = 8;
            break;
    }
    if ((settings.c_cflag & PARENB) == 0) {
        line.parity = 'N';
    } else {
        line.parity = (settings.c_cflag & PARODD) != 0 ? 'O' : 'E';
    }
    line.stopBits = (settings.c_cflag & CSTOPB) != 0 ? 2 : 1;
    const bool lineDiscipline = (settings.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) != 0;
    const bool outputMapping = (settings.c_oflag & OPOST) != 0;
    const bool inputMapping = (settings.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON)) != 0;
    // The line counts as raw only when none of the canonical, echo, signal, output-processing or
    // input-translation flags is set.
    line.raw = !lineDiscipline && !outputMapping && !inputMapping;
    return line;
}

void MeterSimulator::readFromMaster() {
    char buffer[512];
    for (;;) {
        const ssize_t got = ::read(masterFd_, buffer, sizeof buffer);
        if (got > 0) {
            const qint64 now = monotonicNowNs();
            const QByteArray bytes(buffer, static_cast<int>(got));
            receivedLog_.append(ReceivedChunk{now, bytes});
            // A demo left running for days must not grow without end: keep the newest part.
            if (receivedLog_.size() > 2 * kReceivedLogLimit) {
                receivedLog_.remove(0, receivedLog_.size() - kReceivedLogLimit);
            }
            inbox_.append(bytes);
            takeRequests(now);
            // A slot connected to requestReceived may have called unplug, which closed masterFd_,
            // so reading must stop.
            if (!isRunning()) {
                return;  // a listener unplugged us
            }
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // EAGAIN: drained. EIO cannot come while our own slave stays open; if it does, stop
        // listening rather than spin on a notifier that never quietens.
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            // On end of file or a hard error the notifier is turned off; it stays off until the
            // next start makes a new one.
            readNotifier_->setEnabled(false);
        }
        return;
    }
}

void MeterSimulator::writeDueReplies() {
    while (!outbox_.empty() && isRunning()) {
        // Replies leave strictly in queue order, so one that is not due holds back all those
        // behind it.
        if (outbox_.front().dueNs > monotonicNowNs()) {
            break;
        }
        PendingReply reply = std::move(outbox_.front());
        outbox_.pop_front();
        qint64 written = 0;
        while (written < reply.bytes.size()) {
            const ssize_t n = ::write(masterFd_, reply.bytes.constData() + written,
                                      static_cast<size_t>(reply.bytes.size() - written));
            if (n > 0) {
                written += n;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                // The terminal's input queue is full: nobody has read for a long time. A real
                // line drops such bytes too.
                qWarning("clampmeter-sim: reply dropped, the terminal's input queue is full");
                // The rest of this reply is lost, but it still counts as answered and replyWritten
                // still reports all of its bytes.
                break;
            }
        }
        const qint64 writtenNs = monotonicNowNs();
        // Pace from the moment of writing, so a late reply never squeezes the next one onto it.
        if (!outbox_.empty()) {
            PendingReply& next = outbox_.front();
            // Example: written at 1000 ms, next due at 1010 ms with a gap of 40 ms, so it moves to
            // 1040 ms.
            next.dueNs = std::max(next.dueNs, writtenNs + next.gapAfterPreviousNs);
        }
        if (reply.completesRequest) {
            ++answered_[reply.command];
        }
        // Only the first link reply written while the timer is idle starts a flood; floodStartNs_
        // anchors the frames owed.
        if (flood_ && reply.command == kCmdLink && !floodTimer_->isActive()) {
            floodStartNs_ = writtenNs;
            floodTimer_->start();
        }
        Q_EMIT replyWritten(reply.bytes, writtenNs);
    }
    scheduleNextReply();
}

// True only when every byte went out. EAGAIN on a full input queue ends it at once, leaving a
// partial frame.
bool MeterSimulator::writeRaw(const QByteArray& bytes) {
    qint64 written = 0;
    while (isRunning() && written < bytes.size()) {
        const ssize_t n = ::write(masterFd_, bytes.constData() + written,
                                  static_cast<size_t>(bytes.size() - written));
        if (n > 0) {
            written += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return written == bytes.size();
}

void MeterSimulator::writeFloodFrames() {
    if (!isRunning()) {
        floodTimer_->stop();
        return;
    }
    // 19200 baud, 8N1: ten bits a byte, 1920 bytes a second.
    constexpr qint64 kBytesPerSecond = 1920;
    // Example: 1 s after the start, 10^9 · 1920 / (10 · 10^9) gives 192 frames owed.
    const qint64 owedFrames = (monotonicNowNs() - floodStartNs_) * kBytesPerSecond /
                              (qint64(kLiveFrameLength) * 1000000000LL);
    // Dropped frames count toward what is owed and are not retried, so the rate holds however long
    // the reader stalls.
    while (floodWritten_ + floodDropped_ < owedFrames) {
        // Each frame advances the live waveform by one request, as a polled reading would.
        if (writeRaw(buildLiveReply(nextLiveCount(), liveScript_.statusByte))) {
            ++floodWritten_;
        } else {
            ++floodDropped_;  // the program has not read for a while: the line does not wait
        }
    }
}

void MeterSimulator::closeTerminal() {
    // Returning here when nothing is open makes repeated unplug and destructor calls harmless.
    if (masterFd_ < 0) {
        return;
    }
    // The notifier is deleted before its descriptor is closed.
    delete readNotifier_;
    readNotifier_ = nullptr;
    ::close(slaveFd_);
    ::close(masterFd_);
    slaveFd_ = -1;
    masterFd_ = -1;
    if (!symlinkPath_.isEmpty()) {
        // Only our own link goes; another simulator may have taken the name over since.
        if (QFileInfo(symlinkPath_).isSymLink() &&
            QFile::symLinkTarget(symlinkPath_) == QFileInfo(slavePath_).absoluteFilePath()) {
            QFile::remove(symlinkPath_);
        }
    }
}

#else

// Platforms without POSIX pseudo-terminals end up here: start always fails, and the I/O methods
// below do nothing.
bool MeterSimulator::start(const QString&, QString* error) {
    setError(error, QStringLiteral("the simulated meter needs POSIX pseudo-terminals, which this "
                                   "platform does not provide"));
    return false;
}

LineSettings MeterSimulator::lineSettings() const {
    return {};
}
void MeterSimulator::readFromMaster() {}
bool MeterSimulator::writeRaw(const QByteArray&) {
    return false;
}
void MeterSimulator::writeDueReplies() {}
void MeterSimulator::writeFloodFrames() {}
void MeterSimulator::closeTerminal() {}

#endif

void MeterSimulator::unplug() {
    // Timers stop before closeTerminal, so neither can fire against closed descriptors. The queues
    // are cleared so that a later start sends no stale replies.
    replyTimer_->stop();
    floodTimer_->stop();
    outbox_.clear();
    inbox_.clear();
    closeTerminal();
}

// Requests are always AA cmd 03 x x x x 0D. Anything else is line noise: drop bytes up to the
// next AA and try again there.
void MeterSimulator::takeRequests(qint64 receivedNs) {
    for (;;) {
        // Example: inbox 00 AA then 6 more bytes: the 00 goes. If byte 2 is not the data length or
        // byte 7 is not the end byte, only the AA goes and the search starts again at the next AA.
        const int start = inbox_.indexOf(static_cast<char>(kFrameStart));
        if (start < 0) {
            inbox_.clear();
            return;
        }
        inbox_.remove(0, start);
        // Checked once 3 bytes are there, so a false start is thrown out without waiting for 8
        // bytes.
        if (inbox_.size() >= 3 && byteAt(inbox_, 2) != kRequestDataLength) {
            inbox_.remove(0, 1);
            continue;
        }
        if (inbox_.size() < kRequestLength) {
            // An incomplete request waits in inbox_ for the next read.
            return;
        }
        if (byteAt(inbox_, kRequestLength - 1) != kFrameEnd) {
            inbox_.remove(0, 1);
            continue;
        }
        const QByteArray request = inbox_.left(kRequestLength);
        inbox_.remove(0, kRequestLength);
        answer(request, receivedNs);
        // requestReceived, emitted from answer, may have unplugged the simulator.
        if (!isRunning()) {
            return;
        }
    }
}

void MeterSimulator::answer(const QByteArray& request, qint64 receivedNs) {
    const std::uint8_t command = byteAt(request, 1);
    ++received_[command];
    Q_EMIT requestReceived(command, receivedNs, request);
    // Requests are counted and reported even when answering_ is false; they then get no reply.
    if (!isRunning() || !answering_) {
        return;
    }
    const qint64 firstDue = receivedNs + replyDelayMs_ * kNsPerMs;
    switch (command) {
        case kCmdLink:
            enqueueReply(firstDue, 0, buildLinkReply(linkCode_), command, true);
            break;
        case kCmdLive:
            enqueueReply(firstDue, 0, buildLiveReply(nextLiveCount(), liveScript_.statusByte),
                         command, true);
            break;
        // Example: 3 records with a pace of 40 ms have gaps 0, 40 and 40, then the end marker
        // follows 40 ms later. Only the end marker completes the request, so answered_ counts one
        // per stored request.
        case kCmdStored: {
            // Each record waits the pace after the one before it; a pace of 0 sends them back to
            // back at line rate, as a fast meter does.
            const qint64 pace = recordPaceMs_ * kNsPerMs;
            qint64 gap = 0;
            for (const StoredRecord& record : storedRecords_) {
                enqueueReply(firstDue, gap,
                             buildRecordReply(record.index, record.count, record.statusByte),
                             command, false);
                gap = pace;
            }
            enqueueReply(firstDue, gap, buildEndOfRecordsReply(), command, true);
            break;
        }
        default:
            // The request was still counted in received_ and reported.
            break;  // a meter ignores commands it does not know
    }
    scheduleNextReply();
}

void MeterSimulator::enqueueReply(qint64 dueNs, qint64 gapAfterPreviousNs, QByteArray bytes,
                                  std::uint8_t command, bool completesRequest) {
    // The trailing bytes become part of every reply, and are paced with it byte by byte.
    bytes += trailingBytes_;
    if (bytePaceMs_ > 0 && bytes.size() > 1) {
        // One byte at a time; the request counts as answered once the last byte is out.
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const bool last = i + 1 == bytes.size();
            // Example: a 10-byte reply with 5 trailing bytes becomes 15 entries. The first keeps
            // the caller's gap, and the rest wait bytePaceMs_ each.
            enqueueOne(dueNs, i == 0 ? gapAfterPreviousNs : bytePaceMs_ * kNsPerMs, bytes.mid(i, 1),
                       command, completesRequest && last);
        }
        return;
    }
    enqueueOne(dueNs, gapAfterPreviousNs, std::move(bytes), command, completesRequest);
}

void MeterSimulator::enqueueOne(qint64 dueNs, qint64 gapAfterPreviousNs, QByteArray bytes,
                                std::uint8_t command, bool completesRequest) {
    // Replies leave in the order their requests came, even when a later one would be due sooner.
    if (!outbox_.empty()) {
        // Example: the last entry is due at 500 ms and the gap is 40 ms, so a reply due at 510 ms
        // moves to 540 ms.
        dueNs = std::max(dueNs, outbox_.back().dueNs + gapAfterPreviousNs);
    }
    outbox_.push_back(
        PendingReply{dueNs, gapAfterPreviousNs, std::move(bytes), command, completesRequest});
}

void MeterSimulator::scheduleNextReply() {
    if (outbox_.empty() || !isRunning()) {
        replyTimer_->stop();
        return;
    }
    // Already due gives 0, which still goes through the timer and so through the event loop.
    const qint64 waitNs = std::max<qint64>(0, outbox_.front().dueNs - monotonicNowNs());
    // Rounds up to whole milliseconds (1.2 ms waits 2 ms) so the timer does not fire before the
    // reply is due.
    replyTimer_->start(static_cast<int>((waitNs + kNsPerMs - 1) / kNsPerMs));
}

int MeterSimulator::nextLiveCount() {
    // The request number advances even in overload, so the waveform goes on from the right place
    // when overload ends.
    const int requestNumber = liveRequestNumber_++;
    if (liveScript_.overload) {
        return kOverloadCount;
    }
    int count = scriptedCount(liveScript_, requestNumber);
    if (liveScript_.noise > 0) {
        std::uniform_int_distribution<int> spread(-liveScript_.noise, liveScript_.noise);
        count += spread(noiseSource_);
    }
    // Noise can push a reading past the ends; count 3 with noise 4 can give -1, which is held at
    // 0.
    return std::clamp(count, 0, kMaxCount);
}
