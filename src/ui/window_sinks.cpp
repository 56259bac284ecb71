/*
 * Each sink hands a session's readings and link changes to views it only holds references to.
 * MeterViewSink feeds one meter's trend line and overview slot.
 */
#include "ui/window_sinks.h"

#include "present/reading_statistics.h"
#include "session/meter_session.h"
#include "ui/curve_chart.h"
#include "ui/overview_panel.h"
#include "ui/readout_widget.h"
#include "ui/trend_view.h"

void ReadoutSink::readingArrived(const Reading& reading, const ReadingTime& at) {
    (void)at;
    // Stored before the readout is shown, so the shown callback already sees the new byte through
    // lastStatusByte().
    lastStatusByte_ = reading.statusByte;
    readout_.showReading(reading);
    if (shown) shown();
}

void ReadoutSink::linkChanged(bool linked, const QString& device) {
    (void)device;
    // Only a lost link changes the readout; after relinking it waits for the next reading.
    if (!linked) readout_.showNoReading();
}

void CurveSink::readingArrived(const Reading& reading, const ReadingTime& at) {
    (void)at;
    if (curve_.isCollecting()) curve_.addReading(reading);
}

void MeterViewSink::readingArrived(const Reading& reading, const ReadingTime& at) {
    trend_.addLineReading(line_, trend_.liveTimeS(at.wall, at.sessionMs), measuredAmperes(reading),
                          reading.isOverload());
    overview_.showReading(index_, reading);
    overview_.showStatistics(index_, session_.statistics());
}

void MeterViewSink::linkChanged(bool linked, const QString& device) {
    (void)device;
    overview_.showLinked(index_, linked);
    // Shown as a break in the trend; in a recording as the time between the rows either side.
    if (!linked) trend_.markLineBreak(line_);
}
