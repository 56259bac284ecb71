/*
 * Writes alarm events as CSV lines, both the shorter export and the events file's longer line, and
 * as JSON Lines, and reads events files back. The file's header and line are built from the
 * export's by chopping the CR LF and adding elapsed_s, and parsing tells the two formats apart by
 * the first line alone. Reading splits each line with csvFields, reads its cells with typeFrom and
 * figureFrom, and stops at the first line that fails, keeping the rows before it. Blank figure
 * cells read back as 0, so the cells an event type leaves empty come back as zero figures.
 */
#include "storage/alarm_events.h"

#include "storage/recording_row.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// NoReading and ReadingsBack belong to no limit, so their side, limit and reading cells stay
// empty.
[[nodiscard]] bool hasLimit(AlarmEvent::Type type) {
    return type != AlarmEvent::Type::NoReading && type != AlarmEvent::Type::ReadingsBack;
}

// An overload's infinity is written "inf" or "-inf"; other values get up to 15 significant digits,
// e.g. 12.5 gives "12.5".
[[nodiscard]] QString figure(double amperes) {
    if (std::isinf(amperes)) return amperes > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    return QString::number(amperes, 'g', 15);
}

[[nodiscard]] QString sideName(LimitSide side) {
    return side == LimitSide::High ? QStringLiteral("high") : QStringLiteral("low");
}

// Milliseconds as seconds with three decimals: 1234 gives "1.234" and 5 gives "0.005".
[[nodiscard]] QString durationText(qint64 ms) {
    return QString::asprintf("%lld.%03lld", static_cast<long long>(ms / 1000),
                             static_cast<long long>(ms % 1000));
}

}  // namespace

QString alarmEventName(AlarmEvent::Type type) {
    switch (type) {
        case AlarmEvent::Type::Started:
            return QStringLiteral("start");
        case AlarmEvent::Type::Ended:
            return QStringLiteral("end");
        case AlarmEvent::Type::NoReading:
            return QStringLiteral("no_reading");
        case AlarmEvent::Type::ReadingsBack:
            return QStringLiteral("readings_back");
        case AlarmEvent::Type::Unreachable:
            return QStringLiteral("unreachable");
    }
    // Reached only for a value outside the listed types; its empty name matches nothing in
    // typeFrom.
    return {};
}

QString alarmEventsCsvHeader() {
    return csvLine({QStringLiteral("time"), QStringLiteral("meter"), QStringLiteral("event"),
                    QStringLiteral("limit"), QStringLiteral("limit_amperes"),
                    QStringLiteral("reading_amperes"), QStringLiteral("peak_amperes"),
                    QStringLiteral("duration_s")});
}

QString alarmEventsFileHeader() {
    QString header = alarmEventsCsvHeader();
    // Takes off the CR LF the line ends with, so elapsed_s joins the same line.
    header.chop(2);  // CR LF
    return header + QStringLiteral(",elapsed_s\r\n");
}

QString alarmEventFileLine(const AlarmEventRow& row) {
    QString line = alarmEventCsvLine(row);
    line.chop(2);  // CR LF
    const std::optional<qint64> ms = row.recordingElapsedMs;
    // An unknown or negative elapsed time leaves the cell empty, which rowFrom reads back as not
    // known.
    return line + QLatin1Char(',') + (ms && *ms >= 0 ? durationText(*ms) : QString()) +
           QStringLiteral("\r\n");
}

QString alarmEventCsvLine(const AlarmEventRow& row) {
    const AlarmEvent& e = row.event;
    const bool limited = hasLimit(e.type);
    // Only start and end carry a peak, and only end a duration; e.g. a no_reading event gives its
    // time, meter, "no_reading" and five empty cells.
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
    // JSON has no infinity, so an overload becomes null with a flag beside it, e.g.
    // reading_amperes null and reading_amperes_overload true.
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
        // Seconds as a number, not text: 1500 ms gives 1.5.
        object.insert(QStringLiteral("duration_s"), double(e.durationMs) / 1000.0);
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) +
           QLatin1Char('\n');
}

namespace {

// The fields of one CSV line as csvLine() writes them (RFC 4180 quoting); nullopt when a quote
// is left open.
[[nodiscard]] std::optional<QStringList> csvFields(const QString& line) {
    QStringList fields;
    QString field;
    bool quoted = false;
    // A quote opens a quoted run; inside it a doubled quote is one quote character and a comma is
    // text, so a,"b,""c""" gives the fields a and b,"c".
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            fields.append(field);
            field.clear();
        } else {
            field += c;
        }
    }
    if (quoted) return std::nullopt;
    // The last field is kept even when empty, so "a," gives two fields.
    fields.append(field);
    return fields;
}

