#pragma once

#include <QObject>
#include <QTimer>
#include <QtGlobal>
#include <algorithm>
#include <functional>

// What wakes a fleet for its next due step: one single-shot timer, armed again after each wake.
// Tests hand in one they fire by hand after moving their clock.
class WakeTimer {
  public:
    virtual ~WakeTimer() = default;
    // Wakes the owner once, delayMs from now (0: as soon as the event loop runs), in place of any
    // wake armed before.
    virtual void arm(qint64 delayMs) = 0;
    virtual void disarm() = 0;
    void setWake(std::function<void()> wake) { wake_ = std::move(wake); }

  protected:
    void wake() {
        if (wake_) wake_();
    }

  private:
    std::function<void()> wake_;
};

// The real one: a precise Qt timer, so a step due in 40 ms comes in 40 ms and the meter's cadence
// holds.
class QtWakeTimer final : public WakeTimer {
  public:
    QtWakeTimer() {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { wake(); });
    }
    void arm(qint64 delayMs) override {
        timer_.start(int(std::clamp<qint64>(delayMs, 0, qint64(1) << 30)));
    }
    void disarm() override { timer_.stop(); }

  private:
    QTimer timer_;
};
