// The live side of the real window: replies handed to the dispatcher, the seven-segment readout
// read back from its segment colours, the curve chart and the switching of views.

#include "protocol/clamp_meter_model.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QtTest>
#include <optional>
#include <vector>

#include "present/record_text.h"
#include "protocol/frames.h"
#include "readout_text.h"
#include "scripted_dialogs.h"
#include "ui/color_values.h"
#include "ui/curve_chart.h"
#include "ui/history_panel.h"
#include "ui/main_window.h"
#include "ui/readout_widget.h"
#include "ui/status_panel.h"

Q_DECLARE_METATYPE(std::optional<double>)

namespace {

const QString kOpeningTitle = QStringLiteral("I = 0.00mA            Y:mA        X:0.5S");

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// A live reply of the meter: count in bytes 3 and 4, status byte in byte 5.
QByteArray liveFrame(int count, int status) {
    QByteArray frame = hex("AAF3050000000000000D");
    frame[3] = char(count >> 8);
    frame[4] = char(count & 0xFF);
    frame[5] = char(status);
    return frame;
}

// A frame off the line, handed on by the link's next tick (or the one after a request turn).
void handle(MainWindow& form, const QByteArray& frame) {
    handOver(form, frame);
}

// Runs the window's ticks through the next period end and the two request turns after it, which
// send what that period end asked for.
void runThroughPeriodEnd(MainWindow& form) {
    QSignalSpy periods(&form.session(), &MeterSession::periodEnded);
    while (periods.isEmpty()) form.tick();
    for (int i = 0; i < 8; ++i) form.tick();
}

// Every segment colour, to show that a call left the readout exactly as it was.
std::vector<std::uint32_t> segmentColours(const MainWindow& form) {
    std::vector<std::uint32_t> colours;
    for (const Segment s : {SegA, SegB, SegC, SegD, SegE, SegF, SegG}) {
        for (int i = 0; i < 4; ++i) colours.push_back(form.readout->segment(s, i)->backColor());
    }
    return colours;
}

std::vector<std::optional<double>> stateSamples(const MainWindow& form) {
    std::vector<std::optional<double>> samples;
    for (const CurvePoint& p : form.curve->samples()) {
        if (p.kind == CurvePoint::Value) {
            samples.emplace_back(p.value);
        } else {
            samples.emplace_back(std::nullopt);
        }
    }
    return samples;
}

int visiblePanels(const MainWindow& form) {
    return int(!form.readout->isHidden()) + int(!form.curve->isHidden()) +
           int(!form.history->isHidden());
}

bool outputButtonsEnabled(const MainWindow& form) {
    return form.deleteButton->isEnabled() && form.saveButton->isEnabled() &&
           form.printButton->isEnabled();
}

bool outputButtonsDisabled(const MainWindow& form) {
    return !form.deleteButton->isEnabled() && !form.saveButton->isEnabled() &&
           !form.printButton->isEnabled();
}

}  // namespace

class WindowDisplayTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void heldSizeFollowsWhatChangesIt_data();
    void heldSizeFollowsWhatChangesIt();
    // Readout and digits.
    void startUpReadsZeroMilliamperesAc();
    void readoutFollowsCountAndStatus_data();
    void readoutFollowsCountAndStatus();
    void drawDigitIgnoresUnknownCodesAndPositions_data();
    void drawDigitIgnoresUnknownCodesAndPositions();
    void drawDigitRedrawsThePositionWhole();

    // Dispatcher.
    void linkReplyKeepsEchoAndFrame();
    void liveReplyReachesReadoutAndEcho();
    void firstRecordIsStoredAndCounted();
    void badRecordIsDroppedAndEndsTheTick_data();
    void badRecordIsDroppedAndEndsTheTick();
    void endFrameShowsPageOneAndListing();
    void otherCommandsAreOnlyEchoed_data();
    void otherCommandsAreOnlyEchoed();
    void requestTurnLeavesTheFrameWaiting();

    // Curve.
    void firstOpeningShowsNoPoint();
    void liveRepliesBecomeSamples_data();
    void liveRepliesBecomeSamples();
    void curveKeepsTheFiftyOneNewest();
    void reopeningResetsTheNewestTwenty();
    void otherViewsTakeNoSamples_data();
    void otherViewsTakeNoSamples();

    // Views.
    void eachButtonShowsOnePanel_data();
    void eachButtonShowsOnePanel();
    void outputButtonsWaitForTheEndOfARead();
    void aboutButtonStaysDisabled();
};

