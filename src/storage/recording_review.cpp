#include "storage/recording_review.h"

#include "storage/regular_file.h"

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kRecordingHeader = "time,elapsed_s,amperes,display,unit,acdc,overload";
constexpr std::string_view kExportHeader = "time,amperes";
constexpr std::string_view kSeveralMetersHeader =
    "time,elapsed_s,amperes,display,unit,acdc,overload,meter";

// Days from 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's days_from_civil).
[[nodiscard]] qint64 daysFromCivil(int y, int m, int d) {
    y -= m <= 2 ? 1 : 0;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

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

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

[[nodiscard]] std::optional<double> parseNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // The program's own numbers ("12345.500", "-0.42"): digits, a point, digits. Up to 15 digits
    // they are a whole number below 2^53 over an exact power of ten, and that one division rounds
    // exactly as from_chars does, so the value is the same to the bit. Anything else goes the long
    // way.
    {
        const bool negative = text[0] == '-';
        std::size_t i = negative ? 1 : 0;
        std::uint64_t mantissa = 0;
        int digits = 0;
        int decimals = -1;
        bool plain = i < text.size();
        for (; i < text.size() && plain; ++i) {
            const char c = text[i];
            if (c >= '0' && c <= '9') {
                mantissa = mantissa * 10 + std::uint64_t(c - '0');
                ++digits;
                if (decimals >= 0) ++decimals;
            } else if (c == '.' && decimals < 0 && digits > 0) {
                decimals = 0;
            } else {
                plain = false;
            }
        }
        if (plain && digits > 0 && digits <= 15 && decimals != 0) {
            const double value = double(mantissa) / kExactPowersOfTen[std::max(decimals, 0)];
            return negative ? -value : value;
        }
    }
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

enum class RecordStatus { Whole, Broken, TooLong };

// The bytes that end an unquoted field or need a look: the separator, the line ends and a quote.
struct FieldStops {
    bool stop[256] = {};
    constexpr FieldStops() {
        stop[std::size_t(',')] = stop[std::size_t('\r')] = stop[std::size_t('\n')] =
            stop[std::size_t('"')] = true;
    }
};
constexpr FieldStops kFieldStops;

// One record's fields as views: an unquoted field is a view on the bytes themselves, a quoted one
// on its unescaped copy. The views hold until the next record is split or the bytes change.
class RecordFields {
  public:
    [[nodiscard]] const std::vector<std::string_view>& views() const { return views_; }

  private:
    friend RecordStatus nextRecord(const QByteArray& bytes, qsizetype& pos, RecordFields& fields,
                                   qint64& linesSpanned);
    struct Place {
        const char* data;  // nullptr: in unquoted_ from offset on
        std::size_t offset;
        std::size_t size;
    };
    // A record of kMaxRowBytes holds at most one field more than it has bytes.
    static constexpr std::size_t kMostFields = std::size_t(kMaxRowBytes) + 3;
    void add(const Place& place) {
        if (count_ < kMostFields) places_[count_++] = place;
    }
    std::array<Place, kMostFields> places_{};
    std::size_t count_ = 0;
    std::string unquoted_;
    std::vector<std::string_view> views_;
};

// Splits one CSV record at pos into fields (RFC 4180 quoting), moving pos past its line end and
// counting the lines it spans. Broken when a quote is left open or stray text follows one; TooLong
// as soon as the record runs past kMaxRowBytes, with pos left there: nothing of a huge line is
// kept, so its cost is bounded whatever its length.
RecordStatus nextRecord(const QByteArray& bytes, qsizetype& pos, RecordFields& fields,
                        qint64& linesSpanned) {
    // The fields' storage is reused from one record to the next, so rows of the usual shape
    // allocate nothing, and an unquoted field is not copied at all.
    fields.count_ = 0;
    fields.unquoted_.clear();
    const auto finish = [&fields](RecordStatus status) {
        fields.views_.resize(fields.count_);
        for (std::size_t i = 0; i < fields.count_; ++i) {
            const RecordFields::Place& place = fields.places_[i];
            fields.views_[i] = std::string_view(
                place.data ? place.data : fields.unquoted_.data() + place.offset, place.size);
        }
        return status;
    };
    linesSpanned = 1;
    const char* data = bytes.constData();
    const qsizetype begin = pos;
    const qsizetype size = std::min<qsizetype>(bytes.size(), begin + qsizetype(kMaxRowBytes) + 2);
    const auto tooLong = [&] { return size < bytes.size() && pos >= size; };
    bool ok = true;
    for (;;) {
        if (pos < size && data[pos] == '"') {
            ++pos;
            const std::size_t offset = fields.unquoted_.size();
            for (;;) {
                if (pos >= size) {
                    fields.add({nullptr, offset, fields.unquoted_.size() - offset});
                    return finish(tooLong() ? RecordStatus::TooLong : RecordStatus::Broken);
                }
                const char c = data[pos++];
                if (c == '"') {
                    if (pos < size && data[pos] == '"') {
                        fields.unquoted_ += '"';
                        ++pos;
                    } else {
                        break;
                    }
                } else {
                    if (c == '\n') ++linesSpanned;
                    fields.unquoted_ += c;
                }
            }
            fields.add({nullptr, offset, fields.unquoted_.size() - offset});
            if (pos < size && data[pos] != ',' && data[pos] != '\r' && data[pos] != '\n')
                ok = false;
        } else {
            const qsizetype start = pos;
            while (pos < size) {
                const char c = data[pos];
                if (kFieldStops.stop[static_cast<unsigned char>(c)]) {
                    if (c != '"') break;
                    ok = false;
                }
                ++pos;
            }
            fields.add({data + start, 0, std::size_t(pos - start)});
        }
        // Skip stray text after a closing quote up to the next separator.
        while (pos < size && data[pos] != ',' && data[pos] != '\r' && data[pos] != '\n') ++pos;
        if (tooLong()) return finish(RecordStatus::TooLong);
        if (pos < size && data[pos] == ',') {
            ++pos;
            continue;
        }
        // The line end itself does not count towards the length.
        if (pos - begin > qsizetype(kMaxRowBytes)) return finish(RecordStatus::TooLong);
        if (pos < size && data[pos] == '\r') ++pos;
        if (pos < size && data[pos] == '\n') ++pos;
        return finish(ok ? RecordStatus::Whole : RecordStatus::Broken);
    }
}

[[nodiscard]] std::string joined(const std::vector<std::string_view>& fields) {
    std::string text;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) text += ',';
        text += fields[i];
    }
    return text;
}

}  // namespace

