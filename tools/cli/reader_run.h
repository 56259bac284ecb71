#pragma once

#include "link/port_map.h"
#include "session/meter_fleet.h"
#include "standard_output.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

class MeterModel;

// One run of the reader over a MeterFleet (the first meter that answers, or every meter, each on
// its own), run as in the window: the meters found and lost reported on standard error, a timeout
// while an answer is owed, an end after a set time, and the exit status the run ends with. Each
// deadline is a timer of its own: nothing wakes the run to look at the clock.
class ReaderRun : public QObject {
    Q_OBJECT
  public:
    ReaderRun(const PortMap& ports, FleetMode mode, const MeterModel& model, double timeoutSeconds,
              bool quiet, QObject* parent = nullptr);

    // The meters read; every command iterates over them the same way, one meter or several.
    [[nodiscard]] MeterFleet& fleet() { return fleet_; }
    [[nodiscard]] const MeterFleet& fleet() const { return fleet_; }

    // Runs when no meter has answered in time, before that is said.
    std::function<void()> beforeGivingUp;

    // Starts the fleet and runs the event loop until finish(); returns the status given there.
    int run();
    // Ends the run with status 0 once it has lasted this long (on the fleet's clock).
    void endAfter(double ms);
    // Ends the run with this status; the first call wins. No reading is recorded after it, so a
    // recording holds what standard output showed.
    void finish(int exitStatus);
    [[nodiscard]] bool finished() const { return exitStatus_.has_value(); }
    // Ends the run with this status once what is under way has been told (unless finish() comes
    // first): what the last reading causes (its alarm events) is still told, and no reading after
    // it is shown or recorded.
    void finishSoon(int exitStatus);
    // The run is over, or will be in a moment: readings that come now are not shown.
    [[nodiscard]] bool ending() const { return finished() || endingStatus_.has_value(); }
    [[nodiscard]] qint64 elapsedMs() const { return fleet_.elapsedMs(); }

    // From now the meter has the timeout to answer; when it passes first, "clampmeter-cli: " +
    // failure goes to standard error and the run ends with status 3 (unless !endsRun: it goes on
    // waiting).
    void expectAnswer(const QString& failure, bool endsRun = true);
    void stopExpecting();

  private:
    void giveUpWaiting();
    void armEndOfRun();

    MeterFleet fleet_;
    double timeoutSeconds_ = 10;
    // An answer the meter owes: what to say when it never comes, and when that is.
    QString awaitedFailure_;
    bool awaitedEndsRun_ = true;
    QTimer answerDeadline_;
    QTimer endOfRun_;
    double endAtMs_ = 0;
    std::optional<int> exitStatus_;
    std::optional<int> endingStatus_;
};
