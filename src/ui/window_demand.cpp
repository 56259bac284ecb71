/*
 * Keeps one rolling-demand sink per session of the current fleet and turns each sink's figures
 * into text. The overview panel gets every meter's text, and the status panel gets only the viewed
 * meter's. useFleet detaches and drops the old sinks before it attaches one new sink per session,
 * so a sink's position in sinks_ is always its fleet index. Each reading updates its sink's
 * figures and then re-shows only that meter; a language change re-shows every meter.
 */
#include "ui/window_demand.h"

#include "session/meter_fleet.h"
#include "session/meter_session.h"
#include "session/rolling_demand_sink.h"
#include "ui/overview_panel.h"
#include "ui/status_panel.h"

#include <QEvent>
#include <cmath>

class WindowDemand::Sink : public RollingDemandSink {
  public:
    Sink(WindowDemand& owner, int index) : owner_(owner), index_(index) {}
    // The base class takes the reading first, so show() reads figures that already include it.
    void readingArrived(const Reading& reading, const ReadingTime& at) override {
        RollingDemandSink::readingArrived(reading, at);
        owner_.show(index_);
    }

  private:
    WindowDemand& owner_;
    int index_;
};

namespace {

[[nodiscard]] QString demandFigure(const RollingFigures& figures) {
    // A NaN demand means no measured reading yet; it shows as "--" with no overload or coverage
    // marks.
    if (std::isnan(figures.demandA)) return QStringLiteral("--");
    QString text = QString::number(figures.demandA, 'f', 2) + QStringLiteral(" A");
    // Example: demandA 12.3 with overRange set and incomplete coverage gives "≥12.30 A*".
    if (figures.overRange) text.prepend(QStringLiteral("≥"));
    if (!figures.complete()) text += QLatin1Char('*');
    return text;
}

}  // namespace

WindowDemand::WindowDemand(StatusPanel& status, OverviewPanel& overview, QObject* parent)
    : QObject(parent), status_(status), overview_(overview) {
    // Watching the status panel's events is how a language change reaches eventFilter.
    status_.installEventFilter(this);
}

WindowDemand::~WindowDemand() {
    leaveFleet();
}

QString WindowDemand::statusText(const RollingFigures& figures) {
    return tr("15分钟需量：%1").arg(demandFigure(figures));
}

QString WindowDemand::placeText(const RollingFigures& figures) {
    return tr("需量 %1").arg(demandFigure(figures));
}

void WindowDemand::useFleet(MeterFleet* fleet) {
    if (fleet == fleet_) return;
    leaveFleet();
    fleet_ = fleet;
    // Every fleet change, including to nullptr, sends the view back to the first meter.
    viewed_ = 0;
    if (!fleet_) return;
    for (int index = 0; index < fleet_->size(); ++index) {
        sinks_.push_back(std::make_unique<Sink>(*this, index));
        fleet_->session(index).attach(sinks_.back().get());
    }
    showAll();
}

void WindowDemand::leaveFleet() {
    if (fleet_) {
        // Detaching uses the same indices the sinks were attached with, so the old fleet must
        // still exist here.
        for (int index = 0; index < int(sinks_.size()); ++index)
            fleet_->session(index).detach(sinks_[std::size_t(index)].get());
    }
    sinks_.clear();
    fleet_ = nullptr;
}

void WindowDemand::setViewedMeter(int index) {
    viewed_ = index;
    // An index outside the sinks is still stored; it shows nothing until a fleet with that meter
    // arrives.
    if (index >= 0 && index < int(sinks_.size())) show(index);
}

void WindowDemand::show(int index) {
    // The index must lie within sinks_, as each sink's own index and the callers' loops guarantee.
    const RollingFigures& figures = sinks_[std::size_t(index)]->figures();
    overview_.showDemand(index, placeText(figures), statusText(figures));
    if (index == viewed_) status_.showDemand(statusText(figures));
}

void WindowDemand::showAll() {
    for (int index = 0; index < int(sinks_.size()); ++index) show(index);
    // With no sinks, the status text is cleared rather than left on the previous fleet's figure.
    if (sinks_.empty()) status_.showDemand(QString());
}

bool WindowDemand::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &status_ && event->type() == QEvent::LanguageChange) showAll();
    // The event is passed on and never consumed.
    return QObject::eventFilter(watched, event);
}
