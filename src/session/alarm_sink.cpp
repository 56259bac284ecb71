/*
 * Passes one session's readings and link losses to an AlarmRule, with the session's steady time.
 * The events the rule returns are emitted as rows, stamped with wall time and the device last
 * linked. Silence is checked on every session tick, only when the limits report it.
 */
#include "session/alarm_sink.h"

#include "session/meter_session.h"

#include <QDateTime>

AlarmSink::AlarmSink(MeterSession& session, AlarmLimits limits, QObject* parent)
    : QObject(parent), session_(session), rule_(std::move(limits)) {
    // Made while the meter is linked (the window's limits changed): its events name it all the
    // same.
    meter_ = session_.link().linkedDevice();
    if (rule_.limits().reportSilence) {
        connect(&session_, &MeterSession::ticked, this, [this] {
            announce(rule_.checkSilence(session_.elapsedMs()), QDateTime::currentDateTime());
        });
    }
}

void AlarmSink::readingArrived(const Reading& reading, const ReadingTime& at) {
    // The reading's own wall time stamps the events it causes.
    announce(rule_.reading(reading, at.sessionMs), at.wall);
}

void AlarmSink::linkChanged(bool linked, const QString& device) {
    // A link only updates the device name; the rule is told nothing.
    if (linked) {
        meter_ = device;
        return;
    }
    // A loss carries no reading, so its events take the current wall time.
    announce(rule_.linkLost(session_.elapsedMs()), QDateTime::currentDateTime());
}

void AlarmSink::announce(const std::vector<AlarmEvent>& events, const QDateTime& wall) {
    for (const AlarmEvent& event : events) Q_EMIT alarmEvent(AlarmEventRow{wall, meter_, event});
}
