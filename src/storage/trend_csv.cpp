#include "storage/trend_csv.h"

#include "storage/recording_row.h"

#include <QDateTime>
#include <charconv>

namespace {

// Reading i's amperes; empty without a value.
QString amperesCell(const TrendSeries& series, std::size_t i) {
    if (series.flags(i) & TrendSeries::NoValue) return {};
    // The shortest text that reads back as the same float: 12.34, not 12.340000152...
    char digits[32];
    const auto result = std::to_chars(digits, digits + sizeof digits, float(series.value(i)),
                                      std::chars_format::fixed);
    return QString::fromLatin1(digits, int(result.ptr - digits));
}

}  // namespace

QString trendCsvText(const TrendSeries& series, double fromS, double toS) {
    QString text = csvLine({QStringLiteral("time"), QStringLiteral("amperes")});
    const auto [first, last] = series.indexRange(fromS, toS);
    for (std::size_t i = first; i < last; ++i) {
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(series.timeMs(i));
        text += csvLine({isoTimeText(time), amperesCell(series, i)});
    }
    return text;
}

QString severalLinesCsvText(const QStringList& names, const std::vector<const TrendSeries*>& lines,
                            double fromS, double toS) {
    QString text = csvLine(QStringList{QStringLiteral("time")} + names);
    // Where each line is in its readings, and where its range ends: the rows are merged in time
    // order, a line at a time, without sorting anything.
    std::vector<std::pair<std::size_t, std::size_t>> at;
    at.reserve(lines.size());
    for (const TrendSeries* series : lines) at.push_back(series->indexRange(fromS, toS));
    QStringList row;
    for (;;) {
        std::size_t next = lines.size();
        for (std::size_t k = 0; k < lines.size(); ++k) {
            if (at[k].first >= at[k].second) continue;
            if (next == lines.size() ||
                lines[k]->timeMs(at[k].first) < lines[next]->timeMs(at[next].first))
                next = k;
        }
        if (next == lines.size()) break;
        const std::size_t i = at[next].first++;
        row.clear();
        row << isoTimeText(QDateTime::fromMSecsSinceEpoch(lines[next]->timeMs(i)));
        for (std::size_t k = 0; k < lines.size(); ++k)
            row << (k == next ? amperesCell(*lines[k], i) : QString());
        text += csvLine(row);
    }
    return text;
}
