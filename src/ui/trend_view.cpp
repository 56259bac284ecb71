#include "ui/trend_view.h"

#include <QEvent>

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// While following, at least this much time is shown, so the first readings do not fill the width.
constexpr double kMinimumSpanS = 60.0;

[[nodiscard]] QString amperesShown(std::optional<double> value) {
    return value ? QString::number(*value, 'g', 4) + QStringLiteral(" A") : QStringLiteral("-");
}

[[nodiscard]] QString durationText(qint64 ms) {
    const qint64 s = ms / 1000;
    return QString::asprintf("%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                             static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
}

QCPItemStraightLine* statisticLine(QCustomPlot* plot, const QColor& colour) {
    auto* line = new QCPItemStraightLine(plot);
    line->setPen(QPen(colour, 1, Qt::DashLine));
    line->setVisible(false);
    return line;
}

void placeLevel(QCPItemStraightLine* line, std::optional<double> level, bool shown) {
    line->setVisible(shown && level.has_value());
    if (!level) return;
    line->point1->setCoords(0, *level);
    line->point2->setCoords(1, *level);
}

}  // namespace

TrendView::TrendView(QWidget* parent) : FrameControl(QString(), parent) {
    titleLabel = new QLabel(this);
    plot = new QCustomPlot(this);
    plot->setObjectName(QStringLiteral("trendPlot"));
    statisticsLabel = new QLabel(this);
    statisticsLabel->setObjectName(QStringLiteral("trendStatistics"));
    titleLabel->setObjectName(QStringLiteral("trendTitle"));

    showAllButton = new QPushButton(tr("显示全部"), this);
    resetButton = new QPushButton(tr("清零"), this);
    linesBox = new QCheckBox(tr("统计线"), this);
    exportPngButton = new QPushButton(tr("导出图片..."), this);
    exportCsvButton = new QPushButton(tr("导出CSV..."), this);
    liveButton = new QPushButton(tr("返回实时"), this);
    showAllButton->setObjectName(QStringLiteral("trendShowAllButton"));
    resetButton->setObjectName(QStringLiteral("trendResetButton"));
    linesBox->setObjectName(QStringLiteral("trendLinesBox"));
    exportPngButton->setObjectName(QStringLiteral("trendExportPngButton"));
    exportCsvButton->setObjectName(QStringLiteral("trendExportCsvButton"));
    liveButton->setObjectName(QStringLiteral("trendLiveButton"));
    liveButton->hide();

    auto* buttons = new QHBoxLayout;
    for (QWidget* w :
         std::initializer_list<QWidget*>{showAllButton, resetButton, linesBox, liveButton}) {
        buttons->addWidget(w);
    }
    buttons->addStretch();
    buttons->addWidget(exportPngButton);
    buttons->addWidget(exportCsvButton);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->addWidget(titleLabel);
    column->addWidget(plot, 1);
    column->addWidget(statisticsLabel);
    column->addLayout(buttons);

    graph_ = plot->addGraph();
    // A one-pixel pen: a wider one makes a day of points take seconds to draw, not milliseconds.
    graph_->setPen(QPen(QColor(0, 0, 255), 1));
    graph_->setAdaptiveSampling(true);  // a day of points still draws in a few milliseconds
    graph_->setName(tr("电流"));
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeFormat(QStringLiteral("HH:mm:ss\nyyyy-MM-dd"));
    ticker->setTickCount(5);
    plot->xAxis->setTicker(ticker);
    plot->yAxis->setLabel(tr("电流 (A)"));
    plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    plot->axisRect()->setRangeZoom(Qt::Horizontal);
    plot->axisRect()->setRangeDrag(Qt::Horizontal | Qt::Vertical);
    // Plain drag pans; a right-drag or Ctrl+drag draws the rectangle to zoom into.
    connect(plot, &QCustomPlot::mousePress, this, [this](QMouseEvent* event) {
        const bool rectangle =
            event->button() == Qt::RightButton || (event->modifiers() & Qt::ControlModifier);
        plot->setSelectionRectMode(rectangle ? QCP::srmZoom : QCP::srmNone);
    });
    connect(plot->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] {
        if (!settingRange_) following_ = false;
    });
    minLine_ = statisticLine(plot, QColor(0, 128, 0));
    maxLine_ = statisticLine(plot, QColor(200, 0, 0));
    meanLine_ = statisticLine(plot, QColor(128, 128, 128));

    connect(showAllButton, &QPushButton::clicked, this, &TrendView::showAll);
    connect(linesBox, &QCheckBox::toggled, this, &TrendView::setStatisticLinesShown);
    connect(liveButton, &QPushButton::clicked, this, &TrendView::leaveReview);

    titleLabel->setText(tr("实时读数"));
    refreshStatistics();
    fitIfFollowing();
}

