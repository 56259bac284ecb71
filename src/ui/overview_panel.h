#pragma once

#include "present/reading_statistics.h"
#include "present/readout_plan.h"
#include "present/segments.h"
#include "protocol/reading.h"
#include "ui/controls.h"

#include <QRect>
#include <QStringList>
#include <QWidget>
#include <array>
#include <utility>
#include <vector>

// The seven-segment figure of the readout (four digits, three points, the minus bar) drawn to
// this widget's size: the same boxes as the big readout's, scaled, the same colours, lit bars
// above unlit ones. The unit and AC/DC are not part of it.
class OverviewReadout : public QWidget {
    Q_OBJECT
  public:
    explicit OverviewReadout(QWidget* parent);

    void showPlan(const ReadoutPlan& plan);
    // No live reading: four dashes, no point, no minus bar.
    void showNoReading();

    // Width over height of the figure.
    [[nodiscard]] static double aspectRatio();
    // Where each box is drawn, in this widget's pixels.
    [[nodiscard]] QRect segmentRect(Segment segment, int position) const;
    [[nodiscard]] QRect pointRect(int k) const;
    [[nodiscard]] QRect minusBarRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    [[nodiscard]] QRect toPixels(const QRect& twips) const;

    std::array<int, 4> codes_{kSymbolMinus, kSymbolMinus, kSymbolMinus, kSymbolMinus};
    int litPoint_ = -1;
    bool minus_ = false;
};

class OverviewPlace;

// 总览: every meter's place side by side (a grid of up to 10: 1-3 in a row, 4 in 2x2, 5-6 in 2x3,
// 7-8 in two rows of 4, 9-10 in three rows of 4), each with the meter's name, its link lamp, its
// readout (seven segments like the big readout, drawn smaller), AC/DC and the unit, and min / max
// / mean of its readings. A meter not linked shows dashes and 未连接 in its own place. A place may
// be outlined red with a short text while that meter is in alarm.
//
// The panel only shows what it is told: whoever owns the meters' sessions hands on their link
// changes, readings, period ends and statistics by index.
class OverviewPanel : public FrameControl {
    Q_OBJECT
  public:
    explicit OverviewPanel(QWidget* parent);

    // One place per name, in order; resets all places.
    void setMeters(const QStringList& names);
    void renameMeter(int index, const QString& name);
    // false: dashes and 未连接, statistics kept. true: the digits wait for the first reading.
    void showLinked(int index, bool linked);
    void showReading(int index, const Reading& reading);
    // The meter answered a period: one blink of its lamp, green while linked, black while not.
    void blinkLamp(int index);
    void showStatistics(int index, const ReadingStatistics& statistics);
    // Empty text: no alarm.
    void showAlarm(int index, const QString& text);
    // The meter's rolling demand, a short line at the foot of its place, and its longer words
    // as the line's tip.
    void showDemand(int index, const QString& text, const QString& tip);
    [[nodiscard]] int meterCount() const;
    // The place's widget, for tests and screenshots; nullptr for an index out of range.
    [[nodiscard]] QWidget* placeOf(int index) const;

    // Columns and rows of the grid for count places.
    [[nodiscard]] static std::pair<int, int> gridFor(int count);

  protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void layoutPlaces();
    [[nodiscard]] OverviewPlace* place(int index) const;

    std::vector<OverviewPlace*> places_;
};
