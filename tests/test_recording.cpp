// Recordings without a window: the statistics over a table of readings, the rows a recording
// file holds (also when the disk fills or the file goes), reading a recording back, and where the
// trend's line breaks.

#include "present/reading_statistics.h"
#include "present/trend_series.h"
#include "protocol/clamp_meter_model.h"
#include "storage/recording_file.h"
#include "storage/recording_review.h"
#include "storage/recording_row.h"
#include "storage/trend_csv.h"

#include "allocation_budget.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>
#include <cmath>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// "count:status" pairs, e.g. "452:0x12 10000:0x12".
QVector<Reading> readingsFrom(const QString& text) {
    // Splits on spaces, dropping empty parts, so an empty string gives no readings; each pair's
    // count is read as decimal and its status as hex, so "452:12" means count 452 with status
    // 0x12, which decodes to 4.52 A in the tables below.
    QVector<Reading> readings;
    for (const QString& pair : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const double count = pair.section(QLatin1Char(':'), 0, 0).toDouble();
        const int status = pair.section(QLatin1Char(':'), 1, 1).toInt(nullptr, 16);
        // Each reading goes through the same meter model the program uses, so these tests check
        // statistics on decoded readings rather than on hand-made values.
        readings.append(clampMeterModel().decodeReading(count, status));
    }
    return readings;
}

RecordingRow rowAt(qint64 elapsedMs, double count, int status) {
    const QDateTime start(QDate(2026, 12, 13), QTime(9, 15, 2, 123), QTimeZone(3600));
    return {start.addMSecs(elapsedMs), elapsedMs, clampMeterModel().decodeReading(count, status)};
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty bytes, so an absent file and an empty one
    // compare the same.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every line of a recording ends in CR LF and has the header's seven fields.
bool everyRowWhole(const QByteArray& bytes) {
    // A row cut off mid-write would leave the file without its final CR LF, so that case fails
    // first.
    if (!bytes.endsWith("\r\n")) return false;
    // Splitting on LF leaves one empty piece after the last line end, which is removed before the
    // remaining lines are checked.
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast();  // what follows the last line end: nothing
    for (const QByteArray& line : lines) {
        // Six commas means seven fields, the count in the one-meter header.
        if (!line.endsWith('\r') || line.count(',') != 6) return false;
    }
    return true;
}

// The one-meter header, seven fields, which create() is expected to write before any reading.
const QByteArray kHeader = "time,elapsed_s,amperes,display,unit,acdc,overload\r\n";
// The several-meters header adds an eighth field, the meter's name.
const QByteArray kSeveralHeader = "time,elapsed_s,amperes,display,unit,acdc,overload,meter\r\n";

// The reading's amperes as a review holds them (a float), NaN without a value.
double heldAmperes(const Reading& reading) {
    // An empty amperes text stands for a reading without a value; otherwise the text goes through
    // a float before widening, matching how the review stores values, so exact comparisons work.
    const QString amperes = amperesText(reading);
    return amperes.isEmpty() ? std::numeric_limits<double>::quiet_NaN() : double(amperes.toFloat());
}

// Rows of a recording of several meters naming `meters` meters, m0, m1, ...
QByteArray rowsOfMeters(int meters) {
    QByteArray bytes = kSeveralHeader;
    for (int i = 0; i < meters; ++i)
        bytes += "2026-12-13T09:15:02.123+01:00,0.352,4.68,4.68,A,AC,0,m" + QByteArray::number(i) +
                 "\r\n";
    return bytes;
}

}  // namespace

// Each private slot is a test and each slot ending in _data supplies its rows; all tests share one
// temporary folder, which is deleted with the object.
class RecordingTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void statistics_data();
    void statistics();
    void statisticsResetStartsAgain();
    void statisticsKeepTheMeanOfADay_data();
    void statisticsKeepTheMeanOfADay();

    void fileHoldsTheReadersRows();
    void unwritablePathRecordsNothing_data();
    void unwritablePathRecordsNothing();
    void removedOrReplacedFileEndsTheRecording_data();
    void removedOrReplacedFileEndsTheRecording();
    void fullDiskKeepsWholeRows();

    void isoTimes_data();
    void isoTimes();
    void reviewReadsBackWhatWasRecorded();
    void reviewRefusesBadFiles_data();
    void reviewRefusesBadFiles();
    void reviewReadsEachStamp_data();
    void reviewReadsEachStamp();
    void reviewRefusesTooManyRowsAndTooLargeFiles();
    void reviewReadsOnlyRegularFiles_data();
    void reviewReadsOnlyRegularFiles();
    void reviewMemoryIsBoundedByTheRows_data();
    void reviewMemoryIsBoundedByTheRows();
    void reviewKeepsEveryRowWhenTheClockGoesBack();
    void reviewReadsSeveralMetersIntoLines();
    void reviewReadsLineEndsInQuotedNames();

    void trendBreaks_data();
    void trendBreaks();
    void trendCsvHoldsTheRange();
    void severalLinesCsvHasAColumnPerLine();
    void trendTimesKeptExactly_data();
    void trendTimesKeptExactly();
    void trendLevelsMatchAScan_data();
    void trendLevelsMatchAScan();
    void trendDrawing_data();
    void trendDrawing();

  private:
    // Each test picks its own file name inside it, so tests do not see each other's files.
    QTemporaryDir dir_;
};

// --- statistics ---------------------------------------------------------------------------------

void RecordingTest::statistics_data() {
    QTest::addColumn<QString>("readings");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<qint64>("unmeasured");
    // The min, max and mean columns take NaN when the statistics must have no value at all, not a
    // zero.
    QTest::addColumn<double>("minimum");  // NaN: none
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("mean");
    const double none = std::numeric_limits<double>::quiet_NaN();

    // No readings: all three results are expected to be empty optionals, and count and duration
    // zero.
    QTest::newRow("none") << "" << 0LL << 0LL << none << none << none;
    QTest::newRow("one") << "452:12" << 1LL << 0LL << 4.52 << 4.52 << 4.52;
    // Status 0x22 decodes count 300 to 0.003 A and 0x11 decodes count 100 to 10.0 A, so units mix
    // within one set of statistics.
    QTest::newRow("amperes and milliamperes")
        << "452:12 300:22 100:11" << 3LL << 0LL << 0.003 << 10.0 << (4.52 + 0.003 + 10.0) / 3;
    QTest::newRow("negative DC") << "30:5A 120:52" << 2LL << 0LL << -0.3 << 1.2 << 0.45;
    // Count 10000 is an overload: it is counted as unmeasured and left out of the values, so the
    // mean is (4.52 + 2.00) / 2 = 3.26 over two readings.
    QTest::newRow("overload apart")
        << "452:12 10000:12 200:12" << 2LL << 1LL << 2.0 << 4.52 << 3.26;
    // Counts 12000 and 65535 are past what the digits hold; both are unmeasured, leaving 4.52 A
    // alone as minimum, maximum and mean.
    QTest::newRow("count the digits cannot hold apart")
        << "12000:12 452:12 65535:11" << 1LL << 2LL << 4.52 << 4.52 << 4.52;
    // When every reading is unmeasured the counts still rise but no value exists.
    QTest::newRow("only overloads") << "10000:12 10000:22" << 0LL << 2LL << none << none << none;
}

void RecordingTest::statistics() {
    QFETCH(QString, readings);
    QFETCH(qint64, count);
    QFETCH(qint64, unmeasured);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(double, mean);

    ReadingStatistics s;
    // The statistics start at 1000 ms; each reading is added 510 ms after the last, so three
    // readings end at 2530 and the duration is 1530 ms, and none gives zero.
    s.reset(1000);
    qint64 now = 1000;
    for (const Reading& r : readingsFrom(readings)) s.add(r, now += 510);
    QCOMPARE(s.count(), count);
    QCOMPARE(s.unmeasuredCount(), unmeasured);
    QCOMPARE(s.durationMs(), now - 1000);
    // NaN in the table means the optional must be empty; a present value is compared with
    // qFuzzyCompare, so float rounding in the decode does not fail the test.
    const auto same = [](std::optional<double> got, double expected) {
        return std::isnan(expected) ? !got.has_value() : got && qFuzzyCompare(*got, expected);
    };
    // The failure message shows -1 when the optional is empty.
    QVERIFY2(same(s.minimum(), minimum), qPrintable(QString::number(s.minimum().value_or(-1))));
    QVERIFY2(same(s.maximum(), maximum), qPrintable(QString::number(s.maximum().value_or(-1))));
    QVERIFY2(same(s.mean(), mean), qPrintable(QString::number(s.mean().value_or(-1))));
}