std::optional<qint64> parseIsoTimeMs(const char* text, std::size_t size) {
    const std::optional<IsoTime> time = parseIsoTime(text, size);
    if (!time) return std::nullopt;
    return time->ms;
}

std::optional<IsoTime> parseIsoTime(const char* text, std::size_t size) {
    int year, month, day, hour, minute, second, millis = 0;
    if (size < 20) return std::nullopt;
    if (!digitsAt(text, size, 0, 4, &year) || text[4] != '-' ||
        !digitsAt(text, size, 5, 2, &month) || text[7] != '-' ||
        !digitsAt(text, size, 8, 2, &day) || text[10] != 'T' ||
        !digitsAt(text, size, 11, 2, &hour) || text[13] != ':' ||
        !digitsAt(text, size, 14, 2, &minute) || text[16] != ':' ||
        !digitsAt(text, size, 17, 2, &second))
        return std::nullopt;
    std::size_t at = 19;
    if (text[at] == '.') {
        if (!digitsAt(text, size, at + 1, 3, &millis)) return std::nullopt;
        at += 4;
    }
    int offsetMinutes = 0;
    if (at < size && text[at] == 'Z') {
        ++at;
    } else if (at < size && (text[at] == '+' || text[at] == '-')) {
        int oh, om;
        if (!digitsAt(text, size, at + 1, 2, &oh) || at + 3 >= size || text[at + 3] != ':' ||
            !digitsAt(text, size, at + 4, 2, &om) || om > 59)
            return std::nullopt;
        offsetMinutes = (oh * 60 + om) * (text[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != size) return std::nullopt;
    // Clocks run from UTC-12:00 to UTC+14:00; anything further is no zone on Earth.
    if (offsetMinutes < -12 * 60 || offsetMinutes > 14 * 60) return std::nullopt;
    // No computer that recorded this was set before 1970. The program never writes a leap second
    // (its clock has none), so :60 is not one of its rows either.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static constexpr int kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1970 || month < 1 || month > 12 || day < 1 ||
        day > kDaysIn[month - 1] + (month == 2 && leap ? 1 : 0) || hour > 23 || minute > 59 ||
        second > 59)
        return std::nullopt;
    const qint64 days = daysFromCivil(year, month, day);
    const qint64 seconds = days * 86400 + hour * 3600 + minute * 60 + second - offsetMinutes * 60;
    return IsoTime{seconds * 1000 + millis, offsetMinutes};
}

std::optional<IsoTime> RecordingRowReader::StampCache::parse(std::string_view text) {
    // Rows come every half second: most share their minute and offset with the row before, and
    // only the seconds and milliseconds between them need reading (and checking) again.
    constexpr std::size_t kSecondsAt = 17;  // "2026-12-13T09:15:" comes first
    const std::string_view head(head_);
    if (valid_ && text.size() == size_ &&
        text.substr(0, kSecondsAt) == head.substr(0, kSecondsAt) &&
        text.substr(tailAt_) == head.substr(tailAt_)) {
        int second = 0, millis = 0;
        const bool secondOk =
            digitsAt(text.data(), text.size(), kSecondsAt, 2, &second) && second <= 59;
        const bool millisOk = tailAt_ == kSecondsAt + 2 ||
                              (text[kSecondsAt + 2] == '.' &&
                               digitsAt(text.data(), text.size(), kSecondsAt + 3, 3, &millis));
        if (secondOk && millisOk)
            return IsoTime{minuteMs_ + qint64(second) * 1000 + millis, offsetMinutes_};
    }
    const std::optional<IsoTime> time = parseIsoTime(text.data(), text.size());
    valid_ = time.has_value() && text.size() >= kSecondsAt + 2;
    if (valid_) {
        int second = 0, millis = 0;
        (void)digitsAt(text.data(), text.size(), kSecondsAt, 2, &second);
        tailAt_ = kSecondsAt + 2;
        if (text[tailAt_] == '.') {
            (void)digitsAt(text.data(), text.size(), tailAt_ + 1, 3, &millis);
            tailAt_ += 4;
        }
        head_.assign(text);
        size_ = text.size();
        minuteMs_ = time->ms - qint64(second) * 1000 - millis;
        offsetMinutes_ = time->offsetMinutes;
    }
    return time;
}

bool RecordingRowReader::acceptHeader(const std::vector<std::string_view>& header) {
    const std::string text = joined(header);
    if (text == kRecordingHeader) {
        kind_ = Kind::Recording;
    } else if (text == kExportHeader) {
        kind_ = Kind::Export;
    } else if (text == kSeveralMetersHeader) {
        kind_ = Kind::SeveralMeters;
    } else {
        return false;
    }
    meterNames_.clear();
    lastLine_ = 0;
    any_ = false;
    return true;
}

std::optional<double> RecordingReview::plotTimeAt(double elapsedS) const {
    if (placements.empty()) return std::nullopt;
    auto after = std::upper_bound(
        placements.begin(), placements.end(), elapsedS,
        [](double e, const Placement& placement) { return e < placement.elapsedS; });
    const Placement& placement = after == placements.begin() ? *after : *(after - 1);
    return elapsedS + placement.offsetS;
}

RecordingRowReader::Verdict RecordingRowReader::addRow(const std::vector<std::string_view>& fields,
                                                       RecordingReview& review) {
    using Problem = RecordingReview::Problem;
    const auto bad = [](const char* field) { return Verdict{Problem::BadLine, field}; };
    if (fields.size() != columns()) return bad("fields");
    const bool full = kind_ != Kind::Export;
    const std::optional<IsoTime> stamp = stamps_.parse(fields[0]);
    if (!stamp) return bad("time");
    double elapsed = 0;
    if (full) {
        const std::optional<double> value = parseNumber(fields[1]);
        if (!value || fields[1][0] == '-' || *value > kMaxElapsedSeconds) return bad("elapsed_s");
        elapsed = *value;
    }
    const std::size_t amperesColumn = full ? 2 : 1;
    double amperes = std::numeric_limits<double>::quiet_NaN();
    const std::string_view amperesText = fields[amperesColumn];
    if (!amperesText.empty()) {
        const std::optional<double> value = parseNumber(amperesText);
        if (!value || std::fabs(*value) > kMaxRecordedAmperes) return bad("amperes");
        amperes = *value;
    }
    if (full) {
        const std::string_view overload = fields[6];
        if (overload != "0" && overload != "1") return bad("overload");
        if (overload == "1" && !amperesText.empty()) return bad("amperes");
    }
    // The meter's line, found (or made) only once the row is known to be good otherwise.
    TrendSeries* series = &review.series;
    std::optional<std::size_t> newLine;
    if (kind_ == Kind::SeveralMeters) {
        const std::string_view meter = fields[7];
        if (meter.empty()) return bad("meter");
        // Meters take turns row by row: the one after the last row's is looked at first.
        std::optional<std::size_t> found;
        for (std::size_t k = 0; k < meterNames_.size() && !found; ++k) {
            const std::size_t line = (lastLine_ + 1 + k) % meterNames_.size();
            if (meterNames_[line] == meter) found = line;
        }
        if (found) {
            series = &review.meters[*found].series;
            lastLine_ = *found;
        } else {
            if (review.meters.size() >= kMaxReviewMeters)
                return Verdict{Problem::TooManyMeters, "meter"};
            newLine = review.meters.size();
        }
    }
    double timeS = double(stamp->ms) / 1000.0;
    if (any_ && timeS < lastTimeS_) {
        // The clock went back. The same recording's elapsed_s still rises, and places the row.
        if (!full || elapsed < lastElapsedS_) return Verdict{Problem::TimeGoesBack, "time"};
        timeS = lastTimeS_ + (elapsed - lastElapsedS_);
    }
    if (newLine) {
        const std::string_view meter = fields[7];
        review.meters.push_back(
            MeterLine{QString::fromUtf8(meter.data(), qsizetype(meter.size())), TrendSeries()});
        meterNames_.emplace_back(meter);
        lastLine_ = *newLine;
        series = &review.meters.back().series;
    }
    series->append(timeS, amperes, full && fields[6] == "1");
    if (review.utcOffsets.empty() ||
        review.utcOffsets.back().offsetMinutes != stamp->offsetMinutes) {
        review.utcOffsets.push_back({series->timeMs(series->size() - 1), stamp->offsetMinutes});
    }
    // The wall clock and the steady one drift apart by milliseconds a row; a second apart is the
    // clock set.
    constexpr double kClockSetS = 1;
    if (full && (review.placements.empty() ||
                 std::fabs(timeS - elapsed - review.placements.back().offsetS) > kClockSetS)) {
        review.placements.push_back({elapsed, timeS - elapsed});
    }
    any_ = true;
    lastTimeS_ = timeS;
    lastElapsedS_ = elapsed;
    return {};
}

namespace {

// Parses a recording as its bytes come, piece by piece: the header, then each row, counting lines
// and stopping at the first fault. A record is only parsed once the bytes after it are more than
// the longest row can take (or the file has ended), so pieces parse exactly as the whole would.
class StreamParser {
  public:
    StreamParser(RecordingReview& review, qint64 maxRows) : review_(review), maxRows_(maxRows) {}

    // Parses what can be parsed of buffer from pos on; atEnd: nothing follows. False once a fault
    // has ended the parse (review says which).
    bool feed(const QByteArray& buffer, qsizetype& pos, bool atEnd) {
        const auto enough = [&] {
            return atEnd || buffer.size() - pos > qsizetype(kMaxRowBytes) + 2;
        };
        if (!headerDone_) {
            if (!enough()) return true;
            // A byte order mark some editors put in front of a UTF-8 file.
            if (pos == 0 && buffer.startsWith("\xEF\xBB\xBF")) pos = 3;
            if (nextRecord(buffer, pos, fields_, spanned_) != RecordStatus::Whole ||
                !reader_.acceptHeader(fields_.views()))
                return bad(RecordingReview::Problem::NotARecording, 1, "");
            line_ = spanned_;
            headerDone_ = true;
        }
        while (pos < buffer.size() && enough()) {
            const qint64 rowLine = line_ + 1;
            const RecordStatus status = nextRecord(buffer, pos, fields_, spanned_);
            line_ += spanned_;
            if (status == RecordStatus::TooLong)
                return bad(RecordingReview::Problem::BadLine, rowLine, "length");
            const bool whole = status == RecordStatus::Whole;
            const std::vector<std::string_view>& fields = fields_.views();
            if (fields.size() == 1 && fields[0].empty() && whole) continue;  // an empty line
            if (!whole) return bad(RecordingReview::Problem::BadLine, rowLine, "fields");
            if (fields.size() != reader_.columns())
                return bad(RecordingReview::Problem::BadLine, rowLine, "fields");
            if (review_.rows >= maxRows_)
                return bad(RecordingReview::Problem::TooManyRows, rowLine, "");
            const RecordingRowReader::Verdict verdict = reader_.addRow(fields, review_);
            if (verdict.problem != RecordingReview::Problem::None)
                return bad(verdict.problem, rowLine, verdict.field);
            ++review_.rows;
        }
        if (atEnd && !headerDone_) return bad(RecordingReview::Problem::NotARecording, 1, "");
        return true;
    }

  private:
    bool bad(RecordingReview::Problem problem, qint64 line, const char* field) {
        // Nothing half-loaded is kept: the rows read so far are given back at once.
        RecordingReview failed;
        failed.problem = problem;
        failed.line = line;
        failed.field = QString::fromLatin1(field);
        review_ = std::move(failed);
        return false;
    }

    RecordingReview& review_;
    qint64 maxRows_;
    RecordingRowReader reader_;
    RecordFields fields_;
    qint64 spanned_ = 0;
    qint64 line_ = 0;
    bool headerDone_ = false;
};

// The fewest bytes a row can take: a time with "Z", an empty amperes, the line end.
constexpr qint64 kShortestRowBytes = 22;
// How much is read at a time: enough to keep the disk busy, little beside the rows.
constexpr qint64 kReadPieceBytes = 256 * 1024;

}  // namespace

qint64 reviewMemoryBudget() {
#ifdef Q_OS_WIN
    return 2LL << 30;
#else
    // Half the machine's memory: the rest is for the system, the window and whatever else runs.
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return 2LL << 30;
    return qint64(pages) * qint64(pageSize) / 2;
#endif
}

RecordingReview parseRecording(const QByteArray& bytes, qint64 maxRows) {
    RecordingReview review;
    StreamParser parser(review, maxRows);
    qsizetype pos = 0;
    (void)parser.feed(bytes, pos, true);
    return review;
}

RecordingReview loadRecording(const QString& path, const ReviewLoadOptions& options) {
    RecordingReview review;
    // An allocation that fails (a file near the limit on a small machine) refuses the file; it
    // must not be thrown on to the window's thread and end the program.
    try {
        RegularFileReader file(path);
        switch (file.problem()) {
            case RegularFileReader::Problem::None:
                break;
            case RegularFileReader::Problem::CannotOpen:
                review.problem = RecordingReview::Problem::CannotOpen;
                review.detail = file.detail();
                return review;
            case RegularFileReader::Problem::NotRegular:
                review.problem = RecordingReview::Problem::NotAFile;
                review.detail = file.detail();
                return review;
        }
        const qint64 total = file.size();
        StreamParser parser(review,
                            qint64(double(options.memoryBudget) / TrendSeries::kBytesPerReading));
        QByteArray buffer;
        qsizetype pos = 0;
        qint64 done = 0;
        bool estimated = false;
        for (;;) {
            // Only the part of a row not yet parsed stays from the piece before.
            if (pos > 0) {
                buffer.remove(0, pos);
                pos = 0;
            }
            const qint64 n = file.readSome(buffer, kReadPieceBytes);
            if (n < 0) {
                RecordingReview failed;
                failed.problem = RecordingReview::Problem::CannotOpen;
                failed.detail = file.detail();
                return failed;
            }
            done += n;
            if (!estimated) {
                // The rows' memory from the file's size and the length of the first rows,
                // before the rest is read: a file that cannot fit is refused at once.
                estimated = true;
                const qint64 lines = buffer.count('\n');
                const double bytesPerRow =
                    lines >= 2 ? double(buffer.size()) / double(lines) : double(kShortestRowBytes);
                const double rows = double(total) / std::max(bytesPerRow, 1.0);
                review.neededBytes = qint64(rows * TrendSeries::kBytesPerReading);
                review.budgetBytes = options.memoryBudget;
                if (review.neededBytes > options.memoryBudget) {
                    review.problem = RecordingReview::Problem::TooLarge;
                    return review;
                }
            }
            const bool atEnd = n == 0;
            if (!parser.feed(buffer, pos, atEnd)) return review;
            if (atEnd) break;
            if (options.progress && !options.progress(done, std::max(total, done))) {
                RecordingReview cancelled;
                cancelled.problem = RecordingReview::Problem::Cancelled;
                return cancelled;
            }
        }
        return review;
    } catch (const std::bad_alloc&) {
        RecordingReview failed;
        failed.problem = RecordingReview::Problem::OutOfMemory;
        return failed;
    }
}
