#pragma once

#include "session/reading_sink.h"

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

// The trend of every reading at its clock time; a lost meter breaks its line.
class TrendSink : public ReadingSink {
  public:
    explicit TrendSink(TrendView& trend) : trend_(trend) {}
    void readingArrived(const Reading& reading, const ReadingTime& at) override;
    void linkChanged(bool linked, const QString& device) override;

  private:
    TrendView& trend_;
};

// One meter of several: its line in the trend and its place in the overview, whichever meter the
// other views show.
class FleetMeterSink : public ReadingSink {
  public:
    FleetMeterSink(TrendView& trend, OverviewPanel& overview, const MeterSession& session,
                   int index)
        : trend_(trend), overview_(overview), session_(session), index_(index) {}
    void readingArrived(const Reading& reading, const ReadingTime& at) override;
    void linkChanged(bool linked, const QString& device) override;

  private:
    TrendView& trend_;
    OverviewPanel& overview_;
    const MeterSession& session_;
    int index_;
};