void RecordingTest::statisticsResetStartsAgain() {
    ReadingStatistics s;
    s.reset(0);
    // An ordinary reading and an overload before the reset, so the reset must clear both the value
    // count and the unmeasured count.
    s.add(clampMeterModel().decodeReading(900, 0x12), 500);
    s.add(clampMeterModel().decodeReading(10000, 0x12), 1000);
    // The reset moves the start to 2000 ms, so the reading added at 2510 gives a duration of 510
    // ms, not one from time zero.
    s.reset(2000);
    QCOMPARE(s.count(), 0);
    QCOMPARE(s.unmeasuredCount(), 0);
    QCOMPARE(s.durationMs(), 0);
    s.add(clampMeterModel().decodeReading(100, 0x12), 2510);
    // Only the reading after the reset counts: count 100 gives 1.0 A as both minimum and maximum,
    // with the earlier 9.00 A gone.
    QCOMPARE(s.minimum().value(), 1.0);
    QCOMPARE(s.maximum().value(), 1.0);
    QCOMPARE(s.durationMs(), 510);
}

// A day of readings at two a second is 172,800 terms: summed plainly, each addition's rounding
// adds up and a steady 4.52 A averages to 4.52 plus thousands of units in the last place. The
// mean of a day must be the mean of its readings, to the last place.
void RecordingTest::statisticsKeepTheMeanOfADay_data() {
    // Each cycle is repeated until a day of readings is reached.
    QTest::addColumn<QString>("cycle");  // repeated for a day
    QTest::newRow("a steady 4.52 A") << "452:12";
    QTest::newRow("a steady 3 mA") << "300:22";
    QTest::newRow("4.52 A and 3 mA in turn") << "452:12 300:22";
}

void RecordingTest::statisticsKeepTheMeanOfADay() {
    QFETCH(QString, cycle);
    // The expected mean is taken from one cycle only, since adding up the whole day would bring
    // back the very rounding the test guards against.
    const QVector<Reading> readings = readingsFrom(cycle);
    // The exact mean of one cycle's values, which is the mean of any whole number of cycles.
    double cycleSum = 0;
    for (const Reading& r : readings) cycleSum += *measuredAmperes(r);
    const double expected = cycleSum / double(readings.size());
    // 172800 divides by one and by two, so both cycle lengths fill the day exactly and the count
    // check below holds.
    constexpr qint64 kDay = 172800;
    ReadingStatistics s;
    s.reset(0);
    qint64 now = 0;
    for (qint64 i = 0; i < kDay / readings.size(); ++i)
        for (const Reading& r : readings) s.add(r, now += 500);
    QCOMPARE(s.count(), kDay);
    // The spacing between doubles at the expected mean, found by stepping once toward a larger
    // value; the mean may be off by at most this one step.
    const double lastPlace = std::nextafter(expected, 2 * expected) - expected;
    QVERIFY2(std::abs(*s.mean() - expected) <= lastPlace,
             qPrintable(QStringLiteral("mean %1, expected %2")
                            .arg(*s.mean(), 0, 'g', 17)
                            .arg(expected, 0, 'g', 17)));
}

// --- the recording file ------------------------------------------------------------------------

void RecordingTest::fileHoldsTheReadersRows() {
    const QString path = dir_.filePath(QStringLiteral("rows.csv"));
    QString error;
    // The error text is only read when creation fails, to explain the failure.
    auto file = RecordingFile::create(path, RecordingFile::Format::Csv, &error);
    QVERIFY2(file, qPrintable(error));
    // The file holds exactly the header right after creation, before any append.
    QCOMPARE(fileBytes(path), kHeader);  // the header is on disk before the first reading

    const QVector<RecordingRow> rows = {rowAt(0, 452, 0x12), rowAt(510, 10000, 0x12),
                                        rowAt(1020, 30, 0x5A)};
    QByteArray expected = kHeader;
    for (const RecordingRow& row : rows) {
        // Each expected line is built with the same function the recording uses, so the test
        // checks what reaches the disk and when, not the text of a row.
        QVERIFY2(file->append(row, &error), qPrintable(error));
        expected += recordingCsvLine(row).toUtf8();
        // Each row is in the file as soon as it is appended: nothing waits in a buffer.
        QCOMPARE(fileBytes(path), expected);
    }
    QCOMPARE(file->rowCount(), 3);
    // The third row, count 30 with status 0x5A, must appear as a negative DC value with elapsed
    // 1.020 and its display text -0.30.
    QVERIFY(fileBytes(path).contains("2026-12-13T09:15:03.143+01:00,1.020,-0.3,-0.30,A,DC,0\r\n"));
    file->close();
    // Once closed, append refuses the row and the file keeps its bytes unchanged.
    QVERIFY(!file->append(rows[0], &error));
    QCOMPARE(fileBytes(path), expected);
}

void RecordingTest::unwritablePathRecordsNothing_data() {
    QTest::addColumn<QString>("path");
    // A folder that does not exist under the temporary folder: creation cannot make the file.
    QTest::newRow("folder missing") << QStringLiteral("missing/rows.csv");
    // An empty name, which filePath turns into the path of the temporary folder itself.
    QTest::newRow("a folder") << QString();
    // A marker for an empty path, since an empty QString already stands for the folder case.
    QTest::newRow("no name") << QStringLiteral("<empty>");
}

void RecordingTest::unwritablePathRecordsNothing() {
    QFETCH(QString, path);
    // Only the marker row becomes an empty path; the others are placed inside the temporary
    // folder.
    const QString full = path == QLatin1String("<empty>") ? QString() : dir_.filePath(path);
    QString error;
    QVERIFY(!RecordingFile::create(full, RecordingFile::Format::Csv, &error));
    // Every refusal must come with a reason.
    QVERIFY(!error.isEmpty());
    // Skipped for the folder row, which exists already, and for the empty path, which names
    // nothing to check.
    if (!path.isEmpty() && !full.isEmpty()) QVERIFY(!QFile::exists(full));
}

void RecordingTest::removedOrReplacedFileEndsTheRecording_data() {
    QTest::addColumn<bool>("replaced");
    QTest::newRow("removed") << false;
    QTest::newRow("replaced by another file") << true;
}

void RecordingTest::removedOrReplacedFileEndsTheRecording() {
    QFETCH(bool, replaced);
    const QString path = dir_.filePath(QStringLiteral("gone.csv"));
    QString error;
    auto file = RecordingFile::create(path, RecordingFile::Format::Csv, &error);
    QVERIFY(file);
    QVERIFY(file->append(rowAt(0, 452, 0x12), &error));
    // The open recording loses its file name; on POSIX the open handle could go on writing to the
    // unlinked file, so the append below must notice.
    QVERIFY(QFile::remove(path));
    // In the replaced case a new, empty file now has the old name.
    if (replaced) QVERIFY(QFile(path).open(QIODevice::WriteOnly));

    // The next append fails with a reason naming the removal, closes the recording and keeps the
    // row count at the one row written.
    QVERIFY(!file->append(rowAt(510, 452, 0x12), &error));
    QVERIFY(error.contains(QStringLiteral("removed")));
    QVERIFY(!file->isOpen());
    QCOMPARE(file->rowCount(), 1);
    // The new file under the old name must stay empty, so the recording did not reopen the path
    // and write into it.
    if (replaced) QCOMPARE(fileBytes(path), QByteArray());  // the other file is left alone
}

void RecordingTest::fullDiskKeepsWholeRows() {
    // Mounting needs root; without it the test is skipped, not failed.
    if (::geteuid() != 0) QSKIP("mounting a small tmpfs needs root");
    const QString mountPoint = dir_.filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkpath(mountPoint));
    // A 64 KiB tmpfs fills after a known, small number of rows.
    if (QProcess::execute(QStringLiteral("mount"),
                          {"-t", "tmpfs", "-o", "size=64k", "tmpfs", mountPoint}) != 0) {
        QSKIP("tmpfs cannot be mounted here");
    }
    // Its destructor unmounts the tmpfs even when a QVERIFY returns from the test early.
    struct Unmount {
        QString at;
        ~Unmount() { QProcess::execute(QStringLiteral("umount"), {at}); }
    } unmount{mountPoint};

    const QString path = mountPoint + QStringLiteral("/full.csv");
    QString error;
    auto file = RecordingFile::create(path, RecordingFile::Format::Csv, &error);
    QVERIFY2(file, qPrintable(error));
    qint64 appended = 0;
    // Counts vary with the row number so rows are not all alike; appends go on until the first one
    // fails.
    while (file->append(rowAt(appended * 510, 1234 + appended % 100, 0x12), &error)) {
        ++appended;
        // Guards against a loop that never meets a full disk.
        QVERIFY(appended < 100000);
    }
    // Many rows must have fit, so the failure came from the disk filling, not from the first
    // write.
    QVERIFY2(appended > 100, qPrintable(QString::number(appended)));
    QVERIFY2(!error.isEmpty(), "a full disk gives a reason");
    QVERIFY(!file->isOpen());
    const QByteArray bytes = fileBytes(path);
    // The failing append must leave no partial row behind: every line ends in CR LF with seven
    // fields, and the tail is shown on failure.
    QVERIFY2(everyRowWhole(bytes), bytes.right(120).constData());
    const RecordingReview review = parseRecording(bytes);
    QVERIFY(review.ok());
    // The file reads back as a recording with exactly the rows that were reported appended.
    QCOMPARE(review.rows, appended);
}

