#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

// The window's state is kept in 16-bit signed integers, flags that hold -1 or 0, and fixed arrays.
// Arithmetic never wraps: a result outside -32768..32767 or an index outside an array raises a
// RuntimeError carrying a number, which the tick (or the handler that catches it) turns into
// "this step ended". The numbers follow the classic run-time error numbers the serial control
// also uses, so one catch site can tell them apart.

inline constexpr int kErrOverflow = 6;
inline constexpr int kErrSubscriptOutOfRange = 9;

class RuntimeError : public std::runtime_error {
  public:
    RuntimeError(int number, const std::string& what) : std::runtime_error(what), number_(number) {}
    [[nodiscard]] int number() const { return number_; }

  private:
    int number_;
};

// A 16-bit signed integer that raises instead of wrapping. It converts to int freely, so
// arithmetic happens in int and the range is checked whenever a result is stored back.
class Int16 {
  public:
    constexpr Int16() = default;
    constexpr Int16(int v) : value_(checked(v)) {}  // NOLINT: implicit on purpose, see above

    [[nodiscard]] constexpr int value() const { return value_; }
    constexpr operator int() const { return value_; }  // NOLINT

    Int16& operator+=(int d) { return *this = Int16(value_ + d); }
    Int16& operator-=(int d) { return *this = Int16(value_ - d); }
    Int16& operator++() { return *this += 1; }
    Int16& operator--() { return *this -= 1; }

  private:
    static constexpr std::int16_t checked(int v) {
        if (v < -32768 || v > 32767) {
            throw RuntimeError(kErrOverflow, "Overflow");
        }
        return static_cast<std::int16_t>(v);
    }
    std::int16_t value_ = 0;
};

// A flag: -1 for true, 0 for false, never anything else.
class Flag {
  public:
    constexpr Flag() = default;
    Flag& operator=(bool on) {
        value_ = on ? -1 : 0;
        return *this;
    }
    [[nodiscard]] constexpr int value() const { return value_; }
    constexpr explicit operator bool() const { return value_ != 0; }

  private:
    std::int16_t value_ = 0;
};

// A fixed array whose every index is checked; an index outside 0..N-1 raises.
template <class T, std::size_t N>
class CheckedArray {
  public:
    T& operator[](int index) { return items_[checkedIndex(index)]; }
    const T& operator[](int index) const { return items_[checkedIndex(index)]; }
    [[nodiscard]] static constexpr int size() { return static_cast<int>(N); }
    [[nodiscard]] const std::array<T, N>& items() const { return items_; }
    void fill(const T& v) { items_.fill(v); }

  private:
    static std::size_t checkedIndex(int index) {
        if (index < 0 || index >= static_cast<int>(N)) {
            throw RuntimeError(kErrSubscriptOutOfRange, "Subscript out of range");
        }
        return static_cast<std::size_t>(index);
    }
    std::array<T, N> items_{};
};
