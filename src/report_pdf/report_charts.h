#pragma once

#include "analysis/demand.h"
#include "analysis/meter_readings.h"

#include <QRectF>
#include <QString>
#include <optional>

class PdfPages;

// The two charts of the report, one meter each, on a common time axis [fromMs, toMs].
struct ChartSpan {
    qint64 fromMs = 0;
    qint64 toMs = 0;
};

// The trend: for each column the lowest to the highest reading in it (from the series' levels,
// so a month costs no more than an hour); a column without readings stays blank, an overload
// gets a red mark at the top.
void paintTrendChart(PdfPages& pages, const QRectF& area, const MeterReadings& meter,
                     const LocalClock& clock, const ChartSpan& span);

struct DemandChartLabels {
    QString peak;    // "peak %1 A, %2"
    QString rating;  // "rating %1 A"
};

// The demand: a bar per interval (grey when left out, orange when over range), the peak marked
// and labelled, and the rating as a dashed line when there is one.
void paintDemandChart(PdfPages& pages, const QRectF& area, const MeterDemand& demand,
                      int intervalMinutes, const LocalClock& clock, const ChartSpan& span,
                      std::optional<double> ratingA, const DemandChartLabels& labels);