// --- reading recordings back -------------------------------------------------------------------

void RecordingTest::isoTimes_data() {
    QTest::addColumn<QString>("text");
    // An expected value of -1 means the text must be refused.
    QTest::addColumn<qint64>("ms");  // -1: refused
    QTest::newRow("our rows") << "2026-12-13T09:15:02.123+01:00" << 1797149702123LL;
    // The same instant written with a negative, half-hour offset gives the same milliseconds as
    // the row above it.
    QTest::newRow("negative offset") << "2026-12-13T04:45:02.123-03:30" << 1797149702123LL;
    QTest::newRow("UTC as Z, no milliseconds") << "2026-12-13T08:15:02Z" << 1797149702000LL;
    QTest::newRow("leap day") << "2024-02-29T00:00:00.000+00:00" << 1709164800000LL;
    QTest::newRow("no offset") << "2026-12-13T09:15:02.123" << -1LL;
    QTest::newRow("month 13") << "2026-13-13T09:15:02.123+01:00" << -1LL;
    QTest::newRow("trailing text") << "2026-12-13T09:15:02.123+01:00x" << -1LL;
    QTest::newRow("space for T") << "2026-12-13 09:15:02.123+01:00" << -1LL;
    // February 29 is refused in a year that is not a leap year, in a year divisible by 100 but not
    // 400, and accepted in one divisible by 400.
    QTest::newRow("29 February, not a leap year") << "2023-02-29T09:15:02.123+01:00" << -1LL;
    QTest::newRow("29 February 2100") << "2100-02-29T09:15:02.123+01:00" << -1LL;
    QTest::newRow("29 February 2000") << "2000-02-29T00:00:00.000Z" << 951782400000LL;
    QTest::newRow("year 0000") << "0000-01-01T00:00:00.000+00:00" << -1LL;
    // Times before the epoch, a second of 60 and offsets past -12:00 or +14:00 are refused.
    QTest::newRow("before 1970") << "1969-12-31T23:59:59.999Z" << -1LL;
    QTest::newRow("second 60") << "2026-12-31T23:59:60.000+00:00" << -1LL;
    QTest::newRow("offset +23:59") << "2026-12-13T09:15:02.123+23:59" << -1LL;
    QTest::newRow("offset -12:01") << "2026-12-13T09:15:02.123-12:01" << -1LL;
    QTest::newRow("offset -12:00, the furthest zone west")
        << "2026-12-12T20:15:02.123-12:00" << 1797149702123LL;
    QTest::newRow("offset +14:00, the furthest zone")
        << "2026-12-13T22:15:02.123+14:00" << 1797149702123LL;
    QTest::newRow("offset +14:01") << "2026-12-13T22:16:02.123+14:01" << -1LL;
}

void RecordingTest::isoTimes() {
    QFETCH(QString, text);
    QFETCH(qint64, ms);
    const QByteArray bytes = text.toLatin1();
    // The parser takes a raw pointer and a length, so the text is first made Latin-1 bytes.
    const std::optional<qint64> got = parseIsoTimeMs(bytes.constData(), std::size_t(bytes.size()));
    QCOMPARE(got.value_or(-1), ms);
    // Every accepted text must also match Qt's own ISO parse, so the two never disagree on an
    // instant.
    if (ms >= 0) QCOMPARE(QDateTime::fromString(text, Qt::ISODateWithMs).toMSecsSinceEpoch(), ms);
}

void RecordingTest::reviewReadsBackWhatWasRecorded() {
    const QString path = dir_.filePath(QStringLiteral("review.csv"));
    QString error;
    auto file = RecordingFile::create(path, RecordingFile::Format::Csv, &error);
    QVERIFY(file);
    // The rows hold an ordinary reading, an overload, a negative reading, one after a pause of
    // almost four seconds and one with a count the digits cannot hold.
    const QVector<RecordingRow> rows = {rowAt(0, 452, 0x12), rowAt(510, 10000, 0x12),
                                        rowAt(1020, 30, 0x5A), rowAt(5000, 1234, 0x23),
                                        rowAt(5510, 12000, 0x12)};
    for (const RecordingRow& row : rows) QVERIFY(file->append(row, &error));
    file->close();

    // Read back from disk, not from memory, as a user would open a recording.
    const RecordingReview review = loadRecording(path);
    QVERIFY(review.ok());
    QCOMPARE(review.rows, qint64(rows.size()));
    // A one-meter file fills the single series and leaves the per-meter lines empty.
    QVERIFY(review.meters.empty());  // one meter: the one series, as ever
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(review.series.timeMs(std::size_t(i)), rows[i].time.toMSecsSinceEpoch());
        const QString amperes = amperesText(rows[i].reading);
        const double value = review.series.value(std::size_t(i));
        if (amperes.isEmpty()) {
            QVERIFY(std::isnan(value));
        } else {
            // The review keeps a value as a float, so the expected value is the row's amperes text
            // read as a float.
            QCOMPARE(value, double(amperes.toFloat()));  // held as a float
        }
    }
    // The overload and the long pause both break the line.
    QVERIFY(review.series.breakBefore(1));
    QVERIFY(review.series.breakBefore(2));
    // Row 3 follows row 2 by 3980 ms, a pause that also breaks the line.
    QVERIFY(review.series.breakBefore(3));
    // Row 4 holds no value, so it either starts a break or is NaN; either way nothing is drawn
    // through it.
    QVERIFY(!review.series.breakBefore(4) || std::isnan(review.series.value(4)));

    // A trend export reads back as well.
    const QString exported = dir_.filePath(QStringLiteral("export.csv"));
    QFile out(exported);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // The range is in seconds and 1e12 lies past every row, so the export holds the whole series.
    out.write(trendCsvText(review.series, 0, 1e12).toUtf8());
    out.close();
    // The export has only time and amperes columns and still loads as a recording.
    const RecordingReview again = loadRecording(exported);
    QVERIFY(again.ok());
    QCOMPARE(again.rows, review.rows);
    for (std::size_t i = 0; i < review.series.size(); ++i) {
        QCOMPARE(again.series.timeMs(i), review.series.timeMs(i));
        // The export writes the shortest text of the float held, which reads back the same.
        if (!std::isnan(review.series.value(i)))
            QCOMPARE(again.series.value(i), review.series.value(i));
    }
}

