#pragma once

#include "analysis/report.h"
#include "report_pdf/report_words.h"

#include <QByteArray>
#include <QString>

// The report to hand over, as an A4 PDF: the title (a circuit's label), the recording (its file's
// name and SHA-256, its meters, span, days and gaps), the trend and demand charts, the tables, the
// load study as a calculation with its inputs, the energy with its assumptions, the three phases
// and the cycles, in English or Chinese.

struct PdfSource {
    QString fileName;  // as the user gave it
    QString sha256;    // of the file's bytes, in hex
    qint64 rows = 0;
    QString title;  // empty: a title of the report's own
    ReportLanguage language = ReportLanguage::English;
    QString circuit;  // the circuit's label; empty: not said
};

// The PDF's bytes. Needs a QGuiApplication (the fonts) on this thread.
[[nodiscard]] QByteArray reportPdf(const Report& report, const RecordingReadings& readings,
                                   const PdfSource& source);
