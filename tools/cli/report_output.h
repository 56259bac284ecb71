#pragma once

#include "analysis/report.h"

#include <QByteArray>
#include <QString>

// The report command's three outputs: text for people, JSON for scripts, and CSV of the demand's
// intervals (one row per meter and interval) for a spreadsheet.

struct ReportSource {
    QString fileName;  // as given on the command line
    qint64 rows = 0;
    QString title;
};

[[nodiscard]] QString reportText(const Report& report, const RecordingReadings& readings,
                                 const ReportSource& source);
[[nodiscard]] QByteArray reportJson(const Report& report, const RecordingReadings& readings,
                                    const ReportSource& source);
[[nodiscard]] QByteArray reportCsv(const Report& report, const RecordingReadings& readings);