void RecordingTest::reviewRefusesBadFiles_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("problem");
    QTest::addColumn<qint64>("line");
    QTest::addColumn<QString>("field");
    const QByteArray good = "2026-12-13T09:15:02.123+01:00,0.352,4.68,4.68,A,AC,0\r\n";
    const auto bad = int(RecordingReview::Problem::BadLine);

    QTest::newRow("empty file") << QByteArray() << int(RecordingReview::Problem::NotARecording)
                                << 1LL << "";
    // A CSV with a different header is refused as not a recording, not as a bad line.
    QTest::newRow("another CSV") << QByteArray("slot,amperes,display,unit,acdc\r\n0,1,1,A,AC\r\n")
                                 << int(RecordingReview::Problem::NotARecording) << 1LL << "";
    QTest::newRow("missing field") << kHeader + good + "2026-12-13T09:15:02.623+01:00,0.852,4.6\r\n"
                                   << bad << 3LL << "fields";
    QTest::newRow("bad time") << kHeader + good + good + "yesterday,0.852,4.6,4.60,A,AC,0\r\n"
                              << bad << 4LL << "time";
    // The quotes keep "4,68" in one field, so the field count is right and the amperes fail as a
    // number.
    QTest::newRow("decimal comma") << kHeader +
                                          "2026-12-13T09:15:02.123+01:00,0.352,\"4,68\",4.68,"
                                          "A,AC,0\r\n"
                                   << bad << 2LL << "amperes";
    // The overload flag is 1 while an amperes value is given, so the row contradicts itself and
    // the amperes field is named.
    QTest::newRow("overload with a value")
        << kHeader + "2026-12-13T09:15:02.123+01:00,0.352,4.68,0L,A,AC,1\r\n"
        << bad << 2LL << "amperes";
    QTest::newRow("overload flag not 0 or 1")
        << kHeader + "2026-12-13T09:15:02.123+01:00,0.352,4.68,4.68,A,AC,yes\r\n"
        << bad << 2LL << "overload";
    // A quote opened and never closed is reported as a field count problem on its line.
    QTest::newRow("quote left open")
        << kHeader + good + "2026-12-13T09:15:02.123+01:00,\"0.3" << bad << 3LL << "fields";
    // 1 MiB of commas with no line end must be refused for its length, not read as a row with a
    // million fields.
    QTest::newRow("a line of commas longer than any row")
        << kHeader + good + QByteArray(1 << 20, ',') << bad << 3LL << "length";
    // One byte past the row limit without a line end is refused as too long.
    QTest::newRow("a long line without a line end")
        << kHeader + QByteArray(kMaxRowBytes + 1, 'x') << bad << 2LL << "length";
    // The next three rows share their date, hour and minute with the row before; a bad second or
    // millisecond must still be caught there.
    QTest::newRow("a second of 60 in the minute of the row before")
        << kHeader + good + "2026-12-13T09:15:60.123+01:00,0.852,4.6,4.60,A,AC,0\r\n"
        << bad << 3LL << "time";
    QTest::newRow("milliseconds of letters in the minute of the row before")
        << kHeader + good + "2026-12-13T09:15:02.6x3+01:00,0.852,4.6,4.60,A,AC,0\r\n"
        << bad << 3LL << "time";
    QTest::newRow("no point before the milliseconds in the minute of the row before")
        << kHeader + good + "2026-12-13T09:15:02x623+01:00,0.852,4.6,4.60,A,AC,0\r\n"
        << bad << 3LL << "time";
    QTest::newRow("an impossible date names its line and column")
        << kHeader + good + "2023-02-29T09:15:02.123+01:00,0.852,4.6,4.60,A,AC,0\r\n"
        << bad << 3LL << "time";
    // A number of 309 digits is refused as amperes rather than read as a huge value.
    QTest::newRow("1e308 written in full") << kHeader + "2026-12-13T09:15:02.123+01:00,0.352,1" +
                                                  QByteArray(308, '0') + ",4.68,A,AC,0\r\n"
                                           << bad << 2LL << "amperes";
    // A value larger than the meter can show is refused.
    QTest::newRow("more amperes than the meter shows")
        << kHeader + good + "2026-12-13T09:15:02.623+01:00,0.852,-10000,4.60,A,AC,0\r\n"
        << bad << 3LL << "amperes";
    // An elapsed time of 1 followed by 60 zeros seconds is refused in its own field.
    QTest::newRow("an absurd elapsed time") << kHeader + "2026-12-13T09:15:02.123+01:00,1" +
                                                   QByteArray(60, '0') + ",4.68,4.68,A,AC,0\r\n"
                                            << bad << 2LL << "elapsed_s";
    // A two-column trend export whose fourth line goes back in time is refused with its own
    // problem, not as a bad line.
    QTest::newRow("an export whose time goes back")
        << QByteArray(
               "time,amperes\r\n2026-12-13T09:15:02.123+01:00,1\r\n"
               "2026-12-13T09:15:02.633+01:00,2\r\n2026-12-13T09:15:01.000+01:00,3\r\n")
        << int(RecordingReview::Problem::TimeGoesBack) << 4LL << "time";
    QTest::newRow("time and elapsed_s both go back")
        << kHeader + good + "2026-12-13T09:15:03.123+01:00,1.352,4.6,4.60,A,AC,0\r\n" +
               "2026-12-13T09:15:00.000+01:00,0.000,4.6,4.60,A,AC,0\r\n"
        << int(RecordingReview::Problem::TimeGoesBack) << 4LL << "time";
    // Every field quoted and at its widest still fits within the row limit and loads.
    QTest::newRow("a longest row is fine")
        << kHeader +
               "\"2026-12-13T09:15:02.123+01:00\",\"999999999.999\",\"-0.0012345678901234567\","
               "\"-9.999\",\"mA\",\"DC\",\"0\"\r\n"
        << int(RecordingReview::Problem::None) << 0LL << "";
    // In a several-meters file every row needs a non-empty meter name, whether left blank or given
    // as an empty quoted field.
    QTest::newRow("several meters: a row without its meter")
        << kSeveralHeader + "2026-12-13T09:15:02.123+01:00,0.352,4.68,4.68,A,AC,0,L1\r\n" +
               "2026-12-13T09:15:02.623+01:00,0.852,4.6,4.60,A,AC,0,\r\n"
        << bad << 3LL << "meter";
    QTest::newRow("several meters: a quoted empty meter")
        << kSeveralHeader + "2026-12-13T09:15:02.123+01:00,0.352,4.68,4.68,A,AC,0,\"\"\r\n"
        << bad << 2LL << "meter";
    // A seven-field row in an eight-field file is a field count problem.
    QTest::newRow("several meters: a one-meter row among them")
        << kSeveralHeader + "2026-12-13T09:15:02.123+01:00,0.352,4.68,4.68,A,AC,0,L1\r\n" + good
        << bad << 3LL << "fields";
    QTest::newRow("several meters: a field too many")
        << kSeveralHeader + "2026-12-13T09:15:02.123+01:00,0.352,4.68,4.68,A,AC,0,L1,L2\r\n"
        << bad << 2LL << "fields";
    // The bad amperes are reported before the new meter name on the same row is taken in.
    QTest::newRow("several meters: a bad value before a new meter")
        << kSeveralHeader + "2026-12-13T09:15:02.123+01:00,0.352,four,4.68,A,AC,0,L9\r\n"
        << bad << 2LL << "amperes";
    QTest::newRow("several meters: a time going back across meters")
        << kSeveralHeader + "2026-12-13T09:15:03.123+01:00,1.352,4.6,4.60,A,AC,0,L1\r\n" +
               "2026-12-13T09:15:00.000+01:00,0.000,4.6,4.60,A,AC,0,L2\r\n"
        << int(RecordingReview::Problem::TimeGoesBack) << 3LL << "time";
    // A one-meter file must not take an eighth column.
    QTest::newRow("one-meter recording with a meter column")
        << kHeader + "2026-12-13T09:15:02.123+01:00,0.352,4.68,4.68,A,AC,0,L1\r\n"
        << bad << 2LL << "fields";
    // As many meters as a review can show load; one more is refused on the line where the extra
    // meter first appears, kMaxReviewMeters + 2.
    QTest::newRow("as many meters as a review shows is fine")
        << rowsOfMeters(int(kMaxReviewMeters)) << int(RecordingReview::Problem::None) << 0LL << "";
    QTest::newRow("one meter more than a review shows")
        << rowsOfMeters(int(kMaxReviewMeters) + 1) << int(RecordingReview::Problem::TooManyMeters)
        << qint64(kMaxReviewMeters) + 2 << "meter";
    QTest::newRow("header only is fine")
        << kHeader << int(RecordingReview::Problem::None) << 0LL << "";
    // Quoted fields and a blank line between rows are accepted.
    QTest::newRow("quoted fields and a blank line are fine")
        << kHeader + "\"2026-12-13T09:15:02.123+01:00\",0.352,4.68,\"4.68\",A,AC,0\r\n\r\n" + good
        << int(RecordingReview::Problem::None) << 0LL << "";
}

void RecordingTest::reviewRefusesBadFiles() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, problem);
    QFETCH(qint64, line);
    QFETCH(QString, field);
    // Refusals are checked on bytes in memory, without a file.
    const RecordingReview review = parseRecording(bytes);
    QCOMPARE(int(review.problem), problem);
    QCOMPARE(review.line, line);
    QCOMPARE(review.field, field);
    if (!review.ok()) {  // nothing half-loaded
        // A refused file leaves nothing behind: no series and no meter lines.
        QCOMPARE(review.series.size(), std::size_t(0));
        QVERIFY(review.meters.empty());
    }
}