// --- readout -----------------------------------------------------------------------------------

void WindowDisplayTest::startUpReadsZeroMilliamperesAc() {
    MainWindow form(manualOptions());
    QCOMPARE(readoutText(form), QStringLiteral(" 0.00"));
    QCOMPARE(form.readout->unitLabel()->text(), QStringLiteral("mA"));
    QCOMPARE(form.readout->acdcLabel()->text(), QStringLiteral("AC"));
    QVERIFY(form.readout->minusBar()->isHidden());
}

void WindowDisplayTest::readoutFollowsCountAndStatus_data() {
    QTest::addColumn<int>("primeStatus");  // a reading shown before, 0 for none
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("acdc");
    QTest::addColumn<bool>("minus");

    QTest::newRow("5, no places") << 0 << 5.0 << 0x10 << "   5"
                                  << "A"
                                  << "AC" << false;
    QTest::newRow("7, one place") << 0 << 7.0 << 0x21 << "  0.7"
                                  << "mA"
                                  << "AC" << false;
    QTest::newRow("1234, one place") << 0 << 1234.0 << 0x51 << "123.4"
                                     << "A"
                                     << "DC" << false;
    QTest::newRow("9999, three places") << 0 << 9999.0 << 0x13 << "9.999"
                                        << "A"
                                        << "AC" << false;
    QTest::newRow("5, three places") << 0 << 5.0 << 0x23 << "0.005"
                                     << "mA"
                                     << "AC" << false;
    QTest::newRow("0, no places") << 0 << 0.0 << 0x10 << "   0"
                                  << "A"
                                  << "AC" << false;
    QTest::newRow("overload 10000") << 0x12 << 10000.0 << 0x5A << " 0L "
                                    << "A"
                                    << "DC" << true;
    // Stale digits of the last reading would be a lie: a count the display cannot hold reads
    // four bars with every point out.
    QTest::newRow("12345 after 88.88") << 0x12 << 12345.0 << 0x21 << "----"
                                       << "mA"
                                       << "AC" << false;
    QTest::newRow("65535") << 0x11 << 65535.0 << 0x12 << "----"
                           << "A"
                           << "AC" << false;
    QTest::newRow("status 0x48 keeps the unit") << 0x11 << 5.0 << 0x48 << "   5"
                                                << "A"
                                                << "DC" << true;
}

void WindowDisplayTest::readoutFollowsCountAndStatus() {
    QFETCH(int, primeStatus);
    QFETCH(double, value);
    QFETCH(int, status);
    QFETCH(QString, shown);
    QFETCH(QString, unit);
    QFETCH(QString, acdc);
    QFETCH(bool, minus);

    MainWindow form(manualOptions());
    if (primeStatus != 0) {
        form.readout->showReading(clampMeterModel().decodeReading(8888, primeStatus));
        QCOMPARE(readoutText(form).remove(QChar('.')), QStringLiteral("8888"));
    }
    form.readout->showReading(clampMeterModel().decodeReading(value, status));

    QCOMPARE(readoutText(form), shown);
    QCOMPARE(form.readout->unitLabel()->text(), unit);
    QCOMPARE(form.readout->acdcLabel()->text(), acdc);
    QCOMPARE(form.readout->minusBar()->isHidden(), !minus);
    // The minus bar is shown or hidden, never recoloured.
    QCOMPARE(form.readout->minusBar()->backColor(), kColorMenuText);
}

void WindowDisplayTest::drawDigitIgnoresUnknownCodesAndPositions_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("code");
    QTest::newRow("code 13") << 2 << 13;
    QTest::newRow("code -1") << 2 << -1;
    QTest::newRow("position 4, code 8") << 4 << 8;
    QTest::newRow("position 4, code 10") << 4 << 10;
    QTest::newRow("position -1, code 8") << -1 << 8;
}

void WindowDisplayTest::drawDigitIgnoresUnknownCodesAndPositions() {
    QFETCH(int, position);
    QFETCH(int, code);
    MainWindow form(manualOptions());
    form.readout->showReading(clampMeterModel().decodeReading(1234, 0x10));
    const std::vector<std::uint32_t> before = segmentColours(form);

    form.readout->drawDigit(position, code);

    QCOMPARE(segmentColours(form), before);
    QCOMPARE(readoutText(form), QStringLiteral("1234"));
}

