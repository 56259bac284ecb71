// clampmeter-cli report: its options as a plain function, then the program on recordings written
// here, as a user or a script sees it (standard output, standard error, the exit status).

#include "analysis_recordings.h"
#include "cli_options.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

namespace {

// Expands the CLAMPMETER_CLI macro, which must be a string literal for QStringLiteral to take it;
// every runCli call starts this program.
const QString kCli = QStringLiteral(CLAMPMETER_CLI);

// What report was asked, in one line.
QString describeReport(const CliOptions& o) {
    // When parsing ends with an exit code, only that code and the message describe the result.
    // trimmed() drops the message's trailing newline, so the expected strings in the table can end
    // at "--help)".
    if (o.exitCode) return QStringLiteral("exit=%1 %2").arg(*o.exitCode).arg(o.message.trimmed());
    const ReportOptions& r = o.report;
    // The interval is printed even when not given; the "defaults" row shows 15.
    QString text =
        QStringLiteral("file=%1 interval=%2").arg(o.reportFile).arg(r.demand.intervalMinutes);
    if (r.study) {
        // The new load is shown in kVA when newLoadKva is set, otherwise in amperes. "--new-load
        // 20" gives new=20A, "4.6kVA" gives new=4.6kVA. The factor shows 1.25 when --factor is
        // absent.
        text += QStringLiteral(" rating=%1 new=%2%3 factor=%4")
                    .arg(r.study->ratingA)
                    .arg(r.study->newLoadKva ? *r.study->newLoadKva : r.study->newLoadA)
                    .arg(r.study->newLoadKva ? QStringLiteral("kVA") : QStringLiteral("A"))
                    .arg(r.study->factor);
    }
    if (r.energy) {
        // A single --pf value still prints as a range, so "--pf 0.9" gives pf=0.9-0.9. With
        // --voltage and no --pf, the rows expect pf=1-1.
        text += QStringLiteral(" voltage=%1 pf=%2-%3")
                    .arg(r.energy->voltage)
                    .arg(r.energy->pfLow)
                    .arg(r.energy->pfHigh);
    }
    if (r.cycles.thresholdA) text += QStringLiteral(" threshold=%1").arg(*r.cycles.thresholdA);
    if (!r.phases.isEmpty()) text += QStringLiteral(" phases=") + r.phases.join(QLatin1Char(','));
    // The list is indexed by the format enum's int value, so its order has to follow the enum's
    // values: csv, jsonl, text, json.
    const QStringList formats = {QStringLiteral("csv"), QStringLiteral("jsonl"),
                                 QStringLiteral("text"), QStringLiteral("json")};
    text += QStringLiteral(" format=") + formats[int(o.format)];
    if (o.failIfOver) text += QStringLiteral(" fail-if-over");
    if (!o.title.isEmpty()) text += QStringLiteral(" title=") + o.title;
    if (!o.pdfPath.isEmpty())
        text += QStringLiteral(" pdf=%1 in %2").arg(o.pdfPath, o.pdfInChinese ? "zh" : "en");
    return text;
}

// A status of -1 stands for a run that timed out, failed to start or crashed, so it can never pass
// as the 0 or 9 that tests expect.
struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Blocks until the program ends, for at most 60 seconds. Output is read only afterwards, from what
// QProcess buffered while waiting.
Run runCli(const QStringList& arguments) {
    QProcess process;
    process.start(kCli, arguments);
    Run run;
    // On a timeout or a failed start, returns with status -1 and empty output, which fails any
    // status check.
    if (!process.waitForFinished(60000)) return run;
    // A crash is reported as CrashExit, whose exitCode is meaningless, so it is mapped to -1 as
    // well.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// A motor off at 2 A, on at 12 A for two minutes, off again: 10:00 to 10:04 at +01:00.
QByteArray motorRows() {
    // The counts are rows: 120 + 240 + 120 = 480, the "480 rows" that reportsAsText expects in the
    // header.
    return RecordingText(QStringLiteral("2026-12-13T10:00:00.000+01:00"))
        .add(120, 2)
        .add(240, 12)
        .add(120, 2)
        .bytes();
}

// Three meters of one minute each, rows in one time order: L1 10 A, L2 20 A, L3 30 A.
QByteArray threePhaseRows() {
    // CRLF line ends, and a meter column that names the meter of each row.
    QByteArray rows = "time,elapsed_s,amperes,display,unit,acdc,overload,meter\r\n";
    for (int i = 0; i < 120; ++i) {
        // i runs from 0 to 119. i / 2 gives the second 00 to 59, and i % 2 gives .000 or .500, so
        // the 120 stamps step by half a second through one minute. The zero padding keeps each
        // stamp in fixed-width ISO form, such as "10:00:07.500Z" for i = 15.
        const QByteArray time = QStringLiteral("2026-12-13T10:00:%1.%2Z")
                                    .arg(i / 2, 2, 10, QLatin1Char('0'))
                                    .arg(i % 2 ? 500 : 0, 3, 10, QLatin1Char('0'))
                                    .toLatin1();
        // Seconds since the start with three decimals: i = 3 gives "1.500".
        const QByteArray elapsed = QByteArray::number(i * 0.5, 'f', 3);
        // Each stamp gets three rows, one per meter, so the file holds 360 data rows with all
        // three meters interleaved in time order.
        for (const auto& [name, amperes] :
             {std::pair{"L1", "10"}, std::pair{"L2", "20"}, std::pair{"L3", "30"}})
            rows +=
                time + ',' + elapsed + ',' + amperes + ',' + amperes + ",A,AC,0," + name + "\r\n";
    }
    return rows;
}

// A compressor over midnight at +08:00: off at 2 A for 5 minutes, on at 12 A for 4, six times,
// with an overload in its third run and a minute without readings in its fifth.
QByteArray compressorRows() {
    // Each cycle is 600 + 480 rows, five plus four minutes at two readings a second, so six cycles
    // last 54 minutes. Starting 20 minutes before midnight, the day changes during the third
    // cycle's off period.
    RecordingText text(QStringLiteral("2026-12-13T23:40:00.000+08:00"));
    for (int run = 0; run < 6; ++run) {
        text.add(600, 2);
        // run counts from 0, so 2 is the third run and 4 the fifth, as the comment above says.
        if (run == 2)
            text.add(200, 12).overload().add(279, 12);
        else if (run == 4)
            text.add(200, 12).skip(60000).add(160, 12);
        else
            text.add(480, 12);
    }
    return text.bytes();
}

// The figures of a text (amounts, dates, times, counts), each once.
QSet<QString> figures(const QString& text) {
    // Static, so the pattern is compiled once. A token starts with a digit and runs on through
    // digits, dots, colons and hyphens, so "16.00", "10:01" and a hyphenated date each come out
    // whole.
    static const QRegularExpression figure(QStringLiteral("[0-9][0-9.:-]*"));
    QSet<QString> found;
    for (const QRegularExpressionMatch& m : figure.globalMatch(text)) {
        QString token = m.captured();
        // "1-minute", "4-wire" are words, not figures.
        if (token.endsWith(QLatin1Char('-'))) continue;
        // Loops because the marks can stack: "12.00." or "10:03:" lose their trailing marks to
        // match the same figure written elsewhere without them.
        while (token.endsWith(QLatin1Char('.')) || token.endsWith(QLatin1Char(':')))
            token.chop(1);  // a figure at the end of a sentence
        // A set, so a figure found many times counts once; writesPdf then checks only presence,
        // not frequency.
        found.insert(token);
    }
    return found;
}

// The words of the line that starts with first (after its indent), blanks between them dropped.
QStringList lineWords(const QByteArray& text, const QString& first) {
    // Words are split on single spaces with empty parts skipped, so column alignment in the report
    // does not matter.
    for (const QString& line : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Only the first matching line is returned. Callers reach a later table's row for the same
        // meter by cutting the text to start at that table's heading first.
        if (!words.isEmpty() && words.first() == first) return words;
    }
    // An empty list when no line starts with first; the caller's QCOMPARE then fails and shows it.
    return {};
}

}  // namespace

// QtTest runs each slot without the _data suffix once per row of the table its _data slot builds.
class CliReportTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void parsesReportOptions_data();
    void parsesReportOptions();
    void reportsAsText();
    void reportsAsJsonAndCsv();
    void endsWithItsStatus_data();
    void endsWithItsStatus();
    void writesPdf_data();
    void writesPdf();
};

