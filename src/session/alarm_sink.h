#pragma once

#include "alarms/alarm_rule.h"
#include "session/reading_sink.h"
#include "storage/alarm_events.h"

#include <QObject>
#include <QString>

class MeterSession;

// Judges a session's live readings against one meter's limits: every reading and every loss of
// the meter goes to an AlarmRule, the silence is checked on the session's tick when the limits
// report it, and each event the rule gives is announced as alarmEvent(), timed by the clock the
// reading came with (the wall clock for a loss or a silence) and naming the meter's device.
// The sink does not attach itself: its place among the session's sinks decides whether its events
// follow a reading's other outputs (the reader attaches it after standard output, so an event
// comes after the row of the reading that caused it).
class AlarmSink : public QObject, public ReadingSink {
    Q_OBJECT
  public:
    AlarmSink(MeterSession& session, AlarmLimits limits, QObject* parent = nullptr);

    [[nodiscard]] const AlarmRule& rule() const { return rule_; }

    void readingArrived(const Reading& reading, const ReadingTime& at) override;
    void linkChanged(bool linked, const QString& device) override;

  Q_SIGNALS:
    void alarmEvent(const AlarmEventRow& row);

  private:
    void announce(const std::vector<AlarmEvent>& events, const QDateTime& wall);

    MeterSession& session_;
    AlarmRule rule_;
    QString meter_;  // the device the meter was last found on
};
