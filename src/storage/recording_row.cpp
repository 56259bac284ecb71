/*
 * Turns one recorded reading into a CSV row or a JSON Lines object, and offers the pieces (time
 * text, amperes text, CSV quoting) to other tables of readings. The CSV and JSON rows take each
 * column's text from the same helpers, so both formats say the same thing for a reading. The
 * several-meter rows are built from the one-meter row: its line end is cut off, then the meter
 * column is appended. They therefore depend on csvLine ending in "\r\n" and on recordingJsonLine
 * ending in "}\n".
 */
#include "storage/recording_row.h"

#include "present/readout_plan.h"

#include <QLocale>
#include <cmath>
#include <cstdlib>

namespace {

constexpr QLatin1String kCsvLineEnd("\r\n");

// Splits whole milliseconds into seconds and a zero-padded remainder, for example 12345 ms gives
// "12.345" and 7 ms gives "0.007".
[[nodiscard]] QString elapsedSecondsText(qint64 elapsedMs) {
    // Whole milliseconds, so the three decimals are exact rather than a rounded double.
    return QString::asprintf("%lld.%03lld", static_cast<long long>(elapsedMs / 1000),
                             static_cast<long long>(elapsedMs % 1000));
}

// A field is quoted only when it holds a comma, a double quote, CR or LF. Each inner quote is then
// doubled, so a"b becomes "a""b" and plain text passes through unchanged.
[[nodiscard]] QString csvField(const QString& text) {
    static const QString needsQuotes = QStringLiteral(",\"\r\n");
    bool quote = false;
    for (const QChar c : text) quote = quote || needsQuotes.contains(c);
    if (!quote) return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

[[nodiscard]] QString jsonString(const QString& text) {
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
            out += QLatin1Char('\\');
            out += c;
        } else if (c.unicode() < 0x20) {
            out += QString::asprintf("\\u%04x", c.unicode());
        } else {
            out += c;
        }
    }
    return out + QLatin1Char('"');
}

}  // namespace

// Builds the text by hand from the date, the clock and offsetFromUtc. The offset's sign is taken
// first and its size is split into hours and minutes, so an offset of -19800 s gives 330 minutes
// and "-05:30".
QString isoTimeText(const QDateTime& time) {
    const QDate date = time.date();
    const QTime clock = time.time();
    const int offsetSeconds = time.offsetFromUtc();
    const int offsetMinutes = std::abs(offsetSeconds) / 60;
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", date.year(),
                             date.month(), date.day(), clock.hour(), clock.minute(), clock.second(),
                             clock.msec(), offsetSeconds < 0 ? '-' : '+', offsetMinutes / 60,
                             offsetMinutes % 60);
}

QString amperesText(const Reading& reading) {
    const std::optional<double> amperes = reading.amperes();
    // A count no wire can carry (not a number) has no amperes either: JSON has no text for it.
    if (!amperes || !std::isfinite(*amperes)) return {};
    // Format 'f' with FloatingPointShortest gives the fewest digits that round-trip and never an
    // exponent, so 0.5 is written "0.5".
    return QString::number(*amperes, 'f', QLocale::FloatingPointShortest);
}

QString csvLine(const QStringList& fields) {
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString& field : fields) quoted << csvField(field);
    // The header, every row and the several-meter column all take their CR LF from here.
    return quoted.join(QLatin1Char(',')) + kCsvLineEnd;
}

QString recordingCsvHeader() {
    return csvLine({QStringLiteral("time"), QStringLiteral("elapsed_s"), QStringLiteral("amperes"),
                    QStringLiteral("display"), QStringLiteral("unit"), QStringLiteral("acdc"),
                    QStringLiteral("overload")});
}

QString recordingCsvLine(const RecordingRow& row) {
    const Reading& r = row.reading;
    return csvLine({isoTimeText(row.time), elapsedSecondsText(row.elapsedMs), amperesText(r),
                    displayText(r), r.unitText(), r.acdcText(),
                    r.isOverload() ? QStringLiteral("1") : QStringLiteral("0")});
}

QString recordingJsonLine(const RecordingRow& row) {
    const Reading& r = row.reading;
    const QString amperes = amperesText(r);
    QString line = QStringLiteral("{\"time\":") + jsonString(isoTimeText(row.time));
    line += QStringLiteral(",\"elapsed_s\":") + elapsedSecondsText(row.elapsedMs);
    // An empty amperes text becomes JSON null. A number is written without quotes.
    line +=
        QStringLiteral(",\"amperes\":") + (amperes.isEmpty() ? QStringLiteral("null") : amperes);
    line += QStringLiteral(",\"display\":") + jsonString(displayText(r));
    line += QStringLiteral(",\"unit\":") + jsonString(r.unitText());
    line += QStringLiteral(",\"acdc\":") + jsonString(r.acdcText());
    line += QStringLiteral(",\"overload\":") +
            (r.isOverload() ? QStringLiteral("true") : QStringLiteral("false"));
    return line + QStringLiteral("}\n");
}

QString severalMetersCsvHeader() {
    QString header = recordingCsvHeader();
    // Drops the header's CR LF (two characters) so the meter column joins the same line; csvLine
    // then quotes that column and restores the line end.
    header.chop(kCsvLineEnd.size());
    return header + QLatin1Char(',') + csvLine({QStringLiteral("meter")});
}

QString severalMetersCsvLine(const RecordingRow& row, const QString& meter) {
    QString line = recordingCsvLine(row);
    line.chop(kCsvLineEnd.size());
    return line + QLatin1Char(',') + csvLine({meter});
}

QString severalMetersJsonLine(const RecordingRow& row, const QString& meter) {
    QString line = recordingJsonLine(row);
    // Removes the closing brace and LF so the meter key becomes the last member of the same
    // object.
    line.chop(2);  // "}\n"
    return line + QStringLiteral(",\"meter\":") + jsonString(meter) + QStringLiteral("}\n");
}
