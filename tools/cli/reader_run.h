#pragma once

#include "link/port_map.h"
#include "session/meter_fleet.h"
#include "standard_output.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class MeterModel;

// One run of the reader over a MeterFleet (the first meter that answers, or every meter, each on
// its own) stepped by its 10 ms timer as in the window: the meters found and lost reported on
// standard error, a timeout while an answer is owed, and the exit status the run ends with.
class ReaderRun : public QObject {
    Q_OBJECT
  public:
    ReaderRun(const PortMap& ports, FleetMode mode, const MeterModel& model, double timeoutSeconds,
              bool quiet, QObject* parent = nullptr);

    // The meters read; every command iterates over them the same way, one meter or several.
    [[nodiscard]] MeterFleet& fleet() { return fleet_; }
    [[nodiscard]] const MeterFleet& fleet() const { return fleet_; }

    // Runs after every tick, e.g. to end a run that has lasted long enough.
    std::function<void()> afterTick;
    // Runs when no meter has answered in time, before that is said.
    std::function<void()> beforeGivingUp;

    // Starts the fleet and runs the event loop until finish(); returns the status given there.
    int run();
    // Ends the run with this status; the first call wins. No reading is recorded after it, so a
    // recording holds what standard output showed.
    void finish(int exitStatus);
    [[nodiscard]] bool finished() const { return exitStatus_.has_value(); }
    // Ends the run with this status once every meter has had this tick (unless finish() comes
    // first): what the tick's last reading causes (its alarm events) is still told, and no
    // reading after it is shown or recorded.
    void finishAfterThisTick(int exitStatus);
    // The run is over, or will be at the end of this tick: readings that come now are not shown.
    [[nodiscard]] bool ending() const { return finished() || endingStatus_.has_value(); }
    [[nodiscard]] qint64 elapsedMs() const { return fleet_.elapsedMs(); }

    // From now the meter has the timeout to answer; when it passes first, "clampmeter-cli: " +
    // failure goes to standard error and the run ends with status 3 (unless !endsRun: it goes on
    // waiting).
    void expectAnswer(const QString& failure, bool endsRun = true);
    void stopExpecting() { awaited_.reset(); }

  private:
    // An answer the meter owes: since when, and what to say when it never comes.
    struct AwaitedAnswer {
        qint64 sinceMs = 0;
        QString failure;
        bool endsRun = true;
    };

    void afterEachTick();

    MeterFleet fleet_;
    double timeoutSeconds_ = 10;
    std::optional<AwaitedAnswer> awaited_;
    std::optional<int> exitStatus_;
    std::optional<int> endingStatus_;
};
