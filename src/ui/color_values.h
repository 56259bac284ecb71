#pragma once

#include <QColor>
#include <QPalette>
#include <cstdint>

// Colour values as the window keeps them: plain RGB (red in the low byte) or a reference to a
// system colour (high bit set, system colour index in the low byte) that is resolved through the
// palette only when painted.
inline constexpr std::uint32_t kColorBlack = 0;
inline constexpr std::uint32_t kColorGreen = 65280;             // 0x00FF00
inline constexpr std::uint32_t kColorButtonFace = 0x8000000F;   // system colour 15
inline constexpr std::uint32_t kColorWindowFrame = 0x80000006;  // system colour 6
inline constexpr std::uint32_t kColorMenuText = 0x80000007;     // system colour 7

[[nodiscard]] QColor resolveColorValue(std::uint32_t value, const QPalette& palette);
