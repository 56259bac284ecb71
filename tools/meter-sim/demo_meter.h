#pragma once

#include "meter_simulator.h"

#include <QVector>

// Slots 1..n with readings a user might have stored: A and mA, AC and DC, 1 or 2 decimals.
[[nodiscard]] QVector<StoredRecord> sampleStoredRecords(int n);

// The meter `clampmeter --demo` shows: a slow sine of a few amperes AC with a little noise, and
// 40 stored records for the history view.
void configureDemoMeter(MeterSimulator& meter);
