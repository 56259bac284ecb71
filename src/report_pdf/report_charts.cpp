/*
 * Draws two current charts into a rectangle of a PdfPages page: a trend of readings as low-to-high
 * columns, and a bar chart of demand intervals with an optional rating line and peak marker. Both
 * build a ChartFrame first, which picks a rounded value scale and clock-aligned time ticks, draws
 * the grid, axes, labels and the meter's name, and keeps the plot rectangle. The chart then draws
 * its data through the frame's xOf and yOf, which map milliseconds since the epoch within span and
 * amperes within 0..top() onto that rectangle. Times are labelled in local time through the
 * LocalClock's offset at each tick.
 */
#include "report_pdf/report_charts.h"

#include "report_pdf/pdf_pages.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

namespace {

const QColor kAxis(110, 110, 110);
const QColor kGrid(225, 225, 225);
const QColor kTrend(40, 90, 170);
const QColor kBar(60, 110, 185);
const QColor kLeftOut(185, 185, 185);
const QColor kOverRange(230, 140, 30);
const QColor kPeak(200, 30, 30);

// 1, 2 or 5 times a power of ten: the step of at most about five ticks up to top.
[[nodiscard]] double niceStep(double top) {
    // Example: top 37 gives rough 7.4 and power 1; 1, 2 and 5 are all below 7.4, so the step is
    // 10. Top 8 gives rough 1.6 and a step of 2. top must be above zero for log10.
    const double rough = top / 5;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double m : {1.0, 2.0, 5.0}) {
        if (m * power >= rough) return m * power;
    }
    return 10 * power;
}

[[nodiscard]] QString figureText(double value, double step) {
    // Decimals follow the step: 0.05 gives two, 0.5 gives one, a step of 1 or more gives none.
    return QString::number(value, 'f', step < 1 ? (step < 0.1 ? 2 : 1) : 0);
}

// The frame of a chart: the plot's rectangle inside area, the value and time scales, the grid,
// the axes and their labels.
class ChartFrame {
  public:
    ChartFrame(PdfPages& pages, const QRectF& area, const LocalClock& clock, const ChartSpan& span,
               double top, const QString& name)
        : span_(span) {
        QPainter& p = pages.painter();
        const QFont small = pages.font(6.5);
        const QFontMetricsF metrics(small, p.device());
        step_ = niceStep(top > 0 ? top : 1);
        // The scale's top is rounded up to whole steps: 8.3 with step 2 gives ceil(4.15) × 2 = 10.
        // A top of zero or less is drawn as a scale to 1.
        top_ = std::ceil((top > 0 ? top : 1) / step_) * step_;
        // The widest label is the top figure, but the column is at least an "A" wide.
        const double labelWidth = std::max(metrics.horizontalAdvance(figureText(top_, step_)),
                                           metrics.horizontalAdvance(QStringLiteral("A")));
        // The meter's name above the plot, the time labels below it.
        const QFont nameFont = pages.font(7.5, true);
        const double nameHeight = QFontMetricsF(nameFont, p.device()).height();
        // The plot leaves the labels' column plus 2 mm on the left and 1 mm on the right, the
        // name's line plus 1 mm above, and a time label's line plus 1.5 mm below.
        plot_ =
            QRectF(area.left() + labelWidth + pages.mm(2), area.top() + nameHeight + pages.mm(1),
                   area.width() - labelWidth - pages.mm(3),
                   area.height() - nameHeight - pages.mm(1) - metrics.height() - pages.mm(1.5));
        p.setFont(small);
        // The value grid and its labels.
        for (double v = 0; v <= top_ + step_ / 2; v += step_) {
            const double y = yOf(v);
            p.setPen(QPen(kGrid, pages.mm(0.15)));
            p.drawLine(QPointF(plot_.left(), y), QPointF(plot_.right(), y));
            p.setPen(kAxis);
            p.drawText(QRectF(area.left(), y - metrics.height() / 2, labelWidth, metrics.height()),
                       Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip, figureText(v, step_));
        }
        // The time ticks: clock-aligned steps, few enough for their labels.
        const qint64 spanMs = std::max<qint64>(span.toMs - span.fromMs, 60000);
        // 1, 5, 15 and 30 minutes; 1, 3, 6 and 12 hours; 1, 2, 5, 7 and 14 days, in milliseconds.
        static constexpr qint64 kSteps[] = {60000,     300000,    900000,    1800000,  3600000,
                                            10800000,  21600000,  43200000,  86400000, 172800000,
                                            432000000, 604800000, 1209600000};
        qint64 step = kSteps[std::size(kSteps) - 1];
        // The first step that gives at most 7 ticks: a 3-hour span has 12 of 15 minutes but 6 of
        // 30, so ticks fall every 30 minutes. A span above 98 days keeps the 14-day step and gets
        // more ticks.
        for (const qint64 s : kSteps) {
            if (spanMs / s <= 7) {
                step = s;
                break;
            }
        }
        const bool days = step >= 86400000;
        // Ticks of a day or more show only the date; shorter ticks add the date when the span runs
        // over a day.
        const bool withDate = !days && spanMs > 86400000;
        // The alignment unit is the step but never more than a day; ticks aligned before
        // span.fromMs are skipped.
        for (qint64 t = clock.alignedStartMs(span.fromMs, std::min<qint64>(step, 86400000));
             t <= span.toMs; t += step) {
            if (t < span.fromMs) continue;
            const double x = xOf(t);
            p.setPen(QPen(kGrid, pages.mm(0.15)));
            p.drawLine(QPointF(x, plot_.top()), QPointF(x, plot_.bottom()));
            const QDateTime local =
                QDateTime::fromMSecsSinceEpoch(t, QTimeZone(clock.offsetMinutesAt(t) * 60));
            const QString label = local.toString(days       ? QStringLiteral("MM-dd")
                                                 : withDate ? QStringLiteral("MM-dd HH:mm")
                                                            : QStringLiteral("HH:mm"));
            const double width = metrics.horizontalAdvance(label);
            p.setPen(kAxis);
            // Centred on the tick, but pulled left so the label never runs past the plot's right
            // edge.
            p.drawText(QRectF(std::min(x - width / 2, plot_.right() - width),
                              plot_.bottom() + pages.mm(0.8), width, metrics.height()),
                       Qt::AlignCenter | Qt::TextDontClip, label);
        }
        p.setPen(QPen(kAxis, pages.mm(0.2)));
        p.drawLine(plot_.bottomLeft(), plot_.bottomRight());
        p.drawLine(plot_.bottomLeft(), plot_.topLeft());
        p.setFont(nameFont);
        p.setPen(Qt::black);
        p.drawText(QRectF(plot_.left(), area.top(), plot_.width(), nameHeight),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, name);
    }

