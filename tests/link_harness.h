#pragma once
// A meter link driven by hand, with what a window would show of it: whether it is linked, the
// last frame's echo and status byte, and a hook for each live reading. It counts the ticks it
// runs, so a test knows which tick is a request turn (every 4th) and how long ago a period ended.

#include "link/meter_link.h"
#include "link/serial_comm.h"
#include "protocol/clamp_meter_model.h"

#include <QObject>
#include <functional>

class LinkHarness {
  public:
    explicit LinkHarness(PortMap ports)
        : link_(std::make_unique<SerialComm>(std::move(ports)), clampMeterModel()) {
        QObject::connect(&link_, &MeterLink::linkEstablished, [this] { linked_ = true; });
        QObject::connect(&link_, &MeterLink::linkLost, [this] { linked_ = false; });
        QObject::connect(&link_, &MeterLink::frameEchoed, [this](const QString& e) { echo_ = e; });
        QObject::connect(&link_, &MeterLink::periodEnded, [this] { lastPeriodEnd_ = ticks_; });
        QObject::connect(&link_, &MeterLink::liveReading, [this](const Reading& r) {
            lastStatusByte_ = r.statusByte;
            if (onReadingShown) onReadingShown();
        });
        link_.start();
    }

    [[nodiscard]] MeterLink& link() { return link_; }
    [[nodiscard]] const MeterLink& link() const { return link_; }
    [[nodiscard]] SerialComm& serial() { return dynamic_cast<SerialComm&>(link_.transport()); }
    [[nodiscard]] const SerialComm& serial() const {
        return dynamic_cast<const SerialComm&>(link_.transport());
    }
    // One tick as the window runs it.
    void tick() {
        ++ticks_;
        link_.tick();
    }
    // Ticks run since the start; the link's request turns fall on every 4th.
    [[nodiscard]] int ticks() const { return ticks_; }
    [[nodiscard]] bool nextTickIsARequestTurn() const { return (ticks_ + 1) % 4 == 0; }
    // Ticks since the last period end (a large number before the first).
    [[nodiscard]] int ticksSincePeriodEnd() const { return ticks_ - lastPeriodEnd_; }
    [[nodiscard]] QString linkText() const {
        return linked_ ? QStringLiteral("已连接") : QStringLiteral("未连接");
    }
    [[nodiscard]] const QString& echo() const { return echo_; }
    [[nodiscard]] int lastStatusByte() const { return lastStatusByte_; }

    std::function<void()> onReadingShown;

  private:
    MeterLink link_;
    bool linked_ = false;
    int ticks_ = 0;
    int lastPeriodEnd_ = -1000000;
    QString echo_;
    int lastStatusByte_ = 0;
};
