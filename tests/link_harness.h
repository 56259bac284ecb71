#pragma once
// A meter link driven by hand, with what a window would show of it: whether it is linked, the
// last frame's echo and status byte, and a hook for each live reading.

#include "link/meter_link.h"

#include <QObject>
#include <functional>

class LinkHarness {
  public:
    explicit LinkHarness(PortMap ports) : link_(std::move(ports)) {
        QObject::connect(&link_, &MeterLink::linkEstablished, [this] { linked_ = true; });
        QObject::connect(&link_, &MeterLink::linkLost, [this] { linked_ = false; });
        QObject::connect(&link_, &MeterLink::frameEchoed, [this](const QString& e) { echo_ = e; });
        QObject::connect(&link_, &MeterLink::liveReading, [this](const Reading& r) {
            lastStatusByte_ = r.statusByte;
            if (onReadingShown) onReadingShown();
        });
        link_.start();
    }

    [[nodiscard]] MeterLink& link() { return link_; }
    [[nodiscard]] const MeterLink& link() const { return link_; }
    // One tick as the window runs it: a failing step ends the tick.
    void tick() {
        try {
            link_.tick();
        } catch (...) {
        }
    }
    [[nodiscard]] QString linkText() const {
        return linked_ ? QStringLiteral("已连接") : QStringLiteral("未连接");
    }
    [[nodiscard]] const QString& echo() const { return echo_; }
    [[nodiscard]] int lastStatusByte() const { return lastStatusByte_; }

    std::function<void()> onReadingShown;

  private:
    MeterLink link_;
    bool linked_ = false;
    QString echo_;
    int lastStatusByte_ = 0;
};
