/*
 * Turns readings into served values and the served meters into the texts the server sends: the
 * Prometheus exposition, the page's snapshot and update messages, and the /api/readings body.
 * Sinks write ServedMeter fields and ring readings, and these functions only read them. Which
 * reading is current is judged against the steady clock given in ServedAt. wallMs is what clients
 * see as a reading's time, while sessionMs decides age for both the ring and currency, so a step
 * of the wall clock changes neither.
 */
#include "served_meters.h"

#include "present/reading_statistics.h"
#include "present/readout_plan.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

ServedReading servedReading(const Reading& reading, qint64 wallMs, qint64 sessionMs) {
    ServedReading served;
    served.wallMs = wallMs;
    served.sessionMs = sessionMs;
    served.amperes = measuredAmperes(reading);
    served.display = displayText(reading);
    served.unit = reading.unitText();
    served.dc = reading.dc;
    served.overload = reading.isOverload();
    return served;
}

void ReadingRing::add(const ServedReading& reading) {
    readings_.push_back(reading);
    // The new reading is pushed first and is never older than itself, so age alone cannot remove
    // it. Example: with a span of 3600000 and the newest at sessionMs 4000000, front readings
    // below 400000 go, then the front goes while the size exceeds capacity.
    while (!readings_.empty() && (readings_.size() > capacity_ ||
                                  readings_.front().sessionMs < reading.sessionMs - spanMs_)) {
        readings_.pop_front();
    }
}

const ServedReading* ServedMeter::current(qint64 nowMs, qint64 silenceMs) const {
    // Example: with silenceMs 5000 and the last reading at sessionMs 10000, it is current at nowMs
    // 15000 but not at 15001. An unlinked meter has no current reading, however fresh its last
    // one.
    if (!linked || !last || nowMs - last->sessionMs > silenceMs) return nullptr;
    return &*last;
}

void ServedMeter::takeAlarmEvent(const AlarmEvent& event) {
    // Other event types leave both flags as they were.
    if (event.type != AlarmEvent::Type::Started && event.type != AlarmEvent::Type::Ended) return;
    // Each side has its own flag, so an alarm ending on the high side leaves a running low alarm
    // on.
    bool& active = event.side == LimitSide::High ? highAlarm : lowAlarm;
    active = event.type == AlarmEvent::Type::Started;
}