    [[nodiscard]] const QRectF& plot() const { return plot_; }
    [[nodiscard]] double top() const { return top_; }
    [[nodiscard]] double xOf(qint64 ms) const {
        // At least 1 ms, so a zero-length span never divides by zero.
        const double spanMs = double(std::max<qint64>(span_.toMs - span_.fromMs, 1));
        return plot_.left() + plot_.width() * double(ms - span_.fromMs) / spanMs;
    }
    [[nodiscard]] double yOf(double amperes) const {
        // Values above top_ are drawn at the plot's top and negative ones at its bottom.
        return plot_.bottom() - plot_.height() * std::clamp(amperes / top_, 0.0, 1.0);
    }

  private:
    ChartSpan span_;
    QRectF plot_;
    double step_ = 1;
    double top_ = 1;
};

}  // namespace

void paintTrendChart(PdfPages& pages, const QRectF& area, const MeterReadings& meter,
                     const LocalClock& clock, const ChartSpan& span) {
    const TrendSeries& series = *meter.series;
    // An empty series draws nothing, not even the frame.
    if (series.empty()) return;
    const TrendSeries::Summary all = series.summary(0, series.size());
    // The scale's top is the highest value of the whole series, not only the span shown; 1 when no
    // entry has a value.
    ChartFrame frame(pages, area, clock, span, all.hasValue ? all.high : 1, meter.name);
    QPainter& p = pages.painter();
    // A column every 0.4 mm: finer than the eye needs on paper, coarse enough to stay small.
    const QRectF& plot = frame.plot();
    // A 150 mm plot gives 375 columns.
    const int columns = std::max(1, int(plot.width() / pages.mm(0.4)));
    const double spanMs = double(std::max<qint64>(span.toMs - span.fromMs, 1));
    const double columnWidth = plot.width() / columns;
    std::size_t first = series.lowerBound(span.fromMs);
    for (int c = 0; c < columns && first < series.size(); ++c) {
        const qint64 endMs = span.fromMs + qint64(std::ceil(spanMs * (c + 1) / columns));
        // Each column covers entries [first, last); last is the lowerBound of the column's end
        // time, and the final column takes every entry left.
        const std::size_t last = c + 1 == columns ? series.size() : series.lowerBound(endMs);
        if (last > first) {
            const TrendSeries::Summary s = series.summary(first, last);
            const double x = plot.left() + c * columnWidth;
            if (s.hasValue) {
                const double yLow = frame.yOf(s.low), yHigh = frame.yOf(s.high);
                // At least 0.25 mm tall, so a column whose low and high are equal still shows.
                p.fillRect(QRectF(x, yHigh, columnWidth, std::max(yLow - yHigh, pages.mm(0.25))),
                           kTrend);
            }
            // A red band at the plot's top, at least 0.5 mm wide, marks every column with an
            // overload.
            if (s.flags & TrendSeries::Overload) {
                p.fillRect(
                    QRectF(x, plot.top(), std::max(columnWidth, pages.mm(0.5)), pages.mm(1.2)),
                    kPeak);
            }
        }
        first = last;
    }
}