void WindowDisplayTest::drawDigitRedrawsThePositionWhole() {
    MainWindow form(manualOptions());
    form.readout->drawDigit(2, 8);
    QCOMPARE(litMask(form, 2), 0xDF);
    form.readout->drawDigit(2, 1);
    QCOMPARE(litMask(form, 2), 0x08 | 0x04);  // lcd_b and lcd_c only
    form.readout->drawDigit(2, 10);
    QCOMPARE(litMask(form, 2), 0);
    // The neighbours keep the start-up reading.
    QCOMPARE(symbolOf(litMask(form, 1)), QChar('0'));
    QCOMPARE(symbolOf(litMask(form, 3)), QChar('0'));
}

// --- dispatcher --------------------------------------------------------------------------------

void WindowDisplayTest::linkReplyKeepsEchoAndFrame() {
    MainWindow form(openLineOptions());
    handle(form, liveFrame(300, 0x11));
    const QString echo = form.status->echoLabel->text();
    QVERIFY(!echo.isEmpty());

    while (!lineOf(form).isOpen()) form.tick();  // the probe is out: the meter may answer it
    const QByteArray link = hex("AAF0053C01020304050D");
    handle(form, link);

    QCOMPARE(form.status->linkLabel->text(), QStringLiteral("已连接"));
    QVERIFY(form.session().isLinked());
    QCOMPARE(form.status->echoLabel->text(), echo);
    // The link code comes back to the meter in the next handshake.
    const std::size_t linkedAt = lineOf(form).sent().size();
    runThroughPeriodEnd(form);
    QCOMPARE(lineOf(form).sent().size(), linkedAt + 2);
    QCOMPARE(lineOf(form).sent()[linkedAt], hex("AAF0033C0000000D"));
}

void WindowDisplayTest::liveReplyReachesReadoutAndEcho() {
    MainWindow form(manualOptions());
    handle(form, hex("AAF305012C110000000D"));

    QCOMPARE(readoutText(form), QStringLiteral(" 30.0"));
    QCOMPARE(form.readout->unitLabel()->text(), QStringLiteral("A"));
    QCOMPARE(form.readout->acdcLabel()->text(), QStringLiteral("AC"));
    QCOMPARE(form.lastStatusByte(), 0x11);
    QCOMPARE(form.status->echoLabel->text(), QStringLiteral("AA F3 05 01 2C 11 00 00 00 0D "));

    // The same frame is not taken twice.
    form.readout->showReading(clampMeterModel().decodeReading(0, 0x22));
    form.tick();
    QCOMPARE(readoutText(form), QStringLiteral(" 0.00"));
}

void WindowDisplayTest::firstRecordIsStoredAndCounted() {
    MainWindow form(openLineOptions());
    linkOnOpenLine(form);  // so the press starts a read and holds the requests
    form.showHistoryView();
    // Two period ends since the press: a record must bring the hold's count back to 0.
    QSignalSpy periods(&form.session(), &MeterSession::periodEnded);
    while (periods.count() < 2) form.tick();
    handle(form, hex("AAF1050064120007000D"));

    QCOMPARE(int(form.history->records().values[std::size_t(7)]), 100);
    QCOMPARE(int(form.history->records().flags[std::size_t(7)]), 0x12);
    QCOMPARE(form.status->readStateLabel->text(), QStringLiteral("正在读取...."));
    QCOMPARE(form.status->readCountLabel->text(), QStringLiteral("已读:1组"));
    QCOMPARE(form.status->echoLabel->text(), QStringLiteral("AA F1 05 00 64 12 00 07 00 0D "));
    // So the hold runs on from the record: the fourth period end since the press asks the
    // meter nothing (counted from the press, the third would have released the hold).
    const std::size_t sentBefore = lineOf(form).sent().size();
    while (periods.count() < 4) form.tick();
    for (int i = 0; i < 8; ++i) form.tick();
    QCOMPARE(commandsSent(lineOf(form), sentBefore), std::vector<int>{});
    // The page is a snapshot: it waits for the end of the read.
    QCOMPARE(form.history->pageBox->text(), headingLine());

    // Records count as frames, so one sent twice counts twice.
    handle(form, hex("AAF1050064120007000D"));
    QCOMPARE(form.status->readCountLabel->text(), QStringLiteral("已读:2组"));
}

