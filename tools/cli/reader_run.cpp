#include "reader_run.h"

#include <QCoreApplication>
#include <cstdio>

void reportLine(const QString& text) {
    std::fputs(QStringLiteral("clampmeter-cli: %1\n").arg(text).toLocal8Bit().constData(), stderr);
}

ReaderRun::ReaderRun(PortMap ports, double timeoutSeconds, bool quiet, QObject* parent)
    : QObject(parent), session(std::move(ports)), timeoutSeconds_(timeoutSeconds) {
    connect(&session, &MeterSession::ticked, this, &ReaderRun::afterEachTick);
    if (!quiet) {
        connect(&session.link(), &MeterLink::linkEstablished, this, [](const QString& device) {
            reportLine(QStringLiteral("meter found on ") + device);
        });
        connect(&session.link(), &MeterLink::linkLost, this, [](const QString& device) {
            reportLine(QStringLiteral("meter lost on ") + device);
        });
    }
}

int ReaderRun::run() {
    session.start();
    return QCoreApplication::exec();
}

void ReaderRun::finish(int exitStatus) {
    if (exitStatus_) return;
    exitStatus_ = exitStatus;
    session.stopTimer();
    QCoreApplication::exit(exitStatus);
}

void ReaderRun::expectAnswer(const QString& failure) {
    awaited_ = AwaitedAnswer{elapsedMs(), failure};
}

void ReaderRun::afterEachTick() {
    if (awaited_ && double(elapsedMs() - awaited_->sinceMs) >= timeoutSeconds_ * 1000.0) {
        if (beforeGivingUp) beforeGivingUp();
        reportLine(awaited_->failure);
        finish(3);
        return;
    }
    if (afterTick) afterTick();
}
