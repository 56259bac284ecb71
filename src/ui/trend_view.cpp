/*
 * Plots current readings over time, either the live stream or a recording opened for review, as
 * one line or as one line per meter. Readings enter through addReading or addLineReading, which
 * append to a series, widen the value range, mark the drawing stale, refit the view and queue a
 * replot. Just before each replot, updateDrawing thins the shown readings to the plot's pixel
 * columns and places gap, overload and alarm marks, range statistics and cursor figures.
 * reviewing_ decides whether every shown accessor returns review or live data, and an empty
 * lineGraphs_ selects one-line mode. following_ keeps the view fitted to the newest readings until
 * the user pans or zooms.
 */
#include "ui/trend_view.h"

#include "ui/alarm_settings.h"

#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <tuple>
#include <utility>

namespace {

// A reading with no value is stored as NaN; the functions below turn NaN back into "no value"
// before they count or show it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Show all never shows less than this, so that a single reading is not a point on a zero-wide
// axis; a few periods, so a short recording still fills the plot.
constexpr double kMinimumSpanS = 2.0;
// The arrow keys move the view by this part of its width; + and - halve and double it.
constexpr double kPanFraction = 0.1;
// scaleRange takes this as a factor: 0.5 halves the shown time and 1/0.5 = 2 doubles it, both
// about the centre.
constexpr double kKeyZoom = 0.5;

// Four significant digits, so 0.123456 shows as "0.1235 A"; no value shows as "-".
[[nodiscard]] QString amperesShown(std::optional<double> value) {
    return value ? QString::number(*value, 'g', 4) + QStringLiteral(" A") : QStringLiteral("-");
}

// Hours are not wrapped at a day: 3,725,000 ms gives 3725 s, shown as "01:02:05", and 90,000,000
// ms shows as "25:00:00".
[[nodiscard]] QString durationText(qint64 ms) {
    const qint64 s = ms / 1000;
    return QString::asprintf("%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                             static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
}

// The line starts hidden; placeLevel later sets its height and whether it shows.
QCPItemStraightLine* statisticLine(QCustomPlot* plot, const QColor& colour) {
    auto* line = new QCPItemStraightLine(plot);
    line->setPen(QPen(colour, 1, Qt::DashLine));
    line->setVisible(false);
    return line;
}

// The colours of the lines of several meters: told apart from one another and from the red and
// green of alarm limits, overloads and statistic lines. The first is the one-meter line's blue.
const QColor kLineColours[] = {QColor(0, 0, 255),   QColor(148, 0, 211), QColor(0, 140, 140),
                               QColor(150, 80, 10), QColor(0, 0, 0),     QColor(128, 128, 0),
                               QColor(220, 0, 160), QColor(90, 120, 150)};
// The number of colours, eight; lineColour wraps line numbers past it with a modulo.
constexpr int kLineColourCount = int(sizeof kLineColours / sizeof kLineColours[0]);
// Gap and overload marks of several lines stand a little apart, so that marks of two meters at the
// same time both show.
constexpr double kMarkStep = 0.025;

// The plot and the marks' key in retranslateAdditions both use these colours, so the key matches
// what is drawn.
const QColor kGapColour(230, 120, 0);
const QColor kOverloadColour(220, 0, 0);
const QColor kStartMarkColour(220, 0, 0);
const QColor kEndMarkColour(0, 150, 0);
const QColor kLimitColour(220, 0, 0);
const QColor kCursorColour(90, 0, 140);
// A press and release closer than this is a click (it places a cursor), not a drag (it pans).
constexpr int kClickSlopPixels = 3;

// One entry of the marks' key: the mark in its colour, then what it means.
[[nodiscard]] QString keyEntry(const QColor& colour, const QString& mark, const QString& meaning) {
    // colour.name() gives "#rrggbb". Only the meaning is HTML-escaped; the mark is one of the
    // fixed symbols passed by retranslateAdditions.
    return QStringLiteral("<span style=\"color:%1\">%2</span>&nbsp;%3")
        .arg(colour.name(), mark, meaning.toHtmlEscaped());
}

// The hover read-out for one series at a time: a dash where valueAt finds nothing, the overload
// word for an infinite value, otherwise four significant digits.
[[nodiscard]] QString readingShown(const TrendSeries& series, double timeS) {
    const std::optional<ValueAt> value = valueAt(series, timeS);
    if (!value) return QStringLiteral("—");
    if (std::isinf(value->amperes)) return TrendView::tr("过载");
    return QString::number(value->amperes, 'g', 4) + QStringLiteral(" A");
}

// Alarm marks: a dashed vertical line from the foot of the plot to its head (on the hidden axis
// from 0 to 1), one per point.
QCPGraph* alarmMarkGraph(QCustomPlot* plot, const QColor& colour) {
    // The marks sit on yAxis2, whose range the constructor fixes at 0 to 1. An impulse drawn at
    // value 1.0 therefore runs from the baseline at 0 to the head of the plot.
    QCPGraph* graph = plot->addGraph(plot->xAxis, plot->yAxis2);
    graph->setLineStyle(QCPGraph::lsImpulse);
    graph->setPen(QPen(colour, 1, Qt::DashLine));
    // marksByColumn already keeps at most one mark of each kind per column, so QCustomPlot has
    // nothing more to thin.
    graph->setAdaptiveSampling(false);
    graph->setAntialiased(false);
    return graph;
}

// The times of the marks of one kind between from and to, the first of each of columns pixel
// columns: what is drawn of any number of marks is bounded by the plot's width.
[[nodiscard]] QVector<double> marksByColumn(const std::vector<TrendView::AlarmMark>& marks,
                                            bool start, double from, double to, int columns) {
    // The marks must be sorted by time; addAlarmMark and setReviewAlarmMarks keep them so.
    // Example: from 0 to 100 with 10 columns gives 10 s columns. Start marks at 1, 3 and 12 yield
    // 1, then a jump to the first mark at or after 10, which yields 12; 3 is skipped.
    QVector<double> keys;
    // An empty or reversed range, or no columns, yields no marks.
    if (to <= from || columns <= 0) return keys;
    const double width = (to - from) / double(columns);
    const auto byTime = [](const TrendView::AlarmMark& mark, double t) { return mark.timeS < t; };
    auto at = std::lower_bound(marks.begin(), marks.end(), from, byTime);
    while (at != marks.end() && at->timeS <= to) {
        // A mark of the other kind is passed one at a time. Only a kept mark jumps ahead to the
        // next column.
        if (at->start != start) {
            ++at;
            continue;
        }
        keys.append(at->timeS);
        // On to the next column: the rest of this one is already drawn by this line.
        const double column = std::floor((at->timeS - from) / width);
        // The search starts past the kept mark and looks for the first mark at or after the next
        // column's left edge.
        at = std::lower_bound(at + 1, marks.end(), from + (column + 1) * width, byTime);
    }
    return keys;
}

// Scatter points of size 7 with no joining line. Gap marks use an upright triangle and overload
// marks an inverted one.
QCPGraph* markGraph(QCustomPlot* plot, QCPScatterStyle::ScatterShape shape, const QColor& pen,
                    const QColor& fill) {
    QCPGraph* graph = plot->addGraph(plot->xAxis, plot->yAxis2);
    graph->setLineStyle(QCPGraph::lsNone);
    graph->setScatterStyle(QCPScatterStyle(shape, pen, fill, 7));
    graph->setAdaptiveSampling(false);
    graph->setAntialiasedScatters(false);
    return graph;
}

// Statistics for a whole series, counted from its first reading's time. A NaN value is passed as
// no value, so it counts as unmeasured. An empty series gives default statistics.
[[nodiscard]] ReadingStatistics statisticsOf(const TrendSeries& series) {
    ReadingStatistics statistics;
    if (series.empty()) return statistics;
    statistics.reset(series.timeMs(0));
    for (std::size_t i = 0; i < series.size(); ++i) {
        const double v = series.value(i);
        statistics.addAmperes(std::isnan(v) ? std::nullopt : std::optional<double>(v),
                              series.timeMs(i));
    }
    return statistics;
}

// The newest reading of a series for the screen-reader text: a word for no readings or for an
// overload, otherwise amperesShown, which gives "-" for NaN.
[[nodiscard]] QString latestText(const TrendSeries& series) {
    if (series.empty()) return TrendView::tr("无读数");
    const std::size_t last = series.size() - 1;
    if (series.isOverload(last)) return TrendView::tr("过载");
    const double v = series.value(last);
    return amperesShown(std::isnan(v) ? std::nullopt : std::optional<double>(v));
}

// The line accessors return these for an index out of range, so callers always get a reference to
// an empty object.
const TrendSeries kNoSeries;
const ReadingStatistics kNoStatistics;

// The item is an endless straight line through two points at the same height, so it is horizontal.
// The x values 0 and 1 only need to differ. With no level the line is hidden and its points stay
// where they were.
void placeLevel(QCPItemStraightLine* line, std::optional<double> level, bool shown) {
    line->setVisible(shown && level.has_value());
    if (!level) return;
    line->point1->setCoords(0, *level);
    line->point2->setCoords(1, *level);
}

}  // namespace

// Builds the controls, the layout and the plot's graphs and items, then connects them.
// retranslateAdditions needs spanBox, cursorsBox and marksKeyLabel, so it runs only after they
// exist.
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
    // A range of 0 to 1000, in per mille, as showLoadingProgress receives it.
    loadingBar->setRange(0, 1000);
    loadingBar->setTextVisible(false);
    loadingBar->hide();
    cancelLoadingButton = new QPushButton(tr("取消"), this);
    cancelLoadingButton->setObjectName(QStringLiteral("trendCancelLoadingButton"));
    cancelLoadingButton->hide();

