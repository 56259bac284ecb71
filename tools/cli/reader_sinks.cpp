/*
 * Handles a read's readings and alarm events for standard output, standard error and the run's
 * end. StandardOutputLines turns each reading into one line of the chosen format and writes it
 * through the one StandardOutput that every meter's StandardOutputSink shares. AlarmReporter tells
 * each event and files it; ReadingCounter counts readings across all meters. Readings stop once
 * the run is ending, alarm events only once it has finished.
 */
#include "reader_sinks.h"

#include "command_output.h"
#include "influx_line.h"
#include "storage/alarm_events.h"
#include "storage/alarm_events_file.h"
#include "storage/recording_row.h"

StandardOutputLines::StandardOutputLines(ReaderRun& run, OutputFormat format, bool namesMeters)
    : run_(run),
      csv_(format == OutputFormat::Csv),
      influx_(format == OutputFormat::Influx),
      namesMeters_(namesMeters),
      headerWritten_(!csv_) {}

bool StandardOutputLines::write(const QByteArray& bytes) {
    // A failure latches: later writes are dropped, and finish() gets the status that outputFailure
    // chooses.
    if (failed_) return false;
    if (out_.write(bytes)) return true;
    failed_ = true;
    run_.finish(outputFailure(out_));
    return false;
}

void StandardOutputLines::writeReading(const Reading& reading, const ReadingTime& at,
                                       const QString& meterName, const QString& device) {
    const RecordingRow row{at.wall, at.sessionMs, reading};
    QString line;
    if (influx_) {
        // One meter or several alike: the tags name each reading's meter and device.
        line = influxLine(reading, at.wall, meterName, device);
    } else if (namesMeters_) {
        line = csv_ ? severalMetersCsvLine(row, meterName) : severalMetersJsonLine(row, meterName);
    } else {
        line = csv_ ? recordingCsvLine(row) : recordingJsonLine(row);
    }
    if (!headerWritten_) {
        // The header goes just before the first line; if it cannot be written, that line is not
        // written either.
        if (!write((namesMeters_ ? severalMetersCsvHeader() : recordingCsvHeader()).toUtf8())) {
            return;
        }
        headerWritten_ = true;
    }
    (void)write(line.toUtf8());
}

void StandardOutputLines::writeAlarmEvent(const AlarmEventRow& row) {
    if (!csv_ && !influx_) (void)write(alarmEventJsonLine(row).toUtf8());
}

void StandardOutputSink::readingArrived(const Reading& reading, const ReadingTime& at) {
    if (run_.ending()) return;
    const FleetMeter& meter = run_.fleet().meter(meter_);
    lines_.writeReading(reading, at, meter.name, meter.device);
}

void StandardOutputSink::alarmEvent(const AlarmEventRow& row) {
    // finished(), not ending(): after finishSoon the last reading's events still reach standard
    // output.
    if (run_.finished()) return;
    lines_.writeAlarmEvent(row);
}

void AlarmReporter::alarmEvent(const AlarmEventRow& row) {
    reportLine(alarmEventReport(row));
    if (file_) {
        QString failure;
        if (!file_->append(row, &failure)) {
            // Said on the first failure only; later failures are silent but leave failed_ set.
            if (!failed_) {
                reportLine(QStringLiteral("cannot write the alarm event to %1: %2")
                               .arg(file_->path(), failure));
            }
            failed_ = true;
        }
    }
    // Only a Started event ends the run, with status 6, after it has been said and filed.
    if (exitOnAlarm_ && row.event.type == AlarmEvent::Type::Started) run_.finish(6);
}

void ReadingCounter::readingArrived(const Reading& reading, const ReadingTime& at) {
    (void)reading;
    (void)at;
    if (run_.ending() || (out_ && out_->failed())) return;
    ++readings_;
    // With a count of 3 the third reading asks for the end; readings later in the same tick are
    // stopped by the ending() test above.
    if (count_ && readings_ >= *count_) run_.finishSoon(0);
}
