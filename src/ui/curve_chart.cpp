#include "ui/curve_chart.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The look the curve always had: a white plate with rounded corners on the panel's face, a blue
// line with a dot on each sample, light grey gridlines.
const QColor kLineColor(0x20, 0x9f, 0xdf);
const QColor kGridColor(0xe2, 0xe2, 0xe2);
const QColor kAxisColor(0xd6, 0xd6, 0xd6);
const QColor kLabelColor(0x40, 0x40, 0x44);
const QMargins kPlateMargins(8, 9, 11, 10);  // pixels between the widget's edges and the plate
constexpr int kPlateRadius = 6;
constexpr int kMinReplotPauseMs = 40;
// Room around the plotting area inside the plate: the value labels at the left, the ticks below.
const QMargins kAxisMargins(22, 5, 8, 12);

// The panel's face around the white plate the title and the axes sit on. Drawn into the buffer
// of the layers that do not change with a reading, so a redraw does not fill the face again.
class ChartPlate : public QCPLayerable {
  public:
    ChartPlate(QCustomPlot* plot, QColor face)
        : QCPLayerable(plot, QStringLiteral("background")), face_(face) {}

  protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override {
        painter->setAntialiasing(true);
    }
    void draw(QCPPainter* painter) override {
        painter->fillRect(mParentPlot->viewport(), face_);
        painter->setPen(Qt::NoPen);
        painter->setBrush(Qt::white);
        painter->drawRoundedRect(plate(), kPlateRadius, kPlateRadius);
    }

  private:
    [[nodiscard]] QRect plate() const {
        return mParentPlot->viewport().marginsRemoved(kPlateMargins);
    }
    QColor face_;
};

// The dot on each sample, drawn once: 51 small antialiased ellipses per redraw cost more than
// the rest of the line.
QPixmap sampleDot() {
    constexpr int kSize = 7;
    QPixmap dot(kSize, kSize);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kLineColor);
    painter.drawEllipse(QRectF(0.5, 0.5, kSize - 1, kSize - 1));
    return dot;
}

// The title: one line whose height is measured once. Qt's text element measures its text at
// every replot to size itself, shaping the text once more than drawing it does; a new reading
// changes the text but never the line's height.
class TitleElement : public QCPTextElement {
  public:
    TitleElement(QCustomPlot* plot, const QFont& font) : QCPTextElement(plot, QString(), font) {
        setMargins(QMargins(0, 4, 0, 4));
        // Measured on a title of the same make, Chinese included, as the element would.
        height_ = QFontMetrics(font)
                      .boundingRect(0, 0, 0, 0, Qt::TextDontClip,
                                    curveOpeningTitle() + QStringLiteral("(单位)"))
                      .height() +
                  mMargins.top() + mMargins.bottom();
    }

  protected:
    [[nodiscard]] QSize minimumOuterSizeHint() const override { return {0, height_}; }
    [[nodiscard]] QSize maximumOuterSizeHint() const override { return {QWIDGETSIZE_MAX, height_}; }

  private:
    int height_ = 0;
};

void styleAxis(QCPAxis* axis, const QFont& font) {
    axis->setBasePen(QPen(kAxisColor));
    axis->setTickPen(QPen(kAxisColor));
    axis->setTickLengthIn(0);
    axis->setTickLengthOut(5);
    axis->setSubTicks(false);
    axis->setTickLabelFont(font);
    axis->setTickLabelColor(kLabelColor);
    axis->grid()->setPen(QPen(kGridColor));
    axis->grid()->setZeroLinePen(Qt::NoPen);
}

}  // namespace