    spanBox = new QComboBox(this);
    spanBox->setObjectName(QStringLiteral("trendSpanBox"));
    for (const TrendSpan span : kTrendSpans) spanBox->addItem(spanText(span));
    spanBox->setCurrentIndex(spanBox->count() - 1);  // all
    cursorsBox = new QCheckBox(tr("光标"), this);
    cursorsBox->setObjectName(QStringLiteral("trendCursorsBox"));
    marksKeyLabel = new QLabel(this);
    marksKeyLabel->setObjectName(QStringLiteral("trendMarksKey"));
    marksKeyLabel->setTextFormat(Qt::RichText);
    rangeStatisticsLabel = new QLabel(this);
    rangeStatisticsLabel->setObjectName(QStringLiteral("trendRangeStatistics"));
    rangeStatisticsLabel->setWordWrap(true);
    cursorLabel = new QLabel(this);
    cursorLabel->setObjectName(QStringLiteral("trendCursorFigures"));
    cursorLabel->hide();

    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(titleLabel, 1);
    titleRow->addWidget(marksKeyLabel);
    titleRow->addWidget(spanBox);
    titleRow->addWidget(cursorsBox);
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
    column->addLayout(titleRow);
    column->addWidget(plot, 1);
    column->addWidget(cursorLabel);
    column->addWidget(statisticsLabel);
    column->addWidget(rangeStatisticsLabel);
    column->addLayout(buttons);

