#pragma once

#include "core/reading.h"

#include <QString>
#include <array>

// The arithmetic of the live curve: a reading turned into amperes, the rolling list of the 51
// newest samples (index 0 newest) and the chart titles. An element that was never filled and an
// overload gap look alike on a chart but behave differently as the list rolls on, so each
// sample says which it is.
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
    return curveSample(Reading::decode(count, statusByte));
}

// Opening the curve view restarts its 20 newest samples at 0 and keeps the 31 older ones.
void resetNewestToZero(CurveSamples& samples);

// Pushes a sample in at index 0 and drops the one at 50; never-filled elements become 0 as they
// move, gaps stay gaps.
void pushSample(CurveSamples& samples, CurvePoint sample);

// A number in its ordinary short form: at most 15 significant digits, no exponent, no trailing
// zeros, '.' as the point, "0" for zero.
[[nodiscard]] QString formatSampleShort(double value);

// The title shown when the curve view opens.
[[nodiscard]] QString curveOpeningTitle();

// The title after a sample was added: its value in amperes, "OL" for an overload, "----" for a
// count the digits cannot hold.
[[nodiscard]] QString curveTitle(CurvePoint sample);
