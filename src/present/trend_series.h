#pragma once

#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// An array that grows a block of 4096 items at a time: it never holds twice its size while it
// moves (as a vector does when it grows), needs no guess of its final size, and, unlike a deque,
// allocates nothing until the first item comes.
template <typename T>
class BlockArray {
  public:
    static constexpr std::size_t kBlockItems = 4096;

    BlockArray() = default;
    BlockArray(BlockArray&&) noexcept = default;
    BlockArray& operator=(BlockArray&&) noexcept = default;
    BlockArray(const BlockArray& other) : size_(other.size_) {
        blocks_.reserve(other.blocks_.size());
        for (const std::unique_ptr<T[]>& block : other.blocks_) {
            blocks_.push_back(std::make_unique<T[]>(kBlockItems));
            std::copy(block.get(), block.get() + kBlockItems, blocks_.back().get());
        }
    }
    BlockArray& operator=(const BlockArray& other) {
        if (this != &other) *this = BlockArray(other);
        return *this;
    }

    void push_back(const T& item) {
        if (size_ % kBlockItems == 0) blocks_.push_back(std::make_unique<T[]>(kBlockItems));
        blocks_[size_ / kBlockItems][size_ % kBlockItems] = item;
        ++size_;
    }
    [[nodiscard]] const T& operator[](std::size_t i) const {
        return blocks_[i / kBlockItems][i % kBlockItems];
    }
    [[nodiscard]] T& back() {
        return blocks_[(size_ - 1) / kBlockItems][(size_ - 1) % kBlockItems];
    }
    [[nodiscard]] const T& back() const {
        return blocks_[(size_ - 1) / kBlockItems][(size_ - 1) % kBlockItems];
    }
    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }
    [[nodiscard]] std::size_t memoryBytes() const {
        return blocks_.capacity() * sizeof(void*) + blocks_.size() * kBlockItems * sizeof(T);
    }

  private:
    std::vector<std::unique_ptr<T[]>> blocks_;
    std::size_t size_ = 0;
};

// Times in whole milliseconds since the epoch, 4 bytes each: every block of kBlockItems keeps its
// first time whole and the others as an unsigned 32-bit offset from it (up to 49 days later). A
// time that does not fit (earlier than its block's first, after a clock set back, or a recording
// resumed weeks later) is kept whole on a short list of its own.
class TimeArray {
  public:
    static constexpr std::size_t kBlockItems = BlockArray<std::uint32_t>::kBlockItems;

    void push_back(qint64 timeMs) {
        const std::size_t index = offsets_.size();
        if (index % kBlockItems == 0) firsts_.push_back(timeMs);
        const qint64 offset = timeMs - firsts_.back();
        if (offset >= 0 && offset < qint64(kElsewhere)) {
            offsets_.push_back(std::uint32_t(offset));
        } else {
            offsets_.push_back(kElsewhere);
            elsewhere_.emplace_back(index, timeMs);
        }
        last_ = timeMs;
    }
    [[nodiscard]] qint64 operator[](std::size_t i) const {
        const std::uint32_t offset = offsets_[i];
        if (offset != kElsewhere) return firsts_[i / kBlockItems] + qint64(offset);
        // In index order, as they came.
        const auto found = std::lower_bound(elsewhere_.begin(), elsewhere_.end(), i,
                                            [](const std::pair<std::size_t, qint64>& e,
                                               std::size_t index) { return e.first < index; });
        return found->second;
    }
    [[nodiscard]] qint64 back() const { return last_; }
    [[nodiscard]] std::size_t size() const { return offsets_.size(); }
    [[nodiscard]] bool empty() const { return offsets_.empty(); }
    [[nodiscard]] std::size_t memoryBytes() const {
        return offsets_.memoryBytes() + firsts_.capacity() * sizeof(qint64) +
               elsewhere_.capacity() * sizeof(std::pair<std::size_t, qint64>);
    }

  private:
    static constexpr std::uint32_t kElsewhere = 0xFFFFFFFFu;
    BlockArray<std::uint32_t> offsets_;
    std::vector<qint64> firsts_;
    std::vector<std::pair<std::size_t, qint64>> elsewhere_;
    qint64 last_ = 0;
};

