#pragma once

#include "core/trend_series.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Reading a recording back for review: a file the program recorded (the recording's CSV columns),
// or a trend export ("time,amperes"). All or nothing: the first bad line makes the whole file
// refused, and so does a file larger than the trend can hold.

// The most a review takes in: about eleven days at two readings a second.
inline constexpr qint64 kMaxReviewRows = 2'000'000;
inline constexpr qint64 kMaxReviewBytes = 200LL * 1024 * 1024;

struct RecordingReview {
    enum class Problem {
        None,
        CannotOpen,     // detail: the system's reason
        TooLarge,       // the file is larger than kMaxReviewBytes
        TooManyRows,    // more than kMaxReviewRows rows
        NotARecording,  // the first line is not one of the headers
        BadLine,        // line `line` is not a row; field names the column
    };
    Problem problem = Problem::None;
    qint64 line = 0;  // 1 is the header
    QString field;    // the column at fault on a bad line ("time", "amperes", ...), or "fields"
    QString detail;
    TrendSeries series;
    qint64 rows = 0;

    [[nodiscard]] bool ok() const { return problem == Problem::None; }
};

// Parses a whole file's bytes, refusing more than maxRows rows.
[[nodiscard]] RecordingReview parseRecording(const QByteArray& bytes,
                                             qint64 maxRows = kMaxReviewRows);
// Reads and parses the file at path, refusing one over the size limit before reading it.
[[nodiscard]] RecordingReview loadRecording(const QString& path);

// Milliseconds since the epoch for "2026-12-13T09:15:02.123+01:00" (milliseconds optional, "Z"
// allowed for UTC); nullopt for anything else.
[[nodiscard]] std::optional<qint64> parseIsoTimeMs(const char* text, std::size_t size);
