#pragma once

#include "present/curve_math.h"
#include "protocol/reading.h"
#include "ui/controls.h"

#include <QString>
#include <QTimer>
#include <optional>
#include <vector>

// QCustomPlot's header is written with Qt's keywords, which this project turns off; lend them to
// it alone.
#define signals Q_SIGNALS
#define slots Q_SLOTS
#define emit Q_EMIT
#define foreach Q_FOREACH
#include <qcustomplot.h>
#undef signals
#undef slots
#undef emit
#undef foreach

// The live curve: the newest 51 readings in amperes, newest at the left end, drawn as one line
// with a title that states the newest value, no legend and no labels along the bottom. A point
// without a value (an overload, or a place not read since the view opened) is not drawn and
// breaks the line there. Its accessible name is its
// title; the title follows the language.
class CurveChart : public QCustomPlot {
  public:
    explicit CurveChart(QWidget* parent);
    TwipPlacement twips{this};

    // The view opens: unless it was already collecting, its 20 newest places are emptied.
    void open();
    // The view closes: readings no longer add samples.
    void close() { collecting_ = false; }
    [[nodiscard]] bool isCollecting() const { return collecting_; }
    // A live reading while open: a sample in at the left, the oldest out at the right.
    void addReading(const Reading& reading);

    [[nodiscard]] const CurveSamples& samples() const { return samples_; }
    [[nodiscard]] const std::vector<std::optional<double>>& data() const { return values_; }
    [[nodiscard]] QString title() const { return title_; }
    // The element that draws the title, and the line of samples.
    [[nodiscard]] const QCPTextElement* titleElement() const { return titleElement_; }
    [[nodiscard]] const QCPGraph* line() const { return line_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void setData(const CurveSamples& samples);
    void setTitle(const QString& title);
    void nameForScreenReaders();
    // Asks for one redraw; readings that come faster than the screen refreshes share it.
    void scheduleReplot();

    CurveSamples samples_;
    bool collecting_ = false;
    std::vector<std::optional<double>> values_;
    QString title_;
    QCPTextElement* titleElement_ = nullptr;
    QCPGraph* line_ = nullptr;
    QCPLayer* liveLayer_ = nullptr;  // the line and the title
    CurveValueRange range_;
    QTimer replotTimer_;  // one screen refresh from the last replot
    bool replotWanted_ = false;
    bool wholeReplotWanted_ = true;  // the axes moved or the view opened: redraw every layer
    std::optional<CurvePoint> titledSample_;  // the sample the title states, none when opening
};
