// The stored readings on the real window: the history button, the page and its paging buttons,
// delete, the full listing, save and print through answered dialogs, and a whole session with the
// simulated meter on a pseudo-terminal.

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include "test_support.h"

#include <QSignalSpy>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <memory>

#include "link/serial_comm.h"
#include "meter_simulator.h"
#include "present/record_text.h"
#include "protocol/frames.h"
#include "readout_text.h"
#include "storage/listing_file.h"

namespace {

const QByteArray kGbkHeading = QByteArray(23, ' ') + QByteArray::fromHex("B5E7C1F7D6B5") + "\r\n";
const QByteArray kEndFrame = QByteArray::fromHex("AAF1050000400000000D");

// The printer dialog as a user answers it who prints to a PDF file.
class PdfPrinterDialogs : public ScriptedDialogs {
  public:
    QString pdfPath;

    bool askPrinter(QPrinter& printer, QWidget* parent) override {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfPath);
        return ScriptedDialogs::askPrinter(printer, parent);
    }
};

// One dispatcher call that is not a request turn, on a frame handed over as the receiver would.
void handle(MainWindow& form, const QByteArray& frame) {
    handOver(form, frame);
}

QByteArray recordFrame(int slot, int count, int status) {
    QByteArray frame = QByteArray::fromHex("AAF1050000000000000D");
    frame[3] = char(count >> 8);
    frame[4] = char(count & 0xFF);
    frame[5] = char(status);
    frame[6] = char(slot >> 8);
    frame[7] = char(slot & 0xFF);
    return frame;
}

// Records in slots first..last, each with its own count, alternating AC amperes and DC
// milliamperes.
StoredRecords recordsIn(int first, int last) {
    StoredRecords store;
    for (int slot = first; slot <= last; ++slot) {
        store.values[std::size_t(slot)] = slot * 37 % 10000;
        store.flags[std::size_t(slot)] = slot % 2 == 0 ? 0x11 : 0x62;
    }
    return store;
}

// A whole read as the history button starts it and the meter answers it.
void readFromMeter(MainWindow& form, const StoredRecords& store) {
    pretendLinked(form);
    form.historyButton->click();
    for (int slot = 0; slot <= kLastSlot; ++slot) {
        if (slotIsEmpty(store, slot)) continue;
        handle(form,
               recordFrame(slot, store.values[std::size_t(slot)], store.flags[std::size_t(slot)]));
    }
    handle(form, kEndFrame);
}

bool storeIsEmpty(const MainWindow& form) {
    for (int slot = 0; slot <= kLastSlot; ++slot) {
        if (form.history->records().values[std::size_t(slot)] != 0 ||
            form.history->records().flags[std::size_t(slot)] != 0)
            return false;
    }
    return true;
}

bool storeHolds(const MainWindow& form, const StoredRecords& store) {
    for (int slot = 0; slot <= kLastSlot; ++slot) {
        if (form.history->records().values[std::size_t(slot)] != store.values[std::size_t(slot)] ||
            form.history->records().flags[std::size_t(slot)] != store.flags[std::size_t(slot)]) {
            return false;
        }
    }
    return true;
}

int rowsOf(const QString& text) {
    return int(text.count(QStringLiteral("\r\n"))) - 1;
}

// Pushes bytes that are no request through the window's port and waits until the meter has
// them: whatever the window sent before has then reached the meter too.
bool meterHasAllSent(MainWindow& form, const MeterSimulator& meter) {
    const QByteArray fence = QByteArray::fromHex("555555");
    if (lineOf(form).write(fence)) return false;
    return QTest::qWaitFor([&] {
        QByteArray all;
        for (const ReceivedChunk& chunk : meter.receivedLog()) all += chunk.bytes;
        return all.endsWith(fence);
    });
}

}  // namespace

class WindowHistoryTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();

    void historyButtonDropsPendingRequests();
    void historyButtonOpensTheViewWhenTheReopenFails_data();
    void historyButtonOpensTheViewWhenTheReopenFails();
    void historyButtonEmptiesEverySlot();

    void pagingButtons_data();
    void pagingButtons();
    void deleteLeavesHeadingsOnly();
    void readWithoutRecordsSaysSoAndSavesNothing_data();
    void readWithoutRecordsSaysSoAndSavesNothing();
    void readCountStopsAtItsLargestValue_data();
    void readCountStopsAtItsLargestValue();

    void saveWritesTheListingInGbk_data();
    void saveWritesTheListingInGbk();
    void cancelledDialogsWriteAndPrintNothing();
    void failedSaveKeepsTheEarlierFileAndSaysSo_data();
    void failedSaveKeepsTheEarlierFileAndSaysSo();
    void printsTheListingToPdf();
    void failedPrintIsShown();

    void sessionWithTheSimulatedMeter();
    void aMeterStreamingRecordsWithoutEndIsCutOff_data();
    void aMeterStreamingRecordsWithoutEndIsCutOff();
    void aReadCutShortIsSaidUntilANewReadEnds_data();
    void aReadCutShortIsSaidUntilANewReadEnds();

  private:
    QTemporaryDir dir_;
};

void WindowHistoryTest::initTestCase() {
    QVERIFY(dir_.isValid());
}

// --- the history button ------------------------------------------------------------------------

void WindowHistoryTest::historyButtonDropsPendingRequests() {
    MainWindow form(openLineOptions());
    linkOnOpenLine(form);
    const TappedLine& line = lineOf(form);
    const std::size_t before = line.sent().size();
    // A period end queues a handshake and a live request; the next request turn would send them.
    QSignalSpy periods(&form.session(), &MeterSession::periodEnded);
    while (periods.isEmpty()) form.tick();
    QVERIFY(form.session().isLinked());

    form.historyButton->click();

    for (int i = 0; i < 8; ++i) form.tick();  // two request turns: nothing left to send
    QCOMPARE(commandsSent(line, before), std::vector<int>{kCmdStored});  // the read request alone
    QVERIFY(form.session().isLinked());
    QCOMPARE(form.status->linkLabel->text(), QStringLiteral("已连接"));
    // Held: the next period end asks nothing either.
    while (periods.count() < 2) form.tick();
    for (int i = 0; i < 8; ++i) form.tick();
    QCOMPARE(commandsSent(line, before), std::vector<int>{kCmdStored});
    QVERIFY(!form.history->isHidden());
    QCOMPARE(form.history->pageBox->text(), headingLine());
}

void WindowHistoryTest::historyButtonOpensTheViewWhenTheReopenFails_data() {
    QTest::addColumn<bool>("unplugged");
    QTest::newRow("meter unplugged") << true;
    QTest::newRow("port number now names another, missing device") << false;
}