// Stamps in one minute, across a minute and hour, with and without milliseconds, and with the
// offset changing from row to row.
void RecordingTest::reviewReadsEachStamp_data() {
    QTest::addColumn<QStringList>("stamps");
    QTest::newRow("one minute") << QStringList{"2026-12-13T09:15:02.123+01:00",
                                               "2026-12-13T09:15:02.623+01:00",
                                               "2026-12-13T09:15:59.999+01:00"};
    QTest::newRow("into the next minute and hour")
        << QStringList{"2026-12-13T09:59:59.500+01:00", "2026-12-13T10:00:00.000+01:00",
                       "2026-12-13T10:00:00.510+01:00"};
    QTest::newRow("with and without milliseconds")
        << QStringList{"2026-12-13T09:15:02.123Z", "2026-12-13T09:15:03Z", "2026-12-13T09:15:04Z",
                       "2026-12-13T09:15:04.500Z"};
    QTest::newRow("the offset changing within a minute")
        << QStringList{"2026-12-13T09:15:02.000+01:00", "2026-12-13T08:15:03.000Z",
                       "2026-12-13T09:15:04.000+01:00", "2026-12-13T03:45:05.000-04:30"};
}

void RecordingTest::reviewReadsEachStamp() {
    QFETCH(QStringList, stamps);
    // A two-column trend export is the smallest file that is read as a recording.
    QByteArray bytes = "time,amperes\r\n";
    for (const QString& stamp : stamps) bytes += stamp.toLatin1() + ",1\r\n";
    const RecordingReview review = parseRecording(bytes);
    QVERIFY(review.ok());
    QCOMPARE(review.series.size(), std::size_t(stamps.size()));
    for (qsizetype i = 0; i < stamps.size(); ++i) {
        // Each stamp must give the instant Qt's ISO parse gives, whatever the row before it was.
        QCOMPARE(review.series.timeMs(std::size_t(i)),
                 QDateTime::fromString(stamps[i], Qt::ISODateWithMs).toMSecsSinceEpoch());
    }
}

void RecordingTest::reviewRefusesTooManyRowsAndTooLargeFiles() {
    QByteArray bytes = kHeader;
    for (int i = 0; i < 11; ++i)
        bytes += "2026-12-13T09:15:02.123+01:00,0.352,4.68,4.68,A,AC,0\r\n";
    // The second argument caps the rows: eleven rows fit a cap of eleven.
    QVERIFY(parseRecording(bytes, 11).ok());
    const RecordingReview tooMany = parseRecording(bytes, 10);
    QCOMPARE(tooMany.problem, RecordingReview::Problem::TooManyRows);
    QCOMPARE(tooMany.line, 12);
    QCOMPARE(tooMany.series.size(), std::size_t(0));

    // A file whose readings would not fit in the memory set aside is refused from its size and
    // its first rows, before the rest is read; the message can say how much it would need.
    const QString path = dir_.filePath(QStringLiteral("huge.csv"));
    QFile huge(path);
    QVERIFY(huge.open(QIODevice::WriteOnly));
    QByteArray many = kHeader;
    for (int i = 0; i < 20000; ++i)
        many += "2026-12-13T09:15:02.123+01:00,0.352,4.68,4.68,A,AC,0\r\n";
    huge.write(many);
    // Growing the file leaves its tail sparse, so it is large on disk without its zeros being
    // written.
    QVERIFY(huge.resize(200LL * 1024 * 1024));  // the rest sparse: never read
    huge.close();
    ReviewLoadOptions small;
    small.memoryBudget = 10 << 20;
    qint64 readBytes = 0;
    // The callback records how far the load got and returns true to let it go on.
    small.progress = [&readBytes](qint64 done, qint64) {
        readBytes = done;
        return true;
    };
    const RecordingReview tooLarge = loadRecording(path, small);
    QCOMPARE(tooLarge.problem, RecordingReview::Problem::TooLarge);
    // The size is refused before any progress is reported, so the file was not read through.
    QCOMPARE(readBytes, 0);
    // About 200 MiB of 55-byte rows at 14 bytes a reading.
    QVERIFY(tooLarge.neededBytes > (45 << 20) && tooLarge.neededBytes < (60 << 20));
    QCOMPARE(tooLarge.budgetBytes, qint64(10 << 20));
    QCOMPARE(tooLarge.series.size(), std::size_t(0));
    // With room for it, the same file is read until its first bad line, the sparse zeros.
    small.memoryBudget = 100 << 20;
    const RecordingReview zeros = loadRecording(path, small);
    QCOMPARE(zeros.problem, RecordingReview::Problem::BadLine);
    QCOMPARE(zeros.line, 20002);
    // Loading stopped at the bad line, well before the end of the 200 MiB file.
    QVERIFY(readBytes < 200LL * 1024 * 1024);
    // A path with no file behind it is a failure to open, not a bad file.
    QCOMPARE(loadRecording(dir_.filePath(QStringLiteral("absent.csv"))).problem,
             RecordingReview::Problem::CannotOpen);
}

void RecordingTest::reviewReadsOnlyRegularFiles_data() {
    QTest::addColumn<QString>("path");  // "fifo": a FIFO made here, with no writer
    QTest::addColumn<QString>("detail");
    QTest::newRow("a FIFO without a writer") << "fifo"
                                             << "a FIFO (named pipe), not a file";
    QTest::newRow("/dev/zero, whose size reads 0") << "/dev/zero"
                                                   << "a device, not a file";
    // A folder is refused with its own detail.
    QTest::newRow("a folder") << "/tmp"
                              << "a folder, not a file";
}

void RecordingTest::reviewReadsOnlyRegularFiles() {
    QFETCH(QString, path);
    QFETCH(QString, detail);
    if (path == QLatin1String("fifo")) {
        path = dir_.filePath(QStringLiteral("pipe.csv"));
        // Opening a FIFO for reading would block until a writer appears, so the review must refuse
        // it before that.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    // Returns at once: nothing waits for a writer or reads an endless device.
    const RecordingReview review = loadRecording(path);
    // Each kind of path is refused as no file, and the detail names what it was instead.
    QCOMPARE(review.problem, RecordingReview::Problem::NotAFile);
    QCOMPARE(review.detail, detail);
}

void RecordingTest::reviewMemoryIsBoundedByTheRows_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("budget");  // bytes operator new may hand out while it loads
    QTest::addColumn<int>("problem");
    QByteArray rows = kHeader;
    for (int i = 0; i < 20000; ++i)
        rows += "2026-12-13T09:15:02.123+01:00,0.352,4.68,4.68,A,AC,0\r\n";
    // 20 MiB of commas once took about 50 bytes of memory for each of its bytes.
    QTest::newRow("20 MiB of commas") << kHeader + QByteArray(20 << 20, ',') << qint64(1 << 20)
                                      << int(RecordingReview::Problem::BadLine);
    // 20000 good rows load within 2 MiB.
    QTest::newRow("good rows in their own room")
        << rows << qint64(2 << 20) << int(RecordingReview::Problem::None);
    // 64 KiB is too little for those rows; loading must report running out of memory instead of
    // throwing.
    QTest::newRow("out of memory is a refusal")
        << rows << qint64(64 << 10) << int(RecordingReview::Problem::OutOfMemory);
}

void RecordingTest::reviewMemoryIsBoundedByTheRows() {
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, budget);
    QFETCH(int, problem);
    const QString path = dir_.filePath(QStringLiteral("memory.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A short write would change what is being tested, so the write is checked in full.
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    int got = -1;
    {
        // Past the budget operator new throws, as on a machine out of memory; loading must neither
        // need more than the rows it keeps nor let the failure escape.
        const AllocationBudget limit(budget);
        // The budget lives only in this block, so the QCOMPARE after it runs without the limit.
        got = int(loadRecording(path).problem);
    }
    QCOMPARE(got, problem);
}

void RecordingTest::reviewKeepsEveryRowWhenTheClockGoesBack() {
    // The computer's clock was set back an hour between the third and the fourth row; elapsed_s
    // went on rising.
    QByteArray bytes = kHeader;
    bytes += "2026-12-13T09:15:02.000+01:00,0.000,1,1.00,A,AC,0\r\n";
    bytes += "2026-12-13T09:15:02.510+01:00,0.510,2,2.00,A,AC,0\r\n";
    bytes += "2026-12-13T09:15:03.020+01:00,1.020,3,3.00,A,AC,0\r\n";
    bytes += "2026-12-13T08:15:03.530+01:00,1.530,4,4.00,A,AC,0\r\n";
    bytes += "2026-12-13T08:15:04.040+01:00,2.040,5,5.00,A,AC,0\r\n";
    const RecordingReview review = parseRecording(bytes);
    // The time falls an hour between rows 3 and 4 while elapsed_s keeps rising, so the file is
    // accepted with all five rows.
    QVERIFY(review.ok());
    QCOMPARE(review.rows, 5);
    const std::vector<double> expected = {0.0, 0.510, 1.020, 1.530, 2.040};
    const double start = review.series.firstTime();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QCOMPARE(review.series.value(i), double(i + 1));
        // Each reading's time relative to the first must follow elapsed_s, rounded to whole
        // milliseconds so double rounding does not fail it.
        QCOMPARE(qint64(std::llround((review.series.time(i) - start) * 1000)),
                 qint64(std::llround(expected[i] * 1000)));
    }
    // Every row is drawn as one line, and an export of the whole range holds every row.
    for (std::size_t i = 1; i < review.series.size(); ++i) QVERIFY(!review.series.breakBefore(i));
    const QString csv =
        trendCsvText(review.series, review.series.firstTime(), review.series.lastTime());
    // One CR LF for the header and one for each of the five rows.
    QCOMPARE(csv.count(QStringLiteral("\r\n")), 1 + 5);
}

