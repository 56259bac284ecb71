#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

// Milliseconds on a steady clock (the wall clock may jump). Every session of a fleet shares one,
// so the readings of several meters are timed on one line; tests hand in a clock they move.
class SteadyClock {
  public:
    SteadyClock() { timer_.start(); }
    virtual ~SteadyClock() = default;
    SteadyClock(const SteadyClock&) = delete;
    SteadyClock& operator=(const SteadyClock&) = delete;

    // Milliseconds since the clock was made.
    [[nodiscard]] virtual qint64 elapsedMs() const { return timer_.elapsed(); }

  private:
    QElapsedTimer timer_;
};
