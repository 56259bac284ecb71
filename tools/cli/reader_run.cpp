#include "reader_run.h"

#include <QCoreApplication>

namespace {

[[nodiscard]] MeterFleetOptions fleetOptions(const MeterModel& model) {
    MeterFleetOptions options;
    options.makeSession = serialSessions(model);
    return options;
}

}  // namespace

ReaderRun::ReaderRun(const PortMap& ports, FleetMode mode, const MeterModel& model,
                     double timeoutSeconds, bool quiet, QObject* parent)
    : QObject(parent), fleet_(ports, mode, fleetOptions(model)), timeoutSeconds_(timeoutSeconds) {
    connect(&fleet_, &MeterFleet::ticked, this, &ReaderRun::afterEachTick);
    for (const QString& problem : fleet_.problems()) reportLine(problem);
    connect(&fleet_, &MeterFleet::problemFound, this,
            [](const QString& problem) { reportLine(problem); });
    if (quiet) return;
    // One meter is "the meter"; among several each is said by its name.
    const auto said = [this](int index, const QString& name, const QString& what) {
        const QString meter =
            fleet_.namesMeters() ? QStringLiteral("meter %1").arg(name) : QStringLiteral("meter");
        reportLine(QStringLiteral("%1 %2 on %3").arg(meter, what, fleet_.meter(index).device));
    };
    connect(&fleet_, &MeterFleet::meterLinked, this,
            [said](int index, const QString& name) { said(index, name, QStringLiteral("found")); });
    connect(&fleet_, &MeterFleet::meterLost, this,
            [said](int index, const QString& name) { said(index, name, QStringLiteral("lost")); });
}

int ReaderRun::run() {
    fleet_.start();
    return QCoreApplication::exec();
}

void ReaderRun::finish(int exitStatus) {
    if (exitStatus_) return;
    exitStatus_ = exitStatus;
    fleet_.stopTimer();
    // Another meter may still hand on a reading in this tick: it is not shown, so not recorded.
    fleet_.stopRecording();
    QCoreApplication::exit(exitStatus);
}

void ReaderRun::finishAfterThisTick(int exitStatus) {
    if (ending()) return;
    endingStatus_ = exitStatus;
    fleet_.stopRecording();
}

void ReaderRun::expectAnswer(const QString& failure, bool endsRun) {
    awaited_ = AwaitedAnswer{elapsedMs(), failure, endsRun};
}

void ReaderRun::afterEachTick() {
    if (endingStatus_) {
        finish(*endingStatus_);
        return;
    }
    if (awaited_ && double(elapsedMs() - awaited_->sinceMs) >= timeoutSeconds_ * 1000.0) {
        if (beforeGivingUp) beforeGivingUp();
        reportLine(awaited_->failure);
        if (awaited_->endsRun) {
            finish(3);
            return;
        }
        awaited_.reset();
    }
    if (afterTick) afterTick();
}
