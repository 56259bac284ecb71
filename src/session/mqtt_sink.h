#pragma once

#include "analysis/rolling_demand.h"
#include "session/reading_sink.h"
#include "session/rolling_demand_sink.h"

#include <QByteArray>
#include <optional>

class EnergyKeeper;
class MqttPublisher;

// The payloads of PREFIX/demand and PREFIX/energy:
//   {"amperes":12.345,"coverage":0.98,"over_range":false,"interval_start":"2026-12-14T09:15:00+01:00",
//    "interval_amperes":11.2,"interval_over_range":false}
//   {"kwh":1.234567,"lower_bound":false,"voltage":230,"pf":1}
// amperes null before a measured reading; over_range and lower_bound: an overload was among the
// readings (no value to count), so the figure is a lower bound.
[[nodiscard]] QByteArray liveDemandJson(const RollingFigures& figures, int offsetMinutes);
[[nodiscard]] QByteArray liveEnergyJson(const EnergyTotal& total, const EnergyRates& rates);

// Hands the session's readings to an MQTT publisher as the rows a recording holds (JSON), and
// tells it when the meter is found and lost (its retained status). Until a publisher is set (the
// reader makes one only once the meter's device names its topic), readings pass it by.
//
// With limits watched it also publishes the alarm events the session hands it and the
// alarm state they make: on from an alarm's start until no limit's alarm still runs. The state and
// whether limits are watched are kept here, so a publisher set later (or anew) starts from them.
//
// With a voltage (setLiveEnergy) it also keeps the meter's rolling demand and energy, publishes
// them with the first reading and then every kLiveFiguresEveryMs, and keeps the energy total
// through an EnergyKeeper: read when the publisher (so the meter's prefix) is first known, written
// every kEnergyKeptEveryMs and when the sink goes.
class MqttSink : public ReadingSink {
  public:
    static constexpr qint64 kLiveFiguresEveryMs = 10000;
    static constexpr qint64 kEnergyKeptEveryMs = 60000;

    explicit MqttSink(MqttPublisher* publisher = nullptr) { setPublisher(publisher); }
    ~MqttSink() override;
    MqttSink(const MqttSink&) = delete;
    MqttSink& operator=(const MqttSink&) = delete;

    // With rates, from the next reading on (none: no more); keeper may be null (nothing kept) and
    // must outlive the sink.
    void setLiveEnergy(std::optional<EnergyRates> rates, const EnergyKeeper* keeper);
    // Publishes the figures as they stand now (the end of a run: the broker keeps the total the
    // file keeps).
    void publishLiveFiguresNow();
    // Writes the energy total now; why it could not be kept, or nothing.
    std::optional<QString> keepEnergy();
    // The last failure to keep the total, if the last attempt failed.
    [[nodiscard]] const std::optional<QString>& energyKeepFailure() const { return keepFailure_; }

    void setPublisher(MqttPublisher* publisher);
    [[nodiscard]] MqttPublisher* publisher() const { return publisher_; }

    void readingArrived(const Reading& reading, const ReadingTime& at) override;
    void linkChanged(bool linked, const QString& device) override;

    // Limits are set (or no longer): the alarm state is published from now on.
    void setAlarmsWatched(bool watched);
    void alarmEvent(const AlarmEventRow& row) override;
    [[nodiscard]] bool alarmOn() const { return highActive_ || lowActive_; }

  private:
    void publishLiveFigures();

    MqttPublisher* publisher_ = nullptr;
    std::optional<EnergyRates> rates_;
    std::optional<RollingDemandSink> rolling_;
    const EnergyKeeper* keeper_ = nullptr;
    QString keptPrefix_;  // the prefix whose kept total the count goes on from
    std::optional<qint64> figuresPublishedMs_;
    std::optional<qint64> energyKeptMs_;
    std::optional<QString> keepFailure_;
    bool alarmsWatched_ = false;
    bool highActive_ = false;
    bool lowActive_ = false;
};
