#pragma once

#include "protocol/reading.h"
#include "storage/alarm_events.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <deque>
#include <optional>
#include <vector>

// What the page, /metrics and /api/readings know of the reader's meters: plain data, kept by the
// serving sinks and read by the server. Nothing here opens a socket, so every text it makes is
// tested as text.

// One live reading as it is served.
struct ServedReading {
    qint64 wallMs = 0;     // ms since the epoch, UTC
    qint64 sessionMs = 0;  // on the fleet's steady clock: how old it is, whatever the wall clock
    std::optional<double> amperes;  // signed; nothing for 0L and ----
    QString display;                // as the meter shows it: "12.34", "0L", "----"
    QString unit;                   // "A", "mA" or ""
    bool dc = false;
    bool overload = false;
};

[[nodiscard]] ServedReading servedReading(const Reading& reading, qint64 wallMs, qint64 sessionMs);

// The last hour of one meter's readings, oldest first. Bounded twice: by age (older than the span
// before the newest go) and by count (a meter answers about twice a second; a count well above an
// hour of that stops a clock that jumps or a flood from growing memory).
class ReadingRing {
  public:
    static constexpr qint64 kSpanMs = 3600 * 1000;
    static constexpr std::size_t kCapacity = 8000;

    explicit ReadingRing(qint64 spanMs = kSpanMs, std::size_t capacity = kCapacity)
        : spanMs_(spanMs), capacity_(capacity) {}

    void add(const ServedReading& reading);
    [[nodiscard]] const std::deque<ServedReading>& readings() const { return readings_; }

  private:
    qint64 spanMs_;
    std::size_t capacity_;
    std::deque<ServedReading> readings_;
};

// One meter as it is served.
struct ServedMeter {
    QString name;
    QString device;
    bool linked = false;
    std::optional<ServedReading> last;
    // The statistics of the live readings (the session's).
    std::optional<double> minimum;
    std::optional<double> maximum;
    std::optional<double> mean;
    qint64 readingsTotal = 0;
    qint64 droppedTotal = 0;  // readings the broker's queue had to drop
    bool alarmsWatched = false;
    bool highAlarm = false;
    bool lowAlarm = false;
    ReadingRing ring;

    [[nodiscard]] bool alarmOn() const { return highAlarm || lowAlarm; }
    // The last reading, when it is recent enough to be the meter's current (nowMs on the steady
    // clock): a reading older than silenceMs, or one from a meter no longer linked, is not.
    [[nodiscard]] const ServedReading* current(qint64 nowMs, qint64 silenceMs) const;
    // An alarm started or ended.
    void takeAlarmEvent(const AlarmEvent& event);
};

// The figures a text of all meters is made at.
struct ServedAt {
    qint64 nowMs = 0;         // the steady clock now
    qint64 silenceMs = 5000;  // a reading older than this is not the current one
    QString version;          // the program's
};

// The Prometheus text exposition (version 0.0.4) of every meter.
[[nodiscard]] QByteArray metricsText(const std::vector<ServedMeter>& meters, const ServedAt& at);
// A label value as the exposition quotes it: \ " and line ends escaped.
[[nodiscard]] QString metricsLabelValue(const QString& value);

// One meter for the page: name, device, link, the current reading (if any), statistics, alarm.
[[nodiscard]] QJsonObject meterJson(const ServedMeter& meter, const ServedAt& at);
// What a page gets when it connects: every meter and its last hour as [ms, amperes|null] points.
[[nodiscard]] QByteArray snapshotJson(const std::vector<ServedMeter>& meters, const ServedAt& at);
// What a page gets when something of meter index changed; with a new reading, its point too.
[[nodiscard]] QByteArray updateJson(const std::vector<ServedMeter>& meters, int index,
                                    const ServedAt& at, bool withPoint);

// /api/readings: the readings held of one meter (or of every meter when meterName is empty) from
// sinceMs (ms since the epoch) on. Nothing when no meter has that name.
[[nodiscard]] std::optional<QByteArray> readingsJson(const std::vector<ServedMeter>& meters,
                                                     const QString& meterName,
                                                     std::optional<qint64> sinceMs);
// since= as given: ms since the epoch, or an ISO 8601 time with its offset. Nothing when it is
// neither.
[[nodiscard]] std::optional<qint64> parseSince(const QString& text);
