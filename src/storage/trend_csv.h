#pragma once

#include "present/trend_series.h"

#include <QString>

// The readings in [fromS, toS] as CSV: "time,amperes", the local time with its UTC offset and the
// amperes (empty without a value). CR LF line ends.
[[nodiscard]] QString trendCsvText(const TrendSeries& series, double fromS, double toS);
