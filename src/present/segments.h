#pragma once

#include <array>
#include <cstdint>
#include <optional>

// The seven-segment table of the readout: which bars of one digit position form each symbol.
// Colours are system colour references, resolved to palette roles only when painted.

inline constexpr std::uint32_t kSegmentOffColor = 0x8000000F;  // button face
inline constexpr std::uint32_t kSegmentOnColor = 0x80000006;   // window frame

// Symbol codes beyond the decimal digits 0..9.
inline constexpr int kSymbolBlank = 10;
inline constexpr int kSymbolMinus = 11;
inline constexpr int kSymbolLetterL = 12;

enum Segment { SegA, SegB, SegC, SegD, SegE, SegF, SegG };  // lcd_a .. lcd_g

// Bit mask of a symbol code 0..12; nullopt for any other code, which leaves a position untouched.
[[nodiscard]] std::optional<std::uint8_t> segmentMask(int code);

// The segments a mask lights, indexed by Segment. Bits: 0x01 a, 0x02 d, 0x04 c, 0x08 b, 0x10 f,
// 0x40 e, 0x80 g; 0x20 belongs to no segment.
[[nodiscard]] std::array<bool, 7> litSegments(std::uint8_t mask);

// The symbol code whose segments are exactly those lit (indexed by Segment); nullopt when no
// symbol of the table looks like that. Reads a digit position back, e.g. for a status dump.
[[nodiscard]] std::optional<int> symbolForSegments(const std::array<bool, 7>& lit);
