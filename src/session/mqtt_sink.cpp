#include "session/mqtt_sink.h"

#include "publish/mqtt_publisher.h"
#include "session/energy_keeper.h"
#include "storage/alarm_events.h"
#include "storage/recording_row.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <cmath>

namespace {

// A figure as JSON holds it: rounded to what it means (no 0.30000000000000004), null for none.
[[nodiscard]] QJsonValue rounded(double value, int decimals) {
    if (!std::isfinite(value)) return QJsonValue::Null;
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

}  // namespace

QByteArray liveDemandJson(const RollingFigures& figures, int offsetMinutes) {
    const QDateTime start =
        QDateTime::fromMSecsSinceEpoch(figures.intervalStartMs, QTimeZone(offsetMinutes * 60));
    const QJsonObject demand{
        {QStringLiteral("amperes"), rounded(figures.demandA, 3)},
        {QStringLiteral("coverage"), rounded(figures.coverage, 3)},
        {QStringLiteral("over_range"), figures.overRange},
        {QStringLiteral("interval_start"), start.toString(Qt::ISODate)},
        {QStringLiteral("interval_amperes"), rounded(figures.intervalA, 3)},
        {QStringLiteral("interval_over_range"), figures.intervalOverRange},
    };
    return QJsonDocument(demand).toJson(QJsonDocument::Compact);
}

QByteArray liveEnergyJson(const EnergyTotal& total, const EnergyRates& rates) {
    const QJsonObject energy{
        {QStringLiteral("kwh"), rounded(total.kwh, 6)},
        {QStringLiteral("lower_bound"), total.lowerBound},
        {QStringLiteral("voltage"), rates.voltage},
        {QStringLiteral("pf"), rates.powerFactor},
    };
    return QJsonDocument(energy).toJson(QJsonDocument::Compact);
}

MqttSink::~MqttSink() {
    (void)keepEnergy();
}

void MqttSink::setLiveEnergy(std::optional<EnergyRates> rates, const EnergyKeeper* keeper) {
    // A change of rates starts a count of its own, from the total kept so far.
    (void)keepEnergy();
    rates_ = rates;
    if (rates) {
        rolling_.emplace(rates);
    } else {
        rolling_.reset();
    }
    keeper_ = keeper;
    keptPrefix_.clear();
    figuresPublishedMs_.reset();
    energyKeptMs_.reset();
    setPublisher(publisher_);
}

void MqttSink::setPublisher(MqttPublisher* publisher) {
    publisher_ = publisher;
    // The prefix names the meter's kept total: counted on from it, once. A publisher under
    // another prefix (the settings changed) is another total: what was counted goes to the old.
    if (publisher_ && rolling_ && !keptPrefix_.isEmpty() &&
        publisher_->topicPrefix() != keptPrefix_) {
        (void)keepEnergy();
        rolling_.emplace(rates_);
        keptPrefix_.clear();
        figuresPublishedMs_.reset();
        energyKeptMs_.reset();
    }
    if (publisher_ && rolling_ && keeper_ && keptPrefix_.isEmpty()) {
        keptPrefix_ = publisher_->topicPrefix();
        rolling_->rolling().continueFrom(keeper_->load(keptPrefix_));
    }
    if (publisher_ && figuresPublishedMs_) publishLiveFigures();
    if (!publisher_ || !alarmsWatched_) return;
    publisher_->setAlarmsWatched(true);
    publisher_->setAlarmOn(alarmOn());
}

void MqttSink::readingArrived(const Reading& reading, const ReadingTime& at) {
    if (rolling_) rolling_->readingArrived(reading, at);
    if (!publisher_) return;
    // One JSON object per message, without the line end a file of them needs.
    const RecordingRow row{at.wall, at.sessionMs, reading};
    publisher_->publishReading(recordingJsonLine(row).toUtf8().chopped(1));
    if (!rolling_) return;
    if (!figuresPublishedMs_ || at.sessionMs - *figuresPublishedMs_ >= kLiveFiguresEveryMs) {
        figuresPublishedMs_ = at.sessionMs;
        publishLiveFigures();
    }
    if (!energyKeptMs_) energyKeptMs_ = at.sessionMs;
    if (at.sessionMs - *energyKeptMs_ >= kEnergyKeptEveryMs) {
        energyKeptMs_ = at.sessionMs;
        (void)keepEnergy();
    }
}

void MqttSink::publishLiveFiguresNow() {
    if (publisher_ && rolling_ && figuresPublishedMs_) publishLiveFigures();
}

void MqttSink::publishLiveFigures() {
    const RollingFigures& figures = rolling_->figures();
    publisher_->publishLiveFigures(liveDemandJson(figures, rolling_->offsetMinutes()),
                                   liveEnergyJson(*figures.energy, *rates_));
}

std::optional<QString> MqttSink::keepEnergy() {
    // Nothing is kept for a meter whose prefix was never known: it published nothing either.
    if (!rolling_ || !keeper_ || keptPrefix_.isEmpty()) return std::nullopt;
    keepFailure_ = keeper_->save(keptPrefix_, *rolling_->figures().energy);
    return keepFailure_;
}

void MqttSink::linkChanged(bool linked, const QString& device) {
    (void)device;
    if (publisher_) publisher_->setMeterOnline(linked);
}

void MqttSink::setAlarmsWatched(bool watched) {
    alarmsWatched_ = watched;
    // Limits taken away end whatever alarm ran under them.
    if (!watched) highActive_ = lowActive_ = false;
    if (publisher_) publisher_->setAlarmsWatched(watched);
}

void MqttSink::alarmEvent(const AlarmEventRow& row) {
    const AlarmEvent& event = row.event;
    if (event.type == AlarmEvent::Type::Started || event.type == AlarmEvent::Type::Ended) {
        bool& active = event.side == LimitSide::High ? highActive_ : lowActive_;
        active = event.type == AlarmEvent::Type::Started;
    }
    if (!publisher_) return;
    publisher_->publishAlarmEvent(alarmEventJsonLine(row).toUtf8().chopped(1));
    if (alarmsWatched_) publisher_->setAlarmOn(alarmOn());
}