void WindowHistoryTest::historyButtonOpensTheViewWhenTheReopenFails() {
    QFETCH(bool, unplugged);
    MeterSimulator meter;
    const QString device = dir_.filePath(QStringLiteral("vanishing-meter"));
    QString error;
    QVERIFY2(meter.start(device, &error), qPrintable(error));
    PortMap ports;
    ports.setDevice(1, device);
    MainWindow form(manualOptions(ports));

    // Linked on port 1, with stored readings from an earlier read, and the requests of a period
    // end waiting.
    QVERIFY(tickUntil(form, [&] { return form.session().isLinked(); }));
    for (int slot : {1, 2, 200}) form.history->addRecord(slot, 123, 0x11);
    QCOMPARE(form.history->recordsRead(), 3);
    QSignalSpy periods(&form.session(), &MeterSession::periodEnded);
    while (periods.isEmpty()) form.tick();

    if (unplugged) {
        meter.unplug();
    } else {
        PortMap moved;
        moved.setDevice(1, dir_.filePath(QStringLiteral("no-such-device")));
        lineOf(form).serial().setPortMap(moved);
    }
    QVERIFY(lineOf(form).isOpen());  // the loss is noticed only on the reopen
    const std::size_t sentBefore = lineOf(form).sent().size();

    try {
        form.showHistoryView();
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }

    // The read request never went out: its reopen found the device gone and closed the port.
    QCOMPARE(commandsSent(lineOf(form), sentBefore), std::vector<int>{});
    QVERIFY(!form.history->isHidden());
    QCOMPARE(form.history->pageBox->text(), headingLine());
    QCOMPARE(form.history->pageStart(), 1);
    QVERIFY(storeIsEmpty(form));
    QCOMPARE(form.history->recordsRead(), 0);
    // The requests that waited were dropped: no turn runs into the closed port.
    QVERIFY(!lineOf(form).isOpen());
    for (int i = 0; i < 8; ++i) form.tick();
    QVERIFY(form.session().isLinked());
    // The requests are held as for any read: the next period end asks nothing either.
    while (periods.count() < 2) form.tick();
    for (int i = 0; i < 8; ++i) form.tick();
    QVERIFY(form.session().isLinked());
    // The first handshake after the hold finds the port closed: the meter is looked for again,
    // and its device is said to be gone.
    for (int i = 0; i < 4 * 51 && form.session().isLinked(); ++i) form.tick();
    QVERIFY(!form.session().isLinked());
    QCOMPARE(form.status->linkLabel->text(), QStringLiteral("未连接"));
    const std::vector<PortProblem> problems = form.portProblems();
    QVERIFY(std::any_of(problems.begin(), problems.end(), [](const PortProblem& problem) {
        return problem.port == 1 && problem.reason == portErrorText(PortError::NoSuchDevice);
    }));
}

void WindowHistoryTest::historyButtonEmptiesEverySlot() {
    MainWindow form(manualOptions());
    const StoredRecords store = recordsIn(0, kLastSlot);
    readFromMeter(form, store);
    QVERIFY(storeHolds(form, store));

    form.historyButton->click();

    QVERIFY(storeIsEmpty(form));  // slot 200 too: a new read starts from nothing
    QCOMPARE(form.history->pageBox->text(), headingLine());
    QCOMPARE(form.history->recordsRead(), 0);
}

// --- page, delete, listing ---------------------------------------------------------------------

void WindowHistoryTest::pagingButtons_data() {
    QTest::addColumn<QString>("presses");  // n next, p previous
    QTest::addColumn<int>("pageStart");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("firstCell");

    QTest::newRow("page 1") << "" << 1 << 17 << "数组:01";
    QTest::newRow("next") << "n" << 35 << 6 << "数组:35";
    QTest::newRow("next twice") << "nn" << 69 << 0 << "";
    QTest::newRow("next twice, previous") << "nnp" << 35 << 6 << "数组:35";
    QTest::newRow("next, previous") << "np" << 1 << 17 << "数组:01";
    QTest::newRow("previous from page 1") << "p" << 1 << 17 << "数组:01";
    // Pressing on past the store never overflows the page start.
    QTest::newRow("next 400 times") << QString(400, QChar('n')) << 205 << 0 << "";
}

void WindowHistoryTest::pagingButtons() {
    QFETCH(QString, presses);
    QFETCH(int, pageStart);
    QFETCH(int, rows);
    QFETCH(QString, firstCell);
    MainWindow form(manualOptions());
    const StoredRecords store = recordsIn(1, 40);
    readFromMeter(form, store);

    for (QChar press : presses) {
        (press == QChar('n') ? form.history->nextButton : form.history->previousButton)->click();
    }

    QCOMPARE(form.history->pageStart(), pageStart);
    const QString page = form.history->pageBox->text();
    QCOMPARE(page, historyPageText(store, pageStart));
    QCOMPARE(rowsOf(page), rows);
    QVERIFY(page.startsWith(headingLine() + firstCell));
    if (pageStart == 1) {
        // 40 records fill both columns: slot k with slot k + 17 beside it.
        const QStringList lines = page.split(QStringLiteral("\r\n"));
        QVERIFY(lines.at(1).contains(QStringLiteral("数组:18")));
        QVERIFY(lines.at(17).contains(QStringLiteral("数组:34")));
    }
    if (pageStart == 35) {
        for (const QString& line : page.split(QStringLiteral("\r\n")).mid(1, rows)) {
            QVERIFY(line.endsWith(QString(10, QChar(' '))));
        }
    }
}

