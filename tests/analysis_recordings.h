#pragma once
// Recordings written row by row for the analysis tests: readings every 0.5 s from a first stamp,
// with gaps, overloads, a clock set back or forward, and the stamps' UTC offset changing.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <cmath>

class RecordingText {
  public:
    static constexpr qint64 kStepMs = 500;

    // first: the first row's stamp, e.g. "2026-12-13T09:00:00.000+01:00".
    explicit RecordingText(const QString& first) {
        const QDateTime time = QDateTime::fromString(first, Qt::ISODateWithMs);
        utcMs_ = time.toMSecsSinceEpoch();
        offsetMinutes_ = time.offsetFromUtc() / 60;
        bytes_ = "time,elapsed_s,amperes,display,unit,acdc,overload\r\n";
    }

    // count readings of amperes, one every 0.5 s.
    RecordingText& add(int count, double amperes) {
        for (int i = 0; i < count; ++i) row(QByteArray::number(amperes, 'g', 10), "0");
        return *this;
    }
    RecordingText& overload(int count = 1) {
        for (int i = 0; i < count; ++i) row(QByteArray(), "1");
        return *this;
    }
    // No reading for ms more than the usual step.
    RecordingText& skip(qint64 ms) {
        utcMs_ += ms;
        elapsedMs_ += ms;
        return *this;
    }
    // The stamps from here on carry another offset (the same instants).
    RecordingText& offset(int minutes) {
        offsetMinutes_ = minutes;
        return *this;
    }
    // The computer's clock is set by ms (back when negative); elapsed_s runs on.
    RecordingText& clockStep(qint64 ms) {
        clockShiftMs_ += ms;
        return *this;
    }
    [[nodiscard]] QByteArray bytes() const { return bytes_; }

  private:
    void row(const QByteArray& amperes, const char* overload) {
        const QDateTime stamp =
            QDateTime::fromMSecsSinceEpoch(utcMs_ + clockShiftMs_, QTimeZone(offsetMinutes_ * 60));
        bytes_ += stamp.toString(Qt::ISODateWithMs).toLatin1();
        bytes_ += ',' + QByteArray::number(double(elapsedMs_) / 1000, 'f', 3) + ',' + amperes +
                  ',' + (amperes.isEmpty() ? QByteArray("0L") : amperes) + ",A,AC," + overload +
                  "\r\n";
        utcMs_ += kStepMs;
        elapsedMs_ += kStepMs;
    }

    QByteArray bytes_;
    qint64 utcMs_ = 0;
    qint64 elapsedMs_ = 0;
    qint64 clockShiftMs_ = 0;
    int offsetMinutes_ = 0;
};
