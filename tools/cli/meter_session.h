#pragma once

#include "link/meter_link.h"
#include "link/port_map.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

// One run of the reader against the meter: MeterLink ticking every 10 ms as in the window, the
// meter found and lost reported on standard error, a timeout while an answer is owed, and the exit
// status the run ends with.
class MeterSession : public QObject {
    Q_OBJECT
  public:
    MeterSession(PortMap ports, double timeoutSeconds, bool quiet, QObject* parent = nullptr);

    MeterLink link;
    // Runs after every tick, e.g. to end a run that has lasted long enough.
    std::function<void()> afterTick;
    // Runs when the meter has not answered in time, before that is said.
    std::function<void()> beforeGivingUp;

    // Starts the link and runs the event loop until finish(); returns the status given there.
    int run();
    // Ends the run with this status; the first call wins.
    void finish(int exitStatus);
    [[nodiscard]] qint64 elapsedMs() const { return clock_.elapsed(); }

    // From now the meter has the timeout to answer; when it passes first, the run ends with
    // status 3 and "clampmeter-cli: " + failure on standard error.
    void expectAnswer(const QString& failure);
    void stopExpecting() { awaited_.reset(); }

  private:
    // An answer the meter owes: since when, and what to say when it never comes.
    struct AwaitedAnswer {
        qint64 sinceMs = 0;
        QString failure;
    };

    void tick();

    double timeoutSeconds_ = 10;
    QTimer tickTimer_;
    QElapsedTimer clock_;
    std::optional<AwaitedAnswer> awaited_;
    std::optional<int> exitStatus_;
};

// A line on standard error, after the program's name.
void reportLine(const QString& text);
