#pragma once

#include "session/reading_sink.h"

#include <functional>

class CurveChart;
class MeterSession;
class OverviewPanel;
class ReadoutPanel;
class TrendView;

// The window's views as sinks of its meter session. Each passes a reading to the one view it
// feeds; the window attaches them in the order the views were always fed: readout, curve, trend.

// The seven-segment readout: every reading, and "no reading" once the meter is lost. It keeps
// the last reading's status byte: the readout shows 0 under it when its view opens.
class ReadoutSink : public ReadingSink {
  public:
    explicit ReadoutSink(ReadoutPanel& readout) : readout_(readout) {}
    void readingArrived(const Reading& reading, const ReadingTime& at) override;
    void linkChanged(bool linked, const QString& device) override;
    [[nodiscard]] int lastStatusByte() const { return lastStatusByte_; }
    // Called once each reading is shown.
    std::function<void()> shown;

  private:
    ReadoutPanel& readout_;
    int lastStatusByte_ = 0x22;
};

// The live curve, while its view collects.
class CurveSink : public ReadingSink {
  public:
    explicit CurveSink(CurveChart& curve) : curve_(curve) {}
    void readingArrived(const Reading& reading, const ReadingTime& at) override;

  private:
    CurveChart& curve_;
};

// One meter of the fleet: its line in the trend and its place in the overview, whichever meter
// the other views show. A fleet of one feeds the trend's one line (TrendView::kOneLine) and has no
// place in the overview.
class MeterViewSink : public ReadingSink {
  public:
    MeterViewSink(TrendView& trend, OverviewPanel& overview, const MeterSession& session, int index,
                  int line)
        : trend_(trend), overview_(overview), session_(session), index_(index), line_(line) {}
    void readingArrived(const Reading& reading, const ReadingTime& at) override;
    void linkChanged(bool linked, const QString& device) override;

  private:
    TrendView& trend_;
    OverviewPanel& overview_;
    const MeterSession& session_;
    int index_;
    int line_;
};
