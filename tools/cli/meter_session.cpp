/*
 * A precise 10 ms timer calls tick, which steps the MeterLink, gives up with status 3 when an owed
 * answer is late, and then calls afterTick. run starts the link and the event loop, and finish
 * stops the timer and leaves the loop once.
 */
#include "meter_session.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

constexpr int kTickMs = 10;

}  // namespace

void reportLine(const QString& text) {
    std::fputs(QStringLiteral("clampmeter-cli: %1\n").arg(text).toLocal8Bit().constData(), stderr);
}

MeterSession::MeterSession(PortMap ports, double timeoutSeconds, bool quiet, QObject* parent)
    : QObject(parent), link(std::move(ports)), timeoutSeconds_(timeoutSeconds) {
    tickTimer_.setTimerType(Qt::PreciseTimer);
    tickTimer_.setInterval(kTickMs);
    connect(&tickTimer_, &QTimer::timeout, this, &MeterSession::tick);
    if (!quiet) {
        connect(&link, &MeterLink::linkEstablished, this, [](const QString& device) {
            reportLine(QStringLiteral("meter found on ") + device);
        });
        connect(&link, &MeterLink::linkLost, this, [](const QString& device) {
            reportLine(QStringLiteral("meter lost on ") + device);
        });
    }
    // Started here, so elapsedMs and every expectAnswer deadline count from construction.
    clock_.start();
}

int MeterSession::run() {
    try {
        link.start();
    } catch (...) {
        // A scan that fails is done again by the prober.
    }
    tickTimer_.start();
    return QCoreApplication::exec();
}

void MeterSession::finish(int exitStatus) {
    // Any earlier status, 0 included, keeps the first status given.
    if (exitStatus_) return;
    exitStatus_ = exitStatus;
    tickTimer_.stop();
    QCoreApplication::exit(exitStatus);
}

void MeterSession::expectAnswer(const QString& failure) {
    awaited_ = AwaitedAnswer{elapsedMs(), failure};
}

void MeterSession::tick() {
    try {
        link.tick();
    } catch (...) {
        // A failing step ends this tick only; the next one runs as usual.
    }
    // With a 2.5 s timeout and an answer expected at 1000 ms, the first tick at or after 3500 ms
    // gives up.
    if (awaited_ && double(elapsedMs() - awaited_->sinceMs) >= timeoutSeconds_ * 1000.0) {
        if (beforeGivingUp) beforeGivingUp();
        reportLine(awaited_->failure);
        // Returning here skips afterTick once the run is ending.
        finish(3);
        return;
    }
    if (afterTick) afterTick();
}