    // The legend names the lines of several meters only; the one line and the marks need none.
    plot->setAutoAddPlottableToLegend(false);
    plot->legend->setVisible(false);
    plot->legend->setBrush(QColor(255, 255, 255, 210));
    // Top left: the newest readings are on the right, and the overload marks along the top.
    plot->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);
    // The one-meter line on the default axes. Its values come from updateDrawing, never directly
    // from readings.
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
    // The mark graphs of the one line; rebuildLineGraphs hides them while several lines are shown.
    gapGraph_ = markGraph(plot, QCPScatterStyle::ssTriangle, kGapColour, kGapColour);
    overloadGraph_ =
        markGraph(plot, QCPScatterStyle::ssTriangleInverted, kOverloadColour, kOverloadColour);
    startMarkGraph_ = alarmMarkGraph(plot, kStartMarkColour);
    endMarkGraph_ = alarmMarkGraph(plot, kEndMarkColour);
    // The drawing is rebuilt lazily just before each replot. updateDrawing returns early unless
    // the range, the width or the data has changed.
    connect(plot, &QCustomPlot::beforeReplot, this, &TrendView::updateDrawing);
    // The keyboard reaches the plot by Tab and zooms and pans it with keys.
    plot->setFocusPolicy(Qt::StrongFocus);
    // eventFilter takes the plot's key presses and clears the hover read-out when the mouse
    // leaves.
    plot->installEventFilter(this);
    // Each tick label is two lines, the time over the date, with about five ticks.
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeFormat(QStringLiteral("HH:mm:ss\nyyyy-MM-dd"));
    ticker->setTickCount(5);
    plot->xAxis->setTicker(ticker);
    plot->yAxis->setLabel(tr("电流 (A)"));
    // The wheel zooms time only, while dragging pans both time and value.
    plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    plot->axisRect()->setRangeZoom(Qt::Horizontal);
    plot->axisRect()->setRangeDrag(Qt::Horizontal | Qt::Vertical);
    // Plain drag pans; a right-drag or Ctrl+drag draws the rectangle to zoom into.
    connect(plot, &QCustomPlot::mousePress, this, [this](QMouseEvent* event) {
        const bool rectangle =
            event->button() == Qt::RightButton || (event->modifiers() & Qt::ControlModifier);
        // The mode is chosen on each press, before QCustomPlot handles that press. pressedAt_ is
        // kept so that the release can tell a click from a drag.
        plot->setSelectionRectMode(rectangle ? QCP::srmZoom : QCP::srmNone);
        pressedAt_ = event->pos();
    });
    // The read-out follows the mouse; a click (not a drag) moves the nearer cursor to it.
    plot->setMouseTracking(true);
    // The pixel under the mouse becomes a time for the hover read-out.
    connect(plot, &QCustomPlot::mouseMove, this,
            [this](QMouseEvent* event) { pointAt(plot->xAxis->pixelToCoord(event->pos().x())); });
    // Only a left click with the cursors on moves a cursor. The slop is a Manhattan distance: a
    // press at (100,50) released at (102,51) moves 3 px and counts as a click, while (103,51)
    // moves 4 px and counts as a drag. On a tie the first cursor moves.
    connect(plot, &QCustomPlot::mouseRelease, this, [this](QMouseEvent* event) {
        const std::optional<std::pair<double, double>> cursors = cursorTimes();
        if (!cursors || event->button() != Qt::LeftButton ||
            (event->pos() - pressedAt_).manhattanLength() > kClickSlopPixels)
            return;
        const double t = plot->xAxis->pixelToCoord(event->pos().x());
        if (std::abs(t - cursors->first) <= std::abs(t - cursors->second)) {
            placeCursors(t, cursors->second);
        } else {
            placeCursors(cursors->first, t);
        }
    });
    // Any change of the time range not made through setTimeRange, such as a drag, a wheel step, a
    // rectangle zoom or a key, stops following. Every change makes the drawing stale.
    connect(plot->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] {
        if (!settingRange_) following_ = false;
        drawingStale_ = true;
    });
    // The min, max and mean statistic lines, all hidden until refreshStatistics places them.
    minLine_ = statisticLine(plot, QColor(0, 128, 0));
    maxLine_ = statisticLine(plot, QColor(200, 0, 0));
    meanLine_ = statisticLine(plot, QColor(128, 128, 128));
    // The alarm limits start as statistic lines and are then given the limit pen: width 2,
    // dash-dot.
    highLimitLine_ = statisticLine(plot, QColor(220, 0, 0));
    lowLimitLine_ = statisticLine(plot, QColor(220, 0, 0));
    for (QCPItemStraightLine* line : {highLimitLine_, lowLimitLine_}) {
        line->setPen(QPen(kLimitColour, 2, Qt::DashDotLine));
    }
    // Each limit's label at the right end of its line, just above it.
    for (QCPItemText** text : {&highLimitText_, &lowLimitText_}) {
        *text = new QCPItemText(plot);
        (*text)->position->setTypeX(QCPItemPosition::ptAxisRectRatio);
        (*text)->position->setTypeY(QCPItemPosition::ptPlotCoords);
        (*text)->setPositionAlignment(Qt::AlignRight | Qt::AlignBottom);
        (*text)->setClipToAxisRect(true);
        (*text)->setVisible(false);
    }
    // The hover line is vertical and dotted. Its label is placed 2% below the plot's head at the
    // hovered time.
    pointerLine_ = new QCPItemStraightLine(plot);
    pointerLine_->setPen(QPen(QColor(120, 120, 120), 1, Qt::DotLine));
    pointerLine_->setVisible(false);
    pointerItem_ = new QCPItemText(plot);
    pointerItem_->position->setTypeX(QCPItemPosition::ptPlotCoords);
    pointerItem_->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
    pointerItem_->setBrush(QColor(255, 255, 255, 230));
    pointerItem_->setPen(QPen(QColor(120, 120, 120)));
    pointerItem_->setPadding(QMargins(4, 2, 4, 2));
    pointerItem_->setTextAlignment(Qt::AlignLeft);
    pointerItem_->setVisible(false);
    // Two dashed cursors, hidden until the cursors box is checked.
    for (QCPItemStraightLine** cursor : {&firstCursor_, &secondCursor_}) {
        *cursor = new QCPItemStraightLine(plot);
        (*cursor)->setPen(QPen(kCursorColour, 1, Qt::DashLine));
        (*cursor)->setVisible(false);
    }
    // An index of -1, which a cleared box reports, or one past the spans, is ignored.
    connect(spanBox, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        if (index >= 0 && index < int(std::size(kTrendSpans))) setSpan(kTrendSpans[index]);
    });
    connect(cursorsBox, &QCheckBox::toggled, this, &TrendView::showCursors);
    retranslateAdditions();

    connect(showAllButton, &QPushButton::clicked, this, &TrendView::showAll);
    connect(linesBox, &QCheckBox::toggled, this, &TrendView::setStatisticLinesShown);
    connect(liveButton, &QPushButton::clicked, this, &TrendView::leaveReview);
    // One click does two things: it clears the per-meter statistics held here and asks, by signal,
    // for the one-line statistics to be reset elsewhere.
    connect(resetButton, &QPushButton::clicked, this, &TrendView::resetLineStatistics);
    connect(resetButton, &QPushButton::clicked, this, &TrendView::resetStatisticsRequested);
    connect(exportPngButton, &QPushButton::clicked, this, &TrendView::exportPngRequested);
    connect(exportCsvButton, &QPushButton::clicked, this, &TrendView::exportCsvRequested);
    connect(cancelLoadingButton, &QPushButton::clicked, this, &TrendView::cancelLoadingRequested);

    // The view starts live: with no readings, fitIfFollowing shows the last two seconds up to now.
    titleLabel->setText(tr("实时读数"));
    refreshStatistics();
    fitIfFollowing();
}

// What the view shows, in the window's language: the file being read, the recording under review,
// or the live readings.
void TrendView::showTitle() {
    // A file being opened takes precedence, so while a recording is under review the title says
    // that another one is loading.
    if (loadingPath_) {
        titleLabel->setText(tr("正在读取记录 %1 ...").arg(QFileInfo(*loadingPath_).fileName()));
    } else if (reviewing_) {
        titleLabel->setText(
            tr("回顾记录：%1（%2 行）").arg(QFileInfo(reviewPath_).fileName()).arg(reviewRows_));
    } else {
        titleLabel->setText(tr("实时读数"));
    }
}

void TrendView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        showAllButton->setText(tr("显示全部"));
        resetButton->setText(tr("清零"));
        linesBox->setText(tr("统计线"));
        // The tip explains why the statistic lines are disabled, so it is set only while several
        // lines are shown, as in rebuildLineGraphs.
        linesBox->setToolTip(
            lineGraphs_.empty() ? QString() : tr("多台仪表时不画统计线，各表的统计见下方文字"));
        exportPngButton->setText(tr("导出图片..."));
        exportCsvButton->setText(tr("导出CSV..."));
        liveButton->setText(tr("返回实时"));
        cancelLoadingButton->setText(tr("取消"));
        graph_->setName(tr("电流"));
        plot->yAxis->setLabel(tr("电流 (A)"));
        showTitle();
        refreshStatistics();
        retranslateAdditions();
        // Queued, so that one replot follows all the text changes.
        plot->replot(QCustomPlot::rpQueuedReplot);
    }
    FrameControl::changeEvent(event);
}

