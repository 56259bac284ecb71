#include "storage/alarm_events.h"

#include "storage/recording_row.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace {

[[nodiscard]] bool hasLimit(AlarmEvent::Type type) {
    return type != AlarmEvent::Type::NoReading && type != AlarmEvent::Type::ReadingsBack;
}

[[nodiscard]] QString figure(double amperes) {
    if (std::isinf(amperes)) return amperes > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    return QString::number(amperes, 'g', 15);
}

[[nodiscard]] QString sideName(LimitSide side) {
    return side == LimitSide::High ? QStringLiteral("high") : QStringLiteral("low");
}

[[nodiscard]] QString durationText(qint64 ms) {
    return QString::asprintf("%lld.%03lld", static_cast<long long>(ms / 1000),
                             static_cast<long long>(ms % 1000));
}

}  // namespace

QString alarmEventName(AlarmEvent::Type type) {
    switch (type) {
        case AlarmEvent::Type::Started: return QStringLiteral("start");
        case AlarmEvent::Type::Ended: return QStringLiteral("end");
        case AlarmEvent::Type::NoReading: return QStringLiteral("no_reading");
        case AlarmEvent::Type::ReadingsBack: return QStringLiteral("readings_back");
        case AlarmEvent::Type::Unreachable: return QStringLiteral("unreachable");
    }
    return {};
}

QString alarmEventsCsvHeader() {
    return csvLine({QStringLiteral("time"), QStringLiteral("meter"), QStringLiteral("event"),
                    QStringLiteral("limit"), QStringLiteral("limit_amperes"),
                    QStringLiteral("reading_amperes"), QStringLiteral("peak_amperes"),
                    QStringLiteral("duration_s")});
}

QString alarmEventCsvLine(const AlarmEventRow& row) {
    const AlarmEvent& e = row.event;
    const bool limited = hasLimit(e.type);
    const bool measured = e.type == AlarmEvent::Type::Started || e.type == AlarmEvent::Type::Ended;
    return csvLine({isoTimeText(row.time), row.meter, alarmEventName(e.type),
                    limited ? sideName(e.side) : QString(), limited ? figure(e.limit) : QString(),
                    limited ? figure(e.crossing) : QString(), measured ? figure(e.peak) : QString(),
                    e.type == AlarmEvent::Type::Ended ? durationText(e.durationMs) : QString()});
}

QString alarmEventJsonLine(const AlarmEventRow& row) {
    const AlarmEvent& e = row.event;
    QJsonObject object{{QStringLiteral("event"), QStringLiteral("alarm")},
                       {QStringLiteral("type"), alarmEventName(e.type)},
                       {QStringLiteral("time"), isoTimeText(row.time)},
                       {QStringLiteral("meter"), row.meter}};
    const auto amperes = [&object](const QString& key, double value) {
        object.insert(key, std::isinf(value) ? QJsonValue() : QJsonValue(value));
        if (std::isinf(value)) object.insert(key + QStringLiteral("_overload"), true);
    };
    if (hasLimit(e.type)) {
        object.insert(QStringLiteral("limit"), sideName(e.side));
        object.insert(QStringLiteral("limit_amperes"), e.limit);
        amperes(QStringLiteral("reading_amperes"), e.crossing);
    }
    if (e.type == AlarmEvent::Type::Started || e.type == AlarmEvent::Type::Ended) {
        amperes(QStringLiteral("peak_amperes"), e.peak);
    }
    if (e.type == AlarmEvent::Type::Ended) {
        object.insert(QStringLiteral("duration_s"), double(e.durationMs) / 1000.0);
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) +
           QLatin1Char('\n');
}

QString alarmEventsPathFor(const QString& recordingPath) {
    QString base = recordingPath;
    if (base.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) base.chop(4);
    return base + QStringLiteral(".events.csv");
}