void paintDemandChart(PdfPages& pages, const QRectF& area, const MeterDemand& demand,
                      int intervalMinutes, const LocalClock& clock, const ChartSpan& span,
                      std::optional<double> ratingA, const DemandChartLabels& labels) {
    // The scale reaches the rating or the highest non-NaN average, whichever is larger, plus 8 %:
    // a 50 A peak makes the top 54 A.
    double top = ratingA.value_or(0);
    for (const DemandInterval& i : demand.intervals)
        if (!std::isnan(i.averageA)) top = std::max(top, i.averageA);
    top *= 1.08;  // room for the peak's label
    ChartFrame frame(pages, area, clock, span, top, demand.name);
    QPainter& p = pages.painter();
    const QRectF& plot = frame.plot();
    const qint64 intervalMs = qint64(intervalMinutes) * 60000;
    // The first and last intervals may reach past the readings: only their part inside shows.
    p.save();
    p.setClipRect(plot);
    for (const DemandInterval& i : demand.intervals) {
        if (std::isnan(i.averageA)) continue;
        const double x0 = frame.xOf(i.startMs);
        const double width = std::max(frame.xOf(i.startMs + intervalMs) - x0, pages.mm(0.12));
        const double y = frame.yOf(i.averageA);
        // Incomplete intervals are grey, complete over-range ones orange, the rest blue.
        const QColor color = !i.complete ? kLeftOut : i.overRange ? kOverRange : kBar;
        p.fillRect(QRectF(x0, y, width, plot.bottom() - y), color);
    }
    p.restore();
    QFont small = pages.font(6.5);
    p.setFont(small);
    const QFontMetricsF metrics(small, p.device());
    if (ratingA) {
        const double y = frame.yOf(*ratingA);
        p.setPen(QPen(kPeak, pages.mm(0.3), Qt::DashLine));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        const double width = metrics.horizontalAdvance(labels.rating);
        p.setPen(kPeak);
        // The rating's label sits just above its dashed line at the plot's right end.
        p.drawText(QRectF(plot.right() - width - pages.mm(1), y - metrics.height() - pages.mm(0.3),
                          width, metrics.height()),
                   Qt::AlignRight | Qt::TextDontClip, labels.rating);
    }
    if (demand.peak) {
        const DemandInterval& peak = demand.intervals[*demand.peak];
        // The marker stands over the middle of the peak interval.
        const double x = frame.xOf(peak.startMs + intervalMs / 2);
        const double y = frame.yOf(peak.averageA);
        const double r = pages.mm(0.9);
        QPainterPath marker;
        // A downward triangle whose tip is 0.3 mm above the bar's top, 1.8 mm wide and 1.44 mm
        // tall.
        marker.moveTo(x, y - pages.mm(0.3));
        marker.lineTo(x - r, y - pages.mm(0.3) - 1.6 * r);
        marker.lineTo(x + r, y - pages.mm(0.3) - 1.6 * r);
        marker.closeSubpath();
        p.fillPath(marker, kPeak);
        const double width = metrics.horizontalAdvance(labels.peak);
        // The label beside the marker, on whichever side has room.
        const double left = x + r + width + pages.mm(1) < plot.right()
                                ? x + r + pages.mm(0.6)
                                : x - r - width - pages.mm(0.6);
        p.setPen(kPeak);
        p.drawText(QRectF(left, y - pages.mm(0.3) - 1.6 * r - metrics.height() / 2, width,
                          metrics.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, labels.peak);
    }
}
