#pragma once

#include "session/reading_sink.h"

class MeterFleet;
class ServeServer;

// Keeps what the server tells of one meter of the fleet (its reading, statistics, link, alarm,
// last hour) and has every page told at once.
class ServeSink : public ReadingSink {
  public:
    ServeSink(ServeServer& server, const MeterFleet& fleet, int index, bool alarmsWatched);

    void readingArrived(const Reading& reading, const ReadingTime& at) override;
    void linkChanged(bool linked, const QString& device) override;
    void alarmEvent(const AlarmEventRow& row) override;
    // The broker's queue has dropped this many of the meter's readings in all.
    void setDroppedReadings(qint64 total);

  private:
    void takeName();

    ServeServer& server_;
    const MeterFleet& fleet_;
    int index_;
};