void CliReportTest::parsesReportOptions_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");

    // Without options only the file, the 15-minute interval and the text format are set; no study,
    // energy, cycle or phase part appears.
    QTest::newRow("defaults") << QStringList{"report", "a.csv"}
                              << "file=a.csv interval=15 format=text";
    // "Feeder 2" is one list element, so it reaches the parser as one argument, space and all.
    QTest::newRow("every option")
        << QStringList{"report",     "a.csv", "--interval",     "30",      "--rating",  "100",
                       "--new-load", "20",    "--factor",       "1",       "--voltage", "230",
                       "--pf",       "0.8-1", "--threshold",    "3.5",     "--phases",  "L1,L2,L3",
                       "--format",   "json",  "--fail-if-over", "--title", "Feeder 2"}
        << "file=a.csv interval=30 rating=100 new=20A factor=1 voltage=230 pf=0.8-1 "
           "threshold=3.5 phases=L1,L2,L3 format=json fail-if-over title=Feeder 2";
    // factor=1.25 appears although no --factor is given, while the row above sets it to 1.
    QTest::newRow("a new load in kVA")
        << QStringList{"report",     "a.csv",  "--rating",  "63",
                       "--new-load", "4.6kVA", "--voltage", "230"}
        << "file=a.csv interval=15 rating=63 new=4.6kVA factor=1.25 voltage=230 pf=1-1 "
           "format=text";
    QTest::newRow("one power factor")
        << QStringList{"report", "a.csv", "--voltage", "120", "--pf", "0.9", "--format", "csv"}
        << "file=a.csv interval=15 voltage=120 pf=0.9-0.9 format=csv";

    // Every rejected row expects exit code 2 and this prefix before the message, which ends by
    // pointing to --help.
    const QString usage = QStringLiteral("exit=2 clampmeter-cli: ");
    QTest::newRow("no file") << QStringList{"report"}
                             << usage +
                                    "report needs a FILE (see "
                                    "clampmeter-cli --help)";
    QTest::newRow("two files") << QStringList{"report", "a.csv", "b.csv"}
                               << usage + "unexpected argument 'b.csv' (see clampmeter-cli --help)";
    QTest::newRow("an interval of 10 minutes")
        << QStringList{"report", "a.csv", "--interval", "10"}
        << usage +
               "bad --interval value '10': expected 1, 5, 15, 30 or 60 minutes (see "
               "clampmeter-cli --help)";
    QTest::newRow("a new load without a rating")
        << QStringList{"report", "a.csv", "--new-load", "5"}
        << usage + "--new-load needs --rating (see clampmeter-cli --help)";
    QTest::newRow("--fail-if-over without a rating")
        << QStringList{"report", "a.csv", "--fail-if-over"}
        << usage + "--fail-if-over needs --rating (see clampmeter-cli --help)";
    QTest::newRow("kVA without a voltage")
        << QStringList{"report", "a.csv", "--rating", "63", "--new-load", "4.6kVA"}
        << usage + "--new-load in kVA needs --voltage (see clampmeter-cli --help)";
    QTest::newRow("a power factor range upside down")
        << QStringList{"report", "a.csv", "--voltage", "230", "--pf", "1-0.8"}
        << usage +
               "bad --pf value '1-0.8': expected a power factor above 0 up to 1, or a range "
               "of them such as 0.8-1 (see clampmeter-cli --help)";
    QTest::newRow("a power factor without a voltage")
        << QStringList{"report", "a.csv", "--pf", "0.9"}
        << usage + "--pf needs --voltage (see clampmeter-cli --help)";
    QTest::newRow("two phases")
        << QStringList{"report", "a.csv", "--phases", "L1,L2"}
        << usage +
               "bad --phases value 'L1,L2': expected three different meter names, such as "
               "L1,L2,L3 (see clampmeter-cli --help)";
    QTest::newRow("a phase twice")
        << QStringList{"report", "a.csv", "--phases", "L1,L1,L3"}
        << usage +
               "bad --phases value 'L1,L1,L3': expected three different meter names, such "
               "as L1,L2,L3 (see clampmeter-cli --help)";
    QTest::newRow("a rating of 0") << QStringList{"report", "a.csv", "--rating", "0"}
                                   << usage +
                                          "bad --rating value '0': expected amperes above 0 "
                                          "(see clampmeter-cli --help)";
    // Options are checked against the command: --rating belongs to report and is refused for read.
    QTest::newRow("--rating for read") << QStringList{"read", "--rating", "16"}
                                       << usage +
                                              "--rating does not apply to 'read' (see "
                                              "clampmeter-cli --help)";
    QTest::newRow("a PDF") << QStringList{"report", "a.csv", "--pdf", "a.pdf"}
                           << "file=a.csv interval=15 format=text pdf=a.pdf in en";
    QTest::newRow("a PDF in Chinese")
        << QStringList{"report", "a.csv", "--pdf", "a.pdf", "--language", "zh"}
        << "file=a.csv interval=15 format=text pdf=a.pdf in zh";
    QTest::newRow("a language without a PDF")
        << QStringList{"report", "a.csv", "--language", "zh"}
        << usage + "--language needs --pdf (see clampmeter-cli --help)";
    QTest::newRow("a language of none")
        << QStringList{"report", "a.csv", "--pdf", "a.pdf", "--language", "fr"}
        << usage + "bad --language value 'fr': expected en or zh (see clampmeter-cli --help)";
    // jsonl is one of the format enum's values but is refused for report; the expected list names
    // only text, json and csv.
    QTest::newRow("--format jsonl for report")
        << QStringList{"report", "a.csv", "--format", "jsonl"}
        << usage +
               "bad --format value 'jsonl': expected text or json or csv (see clampmeter-cli "
               "--help)";
}

