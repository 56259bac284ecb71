#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

// Runs one fuzz input against a fresh headless window with no port: the bytes are read as a
// little program of received chunks, whole frames, CommEvent codes, runs of ticks, dispatcher
// calls and button presses. After every step the counters of the shared state must still be in
// their ranges. Returns an empty text when all held, else what broke. Needs a QApplication.
[[nodiscard]] QString runReceiverFuzzInput(const std::uint8_t* data, std::size_t size);