void TrendView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        showAllButton->setText(tr("显示全部"));
        resetButton->setText(tr("清零"));
        linesBox->setText(tr("统计线"));
        exportPngButton->setText(tr("导出图片..."));
        exportCsvButton->setText(tr("导出CSV..."));
        liveButton->setText(tr("返回实时"));
        graph_->setName(tr("电流"));
        plot->yAxis->setLabel(tr("电流 (A)"));
        if (!reviewing_) titleLabel->setText(tr("实时读数"));
        refreshStatistics();
        plot->replot(QCustomPlot::rpQueuedReplot);
    }
    FrameControl::changeEvent(event);
}

const TrendSeries& TrendView::shownSeries() const {
    return reviewing_ ? review_ : live_;
}

const ReadingStatistics& TrendView::shownStatistics() const {
    return reviewing_ ? reviewStatistics_ : liveStatistics_;
}

void TrendView::addReading(double timeS, std::optional<double> amperes) {
    const double value = amperes.value_or(kNaN);
    const bool breaks = live_.append(timeS, value);
    if (reviewing_) return;
    if (breaks && live_.size() >= 2) {
        const double before = live_.times()[live_.size() - 2];
        graph_->addData(breakPointTime(before, timeS), kNaN);
    }
    graph_->addData(timeS, value);
    widenValueRange(value);
    fitIfFollowing();
    requestReplot();
}

void TrendView::markBreak() {
    live_.markBreak();
}

void TrendView::setLiveStatistics(const ReadingStatistics& statistics) {
    liveStatistics_ = statistics;
    if (!reviewing_) refreshStatistics();
}

void TrendView::showLoading(const QString& path) {
    titleLabel->setText(tr("正在读取记录 %1 ...").arg(QFileInfo(path).fileName()));
}

void TrendView::showReview(const QString& path, RecordingReview review) {
    review_ = std::move(review.series);
    reviewPath_ = path;
    reviewing_ = true;
    reviewStatistics_ = ReadingStatistics();
    if (!review_.empty()) {
        const auto ms = [this](std::size_t i) {
            return qint64(std::llround(review_.times()[i] * 1000));
        };
        reviewStatistics_.reset(ms(0));
        for (std::size_t i = 0; i < review_.size(); ++i) {
            const double v = review_.values()[i];
            reviewStatistics_.addAmperes(std::isnan(v) ? std::nullopt : std::optional<double>(v),
                                         ms(i));
        }
    }
    titleLabel->setText(
        tr("回顾记录：%1（%2 行）").arg(QFileInfo(path).fileName()).arg(review.rows));
    titleLabel->setToolTip(path);
    liveButton->show();
    resetButton->setEnabled(false);
    rebuildGraph();
    showAll();
}

void TrendView::leaveReview() {
    if (!reviewing_) return;
    reviewing_ = false;
    review_ = TrendSeries();
    reviewPath_.clear();
    titleLabel->setText(tr("实时读数"));
    titleLabel->setToolTip(QString());
    liveButton->hide();
    resetButton->setEnabled(true);
    rebuildGraph();
    showAll();
}

