#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

// Runs one fuzz input through the parser that reads recordings back for review: the bytes as a
// whole file, and again with a small row limit. A file it accepts must give exactly its rows, in
// time order, with values the meter can show; one it refuses must name a line and keep nothing.
// A time it accepts must be the one Qt reads from the same text. Returns an empty text when all
// held, else what broke.
[[nodiscard]] QString runReviewFuzzInput(const std::uint8_t* data, std::size_t size);
