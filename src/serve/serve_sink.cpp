/*
 * Feeds one fleet meter's session events into the server's shared list of served meters. The
 * constructor makes sure the meter's slot exists and fills it, and each event then rewrites that
 * slot. Every change except the dropped count ends in meterChanged, so the pages hear of it. The
 * slot is looked up by fleet index on each call rather than held, because another sink's resize
 * may move the vector's elements.
 */
#include "serve_sink.h"

#include "serve/serve_server.h"
#include "session/meter_fleet.h"

ServeSink::ServeSink(ServeServer& server, const MeterFleet& fleet, int index, bool alarmsWatched)
    : server_(server), fleet_(fleet), index_(index) {
    std::vector<ServedMeter>& meters = server_.meters();
    // Grows the list to reach this index; sinks made out of index order leave default slots before
    // their own.
    if (int(meters.size()) <= index) meters.resize(std::size_t(index) + 1);
    ServedMeter& meter = meters[std::size_t(index)];
    meter.alarmsWatched = alarmsWatched;
    meter.device = fleet.meter(index).device;
    takeName();
}

void ServeSink::takeName() {
    server_.meters()[std::size_t(index_)].name = fleet_.meter(index_).name;
}

void ServeSink::readingArrived(const Reading& reading, const ReadingTime& at) {
    ServedMeter& meter = server_.meters()[std::size_t(index_)];
    // The name is taken again on each event, so a rename in the fleet shows with the next reading
    // or link change.
    takeName();
    meter.linked = true;
    meter.last = servedReading(reading, at.wall.toMSecsSinceEpoch(), at.sessionMs);
    meter.ring.add(*meter.last);
    ++meter.readingsTotal;
    // The session counted this reading before handing it on.
    const ReadingStatistics& statistics = fleet_.session(index_).statistics();
    meter.minimum = statistics.minimum();
    meter.maximum = statistics.maximum();
    meter.mean = statistics.mean();
    // True says a new reading came, so the update message carries its point as well.
    server_.meterChanged(index_, true);
}

void ServeSink::linkChanged(bool linked, const QString& device) {
    ServedMeter& meter = server_.meters()[std::size_t(index_)];
    takeName();
    meter.linked = linked;
    // An empty device keeps the one known before.
    if (!device.isEmpty()) meter.device = device;
    server_.meterChanged(index_, false);
}

void ServeSink::alarmEvent(const AlarmEventRow& row) {
    server_.meters()[std::size_t(index_)].takeAlarmEvent(row.event);
    server_.meterChanged(index_, false);
}

void ServeSink::setDroppedReadings(qint64 total) {
    // No page is told: droppedTotal is not part of meterJson, only of metricsText, which reads it
    // when asked.
    server_.meters()[std::size_t(index_)].droppedTotal = total;
}
