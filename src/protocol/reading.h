#pragma once

#include <QString>
#include <optional>

// One reading of the meter, decoded once from the count (the digits as a whole number) and the
// status byte that comes with it. Everything the program shows, plots, lists or writes about a
// reading is taken from here, so the status byte's bits are read in this one place:
//   bits 0-1  decimal places, bit 3 minus, bits 4-5 unit (1 = A, 2 = mA), bit 6 DC (clear = AC).

// The count the meter sends for an overload: the readout shows "0L" and the curve a gap.
inline constexpr int kOverloadCount = 10000;

enum class CurrentUnit { None, Ampere, Milliampere };

struct Reading {
    double count = 0;  // a wire count is 0..65535; tests also hand in what no wire can carry
    int statusByte = 0;
    int decimals = 0;  // the reading in its unit is count / 10^decimals
    bool minus = false;
    int unitCode = 0;  // the unit bits as sent: 1 = A, 2 = mA; 0 and 3 name no unit
    CurrentUnit unit = CurrentUnit::None;
    bool dc = false;

    [[nodiscard]] static Reading decode(double count, int statusByte);

    // The overload count: the meter's "0L".
    [[nodiscard]] bool isOverload() const { return count == kOverloadCount; }
    // A count the four digits cannot hold (above the overload, negative or not a number): "----".
    [[nodiscard]] bool isOutOfRange() const { return !(count >= 0.0) || count > kOverloadCount; }

    // The reading in amperes, signed. Nothing for an overload or a count the digits cannot hold;
    // 0 when the status names no unit.
    [[nodiscard]] std::optional<double> amperes() const;
    // The count scaled by its decimal places, unsigned, in its own unit.
    [[nodiscard]] double valueInUnit() const;

    [[nodiscard]] QString unitText() const;  // "A", "mA" or "" when no unit is named
    [[nodiscard]] QString acdcText() const;  // "AC" or "DC"
};