// reviewing_ alone decides between review and live data here and in every other shown accessor.
const TrendSeries& TrendView::shownSeries() const {
    return reviewing_ ? review_ : live_;
}

const ReadingStatistics& TrendView::shownStatistics() const {
    return reviewing_ ? reviewStatistics_ : liveStatistics_;
}

// Turns a reading's monotonic milliseconds into wall-clock seconds, through an origin fixed at the
// first reading, so wall-clock jumps between readings do not bend the time axis. A steady clock
// that runs backwards sets a new origin from the wall clock, but never earlier than the last drawn
// time. Example: origin 1,000,000 ms and last steady 5,000 put the last drawn reading at 1,005,000
// ms. A new steady value of 200 whose wall clock implies an origin of 1,004,000 is raised to
// 1,004,800, so the new reading lands at 1,005,000 ms, not before.
double TrendView::liveTimeS(const QDateTime& wall, qint64 steadyMs) {
    if (!liveOriginMs_ || steadyMs < lastSteadyMs_) {
        // The first reading, or a fleet made again with a clock of its own: placed by the wall
        // clock, but never before what is already drawn.
        qint64 origin = wall.toMSecsSinceEpoch() - steadyMs;
        if (liveOriginMs_) origin = std::max(origin, *liveOriginMs_ + lastSteadyMs_ - steadyMs);
        liveOriginMs_ = origin;
    }
    lastSteadyMs_ = steadyMs;
    return double(*liveOriginMs_ + steadyMs) / 1000.0;
}

// The reading is always stored in live_; what follows only redraws the one live line.
void TrendView::addReading(double timeS, std::optional<double> amperes, bool overload) {
    const double value = amperes.value_or(kNaN);
    live_.append(timeS, value, overload);
    // Kept while several lines are shown, for when the one line is shown again; its values do
    // not stretch the lines' value axis meanwhile.
    if (reviewing_ || !lineGraphs_.empty()) return;
    widenValueRange(value);
    drawingStale_ = true;
    fitIfFollowing();
    requestReplot();
}

void TrendView::markBreak() {
    live_.markBreak();
}

const std::vector<TrendView::Line>& TrendView::shownLines() const {
    return reviewing_ ? reviewLines_ : liveLines_;
}

// Orders the live lines by names. An existing line keeps its readings and statistics when a name
// matches, and each old line can match only once. Example: old lines [A, B] with names [B, C] keep
// B's data, start C empty and drop A. While a review is shown, the graphs are left alone, and
// leaveReview rebuilds them.
void TrendView::setLiveLines(const QStringList& names) {
    std::vector<Line> lines;
    lines.reserve(std::size_t(names.size()));
    std::vector<bool> taken(liveLines_.size(), false);
    for (const QString& name : names) {
        Line line;
        line.name = name;
        for (std::size_t k = 0; k < liveLines_.size(); ++k) {
            if (taken[k] || liveLines_[k].name != name) continue;
            taken[k] = true;
            line = std::move(liveLines_[k]);
            break;
        }
        lines.push_back(std::move(line));
    }
    liveLines_ = std::move(lines);
    // With no lines left, nothing is counted, so the statistics start time is cleared.
    if (liveLines_.empty()) linesSinceMs_.reset();
    if (reviewing_) return;
    rebuildLineGraphs();
    rebuildGraph();
    fitIfFollowing();
    requestReplot();
}

// Outside review, lineGraphs_ is built from liveLines_ in the same order, so the same index names
// the legend entry too.
void TrendView::renameLiveLine(int line, const QString& name) {
    if (line < 0 || line >= liveLineCount()) return;
    liveLines_[std::size_t(line)].name = name;
    if (reviewing_) return;
    lineGraphs_[std::size_t(line)].values->setName(name);
    refreshStatistics();
    requestReplot();
}

// kOneLine routes the reading to the one-meter series. Any other index out of range is dropped.
void TrendView::addLineReading(int line, double timeS, std::optional<double> amperes,
                               bool overload) {
    if (line == kOneLine) {
        addReading(timeS, amperes, overload);
        return;
    }
    if (line < 0 || line >= liveLineCount()) return;
    Line& l = liveLines_[std::size_t(line)];
    const double value = amperes.value_or(kNaN);
    l.series.append(timeS, value, overload);
    const qint64 ms = l.series.timeMs(l.series.size() - 1);
    // The first reading after a reset starts the line's statistics at its own time. linesSinceMs_
    // keeps the earliest such start across the lines, for the statistics caption.
    if (!l.counting) {
        l.statistics.reset(ms);
        l.counting = true;
        if (!linesSinceMs_ || ms < *linesSinceMs_) linesSinceMs_ = ms;
    }
    // Overloads and readings with no value count as unmeasured.
    l.statistics.addAmperes(overload || std::isnan(value) ? std::nullopt : amperes, ms);
    if (reviewing_) return;
    // An overload's stored value is not used to stretch the value axis.
    if (!overload) widenValueRange(value);
    drawingStale_ = true;
    fitIfFollowing();
    refreshStatistics();
    requestReplot();
}

void TrendView::markLineBreak(int line) {
    if (line == kOneLine) {
        markBreak();
        return;
    }
    if (line < 0 || line >= liveLineCount()) return;
    liveLines_[std::size_t(line)].series.markBreak();
}

int TrendView::liveLineCount() const {
    return int(liveLines_.size());
}

const TrendSeries& TrendView::liveLineSeries(int line) const {
    if (line < 0 || line >= liveLineCount()) return kNoSeries;
    return liveLines_[std::size_t(line)].series;
}

QStringList TrendView::shownLineNames() const {
    QStringList names;
    for (const Line& line : shownLines()) names << line.name;
    return names;
}

const TrendSeries& TrendView::shownLineSeries(int line) const {
    const std::vector<Line>& lines = shownLines();
    if (line < 0 || line >= int(lines.size())) return kNoSeries;
    return lines[std::size_t(line)].series;
}

const ReadingStatistics& TrendView::shownLineStatistics(int line) const {
    const std::vector<Line>& lines = shownLines();
    if (line < 0 || line >= int(lines.size())) return kNoStatistics;
    return lines[std::size_t(line)].statistics;
}

// Each line starts counting again at its next reading; see addLineReading.
void TrendView::resetLineStatistics() {
    for (Line& line : liveLines_) {
        line.statistics = ReadingStatistics();
        line.counting = false;
    }
    linesSinceMs_.reset();
    if (!reviewing_) refreshStatistics();
}

QColor TrendView::lineColour(int line) {
    return kLineColours[std::max(line, 0) % kLineColourCount];
}

