#include "storage/trend_csv.h"

#include "storage/recording_row.h"

#include <QDateTime>
#include <charconv>

QString trendCsvText(const TrendSeries& series, double fromS, double toS) {
    QString text = csvLine({QStringLiteral("time"), QStringLiteral("amperes")});
    const auto [first, last] = series.indexRange(fromS, toS);
    for (std::size_t i = first; i < last; ++i) {
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(series.timeMs(i));
        QString amperes;
        if (!(series.flags(i) & TrendSeries::NoValue)) {
            // The shortest text that reads back as the same float: 12.34, not 12.340000152...
            char digits[32];
            const auto result = std::to_chars(digits, digits + sizeof digits,
                                              float(series.value(i)), std::chars_format::fixed);
            amperes = QString::fromLatin1(digits, int(result.ptr - digits));
        }
        text += csvLine({isoTimeText(time), amperes});
    }
    return text;
}