void WindowDisplayTest::badRecordIsDroppedAndEndsTheTick_data() {
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("index 201") << hex("AAF105006412 00C9 000D");
    QTest::newRow("index 0x8000") << hex("AAF105006412 8000 000D");
    QTest::newRow("count 0x8000") << hex("AAF105800012 0007 000D");
}

void WindowDisplayTest::badRecordIsDroppedAndEndsTheTick() {
    QFETCH(QByteArray, frame);
    MainWindow form(manualOptions());
    form.tick();  // from here on the window has the size the tick holds
    const QSize held = form.size();
    form.showHistoryView();
    handle(form, hex("AAF1050064120003000D"));
    const QString echo = form.status->echoLabel->text();

    deliver(form, frame);
    form.setFixedSize(held + QSize(40, 30));  // as if something had changed the window's size
    form.tick();

    for (int slot = 0; slot <= 200; ++slot) {
        QCOMPARE(int(form.history->records().flags[std::size_t(slot)]), slot == 3 ? 0x12 : 0);
    }
    QCOMPARE(int(form.history->records().values[std::size_t(7)]), 0);
    QCOMPARE(form.history->recordsRead(), 1);
    QCOMPARE(form.status->readStateLabel->text(), QStringLiteral("正在读取...."));
    QCOMPARE(form.status->readCountLabel->text(), QStringLiteral("已读:1组"));
    QCOMPARE(form.status->echoLabel->text(), echo);
    // The failure ended the tick before it held the window at its size.
    QCOMPARE(form.size(), held + QSize(40, 30));

    form.tick();  // runs whole: the dropped record is not tried again
    QCOMPARE(form.size(), held);
}

void WindowDisplayTest::endFrameShowsPageOneAndListing() {
    MainWindow form(openLineOptions());
    linkOnOpenLine(form);
    form.showHistoryView();
    StoredRecords expected;
    for (int slot = 1; slot <= 3; ++slot) {
        QByteArray record = hex("AAF1050000510000000D");
        record[4] = char(slot * 11);
        record[7] = char(slot);
        handle(form, record);
        expected.values[std::size_t(slot)] = slot * 11;
        expected.flags[std::size_t(slot)] = 0x51;
    }
    form.history->showPage(35);
    QVERIFY(outputButtonsDisabled(form));

    handle(form, hex("AAF1050000400000000D"));

    QCOMPARE(form.status->readStateLabel->text(), QString());
    QCOMPARE(form.status->readCountLabel->text(), QString());
    QCOMPARE(form.history->pageStart(), 1);
    QCOMPARE(form.history->pageBox->text(), historyPageText(expected, 1));
    QVERIFY(form.history->pageBox->text().startsWith(headingLine() + QStringLiteral("数组:01")));
    QCOMPARE(form.history->listingText(), fullListingText(expected).value());
    QVERIFY(outputButtonsEnabled(form));
    QCOMPARE(form.status->echoLabel->text(), QStringLiteral("AA F1 05 00 00 40 00 00 00 0D "));
    // The hold ends with the read: the next period end asks the meter again.
    const std::size_t sentBefore = lineOf(form).sent().size();
    runThroughPeriodEnd(form);
    QCOMPARE(commandsSent(lineOf(form), sentBefore), (std::vector<int>{kCmdLink, kCmdLive}));
}

void WindowDisplayTest::otherCommandsAreOnlyEchoed_data() {
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("echo");
    QTest::newRow("0xF2") << hex("AAF2050123450000000D") << "AA F2 05 01 23 45 00 00 00 0D ";
    QTest::newRow("bytes 0, 13, 16, 240")
        << hex("AAF205000D10F000000D") << "AA F2 05 00 0D 10 F0 00 00 0D ";
    QTest::newRow("length 3 echoes eight bytes")
        << hex("AAF503FFEE01020D") << "AA F5 03 FF EE 01 02 0D ";
}

