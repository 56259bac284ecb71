// What the window tells about the link and the records when the meter misbehaves: records sent
// at line rate, a gap in the meter's slots, a read cut short by an unplug, the history button with
// no meter, and a meter that stops answering. Real pseudo-terminals with the simulated meter; ticks
// are driven by hand.

#include "storage/listing_file.h"
#include "protocol/frames.h"
#include "present/record_text.h"
#include "meter_simulator.h"
#include "readout_text.h"
#include "test_support.h"

#include <QTemporaryDir>
#include <QtTest>
#include <functional>

namespace {

QVector<StoredRecord> recordsFor(const std::vector<int>& slots, StoredRecords& expected) {
    QVector<StoredRecord> records;
    for (const int slot : slots) {
        const int count = slot * 7 + 3;
        const int status = slot % 2 ? 0x12 : 0x61;
        records.append({slot, count, status});
        expected.put(slot, count, status);
    }
    return records;
}

}  // namespace

class WindowLinkTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init() {
        QVERIFY(dir_.isValid());
        meter_ = std::make_unique<MeterSimulator>();
        QString error;
        QVERIFY2(meter_->start(dir_.filePath(QStringLiteral("meter")), &error), qPrintable(error));
        PortMap ports;
        ports.setDevice(1, meter_->devicePath());
        dialogs_ = std::make_shared<ScriptedDialogs>();
        form_ = std::make_unique<MainWindow>(manualOptions(ports, dialogs_));
        QVERIFY(tickUntil(*form_, [&] { return form_->session().isLinked(); }));
    }
    void cleanup() {
        form_.reset();
        meter_.reset();
    }

    void recordsAtLineRateAllArrive() {
        std::vector<int> slots(200);
        for (int i = 0; i < 200; ++i) slots[std::size_t(i)] = i + 1;
        StoredRecords expected;
        meter_->setStoredRecords(recordsFor(slots, expected));
        meter_->setRecordPaceMs(0);  // back to back: 2 kB in about a second

        form_->historyButton->click();
        QVERIFY(tickUntil(*form_, [&] { return form_->saveButton->isEnabled(); }));

        QCOMPARE(form_->history->recordsRead(), 200);
        QCOMPARE(form_->history->pageBox->text(), historyPageText(expected, 1));
        QCOMPARE(form_->history->listingText(), fullListingText(expected).value());
        QCOMPARE(form_->status->readStateLabel->text(), QString());
        const QString path = dir_.filePath(QStringLiteral("all.txt"));
        dialogs_->saveFileName = path;
        form_->saveButton->click();
        QCOMPARE(readFileBytes(path),
                 encodeAnsi(fullListingText(expected).value() + QStringLiteral("\r\n")));
    }

    void aGapInTheSlotsIsSaid() {
        StoredRecords expected;
        meter_->setStoredRecords(recordsFor({1, 2, 5}, expected));
        meter_->setRecordPaceMs(0);

        form_->historyButton->click();
        QVERIFY(tickUntil(*form_, [&] { return form_->saveButton->isEnabled(); }));

        QCOMPARE(form_->history->recordsRead(), 3);
        QCOMPARE(listedRecordCount(form_->history->records()), 2);  // slot 5 lies past the gap
        QCOMPARE(form_->status->readStateLabel->text(), QStringLiteral("仅列出"));
        QCOMPARE(form_->status->readCountLabel->text(), QStringLiteral("2/3组"));
    }

    void anUnplugDuringAReadListsWhatArrived() {
        std::vector<int> slots(40);
        for (int i = 0; i < 40; ++i) slots[std::size_t(i)] = i + 1;
        StoredRecords all;
        meter_->setStoredRecords(recordsFor(slots, all));
        meter_->setRecordPaceMs(60);

        form_->historyButton->click();
        QVERIFY(tickUntil(*form_, [&] { return form_->history->recordsRead() >= 5; }));
        meter_->unplug();
        QVERIFY(tickUntil(*form_, [&] { return !form_->session().isLinked(); }));

        const int arrived = form_->history->recordsRead();
        QVERIFY(arrived >= 5 && arrived < 40);
        QCOMPARE(form_->status->linkLabel->text(), QStringLiteral("未连接"));
        QCOMPARE(form_->status->readStateLabel->text(), QStringLiteral("读取中断"));
        QCOMPARE(form_->status->readCountLabel->text(), QStringLiteral("已读:%1组").arg(arrived));
        QVERIFY(form_->deleteButton->isEnabled() && form_->saveButton->isEnabled() &&
                form_->printButton->isEnabled());
        QCOMPARE(listedRecordCount(form_->history->records()), arrived);
        QCOMPARE(form_->history->pageBox->text(), historyPageText(form_->history->records(), 1));
        const QString listing = form_->history->listingText();
        QCOMPARE(listing, fullListingText(form_->history->records()).value());

        // Pressed again with no meter: what is held stays, and the user is told why.
        form_->historyButton->click();
        QCOMPARE(form_->history->listingText(), listing);
        QCOMPARE(form_->history->recordsRead(), arrived);
        QCOMPARE(form_->status->readStateLabel->text(), QStringLiteral("未连接仪表"));
        QVERIFY(form_->saveButton->isEnabled());
    }

    void aMeterThatStopsAnsweringIsLostAndFoundAgain() {
        LiveScript live;
        live.count = 452;
        live.statusByte = 0x12;  // 4.52 A AC
        meter_->setLiveScript(live);
        QVERIFY(tickUntil(*form_, [&] { return readoutText(*form_) == QStringLiteral(" 4.52"); }));

        meter_->setAnswering(false);  // switched off behind a cable that stays plugged in
        int ticks = 0;
        while (form_->session().isLinked() && ticks < 20 * 51) {
            form_->tick();
            QCoreApplication::processEvents();
            ++ticks;
        }
        // Four handshakes go unanswered, then the fifth turn gives up: about two seconds.
        QVERIFY2(ticks > 3 * 51 && ticks <= 6 * 51, qPrintable(QString::number(ticks)));
        QCOMPARE(form_->status->linkLabel->text(), QStringLiteral("未连接"));
        QCOMPARE(readoutText(*form_), QStringLiteral("----"));  // no stale reading on show
        QVERIFY(form_->readout->minusBar()->isHidden());
        QCOMPARE(form_->readout->accessibleName(), QStringLiteral("无读数"));  // nor said

        meter_->setAnswering(true);
        QVERIFY(tickUntil(*form_, [&] { return form_->session().isLinked(); }));
        QCOMPARE(form_->status->linkLabel->text(), QStringLiteral("已连接"));
        QVERIFY(tickUntil(*form_, [&] { return readoutText(*form_) == QStringLiteral(" 4.52"); }));
    }

  private:
    QTemporaryDir dir_;
    std::unique_ptr<MeterSimulator> meter_;
    std::shared_ptr<ScriptedDialogs> dialogs_;
    std::unique_ptr<MainWindow> form_;
};

QTEST_MAIN(WindowLinkTest)
#include "test_window_link.moc"