void TrendView::rebuildGraph() {
    const TrendSeries& series = shownSeries();
    QVector<QCPGraphData> points;
    points.reserve(qsizetype(series.size() + series.size() / 64 + 1));
    for (std::size_t i = 0; i < series.size(); ++i) {
        if (series.breakBefore(i)) {
            points.append({breakPointTime(series.times()[i - 1], series.times()[i]), kNaN});
        }
        points.append({series.times()[i], series.values()[i]});
    }
    graph_->data()->set(points);
    valueLow_ = std::numeric_limits<double>::infinity();
    valueHigh_ = -std::numeric_limits<double>::infinity();
    for (const double v : series.values()) widenValueRange(v);
    refreshStatistics();
}

void TrendView::showAll() {
    following_ = true;
    fitIfFollowing();
    requestReplot();
}

void TrendView::zoomTime(double factor) {
    plot->xAxis->scaleRange(factor, plot->xAxis->range().center());  // counts as the user's
    requestReplot();
}

void TrendView::setStatisticLinesShown(bool shown) {
    if (linesBox->isChecked() != shown) linesBox->setChecked(shown);
    refreshStatistics();
    requestReplot();
}

void TrendView::setTimeRange(double lower, double upper) {
    settingRange_ = true;
    plot->xAxis->setRange(lower, upper);
    settingRange_ = false;
}

void TrendView::fitIfFollowing() {
    if (!following_) return;
    const TrendSeries& series = shownSeries();
    if (series.empty()) {
        const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        setTimeRange(now - kMinimumSpanS, now);
        return;
    }
    const double first = series.times().front();
    const double last = series.times().back();
    const double lower = std::min(first, last - kMinimumSpanS);
    // A little room on the right, so the newest point is not drawn on the axis.
    setTimeRange(lower, last + (last - lower) * 0.02);
    // Everything is shown, so the values' range is that of all points: kept as they come
    // rather than searched for on every reading.
    if (valueLow_ <= valueHigh_) {
        const double margin = std::max((valueHigh_ - valueLow_) * 0.1, 0.05);
        plot->yAxis->setRange(valueLow_ - margin, valueHigh_ + margin);
    }
}

void TrendView::widenValueRange(double value) {
    if (std::isnan(value)) return;
    valueLow_ = std::min(valueLow_, value);
    valueHigh_ = std::max(valueHigh_, value);
}

void TrendView::refreshStatistics() {
    const ReadingStatistics& statistics = shownStatistics();
    statisticsLabel->setText(statisticsText(statistics));
    const bool shown = linesBox->isChecked();
    placeLevel(minLine_, statistics.minimum(), shown);
    placeLevel(maxLine_, statistics.maximum(), shown);
    placeLevel(meanLine_, statistics.mean(), shown);
}

void TrendView::requestReplot() {
    // Queued: however many readings arrive in one turn of the event loop, the plot draws once.
    if (isVisible()) plot->replot(QCustomPlot::rpQueuedReplot);
}

void TrendView::replotNow() {
    plot->replot(QCustomPlot::rpImmediateRefresh);
}

void TrendView::showEvent(QShowEvent* event) {
    FrameControl::showEvent(event);
    // Points came in while hidden; draw them once now.
    refreshStatistics();
    fitIfFollowing();
    requestReplot();
}

QString TrendView::statisticsText(const ReadingStatistics& statistics) {
    QString text = tr("最小 %1  最大 %2  平均 %3  读数 %4")
                       .arg(amperesShown(statistics.minimum()), amperesShown(statistics.maximum()),
                            amperesShown(statistics.mean()))
                       .arg(statistics.count());
    if (statistics.unmeasuredCount() > 0)
        text += tr("（过载/无值 %1）").arg(statistics.unmeasuredCount());
    return text + tr("  时长 %1").arg(durationText(statistics.durationMs()));
}