void WindowDisplayTest::otherCommandsAreOnlyEchoed() {
    QFETCH(QByteArray, frame);
    QFETCH(QString, echo);
    MainWindow form(manualOptions());
    form.showCurveView();  // the curve would take a sample if the frame were a reading
    const std::vector<std::uint32_t> readout = segmentColours(form);
    const auto samples = stateSamples(form);

    handle(form, frame);

    QCOMPARE(form.status->echoLabel->text(), echo);
    QCOMPARE(segmentColours(form), readout);
    QCOMPARE(form.lastStatusByte(), 0x22);
    QCOMPARE(stateSamples(form), samples);
    QCOMPARE(form.status->linkLabel->text(), QStringLiteral("未连接"));
    QVERIFY(!form.session().isLinked());
    QCOMPARE(form.status->readStateLabel->text(), QString());
    QCOMPARE(form.status->readCountLabel->text(), QString());
    QCOMPARE(form.history->recordsRead(), 0);
}

void WindowDisplayTest::requestTurnLeavesTheFrameWaiting() {
    MainWindow form(manualOptions());
    // The 51st tick ends a period and queues the requests; the 52nd is a request turn.
    for (int i = 0; i < 51; ++i) form.tick();
    deliver(form, liveFrame(300, 0x11));

    form.tick();  // the frame waits: neither shown nor echoed
    QCOMPARE(readoutText(form), QStringLiteral(" 0.00"));
    QCOMPARE(form.status->echoLabel->text(), QString());

    form.tick();
    QCOMPARE(readoutText(form), QStringLiteral(" 30.0"));
}

// --- curve -------------------------------------------------------------------------------------

void WindowDisplayTest::firstOpeningShowsNoPoint() {
    MainWindow form(manualOptions());
    form.showCurveView();

    // 51 places, none read yet: nothing is drawn, no false 0 A.
    const std::vector<std::optional<double>>& data = form.curve->data();
    QCOMPARE(int(data.size()), 51);
    for (int i = 0; i <= 50; ++i) QVERIFY(!data[std::size_t(i)].has_value());
    QCOMPARE(stateSamples(form), data);
    QCOMPARE(form.curve->title(), kOpeningTitle);
    QVERIFY(!form.curve->isHidden());
    QCOMPARE(form.curve->twips.width(), 9375);
    QCOMPARE(form.curve->twips.height(), 8295);
}

void WindowDisplayTest::liveRepliesBecomeSamples_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("status");
    QTest::addColumn<std::optional<double>>("sample");  // nullopt: a gap in the line
    QTest::addColumn<QString>("titleStart");

    QTest::newRow("30.0 A") << 300 << 0x11 << std::optional<double>(30.0) << "I = 30A ";
    QTest::newRow("123.4 mA") << 1234 << 0x21 << std::optional<double>(0.1234) << "I = 0.1234A ";
    QTest::newRow("12.34 A DC") << 1234 << 0x52 << std::optional<double>(12.34) << "I = 12.34A ";
    QTest::newRow("5 mA") << 5 << 0x20 << std::optional<double>(0.005) << "I = 0.005A ";
    QTest::newRow("0.05 mA, below 0.0001 A")
        << 5 << 0x22 << std::optional<double>(0.00005) << "I = 0.00005A ";
    // A negative reading stays negative on the curve.
    QTest::newRow("-30.0 A") << 300 << 0x19 << std::optional<double>(-30.0) << "I = -30A ";
    // Three decimal places are scaled like the others instead of dropping to 0.
    QTest::newRow("1.234 A") << 1234 << 0x13 << std::optional<double>(1.234) << "I = 1.234A ";
    QTest::newRow("1.234 mA") << 1234 << 0x23 << std::optional<double>(0.001234)
                              << "I = 0.001234A ";
    QTest::newRow("no unit") << 300 << 0x01 << std::optional<double>(0.0) << "I = 0A ";
    QTest::newRow("unit bits 11") << 300 << 0x31 << std::optional<double>(0.0) << "I = 0A ";
    // The overload is no reading: a break in the line and OL in the title, never 1000 A.
    QTest::newRow("overload") << 10000 << 0x11 << std::optional<double>() << "I = OL";
}

