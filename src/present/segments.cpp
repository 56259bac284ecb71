/*
 * Translates between symbol codes, segment bit masks and lit flags for each segment. segmentMask
 * looks a code up in the table, and litSegments spreads a mask's bits over the Segment indices.
 * symbolForSegments tries codes 0 to 12 in order and returns the first whose lit pattern matches.
 */
#include "present/segments.h"

namespace {

// Indexed by symbol code: 0..9, blank, minus, letter L.
constexpr std::array<std::uint8_t, 13> kSymbolMasks = {
    0x5F, 0x0C, 0xCB, 0x8F, 0x9C, 0x97, 0xD7, 0x0D, 0xDF, 0x9F, 0x00, 0x80, 0x52,
};

}  // namespace

std::optional<std::uint8_t> segmentMask(int code) {
    if (code < 0 || code >= static_cast<int>(kSymbolMasks.size())) {
        return std::nullopt;
    }
    return kSymbolMasks[static_cast<std::size_t>(code)];
}

std::array<bool, 7> litSegments(std::uint8_t mask) {
    std::array<bool, 7> lit{};
    lit[SegA] = (mask & 0x01) != 0;
    lit[SegD] = (mask & 0x02) != 0;
    lit[SegC] = (mask & 0x04) != 0;
    lit[SegB] = (mask & 0x08) != 0;
    lit[SegF] = (mask & 0x10) != 0;
    lit[SegE] = (mask & 0x40) != 0;
    lit[SegG] = (mask & 0x80) != 0;
    return lit;
}

std::optional<int> symbolForSegments(const std::array<bool, 7>& lit) {
    for (int code = 0; code <= kSymbolLetterL; ++code) {
        // Every code from 0 to kSymbolLetterL lies inside the table, so the optional here always
        // holds a mask.
        if (litSegments(*segmentMask(code)) == lit) return code;
    }
    return std::nullopt;
}
