/*
 * Feeds fuzz bytes through parseRecording twice, first with a row limit of 2,000,000 and then with
 * 3, and checks each result with checkReview. It stops at the first broken rule. It then takes the
 * first bytes (at most 29) as a time text and compares parseIsoTimeMs against QDateTime's ISO
 * reading of the same text.
 */
#include "review_fuzz_entry.h"

#include "storage/recording_review.h"

#include <algorithm>

#include <QDateTime>
#include <cmath>

namespace {

// Returns an empty text when the review keeps its rules, else the first rule broken. A refused
// review is judged only on its leftovers and its line; an accepted one is judged on its row count
// and on every row.
[[nodiscard]] QString checkReview(const RecordingReview& review, qint64 maxRows) {
    const TrendSeries& series = review.series;
    if (!review.ok()) {
        if (!series.empty())
            return QStringLiteral("a refused file kept %1 rows").arg(series.size());
        // OutOfMemory is the only refusal allowed to name no line.
        if (review.line < 1 && review.problem != RecordingReview::Problem::OutOfMemory)
            return QStringLiteral("a refusal names line %1").arg(review.line);
        return {};
    }
    if (qint64(series.size()) != review.rows)
        return QStringLiteral("%1 rows counted, %2 kept").arg(review.rows).arg(series.size());
    if (review.rows > maxRows) return QStringLiteral("%1 rows over the limit").arg(review.rows);
    for (std::size_t i = 0; i < series.size(); ++i) {
        const double v = series.value(i);
        // NaN passes through isnan, but infinity fails the comparison: v = +inf gives fabs(v) =
        // inf, which is not <= kMaxRecordedAmperes, so the row is reported.
        if (!std::isnan(v) && !(std::fabs(v) <= kMaxRecordedAmperes))
            return QStringLiteral("row %1 holds %2 A").arg(i).arg(v);
        if (!std::isfinite(series.time(i))) return QStringLiteral("row %1 has no time").arg(i);
        // Equal times pass; only a strictly earlier time is reported.
        if (i > 0 && series.time(i) < series.time(i - 1))
            return QStringLiteral("row %1 is earlier than the row before it").arg(i);
    }
    return {};
}

}  // namespace

QString runReviewFuzzInput(const std::uint8_t* data, std::size_t size) {
    // fromRawData does not copy, so bytes is used only while data lives, inside this call.
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    // With a limit of 3, any file of four or more rows must either be refused or give at most
    // three rows.
    for (const qint64 maxRows : {qint64(2'000'000), qint64(3)}) {
        const QString broken = checkReview(parseRecording(bytes, maxRows), maxRows);
        if (!broken.isEmpty()) return broken;
    }
    // The input's start as a time: one we accept, Qt must read as the same instant.
    const std::size_t timeSize = std::min<std::size_t>(size, 29);
    const char* text = reinterpret_cast<const char*>(data);
    // Qt is consulted only for a time the parser accepts; a refused time text is not compared.
    if (const std::optional<qint64> ms = parseIsoTimeMs(text, timeSize)) {
        // fromLatin1 maps each byte to one character, so Qt reads exactly the bytes the parser
        // read.
        const QDateTime qt = QDateTime::fromString(QString::fromLatin1(text, qsizetype(timeSize)),
                                                   Qt::ISODateWithMs);
        // Either Qt cannot read the text, or it reads a different instant.
        if (!qt.isValid() || qt.toMSecsSinceEpoch() != *ms)
            return QStringLiteral("'%1' read as %2 ms, Qt says %3")
                .arg(QString::fromLatin1(text, qsizetype(timeSize)))
                .arg(*ms)
                .arg(qt.isValid() ? QString::number(qt.toMSecsSinceEpoch())
                                  : QStringLiteral("invalid"));
    }
    return {};
}