void WindowDisplayTest::liveRepliesBecomeSamples() {
    QFETCH(int, count);
    QFETCH(int, status);
    QFETCH(std::optional<double>, sample);
    QFETCH(QString, titleStart);

    MainWindow form(manualOptions());
    form.showCurveView();
    handle(form, liveFrame(count, status));

    const std::vector<std::optional<double>>& data = form.curve->data();
    QCOMPARE(int(data.size()), 51);
    QCOMPARE(data[0].has_value(), sample.has_value());
    if (sample) QCOMPARE(*data[0], *sample);
    // The places not read yet stay undrawn: one reading is no line from 0 A.
    for (int i = 1; i <= 50; ++i) QVERIFY(!data[std::size_t(i)].has_value());
    QCOMPARE(stateSamples(form), data);
    QVERIFY2(form.curve->title().startsWith(titleStart), qPrintable(form.curve->title()));
    QVERIFY(form.curve->title().endsWith(QStringLiteral("A            Y:(单位)A        X:0.5S")));
}

void WindowDisplayTest::curveKeepsTheFiftyOneNewest() {
    MainWindow form(manualOptions());
    form.showCurveView();
    for (int n = 1; n <= 51; ++n) handle(form, liveFrame(n, 0x10));

    const std::vector<std::optional<double>>& data = form.curve->data();
    for (int i = 0; i <= 50; ++i) QCOMPARE(data[std::size_t(i)], std::optional<double>(51 - i));
    QVERIFY(form.curve->title().startsWith(QStringLiteral("I = 51A ")));

    handle(form, liveFrame(52, 0x10));
    QCOMPARE(form.curve->data().front(), std::optional<double>(52));
    QCOMPARE(form.curve->data().back(), std::optional<double>(2));  // the first has left

    // A gap rolls along like a sample.
    handle(form, liveFrame(10000, 0x10));
    handle(form, liveFrame(53, 0x10));
    QVERIFY(!form.curve->data()[1].has_value());
    QCOMPARE(form.curve->data()[2], std::optional<double>(52));
}

void WindowDisplayTest::reopeningResetsTheNewestTwenty() {
    MainWindow form(manualOptions());
    form.showCurveView();
    for (int n = 1; n <= 30; ++n) handle(form, liveFrame(n, 0x10));
    const std::vector<std::optional<double>> before = form.curve->data();

    form.realtimeButton->click();
    form.curveButton->click();

    // The 20 newest places are not read since the opening: empty, not 0 A; the older stay.
    const std::vector<std::optional<double>>& data = form.curve->data();
    for (int i = 0; i < 20; ++i) QVERIFY(!data[std::size_t(i)].has_value());
    for (int i = 20; i <= 50; ++i) QCOMPARE(data[std::size_t(i)], before[std::size_t(i)]);
    QCOMPARE(data[20], std::optional<double>(10.0));
    QCOMPARE(stateSamples(form), data);
    QCOMPARE(form.curve->title(), kOpeningTitle);
}

void WindowDisplayTest::otherViewsTakeNoSamples_data() {
    QTest::addColumn<bool>("history");
    QTest::newRow("real-time view") << false;
    QTest::newRow("history view") << true;
}

void WindowDisplayTest::otherViewsTakeNoSamples() {
    QFETCH(bool, history);
    MainWindow form(manualOptions());
    form.showCurveView();
    handle(form, liveFrame(300, 0x11));
    const std::vector<std::optional<double>> data = form.curve->data();
    const QString title = form.curve->title();

    if (history) {
        form.historyButton->click();
    } else {
        form.realtimeButton->click();
    }
    QCOMPARE((form.curve->isCollecting() ? -1 : 0), 0);
    handle(form, liveFrame(4567, 0x52));

    QCOMPARE(readoutText(form), QStringLiteral("45.67"));  // the readout still follows
    QCOMPARE(form.curve->data(), data);
    QCOMPARE(stateSamples(form), data);
    QCOMPARE(form.curve->title(), title);
}

// --- views -------------------------------------------------------------------------------------

void WindowDisplayTest::eachButtonShowsOnePanel_data() {
    QTest::addColumn<QString>("presses");  // 1 real-time, 2 curve, 3 history
    QTest::addColumn<QString>("panel");
    QTest::newRow("start-up") << ""
                              << "readout";
    QTest::newRow("curve") << "2"
                           << "curve";
    QTest::newRow("history") << "3"
                             << "history";
    QTest::newRow("curve, history, real-time") << "231"
                                               << "readout";
    QTest::newRow("history, curve") << "32"
                                    << "curve";
    QTest::newRow("curve twice") << "22"
                                 << "curve";
    QTest::newRow("real-time, history, history") << "133"
                                                 << "history";
}

