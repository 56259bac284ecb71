#pragma once

#include "protocol/clamp_meter_model.h"
#include "protocol/reading.h"

#include <QString>
#include <array>

// The arithmetic of the live curve: a reading turned into amperes, the rolling list of the 51
// newest samples (index 0 newest) and the chart titles. A place never filled since the view
// opened and an overload gap are both left undrawn (a real reading of 0 A is a value, so an
// empty place is never shown as one), yet each sample says which it is.
struct CurvePoint {
    // Empty = never filled; Gap = an overload ("OL"); Unreadable = a count the digits cannot hold
    // ("----"). Both gaps break the line and stay gaps as they move.
    enum Kind { Empty, Value, Gap, Unreadable } kind = Empty;
    double value = 0;  // amperes, meaningful for Value only
};

// The live curve holds this many samples.
inline constexpr int kCurveLength = 51;

using CurveSamples = std::array<CurvePoint, kCurveLength>;

// The sample of a live reading: amperes with the sign kept; an overload and a count the digits
// cannot hold are gaps; a status byte that names no unit gives 0.
[[nodiscard]] CurvePoint curveSample(const Reading& reading);
[[nodiscard]] inline CurvePoint curveSample(double count, int statusByte) {
    return curveSample(clampMeterModel().decodeReading(count, statusByte));
}

// Opening the curve view empties its 20 newest places (nothing has been read into them since it
// opened) and keeps the 31 older samples.
void emptyNewest(CurveSamples& samples);

// Pushes a sample in at index 0 and drops the one at 50; empty places and gaps stay as they are
// as they move.
void pushSample(CurveSamples& samples, CurvePoint sample);

// The value axis of the curve: from lower to upper in steps of step, the three ending on round
// numbers (1, 2 or 5 times a power of ten) so the gridlines read well.
struct CurveValueRange {
    double lower = 0;
    double upper = 1;
    double step = 0.2;
    [[nodiscard]] bool operator==(const CurveValueRange& o) const {
        return lower == o.lower && upper == o.upper && step == o.step;
    }
    [[nodiscard]] bool operator!=(const CurveValueRange& o) const { return !(*this == o); }
};

// The value axis that holds every value of the samples in about four steps: 0 to 1 when there
// is none or all are 0, a small band around a single repeated value.
[[nodiscard]] CurveValueRange curveValueRange(const CurveSamples& samples);

// A number in its ordinary short form: at most 15 significant digits, no exponent, no trailing
// zeros, '.' as the point, "0" for zero.
[[nodiscard]] QString formatSampleShort(double value);

// The title shown when the curve view opens.
[[nodiscard]] QString curveOpeningTitle();

// The title after a sample was added: its value in amperes, "OL" for an overload, "----" for a
// count the digits cannot hold.
[[nodiscard]] QString curveTitle(CurvePoint sample);