void CliReportTest::parsesReportOptions() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    // The program name is prepended because the parser takes the full argument list, whose first
    // entry is the program.
    QCOMPARE(describeReport(parseCliArguments(QStringList{"clampmeter-cli"} + arguments)),
             expected);
}

void CliReportTest::reportsAsText() {
    // The folder and the recording in it are removed when dir goes out of scope at the end of the
    // test.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("motor.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(motorRows()) > 0);
    // Closing flushes the bytes to disk before the child process opens the file.
    file.close();
    // An interval of 1 minute gives one demand slot per minute: four slots over this four-minute
    // recording.
    const Run run = runCli({"report", path, "--interval", "1", "--rating", "16", "--new-load", "1",
                            "--voltage", "230", "--title", "Workshop compressor"});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.err, QByteArray());
    // The span is shown in the recording's own offset, UTC+01:00, taken from its +01:00
    // timestamps.
    QVERIFY(run.out.startsWith("Workshop compressor\nRecording: " + path.toUtf8() +
                               ", 480 rows, 1 meter (motor)\n"
                               "Span: 2026-12-13 10:00 UTC+01:00 to 2026-12-13 10:03 UTC+01:00\n"));
    // Minutes of 2, 12, 12, 2 A: the peak the first of the 12s; 95th percentile 0.85 of the
    // way from the third to the fourth of 2, 2, 12, 12.
    QCOMPARE(lineWords(run.out, QStringLiteral("motor")),
             (QStringList{"motor", "12.00", "2026-12-13", "10:01", "12.00", "7.00", "1", "4", "0",
                          "0", "100.0", "%"}));
    // 12 × 1.25 + 1 = 16: exactly the rating.
    QVERIFY(run.out.contains("  On the most loaded, motor: 16.00 A needed of 16 A: fits.\n"));
    // The recording lies within one day, which the study warns is short.
    QVERIFY(run.out.contains("  Warning: 1 day covered; a load study wants 30 days or more.\n"));
    // 230 V × (60 s × 2 A + 120 s × 12 A + 60.01 s × 2 A) = 0.107 kVAh.
    QVERIFY(
        run.out.contains("Assumed: 230 V phase to neutral (398 V line to line), power "
                         "factor 1;"));
    // Cutting the text at "Energy:" makes lineWords find the motor row of the energy table, not
    // the demand row that comes first.
    QCOMPARE(lineWords(run.out.mid(run.out.indexOf("Energy:")), QStringLiteral("motor")),
             (QStringList{"motor", "0.11", "0.11", "100.0", "%", "0.1"}));
    // 7.00 is the midpoint of the two clusters, (2 + 12) / 2.
    QVERIFY(
        run.out.contains("  motor: on at 7.00 A, found between the readings' two clusters "
                         "at 2.00 A and 12.00 A.\n"));
    QVERIFY(
        run.out.contains("Readings come every 0.51 s: an inrush shorter than that is not "
                         "seen."));
    // The cycles table is reached the same way: its motor row shows one on-run of the 7.00 A
    // threshold.
    QCOMPARE(lineWords(run.out.mid(run.out.indexOf("Cycles")), QStringLiteral("motor")),
             (QStringList{"motor", "7.00", "1", "2026-12-13", "10:00-11:00", "(1)", "0.0", "12.00",
                          "1", "0", "short", "cycling"}));
}

