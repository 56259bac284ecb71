#pragma once

#include "cli_options.h"
#include "reader_run.h"
#include "session/reading_sink.h"
#include "standard_output.h"

#include <optional>

class AlarmEventsFile;

// The reader's sinks: what a read does with each reading and alarm event of a meter, besides the
// recording (the fleet's) and the broker (MqttSink). ReaderPlan makes them from the options.

// Standard output of a run, shared by its meters: each reading a line, CSV (its header with the
// first reading: a run that finds no meter writes nothing) or JSON Lines, with the meter's name
// last when several meters are read; alarm events as JSON objects among JSON Lines. Or InfluxDB's
// line protocol, every line tagged with its meter and device, readings only. A failed write
// ends the run: quietly with 0 when the reader of the pipe has gone, else with 1 after saying why.
class StandardOutputLines {
  public:
    StandardOutputLines(ReaderRun& run, OutputFormat format, bool namesMeters);

    void writeReading(const Reading& reading, const ReadingTime& at, const QString& meterName,
                      const QString& device);
    void writeAlarmEvent(const AlarmEventRow& row);
    // A write failed: nothing more is written, and the reading is not counted.
    [[nodiscard]] bool failed() const { return failed_; }

  private:
    bool write(const QByteArray& bytes);

    ReaderRun& run_;
    StandardOutput out_;
    bool csv_ = true;
    bool influx_ = false;
    bool namesMeters_ = false;
    bool headerWritten_ = false;
    bool failed_ = false;
};

// One meter's readings and alarm events to standard output; an event follows the row of the
// reading that caused it.
class StandardOutputSink : public ReadingSink {
  public:
    StandardOutputSink(StandardOutputLines& lines, ReaderRun& run, int meter)
        : lines_(lines), run_(run), meter_(meter) {}

    void readingArrived(const Reading& reading, const ReadingTime& at) override;
    void alarmEvent(const AlarmEventRow& row) override;

  private:
    StandardOutputLines& lines_;
    ReaderRun& run_;
    int meter_ = 0;
};

// Each alarm event of any meter on standard error and in the events file beside the recording;
// with --exit-on-alarm the run ends at the first start. Attached after the broker's sink, so an
// event that ends the run is published all the same.
class AlarmReporter : public ReadingSink {
  public:
    AlarmReporter(ReaderRun& run, bool exitOnAlarm, AlarmEventsFile* file)
        : run_(run), exitOnAlarm_(exitOnAlarm), file_(file) {}

    void readingArrived(const Reading& reading, const ReadingTime& at) override {
        (void)reading;
        (void)at;
    }
    void alarmEvent(const AlarmEventRow& row) override;
    // An event could not be written to the events file.
    [[nodiscard]] bool failed() const { return failed_; }

  private:
    ReaderRun& run_;
    bool exitOnAlarm_ = false;
    AlarmEventsFile* file_ = nullptr;
    bool failed_ = false;
};

// Ends the run after --count readings of all meters; attached last, so each counted reading has
// gone everywhere. The run ends once the tick is over, so the alarm events of the last reading
// are still told (and --exit-on-alarm still ends it with 6); no reading after it is shown.
class ReadingCounter : public ReadingSink {
  public:
    ReadingCounter(ReaderRun& run, std::optional<int> count, const StandardOutputLines* out)
        : run_(run), count_(count), out_(out) {}

    void readingArrived(const Reading& reading, const ReadingTime& at) override;

  private:
    ReaderRun& run_;
    std::optional<int> count_;
    const StandardOutputLines* out_ = nullptr;
    int readings_ = 0;
};
