#pragma once

#include "protocol/reading.h"

#include <QString>

// The readout put into words for a screen reader: what the seven-segment display shows, read as
// text ("4.52 A AC", "-0.30 mA DC", "overload", "out of range").

// unitShown is the unit label's text as the readout shows it: a reading that names no unit
// leaves that label as it was, so the spoken text follows the label, not the status byte. The
// words for overload and out of range follow the window's language.
[[nodiscard]] QString spokenReadout(const Reading& reading, const QString& unitShown);