void CliReportTest::reportsAsJsonAndCsv() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("three.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(threePhaseRows()) > 0);
    file.close();

    // 6.9 kVA with --phases and --voltage 230 is the case the study spreads over three phases.
    const Run json = runCli({"report", path, "--interval", "1", "--phases", "L1,L2,L3", "--rating",
                             "40", "--new-load", "6.9kVA", "--voltage", "230", "--format", "json"});
    QCOMPARE(json.status, 0);
    const QJsonObject root = QJsonDocument::fromJson(json.out).object();
    const QJsonArray meters = root.value(QStringLiteral("meters")).toArray();
    QCOMPARE(meters.size(), 3);
    // Meters are reported in the order of --phases, so index 2 is L3.
    QCOMPARE(meters[2].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("L3"));
    const QJsonObject demand = meters[2].toObject().value(QStringLiteral("demand")).toObject();
    // The "Z" timestamps come back with an explicit +00:00 offset.
    QCOMPARE(demand.value(QStringLiteral("peak_amperes")).toDouble(), 30.0);
    QCOMPARE(demand.value(QStringLiteral("peak_start")).toString(),
             QStringLiteral("2026-12-13T10:00:00+00:00"));
    // 6.9 kVA over three phases at 230 V is 10 A each: 30 × 1.25 + 10 = 47.5 A of 40.
    const QJsonObject study = root.value(QStringLiteral("load_study")).toObject();
    QCOMPARE(study.value(QStringLiteral("most_loaded")).toString(), QStringLiteral("L3"));
    QCOMPARE(study.value(QStringLiteral("new_load_amperes")).toDouble(), 10.0);
    QCOMPARE(study.value(QStringLiteral("fits")).toBool(), false);
    const QJsonObject phases = root.value(QStringLiteral("three_phases")).toObject();
    // 50 % agrees with (30 − 20) / 20: the largest departure from the 20 A average, over that
    // average.
    QCOMPARE(phases.value(QStringLiteral("highest_imbalance_percent")).toDouble(), 50.0);
    // For three currents 120° apart, the neutral is sqrt(a² + b² + c² − ab − bc − ca). With 10, 20
    // and 30 A that is sqrt(1400 − 1100) = sqrt(300), about 17.32 A; it is compared with a
    // tolerance because it is a floating-point result.
    QVERIFY(std::fabs(phases.value(QStringLiteral("highest_neutral_estimate_amperes")).toDouble() -
                      std::sqrt(300.0)) < 1e-9);
    // 60.01 s of 10 A at 230 V on L1.
    const double kvah = meters[0]
                            .toObject()
                            .value(QStringLiteral("energy"))
                            .toObject()
                            .value(QStringLiteral("kvah"))
                            .toDouble();
    // 230 V × 10 A × 60.01 s = 138023 VA·s; over 3.6e6 VA·s per kVAh that is about 0.03834 kVAh.
    QVERIFY(std::fabs(kvah - 230 * 10 * 60.01 / 3.6e6) < 1e-12);

    // Without --phases or a study, CSV gives one row per meter per interval, with CRLF line ends
    // like the recording.
    const Run csv = runCli({"report", path, "--interval", "1", "--format", "csv"});
    QCOMPARE(csv.status, 0);
    QCOMPARE(csv.out, QByteArray("meter,start,average_amperes,coverage,complete,over_range\r\n"
                                 "L1,2026-12-13T10:00:00+00:00,10,1.0000,1,0\r\n"
                                 "L2,2026-12-13T10:00:00+00:00,20,1.0000,1,0\r\n"
                                 "L3,2026-12-13T10:00:00+00:00,30,1.0000,1,0\r\n"));
}