// --- the trend's line ----------------------------------------------------------------------------

void RecordingTest::reviewReadsSeveralMetersIntoLines() {
    // Three meters read at once, their rows interleaved as they came: L2 misses two periods (a
    // gap), the third meter shows an overload, L1 a count its digits cannot hold (no value).
    const QString path = dir_.filePath(QStringLiteral("three.csv"));
    QString error;
    auto file = RecordingFile::create(path, RecordingFile::Format::SeveralMetersCsv, &error);
    QVERIFY2(file, qPrintable(error));
    // The name holds a comma and quotes, so the file must quote it and read it back whole.
    const QString third = QStringLiteral("L3, \"rear\"");  // quoted in the file
    struct Row {
        qint64 ms;
        double count;
        int status;
        QString meter;
    };
    // L2 has no readings at 1020 and 1530 ms; L1's count 12000 at 510 ms has no value; the third
    // meter's 10000 at 514 ms is an overload.
    const QVector<Row> rows = {
        {0, 452, 0x12, "L1"},     {2, 300, 0x12, "L2"},     {4, 120, 0x12, third},
        {510, 12000, 0x12, "L1"}, {512, 310, 0x12, "L2"},   {514, 10000, 0x12, third},
        {1020, 460, 0x12, "L1"},  {1024, 130, 0x12, third}, {1530, 470, 0x12, "L1"},
        {1534, 140, 0x12, third}, {2040, 480, 0x12, "L1"},  {2042, 320, 0x12, "L2"},
        {2044, 150, 0x12, third},
    };
    const QStringList names = {QStringLiteral("L1"), QStringLiteral("L2"), third};
    QVector<QVector<RecordingRow>> written(3);
    for (const Row& r : rows) {
        const RecordingRow row = rowAt(r.ms, r.count, r.status);
        QVERIFY2(file->append(row, r.meter, &error), qPrintable(error));
        // Each row is also filed under its meter's position, giving the expected content of each
        // meter's line.
        written[names.indexOf(r.meter)].append(row);
    }
    file->close();
    // The test data is checked first: L2's second reading has a value, the third meter's second is
    // an overload, and L1's second has neither.
    QVERIFY(written[1][1].reading.amperes().has_value());
    QVERIFY(written[2][1].reading.isOverload());
    QVERIFY(!written[0][1].reading.isOverload() && !written[0][1].reading.amperes());

    const RecordingReview review = loadRecording(path);
    QVERIFY(review.ok());
    QCOMPARE(review.rows, qint64(rows.size()));
    // A several-meters file fills only the meter lines, named in the order they first appear.
    QVERIFY(review.series.empty());
    QCOMPARE(review.meters.size(), std::size_t(3));
    for (int m = 0; m < 3; ++m) {
        const MeterLine& line = review.meters[std::size_t(m)];
        QCOMPARE(line.name, names[m]);
        QCOMPARE(line.series.size(), std::size_t(written[m].size()));
        for (int i = 0; i < written[m].size(); ++i) {
            const std::size_t at = std::size_t(i);
            QCOMPARE(line.series.timeMs(at), written[m][i].time.toMSecsSinceEpoch());
            const double expected = heldAmperes(written[m][i].reading);
            if (std::isnan(expected)) {
                QVERIFY2(std::isnan(line.series.value(at)), qPrintable(names[m]));
            } else {
                QCOMPARE(line.series.value(at), expected);
            }
            // The overload flag is kept separately from the NaN, so an overload and a missing
            // value stay apart after loading.
            QCOMPARE(line.series.isOverload(at), written[m][i].reading.isOverload());
        }
    }
    // Each meter's line breaks where that meter's readings do, not where the others' do.
    const TrendSeries& l1 = review.meters[0].series;
    const TrendSeries& l2 = review.meters[1].series;
    const TrendSeries& l3 = review.meters[2].series;
    // L1's reading at 1020 ms follows the one without a value, so its line breaks there.
    QVERIFY(l1.breakBefore(2));  // after the reading without a value
    QVERIFY(!l2.breakBefore(1));
    // L2 goes from 512 to 2042 ms, missing two readings, so its line breaks even though the other
    // meters had readings between.
    QVERIFY(l2.breakBefore(2));  // two periods missed
    QVERIFY(l3.breakBefore(2));  // after the overload
    // The third meter's readings after the overload follow each other steadily, so no further
    // breaks.
    QVERIFY(!l3.breakBefore(3) && !l3.breakBefore(4));
}

// A meter's name may hold a line end (quoted). Rows are read in stretches split at a line end
// near their middle; one inside a quoted name is no row's start, and the file must read as if it
// were read from its start, row by row, whatever the stretches and pieces: every row in its
// meter's line, and the line of the first bad row counted right.
void RecordingTest::reviewReadsLineEndsInQuotedNames() {
    // 300 letters, a line end, then one more letter: a meter name that spans two lines of the
    // file.
    const QString twoLines = QString(300, QLatin1Char('m')) + QStringLiteral("\nx");
    QByteArray bytes = kSeveralHeader;
    // Physical lines read so far, starting at 1 for the header.
    qint64 lines = 1;
    int quotedRows = 0;
    const int rows = 20000;  // about 2.6 MB: many pieces and stretches
    for (int i = 0; i < rows; ++i) {
        // Stamps are in UTC, 510 ms apart, with elapsed_s to match at three decimals.
        const QByteArray stamp = QDateTime::fromMSecsSinceEpoch(1765617302000LL + i * 510LL,
                                                                QTimeZone::utc())
                                     .toString(Qt::ISODateWithMs)
                                     .toLatin1();
        // Every seventh row, from row 3, uses the two-line name: 2857 of the 20000 rows.
        const bool quoted = i % 7 == 3;
        bytes += stamp + "," + QByteArray::number(i * 0.51, 'f', 3) + ",4.68,4.68,A,AC,0," +
                 (quoted ? "\"" + twoLines.toUtf8() + "\"" : QByteArray("L1")) + "\r\n";
        // A quoted row takes two physical lines, so the bad row appended later sits on line lines
        // + 1.
        lines += quoted ? 2 : 1;
        quotedRows += quoted ? 1 : 0;
    }
    const QByteArray bad = "2026-12-13T09:15:02.123Z,0.352,four,4.68,A,AC,0,L1\r\n";
    const QString path = dir_.filePath(QStringLiteral("quoted.csv"));
    for (const bool withBadRow : {false, true}) {
        const QByteArray file = withBadRow ? bytes + bad : bytes;
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(out.write(file), file.size());
        out.close();
        // Both reviews are built up front: from bytes in memory and from the file on disk, which
        // are read in different pieces and must agree.
        for (const RecordingReview& review : {parseRecording(file), loadRecording(path)}) {
            if (withBadRow) {
                QCOMPARE(review.problem, RecordingReview::Problem::BadLine);
                // The bad row's line counts the line ends inside quoted names, so it is lines + 1,
                // not the row number.
                QCOMPARE(review.line, lines + 1);
                QCOMPARE(review.field, QStringLiteral("amperes"));
                continue;
            }
            QVERIFY(review.ok());
            QCOMPARE(review.rows, qint64(rows));
            QCOMPARE(review.meters.size(), std::size_t(2));
            QCOMPARE(review.meters[0].name, QStringLiteral("L1"));
            // The meters appear as first seen: L1 from row 0, then the two-line name from row 3.
            QCOMPARE(review.meters[1].name, twoLines);
            QCOMPARE(review.meters[1].series.size(), std::size_t(quotedRows));
            QCOMPARE(review.meters[0].series.size(), std::size_t(rows - quotedRows));
        }
    }
}

