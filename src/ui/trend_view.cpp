#include "ui/trend_view.h"

#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Show all never shows less than this, so that a single reading is not a point on a zero-wide
// axis; a few periods, so a short recording still fills the plot.
constexpr double kMinimumSpanS = 2.0;
// The arrow keys move the view by this part of its width; + and - halve and double it.
constexpr double kPanFraction = 0.1;
constexpr double kKeyZoom = 0.5;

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
    loadingBar = new QProgressBar(this);
    loadingBar->setObjectName(QStringLiteral("trendLoadingBar"));
    loadingBar->setRange(0, 1000);
    loadingBar->setTextVisible(false);
    loadingBar->hide();
    cancelLoadingButton = new QPushButton(tr("取消"), this);
    cancelLoadingButton->setObjectName(QStringLiteral("trendCancelLoadingButton"));
    cancelLoadingButton->hide();

    auto* buttons = new QHBoxLayout;
    for (QWidget* w :
         std::initializer_list<QWidget*>{showAllButton, resetButton, linesBox, liveButton}) {
        buttons->addWidget(w);
    }
    buttons->addWidget(loadingBar, 1);
    buttons->addWidget(cancelLoadingButton);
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
    graph_->setPen(QPen(QColor(0, 0, 255), 1));
    // Columns of minimum and maximum are vertical strokes a pixel apart: smoothing their edges
    // costs most of a redraw and shows nothing.
    graph_->setAntialiased(false);
    // The drawing holds at most two points a pixel column: nothing left to thin out.
    graph_->setAdaptiveSampling(false);
    graph_->setName(tr("电流"));
    // Marks stand on a hidden axis of their own from 0 to 1, so they stay at the plot's foot and
    // head whatever the value axis shows.
    plot->yAxis2->setRange(0, 1);
    gapGraph_ = plot->addGraph(plot->xAxis, plot->yAxis2);
    gapGraph_->setLineStyle(QCPGraph::lsNone);
    gapGraph_->setScatterStyle(
        QCPScatterStyle(QCPScatterStyle::ssTriangle, QColor(230, 120, 0), QColor(230, 120, 0), 7));
    gapGraph_->setAdaptiveSampling(false);
    gapGraph_->setAntialiasedScatters(false);
    overloadGraph_ = plot->addGraph(plot->xAxis, plot->yAxis2);
    overloadGraph_->setLineStyle(QCPGraph::lsNone);
    overloadGraph_->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssTriangleInverted,
                                                    QColor(220, 0, 0), QColor(220, 0, 0), 7));
    overloadGraph_->setAdaptiveSampling(false);
    overloadGraph_->setAntialiasedScatters(false);
    connect(plot, &QCustomPlot::beforeReplot, this, &TrendView::updateDrawing);
    // The keyboard reaches the plot by Tab and zooms and pans it with keys.
    plot->setFocusPolicy(Qt::StrongFocus);
    plot->installEventFilter(this);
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
        drawingStale_ = true;
    });
    minLine_ = statisticLine(plot, QColor(0, 128, 0));
    maxLine_ = statisticLine(plot, QColor(200, 0, 0));
    meanLine_ = statisticLine(plot, QColor(128, 128, 128));
    highLimitLine_ = statisticLine(plot, QColor(220, 0, 0));
    lowLimitLine_ = statisticLine(plot, QColor(220, 0, 0));
    for (QCPItemStraightLine* line : {highLimitLine_, lowLimitLine_}) {
        line->setPen(QPen(QColor(220, 0, 0), 2, Qt::DashDotLine));
    }

    connect(showAllButton, &QPushButton::clicked, this, &TrendView::showAll);
    connect(linesBox, &QCheckBox::toggled, this, &TrendView::setStatisticLinesShown);
    connect(liveButton, &QPushButton::clicked, this, &TrendView::leaveReview);
    connect(resetButton, &QPushButton::clicked, this, &TrendView::resetStatisticsRequested);
    connect(exportPngButton, &QPushButton::clicked, this, &TrendView::exportPngRequested);
    connect(exportCsvButton, &QPushButton::clicked, this, &TrendView::exportCsvRequested);
    connect(cancelLoadingButton, &QPushButton::clicked, this, &TrendView::cancelLoadingRequested);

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
        cancelLoadingButton->setText(tr("取消"));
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

void TrendView::addReading(double timeS, std::optional<double> amperes, bool overload) {
    const double value = amperes.value_or(kNaN);
    live_.append(timeS, value, overload);
    if (reviewing_) return;
    widenValueRange(value);
    drawingStale_ = true;
    fitIfFollowing();
    requestReplot();
}

