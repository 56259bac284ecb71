// RecordingFile opened to append (the reader's --output): whole CSV lines added to a file, the
// header once, other files refused, failures reported.

#include "protocol/clamp_meter_model.h"
#include "storage/alarm_events_file.h"
#include "storage/recording_file.h"
#include "storage/recording_review.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "nonregular_files.h"

#include <sys/resource.h>
#include <unistd.h>
#include <csignal>

namespace {

RecordingRow rowOf(int count, qint64 elapsedMs) {
    return {QDateTime(QDate(2026, 12, 13), QTime(9, 15, 2, 123), Qt::UTC), elapsedMs,
            clampMeterModel().decodeReading(count, 0x12)};
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

const QByteArray kHeader = recordingCsvHeader().toUtf8();

// A limit on the size of files this process writes, so a write meets a "full disk" at an exact
// byte without mounting anything; restored when it goes.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead of ending us
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        applied_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, SIG_DFL);
    }
    [[nodiscard]] bool applied() const { return applied_; }

  private:
    rlimit saved_{};
    bool applied_ = false;
};

}  // namespace

class RecordingFileTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void writesTheHeaderOnlyToANewFile_data();
    void writesTheHeaderOnlyToANewFile();
    void refusesWhatIsNotARecording_data();
    void refusesWhatIsNotARecording();
    void aFailedWriteStopsAtTheLastWholeLine();
    void refusesWhatIsNotAFile_data();
    void refusesWhatIsNotAFile();
    void aSecondWriterIsRefused_data();
    void aSecondWriterIsRefused();
    void aFileEmptiedWhileRecordingStartsAgainWithItsHeader_data();
    void aFileEmptiedWhileRecordingStartsAgainWithItsHeader();
    void aFileCutShortGoesOnWithAWholeLine_data();
    void aFileCutShortGoesOnWithAWholeLine();
    void symbolicLinksAreFollowedOnlyWhenChosen_data();
    void symbolicLinksAreFollowedOnlyWhenChosen();
};

void RecordingFileTest::writesTheHeaderOnlyToANewFile_data() {
    QTest::addColumn<QByteArray>("before");  // "-": no file yet
    QTest::newRow("a new file") << QByteArray("-");
    QTest::newRow("an empty file") << QByteArray();
    QTest::newRow("an earlier recording") << kHeader + recordingCsvLine(rowOf(1, 1)).toUtf8();
}

void RecordingFileTest::writesTheHeaderOnlyToANewFile() {
    QFETCH(QByteArray, before);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("r.csv"));
    if (before != "-") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(before) == before.size());
    }
    const QByteArray expectedStart = before == "-" || before.isEmpty() ? kHeader : before;
    const QByteArray rows =
        (recordingCsvLine(rowOf(452, 500)) + recordingCsvLine(rowOf(30, 1000))).toUtf8();
    {
        QString error;
        auto recording = RecordingFile::openToAppend(path, &error);
        QVERIFY2(recording, qPrintable(error));
        QVERIFY(recording->append(rowOf(452, 500), &error));
        // Each line is in the file once append returns: nothing waits in a buffer.
        QCOMPARE(contents(path), expectedStart + recordingCsvLine(rowOf(452, 500)).toUtf8());
        QVERIFY(recording->append(rowOf(30, 1000), &error));
        recording->close();
    }
    QCOMPARE(contents(path), expectedStart + rows);
}

void RecordingFileTest::refusesWhatIsNotARecording_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("before");
    QTest::newRow("some other file") << "notes.txt" << QByteArray("shopping list\n");
    QTest::newRow("a folder") << "folder" << QByteArray();
    QTest::newRow("in a missing folder") << "missing/r.csv" << QByteArray();
}

void RecordingFileTest::refusesWhatIsNotARecording() {
    QFETCH(QString, name);
    QFETCH(QByteArray, before);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const QString path = dir.filePath(name);
    if (!before.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(before) == before.size());
    }
    QString failure;
    QVERIFY(!RecordingFile::openToAppend(path, &failure));
    QVERIFY(!failure.isEmpty());
    if (!before.isEmpty()) QCOMPARE(contents(path), before);
}

void RecordingFileTest::aFailedWriteStopsAtTheLastWholeLine() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("r.csv"));
    const QByteArray line = recordingCsvLine(rowOf(452, 500)).toUtf8();
    QString error;
    auto recording = RecordingFile::openToAppend(path, &error);
    QVERIFY2(recording, qPrintable(error));
    QVERIFY(recording->append(rowOf(452, 500), &error));
    {
        // Room for half a line more.
        FileSizeLimit limit(rlim_t(kHeader.size() + line.size() + line.size() / 2));
        QVERIFY(limit.applied());
        QString failure;
        QVERIFY(!recording->append(rowOf(452, 500), &failure));
        QVERIFY2(!failure.isEmpty(), "a failed write must say why");
        QCOMPARE(contents(path), kHeader + line);
    }
    // The recording stopped at its last whole row: nothing more is added behind a gap.
    QVERIFY(!recording->append(rowOf(30, 1000), &error));
    QCOMPARE(contents(path), kHeader + line);
}

