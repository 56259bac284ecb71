#pragma once
// Meters on fake lines for sessions and fleets: every session a fleet makes gets a FakeTransport
// whose devices are the ports it was given, and behind each device a clamp meter that answers the
// probe and the handshake with a link reply and the live request with its reading, one tick later
// (as a line would). A meter can be unplugged (its port no longer opens, an open one is closed),
// silenced, or given another reading. The clock is moved by hand: 10 ms a tick, or, for a fleet
// run as the program runs it, to the time it asked to be woken at.

#include "fake_transport.h"
#include "protocol/clamp_meter_model.h"
#include "protocol/frames.h"
#include "session/meter_fleet.h"
#include "session/wake_timer.h"

#include <QCoreApplication>

#include <QString>
#include <map>
#include <memory>
#include <vector>

class ManualClock : public SteadyClock {
  public:
    [[nodiscard]] qint64 elapsedMs() const override { return nowMs; }
    qint64 nowMs = 0;
};

// A wake timer fired by hand: it only notes when it was asked to wake.
class ManualWakeTimer : public WakeTimer {
  public:
    explicit ManualWakeTimer(std::shared_ptr<ManualClock> clock) : clock_(std::move(clock)) {}
    void arm(qint64 delayMs) override { armedAtMs = clock_->nowMs + delayMs; }
    void disarm() override { armedAtMs.reset(); }
    void fire() {
        armedAtMs.reset();
        wake();
    }
    std::optional<qint64> armedAtMs;

  private:
    std::shared_ptr<ManualClock> clock_;
};

class FakeMeters {
  public:
    struct Meter {
        int count = 100;
        int statusByte = 0x12;  // A, two decimals
        bool plugged = true;
        bool answering = true;
    };

    // The meter behind a device (made on first use).
    Meter& meter(const QString& device) { return meters_[device]; }

    // Makes a fleet's sessions on fake lines, timed on this clock.
    [[nodiscard]] MeterFleetOptions fleetOptions() {
        MeterFleetOptions options;
        options.runTimer = false;
        options.clock = clock_;
        options.makeSession = [this](const PortMap& ports,
                                     std::shared_ptr<const SteadyClock> clock) {
            auto line = std::make_unique<FakeTransport>();
            FakeTransport* raw = line.get();
            for (int port = PortMap::kFirstPort; port <= PortMap::kLastPort; ++port) {
                if (!ports.deviceFor(port).isEmpty()) raw->setDevice(port, ports.deviceFor(port));
            }
            raw->meter = [this, raw](const QByteArray& request) {
                return answer(raw->deviceFor(raw->port()), request);
            };
            raw->timeNow = [this] { return clock_->nowMs; };
            lines_.push_back(raw);
            return std::make_unique<MeterSession>(std::move(line), clampMeterModel(),
                                                  std::move(clock));
        };
        return options;
    }

    // The same, for a fleet that runs its own steps as they fall due (see wake()).
    [[nodiscard]] MeterFleetOptions drivenFleetOptions() {
        MeterFleetOptions options = fleetOptions();
        options.runTimer = true;
        options.wakeTimer = wakeTimer_;
        return options;
    }

    // One 10 ms step of the fleet; then what the meters answered arrives.
    void tick(MeterFleet& fleet) {
        clock_->nowMs += 10;
        ++ticks;
        fleet.tick();
        answer();
    }
    // One wake of a fleet made with drivenFleetOptions(): the clock moves to the time it asked
    // for, it wakes, then what the meters answered arrives and is handed on as the program does.
    // False when it asked for no wake.
    bool wake(MeterFleet& fleet) {
        if (!wakeTimer_->armedAtMs) return false;
        clock_->nowMs = *wakeTimer_->armedAtMs;
        ++wakes;
        wakeTimer_->fire();
        answer();
        QCoreApplication::sendPostedEvents(&fleet, QEvent::MetaCall);
        return true;
    }
    // Wakes until the clock reaches untilMs (false when the fleet stopped asking before).
    bool wakeUntil(MeterFleet& fleet, qint64 untilMs) {
        while (wakeTimer_->armedAtMs && *wakeTimer_->armedAtMs <= untilMs) (void)wake(fleet);
        return wakeTimer_->armedAtMs.has_value();
    }
    // Ticks until done (false when it is not done within limit ticks).
    template <class Done>
    bool tickUntil(MeterFleet& fleet, Done done, int limit = 2000) {
        for (int n = 0; n < limit && !done(); ++n) tick(fleet);
        return done();
    }
    [[nodiscard]] qint64 nowMs() const { return clock_->nowMs; }
    // What every line was written, in the order the lines were made.
    [[nodiscard]] std::vector<FakeTransport::Write> writes() const {
        std::vector<FakeTransport::Write> all;
        for (const FakeTransport* line : lines_) {
            all.insert(all.end(), line->writes().begin(), line->writes().end());
        }
        return all;
    }
    int ticks = 0;
    int wakes = 0;

    // An unplugged meter's open port closes (as the port's error closes a real one).
    void closeUnplugged() {
        for (FakeTransport* line : lines_) {
            const QString device = line->deviceFor(line->port());
            if (line->isOpen() && !meters_[device].plugged) line->close();
        }
    }

  private:
    // What the meters answered arrives; an unplugged meter's open port closes first.
    void answer() {
        closeUnplugged();
        for (FakeTransport* line : lines_) line->answerPending();
    }
    [[nodiscard]] QByteArray answer(const QString& device, const QByteArray& request) {
        const Meter& meter = meters_[device];
        if (!meter.plugged || !meter.answering || request.size() < 2) return {};
        switch (std::uint8_t(request.at(1))) {
            case kCmdLink:
                return buildLinkReply(0x21);
            case kCmdLive:
                return buildLiveReply(meter.count, meter.statusByte);
            default:
                return {};
        }
    }

    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    std::shared_ptr<ManualWakeTimer> wakeTimer_ = std::make_shared<ManualWakeTimer>(clock_);
    std::map<QString, Meter> meters_;
    std::vector<FakeTransport*> lines_;
};
