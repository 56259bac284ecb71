#pragma once

#include "protocol/reading.h"
#include "storage/alarm_events.h"

#include <QDateTime>
#include <QString>

// When a live reading arrived: the clock time it is shown and recorded with, and the
// milliseconds on the session's steady clock (shared by every meter of a fleet; the wall clock
// may jump).
struct ReadingTime {
    QDateTime wall;
    qint64 sessionMs = 0;
};

// Something that takes what a MeterSession hands on: a view, standard output, a broker. A live
// reading passes the session's stages in one order: into the recording, into the statistics, to
// every sink (in the order attached), and then to the limits, whose events come back to every
// sink through alarmEvent. So a sink that shows the statistics shows them with this reading
// counted, and an alarm event always follows the reading that caused it. A sink must not detach
// itself from inside a call.
class ReadingSink {
  public:
    virtual ~ReadingSink() = default;

    virtual void readingArrived(const Reading& reading, const ReadingTime& at) = 0;
    // The meter was found on device (linked) or lost from it.
    virtual void linkChanged(bool linked, const QString& device) {
        (void)linked;
        (void)device;
    }
    // The session's limits saw an alarm start or end, a silence, or a limit out of reach.
    virtual void alarmEvent(const AlarmEventRow& row) { (void)row; }
};
