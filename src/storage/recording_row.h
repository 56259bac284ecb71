#pragma once

#include "protocol/reading.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// Rows of a recording of live readings, as CSV (RFC 4180, CR LF line ends) or as JSON Lines. The
// headless reader writes them; anything else that records readings writes the same rows, so the
// columns and their text are decided here only:
//   time, elapsed_s, amperes, display, unit, acdc, overload
// A recording of several meters has the same columns and one more at the end, meter (the meter's
// name), so a script that reads a one-meter recording reads its columns in the same places, and
// pandas or csv read the whole table of every meter in one call.

// One live reading as it was recorded.
struct RecordingRow {
    QDateTime time;        // when the reading arrived; written with its offset from UTC
    qint64 elapsedMs = 0;  // since the recording started
    Reading reading;
};

// The header line, CR LF included.
[[nodiscard]] QString recordingCsvHeader();
// One row as a CSV line, CR LF included.
[[nodiscard]] QString recordingCsvLine(const RecordingRow& row);
// One row as a compact JSON object with the CSV's keys in the same order, LF included.
[[nodiscard]] QString recordingJsonLine(const RecordingRow& row);

// The same for a recording of several meters: the columns above, then meter (its name).
// The longest meter name (UTF-16 units): with it, a row of a several-meter recording stays under
// the 512 bytes review reads per row (kMaxRowBytes) whatever its characters, quoted or four bytes
// long.
inline constexpr int kMaxMeterNameLength = 64;
[[nodiscard]] QString severalMetersCsvHeader();
[[nodiscard]] QString severalMetersCsvLine(const RecordingRow& row, const QString& meter);
[[nodiscard]] QString severalMetersJsonLine(const RecordingRow& row, const QString& meter);

// The pieces, for other tables of readings.

// "2026-12-13T09:15:02.123+01:00": the time in its own zone, always with a numeric offset.
[[nodiscard]] QString isoTimeText(const QDateTime& time);
// Signed amperes in the fewest digits that read back to the same double, '.' as the decimal mark
// and never an exponent; empty for an overload.
[[nodiscard]] QString amperesText(const Reading& reading);
// The fields quoted where RFC 4180 needs it, joined by commas, CR LF at the end.
[[nodiscard]] QString csvLine(const QStringList& fields);
