#pragma once

#include "link/port_map.h"
#include "present/record_text.h"
#include "storage/alarm_events.h"
#include "storage/listing_file.h"
#include "storage/records_csv.h"

#include <QByteArray>
#include <QString>
#include <functional>

// What the reader's commands write, as text, and how a file is written: pure apart from the last
// two, which touch only the path they are given.

// The listing the window shows and saves: every record in two columns, or the heading line alone
// when the meter holds none.
[[nodiscard]] QString recordsListingText(const StoredRecords& store);

// "1 /dev/ttyUSB0" for each port number 1 to 10, "-" where no device stands behind it,
// "(missing)" after a mapped device that present says is not there, and "(meter)" after one that
// holdsMeter says a meter answered on.
[[nodiscard]] QString portListingText(
    const PortMap& ports,
    const std::function<bool(const QString&)>& present = [](const QString&) { return true; },
    const std::function<bool(const QString&)>& holdsMeter = [](const QString&) { return false; });

// An alarm event as the reader says it on standard error, after "clampmeter-cli: ":
//   alarm: start, high limit 5 A on /dev/ttyUSB0: crossed at 5.5 A, peak 5.5 A
//   alarm: end, high limit 5 A on /dev/ttyUSB0: crossed at 5.5 A, peak 6 A, lasted 3.2 s
[[nodiscard]] QString alarmEventReport(const AlarmEventRow& row);

// Why no file can be written at path, in a few words; empty when one can. Asked before the meter
// is, so a read is never thrown away for want of a place to put it. Leaves nothing behind.
[[nodiscard]] QString unwritableReason(const QString& path);

// Replaces the file at path with bytes only once all of them are on disk.
[[nodiscard]] OutputResult writeFileWhole(const QString& path, const QByteArray& bytes);
