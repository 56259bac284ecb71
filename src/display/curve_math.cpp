#include "display/curve_math.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kOverloadCount = 10000;
constexpr std::size_t kSamplesReset = 20;

// Counts per ampere for each combination of unit bits and decimal places; 0 when no unit is
// named, which plots 0.
[[nodiscard]] double countsPerAmpere(int statusByte) {
    switch (statusByte & 0x33) {
        case 0x10:
            return 1;
        case 0x11:
            return 10;
        case 0x12:
            return 100;
        case 0x13:
        case 0x20:
            return 1000;
        case 0x21:
            return 10000;
        case 0x22:
            return 100000;
        case 0x23:
            return 1000000;
        default:
            return 0;
    }
}

}  // namespace

CurvePoint curveSample(double reading, int statusByte) {
    if (reading == kOverloadCount) {
        return {CurvePoint::Gap, 0};
    }
    // Divide rather than multiply by a step so that 1234 / 10000 is the nearest double to 0.1234.
    const double divisor = countsPerAmpere(statusByte);
    double amperes = divisor == 0.0 ? 0.0 : reading / divisor;
    if ((statusByte & 0x08) != 0 && amperes != 0.0) {
        amperes = -amperes;
    }
    return {CurvePoint::Value, amperes};
}

void resetNewestToZero(CurveSamples& samples) {
    std::fill(samples.begin(), samples.begin() + kSamplesReset, CurvePoint{CurvePoint::Value, 0});
}

void pushSample(CurveSamples& samples, CurvePoint sample) {
    std::move_backward(samples.begin(), samples.end() - 1, samples.end());
    samples.front() = sample;
    for (CurvePoint& point : samples) {
        if (point.kind == CurvePoint::Empty) {
            point = {CurvePoint::Value, 0};
        }
    }
}

QString formatSampleShort(double value) {
    if (value == 0.0) {
        return QStringLiteral("0");  // also for -0
    }
    if (!std::isfinite(value)) {
        return QString::number(value);
    }
    // Enough places after the point for 15 significant digits, written without an exponent so
    // that the smallest samples (1e-5 A) read 0.00001 rather than 1e-05.
    const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    const int decimals = std::clamp(14 - magnitude, 0, 30);
    QString text = QString::number(value, 'f', decimals);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) {
            text.chop(1);
        }
        if (text.endsWith(QLatin1Char('.'))) {
            text.chop(1);
        }
    }
    return text;
}

QString curveOpeningTitle() {
    return QStringLiteral("I = 0.00mA            Y:mA        X:0.5S");
}

QString curveTitle(CurvePoint sample) {
    const QString number =
        sample.kind == CurvePoint::Gap ? QStringLiteral("OL") : formatSampleShort(sample.value);
    return QStringLiteral("I = ") + number + QStringLiteral("A") +
           QStringLiteral("            Y:(单位)") + QStringLiteral("A") +
           QStringLiteral("        X:0.5S");
}