namespace {

// The fewest digits that read back to the same double, never an exponent a parser may not take.
QByteArray sampleValue(double value) {
    // Infinities take the exposition's +Inf and -Inf spellings.
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    // Example: 0.1 at 17 digits is 0.10000000000000001, which has no exponent, so it is written
    // with 15 digits as 0.1. A value whose 17-digit form has an exponent is written fixed with six
    // decimals instead.
    return QByteArray::number(value, 'g', 17).contains('e') ? QByteArray::number(value, 'f', 6)
                                                            : QByteArray::number(value, 'g', 15);
}

QByteArray labels(const ServedMeter& meter) {
    return QStringLiteral("meter=\"%1\",device=\"%2\"")
        .arg(metricsLabelValue(meter.name), metricsLabelValue(meter.device))
        .toUtf8();
}

QJsonValue optionalNumber(const std::optional<double>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonArray point(const ServedReading& reading) {
    return QJsonArray{double(reading.wallMs), optionalNumber(reading.amperes)};
}

QJsonObject readingJson(const ServedReading& reading) {
    return QJsonObject{
        {QStringLiteral("time"), double(reading.wallMs)},
        {QStringLiteral("amperes"), optionalNumber(reading.amperes)},
        {QStringLiteral("display"), reading.display},
        {QStringLiteral("unit"), reading.unit},
        {QStringLiteral("acdc"), reading.dc ? QStringLiteral("DC") : QStringLiteral("AC")},
        {QStringLiteral("overload"), reading.overload},
    };
}

}  // namespace

QString metricsLabelValue(const QString& value) {
    QString escaped = value;
    // Backslashes are doubled first; done after the quotes, this would also double the backslash
    // each escaped quote gained. Example: a"b becomes a\"b, but the reverse order would give
    // a\\"b.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    escaped.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return escaped;
}

QByteArray metricsText(const std::vector<ServedMeter>& meters, const ServedAt& at) {
    QByteArray text;
    // family writes a family's HELP and TYPE lines once, before its samples; sample writes one
    // line as name{labels} value.
    const auto family = [&text](const char* name, const char* type, const char* help) {
        text += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
    };
    const auto sample = [&text](const char* name, const QByteArray& labels, double value) {
        text += QByteArray(name) + '{' + labels + "} " + sampleValue(value) + '\n';
    };

    family("clampmeter_current_amperes", "gauge",
           "The meter's current reading in amperes (signed); absent while the meter shows 0L or "
           "----, is not linked, or has given no reading for the silence limit.");
    for (const ServedMeter& meter : meters) {
        const ServedReading* current = meter.current(at.nowMs, at.silenceMs);
        // Meters with no current reading, or whose reading has no amperes, are left out of this
        // family rather than sent as 0.
        if (!current || !current->amperes) continue;
        sample("clampmeter_current_amperes",
               labels(meter) + ",acdc=\"" + (current->dc ? "DC" : "AC") + '"', *current->amperes);
    }
    family("clampmeter_overload", "gauge", "1 while the meter's current reading is 0L.");
    for (const ServedMeter& meter : meters) {
        const ServedReading* current = meter.current(at.nowMs, at.silenceMs);
        // Every meter gets an overload sample; one with no current reading counts 0.
        sample("clampmeter_overload", labels(meter), current && current->overload ? 1 : 0);
    }
    family("clampmeter_linked", "gauge", "1 while the meter answers on its port.");
    for (const ServedMeter& meter : meters) {
        sample("clampmeter_linked", labels(meter), meter.linked ? 1 : 0);
    }
    family("clampmeter_readings_total", "counter", "Live readings received from the meter.");
    for (const ServedMeter& meter : meters) {
        sample("clampmeter_readings_total", labels(meter), double(meter.readingsTotal));
    }
    family("clampmeter_dropped_readings_total", "counter",
           "Readings dropped because the MQTT broker was away longer than its queue holds.");
    for (const ServedMeter& meter : meters) {
        sample("clampmeter_dropped_readings_total", labels(meter), double(meter.droppedTotal));
    }
    family("clampmeter_alarm_active", "gauge",
           "1 while an alarm of the reader's --high or --low limits runs on the meter.");
    for (const ServedMeter& meter : meters) {
        sample("clampmeter_alarm_active", labels(meter), meter.alarmOn() ? 1 : 0);
    }
    // The rolling demand of each meter belongs here, as a gauge of its own, once the sessions
    // compute it.
    family("clampmeter_build_info", "gauge", "The reader's version; always 1.");
    // The version is escaped as any other label value.
    text += "clampmeter_build_info{version=\"" + metricsLabelValue(at.version).toUtf8() + "\"} 1\n";
    return text;
}

QJsonObject meterJson(const ServedMeter& meter, const ServedAt& at) {
    QJsonObject object{
        {QStringLiteral("name"), meter.name},
        {QStringLiteral("device"), meter.device},
        {QStringLiteral("linked"), meter.linked},
        {QStringLiteral("min"), optionalNumber(meter.minimum)},
        {QStringLiteral("max"), optionalNumber(meter.maximum)},
        {QStringLiteral("mean"), optionalNumber(meter.mean)},
        {QStringLiteral("alarmsWatched"), meter.alarmsWatched},
        {QStringLiteral("alarm"), meter.alarmOn()},
        {QStringLiteral("readings"), double(meter.readingsTotal)},
    };
    // The rolling demand joins here, for the page, once the sessions compute it.
    if (const ServedReading* current = meter.current(at.nowMs, at.silenceMs)) {
        // When there is no current reading, the key is absent rather than null.
        object.insert(QStringLiteral("current"), readingJson(*current));
    }
    return object;
}

QByteArray snapshotJson(const std::vector<ServedMeter>& meters, const ServedAt& at) {
    QJsonArray list;
    for (const ServedMeter& meter : meters) {
        QJsonObject object = meterJson(meter, at);
        QJsonArray history;
        // The history holds the ring's whole content, oldest first.
        for (const ServedReading& reading : meter.ring.readings()) history.append(point(reading));
        object.insert(QStringLiteral("history"), history);
        list.append(object);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("snapshot")},
                                     {QStringLiteral("meters"), list}})
        .toJson(QJsonDocument::Compact);
}

QByteArray updateJson(const std::vector<ServedMeter>& meters, int index, const ServedAt& at,
                      bool withPoint) {
    const ServedMeter& meter = meters[std::size_t(index)];
    QJsonObject object{{QStringLiteral("type"), QStringLiteral("update")},
                       {QStringLiteral("index"), index},
                       {QStringLiteral("meter"), meterJson(meter, at)}};
    // The point is last, the reading most recently added to the ring.
    if (withPoint && meter.last) object.insert(QStringLiteral("point"), point(*meter.last));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<QByteArray> readingsJson(const std::vector<ServedMeter>& meters,
                                       const QString& meterName, std::optional<qint64> sinceMs) {
    QJsonArray list;
    for (const ServedMeter& meter : meters) {
        // An empty meterName matches every meter.
        if (!meterName.isEmpty() && meter.name != meterName) continue;
        QJsonArray readings;
        for (const ServedReading& reading : meter.ring.readings()) {
            // sinceMs is compared with wallMs, the wall clock, unlike the ring's trimming by age.
            if (sinceMs && reading.wallMs < *sinceMs) continue;
            readings.append(readingJson(reading));
        }
        list.append(QJsonObject{{QStringLiteral("meter"), meter.name},
                                {QStringLiteral("device"), meter.device},
                                {QStringLiteral("readings"), readings}});
    }
    // A named meter that matched nothing gives nothing. Asking for every meter, and a matched
    // meter with no readings, still give a body.
    if (list.isEmpty() && !meterName.isEmpty()) return std::nullopt;
    return QJsonDocument(QJsonObject{{QStringLiteral("meters"), list}})
        .toJson(QJsonDocument::Compact);
}

std::optional<qint64> parseSince(const QString& text) {
    bool ok = false;
    const qint64 ms = text.toLongLong(&ok);
    // A plain integer is tried first and taken as ms since the epoch; "5000" gives 5000.
    if (ok) return ms;
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    // A time without an offset parses as local time and is refused, so a Z or an offset such as
    // +02:00 is required.
    if (!time.isValid() || time.timeSpec() == Qt::LocalTime) return std::nullopt;
    return time.toMSecsSinceEpoch();
}