// The readings the trend shows, kept compact: the clock time in whole milliseconds since the
// epoch (TimeArray: 4 bytes), the amperes as a float (the meter shows four digits; a float keeps
// seven) and a byte of flags, in arrival order: 9 bytes a reading, plus under one byte for the
// levels below. A week at two readings a second is about 12 MB, a month about 50 MB.
//
// It also knows where the line breaks: after a gap of more than two periods without a reading,
// after a reading without a value, and where the caller marked one (the link was lost).
//
// Beside the readings it keeps min/max levels for drawing: level 1 holds the minimum, maximum
// and flags of every 16 readings, level 2 of every 256, and so on. The minimum and maximum of any
// stretch of readings then costs a few dozen steps however long the stretch, so a month draws as
// fast as a minute. The levels grow with each reading, for the live trend as for a review.
class TrendSeries {
  public:
    // Two periods of 0.51 s: one missed reply is still a line, two are a gap.
    static constexpr double kGapSeconds = 1.02;
    static constexpr qint64 kGapMs = 1020;
    // Readings per bucket step from one level to the next.
    static constexpr std::size_t kFanOut = 16;
    // Memory a reading takes with its share of the levels, rounded up: for estimates. Kept from
    // when a time took 8 bytes (about 10 now), so that what a review refuses stays as it was.
    static constexpr double kBytesPerReading = 14.0;

    enum Flag : std::uint8_t {
        GapBefore = 1,  // time gap, clock set back or a marked break before this reading
        NoValue = 2,    // no measured value (NaN)
        Overload = 4,   // the meter showed an overload
    };

    // The minimum and maximum of the measured values in a stretch, and its flags or-ed together.
    struct Summary {
        float low = 0;
        float high = 0;
        bool hasValue = false;
        std::uint8_t flags = 0;
    };

    // Appends a reading (NaN amperes: no value); true when the line breaks before it.
    bool append(double timeS, double amperes, bool overload = false);
    bool appendMs(qint64 timeMs, double amperes, bool overload = false);
    // The next reading starts a new line.
    void markBreak() { breakPending_ = true; }
    void clear();

    [[nodiscard]] std::size_t size() const { return timesMs_.size(); }
    [[nodiscard]] bool empty() const { return timesMs_.empty(); }
    [[nodiscard]] qint64 timeMs(std::size_t i) const { return timesMs_[i]; }
    [[nodiscard]] double time(std::size_t i) const { return double(timesMs_[i]) / 1000.0; }
    // NaN for a reading without a value.
    [[nodiscard]] double value(std::size_t i) const { return double(values_[i]); }
    [[nodiscard]] std::uint8_t flags(std::size_t i) const { return flags_[i]; }
    [[nodiscard]] bool isOverload(std::size_t i) const { return flags_[i] & Overload; }
    [[nodiscard]] double firstTime() const { return time(0); }
    [[nodiscard]] double lastTime() const { return time(size() - 1); }
    // True when the line breaks between reading i - 1 and reading i.
    [[nodiscard]] bool breakBefore(std::size_t i) const;

    // The indices [first, last) of the readings whose time lies in [fromS, toS].
    [[nodiscard]] std::pair<std::size_t, std::size_t> indexRange(double fromS, double toS) const;
    // The first index whose time is at or after timeMs.
    [[nodiscard]] std::size_t lowerBound(qint64 timeMs) const;
    // Minimum, maximum and flags of the readings [first, last), from the levels.
    [[nodiscard]] Summary summary(std::size_t first, std::size_t last) const;
    // Bytes held, readings and levels.
    [[nodiscard]] std::size_t memoryBytes() const;

  private:
    void addToLevels(float value, std::uint8_t flags);

    TimeArray timesMs_;
    BlockArray<float> values_;
    BlockArray<std::uint8_t> flags_;
    struct Bucket {
        float low;
        float high;
        std::uint8_t flags;
        bool hasValue;
    };
    // levels_[k] holds buckets of kFanOut^(k+1) readings; the last one of each may be partial.
    // Vectors: a level is a sixteenth of the level below, too small for its growth to matter.
    std::vector<std::vector<Bucket>> levels_;
    bool breakPending_ = false;
};

// The time of a break point drawn between two readings: the line is cut there.
[[nodiscard]] double breakPointTime(double beforeS, double afterS);

// What the plot draws of a series between two times on a given number of pixel columns.
// When the readings there are no more than the columns, every reading is a point (exact); else
// each column is its readings' minimum and maximum, read from the levels. NaN values cut the line.
// Gaps and overloads are listed apart as marks, at most one of each kind a column, so that one
// missing reading in a month still shows.
struct TrendDrawing {
    bool exact = true;
    std::vector<double> keys;    // seconds since the epoch, rising
    std::vector<double> values;  // amperes; NaN cuts the line
    std::vector<double> gapMarks;
    std::vector<double> overloadMarks;
};
[[nodiscard]] TrendDrawing trendDrawing(const TrendSeries& series, double fromS, double toS,
                                        int columns);
