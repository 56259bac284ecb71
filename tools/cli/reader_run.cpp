/*
 * Drives one run of the reader. ReaderRun owns the MeterFleet and two single-shot timers, one for
 * an answer owed and one for the run's end. run() starts the fleet and blocks in the event loop.
 * finish() stops both timers, the fleet's timer and its recording, then leaves the loop with its
 * status, and only its first call counts; finishSoon() puts that finish off by one turn of the
 * loop.
 */
#include "reader_run.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>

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
    answerDeadline_.setSingleShot(true);
    connect(&answerDeadline_, &QTimer::timeout, this, &ReaderRun::giveUpWaiting);
    endOfRun_.setSingleShot(true);
    connect(&endOfRun_, &QTimer::timeout, this, &ReaderRun::armEndOfRun);
    // Problems the fleet already holds are said now; the connection below says those found later.
    for (const QString& problem : fleet_.problems()) reportLine(problem);
    connect(&fleet_, &MeterFleet::problemFound, this,
            [](const QString& problem) { reportLine(problem); });
    // Quiet drops only the found and lost lines; problems are reported either way.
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

void ReaderRun::endAfter(double ms) {
    endAtMs_ = ms;
    armEndOfRun();
}

// A timer waits at most about 24 days: a longer run is woken on the way and sleeps again.
void ReaderRun::armEndOfRun() {
    // Rounded up so that a fraction left is still waited for: with 1000.4 ms planned and 1000
    // elapsed, 1 ms is left rather than an early end.
    const double leftMs = std::ceil(endAtMs_ - double(elapsedMs()));
    if (leftMs <= 0) {
        finish(0);
        return;
    }
    // Capped at 1 << 30 ms; when the timer fires, armEndOfRun runs again and works out what is
    // left.
    endOfRun_.start(int(std::min(leftMs, double(1 << 30))));
}

void ReaderRun::finish(int exitStatus) {
    // The optional's own test, so a first status of 0 also blocks every later call.
    if (exitStatus_) return;
    exitStatus_ = exitStatus;
    answerDeadline_.stop();
    endOfRun_.stop();
    fleet_.stopTimer();
    // Another meter may still hand on a reading in this tick: it is not shown, so not recorded.
    fleet_.stopRecording();
    QCoreApplication::exit(exitStatus);
}

void ReaderRun::finishSoon(int exitStatus) {
    if (ending()) return;
    endingStatus_ = exitStatus;
    fleet_.stopRecording();
    // A zero-delay timer fires after the current event is handled; a finish() that comes first
    // keeps its own status.
    QTimer::singleShot(0, this, [this] { finish(*endingStatus_); });
}

void ReaderRun::expectAnswer(const QString& failure, bool endsRun) {
    awaitedFailure_ = failure;
    awaitedEndsRun_ = endsRun;
    // Bounded to 0 through 1 << 30 ms, so 10 s gives 10000; starting again replaces any earlier
    // deadline.
    answerDeadline_.start(int(qBound(0.0, timeoutSeconds_ * 1000.0, double(1 << 30))));
}

void ReaderRun::stopExpecting() {
    answerDeadline_.stop();
}

void ReaderRun::giveUpWaiting() {
    if (ending()) return;
    if (beforeGivingUp) beforeGivingUp();
    reportLine(awaitedFailure_);
    // Without endsRun the failure is said once and the single-shot deadline is not restarted here.
    if (awaitedEndsRun_) finish(3);
}
