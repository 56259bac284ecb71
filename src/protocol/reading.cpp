#include "protocol/reading.h"

double Reading::valueInUnit() const {
    // Divide rather than multiply by a step so that 1234 / 10000 is the nearest double to 0.1234.
    double divisor = 1;
    for (int i = 0; i < decimals; ++i) divisor *= 10;
    return count / divisor;
}

std::optional<double> Reading::amperes() const {
    // The readout shows "0L" or "----" for these: a number would be a reading the meter never made.
    if (isOverload() || isOutOfRange()) return std::nullopt;
    double divisor = 0;
    switch (unit) {
        case CurrentUnit::Ampere:
            divisor = 1;
            break;
        case CurrentUnit::Milliampere:
            divisor = 1000;
            break;
        case CurrentUnit::None:
            return 0.0;
    }
    for (int i = 0; i < decimals; ++i) divisor *= 10;
    double value = count / divisor;
    if (minus && value != 0.0) value = -value;
    return value;
}

QString Reading::unitText() const {
    switch (unit) {
        case CurrentUnit::Ampere:
            return QStringLiteral("A");
        case CurrentUnit::Milliampere:
            return QStringLiteral("mA");
        case CurrentUnit::None:
            break;
    }
    return {};
}

QString Reading::acdcText() const {
    return dc ? QStringLiteral("DC") : QStringLiteral("AC");
}

