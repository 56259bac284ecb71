#include "ui/curve_chart.h"

#include <QChart>
#include <QEvent>
#include <QLegend>
#include <QLineSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace {
constexpr int kPoints = kCurveLength;
}

CurveChart::CurveChart(QWidget* parent) : QChartView(parent) {
    auto* c = new QChart();
    c->legend()->hide();
    c->setMargins(QMargins(4, 4, 8, 4));
    axisX_ = new QValueAxis(c);
    axisX_->setRange(0, kPoints - 1);
    axisX_->setTickCount(11);
    axisX_->setLabelsVisible(false);  // the bottom carries no labels
    axisY_ = new QValueAxis(c);
    axisY_->setRange(0, 1);
    axisY_->setLabelFormat(QStringLiteral("%.4g"));
    c->addAxis(axisX_, Qt::AlignBottom);
    c->addAxis(axisY_, Qt::AlignLeft);
    setChart(c);
    setRenderHint(QPainter::Antialiasing);
}

void CurveChart::open() {
    if (!collecting_) {
        collecting_ = true;
        resetNewestToZero(samples_);
    }
    setData(samples_);
    titledSample_.reset();
    setTitle(curveOpeningTitle());
}

void CurveChart::addReading(const Reading& reading) {
    const CurvePoint sample = curveSample(reading);
    pushSample(samples_, sample);
    titledSample_ = sample;
    setTitle(curveTitle(sample));
    setData(samples_);
}

void CurveChart::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange && titledSample_) {
        setTitle(curveTitle(*titledSample_));
    }
    QChartView::changeEvent(event);
}

void CurveChart::setData(const CurveSamples& samples) {
    values_.clear();
    values_.reserve(samples.size());
    for (const CurvePoint& p : samples) {
        if (p.kind == CurvePoint::Value) {
            values_.emplace_back(p.value);
        } else {
            values_.emplace_back(std::nullopt);
        }
    }
    redraw();
}

void CurveChart::setTitle(const QString& title) {
    title_ = title;
    setAccessibleName(title);
    // The chart renders its title as rich text, which would fold the runs of spaces that set
    // the title's parts apart; keep them.
    QString shown = title.toHtmlEscaped();
    shown.replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
    chart()->setTitle(shown);
}

void CurveChart::redraw() {
    // Split the values into unbroken runs; each run is one line of the same look.
    std::vector<QList<QPointF>> runs;
    bool inRun = false;
    double low = 0, high = 0;
    bool any = false;
    for (int i = 0; i < int(values_.size()); ++i) {
        const auto& v = values_[std::size_t(i)];
        if (!v || !std::isfinite(*v)) {
            inRun = false;
            continue;
        }
        if (!inRun) runs.emplace_back();
        inRun = true;
        runs.back().append(QPointF(i, *v));
        low = any ? std::min(low, *v) : *v;
        high = any ? std::max(high, *v) : *v;
        any = true;
    }
    while (runs_.size() < runs.size()) {
        auto* s = new QLineSeries();
        s->setPointsVisible(true);
        if (!runs_.empty()) s->setPen(runs_.front()->pen());
        chart()->addSeries(s);
        s->attachAxis(axisX_);
        s->attachAxis(axisY_);
        if (!runs_.empty()) s->setColor(runs_.front()->color());
        runs_.push_back(s);
    }
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        runs_[i]->replace(i < runs.size() ? runs[i] : QList<QPointF>());
    }
    if (!any) {
        low = 0;
        high = 1;
    }
    if (high - low < 1e-9 && high == 0) {
        high = 1;
    } else if (high - low < 1e-9) {
        const double pad = std::max(std::abs(high) * 0.1, 0.001);
        low -= pad;
        high += pad;
    }
    axisY_->setRange(low, high);
    axisY_->applyNiceNumbers();
}