void RecordingFileTest::refusesWhatIsNotAFile_data() {
    QTest::addColumn<QString>("special");  // @fifo (nobody reading it) or @null, made here
    QTest::addColumn<bool>("append");      // the reader's --output, or the window's new recording
    QTest::addColumn<QString>("reason");
    const QString fifo = QStringLiteral("a FIFO (named pipe), not a file");
    const QString device = QStringLiteral("a device, not a file");
    QTest::newRow("a FIFO, appended to") << "@fifo" << true << fifo;
    QTest::newRow("a FIFO, created") << "@fifo" << false << fifo;
    QTest::newRow("a copy of /dev/null, appended to") << "@null" << true << device;
    QTest::newRow("a copy of /dev/null, created") << "@null" << false << device;
}

void RecordingFileTest::refusesWhatIsNotAFile() {
    QFETCH(QString, special);
    QFETCH(bool, append);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("special.csv"));
    if (!makeSpecialFile(*specialFileNamed(special), path))
        QSKIP("cannot make the special file here");
    // Returns at once: open() never waits for a reader of the FIFO.
    QString failure;
    const auto recording = append
                               ? RecordingFile::openToAppend(path, &failure)
                               : RecordingFile::create(path, RecordingFile::Format::Csv, &failure);
    QVERIFY(!recording);
    QCOMPARE(failure, reason);
    QVERIFY(isStillSpecial(path));
}

void RecordingFileTest::aSecondWriterIsRefused_data() {
    QTest::addColumn<bool>("appendSecond");
    QTest::newRow("a second reader's --output") << true;
    QTest::newRow("a new recording in the window") << false;
}

void RecordingFileTest::aSecondWriterIsRefused() {
    QFETCH(bool, appendSecond);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("shared.csv"));
    QString error;
    auto first = RecordingFile::openToAppend(path, &error);
    QVERIFY2(first, qPrintable(error));
    QVERIFY(first->append(rowOf(452, 500), &error));
    const QByteArray written = contents(path);

    QString refused;
    auto second = appendSecond ? RecordingFile::openToAppend(path, &refused)
                               : RecordingFile::create(path, RecordingFile::Format::Csv, &refused);
    QVERIFY(!second);
    QCOMPARE(refused, QStringLiteral("another program is recording to it"));
    QVERIFY(first->append(rowOf(30, 1000), &error));
    QCOMPARE(contents(path), written + recordingCsvLine(rowOf(30, 1000)).toUtf8());

    // Once the first has stopped, the file is free at once.
    first->close();
    auto third = RecordingFile::openToAppend(path, &error);
    QVERIFY2(third, qPrintable(error));
}

void RecordingFileTest::aFileEmptiedWhileRecordingStartsAgainWithItsHeader_data() {
    QTest::addColumn<bool>("append");
    QTest::newRow("the reader's --output") << true;
    QTest::newRow("the window's recording") << false;
}

void RecordingFileTest::aFileEmptiedWhileRecordingStartsAgainWithItsHeader() {
    QFETCH(bool, append);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("rotated.csv"));
    QString error;
    auto recording = append ? RecordingFile::openToAppend(path, &error)
                            : RecordingFile::create(path, RecordingFile::Format::Csv, &error);
    QVERIFY2(recording, qPrintable(error));
    for (int i = 0; i < 3; ++i) QVERIFY(recording->append(rowOf(452 + i, 500 * i), &error));
    QCOMPARE(recording->restarts(), 0);

    // ": > file", or logrotate's copytruncate.
    QCOMPARE(::truncate(QFile::encodeName(path).constData(), 0), 0);
    QVERIFY2(recording->append(rowOf(30, 2000), &error), qPrintable(error));
    QVERIFY(recording->append(rowOf(31, 2500), &error));
    QCOMPARE(recording->restarts(), 1);
    QCOMPARE(recording->rowCount(), 5);
    recording->close();
    // The header again, then every row since: no hole of NUL bytes where the old rows were.
    QCOMPARE(
        contents(path),
        kHeader + (recordingCsvLine(rowOf(30, 2000)) + recordingCsvLine(rowOf(31, 2500))).toUtf8());
}

