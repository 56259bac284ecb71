#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>

// Runs one fuzz input against a fresh meter link with no port, whose readings and records go
// through the core's readout, curve and listing code: the bytes are read as a little program of
// received chunks, whole frames, read requests and holds, runs of ticks and dispatcher calls.
// After every step the link's counters must still be in their ranges. Returns an empty text when
// all held, else what broke. Needs a QCoreApplication.
[[nodiscard]] QString runReceiverFuzzInput(const std::uint8_t* data, std::size_t size);
