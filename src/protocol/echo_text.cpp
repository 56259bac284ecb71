/*
 * Formats received bytes as hexadecimal text, with hexText supplying each byte's digits.
 */
#include "protocol/echo_text.h"

#include <algorithm>

QString hexText(const QString& decimalText) {
    bool isNumber = false;
    const qulonglong number = decimalText.trimmed().toULongLong(&isNumber, 10);
    if (!isNumber) {
        return {};
    }
    // Digits are uppercase: 171 becomes "AB".
    return QString::number(number, 16).toUpper();
}

QString echoText(const std::vector<int>& frameBytes, int length) {
    const auto count =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(length, 0)), frameBytes.size());
    QString text;
    text.reserve(static_cast<qsizetype>(count) * 3);
    for (std::size_t i = 0; i < count; ++i) {
        // Masking keeps the low 8 bits, so 256 echoes as 00 and -1 as FF.
        const int byte = frameBytes[i] & 0xFF;
        const QString digits = hexText(QString::number(byte));
        // hexText drops leading zeros, so bytes below 16 get one added: 10 becomes "0A".
        if (byte < 16) {
            text += QLatin1Char('0');
        }
        text += digits;
        text += QLatin1Char(' ');
    }
    return text;
}