CurveChart::CurveChart(QWidget* parent) : QCustomPlot(parent) {
    setFocusPolicy(Qt::TabFocus);  // the last stop of the window's tab order
    // Readings never rearrange the layout, so tick labels are drawn once into pixmaps and reused.
    setPlottingHints(QCP::phCacheLabels | QCP::phFastPolylines);
    // It paints every pixel of itself, so the frame beneath is not repainted with each reading.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setBackground(Qt::NoBrush);  // the plate layer paints every pixel
    new ChartPlate(this, palette().color(QPalette::Button));

    const QFont font = QApplication::font();  // the plate's texts are in the desktop's face
    plotLayout()->setMargins(kPlateMargins);
    // Fixed room for the axes: a reading never moves the plotting area.
    axisRect()->setAutoMargins(QCP::msNone);
    axisRect()->setMargins(kAxisMargins);
    plotLayout()->insertRow(0);
    titleElement_ = new TitleElement(this, font);
    titleElement_->setTextColor(kLabelColor);
    plotLayout()->addElement(0, 0, titleElement_);

    // The bottom spans the 51 samples with a gridline every fifth and carries no labels.
    auto xTicker = QSharedPointer<QCPAxisTickerFixed>::create();
    xTicker->setTickStep(5);
    xTicker->setScaleStrategy(QCPAxisTickerFixed::ssNone);
    xAxis->setTicker(xTicker);
    xAxis->setRange(0, kCurveLength - 1);
    xAxis->setTickLabels(false);
    styleAxis(xAxis, font);
    auto yTicker = QSharedPointer<QCPAxisTickerFixed>::create();
    yTicker->setScaleStrategy(QCPAxisTickerFixed::ssNone);
    yAxis->setTicker(yTicker);
    yAxis->setNumberFormat(QStringLiteral("g"));
    yAxis->setNumberPrecision(4);
    styleAxis(yAxis, font);
    yTicker->setTickStep(range_.step);
    yAxis->setRange(range_.lower, range_.upper);

    // The line and the title, the only parts a reading changes, are drawn on a layer of their
    // own above everything else; a reading redraws that layer alone while the plate, the grid and
    // the axes stay as they were drawn.
    layer(QStringLiteral("overlay"))->setMode(QCPLayer::lmLogical);
    addLayer(QStringLiteral("live"), layer(QStringLiteral("overlay")), QCustomPlot::limAbove);
    liveLayer_ = layer(QStringLiteral("live"));
    liveLayer_->setMode(QCPLayer::lmBuffered);
    titleElement_->setLayer(liveLayer_);

    line_ = addGraph();
    line_->setLayer(liveLayer_);
    line_->setLineStyle(QCPGraph::lsLine);
    line_->setPen(QPen(kLineColor, 2));
    line_->setScatterStyle(QCPScatterStyle(sampleDot()));

    replotTimer_.setSingleShot(true);
    connect(&replotTimer_, &QTimer::timeout, this, [this] {
        if (replotWanted_) scheduleReplot();
    });
}

void CurveChart::open() {
    if (!collecting_) {
        collecting_ = true;
        emptyNewest(samples_);
    }
    setData(samples_);
    titledSample_.reset();
    setTitle(curveOpeningTitle());
    wholeReplotWanted_ = true;
    scheduleReplot();
}

void CurveChart::addReading(const Reading& reading) {
    const CurvePoint sample = curveSample(reading);
    pushSample(samples_, sample);
    titledSample_ = sample;
    setTitle(curveTitle(sample));
    setData(samples_);
    scheduleReplot();
}

void CurveChart::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        if (titledSample_) {
            setTitle(curveTitle(*titledSample_));
            scheduleReplot();
        } else {
            nameForScreenReaders();
        }
    }
    QCustomPlot::changeEvent(event);
}

void CurveChart::setData(const CurveSamples& samples) {
    values_.clear();
    values_.reserve(samples.size());
    QVector<double> keys(int(samples.size()));
    QVector<double> values(int(samples.size()));
    for (int i = 0; i < int(samples.size()); ++i) {
        const CurvePoint& p = samples[std::size_t(i)];
        keys[i] = i;
        if (p.kind == CurvePoint::Value) {
            values_.emplace_back(p.value);
            values[i] = p.value;
        } else {
            values_.emplace_back(std::nullopt);
            values[i] = std::numeric_limits<double>::quiet_NaN();  // the line breaks here
        }
    }
    line_->setData(keys, values, true);

    // Set only when it changes, so a reading within the range costs the axes nothing.
    const CurveValueRange range = curveValueRange(samples);
    if (range != range_) {
        range_ = range;
        qSharedPointerCast<QCPAxisTickerFixed>(yAxis->ticker())->setTickStep(range.step);
        yAxis->setRange(range.lower, range.upper);
        wholeReplotWanted_ = true;
    }
}

void CurveChart::setTitle(const QString& title) {
    title_ = title;
    nameForScreenReaders();
    // Drawn as plain text, so the runs of spaces that set the title's parts apart stay.
    titleElement_->setText(title);
}

// A screen reader hears what the chart is, and as its description the newest value the title
// states, in plain words; the title a view opens with states no reading, so it is not said.
void CurveChart::nameForScreenReaders() {
    const QString name = QCoreApplication::translate("CurveChart", "电流曲线");
    if (accessibleName() != name) setAccessibleName(name);
    const QString description =
        titledSample_ ? title_.simplified() : QCoreApplication::translate("CurveChart", "无读数");
    if (accessibleDescription() != description) setAccessibleDescription(description);
}

void CurveChart::scheduleReplot() {
    // The first request redraws at once; later ones wait for the end of the pause after it.
    if (replotTimer_.isActive()) {
        replotWanted_ = true;
        return;
    }
    replotWanted_ = false;
    if (wholeReplotWanted_) {
        wholeReplotWanted_ = false;
        replot(QCustomPlot::rpQueuedReplot);
    } else {
        liveLayer_->replot();  // a whole replot instead while the layers' buffers are not set up
    }
    // A screen refresh, and no less than kMinReplotPauseMs: a meter reads twice a second, only
    // one that floods the line comes near this, and a curve redrawn faster looks no different
    // but costs a few percent of a core.
    const QScreen* s = screen();
    const double hz = s && s->refreshRate() > 1 ? s->refreshRate() : 60.0;
    replotTimer_.start(std::max(kMinReplotPauseMs, int(std::lround(1000.0 / hz))));
}