void WindowHistoryTest::deleteLeavesHeadingsOnly() {
    MainWindow form(manualOptions());
    readFromMeter(form, recordsIn(0, kLastSlot));
    form.history->nextButton->click();
    QCOMPARE(form.history->recordsRead(), 201);
    QVERIFY(form.deleteButton->isEnabled());

    form.deleteButton->click();

    QVERIFY(storeIsEmpty(form));  // slot 200 as well
    QCOMPARE(form.history->pageBox->text(), headingLine());
    QCOMPARE(form.history->listingText(), headingLine());
    QCOMPARE(form.history->pageStart(), 1);
    QCOMPARE(form.history->recordsRead(), 201);
    QVERIFY(form.deleteButton->isEnabled() && form.saveButton->isEnabled() &&
            form.printButton->isEnabled());
}

void WindowHistoryTest::readWithoutRecordsSaysSoAndSavesNothing_data() {
    QTest::addColumn<int>("recordsBefore");  // records of an earlier read, 0: none
    QTest::newRow("the first read") << 0;
    QTest::newRow("after a read of three") << 3;
}

// A meter whose store is empty: the page and the status line say there are no records, and
// nothing can be saved, printed or deleted (no file of a bare heading, no earlier listing saved
// as if it were this read's).
void WindowHistoryTest::readWithoutRecordsSaysSoAndSavesNothing() {
    QFETCH(int, recordsBefore);
    auto dialogs = std::make_shared<ScriptedDialogs>();
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    if (recordsBefore > 0) readFromMeter(form, recordsIn(1, recordsBefore));

    readFromMeter(form, StoredRecords{});

    QCOMPARE(form.history->pageBox->text(), headingLine() + QStringLiteral("没有记录"));
    QCOMPARE(form.status->readStateLabel->text(), QStringLiteral("没有记录"));
    QCOMPARE(form.status->readCountLabel->text(), QString());
    QVERIFY(!form.saveButton->isEnabled());
    QVERIFY(!form.printButton->isEnabled());
    QVERIFY(!form.deleteButton->isEnabled());
    const QString path = dir_.filePath(QStringLiteral("none.txt"));
    dialogs->saveFileName = path;
    form.saveButton->click();
    QVERIFY(!QFile::exists(path));
}

// --- save and print ----------------------------------------------------------------------------

void WindowHistoryTest::readCountStopsAtItsLargestValue_data() {
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("counted");
    QTest::newRow("one short of the largest") << 32766 << 32766;
    QTest::newRow("the largest") << 32767 << 32767;
    QTest::newRow("past the largest") << 32770 << 32767;
}

// A meter that sends record after record: the count on the status line stops at its largest
// value (never wraps to a negative count), and every record is still kept in its slot.
void WindowHistoryTest::readCountStopsAtItsLargestValue() {
    QFETCH(int, records);
    QFETCH(int, counted);
    MainWindow form(manualOptions());
    form.history->startRead();
    for (int i = 0; i < records; ++i) Q_EMIT form.session().storedRecord(i % 200 + 1, i, 0x12);
    QCOMPARE(form.history->recordsRead(), counted);
    QCOMPARE(form.status->readCountLabel->text(), QStringLiteral("已读:%1组").arg(counted));
    // The last record sent is in its slot.
    const int last = records - 1;
    QCOMPARE(form.history->records().values[std::size_t(last % 200 + 1)], last);
}