void RecordingFileTest::aFileCutShortGoesOnWithAWholeLine_data() {
    QTest::addColumn<int>("rowsLeft");  // whole rows the cut leaves; -1: not even the header
    QTest::addColumn<int>("beyond");    // bytes of the next line the cut leaves
    QTest::addColumn<QString>("said");
    QTest::newRow("emptied") << -1 << 0
                             << "was emptied by another program; its header was written again";
    QTest::newRow("in the header") << -1 << 10
                                   << "was cut to 10 bytes by another program, leaving no whole "
                                      "row; it was emptied and its header written again";
    QTest::newRow("after the header") << 0 << 0 << "by another program, after a whole row";
    QTest::newRow("after a row") << 1 << 0 << "by another program, after a whole row";
    QTest::newRow("in a row") << 1 << 10
                              << "by another program, in the middle of a row; the 10 bytes left "
                                 "of that row were removed";
}

// A file cut short behind the recording's back (truncate -s) once had the next row run on from
// the piece of a row the cut left, and review refused the file at that line.
void RecordingFileTest::aFileCutShortGoesOnWithAWholeLine() {
    QFETCH(int, rowsLeft);
    QFETCH(int, beyond);
    QFETCH(QString, said);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("cut.csv"));
    QString error;
    auto recording = RecordingFile::openToAppend(path, &error);
    QVERIFY2(recording, qPrintable(error));
    QByteArray kept = rowsLeft < 0 ? QByteArray() : kHeader;
    for (int i = 0; i < 3; ++i) {
        QVERIFY(recording->append(rowOf(452 + i, 500 * i), &error));
        if (i < rowsLeft) kept += recordingCsvLine(rowOf(452 + i, 500 * i)).toUtf8();
    }
    QCOMPARE(::truncate(QFile::encodeName(path).constData(), off_t(kept.size() + beyond)), 0);

    const QByteArray next = recordingCsvLine(rowOf(30, 2000)).toUtf8();
    QVERIFY2(recording->append(rowOf(30, 2000), &error), qPrintable(error));
    QCOMPARE(recording->restarts(), 1);
    QVERIFY2(recording->lastRestart().contains(said), qPrintable(recording->lastRestart()));
    recording->close();
    QCOMPARE(contents(path), (rowsLeft < 0 ? kHeader : kept) + next);
    const RecordingReview review = parseRecording(contents(path));
    QVERIFY2(review.ok(), qPrintable(QString::number(review.line)));
    QCOMPARE(review.rows, qMax(rowsLeft, 0) + 1);
}

void RecordingFileTest::symbolicLinksAreFollowedOnlyWhenChosen_data() {
    QTest::addColumn<bool>("events");        // the events file beside a recording, else a recording
    QTest::addColumn<bool>("targetExists");  // the link points to a file, else to nothing
    QTest::addColumn<QString>("refusal");    // empty: opened, and written through the link
    QTest::newRow("a recording the user named through a link") << false << true << "";
    QTest::newRow("a recording named by a link to nothing")
        << false << false << "it is a symbolic link to ";
    QTest::newRow("an events file that is a link") << true << true << "a symbolic link, not a file";
    QTest::newRow("an events file that is a link to nothing")
        << true << false << "a symbolic link, not a file";
}

// The events file is named after its recording: a link found in its place was put there by someone
// else, and once wrote into whatever it pointed to (or created it). A recording's path is chosen by
// the user: a link there is followed, once.
void RecordingFileTest::symbolicLinksAreFollowedOnlyWhenChosen() {
    QFETCH(bool, events);
    QFETCH(bool, targetExists);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("elsewhere.csv"));
    const QString link =
        dir.filePath(events ? QStringLiteral("r.events.csv") : QStringLiteral("r.csv"));
    const QByteArray kept = "someone's own file\n";
    if (targetExists) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (events) file.write(kept);
    }
    QVERIFY(QFile::link(target, link));

    QString error;
    bool opened = false;
    if (events) {
        opened = AlarmEventsFile::openToAppend(link, &error) != nullptr;
    } else {
        auto recording = RecordingFile::create(link, RecordingFile::Format::Csv, &error);
        opened = recording && recording->append(rowOf(452, 0), &error);
    }
    QCOMPARE(opened, refusal.isEmpty());
    QVERIFY(QFileInfo(link).isSymLink());
    if (refusal.isEmpty()) {
        QCOMPARE(contents(target), kHeader + recordingCsvLine(rowOf(452, 0)).toUtf8());
        return;
    }
    QVERIFY2(error.contains(refusal), qPrintable(error));
    QCOMPARE(QFileInfo::exists(target), targetExists);
    if (targetExists) QCOMPARE(contents(target), events ? kept : QByteArray());
}

QTEST_GUILESS_MAIN(RecordingFileTest)
#include "test_recording_file.moc"
