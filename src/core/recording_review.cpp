/*
 * Turns the bytes of a recording or a trend export back into a TrendSeries, checking every row and
 * refusing the whole file at its first bad one. loadRecording opens the file, refuses one over
 * kMaxReviewBytes before reading it, and passes the bytes to parseRecording. parseRecording splits
 * records with nextRecord, chooses the column layout from the header, and parses each time with
 * parseIsoTimeMs and each number with parseNumber. A failure returns a review that holds only the
 * problem, the line and the column, with no partial series.
 */
#include "core/recording_review.h"

#include <QFile>
#include <QFileInfo>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// The header is compared after its fields are joined with commas, so a header whose names are
// quoted, such as "time",amperes, still matches.
constexpr std::string_view kRecordingHeader = "time,elapsed_s,amperes,display,unit,acdc,overload";
constexpr std::string_view kExportHeader = "time,amperes";

// Days from 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's days_from_civil).
[[nodiscard]] qint64 daysFromCivil(int y, int m, int d) {
    // Years are counted from March so that the leap day falls at the end of a year. For the epoch
    // day, y becomes 1969 and January is month index 10, giving era 4, yoe 369, doy 306 and doe
    // 135080; then 4*146097 + 135080 - 719468 = 0.
    y -= m <= 2 ? 1 : 0;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Reads exactly count ASCII digits with no sign. It returns false when they would run past size or
// any character is not a digit, and *value is then left unchanged.
[[nodiscard]] bool digitsAt(const char* text, std::size_t size, std::size_t at, int count,
                            int* value) {
    if (at + std::size_t(count) > size) return false;
    int v = 0;
    for (int i = 0; i < count; ++i) {
        const char c = text[at + std::size_t(i)];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

// Only fixed notation is accepted, and all of the text must be used. For example, "1e5" stops at
// 'e' and is refused, and so is a leading '+'. Overflow and non-finite values give nullopt.
[[nodiscard]] std::optional<double> parseNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Splits one CSV record at pos into fields (RFC 4180 quoting), moving pos past its line end and
// counting the lines it spans. False when a quote is left open or stray text follows one.
bool nextRecord(const QByteArray& bytes, qsizetype& pos, std::vector<std::string>& fields,
                qint64& linesSpanned) {
    // ok records a malformed field, but parsing goes on to the end of the record. This leaves pos
    // on the next line and keeps linesSpanned right for the caller's line count; only a quote
    // still open at the end of the data returns early.
    fields.clear();
    linesSpanned = 1;
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    std::string field;
    bool ok = true;
    for (;;) {
        field.clear();
        if (pos < size && data[pos] == '"') {
            ++pos;
            for (;;) {
                if (pos >= size) return false;
                const char c = data[pos++];
                if (c == '"') {
                    if (pos < size && data[pos] == '"') {
                        field += '"';
                        ++pos;
                    } else {
                        break;
                    }
                } else {
                    // Newlines inside a quoted field are counted, so rows after a multi-line field
                    // keep their true line numbers.
                    if (c == '\n') ++linesSpanned;
                    field += c;
                }
            }
            if (pos < size && data[pos] != ',' && data[pos] != '\r' && data[pos] != '\n')
                ok = false;
        } else {
            const qsizetype start = pos;
            while (pos < size && data[pos] != ',' && data[pos] != '\r' && data[pos] != '\n') {
                if (data[pos] == '"') ok = false;
                ++pos;
            }
            field.assign(data + start, std::size_t(pos - start));
        }
        // Skip stray text after a closing quote up to the next separator.
        while (pos < size && data[pos] != ',' && data[pos] != '\r' && data[pos] != '\n') ++pos;
        fields.push_back(field);
        // A trailing comma gives an empty last field: "a," yields "a" and "".
        if (pos < size && data[pos] == ',') {
            ++pos;
            continue;
        }
        // CRLF, a lone CR and a lone LF each end a record, so an empty line yields one empty
        // field.
        if (pos < size && data[pos] == '\r') ++pos;
        if (pos < size && data[pos] == '\n') ++pos;
        return ok;
    }
}

[[nodiscard]] std::string joined(const std::vector<std::string>& fields) {
    std::string text;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) text += ',';
        text += fields[i];
    }
    return text;
}

}  // namespace