[[nodiscard]] std::optional<double> figureFrom(const QString& text) {
    // A blank cell reads as 0, the value given to the cells an event of its type leaves empty.
    if (text.isEmpty()) return 0.0;
    if (text == QLatin1String("inf")) return std::numeric_limits<double>::infinity();
    if (text == QLatin1String("-inf")) return -std::numeric_limits<double>::infinity();
    bool ok = false;
    const double value = text.toDouble(&ok);
    // Anything else must parse to a finite number; other text fails the line.
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

[[nodiscard]] std::optional<AlarmEvent::Type> typeFrom(const QString& name) {
    for (const AlarmEvent::Type type :
         {AlarmEvent::Type::Started, AlarmEvent::Type::Ended, AlarmEvent::Type::NoReading,
          AlarmEvent::Type::ReadingsBack, AlarmEvent::Type::Unreachable}) {
        // Matching against alarmEventName keeps what is written and what is read the same.
        if (alarmEventName(type) == name) return type;
    }
    return std::nullopt;
}

[[nodiscard]] std::optional<AlarmEventRow> rowFrom(const QString& line, bool withElapsed) {
    const std::optional<QStringList> fields = csvFields(line);
    // Nine fields in a file with elapsed_s and eight without; any other count fails the line.
    if (!fields || fields->size() != (withElapsed ? 9 : 8)) return std::nullopt;
    const QStringList& f = *fields;
    AlarmEventRow row;
    row.time = QDateTime::fromString(f[0], Qt::ISODateWithMs);
    if (!row.time.isValid()) return std::nullopt;
    row.meter = f[1];
    const std::optional<AlarmEvent::Type> type = typeFrom(f[2]);
    if (!type) return std::nullopt;
    row.event.type = *type;
    // An empty cell or "high" leaves the side as the row was made; any other word fails the line.
    if (f[3] == QLatin1String("low")) {
        row.event.side = LimitSide::Low;
    } else if (f[3] != QLatin1String("high") && !f[3].isEmpty()) {
        return std::nullopt;
    }
    const std::optional<double> limit = figureFrom(f[4]);
    const std::optional<double> crossing = figureFrom(f[5]);
    const std::optional<double> peak = figureFrom(f[6]);
    const std::optional<double> duration = figureFrom(f[7]);
    if (!limit || !crossing || !peak || !duration || *duration < 0) return std::nullopt;
    row.event.limit = *limit;
    row.event.crossing = *crossing;
    row.event.peak = *peak;
    // The duration's seconds go back to whole milliseconds, e.g. "1.234" gives 1234.
    row.event.durationMs = qint64(std::llround(*duration * 1000.0));
    row.event.atMs = 0;  // the session's clock is not in the file
    if (withElapsed && !f[8].isEmpty()) {
        bool ok = false;
        const double elapsed = f[8].toDouble(&ok);
        // The elapsed time must be finite and between 0 and 1e9 seconds; an empty cell leaves it
        // not known.
        if (!ok || !std::isfinite(elapsed) || elapsed < 0 || elapsed > 1e9) return std::nullopt;
        row.recordingElapsedMs = qint64(std::llround(elapsed * 1000.0));
    }
    return row;
}

}  // namespace

AlarmEventsRead parseAlarmEventsCsv(const QByteArray& bytes) {
    AlarmEventsRead read;
    const QString text = QString::fromUtf8(bytes);
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    QString header = alarmEventsCsvHeader();
    header.chop(2);  // CR LF
    QString fileHeader = alarmEventsFileHeader();
    fileHeader.chop(2);
    QString first = lines.isEmpty() ? QString() : lines.first();
    // With its CR stripped, a header ending in CR LF or in a bare LF matches the same way.
    if (first.endsWith(QLatin1Char('\r'))) first.chop(1);
    const bool withElapsed = first == fileHeader;
    if (first != header && !withElapsed) {
        read.problem = AlarmEventsRead::Problem::NotAnEventsFile;
        read.line = 1;
        return read;
    }
    for (int i = 1; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        std::optional<AlarmEventRow> row = rowFrom(line, withElapsed);
        if (!row) {
            read.problem = AlarmEventsRead::Problem::BadLine;
            read.line = i + 1;
            return read;
        }
        read.rows.push_back(std::move(*row));
    }
    return read;
}

QString alarmEventsPathFor(const QString& recordingPath) {
    QString base = recordingPath;
    // ".csv" is matched without regard to case and any other ending is kept: "a/B.CSV" gives
    // "a/B.events.csv" and "a/b.txt" gives "a/b.txt.events.csv".
    if (base.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) base.chop(4);
    return base + QStringLiteral(".events.csv");
}