// Removes the old per-meter graphs, then makes a values, gaps and overloads graph for each shown
// line. The one-line graphs are hidden and emptied while several lines are shown. It must run
// before rebuildGraph and updateDrawing, which choose their mode from lineGraphs_.
void TrendView::rebuildLineGraphs() {
    for (const LineGraphs& graphs : lineGraphs_) {
        for (QCPGraph* graph : {graphs.values, graphs.gaps, graphs.overloads})
            plot->removeGraph(graph);
    }
    lineGraphs_.clear();
    const std::vector<Line>& lines = shownLines();
    const bool several = !lines.empty();
    for (QCPGraph* graph : {graph_, gapGraph_, overloadGraph_}) {
        graph->setVisible(!several);
        if (several) graph->data()->clear();
    }
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const QColor colour = lineColour(int(k));
        LineGraphs graphs;
        graphs.values = plot->addGraph();
        // Past the colours, the lines are told apart by their dashes too.
        graphs.values->setPen(
            QPen(colour, 1, int(k) < kLineColourCount ? Qt::SolidLine : Qt::DashLine));
        graphs.values->setAntialiased(false);
        graphs.values->setAdaptiveSampling(false);
        graphs.values->setName(lines[k].name);
        graphs.values->addToLegend();
        // The marks keep the colour that says what they are, filled with the line's.
        graphs.gaps = markGraph(plot, QCPScatterStyle::ssTriangle, kGapColour, colour);
        graphs.overloads =
            markGraph(plot, QCPScatterStyle::ssTriangleInverted, kOverloadColour, colour);
        lineGraphs_.push_back(graphs);
    }
    // The legend moves out of the plot only once, since moveLegendOutside returns early after its
    // first call.
    if (several) moveLegendOutside();
    plot->legend->setVisible(several);
    linesBox->setEnabled(!several);
    linesBox->setToolTip(several ? tr("多台仪表时不画统计线，各表的统计见下方文字") : QString());
    drawingStale_ = true;
}

// The caption that says what the one-line statistics cover: since a time, a running recording, or
// a stopped one with its row count.
QString TrendView::coverText(const StatisticsCover& cover) {
    switch (cover.kind) {
        case StatisticsCover::Kind::Since:
            return tr("自 %1 起").arg(cover.what);
        case StatisticsCover::Kind::Recording:
            return tr("记录 %1").arg(cover.what);
        case StatisticsCover::Kind::StoppedRecording:
            return tr("记录 %1（已停止，%2 行）").arg(cover.what).arg(cover.rows);
    }
    // Reached only for a kind value the switch does not name.
    return {};
}

void TrendView::setLiveStatistics(const ReadingStatistics& statistics,
                                  const StatisticsCover& cover) {
    liveStatistics_ = statistics;
    liveCover_ = cover;
    if (!reviewing_) refreshStatistics();
}

// Loading shows in the title and a progress bar with a cancel button. The view itself keeps
// showing what it showed.
void TrendView::showLoading(const QString& path) {
    loadingPath_ = path;
    showTitle();
    loadingBar->setValue(0);
    loadingBar->show();
    cancelLoadingButton->show();
}

void TrendView::showLoadingProgress(int permille) {
    loadingBar->setValue(permille);
}

void TrendView::endLoading() {
    // A failed or cancelled open leaves the title as it was, row count and all.
    loadingPath_.reset();
    showTitle();
    loadingBar->hide();
    cancelLoadingButton->hide();
}

// Takes over the recording's series, offsets and per-meter lines, and recomputes every statistic
// over the whole recording. reviewChanging is emitted here only when one review replaces another;
// leaveReview emits its own. rebuildLineGraphs runs before rebuildGraph, which depends on it, and
// showAll then fits the view to the whole recording.
void TrendView::showReview(const QString& path, RecordingReview review) {
    loadingPath_.reset();
    if (reviewing_) Q_EMIT reviewChanging();
    loadingBar->hide();
    cancelLoadingButton->hide();
    review_ = std::move(review.series);
    reviewPath_ = path;
    reviewRows_ = review.rows;
    reviewUtcOffsets_ = std::move(review.utcOffsets);
    reviewing_ = true;
    reviewStatistics_ = statisticsOf(review_);
    reviewLines_.clear();
    reviewLines_.reserve(review.meters.size());
    for (MeterLine& meter : review.meters) {
        Line line;
        line.name = meter.name;
        line.series = std::move(meter.series);
        line.statistics = statisticsOf(line.series);
        line.counting = true;
        reviewLines_.push_back(std::move(line));
    }
    showTitle();
    titleLabel->setToolTip(path);
    liveButton->show();
    resetButton->setEnabled(false);
    // Cleared first, because a previous recording's marks must not be drawn over this one's
    // readings.
    reviewMarks_.clear();  // the new recording's own come with setReviewAlarmMarks()
    redrawAlarmMarks();
    rebuildLineGraphs();
    rebuildGraph();
    showAll();
}

// Sets both limits at once; a limit that is absent hides its line and label. Each limit's label
// names the meter when meter is not empty, and sits at the right end of its line.
void TrendView::setAlarmLimits(std::optional<double> high, std::optional<double> low,
                               const QString& meter, int line) {
    highLimit_ = high;
    lowLimit_ = low;
    limitsMeter_ = meter;
    // A meter's limits in its line's colour; one meter's in the alarm's red.
    const QColor colour = line == kOneLine ? kLimitColour : lineColour(line);
    for (const auto& [level, side, drawn, text] :
         {std::tuple{high, LimitSide::High, highLimitLine_, highLimitText_},
          std::tuple{low, LimitSide::Low, lowLimitLine_, lowLimitText_}}) {
        drawn->setPen(QPen(colour, 2, Qt::DashDotLine));
        placeLevel(drawn, level, true);
        text->setVisible(level.has_value());
        text->setColor(colour);
        if (!level) continue;
        const QString limit = AlarmTexts::limitText(side, *level);
        text->setText(meter.isEmpty() ? limit : meter + QLatin1Char(' ') + limit);
        text->position->setCoords(0.995, *level);
    }
    fitIfFollowing();
    requestReplot();
}

// Only the labels of limits that are set, high first.
QStringList TrendView::limitLabels() const {
    QStringList labels;
    for (const QCPItemText* text : {highLimitText_, lowLimitText_}) {
        if (text->visible()) labels << text->text();
    }
    return labels;
}

// Setting the box's index emits currentIndexChanged, which calls setSpan again with the same span.
// The index check then stops the repeat. A new span also resumes following.
void TrendView::setSpan(TrendSpan span) {
    span_ = span;
    const auto at = std::find(std::begin(kTrendSpans), std::end(kTrendSpans), span);
    const int index = int(at - std::begin(kTrendSpans));
    if (spanBox->currentIndex() != index) spanBox->setCurrentIndex(index);
    following_ = true;
    fitIfFollowing();
    requestReplot();
}

