#include "small_disk.h"
#include "test_support.h"

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "storage/listing_file.h"
#include "present/record_text.h"
#include "storage/records_csv.h"
#include "scripted_dialogs.h"
#include "ui/listing_print.h"

namespace {

const QByteArray kGbkHeading = QByteArray(23, ' ') + QByteArray::fromHex("B5E7C1F7D6B5") + "\r\n";

StoredRecords fullStore() {
    StoredRecords store;
    for (int slot = 0; slot <= 200; ++slot) {
        store.values[static_cast<std::size_t>(slot)] = slot * 10;
        store.flags[static_cast<std::size_t>(slot)] = 0x51;  // DC, amperes, one decimal
    }
    return store;
}

QString fullListing() {
    return fullListingText(fullStore()).value();
}

// Text of a PDF as poppler reads it, one entry per page; empty when the tool failed.
QStringList pdfPages(const QString& pdfPath) {
    QStringList pages = pdfText(pdfPath).split(QChar(''));
    if (!pages.isEmpty() && pages.constLast().trimmed().isEmpty()) pages.removeLast();
    return pages;
}

// Per page, in points: the left edge of the record cells' left column and the top of the first
// line, from poppler's word boxes.
QList<QPointF> pageOrigins(const QString& pdfPath) {
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"),
                    {QStringLiteral("-bbox"), pdfPath, QStringLiteral("-")});
    if (!pdftotext.waitForFinished(60000) || pdftotext.exitCode() != 0) return {};
    const QString html = QString::fromUtf8(pdftotext.readAllStandardOutput());
    const QRegularExpression word(
        QStringLiteral(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)"[^>]*>([^<]*)</word>)re"));
    QList<QPointF> origins;
    const QStringList pages = html.split(QStringLiteral("<page "));
    for (qsizetype page = 1; page < pages.size(); ++page) {
        double left = 1e9;
        double top = 1e9;
        for (const QRegularExpressionMatch& match : word.globalMatch(pages.at(page))) {
            top = qMin(top, match.captured(2).toDouble());
            if (match.captured(3).startsWith(QStringLiteral("数组"))) {
                left = qMin(left, match.captured(1).toDouble());
            }
        }
        origins.append({left, top});
    }
    return origins;
}

}  // namespace

class HistoryOutputTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir m_dir;

    [[nodiscard]] QString pathFor(const QString& name) const { return m_dir.filePath(name); }

  private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void encodesHeadingInGbk() { QCOMPARE(encodeAnsi(headingLine()), kGbkHeading); }

    void savedListingIsGbkWithCrLfLines() {
        const QString path = pathFor(QStringLiteral("listing.txt"));
        const QString listing = fullListing();
        const OutputResult result = saveListingFile(path, listing);
        QVERIFY2(result.ok, qPrintable(result.message));
        QVERIFY(result.message.isEmpty());

        const QByteArray bytes = readFileBytes(path);
        QVERIFY(bytes.startsWith(kGbkHeading));
        QVERIFY(bytes.endsWith("\r\n\r\n"));
        QVERIFY(!bytes.endsWith("\r\n\r\n\r\n"));
        // 数组:01 in GBK opens the first row.
        QCOMPARE(bytes.mid(kGbkHeading.size(), 7), QByteArray::fromHex("CAFDD7E93A3031"));
        QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
        QCOMPARE(bytes.count('\r'), bytes.count("\r\n"));
        QCOMPARE(bytes.count("\r\n"), 1 + 101 + 1);  // heading, rows, closing empty line
        QCOMPARE(bytes, encodeAnsi(listing) + "\r\n");
    }

    void savingAfterDeleteWritesHeadingAndEmptyLine() {
        const QString path = pathFor(QStringLiteral("after-delete.txt"));
        const OutputResult result = saveListingFile(path, headingLine());
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(readFileBytes(path), kGbkHeading + "\r\n");
    }

    void savingReplacesLongerFileWhole() {
        const QString path = pathFor(QStringLiteral("replaced.txt"));
        QVERIFY(writeFileBytes(path, QByteArray(10000, 'x')));
        QVERIFY(saveListingFile(path, headingLine()).ok);
        QCOMPARE(readFileBytes(path), kGbkHeading + "\r\n");
    }

    void failedSaveKeepsEarlierFile_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("situation");
        QTest::newRow("unwritable folder") << "locked"
                                           << "old.txt"
                                           << "unwritable";
        QTest::newRow("vanished folder") << "vanished"
                                         << "old.txt"
                                         << "vanished";
        QTest::newRow("folder is a file") << "plain-file"
                                          << "old.txt"
                                          << "not a folder";
        // The name already uses every byte a name may have, so no temporary file fits beside it.
        QTest::newRow("no room for the new file") << "full-name" << QString(255, 'n') << "long";
    }
    void failedSaveKeepsEarlierFile() {
        QFETCH(QString, folder);
        QFETCH(QString, fileName);
        QFETCH(QString, situation);
        const QString folderPath = pathFor(folder);
        const QString path = folderPath + QLatin1Char('/') + fileName;
        const QByteArray earlier = "earlier listing\r\n\r\n";
        const bool keepsEarlierFile =
            situation == QLatin1String("unwritable") || situation == QLatin1String("long");

        if (situation == QLatin1String("not a folder")) {
            QVERIFY(writeFileBytes(folderPath, "a file where a folder should be"));
        } else {
            QVERIFY(QDir().mkpath(folderPath));
            QVERIFY(writeFileBytes(path, earlier));
        }
        if (situation == QLatin1String("vanished")) QVERIFY(QDir(folderPath).removeRecursively());
        if (situation == QLatin1String("unwritable")) {
            QVERIFY(
                QFile::setPermissions(folderPath, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            if (QFileInfo(folderPath).isWritable()) {
                QFile::setPermissions(folderPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner);
                QSKIP("this user writes into read-only folders (root)");
            }
        }

        const OutputResult result = saveListingFile(path, fullListing());

        QFile::setPermissions(
            folderPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(!result.ok);
        QVERIFY(result.message.contains(path));
        QVERIFY(result.message.startsWith(QStringLiteral("无法保存文件")));
        if (keepsEarlierFile) {
            QCOMPARE(readFileBytes(path), earlier);
            QVERIFY(result.message.contains(QStringLiteral("原有文件保持不变")));
            // Nothing half-written is left beside it.
            QCOMPARE(QDir(folderPath).entryList(QDir::Files | QDir::Hidden), QStringList{fileName});
        } else {
            QVERIFY(!QFileInfo::exists(path));
        }
    }

    void saveRefusesWhatTheCodePageCannotHold() {
        const QString path = pathFor(QStringLiteral("emoji.txt"));
        QVERIFY(writeFileBytes(path, "earlier"));
        const OutputResult result =
            saveListingFile(path, headingLine() + QString::fromUtf8("\xF0\x9F\x98\x80"));
        QVERIFY(!result.ok);
        QVERIFY(result.message.contains(path));
        QCOMPARE(readFileBytes(path), QByteArray("earlier"));
    }

    void saveRefusesUnusableNames_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("no file name") << QString();
        QTest::newRow("a folder") << QDir::tempPath();
    }
    void saveRefusesUnusableNames() {
        QFETCH(QString, path);
        const OutputResult result = saveListingFile(path, headingLine());
        QVERIFY(!result.ok);
        QVERIFY(!result.message.isEmpty());
        QVERIFY(result.message.contains(path));
        QVERIFY(!result.message.contains(QStringLiteral("原有文件")));
    }

    void saveThroughDialogs_data() {
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<bool>("failing");
        QTest::newRow("cancelled dialog writes nothing") << true << false;
        QTest::newRow("chosen file is written") << false << false;
        QTest::newRow("failure is shown") << false << true;
    }
    void saveThroughDialogs() {
        QFETCH(bool, cancelled);
        QFETCH(bool, failing);
        const QString path = failing ? pathFor(QStringLiteral("missing-folder/out.txt"))
                                     : pathFor(QStringLiteral("dialog-%1.txt").arg(cancelled));
        ScriptedDialogs dialogs;
        if (!cancelled) dialogs.saveFileName = path;

        const bool saved = saveListingWithDialog(dialogs, nullptr, headingLine());

        QCOMPARE(dialogs.saveFileQuestions, 1);
        QCOMPARE(saved, !cancelled && !failing);
        QCOMPARE(QFileInfo::exists(path), saved);
        QCOMPARE(dialogs.shownErrors.size(), failing ? 1 : 0);
        if (failing) {
            QCOMPARE(dialogs.shownErrors.first().title, QStringLiteral("数据保存"));
            QVERIFY(dialogs.shownErrors.first().message.contains(path));
        }
    }

    void fullDiskSaveKeepsEarlierFile() {
        SmallDisk disk(pathFor(QStringLiteral("small-disk")), 64);
        if (!disk.mounted()) QSKIP("cannot mount a small tmpfs here (needs root)");
        const QString path = pathFor(QStringLiteral("small-disk/records.txt"));
        const QByteArray earlier = "earlier listing\r\n\r\n";
        QVERIFY(writeFileBytes(path, earlier));
        // Room for a few hundred bytes: the full listing of 200 records needs about 10 KB.
        QVERIFY(disk.fillLeaving(512));

        const OutputResult result = saveListingFile(path, fullListing());

        QVERIFY(!result.ok);
        QVERIFY(result.message.startsWith(QStringLiteral("无法保存文件")));
        QVERIFY2(result.message.contains(QStringLiteral("原有文件保持不变")),
                 qPrintable(result.message));
        QCOMPARE(readFileBytes(path), earlier);
        QCOMPARE(QDir(pathFor(QStringLiteral("small-disk"))).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("filler"), QStringLiteral("records.txt")}));
    }

    // Each filter the save dialog offers writes what it names: a text file the meter program's
    // way, or the records as CSV.
    void saveDialogFiltersWriteWhatTheyName() {
        const QStringList filters = QtWindowDialogs::saveFileFilters().split(QStringLiteral(";;"));
        QCOMPARE(filters.size(), 2);
        const StoredRecords store = fullStore();
        const QString listing = fullListing();
        for (const QString& filter : filters) {
            const QString suffix = filter.section(QStringLiteral("*."), 1).section(')', 0, 0);
            const QString path = pathFor(QStringLiteral("filtered.") + suffix);
            ScriptedDialogs dialogs;
            dialogs.saveFileName = path;
            QVERIFY(saveRecordsWithDialog(dialogs, nullptr, listing, store));
            const QByteArray expected = suffix == QLatin1String("txt")
                                            ? encodeAnsi(listing + QStringLiteral("\r\n"))
                                            : recordsCsvText(store).toUtf8();
            QVERIFY2(suffix == QLatin1String("txt") || suffix == QLatin1String("csv"),
                     qPrintable(filter));
            QCOMPARE(readFileBytes(path), expected);
        }
    }

    void printedFullListingKeepsEveryRecordAcrossPages() {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
            QSKIP("pdftotext (poppler-utils) is not installed");
        }
        const QString pdfPath = pathFor(QStringLiteral("listing.pdf"));
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfPath);

        const OutputResult result = printListing(printer, fullListing());
        QVERIFY2(result.ok, qPrintable(result.message));

        const QStringList pages = pdfPages(pdfPath);
        QVERIFY2(pages.size() >= 2, "a full listing does not fit one A4 page");
        const QString text = pages.join(QLatin1Char('\n'));
        QCOMPARE(text.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed(),
                 QStringLiteral("电流值"));
        for (int slot = 1; slot <= 200; ++slot) {
            const QString label = recordCell(slot, 0, 0x10).section(QLatin1Char(' '), 0, 0);
            QVERIFY2(text.count(label + QLatin1Char(' ')) == 1, qPrintable(label));
        }
        // The row of slot 1 carries slot 102 beside it, as on screen.
        QVERIFY(text.contains(QRegularExpression(QStringLiteral("数组:01 +DC +1A +数组:102 "))));
        int printedRows = 0;
        for (const QString& page : pages) {
            for (const QString& line : page.split(QLatin1Char('\n'))) {
                if (line.trimmed().startsWith(QStringLiteral("数组:"))) ++printedRows;
            }
        }
        QCOMPARE(printedRows, 101);

        // Printed in the history page's face (the Song face), whose Latin letters are half as wide
        // as its Chinese ones: the columns line up as on screen, not ragged as in a proportional
        // face.
        QProcess fonts;
        fonts.start(QStringLiteral("pdffonts"), {pdfPath});
        QVERIFY(fonts.waitForFinished(30000));
        const QStringList fontLines = QString::fromUtf8(fonts.readAllStandardOutput())
                                          .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                          .mid(2);  // past the table's heading
        QVERIFY(!fontLines.isEmpty());
        for (const QString& line : fontLines) QVERIFY2(line.contains("UMing"), qPrintable(line));

        // Every page starts 20 mm from the left and 25 mm from the top of the A4 sheet.
        constexpr double kPointsPerMm = 72.0 / 25.4;
        const QList<QPointF> origins = pageOrigins(pdfPath);
        QCOMPARE(origins.size(), pages.size());
        for (const QPointF& origin : origins) {
            QVERIFY2(qAbs(origin.x() - 20 * kPointsPerMm) < 1.0,
                     qPrintable(QString::number(origin.x())));
            // The glyph box of the first line starts a little below the line's own top.
            QVERIFY2(origin.y() >= 25 * kPointsPerMm && origin.y() < 25 * kPointsPerMm + 3.0,
                     qPrintable(QString::number(origin.y())));
        }
    }

    void printThroughDialogs_data() {
        QTest::addColumn<bool>("accepted");
        QTest::newRow("cancelled printer dialog prints nothing") << false;
        QTest::newRow("accepted printer dialog prints") << true;
    }
    void printThroughDialogs() {
        QFETCH(bool, accepted);
        const QString pdfPath = pathFor(QStringLiteral("dialog-%1.pdf").arg(accepted));
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfPath);
        ScriptedDialogs dialogs;
        dialogs.printerAccepted = accepted;

        QCOMPARE(printListingWithDialog(dialogs, printer, nullptr, headingLine()), accepted);
        QCOMPARE(dialogs.printerQuestions, 1);
        QCOMPARE(QFileInfo::exists(pdfPath), accepted);
        QVERIFY(dialogs.shownErrors.isEmpty());
    }

    void printFailureIsShown() {
        const QString pdfPath = pathFor(QStringLiteral("no-such-folder/out.pdf"));
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfPath);
        ScriptedDialogs dialogs;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("QPainter::begin")));

        QVERIFY(!printListingWithDialog(dialogs, printer, nullptr, fullListing()));
        QCOMPARE(dialogs.shownErrors.size(), 1);
        QCOMPARE(dialogs.shownErrors.first().title, QStringLiteral("数据打印"));
        QVERIFY(dialogs.shownErrors.first().message.contains(pdfPath));
    }
};

QTEST_MAIN(HistoryOutputTest)
#include "test_history_output.moc"
