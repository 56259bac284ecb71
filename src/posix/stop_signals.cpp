/*
 * Turns SIGINT and SIGTERM into the stopRequested Qt signal. The constructor makes a non-blocking
 * pipe, installs a handler that writes the signal's number into it, and lets a socket notifier on
 * the read end call takeSignal on the event loop. The destructor restores the default actions
 * before it closes the pipe.
 */
#include "posix/stop_signals.h"

#ifdef Q_OS_UNIX

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM};

// Set before the handlers are installed and cleared after they are removed.
volatile std::sig_atomic_t stopPipeWriteEnd = -1;

extern "C" void writeSignalToPipe(int signalNumber) {
    // The handler saves errno and restores it, so the code the signal interrupted sees its own
    // errno unchanged.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    if (::write(stopPipeWriteEnd, &byte, 1) < 0) {
        // A full pipe already holds a stop request; nothing more to say.
    }
    errno = savedErrno;
}

[[nodiscard]] bool makeNonBlockingAndPrivate(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
           ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

}  // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
    if (::pipe(pipe_) != 0) return;
    // If either end cannot be set up, both are closed and no handler is installed, so the
    // destructor does nothing.
    if (!makeNonBlockingAndPrivate(pipe_[0]) || !makeNonBlockingAndPrivate(pipe_[1])) {
        ::close(pipe_[0]);
        ::close(pipe_[1]);
        pipe_[0] = pipe_[1] = -1;
        return;
    }
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &StopSignals::takeSignal);
    stopPipeWriteEnd = pipe_[1];

    struct sigaction action {};
    action.sa_handler = writeSignalToPipe;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND brings back the default action after the first delivery, so a second signal
    // ends the process; SA_RESTART lets interrupted calls resume.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signalNumber : kStopSignals) ::sigaction(signalNumber, &action, nullptr);
}

StopSignals::~StopSignals() {
    if (pipe_[0] < 0) return;
    for (const int signalNumber : kStopSignals) std::signal(signalNumber, SIG_DFL);
    stopPipeWriteEnd = -1;
    delete notifier_;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

// Reads one byte at a time until the non-blocking read finds the pipe empty, emitting once for
// each signal taken.
void StopSignals::takeSignal() {
    unsigned char byte = 0;
    while (::read(pipe_[0], &byte, 1) == 1) Q_EMIT stopRequested(byte);
}

#else

StopSignals::StopSignals(QObject* parent) : QObject(parent) {}
StopSignals::~StopSignals() = default;
void StopSignals::takeSignal() {}

#endif