void RecordingTest::trendBreaks_data() {
    // Times are seconds and readings come every 0.51 s.
    QTest::addColumn<QList<double>>("times");
    QTest::addColumn<QList<double>>("values");  // NaN: a reading without a value
    QTest::addColumn<int>("markBefore");        // markBreak() before this reading, -1 never
    QTest::addColumn<QList<bool>>("breaks");
    const double nan = std::numeric_limits<double>::quiet_NaN();

    // A break before the first reading is never expected.
    QTest::newRow("steady readings")
        << QList<double>{0, 0.51, 1.02, 1.53} << QList<double>{1, 2, 3, 4} << -1
        << QList<bool>{false, false, false, false};
    // One missed reply leaves 1.02 s between readings, still no break; two missed leave 1.53 s,
    // which breaks.
    QTest::newRow("one missed reply is no gap")
        << QList<double>{0, 0.51, 1.53} << QList<double>{1, 2, 3} << -1
        << QList<bool>{false, false, false};
    QTest::newRow("two missed replies are")
        << QList<double>{0, 0.51, 2.04} << QList<double>{1, 2, 3} << -1
        << QList<bool>{false, false, true};
    // A NaN value breaks the line before it and again before the reading after it.
    QTest::newRow("overload") << QList<double>{0, 0.51, 1.02} << QList<double>{1, nan, 3} << -1
                              << QList<bool>{false, true, true};
    // A break marked before reading 2 breaks there even though its time is steady.
    QTest::newRow("link lost") << QList<double>{0, 0.51, 1.02} << QList<double>{1, 2, 3} << 2
                               << QList<bool>{false, false, true};
    // A time going back breaks the line.
    QTest::newRow("clock set back") << QList<double>{10, 10.51, 5} << QList<double>{1, 2, 3} << -1
                                    << QList<bool>{false, false, true};
}

void RecordingTest::trendBreaks() {
    QFETCH(QList<double>, times);
    QFETCH(QList<double>, values);
    QFETCH(int, markBefore);
    QFETCH(QList<bool>, breaks);
    TrendSeries series;
    for (int i = 0; i < times.size(); ++i) {
        // The break is marked before the reading it applies to is appended.
        if (i == markBefore) series.markBreak();
        // append reports whether a break comes before the reading just added.
        QCOMPARE(series.append(times[i], values[i]), bool(breaks[i]));
    }
    for (int i = 0; i < times.size(); ++i)
        QCOMPARE(series.breakBefore(std::size_t(i)), bool(breaks[i]));
}

void RecordingTest::trendCsvHoldsTheRange() {
    TrendSeries series;
    const double start = 1797149702.123;  // 2026-12-13T08:15:02.123Z
    series.append(start, 4.52);
    series.append(start + 0.51, std::numeric_limits<double>::quiet_NaN());
    series.append(start + 1.02, -0.003);
    series.append(start + 1.53, 1.0);
    // The range runs from 0.5 to 1.1 s after the first reading, so only the readings at 0.51 and
    // 1.02 s are written.
    const QString text = trendCsvText(series, start + 0.5, start + 1.1);
    const QString t1 = isoTimeText(QDateTime::fromMSecsSinceEpoch(1797149702633LL));
    const QString t2 = isoTimeText(QDateTime::fromMSecsSinceEpoch(1797149703143LL));
    // A reading without a value is written with an empty amperes field, and -0.003 appears as it
    // was given.
    QCOMPARE(text, QStringLiteral("time,amperes\r\n") + t1 + QStringLiteral(",\r\n") + t2 +
                       QStringLiteral(",-0.003\r\n"));
}

void RecordingTest::severalLinesCsvHasAColumnPerLine() {
    const double start = 1797149702.123;  // 2026-12-13T08:15:02.123Z
    const double nan = std::numeric_limits<double>::quiet_NaN();
    TrendSeries l1, l2, l3;
    l1.append(start, 1.5);
    l2.append(start, 2.5);  // the same instant as L1's: after it, in the lines' order
    // L3's first reading has no value, so its row has all its value fields empty.
    l3.append(start + 0.2, nan);
    l1.append(start + 0.5, 1.25);
    l3.append(start + 0.7, -3.0);
    l2.append(start + 2.0, 2.0);  // outside the range
    const auto time = [](qint64 ms) { return isoTimeText(QDateTime::fromMSecsSinceEpoch(ms)); };
    // A name with a comma is quoted in the header.
    const QString text =
        severalLinesCsvText({QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("N, rear")},
                            {&l1, &l2, &l3}, start, start + 1.0);
    // Rows from all lines merge in time order, one reading a row, each under its own line's
    // column; -3.0 is written as -3.
    QCOMPARE(text, QStringLiteral("time,L1,L2,\"N, rear\"\r\n") + time(1797149702123LL) +
                       QStringLiteral(",1.5,,\r\n") + time(1797149702123LL) +
                       QStringLiteral(",,2.5,\r\n") + time(1797149702323LL) +
                       QStringLiteral(",,,\r\n") + time(1797149702623LL) +
                       QStringLiteral(",1.25,,\r\n") + time(1797149702823LL) +
                       QStringLiteral(",,,-3\r\n"));
    // No line has a reading there: the header alone.
    QCOMPARE(severalLinesCsvText({QStringLiteral("L1")}, {&l1}, start + 10, start + 11),
             QStringLiteral("time,L1\r\n"));
}

// --- the envelope for drawing --------------------------------------------------------------------

namespace {

// Deterministic values around 5 A with a little noise, as a load on a feeder gives.
double noisyValue(std::size_t i) {
    // The same index always gives the same value, so the drawing tests repeat exactly.
    std::uint32_t x = std::uint32_t(i) * 2654435761u;
    x ^= x >> 15;
    // x % 1000 runs from 0 to 999, so the values lie from 5.000 to 5.999.
    return 5.0 + double(x % 1000) / 1000.0;
}

}  // namespace

void RecordingTest::trendTimesKeptExactly_data() {
    QTest::addColumn<int>("count");   // readings every 500 ms
    // The readings before jumpAt keep their steady times.
    QTest::addColumn<int>("jumpAt");  // from this reading on, the times move by jumpMs
    QTest::addColumn<qint64>("jumpMs");
    const qint64 day = 86'400'000;
    QTest::newRow("readings over several blocks") << 10000 << 0 << qint64(0);
    QTest::newRow("seven weeks without a reading, inside a block") << 5000 << 100 << 60 * day;
    QTest::newRow("seven weeks without a reading, at a block's start") << 9000 << 4096 << 60 * day;
    QTest::newRow("the clock set back an hour") << 6000 << 5000 << qint64(-3'600'000);
    // Reading 200 lands exactly 0xFFFFFFFE ms after the first; the next row moves it one
    // millisecond further.
    QTest::newRow("the farthest a block holds") << 300 << 200 << qint64(0xFFFFFFFELL - 200 * 500);
    QTest::newRow("one millisecond further") << 300 << 200 << qint64(0xFFFFFFFFLL - 200 * 500);
}

void RecordingTest::trendTimesKeptExactly() {
    QFETCH(int, count);
    QFETCH(int, jumpAt);
    QFETCH(qint64, jumpMs);
    const auto expected = [&](int i) {
        // Readings start 500 ms apart at a fixed instant, and from jumpAt on the jump is added.
        return 1'765'000'000'123LL + i * 500LL + (i >= jumpAt ? jumpMs : 0);
    };
    TrendSeries series;
    for (int i = 0; i < count; ++i) series.appendMs(expected(i), 1.0);
    QCOMPARE(series.size(), std::size_t(count));
    int wrong = 0;
    // Every time must come back to the millisecond, including those on either side of a jump.
    for (int i = 0; i < count; ++i) wrong += series.timeMs(std::size_t(i)) != expected(i);
    QCOMPARE(wrong, 0);
    // A jump forward still leaves the times in order: searches find each reading.
    if (jumpMs >= 0) {
        for (const int i : {0, jumpAt, count - 1})
            QCOMPARE(series.lowerBound(expected(i)), std::size_t(i));
    }
    // A jump of either direction breaks the line before jumpAt; jumpAt 0 with no jump gives no
    // break before the first reading.
    QCOMPARE(series.breakBefore(std::size_t(jumpAt)), jumpAt > 0 && jumpMs != 0);
}

void RecordingTest::trendLevelsMatchAScan_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("overloadAt");  // -1: none
    // The row names take a bucket as sixteen readings; sizes are chosen around one, several and
    // many buckets, with ranges that start and end inside them.
    QTest::newRow("one reading") << 1 << 0 << 1 << -1;
    QTest::newRow("just under a bucket") << 15 << 0 << 15 << -1;
    QTest::newRow("one whole bucket") << 16 << 0 << 16 << -1;
    QTest::newRow("a bucket and one") << 17 << 3 << 17 << -1;
    QTest::newRow("two levels, unaligned") << 300 << 7 << 291 << -1;
    QTest::newRow("three levels, partial last buckets") << 5000 << 1 << 4999 << 2500;
    QTest::newRow("four levels, the whole") << 70000 << 0 << 70000 << 65535;
    // An empty range and one holding only an overload have no value.
    QTest::newRow("empty stretch") << 100 << 40 << 40 << -1;
    QTest::newRow("only an overload") << 100 << 50 << 51 << 50;
}

