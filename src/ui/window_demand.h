#pragma once

#include "analysis/rolling_demand.h"

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class MeterFleet;
class OverviewPanel;
class StatusPanel;

// Each meter's rolling 15-minute demand in the window: a short text on its overview place and,
// for the meter the views show, in the status frame. A sink per session keeps the meter's
// window of readings (the file analysis' rules, as the broker's demand has them); the texts are
// said again when the language changes.
class WindowDemand : public QObject {
    Q_OBJECT
  public:
    WindowDemand(StatusPanel& status, OverviewPanel& overview, QObject* parent = nullptr);
    ~WindowDemand() override;

    // The meters shown from now; nullptr before the fleet goes.
    void useFleet(MeterFleet* fleet);
    void setViewedMeter(int index);

    // "15分钟需量：12.34 A" (the status frame) and "需量 12.34 A" (an overview place): "--" before
    // a measured reading, "≥" before the figure when an overload was among the readings (a lower
    // bound), and "*" after it while the readings cover under 90 % of the 15 minutes.
    [[nodiscard]] static QString statusText(const RollingFigures& figures);
    [[nodiscard]] static QString placeText(const RollingFigures& figures);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    class Sink;
    void show(int index);
    void showAll();
    void leaveFleet();

    StatusPanel& status_;
    OverviewPanel& overview_;
    MeterFleet* fleet_ = nullptr;
    std::vector<std::unique_ptr<Sink>> sinks_;  // by the fleet's index
    int viewed_ = 0;
};