// Statuses the rows expect: 0 for a finished report, 9 for over the rating with --fail-if-over, 8
// for a file that cannot be analysed, 1 for a PDF that cannot be written and 2 for a usage error.
void CliReportTest::endsWithItsStatus_data() {
    QTest::addColumn<QByteArray>("contents");  // empty: no file
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");  // standard error, FILE for the file's path

    QTest::newRow("fits, asked to fail if over")
        << motorRows()
        << QStringList{"--interval", "1", "--rating", "16", "--new-load", "1", "--fail-if-over"}
        << 0 << QString();
    QTest::newRow("over, asked to fail if over")
        << motorRows()
        << QStringList{"--interval", "1", "--rating", "16", "--new-load", "1.5", "--fail-if-over"}
        << 9 << QString();
    // Without --fail-if-over, being over the rating still ends with 0.
    QTest::newRow("over, not asked")
        << motorRows() << QStringList{"--interval", "1", "--rating", "16", "--new-load", "1.5"} << 0
        << QString();
    // Empty contents mean no file is written, so the path does not exist.
    QTest::newRow("no such file") << QByteArray() << QStringList{} << 8
                                  << "clampmeter-cli: cannot analyse FILE: No such file or "
                                     "directory\n";
    QTest::newRow("not a recording") << QByteArray("slot,amperes\r\n1,2\r\n") << QStringList{} << 8
                                     << "clampmeter-cli: cannot analyse FILE: not a recording "
                                        "(its first line is no recording's header)\n";
    QTest::newRow("a bad line")
        << QByteArray(motorRows() + "2026-02-30T10:00:00Z,1,1,1,A,AC,0\r\n") << QStringList{} << 8
        << "clampmeter-cli: cannot analyse FILE: line 482 is not a row (time)\n";
    // FILE.d is made into a folder name beside the recording by the FILE replacement, and that
    // folder is never created.
    QTest::newRow("a PDF into a folder that is not there")
        << motorRows() << QStringList{"--pdf", "FILE.d/report.pdf"} << 1
        << "clampmeter-cli: cannot write FILE.d/report.pdf: its folder does not exist\n";
    QTest::newRow("phases the file does not hold")
        << motorRows() << QStringList{"--phases", "L1,L2,L3"} << 2
        << "clampmeter-cli: --phases names L1, L2, L3, which FILE does not hold (its meters: "
           "motor) (see clampmeter-cli --help)\n";
}