// Builds the hover read-out at a time, or hides it for no time. One line shows the wall-clock
// time, followed by one reading for the one line or one per meter.
void TrendView::pointAt(std::optional<double> timeS) {
    if (!timeS) {
        pointerText_.clear();
        pointerLine_->setVisible(false);
        pointerItem_->setVisible(false);
        requestReplot();
        return;
    }
    QStringList lines;
    lines << QDateTime::fromMSecsSinceEpoch(qint64(std::llround(*timeS * 1000)))
                 .toString(QStringLiteral("HH:mm:ss"));
    if (lineGraphs_.empty()) {
        lines << tr("%1：%2").arg(tr("电流"), readingShown(shownSeries(), *timeS));
    } else {
        for (const Line& line : shownLines())
            lines << tr("%1：%2").arg(line.name, readingShown(line.series, *timeS));
    }
    pointerText_ = lines.join(QLatin1Char('\n'));
    pointerLine_->point1->setCoords(*timeS, 0);
    pointerLine_->point2->setCoords(*timeS, 1);
    pointerLine_->setVisible(true);
    // Beside the mouse, on the side with room.
    const bool rightHalf = *timeS > plot->xAxis->range().center();
    // In the right half the label's right edge is at the mouse, so it extends left into the room
    // there.
    pointerItem_->setPositionAlignment((rightHalf ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
    pointerItem_->position->setCoords(*timeS, 0.02);
    pointerItem_->setText(pointerText_);
    pointerItem_->setVisible(true);
    requestReplot();
}

// The first time the cursors show, they are placed at a third and two thirds of the shown time: 30
// s and 60 s for a range of 0 to 90 s. After that they keep their places.
void TrendView::showCursors(bool shown) {
    if (cursorsBox->isChecked() != shown) cursorsBox->setChecked(shown);
    if (shown && !firstCursor_->visible()) {
        // At a third and two thirds of what is on screen.
        const QCPRange range = plot->xAxis->range();
        placeCursors(range.lower + range.size() / 3, range.lower + range.size() * 2 / 3);
    }
    firstCursor_->setVisible(shown);
    secondCursor_->setVisible(shown);
    refreshCursorFigures();
    requestReplot();
}

void TrendView::placeCursors(double firstS, double secondS) {
    for (const auto& [cursor, t] :
         {std::pair{firstCursor_, firstS}, std::pair{secondCursor_, secondS}}) {
        cursor->point1->setCoords(t, 0);
        cursor->point2->setCoords(t, 1);
    }
    firstCursor_->setVisible(cursorsBox->isChecked());
    secondCursor_->setVisible(cursorsBox->isChecked());
    refreshCursorFigures();
    requestReplot();
}

// No times while the cursors are off. Each cursor's time is the x of its first point, as
// placeCursors set it.
std::optional<std::pair<double, double>> TrendView::cursorTimes() const {
    if (!cursorsBox->isChecked()) return std::nullopt;
    return std::pair{firstCursor_->point1->coords().x(), secondCursor_->point1->coords().x()};
}

// Shows the figures between the cursors, for the one line or per meter, and hides the label while
// the cursors are off.
void TrendView::refreshCursorFigures() {
    const std::optional<std::pair<double, double>> cursors = cursorTimes();
    if (!cursors) {
        cursorLabel->hide();
        return;
    }
    const auto [first, second] = *cursors;
    QStringList parts;
    if (lineGraphs_.empty()) {
        parts << cursorFiguresText(cursorFigures(shownSeries(), first, second));
    } else {
        for (const Line& line : shownLines()) {
            parts << tr("%1：%2").arg(line.name,
                                      cursorFiguresText(cursorFigures(line.series, first, second)));
        }
    }
    cursorLabel->setText(parts.join(QLatin1Char('\n')));
    cursorLabel->show();
}

// Figures for only the readings in the time range on screen, per meter when several are shown.
// updateDrawing calls this on each redraw.
QString TrendView::rangeStatisticsText() {
    const QCPRange shown = plot->xAxis->range();
    const TimeRange range{shown.lower, shown.upper};
    const auto figures = [](const RangeStatistics& s) {
        QString text =
            tr("最小 %1  最大 %2  平均 %3  读数 %4")
                .arg(amperesShown(s.minimum), amperesShown(s.maximum), amperesShown(s.mean))
                .arg(s.readings);
        if (s.unmeasured > 0) text += tr("（过载/无值 %1）").arg(s.unmeasured);
        return text;
    };
    QStringList parts;
    if (lineGraphs_.empty()) {
        parts << figures(rangeStatistics(shownSeries(), range));
    } else {
        for (const Line& line : shownLines())
            parts << tr("%1：%2").arg(line.name, figures(rangeStatistics(line.series, range)));
    }
    return tr("显示范围 %1：%2").arg(rangeText(range), parts.join(QStringLiteral("；")));
}

// Texts made here are made again in the current language, after a language change. The limit
// labels are made again only when a limit or a meter name is set.
void TrendView::retranslateAdditions() {
    cursorsBox->setText(tr("光标"));
    for (int i = 0; i < spanBox->count(); ++i) spanBox->setItemText(i, spanText(kTrendSpans[i]));
    spanBox->setToolTip(tr("时间窗：跟随最新读数显示的时长"));
    marksKeyLabel->setText(keyEntry(kGapColour, QStringLiteral("▲"), tr("间断")) +
                           QStringLiteral("&nbsp;&nbsp;") +
                           keyEntry(kOverloadColour, QStringLiteral("▼"), tr("过载")) +
                           QStringLiteral("&nbsp;&nbsp;") +
                           keyEntry(kStartMarkColour, QStringLiteral("┆"), tr("报警开始")) +
                           QStringLiteral("&nbsp;&nbsp;") +
                           keyEntry(kEndMarkColour, QStringLiteral("┆"), tr("报警结束")));
    refreshCursorFigures();
    // Only a set limit has text to redo; the level of an absent one is not used.
    if (!limitsMeter_.isEmpty() || highLimit_ || lowLimit_) {
        for (const auto& [level, side, text] :
             {std::tuple{highLimit_, LimitSide::High, highLimitText_},
              std::tuple{lowLimit_, LimitSide::Low, lowLimitText_}}) {
            if (!level) continue;
            const QString limit = AlarmTexts::limitText(side, *level);
            text->setText(limitsMeter_.isEmpty() ? limit : limitsMeter_ + QLatin1Char(' ') + limit);
        }
    }
}

// Moves the legend from inside the plot to a new top row of the plot layout, laid out in columns.
// A near-zero stretch keeps that row at its own height.
void TrendView::moveLegendOutside() {
    // Above the plot, one row of names: the legend never hides a line's newest readings.
    if (legendOutside_) return;
    legendOutside_ = true;
    plot->axisRect()->insetLayout()->take(plot->legend);
    plot->axisRect()->insetLayout()->simplify();
    plot->plotLayout()->insertRow(0);
    plot->plotLayout()->addElement(0, 0, plot->legend);
    plot->legend->setFillOrder(QCPLegend::foColumnsFirst);
    plot->legend->setBorderPen(Qt::NoPen);
    plot->plotLayout()->setRowStretchFactor(0, 0.001);
}

// upper_bound puts a mark that ties with earlier ones after them, keeping arrival order.
// marksByColumn needs the time order.
void TrendView::addAlarmMark(const AlarmMark& mark) {
    // In time order, for drawing by pixel column; marks come in order but for a tie.
    const auto after =
        std::upper_bound(liveMarks_.begin(), liveMarks_.end(), mark.timeS,
                         [](double t, const AlarmMark& other) { return t < other.timeS; });
    liveMarks_.insert(after, mark);
    if (reviewing_) return;
    redrawAlarmMarks();
}

// A stable sort, so marks at the same time keep the order they were given in.
void TrendView::setReviewAlarmMarks(std::vector<AlarmMark> marks) {
    std::stable_sort(marks.begin(), marks.end(),
                     [](const AlarmMark& a, const AlarmMark& b) { return a.timeS < b.timeS; });
    reviewMarks_ = std::move(marks);
    if (reviewing_) redrawAlarmMarks();
}

const std::vector<TrendView::AlarmMark>& TrendView::shownAlarmMarks() const {
    return reviewing_ ? reviewMarks_ : liveMarks_;
}

// Brings the drawing up to date first, so the count is that of the range now shown.
int TrendView::drawnAlarmMarks() {
    updateDrawing();
    return startMarkGraph_->dataCount() + endMarkGraph_->dataCount();
}

// At most one start mark and one end mark per pixel column, each at 1.0 on the 0-to-1 axis, so
// each impulse spans the plot's height.
void TrendView::drawAlarmMarks(double from, double to, int columns) {
    for (const auto& [graph, start] :
         {std::pair{startMarkGraph_, true}, std::pair{endMarkGraph_, false}}) {
        const QVector<double> keys = marksByColumn(shownAlarmMarks(), start, from, to, columns);
        graph->setData(keys, QVector<double>(keys.size(), 1.0), true);
    }
}

// The marks are drawn with the readings, for the range shown: they change in one step.
void TrendView::redrawAlarmMarks() {
    drawingStale_ = true;
    requestReplot();
}

// Drops all review data and returns to the live lines. The same rebuild order as showReview
// applies: graphs, then value range, then a fitted view.
void TrendView::leaveReview() {
    if (!reviewing_) return;
    Q_EMIT reviewChanging();
    reviewing_ = false;
    review_ = TrendSeries();
    reviewUtcOffsets_.clear();
    reviewRows_ = 0;
    reviewLines_.clear();
    reviewPath_.clear();
    showTitle();
    titleLabel->setToolTip(QString());
    liveButton->hide();
    resetButton->setEnabled(true);
    reviewMarks_.clear();
    redrawAlarmMarks();
    rebuildLineGraphs();
    rebuildGraph();
    showAll();
}

// Recomputes the value range from scratch from the shown data. With no values, the low stays at
// +infinity and the high at -infinity, and fitIfFollowing then leaves the value axis alone.
void TrendView::rebuildGraph() {
    valueLow_ = std::numeric_limits<double>::infinity();
    valueHigh_ = -std::numeric_limits<double>::infinity();
    const auto widen = [this](const TrendSeries& series) {
        const TrendSeries::Summary all = series.summary(0, series.size());
        if (!all.hasValue) return;
        valueLow_ = std::min(valueLow_, double(all.low));
        valueHigh_ = std::max(valueHigh_, double(all.high));
    };
    if (lineGraphs_.empty()) {
        widen(shownSeries());
    } else {
        for (const Line& line : shownLines()) widen(line.series);
    }
    drawingStale_ = true;
    refreshStatistics();
}

void TrendView::updateDrawing() {
    const QCPRange range = plot->xAxis->range();
    // At least 16 columns, even while the plot is tiny or not yet laid out.
    const int columns = std::max(plot->axisRect()->width(), 16);
    // Skipped when nothing is stale and the range and width are those last drawn.
    if (!drawingStale_ && range.lower == drawnFrom_ && range.upper == drawnTo_ &&
        columns == drawnColumns_)
        return;
    drawingStale_ = false;
    drawnFrom_ = range.lower;
    drawnTo_ = range.upper;
    drawnColumns_ = columns;
    const auto toVector = [](const std::vector<double>& v) {
        return QVector<double>(v.begin(), v.end());
    };
    const auto marks = [&toVector](QCPGraph* graph, const std::vector<double>& at, double y) {
        graph->setData(toVector(at), QVector<double>(qsizetype(at.size()), y), true);
    };
    if (lineGraphs_.empty()) {
        const TrendDrawing drawing = trendDrawing(shownSeries(), range.lower, range.upper, columns);
        drawnExact_ = drawing.exact;
        graph_->setData(toVector(drawing.keys), toVector(drawing.values), true);
        // Gap marks stand near the foot (0.03) and overload marks near the head (0.97) of the
        // 0-to-1 mark axis.
        marks(gapGraph_, drawing.gapMarks, 0.03);
        marks(overloadGraph_, drawing.overloadMarks, 0.97);
    } else {
        // Each line drawn as the one line is, from its own readings.
        drawnExact_ = true;
        const std::vector<Line>& lines = shownLines();
        for (std::size_t k = 0; k < lineGraphs_.size(); ++k) {
            const TrendDrawing drawing =
                trendDrawing(lines[k].series, range.lower, range.upper, columns);
            // The drawing counts as exact only if each line's drawing is.
            drawnExact_ = drawnExact_ && drawing.exact;
            lineGraphs_[k].values->setData(toVector(drawing.keys), toVector(drawing.values), true);
            const double step = kMarkStep * double(k % std::size_t(kLineColourCount));
            marks(lineGraphs_[k].gaps, drawing.gapMarks, 0.03 + step);
            marks(lineGraphs_[k].overloads, drawing.overloadMarks, 0.97 - step);
        }
    }
    drawAlarmMarks(range.lower, range.upper, columns);
    updateAccessibleName();
    rangeStatisticsLabel->setText(rangeStatisticsText());
    refreshCursorFigures();
}

// This counter and the three after it each refresh the drawing first, so they report what the
// current range shows.
int TrendView::plottedPoints() {
    updateDrawing();
    int points = graph_->dataCount();
    for (const LineGraphs& graphs : lineGraphs_) points += graphs.values->dataCount();
    return points;
}

int TrendView::gapMarks() {
    updateDrawing();
    int count = gapGraph_->dataCount();
    for (const LineGraphs& graphs : lineGraphs_) count += graphs.gaps->dataCount();
    return count;
}

int TrendView::overloadMarks() {
    updateDrawing();
    int count = overloadGraph_->dataCount();
    for (const LineGraphs& graphs : lineGraphs_) count += graphs.overloads->dataCount();
    return count;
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
    QString latest;
    if (lineGraphs_.empty()) {
        latest = latestText(shownSeries());
    } else {
        QStringList each;
        for (const Line& line : shownLines())
            each << tr("%1：%2").arg(line.name, latestText(line.series));
        latest = each.join(QStringLiteral("  "));
    }
    const QString name = tr("趋势图：%1 至 %2，最新读数 %3")
                             .arg(timeText(range.lower), timeText(range.upper), latest);
    // Set only when the text changes.
    if (plot->accessibleName() != name) plot->setAccessibleName(name);
}

bool TrendView::eventFilter(QObject* watched, QEvent* event) {
    // Leaving the plot hides the hover read-out, and the event still goes on to the base filter.
    if (watched == plot && event->type() == QEvent::Leave) pointAt(std::nullopt);
    if (watched != plot || event->type() != QEvent::KeyPress)
        return FrameControl::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
        // "=" is "+" without Shift on many keyboards, and "_" is "-" with Shift, so either form of
        // each key works.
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

// Moves by a share of the width: 0.1 of 600 s is 60 s. Because moveRange is not done through
// setTimeRange, following stops.
void TrendView::panTime(double fraction) {
    const QCPRange range = plot->xAxis->range();
    plot->xAxis->moveRange(range.size() * fraction);  // counts as the user's
    requestReplot();
}

// When another span is chosen, setSpan switches to All, which also resumes following and fits the
// view.
void TrendView::showAll() {
    if (span_ != TrendSpan::All) {
        setSpan(TrendSpan::All);
        return;
    }
    following_ = true;
    fitIfFollowing();
    requestReplot();
}

void TrendView::zoomTime(double factor) {
    plot->xAxis->scaleRange(factor, plot->xAxis->range().center());  // counts as the user's
    requestReplot();
}

// Keeps the box and the lines in step when called from code.
void TrendView::setStatisticLinesShown(bool shown) {
    if (linesBox->isChecked() != shown) linesBox->setChecked(shown);
    refreshStatistics();
    requestReplot();
}

// The flag marks the range change as the view's own, so the rangeChanged handler keeps following_.
void TrendView::setTimeRange(double lower, double upper) {
    settingRange_ = true;
    plot->xAxis->setRange(lower, upper);
    settingRange_ = false;
}

// Fits the time axis, and the value axis with it, to the shown readings, but only while following.
void TrendView::fitIfFollowing() {
    if (!following_) return;
    // The time all shown readings span: of the one series, or from the earliest first reading of
    // the lines to the newest last one.
    double first = std::numeric_limits<double>::infinity();
    double last = -std::numeric_limits<double>::infinity();
    const auto span = [&first, &last](const TrendSeries& series) {
        if (series.empty()) return;
        first = std::min(first, series.firstTime());
        last = std::max(last, series.lastTime());
    };
    if (lineGraphs_.empty()) {
        span(shownSeries());
    } else {
        for (const Line& line : shownLines()) span(line.series);
    }
    // With no readings, the last two seconds up to now are shown.
    if (first > last) {
        const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        setTimeRange(now - kMinimumSpanS, now);
        return;
    }
    if (span_ != TrendSpan::All) {
        // The window scrolls with the newest reading; the values are those in it, limits kept.
        const TimeRange window = windowRange(span_, first, last);
        // The right edge gets 2% more room, as in the All case.
        setTimeRange(window.from, window.to + (window.to - window.from) * 0.02);
        double low = std::numeric_limits<double>::infinity();
        double high = -low;
        const auto widen = [&](const TrendSeries& series) {
            const auto [from, to] = series.indexRange(window.from, window.to);
            const TrendSeries::Summary in = series.summary(from, to);
            if (!in.hasValue) return;
            low = std::min(low, double(in.low));
            high = std::max(high, double(in.high));
        };
        if (lineGraphs_.empty()) {
            widen(shownSeries());
        } else {
            for (const Line& line : shownLines()) widen(line.series);
        }
        for (const std::optional<double>& limit : {highLimit_, lowLimit_}) {
            if (!limit) continue;
            low = std::min(low, *limit);
            high = std::max(high, *limit);
        }
        if (low <= high) {
            // The margin is 10% of the span, at least 0.05 A. Values from 1.0 to 3.0 show as 0.8
            // to 3.2, and a single 2.0 shows as 1.95 to 2.05.
            const double margin = std::max((high - low) * 0.1, 0.05);
            plot->yAxis->setRange(low - margin, high + margin);
        }
        return;
    }
    // At least two seconds wide. A single reading at t = 100 s gives 98 s to 100.04 s.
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

// NaN readings leave the range unchanged.
void TrendView::widenValueRange(double value) {
    if (std::isnan(value)) return;
    valueLow_ = std::min(valueLow_, value);
    valueHigh_ = std::max(valueHigh_, value);
}

// Per-meter statistics under one caption: the whole recording while reviewing, or the earliest
// time any line started counting.
QString TrendView::severalLinesStatisticsText() const {
    QStringList parts;
    if (reviewing_) {
        parts << tr("整个记录");
    } else if (linesSinceMs_) {
        StatisticsCover since;
        since.what =
            QDateTime::fromMSecsSinceEpoch(*linesSinceMs_).toString(QStringLiteral("HH:mm:ss"));
        parts << coverText(since);
    }
    for (const Line& line : shownLines())
        parts << tr("%1：%2").arg(line.name, statisticsText(line.statistics));
    return parts.join(QLatin1Char('\n'));
}

// With several lines, the statistics are text only and the statistic lines are hidden. With one
// line, the lines follow the check box and the statistics' minimum, maximum and mean.
void TrendView::refreshStatistics() {
    if (!lineGraphs_.empty()) {
        statisticsLabel->setText(severalLinesStatisticsText());
        for (QCPItemStraightLine* line : {minLine_, maxLine_, meanLine_}) line->setVisible(false);
        return;
    }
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

// Draws at once rather than on the next turn of the event loop.
void TrendView::replotNow() {
    plot->replot(QCustomPlot::rpImmediateRefresh);
}

// Readings that arrived while the view was hidden queued no replot, so the view is brought up to
// date here.
void TrendView::showEvent(QShowEvent* event) {
    FrameControl::showEvent(event);
    // Points came in while hidden; draw them once now.
    refreshStatistics();
    fitIfFollowing();
    requestReplot();
}

// One line of statistics: minimum, maximum, mean and count. An unmeasured count is added only when
// there is one, then the time covered.
QString TrendView::statisticsText(const ReadingStatistics& statistics) {
    QString text = tr("最小 %1  最大 %2  平均 %3  读数 %4")
                       .arg(amperesShown(statistics.minimum()), amperesShown(statistics.maximum()),
                            amperesShown(statistics.mean()))
                       .arg(statistics.count());
    if (statistics.unmeasuredCount() > 0)
        text += tr("（过载/无值 %1）").arg(statistics.unmeasuredCount());
    return text + tr("  时长 %1").arg(durationText(statistics.durationMs()));
}

// Returns what QCustomPlot's savePng reports for this path.
bool TrendView::savePng(const QString& path) {
    return plot->savePng(path);
}
