#pragma once
// Meters on fake lines for sessions and fleets: every session a fleet makes gets a FakeTransport
// whose devices are the ports it was given, and behind each device a clamp meter that answers the
// probe and the handshake with a link reply and the live request with its reading, one tick later
// (as a line would). A meter can be unplugged (its port no longer opens, an open one is closed),
// silenced, or given another reading. The clock is moved by hand: 10 ms a tick.

#include "fake_transport.h"
#include "protocol/clamp_meter_model.h"
#include "protocol/frames.h"
#include "session/meter_fleet.h"

#include <QString>
#include <map>
#include <memory>
#include <vector>

class ManualClock : public SteadyClock {
  public:
    [[nodiscard]] qint64 elapsedMs() const override { return nowMs; }
    qint64 nowMs = 0;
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
            lines_.push_back(raw);
            return std::make_unique<MeterSession>(std::move(line), clampMeterModel(),
                                                  std::move(clock));
        };
        return options;
    }

    // One 10 ms step of the fleet; then what the meters answered arrives.
    void tick(MeterFleet& fleet) {
        clock_->nowMs += 10;
        ++ticks;
        fleet.tick();
        for (FakeTransport* line : lines_) {
            const QString device = line->deviceFor(line->port());
            if (line->isOpen() && !meters_[device].plugged) line->close();
            line->answerPending();
        }
    }
    // Ticks until done (false when it is not done within limit ticks).
    template <class Done>
    bool tickUntil(MeterFleet& fleet, Done done, int limit = 2000) {
        for (int n = 0; n < limit && !done(); ++n) tick(fleet);
        return done();
    }
    [[nodiscard]] qint64 nowMs() const { return clock_->nowMs; }
    int ticks = 0;

  private:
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
    std::map<QString, Meter> meters_;
    std::vector<FakeTransport*> lines_;
};