void CliReportTest::endsWithItsStatus() {
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("motor.csv"));
    // The QFile closes when this block ends, before the program is started.
    if (!contents.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(contents) > 0);
    }
    // FILE stands for the recording's temporary path in both the options and the expected error,
    // which is only known here.
    for (QString& option : options) option.replace(QStringLiteral("FILE"), path);
    const Run run = runCli(QStringList{"report", path} + options);
    QCOMPARE(run.status, status);
    QCOMPARE(QString::fromUtf8(run.err), QString(error).replace(QStringLiteral("FILE"), path));
    // A verdict is written whatever the status; a file that cannot be analysed writes nothing.
    QCOMPARE(run.out.isEmpty(), status != 0 && status != 9);
}

// Each row runs the report twice, as text and with a PDF; present and absent phrases are checked
// against the PDF's squeezed text.
void CliReportTest::writesPdf_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("present");  // in the PDF's text besides the figures
    QTest::addColumn<QStringList>("absent");

    QTest::newRow("a motor, in English")
        << motorRows()
        << QStringList{"--interval", "1",         "--rating", "16",      "--new-load",
                       "1",          "--voltage", "230",      "--title", "Workshop compressor"}
        << QStringList{"Workshop compressor",
                       "Load study",
                       "not a certificate of compliance",
                       "feeder: 12.00 A x 1.25 + 1.00 A = 16.00 A needed of 16 A: fits",
                       "Energy: an estimate from the current alone",
                       "Cycles",
                       "Trend: the lowest and highest reading"}
        << QStringList{"Three phases"};
    // The rows expect the English headings to be absent when --language zh is given.
    QTest::newRow("three phases, in Chinese")
        << threePhaseRows() << QStringList{"--interval", "1",
                                           "--phases",   "L1,L2,L3",
                                           "--rating",   "40",
                                           "--new-load", "6.9kVA",
                                           "--voltage",  "230",
                                           "--pf",       "0.8-1",
                                           "--title",    "二号馈线 车间配电箱",
                                           "--language", "zh"}
        << QStringList{"二号馈线 车间配电箱",
                       "负荷校核",
                       "不是合规证明",
                       "不可容纳",
                       "三相",
                       "中性线电流（估算）",
                       "电能：仅由电流估算",
                       "启停周期"}
        << QStringList{"Load study", "Cycles"};
    // Without --rating no load study is made, and without --phases no phase table, so those
    // headings must be absent.
    QTest::newRow("a compressor over midnight, at 120 V")
        << compressorRows() << QStringList{"--voltage", "120"}
        << QStringList{"Analysis of a recording", "Each day's peak demand, A",
                       "Energy per day, kWh", "Duty cycle per day", "short cycling"}
        << QStringList{"Load study", "Three phases"};
}