void WindowHistoryTest::saveWritesTheListingInGbk_data() {
    QTest::addColumn<bool>("deleted");
    QTest::newRow("listing with records") << false;
    QTest::newRow("right after delete") << true;
}

void WindowHistoryTest::saveWritesTheListingInGbk() {
    QFETCH(bool, deleted);
    auto dialogs = std::make_shared<ScriptedDialogs>();
    const QString path = dir_.filePath(QStringLiteral("saved-%1.txt").arg(deleted));
    dialogs->saveFileName = path;
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    readFromMeter(form, recordsIn(1, 200));
    if (deleted) form.deleteButton->click();

    form.saveButton->click();

    QCOMPARE(dialogs->saveFileQuestions, 1);
    QVERIFY(dialogs->shownErrors.isEmpty());
    const QByteArray bytes = readFileBytes(path);
    if (deleted) {
        QCOMPARE(bytes, kGbkHeading + "\r\n");
        return;
    }
    QVERIFY(bytes.startsWith(kGbkHeading));
    // 数组:01 opens the first row.
    QCOMPARE(bytes.mid(kGbkHeading.size(), 7), QByteArray::fromHex("CAFDD7E93A3031"));
    QVERIFY(bytes.endsWith("\r\n\r\n"));
    QVERIFY(!bytes.endsWith("\r\n\r\n\r\n"));
    QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
    QCOMPARE(bytes.count('\r'), bytes.count("\r\n"));
    QCOMPARE(bytes.count("\r\n"), 1 + 100 + 1);  // heading, 100 rows, the closing empty line
    QCOMPARE(bytes, encodeAnsi(form.history->listingText()) + "\r\n");
}

void WindowHistoryTest::cancelledDialogsWriteAndPrintNothing() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    auto dialogs = std::make_shared<PdfPrinterDialogs>();
    dialogs->saveFileName.reset();
    dialogs->printerAccepted = false;
    dialogs->pdfPath = folder.filePath(QStringLiteral("cancelled.pdf"));
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    readFromMeter(form, recordsIn(1, 10));

    form.saveButton->click();
    form.printButton->click();

    QCOMPARE(dialogs->saveFileQuestions, 1);
    QCOMPARE(dialogs->printerQuestions, 1);
    QVERIFY(dialogs->shownErrors.isEmpty());
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void WindowHistoryTest::failedSaveKeepsTheEarlierFileAndSaysSo_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("earlierFile");
    // The name uses every byte a name may have, so the new text cannot be written beside it.
    QTest::newRow("no room beside the earlier file") << QString(255, QChar('n')) << true;
    QTest::newRow("folder missing") << QStringLiteral("missing/listing.txt") << false;
}

void WindowHistoryTest::failedSaveKeepsTheEarlierFileAndSaysSo() {
    QFETCH(QString, fileName);
    QFETCH(bool, earlierFile);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(fileName);
    const QByteArray earlier = "earlier listing\r\n\r\n";
    if (earlierFile) QVERIFY(writeFileBytes(path, earlier));
    auto dialogs = std::make_shared<ScriptedDialogs>();
    dialogs->saveFileName = path;
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    readFromMeter(form, recordsIn(1, 200));

    form.saveButton->click();

    if (earlierFile) {
        QCOMPARE(readFileBytes(path), earlier);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{fileName});
    } else {
        QVERIFY(!QFileInfo::exists(path));
    }
    QCOMPARE(dialogs->shownErrors.size(), 1);
    QCOMPARE(dialogs->shownErrors.first().title, QStringLiteral("数据保存"));
    QVERIFY(dialogs->shownErrors.first().message.contains(path));
}

