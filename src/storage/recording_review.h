#pragma once

#include "present/trend_series.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading a recording back for review: a file the program recorded (the recording's CSV columns,
// with the meter's name last for a recording of several meters), or a trend export
// ("time,amperes"). All or nothing: the first bad line makes the whole file
// refused, and so does a file whose readings would not fit in the memory set aside for them,
// estimated from its size before it is read. Only a regular file is read: a FIFO or a device is
// refused without waiting on it. The file is read a piece at a time, so the memory used is the
// rows accepted so far and one piece: a line longer than any row the program writes is refused as
// soon as its first kMaxRowBytes are seen, and running out of memory is a refusal, never the end
// of the program.

// Longer than any row the program writes, quoted fields and all (about 110 bytes), yet short enough
// that a line of nothing but commas is refused before it costs anything.
inline constexpr qint64 kMaxRowBytes = 512;
// The largest reading the meter can show is 9999 A; a recorded value beyond it is not a reading.
inline constexpr double kMaxRecordedAmperes = 9999;
// About 31 years of recording: more elapsed time than that is not a recording either.
inline constexpr double kMaxElapsedSeconds = 1e9;
// The most meters one recording may name. Each meter's readings are kept apart from the first
// one on, so a file naming a new meter on every row would take far more memory than its size
// says; and a legend of more lines than this is no longer read by anyone.
inline constexpr std::size_t kMaxReviewMeters = 64;

// One meter's readings in a recording of several meters.
struct MeterLine {
    QString name;
    TrendSeries series;
};

struct RecordingReview {
    enum class Problem {
        None,
        CannotOpen,     // detail: the system's reason
        TooLarge,       // its readings would take neededBytes, more than budgetBytes
        TooManyRows,    // more rows than the memory set aside holds
        Cancelled,      // the caller stopped it
        NotARecording,  // the first line is not one of the headers
        BadLine,        // line `line` is not a row; field names the column
        NotAFile,       // a FIFO, a device, a folder...; detail says which
        OutOfMemory,    // the rows did not fit in memory
        TimeGoesBack,   // line `line` is earlier than the row before it and has no elapsed_s to
                        // place it by (a trend export, or a new recording appended to the file)
        TooManyMeters,  // line `line` names one meter more than kMaxReviewMeters
    };
    Problem problem = Problem::None;
    qint64 line = 0;  // 1 is the header
    QString field;    // the column at fault on a bad line ("time", "amperes", "meter", ...),
                      // "fields" for the wrong number of columns, "length" for a line longer
                      // than kMaxRowBytes
    QString detail;
    qint64 neededBytes = 0;  // the estimate made from the file's size
    qint64 budgetBytes = 0;
    TrendSeries series;  // the readings of a one-meter recording or of a trend export
    // A recording of several meters: one line per meter, in the order they first appear in the
    // file (series then stays empty).
    std::vector<MeterLine> meters;
    qint64 rows = 0;  // of all meters together
    // The stamps' offset from UTC, kept only where it changes (a daylight-saving switch, a laptop
    // taken to another zone): from fromMs on (a plot time, as the series hold it) the rows said
    // offsetMinutes. Empty for a file without rows. Clock-aligned figures and days need it: the
    // series hold UTC alone.
    struct UtcOffset {
        qint64 fromMs = 0;
        int offsetMinutes = 0;
    };
    std::vector<UtcOffset> utcOffsets;
    // How the rows' elapsed_s became plot times: from elapsedS on, a row is at elapsedS + offsetS
    // (an entry for the first row and one for each time the clock was set, back or forward).
    struct Placement {
        double elapsedS = 0;
        double offsetS = 0;
    };
    std::vector<Placement> placements;

    [[nodiscard]] bool ok() const { return problem == Problem::None; }
    // The plot time of a moment given on the rows' elapsed_s clock (an alarm event's), placed as
    // the rows about it are; nullopt for a trend export (it has no elapsed_s).
    [[nodiscard]] std::optional<double> plotTimeAt(double elapsedS) const;
};

// A stamp's time and its own offset from UTC, in minutes (parseIsoTime below).
struct IsoTime {
    qint64 ms = 0;
    int offsetMinutes = 0;
};

// The rows of one recording, checked one at a time: the header first, then each row's fields
// (already split by the CSV rules). It keeps the plot's times in order: a row whose clock time is
// earlier than the row before it (the computer's clock was set back while recording) is placed by
// its elapsed_s after that row instead, so every row is kept and the series never runs backwards;
// a row that cannot be placed so is refused with its line. The rows of a recording of several
// meters are in one time order for all meters (their elapsed_s counts from one start), so they
// are placed the same way and then go to their meter's line.
class RecordingRowReader {
  public:
    // False when the fields are none of the headers.
    [[nodiscard]] bool acceptHeader(const std::vector<std::string_view>& header);
    [[nodiscard]] std::size_t columns() const {
        return kind_ == Kind::Export ? 2 : kind_ == Kind::Recording ? 7 : 8;
    }

    struct Verdict {
        RecordingReview::Problem problem = RecordingReview::Problem::None;
        const char* field = "";  // the column at fault
    };
    // Checks one row and appends it to the review's series, or its meter's line, when it is good.
    [[nodiscard]] Verdict addRow(const std::vector<std::string_view>& fields,
                                 RecordingReview& review);

  private:
    // The last stamp read whole, so that the next one in the same minute reads its seconds only.
    class StampCache {
      public:
        [[nodiscard]] std::optional<IsoTime> parse(std::string_view text);

      private:
        bool valid_ = false;
        std::string head_;        // the last stamp read whole
        std::size_t size_ = 0;    // its length
        std::size_t tailAt_ = 0;  // where its offset ("Z", "+01:00") starts
        qint64 minuteMs_ = 0;     // its minute's start, UTC
        int offsetMinutes_ = 0;
    };

    enum class Kind { Recording, Export, SeveralMeters };
    StampCache stamps_;
    Kind kind_ = Kind::Recording;
    std::vector<std::string> meterNames_;  // a meter's name for each line
    std::size_t lastLine_ = 0;             // the line of the last row
    bool any_ = false;
    double lastTimeS_ = 0;     // the plot time of the last row
    double lastElapsedS_ = 0;  // its elapsed_s
};

// The memory the readings of one review may take: half the machine's.
[[nodiscard]] qint64 reviewMemoryBudget();

struct ReviewLoadOptions {
    qint64 memoryBudget = reviewMemoryBudget();
    // Called after each piece read with the bytes read and the file's size; false cancels.
    std::function<bool(qint64 done, qint64 total)> progress;
};

// Parses a whole file's bytes, refusing more than maxRows rows.
[[nodiscard]] RecordingReview parseRecording(const QByteArray& bytes,
                                             qint64 maxRows = std::numeric_limits<qint64>::max());
// Reads and parses the file at path a piece at a time, reporting progress; refuses a file whose
// readings would take more than the budget before reading past its first piece.
[[nodiscard]] RecordingReview loadRecording(const QString& path,
                                            const ReviewLoadOptions& options = {});

// Milliseconds since the epoch for "2026-12-13T09:15:02.123+01:00" (milliseconds optional, "Z"
// allowed for UTC); nullopt for anything else.
[[nodiscard]] std::optional<qint64> parseIsoTimeMs(const char* text, std::size_t size);
// The same with the stamp's own offset from UTC, in minutes.
[[nodiscard]] std::optional<IsoTime> parseIsoTime(const char* text, std::size_t size);
