#pragma once

#include "protocol/reading.h"

#include <QDateTime>
#include <QString>

// A reading as one line of InfluxDB's line protocol, for `read --format influx`:
//   clampmeter,meter=L1,device=/dev/ttyUSB0 amperes=12.34,overload=false,acdc="AC" <ns>
// The meter and its device are tags (left out when empty); amperes is left out when the meter
// shows no value (an overload, "----"); the time is the reading's, in whole nanoseconds.
[[nodiscard]] QString influxLine(const Reading& reading, const QDateTime& time,
                                 const QString& meter, const QString& device);

// A tag key, tag value or field key as the line protocol takes it: commas, equal signs and
// spaces escaped with a backslash; a line break (which no escape carries) becomes a space.
[[nodiscard]] QString influxKey(const QString& text);
// A string field value: in double quotes, with quotes and backslashes escaped.
[[nodiscard]] QString influxString(const QString& text);
