#pragma once

#include "protocol/reading.h"

#include <QDateTime>
#include <QString>

// When a live reading arrived: the clock time it is shown and recorded with, and the
// milliseconds since its session began (a steady clock: the wall clock may jump).
struct ReadingTime {
    QDateTime wall;
    qint64 sessionMs = 0;
};

// Something that takes the live readings of a MeterSession: a view, standard output, a broker.
// The session calls every attached sink in the order they were attached, on its own thread, once
// the reading is in the recording and the statistics, so a sink that shows the statistics shows
// them with this reading counted. A sink must not detach itself from inside a call.
class ReadingSink {
  public:
    virtual ~ReadingSink() = default;

    virtual void readingArrived(const Reading& reading, const ReadingTime& at) = 0;
    // The meter was found on device (linked) or lost from it.
    virtual void linkChanged(bool linked, const QString& device) {
        (void)linked;
        (void)device;
    }
};