void WindowDisplayTest::eachButtonShowsOnePanel() {
    QFETCH(QString, presses);
    QFETCH(QString, panel);
    MainWindow form(manualOptions());
    for (QChar press : presses) {
        ButtonControl* button = press == QChar('1')   ? form.realtimeButton
                                : press == QChar('2') ? form.curveButton
                                                      : form.historyButton;
        button->click();
    }
    QCOMPARE(visiblePanels(form), 1);
    const QWidget* shown = form.history;
    if (panel == QLatin1String("readout")) shown = form.readout;
    if (panel == QLatin1String("curve")) shown = form.curve;
    QVERIFY(!shown->isHidden());
    QCOMPARE((form.curve->isCollecting() ? -1 : 0), panel == QLatin1String("curve") ? -1 : 0);
}

void WindowDisplayTest::outputButtonsWaitForTheEndOfARead() {
    MainWindow form(manualOptions());
    QVERIFY(outputButtonsDisabled(form));
    form.historyButton->click();
    QVERIFY(outputButtonsDisabled(form));
    handle(form, hex("AAF1050064120001000D"));
    QVERIFY(outputButtonsDisabled(form));
    handle(form, hex("AAF1050000400000000D"));
    QVERIFY(outputButtonsEnabled(form));

    // The history view leaves them as they are; the other views disable them.
    form.historyButton->click();
    QVERIFY(outputButtonsEnabled(form));
    form.curveButton->click();
    QVERIFY(outputButtonsDisabled(form));
    form.historyButton->click();
    handle(form, hex("AAF1050000400000000D"));
    QVERIFY(outputButtonsEnabled(form));
    form.realtimeButton->click();
    QVERIFY(outputButtonsDisabled(form));
}

void WindowDisplayTest::aboutButtonStaysDisabled() {
    MainWindow form(manualOptions());
    // Disabled and beneath the print button whatever the user does: a press where it lies always
    // reaches the print button.
    const auto stillBeneathAndDisabled = [&form] {
        const QPoint middle = form.aboutButton->geometry().center();
        return !form.aboutButton->isEnabled() &&
               form.optionsFrame->childAt(middle) == form.printButton;
    };
    QVERIFY(stillBeneathAndDisabled());
    for (ButtonControl* button :
         {form.curveButton, form.historyButton, form.realtimeButton, form.historyButton}) {
        button->click();
        QVERIFY(stillBeneathAndDisabled());
    }
    handle(form, hex("AAF1050064120001000D"));  // a record: there is a listing to print
    handle(form, hex("AAF1050000400000000D"));
    QVERIFY(form.printButton->isEnabled());
    form.deleteButton->click();
    QVERIFY(stillBeneathAndDisabled());
    QCOMPARE(form.aboutButton->text(), QStringLiteral("关于我们"));
}

QTEST_MAIN(WindowDisplayTest)
// The window's size is worked out again when something changes what it should be (the menu
// bar grows with a larger font), or when something has resized it; else the tick leaves it.
void WindowDisplayTest::heldSizeFollowsWhatChangesIt_data() {
    QTest::addColumn<bool>("largerFont");
    QTest::addColumn<QSize>("resizedBy");
    QTest::newRow("a larger font") << true << QSize(0, 0);
    QTest::newRow("resized by something else") << false << QSize(40, 30);
}

void WindowDisplayTest::heldSizeFollowsWhatChangesIt() {
    QFETCH(bool, largerFont);
    QFETCH(QSize, resizedBy);
    MainWindow form(manualOptions());
    form.tick();
    const int menuBarBefore = form.menuBarHeight();
    if (largerFont) {
        QFont font = form.font();
        font.setPointSizeF(font.pointSizeF() * 2);
        form.setFont(font);
        QVERIFY(form.menuBarHeight() > menuBarBefore);
    }
    if (!resizedBy.isEmpty()) form.setFixedSize(form.size() + resizedBy);
    form.tick();
    QCOMPARE(form.size(), QSize(TwipPlacement::toPixelsX(&form, MainWindow::kOuterWidth),
                                TwipPlacement::toPixelsY(&form, MainWindow::kOuterHeight) +
                                    form.menuBarHeight()));
}

#include "test_window_display.moc"