void WindowHistoryTest::printsTheListingToPdf() {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
        QSKIP("pdftotext (poppler-utils) is not installed");
    }
    auto dialogs = std::make_shared<PdfPrinterDialogs>();
    dialogs->pdfPath = dir_.filePath(QStringLiteral("listing.pdf"));
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    readFromMeter(form, recordsIn(1, 20));

    form.printButton->click();

    QCOMPARE(dialogs->printerQuestions, 1);
    QVERIFY(dialogs->shownErrors.isEmpty());
    const QString text = pdfText(dialogs->pdfPath);
    QVERIFY2(!text.isEmpty(), "no readable PDF was printed");
    QCOMPARE(text.trimmed().section(QChar('\n'), 0, 0).trimmed(), QStringLiteral("电流值"));
    // Ten rows: slot k with slot k + 10 beside it, as in the listing box.
    int rows = 0;
    for (const QString& line : text.split(QChar('\n'))) {
        if (line.trimmed().startsWith(QStringLiteral("数组:"))) ++rows;
    }
    QCOMPARE(rows, 10);
    QVERIFY(text.contains(QRegularExpression(QStringLiteral("数组:01 +DC +0\\.37mA +数组:11 "))));
    QVERIFY(text.contains(QRegularExpression(QStringLiteral("数组:10 +AC +37A +数组:20 "))));
}

void WindowHistoryTest::failedPrintIsShown() {
    auto dialogs = std::make_shared<PdfPrinterDialogs>();
    dialogs->pdfPath = dir_.filePath(QStringLiteral("no-such-folder/listing.pdf"));
    MainWindow form(manualOptions(PortMap::empty(), dialogs));
    readFromMeter(form, recordsIn(1, 20));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("QPainter::begin")));

    form.printButton->click();

    QCOMPARE(dialogs->shownErrors.size(), 1);
    QCOMPARE(dialogs->shownErrors.first().title, QStringLiteral("数据打印"));
    QVERIFY(dialogs->shownErrors.first().message.contains(dialogs->pdfPath));
    QVERIFY(!QFileInfo::exists(dialogs->pdfPath));
}

// --- a session with the simulated meter --------------------------------------------------------

