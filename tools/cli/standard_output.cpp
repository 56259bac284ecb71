/*
 * Writes bytes to standard output and flushes them at once, keeping the reason when a write fails.
 * It then turns that failure into the command's exit status, and a reader that has closed the pipe
 * ends it as success.
 */
#include "standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

void reportLine(const QString& text) {
    std::fputs(QStringLiteral("clampmeter-cli: %1\n").arg(text).toLocal8Bit().constData(), stderr);
}

bool StandardOutput::write(const QByteArray& bytes) {
    const std::size_t size = std::size_t(bytes.size());
    if (std::fwrite(bytes.constData(), 1, size, stdout) == size && std::fflush(stdout) == 0) {
        return true;
    }
    // errno is read here, straight after the fwrite or fflush that failed and before any other
    // call can change it.
    closedByReader = errno == EPIPE;
    error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

void reportOutputError(const StandardOutput& out) {
    reportLine(QStringLiteral("cannot write to standard output: ") + out.error);
}

int outputFailure(const StandardOutput& out) {
    if (out.closedByReader) return 0;
    reportOutputError(out);
    return 1;
}
