#pragma once

#include "link/port_map.h"
#include "session/meter_session.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// One run of the reader: a MeterSession driven by its 10 ms timer as in the window, the meter found
// and lost reported on standard error, a timeout while an answer is owed, and the exit status the
// run ends with.
class ReaderRun : public QObject {
    Q_OBJECT
  public:
    ReaderRun(PortMap ports, double timeoutSeconds, bool quiet, QObject* parent = nullptr);

    MeterSession session;
    [[nodiscard]] MeterLink& link() { return session.link(); }
    // Runs after every tick, e.g. to end a run that has lasted long enough.
    std::function<void()> afterTick;
    // Runs when the meter has not answered in time, before that is said.
    std::function<void()> beforeGivingUp;

    // Starts the session and runs the event loop until finish(); returns the status given there.
    int run();
    // Ends the run with this status; the first call wins.
    void finish(int exitStatus);
    [[nodiscard]] qint64 elapsedMs() const { return session.elapsedMs(); }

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

    void afterEachTick();

    double timeoutSeconds_ = 10;
    std::optional<AwaitedAnswer> awaited_;
    std::optional<int> exitStatus_;
};

// A line on standard error, after the program's name.
void reportLine(const QString& text);
