#pragma once

#include "alarms/alarm_rule.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

// Alarm events as a table beside a recording ("NAME.events.csv" next to "NAME.csv"), so the
// readings' own columns stay as they are and pandas or `csv` read each file in one call:
//   time, meter, event, limit, limit_amperes, reading_amperes, peak_amperes, duration_s, elapsed_s
// elapsed_s is the recording's own elapsed_s at the event (its steady clock, which a clock set
// back does not move), so an event is placed among the readings as they are; it is the last
// column, after those older scripts read, and empty when not known. A file begun without it goes
// on without it. The alarm list's export has the columns up to duration_s.
// event is start, end, no_reading, readings_back or unreachable; limit is high or low (empty for
// the events of no limit). An overload's amperes are written "inf", which pandas and Python's
// float() read as infinity. As JSON Lines each event is an object with "event": "alarm".

struct AlarmEventRow {
    QDateTime time;
    QString meter;
    AlarmEvent event;
    // Milliseconds on the recording's elapsed_s clock; nullopt when not known.
    std::optional<qint64> recordingElapsedMs = std::nullopt;
};

// The columns up to duration_s (the alarm list's export, and events files begun without
// elapsed_s).
[[nodiscard]] QString alarmEventsCsvHeader();
[[nodiscard]] QString alarmEventCsvLine(const AlarmEventRow& row);
// The events file's: the same and elapsed_s.
[[nodiscard]] QString alarmEventsFileHeader();
[[nodiscard]] QString alarmEventFileLine(const AlarmEventRow& row);
// A compact JSON object, LF included. Overloads are null amperes with "overload": true beside.
[[nodiscard]] QString alarmEventJsonLine(const AlarmEventRow& row);
// "start", "end", "no_reading", "readings_back", "unreachable".
[[nodiscard]] QString alarmEventName(AlarmEvent::Type type);
// An events file read back (for the trend of a recording under review). Reading stops at the
// first line that is not an event; the rows before it are kept.
struct AlarmEventsRead {
    enum class Problem { None, NotAnEventsFile, BadLine };
    Problem problem = Problem::None;
    int line = 0;  // the bad line, counted from 1 (the header)
    std::vector<AlarmEventRow> rows;
};
[[nodiscard]] AlarmEventsRead parseAlarmEventsCsv(const QByteArray& bytes);

// The events file that goes with a recording: "a/b.csv" -> "a/b.events.csv", "a/b" ->
// "a/b.events.csv".
[[nodiscard]] QString alarmEventsPathFor(const QString& recordingPath);
