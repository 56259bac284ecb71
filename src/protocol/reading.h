#pragma once

#include <QString>
#include <optional>

// One reading of the meter as its model decoded it (MeterModel::decodeReading) from the count (the
// digits as a whole number) and the status byte that came with it. Everything the program shows,
// plots, lists or writes about a reading is taken from here; only the model reads the status
// byte's bits and knows which count is the overload.
enum class CurrentUnit { None, Ampere, Milliampere };

struct Reading {
    double count = 0;  // a wire count is 0..65535; tests also hand in what no wire can carry
    int statusByte = 0;
    int decimals = 0;  // the reading in its unit is count / 10^decimals
    bool minus = false;
    int unitCode = 0;  // the unit bits as sent: 1 = A, 2 = mA; 0 and 3 name no unit
    CurrentUnit unit = CurrentUnit::None;
    bool dc = false;

    bool overload = false;    // the meter's "0L"
    bool outOfRange = false;  // a count the digits cannot hold (above the overload, negative, NaN)

    [[nodiscard]] bool isOverload() const { return overload; }
    [[nodiscard]] bool isOutOfRange() const { return outOfRange; }

    // The reading in amperes, signed. Nothing for an overload or a count the digits cannot hold;
    // 0 when the status names no unit.
    [[nodiscard]] std::optional<double> amperes() const;
    // The count scaled by its decimal places, unsigned, in its own unit.
    [[nodiscard]] double valueInUnit() const;

    [[nodiscard]] QString unitText() const;  // "A", "mA" or "" when no unit is named
    [[nodiscard]] QString acdcText() const;  // "AC" or "DC"
};