void CliReportTest::writesPdf() {
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, options);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    // The PDF checks need pdftotext on the PATH; without it the row is skipped, not failed.
    if (pdftotext.isEmpty()) QSKIP("pdftotext (poppler-utils) is not installed");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("feeder.csv"));
    const QString pdf = dir.filePath(QStringLiteral("feeder.pdf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(contents) > 0);
    file.close();

    // --language, the last option where there is one, is the PDF's alone.
    const Run text =
        runCli(QStringList{"report", path} + options.mid(0, options.indexOf("--language")));
    QCOMPARE(text.status, 0);
    const Run run = runCli(QStringList{"report", path, "--pdf", pdf} + options);
    QCOMPARE(run.status, 0);
    // Nothing from Qt about a desktop session the PDF does not need.
    QCOMPARE(run.err, QByteArray());
    // The PDF comes besides the report on standard output, which stays as it was.
    QCOMPARE(run.out, text.out);

    QProcess process;
    // -layout keeps the columns apart, and "-" writes the text to standard output.
    process.start(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    const QString pdfText = QString::fromUtf8(process.readAllStandardOutput());
    // Every figure the text report gives from its span on is in the PDF too.
    const QString report = QString::fromUtf8(text.out);
    const QSet<QString> pdfFigures = figures(pdfText);
    QStringList missing;
    // Text before "Span:" is left out; it includes the recording's full temporary path, while the
    // PDF is checked only for the file name.
    for (const QString& figure : figures(report.mid(report.indexOf(QStringLiteral("Span:")))))
        if (!pdfFigures.contains(figure)) missing << figure;
    // QSet order is unspecified, so sorting gives a stable list of missing figures in a failure
    // message.
    missing.sort();
    QCOMPARE(missing, QStringList());
    // The hex SHA-256 of the recording's bytes must appear in the PDF text.
    const QByteArray sha256 =
        QCryptographicHash::hash(contents, QCryptographicHash::Sha256).toHex();
    QVERIFY(pdfText.contains(QString::fromLatin1(sha256)));
    QVERIFY(pdfText.contains(QStringLiteral("feeder.csv")));
    // Lines as pdftotext lays them out: a phrase is matched with its blanks squeezed.
    const QString squeezed = pdfText.simplified();
    for (const QString& phrase : present) QVERIFY2(squeezed.contains(phrase), qPrintable(phrase));
    for (const QString& phrase : absent) QVERIFY2(!squeezed.contains(phrase), qPrintable(phrase));

    const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    // The page size is checked only when pdfinfo is installed: 595 × 842 points is A4.
    if (!pdfinfo.isEmpty()) {
        process.start(pdfinfo, {pdf});
        QVERIFY(process.waitForFinished(60000));
        QVERIFY(process.readAllStandardOutput().contains("Page size:       595 x 842 pts (A4)"));
    }
}

// Runs the tests under a QCoreApplication with no GUI; the .moc include supplies the Q_OBJECT code
// for a class declared in this .cpp file.
QTEST_GUILESS_MAIN(CliReportTest)
#include "test_cli_report.moc"