void WindowHistoryTest::sessionWithTheSimulatedMeter() {
    MeterSimulator meter;
    const QString device = dir_.filePath(QStringLiteral("meter"));
    QString error;
    QVERIFY2(meter.start(device, &error), qPrintable(error));
    meter.setLinkCode(0x3C);
    LiveScript live;
    live.count = 4567;
    live.statusByte = 0x52;  // 45.67 A DC
    meter.setLiveScript(live);
    QVector<StoredRecord> records;
    StoredRecords expected;
    for (int slot = 1; slot <= 40; ++slot) {
        const int count = slot * 25;
        const int status = slot % 3 == 0 ? 0x61 : 0x12;
        records.append({slot, count, status});
        expected.values[std::size_t(slot)] = count;
        expected.flags[std::size_t(slot)] = status;
    }
    meter.setStoredRecords(records);
    // Wide enough that a busy machine still hands every record over before the next arrives.
    meter.setRecordPaceMs(80);

    PortMap ports;
    ports.setDevice(1, device);
    MainWindow form(manualOptions(ports));
    QCOMPARE(lineOf(form).openedPorts(), std::vector<int>{1});  // the scan finds port 1 free

    // The prober finds the meter on port 1.
    QVERIFY(tickUntil(form, [&] { return form.session().isLinked(); }));
    QCOMPARE(form.status->linkLabel->text(), QStringLiteral("已连接"));

    // The periodic handshake and live request bring its reading onto the readout.
    QVERIFY(tickUntil(
        form, [&] { return form.status->echoLabel->text().startsWith(QStringLiteral("AA F3")); }));
    QCOMPARE(form.status->echoLabel->text(), QStringLiteral("AA F3 05 11 D7 52 00 00 00 0D "));
    QCOMPARE(readoutText(form), QStringLiteral("45.67"));
    QCOMPARE(form.readout->unitLabel()->text(), QStringLiteral("A"));
    QCOMPARE(form.readout->acdcLabel()->text(), QStringLiteral("DC"));
    QVERIFY(meter.requestsReceived(kCmdLink) >= 2);  // the probe and at least one handshake
    // Each handshake hands the meter's link code back.
    const std::vector<QByteArray>& sent = lineOf(form).sent();
    QVERIFY(std::find(sent.begin(), sent.end(), QByteArray::fromHex("AAF0033C0000000D")) !=
            sent.end());
    QVERIFY(meter.requestsReceived(kCmdLive) >= 1);

    // With the curve view open, every live reply adds a sample.
    form.curveButton->click();
    QVERIFY(tickUntil(form, [&] { return form.curve->data()[2].has_value(); }));
    for (int i = 0; i < 3; ++i) QCOMPARE(form.curve->data()[std::size_t(i)].value_or(-1), 45.67);
    QVERIFY(form.curve->title().startsWith(QStringLiteral("I = 45.67A ")));

    // The history button reads the paced records; nothing else is asked of the meter meanwhile.
    // A period end queues a handshake and a live request (the link's own ticks, so nothing else
    // happens meanwhile); once the meter has everything sent so far, the button drops what waits.
    QSignalSpy periods(&form.session(), &MeterSession::periodEnded);
    while (periods.isEmpty()) form.tick();
    QVERIFY(meterHasAllSent(form, meter));
    const int handshakesBefore = meter.requestsReceived(kCmdLink);
    const int liveBefore = meter.requestsReceived(kCmdLive);
    QStringList progress;
    form.historyButton->click();
    QVERIFY(tickUntil(form, [&] {
        if (progress.isEmpty() || progress.constLast() != form.status->readCountLabel->text()) {
            progress.append(form.status->readCountLabel->text());
        }
        return form.deleteButton->isEnabled();
    }));

    QCOMPARE(meter.requestsReceived(kCmdStored), 1);
    QCOMPARE(meter.requestsReceived(kCmdLink), handshakesBefore);
    QCOMPARE(meter.requestsReceived(kCmdLive), liveBefore);
    QCOMPARE(form.history->recordsRead(), 40);
    QVERIFY(progress.contains(QStringLiteral("已读:1组")));
    QVERIFY(progress.contains(QStringLiteral("已读:40组")));
    QCOMPARE(form.status->readCountLabel->text(), QString());
    QCOMPARE(form.status->readStateLabel->text(), QString());
    QVERIFY(storeHolds(form, expected));
    QCOMPARE(form.history->pageStart(), 1);
    QCOMPARE(form.history->pageBox->text(), historyPageText(expected, 1));
    QCOMPARE(rowsOf(form.history->pageBox->text()), 17);
    QCOMPARE(form.history->listingText(), fullListingText(expected).value());
    QCOMPARE(rowsOf(form.history->listingText()), 20);
}

void WindowHistoryTest::aMeterStreamingRecordsWithoutEndIsCutOff_data() {
    QTest::addColumn<bool>("wrapAround");  // slots 0..200 over and over, or on past the store
    QTest::addColumn<int>("listed");       // records taken before the cut
    QTest::newRow("slots 0 to 200 over and over") << true << 201;
    QTest::newRow("slots 1 on, past the store") << false << 200;
}