void TrendView::markBreak() {
    live_.markBreak();
}

QString TrendView::coverText(const StatisticsCover& cover) {
    switch (cover.kind) {
        case StatisticsCover::Kind::Since:
            return tr("自 %1 起").arg(cover.what);
        case StatisticsCover::Kind::Recording:
            return tr("记录 %1").arg(cover.what);
        case StatisticsCover::Kind::StoppedRecording:
            return tr("记录 %1（已停止，%2 行）").arg(cover.what).arg(cover.rows);
    }
    return {};
}

void TrendView::setLiveStatistics(const ReadingStatistics& statistics,
                                  const StatisticsCover& cover) {
    liveStatistics_ = statistics;
    liveCover_ = cover;
    if (!reviewing_) refreshStatistics();
}

void TrendView::showLoading(const QString& path) {
    titleBeforeLoading_ = titleLabel->text();
    titleLabel->setText(tr("正在读取记录 %1 ...").arg(QFileInfo(path).fileName()));
    loadingBar->setValue(0);
    loadingBar->show();
    cancelLoadingButton->show();
}

void TrendView::showLoadingProgress(int permille) {
    loadingBar->setValue(permille);
}

void TrendView::endLoading() {
    // A failed or cancelled open leaves the title as it was, row count and all.
    if (!titleBeforeLoading_.isEmpty()) titleLabel->setText(titleBeforeLoading_);
    titleBeforeLoading_.clear();
    loadingBar->hide();
    cancelLoadingButton->hide();
}

void TrendView::showReview(const QString& path, RecordingReview review) {
    titleBeforeLoading_.clear();
    loadingBar->hide();
    cancelLoadingButton->hide();
    review_ = std::move(review.series);
    reviewPath_ = path;
    reviewing_ = true;
    reviewStatistics_ = ReadingStatistics();
    if (!review_.empty()) {
        reviewStatistics_.reset(review_.timeMs(0));
        for (std::size_t i = 0; i < review_.size(); ++i) {
            const double v = review_.value(i);
            reviewStatistics_.addAmperes(std::isnan(v) ? std::nullopt : std::optional<double>(v),
                                         review_.timeMs(i));
        }
    }
    titleLabel->setText(
        tr("回顾记录：%1（%2 行）").arg(QFileInfo(path).fileName()).arg(review.rows));
    titleLabel->setToolTip(path);
    liveButton->show();
    resetButton->setEnabled(false);
    reviewMarks_.clear();  // the new recording's own come with setReviewAlarmMarks()
    redrawAlarmMarks();
    rebuildGraph();
    showAll();
}

void TrendView::setAlarmLimits(std::optional<double> high, std::optional<double> low) {
    highLimit_ = high;
    lowLimit_ = low;
    placeLevel(highLimitLine_, high, true);
    placeLevel(lowLimitLine_, low, true);
    fitIfFollowing();
    requestReplot();
}

void TrendView::addAlarmMark(const AlarmMark& mark) {
    liveMarks_.push_back(mark);
    if (reviewing_) return;
    drawAlarmMark(mark);
    requestReplot();
}

void TrendView::setReviewAlarmMarks(std::vector<AlarmMark> marks) {
    reviewMarks_ = std::move(marks);
    if (reviewing_) redrawAlarmMarks();
}

const std::vector<TrendView::AlarmMark>& TrendView::shownAlarmMarks() const {
    return reviewing_ ? reviewMarks_ : liveMarks_;
}

void TrendView::drawAlarmMark(const AlarmMark& mark) {
    auto* line = new QCPItemStraightLine(plot);
    line->setPen(QPen(mark.start ? QColor(220, 0, 0) : QColor(0, 150, 0), 1, Qt::DashLine));
    line->point1->setCoords(mark.timeS, 0);
    line->point2->setCoords(mark.timeS, 1);
    markItems_.push_back(line);
}

void TrendView::redrawAlarmMarks() {
    for (QCPItemStraightLine* line : markItems_) plot->removeItem(line);
    markItems_.clear();
    for (const AlarmMark& mark : shownAlarmMarks()) drawAlarmMark(mark);
    requestReplot();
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
    reviewMarks_.clear();
    redrawAlarmMarks();
    rebuildGraph();
    showAll();
}

void TrendView::rebuildGraph() {
    const TrendSeries& series = shownSeries();
    valueLow_ = std::numeric_limits<double>::infinity();
    valueHigh_ = -std::numeric_limits<double>::infinity();
    const TrendSeries::Summary all = series.summary(0, series.size());
    if (all.hasValue) {
        valueLow_ = double(all.low);
        valueHigh_ = double(all.high);
    }
    drawingStale_ = true;
    refreshStatistics();
}

