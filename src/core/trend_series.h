#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// The readings the trend shows, kept compact: clock time in seconds since the epoch and amperes
// (NaN for a reading without a value), in arrival order. 16 bytes a reading: a day at two readings
// a second is 2.7 MB. It also knows where the line breaks: after a gap of more than two periods
// without a reading, after a reading without a value, and where the caller marked one (the link
// was lost).
class TrendSeries {
  public:
    // Two periods of 0.51 s: one missed reply is still a line, two are a gap.
    static constexpr double kGapSeconds = 1.02;

    // Appends a reading; true when the line breaks before it.
    bool append(double timeS, double amperes);
    // The next reading starts a new line.
    void markBreak() { breakPending_ = true; }
    void clear();
    void reserve(std::size_t n);

    [[nodiscard]] std::size_t size() const { return times_.size(); }
    [[nodiscard]] bool empty() const { return times_.empty(); }
    [[nodiscard]] const std::vector<double>& times() const { return times_; }
    [[nodiscard]] const std::vector<double>& values() const { return values_; }
    // True when the line breaks between reading i - 1 and reading i.
    [[nodiscard]] bool breakBefore(std::size_t i) const;

    // The indices [first, last) of the readings whose time lies in [fromS, toS].
    [[nodiscard]] std::pair<std::size_t, std::size_t> indexRange(double fromS, double toS) const;

  private:
    std::vector<double> times_;
    std::vector<double> values_;
    std::vector<std::uint32_t> markedBreaks_;  // indices of readings after a marked break, rising
    bool breakPending_ = false;
};

// The time of a break point drawn between two readings: the line is cut there.
[[nodiscard]] double breakPointTime(double beforeS, double afterS);

// The readings in [fromS, toS] as CSV: "time,amperes", the local time with its UTC offset and the
// amperes (empty without a value). CR LF line ends.
[[nodiscard]] QString trendCsvText(const TrendSeries& series, double fromS, double toS);