void WindowHistoryTest::aMeterStreamingRecordsWithoutEndIsCutOff() {
    QFETCH(bool, wrapAround);
    QFETCH(int, listed);
    MeterSimulator meter;
    const QString device = dir_.filePath(QStringLiteral("streaming"));
    QString error;
    QVERIFY2(meter.start(device, &error), qPrintable(error));
    // Back to back, far more than the store holds.
    QVector<StoredRecord> records;
    for (int i = 0; i < 260; ++i) records.append({wrapAround ? i % 201 : i + 1, 100 + i, 0x12});
    meter.setStoredRecords(records);
    meter.setRecordPaceMs(0);

    PortMap ports;
    ports.setDevice(1, device);
    MainWindow form(manualOptions(ports));
    QVERIFY(tickUntil(form, [&] { return form.session().isLinked(); }));
    form.historyButton->click();
    // It once stayed in 正在读取 for as long as records came, the live readout frozen.
    QVERIFY(tickUntil(form, [&] { return form.deleteButton->isEnabled(); }));
    QCOMPARE(form.status->readStateLabel->text(), QStringLiteral("读取中断"));
    QCOMPARE(form.status->readCountLabel->text(), QStringLiteral("已读:%1组").arg(listed));
    QCOMPARE(form.history->recordsRead(), listed);
    QCOMPARE(form.history->records().values[200], wrapAround ? 300 : 299);

    // What still comes of the stream, and its end, change nothing; the live requests go on.
    const int liveBefore = meter.requestsReceived(kCmdLive);
    QVERIFY(tickUntil(form, [&] {
        return meter.requestsAnswered(kCmdStored) == 1 &&
               meter.requestsReceived(kCmdLive) > liveBefore;
    }));
    QCOMPARE(form.status->readStateLabel->text(), QStringLiteral("读取中断"));
    QCOMPARE(form.history->recordsRead(), listed);
}

void WindowHistoryTest::aReadCutShortIsSaidUntilANewReadEnds_data() {
    QTest::addColumn<int>("afterTheCut");  // records the meter still streams after the cut
    QTest::addColumn<bool>("streamEnds");  // then the end of records closes its stream
    QTest::addColumn<bool>("readAgain");   // then 历史数据 again: three records and their end
    QTest::addColumn<QString>("readState");
    QTest::addColumn<QString>("readCount");
    QTest::newRow("the stream's end right after the cut")
        << 0 << true << false << QStringLiteral("读取中断") << QStringLiteral("已读:201组");
    QTest::newRow("the stream's end after more records")
        << 40 << true << false << QStringLiteral("读取中断") << QStringLiteral("已读:201组");
    QTest::newRow("a new read after the stream's end")
        << 40 << true << true << QString() << QString();
    QTest::newRow("a new read while the stream never ended")
        << 0 << false << true << QString() << QString();
}

// A meter that streams more records than its store holds: the read is cut off and said cut short
// (读取中断, 已读:201组). The end of that stream is no news and leaves it said; only a new read
// that ends takes its place.
void WindowHistoryTest::aReadCutShortIsSaidUntilANewReadEnds() {
    QFETCH(int, afterTheCut);
    QFETCH(bool, streamEnds);
    QFETCH(bool, readAgain);
    QFETCH(QString, readState);
    QFETCH(QString, readCount);
    MainWindow form(openLineOptions());
    linkOnOpenLine(form);
    form.historyButton->click();
    for (int i = 0; i <= kLastSlot + 1; ++i)
        handle(form, recordFrame(i % (kLastSlot + 1), i, 0x12));
    QCOMPARE(form.status->readStateLabel->text(), QStringLiteral("读取中断"));
    QCOMPARE(form.status->readCountLabel->text(), QStringLiteral("已读:201组"));
    const QString cutListing = form.history->listingText();

    for (int i = 0; i < afterTheCut; ++i) handle(form, recordFrame(i + 1, 5000 + i, 0x61));
    if (streamEnds) {
        handle(form, kEndFrame);
        QCOMPARE(form.status->echoLabel->text(), QStringLiteral("AA F1 05 00 00 40 00 00 00 0D "));
    }
    const StoredRecords again = recordsIn(1, 3);
    if (readAgain) readFromMeter(form, again);

    QCOMPARE(form.status->readStateLabel->text(), readState);
    QCOMPARE(form.status->readCountLabel->text(), readCount);
    QCOMPARE(form.history->recordsRead(), readAgain ? 3 : kLastSlot + 1);
    QCOMPARE(form.history->listingText(), readAgain ? fullListingText(again).value() : cutListing);
    QVERIFY(form.deleteButton->isEnabled() && form.saveButton->isEnabled() &&
            form.printButton->isEnabled());
}

QTEST_MAIN(WindowHistoryTest)
#include "test_window_history.moc"
