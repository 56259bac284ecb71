#pragma once

#include "present/record_text.h"

#include <QString>

// The meter's stored records as CSV: header "slot,amperes,display,unit,acdc", then one row for
// each slot from 0 to 200 that holds a record, in slot order. The window's save and the headless
// reader's `records --format csv` both write this.
[[nodiscard]] QString recordsCsvText(const StoredRecords& store);
