#pragma once

#include "app/controls.h"

#include <QChartView>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QLineSeries;
class QValueAxis;

// The live-curve chart: one series of up to 51 points joined by a line, point 0 at the left end,
// a title, no legend and no labels along the bottom. A point without a value is not drawn and
// breaks the line there. It keeps what it was given (data, labels, title, legend switch) so the
// window and the tests can read it back.
class CurveChart : public QChartView {
  public:
    explicit CurveChart(QWidget* parent);
    TwipPlacement twips{this};

    void setLegendVisible(bool on);
    [[nodiscard]] bool legendVisible() const { return legendOn_; }
    void setLineChart();  // the one chart type the curve uses: two-dimensional line
    void setData(const std::vector<std::optional<double>>& values);
    [[nodiscard]] const std::vector<std::optional<double>>& data() const { return values_; }
    void setPointLabel(int point, const QString& label);  // points count from 1
    [[nodiscard]] QString pointLabel(int point) const;
    void setTitle(const QString& title);
    [[nodiscard]] QString title() const { return title_; }

  private:
    void redraw();
    std::vector<std::optional<double>> values_;
    QStringList labels_;
    std::vector<QLineSeries*> runs_;  // one per unbroken run of values, drawn alike
    QValueAxis* axisX_ = nullptr;
    QValueAxis* axisY_ = nullptr;
    QString title_;
    bool legendOn_ = false;
};
