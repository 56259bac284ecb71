#pragma once

#include "protocol/clamp_meter_model.h"
#include "protocol/reading.h"

#include <QString>
#include <array>
#include <optional>

// What the seven-segment readout shows for one reading: the labels beside the digits, the
// symbol code of each digit position and the one decimal point lit. The window applies a plan
// to its controls; computing it needs no widget.
struct ReadoutPlan {
    std::optional<QString> unitText;  // "A", "mA", or nullopt = leave the unit label unchanged
    bool minusVisible = false;
    QString acdcText = QStringLiteral("AC");        // "AC" / "DC"
    std::array<int, 4> digitCodes{10, 10, 10, 10};  // symbol codes for positions 0..3 (10 = blank)
    int litPoint = -1;                              // decimal point lit: 0..2 from the left, or -1 for none
};

// The readout of a reading. The overload reads " 0L "; a count the four digits cannot hold
// (above the overload, negative or not a number) reads "----" so that no stale digits remain on
// show.
[[nodiscard]] ReadoutPlan planReadout(const Reading& reading);
[[nodiscard]] inline ReadoutPlan planReadout(double count, int statusByte) {
    return planReadout(clampMeterModel().decodeReading(count, statusByte));
}

// What the seven-segment readout shows, without its blank positions: "4.52", "-0.30", "0L",
// "----". Recordings, listings and the spoken readout write the reading this way.
[[nodiscard]] QString displayText(const Reading& reading);
