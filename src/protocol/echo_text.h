#pragma once

#include <QString>
#include <vector>

// The hexadecimal echo of a received frame, as the status line beside the readout shows it.

// A whole number given as decimal text, written in uppercase hexadecimal without leading zeros
// ("240" -> "F0", "0" -> "0"). Text that is not a non-negative whole number gives "".
[[nodiscard]] QString hexText(const QString& decimalText);

// The first `length` bytes of a frame (N + 5 for length byte N), each as two hexadecimal digits
// followed by one space, the last one included: "AA F3 05 01 2C 11 00 00 00 0D ". Each element
// is taken as a byte; a length beyond the data echoes only the bytes that are there.
[[nodiscard]] QString echoText(const std::vector<int>& frameBytes, int length);