void RecordingTest::trendLevelsMatchAScan() {
    QFETCH(int, size);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, overloadAt);
    TrendSeries series;
    for (int i = 0; i < size; ++i) {
        const bool overload = i == overloadAt;
        // An overload is appended as NaN with its flag set, so the summary must report the flag
        // without a value.
        series.appendMs(1'000'000 + i * 500LL,
                        overload ? std::numeric_limits<double>::quiet_NaN() : noisyValue(i),
                        overload);
    }
    // The summary covers readings first up to, not including, last.
    const TrendSeries::Summary s = series.summary(std::size_t(first), std::size_t(last));
    float low = std::numeric_limits<float>::infinity();
    float high = -low;
    bool overloaded = false;
    // The plain scan over the same stretch gives the expected low, high and overload flag, with
    // values rounded to float as the summary keeps them.
    for (int i = first; i < last; ++i) {
        overloaded |= series.isOverload(std::size_t(i));
        if (std::isnan(series.value(std::size_t(i)))) continue;
        low = std::min(low, float(series.value(std::size_t(i))));
        high = std::max(high, float(series.value(std::size_t(i))));
    }
    // hasValue is true only when some reading in the stretch has a value, which the scan shows by
    // low not exceeding high.
    QCOMPARE(s.hasValue, low <= high);
    if (s.hasValue) {
        QCOMPARE(s.low, low);
        QCOMPARE(s.high, high);
    }
    QCOMPARE(bool(s.flags & TrendSeries::Overload), overloaded);
    // 13 bytes a reading and under one for the levels, however it grew.
    if (size >= 65536) QVERIFY(series.memoryBytes() <= std::size_t(size) * 16);
}

void RecordingTest::trendDrawing_data() {
    QTest::addColumn<int>("readings");    // at two a second
    // With readings 500 ms apart, skipping three leaves two seconds between the readings around
    // them.
    QTest::addColumn<int>("gapAt");       // three readings missing from here (a gap); -1: none
    QTest::addColumn<int>("overloadAt");  // -1: none
    QTest::addColumn<int>("spikeAt");     // a reading of 100 A here; -1: none
    QTest::addColumn<double>("fromS");    // the range shown, seconds after the first reading
    QTest::addColumn<double>("toS");
    QTest::addColumn<int>("columns");
    QTest::addColumn<bool>("exact");
    QTest::addColumn<int>("gapMarks");
    QTest::addColumn<int>("overloadMarks");
    // A day of readings at two a second.
    const int day = 172'800;
    // 100 readings across 800 columns, few enough to draw each reading.
    QTest::newRow("zoomed in: every reading")
        << 1000 << -1 << -1 << -1 << 100.0 << 150.0 << 800 << true << 0 << 0;
    QTest::newRow("zoomed in: a gap is a cut and a mark")
        << 1000 << 210 << -1 << -1 << 100.0 << 150.0 << 800 << true << 1 << 0;
    QTest::newRow("zoomed in: an overload is a mark")
        << 1000 << -1 << 220 << -1 << 100.0 << 150.0 << 800 << true << 0 << 1;
    // 1000 readings on 1000 columns are still drawn exactly.
    QTest::newRow("exactly as many readings as columns: still every reading")
        << 1000 << -1 << -1 << -1 << 0.0 << 499.5 << 1000 << true << 0 << 0;
    QTest::newRow("a day on 1000 columns: min and max")
        << day << -1 << -1 << 90000 << 0.0 << 86400.0 << 1000 << false << 0 << 0;
    QTest::newRow("one short gap in a day is marked")
        << day << 123457 << -1 << -1 << 0.0 << 86400.0 << 1000 << false << 1 << 0;
    QTest::newRow("one overload in a day is marked")
        << day << -1 << 54321 << -1 << 0.0 << 86400.0 << 1000 << false << 0 << 1;
    // Gap, overload and spike all fall between 3600 and 7200 s, inside the hour shown.
    QTest::newRow("an hour of a day: min and max of the hour")
        << day << 7300 << 7400 << 7500 << 3600.0 << 7200.0 << 1000 << false << 1 << 1;
    // The gap at 50 s and the overload at 100 s lie before the range, so neither is marked.
    QTest::newRow("outside the range: no marks")
        << day << 100 << 200 << -1 << 3600.0 << 7200.0 << 1000 << false << 0 << 0;
}

void RecordingTest::trendDrawing() {
    QFETCH(int, readings);
    QFETCH(int, gapAt);
    QFETCH(int, overloadAt);
    QFETCH(int, spikeAt);
    QFETCH(double, fromS);
    QFETCH(double, toS);
    QFETCH(int, columns);
    QFETCH(bool, exact);
    QFETCH(int, gapMarks);
    QFETCH(int, overloadMarks);
    const qint64 startMs = 1'797'149'702'000LL;
    TrendSeries series;
    for (int i = 0; i < readings; ++i) {
        // The three readings from gapAt on are never appended.
        if (gapAt >= 0 && i >= gapAt && i < gapAt + 3) continue;  // two seconds without one
        const bool overload = i == overloadAt;
        const double value = overload       ? std::numeric_limits<double>::quiet_NaN()
                             : i == spikeAt ? 100.0
                                            : noisyValue(std::size_t(i));
        series.appendMs(startMs + i * 500LL, value, overload);
    }
    // The range is given in seconds from the first reading's instant.
    const double from = double(startMs) / 1000.0 + fromS;
    const double to = double(startMs) / 1000.0 + toS;
    // The global qualifier reaches the free function, which this test slot of the same name would
    // otherwise hide.
    const TrendDrawing drawing = ::trendDrawing(series, from, to, columns);
    QCOMPARE(drawing.exact, exact);
    QCOMPARE(int(drawing.gapMarks.size()), gapMarks);
    QCOMPARE(int(drawing.overloadMarks.size()), overloadMarks);
    // Each key has one value, and keys run in order, as a line plot needs.
    QCOMPARE(drawing.keys.size(), drawing.values.size());
    QVERIFY(std::is_sorted(drawing.keys.begin(), drawing.keys.end()));
    // Gap marks may lie up to a second outside the range.
    for (const double mark : drawing.gapMarks) QVERIFY(mark >= from - 1 && mark <= to + 1);

    // The drawn values inside the range reach exactly the readings' minimum and maximum there:
    // a spike never vanishes into the envelope.
    const auto [first, last] = series.indexRange(from, to);
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (std::size_t i = first; i < last; ++i) {
        if (std::isnan(series.value(i))) continue;
        low = std::min(low, series.value(i));
        high = std::max(high, series.value(i));
    }
    double drawnLow = std::numeric_limits<double>::infinity();
    double drawnHigh = -drawnLow;
    int inside = 0;
    for (std::size_t k = 0; k < drawing.keys.size(); ++k) {
        // Points outside the range, drawn so the line enters and leaves the view, are left out of
        // this check.
        if (drawing.keys[k] < from || drawing.keys[k] > to) continue;
        ++inside;
        if (std::isnan(drawing.values[k])) continue;
        drawnLow = std::min(drawnLow, drawing.values[k]);
        drawnHigh = std::max(drawnHigh, drawing.values[k]);
    }
    // The drawn minimum and maximum must equal the readings', so the 100 A spike survives
    // thinning.
    QCOMPARE(drawnLow, low);
    QCOMPARE(drawnHigh, high);
    if (exact) {
        // Every reading in the range is a point at its own time, plus one cut per break.
        for (std::size_t i = first; i < last; ++i) {
            QVERIFY(std::find(drawing.keys.begin(), drawing.keys.end(), series.time(i)) !=
                    drawing.keys.end());
        }
        // Each gap adds one cut, and each overload two, because the line breaks both before and
        // after it.
        QCOMPARE(inside, int(last - first) + gapMarks + 2 * overloadMarks);
    } else {
        // At most two points a column (and a cut where a gap is), whatever the length.
        QVERIFY(inside <= 2 * columns + gapMarks + overloadMarks);
    }
}

// Builds main with a console application and no GUI; the moc output is included below because the
// test class is declared in this file.
QTEST_GUILESS_MAIN(RecordingTest)
#include "test_recording.moc"