void TrendView::updateDrawing() {
    const QCPRange range = plot->xAxis->range();
    const int columns = std::max(plot->axisRect()->width(), 16);
    if (!drawingStale_ && range.lower == drawnFrom_ && range.upper == drawnTo_ &&
        columns == drawnColumns_)
        return;
    drawingStale_ = false;
    drawnFrom_ = range.lower;
    drawnTo_ = range.upper;
    drawnColumns_ = columns;
    const TrendDrawing drawing = trendDrawing(shownSeries(), range.lower, range.upper, columns);
    drawnExact_ = drawing.exact;
    const auto toVector = [](const std::vector<double>& v) {
        return QVector<double>(v.begin(), v.end());
    };
    graph_->setData(toVector(drawing.keys), toVector(drawing.values), true);
    const auto marks = [&toVector](QCPGraph* graph, const std::vector<double>& at, double y) {
        graph->setData(toVector(at), QVector<double>(qsizetype(at.size()), y), true);
    };
    marks(gapGraph_, drawing.gapMarks, 0.03);
    marks(overloadGraph_, drawing.overloadMarks, 0.97);
    updateAccessibleName();
}

int TrendView::plottedPoints() {
    updateDrawing();
    return graph_->dataCount();
}

int TrendView::gapMarks() {
    updateDrawing();
    return gapGraph_->dataCount();
}

int TrendView::overloadMarks() {
    updateDrawing();
    return overloadGraph_->dataCount();
}

bool TrendView::drawsEveryReading() {
    updateDrawing();
    return drawnExact_;
}

void TrendView::updateAccessibleName() {
    // What a screen reader says of the plot: the time it spans and the newest reading shown.
    const QCPRange range = plot->xAxis->range();
    const auto timeText = [](double s) {
        return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(s * 1000)))
            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    const TrendSeries& series = shownSeries();
    QString latest = tr("无读数");
    if (!series.empty()) {
        const std::size_t last = series.size() - 1;
        latest = series.isOverload(last)
                     ? tr("过载")
                     : amperesShown(std::isnan(series.value(last))
                                        ? std::nullopt
                                        : std::optional<double>(series.value(last)));
    }
    const QString name = tr("趋势图：%1 至 %2，最新读数 %3")
                             .arg(timeText(range.lower), timeText(range.upper), latest);
    if (plot->accessibleName() != name) plot->setAccessibleName(name);
}

bool TrendView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != plot || event->type() != QEvent::KeyPress)
        return FrameControl::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            zoomTime(kKeyZoom);
            return true;
        case Qt::Key_Minus:
        case Qt::Key_Underscore:
            zoomTime(1.0 / kKeyZoom);
            return true;
        case Qt::Key_Left:
            panTime(-kPanFraction);
            return true;
        case Qt::Key_Right:
            panTime(kPanFraction);
            return true;
        case Qt::Key_Home:
            showAll();
            return true;
        default:
            return FrameControl::eventFilter(watched, event);
    }
}

void TrendView::panTime(double fraction) {
    const QCPRange range = plot->xAxis->range();
    plot->xAxis->moveRange(range.size() * fraction);  // counts as the user's
    requestReplot();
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
    const double first = series.firstTime();
    const double last = series.lastTime();
    const double lower = std::min(first, last - kMinimumSpanS);
    // A little room on the right, so the newest point is not drawn on the axis.
    setTimeRange(lower, last + (last - lower) * 0.02);
    // Everything is shown, so the values' range is that of all points: kept as they come
    // rather than searched for on every reading.
    if (valueLow_ <= valueHigh_) {
        // The alarm limits stay in view, so how near the current is to them shows.
        double low = valueLow_;
        double high = valueHigh_;
        for (const std::optional<double>& limit : {highLimit_, lowLimit_}) {
            if (!limit) continue;
            low = std::min(low, *limit);
            high = std::max(high, *limit);
        }
        const double margin = std::max((high - low) * 0.1, 0.05);
        plot->yAxis->setRange(low - margin, high + margin);
    }
}

void TrendView::widenValueRange(double value) {
    if (std::isnan(value)) return;
    valueLow_ = std::min(valueLow_, value);
    valueHigh_ = std::max(valueHigh_, value);
}

void TrendView::refreshStatistics() {
    const ReadingStatistics& statistics = shownStatistics();
    const QString cover = reviewing_ ? tr("整个记录") : coverText(liveCover_);
    statisticsLabel->setText(tr("%1：%2").arg(cover, statisticsText(statistics)));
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

bool TrendView::savePng(const QString& path) {
    return plot->savePng(path);
}
