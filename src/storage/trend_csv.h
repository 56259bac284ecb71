#pragma once

#include "present/trend_series.h"

#include <QString>
#include <QStringList>
#include <vector>

// The readings in [fromS, toS] as CSV: "time,amperes", the local time with its UTC offset and the
// amperes (empty without a value). CR LF line ends.
[[nodiscard]] QString trendCsvText(const TrendSeries& series, double fromS, double toS);

// The readings of several lines in [fromS, toS] as one CSV table: "time" and a column named after
// each line, in the order given; one row per reading in time order (the lines' readings of one
// instant in the lines' order), the reading's own cell filled and the other lines' cells empty.
// A reading without a value is a row with every cell empty. CR LF line ends.
[[nodiscard]] QString severalLinesCsvText(const QStringList& names,
                                          const std::vector<const TrendSeries*>& lines,
                                          double fromS, double toS);
