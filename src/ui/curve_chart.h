#pragma once

#include "core/curve_math.h"
#include "core/reading.h"
#include "ui/controls.h"

#include <QChartView>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QLineSeries;
class QValueAxis;

// The live curve: the newest 51 readings in amperes, newest at the left end, drawn as one line
// with a title that states the newest value, no legend and no labels along the bottom. A point
// without a value (an overload) is not drawn and breaks the line there. Its accessible name is its
// title; the title follows the language.
class CurveChart : public QChartView {
  public:
    explicit CurveChart(QWidget* parent);
    TwipPlacement twips{this};

    // The view opens: unless it was already collecting, its 20 newest samples restart at 0.
    void open();
    // The view closes: readings no longer add samples.
    void close() { collecting_ = false; }
    [[nodiscard]] bool isCollecting() const { return collecting_; }
    // A live reading while open: a sample in at the left, the oldest out at the right.
    void addReading(const Reading& reading);

    [[nodiscard]] const CurveSamples& samples() const { return samples_; }
    [[nodiscard]] const std::vector<std::optional<double>>& data() const { return values_; }
    [[nodiscard]] QString title() const { return title_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void setData(const CurveSamples& samples);
    void setTitle(const QString& title);
    void redraw();

    CurveSamples samples_;
    bool collecting_ = false;
    std::vector<std::optional<double>> values_;
    std::vector<QLineSeries*> runs_;  // one per unbroken run of values, drawn alike
    QValueAxis* axisX_ = nullptr;
    QValueAxis* axisY_ = nullptr;
    QString title_;
    std::optional<CurvePoint> titledSample_;  // the sample the title states, none when opening
};
