/*
 * Turns a reading into one InfluxDB line-protocol record. Tags are escaped by influxKey and the
 * AC/DC text is quoted by influxString. Amperes is written only when amperesText gives text, and
 * the millisecond time is padded to nanoseconds.
 */
#include "influx_line.h"

#include "storage/recording_row.h"

QString influxKey(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char(',') || c == QLatin1Char('=') || c == QLatin1Char(' ')) {
            out += QLatin1Char('\\');
            out += c;
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t')) {
            // Tabs and line breaks become an escaped space, so the record never spans two lines.
            out += QLatin1String("\\ ");
        } else {
            out += c;
        }
    }
    return out;
}

QString influxString(const QString& text) {
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\')) out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('"');
}

QString influxLine(const Reading& reading, const QDateTime& time, const QString& meter,
                   const QString& device) {
    QString line = QStringLiteral("clampmeter");
    if (!meter.isEmpty()) line += QStringLiteral(",meter=") + influxKey(meter);
    if (!device.isEmpty()) line += QStringLiteral(",device=") + influxKey(device);
    line += QLatin1Char(' ');
    const QString amperes = amperesText(reading);
    // The comma is written here because overload always follows amperes.
    if (!amperes.isEmpty()) line += QStringLiteral("amperes=") + amperes + QLatin1Char(',');
    line += QStringLiteral("overload=") +
            (reading.isOverload() ? QLatin1String("true") : QLatin1String("false"));
    line += QStringLiteral(",acdc=") + influxString(reading.acdcText());
    line +=
        QLatin1Char(' ') + QString::number(time.toMSecsSinceEpoch()) + QStringLiteral("000000\n");
    return line;
}