std::optional<qint64> parseIsoTimeMs(const char* text, std::size_t size) {
    int year, month, day, hour, minute, second, millis = 0;
    // The 19 fixed characters plus at least one zone character must be present, so the direct
    // reads of text[4] through text[19] stay in range.
    if (size < 20) return std::nullopt;
    if (!digitsAt(text, size, 0, 4, &year) || text[4] != '-' ||
        !digitsAt(text, size, 5, 2, &month) || text[7] != '-' ||
        !digitsAt(text, size, 8, 2, &day) || text[10] != 'T' ||
        !digitsAt(text, size, 11, 2, &hour) || text[13] != ':' ||
        !digitsAt(text, size, 14, 2, &minute) || text[16] != ':' ||
        !digitsAt(text, size, 17, 2, &second))
        return std::nullopt;
    std::size_t at = 19;
    // Milliseconds, when present, are exactly three digits.
    if (text[at] == '.') {
        if (!digitsAt(text, size, at + 1, 3, &millis)) return std::nullopt;
        at += 4;
    }
    int offsetMinutes = 0;
    if (at < size && text[at] == 'Z') {
        ++at;
    } else if (at < size && (text[at] == '+' || text[at] == '-')) {
        // The offset must have the form +hh:mm or -hh:mm. at + 3 >= size is checked before text[at
        // + 3] is read.
        int oh, om;
        if (!digitsAt(text, size, at + 1, 2, &oh) || at + 3 >= size || text[at + 3] != ':' ||
            !digitsAt(text, size, at + 4, 2, &om) || oh > 23 || om > 59)
            return std::nullopt;
        offsetMinutes = (oh * 60 + om) * (text[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    // Any text after the zone refuses the time.
    if (at != size) return std::nullopt;
    static constexpr int kDaysIn[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The ranges are checked after the format: months 1 to 12, days up to kDaysIn for the month,
    // hours up to 23, minutes up to 59 and seconds up to 60.
    if (month < 1 || month > 12 || day < 1 || day > kDaysIn[month - 1] || hour > 23 ||
        minute > 59 || second > 60)
        return std::nullopt;
    const qint64 days = daysFromCivil(year, month, day);
    // Subtracting the offset gives UTC. For example, +01:00 makes offsetMinutes 60, so 01:00:00 on
    // day 0 gives 3600 - 3600 = 0 seconds, and so 0 ms.
    const qint64 seconds = days * 86400 + hour * 3600 + minute * 60 + second - offsetMinutes * 60;
    return seconds * 1000 + millis;
}

RecordingReview parseRecording(const QByteArray& bytes, qint64 maxRows) {
    RecordingReview review;
    // Replaces review with a fresh one, so a refused file carries no partial series or row count,
    // and returns it.
    const auto bad = [&review](RecordingReview::Problem problem, qint64 line, const char* field) {
        RecordingReview failed;
        failed.problem = problem;
        failed.line = line;
        failed.field = QString::fromLatin1(field);
        review = std::move(failed);
        return review;
    };

    qsizetype pos = 0;
    // A byte order mark some editors put in front of a UTF-8 file.
    if (bytes.startsWith("\xEF\xBB\xBF")) pos = 3;
    std::vector<std::string> fields;
    qint64 spanned = 0;
    if (!nextRecord(bytes, pos, fields, spanned))
        return bad(RecordingReview::Problem::NotARecording, 1, "");
    const std::string header = joined(fields);
    // A full recording has seven columns, with amperes third and the overload flag last. Any other
    // accepted header is the two-column export.
    const bool full = header == kRecordingHeader;
    if (!full && header != kExportHeader)
        return bad(RecordingReview::Problem::NotARecording, 1, "");
    const std::size_t columns = full ? 7 : 2;
    const std::size_t amperesColumn = full ? 2 : 1;

    qint64 line = spanned;
    while (pos < bytes.size()) {
        const qint64 rowLine = line + 1;
        const bool whole = nextRecord(bytes, pos, fields, spanned);
        line += spanned;
        // A blank line is skipped only when it parsed whole, so blank lines never count toward
        // rows or maxRows.
        if (fields.size() == 1 && fields[0].empty() && whole) continue;  // an empty line
        if (!whole) return bad(RecordingReview::Problem::BadLine, rowLine, "fields");
        if (fields.size() != columns)
            return bad(RecordingReview::Problem::BadLine, rowLine, "fields");
        // This is checked before the row's fields. With maxRows 2, the third non-empty row is
        // reported as TooManyRows even if its time is bad.
        if (review.rows >= maxRows) return bad(RecordingReview::Problem::TooManyRows, rowLine, "");
        const std::optional<qint64> ms = parseIsoTimeMs(fields[0].data(), fields[0].size());
        if (!ms) return bad(RecordingReview::Problem::BadLine, rowLine, "time");
        // parseNumber has already refused an empty field, so fields[1][0] exists. Any leading
        // minus is refused, including -0.
        if (full && (!parseNumber(fields[1]) || fields[1][0] == '-'))
            return bad(RecordingReview::Problem::BadLine, rowLine, "elapsed_s");
        // An empty amperes field becomes NaN, which is a gap in the series.
        double amperes = std::numeric_limits<double>::quiet_NaN();
        const std::string& amperesText = fields[amperesColumn];
        if (!amperesText.empty()) {
            const std::optional<double> value = parseNumber(amperesText);
            if (!value) return bad(RecordingReview::Problem::BadLine, rowLine, "amperes");
            amperes = *value;
        }
        if (full) {
            const std::string& overload = fields[6];
            if (overload != "0" && overload != "1")
                return bad(RecordingReview::Problem::BadLine, rowLine, "overload");
            // An overloaded row must leave amperes empty, so it is stored as NaN together with the
            // overload flag.
            if (overload == "1" && !amperesText.empty())
                return bad(RecordingReview::Problem::BadLine, rowLine, "amperes");
        }
        // Export rows never carry the overload flag, so their empty amperes are plain NaN gaps.
        review.series.appendMs(*ms, amperes, full && fields[6] == "1");
        ++review.rows;
    }
    return review;
}

RecordingReview loadRecording(const QString& path) {
    RecordingReview review;
    QFile file(path);
    // A failure to open and a failure to read both report CannotOpen, with the system's reason in
    // detail.
    if (!file.open(QIODevice::ReadOnly)) {
        review.problem = RecordingReview::Problem::CannotOpen;
        review.detail = file.errorString();
        return review;
    }
    // Refused before reading, so a huge file costs neither the time nor the memory.
    if (file.size() > kMaxReviewBytes) {
        review.problem = RecordingReview::Problem::TooLarge;
        return review;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        review.problem = RecordingReview::Problem::CannotOpen;
        review.detail = file.errorString();
        return review;
    }
    // Parses with the default kMaxReviewRows limit.
    return parseRecording(bytes);
}
