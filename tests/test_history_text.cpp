/*
 * Tests the text made from stored records: the heading, one record's cell, whether a slot counts
 * as empty, the 17-row two-column history page and its paging, and the full two-column listing.
 * Helpers fill a StoredRecords with chosen slots and rebuild the expected rows from recordCell
 * itself. That way the page and listing tests check only layout: column gaps, CR LF endings and
 * which slot goes in which column. recordCellMatchesExamples pins the cell format on its own.
 */
#include <QtTest>

#include "present/record_text.h"

namespace {

// The examples write a space as ␣ so their widths can be read off.
QString visible(const QString& text) {
    // The argument is a const reference and QString::replace works in place, so it works on a
    // copy; each U+2423 becomes a plain space.
    QString plain = text;
    return plain.replace(QChar(0x2423), QLatin1Char(' '));
}

QString spaces(int count) {
    return QString(count, QLatin1Char(' '));
}

// Every heading, page row and listing row ends with this pair, including the last one.
const char* const kCrLf = "\r\n";

// Each listed slot gets count slot*10 under the one-decimal status, so slot 4 holds 40 and shows
// as "4A". Slots not listed keep StoredRecords' defaults, which listingOfEmptyStoreIsNothing shows
// count as empty.
StoredRecords storeWith(const QList<int>& slots, int status = 0x11) {
    StoredRecords store;
    for (int slot : slots) {
        store.values[static_cast<std::size_t>(slot)] = slot * 10;  // one decimal: reads as slot
        store.flags[static_cast<std::size_t>(slot)] = status;
    }
    return store;
}

// Inclusive at both ends; yields an empty list when first > last.
QList<int> slotRange(int first, int last) {
    QList<int> slots;
    for (int slot = first; slot <= last; ++slot) slots.append(slot);
    return slots;
}

// Expected rows reuse recordCell, so a change to the cell format moves these expectations with it.
QString cellOf(const StoredRecords& store, int slot) {
    return recordCell(slot, store.values[static_cast<std::size_t>(slot)],
                      store.flags[static_cast<std::size_t>(slot)]);
}

// A page row is the left cell, a 10-space gap, then the right cell if any, then CR LF; the gap
// stays even when there is no right cell.
QString pageRow(const StoredRecords& store, int left, std::optional<int> right) {
    return cellOf(store, left) + spaces(10) + (right ? cellOf(store, *right) : QString()) +
           QLatin1String(kCrLf);
}

// Same shape as pageRow but with an 18-space gap between the two columns.
QString listingRow(const StoredRecords& store, int left, std::optional<int> right) {
    return cellOf(store, left) + spaces(18) + (right ? cellOf(store, *right) : QString()) +
           QLatin1String(kCrLf);
}

}  // namespace

class HistoryTextTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void headingIsTwentyThreeSpacesAndTitle() {
        QCOMPARE(headingLine(), spaces(23) + QStringLiteral("电流值\r\n"));
    }

    // The rows show the status bits: bits 0-1 give the decimal places, bit 3 a minus sign, bits
    // 4-5 the unit (1 "A", 2 "mA", 3 nothing), bit 6 DC rather than AC. The spaces before AC/DC
    // plus the unsigned number's length always make 9. For example, 1234 with 0x52 shows "12.34",
    // 5 characters, after 4 spaces.
    void recordCellMatchesExamples_data() {
        QTest::addColumn<int>("slot");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("cell");

        auto row = [](const char* name, int slot, int count, int status, const char* cell) {
            QTest::newRow(name) << slot << count << status << visible(QString::fromUtf8(cell));
        };
        row("slot 3 DC 12.34A", 3, 1234, 0x52, "数组:03␣␣␣␣DC␣␣12.34A");
        row("slot 5 DC 12.3A", 5, 123, 0x51, "数组:05␣␣␣␣␣DC␣␣12.3A");
        // 120 with one decimal is 12.0, and the trailing ".0" is dropped, leaving 7 spaces before
        // "12".
        row("slot 12 whole after division", 12, 120, 0x11, "数组:12␣␣␣␣␣␣␣AC␣␣12A");
        row("slot 18 largest count", 18, 32767, 0x50, "数组:18␣␣␣␣DC␣␣32767A");
        row("slot 100 negative mA", 100, 2500, 0x2A, "数组:100␣␣␣␣␣␣␣AC␣-25mA");

        // A zero count with one or two decimals shows "00", but with no decimals it shows "0" (see
        // "count 0, no decimals").
        row("count 0, one decimal", 1, 0, 0x11, "数组:01␣␣␣␣␣␣␣AC␣␣00A");
        row("count 0, two decimals", 1, 0, 0x12, "数组:01␣␣␣␣␣␣␣AC␣␣00A");
        row("count 5, one decimal", 1, 5, 0x11, "数组:01␣␣␣␣␣␣AC␣␣0.5A");
        row("count 5, two decimals", 1, 5, 0x12, "数组:01␣␣␣␣␣AC␣␣0.05A");
        row("count 53, one decimal", 1, 53, 0x11, "数组:01␣␣␣␣␣␣AC␣␣5.3A");
        row("count 53, two decimals", 1, 53, 0x12, "数组:01␣␣␣␣␣AC␣␣0.53A");
        row("count 0, no decimals", 1, 0, 0x10, "数组:01␣␣␣␣␣␣␣␣AC␣␣0A");

        row("unit code 3 has no unit text", 7, 25, 0x30, "数组:07␣␣␣␣␣␣␣AC␣␣25");
        row("unit code 3 negative DC", 7, 25, 0x78, "数组:07␣␣␣␣␣␣␣DC␣-25");

        row("three decimals", 4, 1234, 0x13, "数组:04␣␣␣␣AC␣␣1.234A");
        row("three decimals below 1", 4, 5, 0x13, "数组:04␣␣␣␣AC␣␣0.005A");
        // 500 with three decimals is 0.500; trailing zeros are trimmed to "0.5".
        row("three decimals half", 4, 500, 0x13, "数组:04␣␣␣␣␣␣AC␣␣0.5A");
        row("three decimals zero", 4, 0, 0x13, "数组:04␣␣␣␣␣␣␣AC␣␣00A");
        row("three decimals widest", 4, 32767, 0x5B, "数组:04␣␣␣DC␣-32.767A");

        row("widest one-decimal value", 6, 32767, 0x69, "数组:06␣␣␣DC␣-3276.7mA");
        row("ignored bits 2 and 7", 8, 25, 0x94, "数组:08␣␣␣␣␣␣␣AC␣␣25A");

        row("label of slot 0", 0, 25, 0x10, "数组:00␣␣␣␣␣␣␣AC␣␣25A");
        row("label of slot 9", 9, 25, 0x10, "数组:09␣␣␣␣␣␣␣AC␣␣25A");
        row("label of slot 10", 10, 25, 0x10, "数组:10␣␣␣␣␣␣␣AC␣␣25A");
        row("label of slot 200", 200, 25, 0x10, "数组:200␣␣␣␣␣␣␣AC␣␣25A");
    }
    void recordCellMatchesExamples() {
        QFETCH(int, slot);
        QFETCH(int, count);
        QFETCH(int, status);
        QFETCH(QString, cell);
        QCOMPARE(recordCell(slot, count, status), cell);
    }

    void slotIsEmpty_data() {
        QTest::addColumn<int>("slot");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("empty");
        // Unit code 0 in bits 4-5 marks the slot empty whatever the other bits hold; slots outside
        // 0..200 are empty too.
        QTest::newRow("unit code 0") << 5 << 0x00 << true;
        QTest::newRow("unit code 0 with other bits set") << 5 << 0xCF << true;
        QTest::newRow("amperes") << 5 << 0x10 << false;
        QTest::newRow("milliamperes") << 5 << 0x20 << false;
        QTest::newRow("no unit text") << 5 << 0x30 << false;
        QTest::newRow("slot 0") << 0 << 0x10 << false;
        QTest::newRow("slot 200") << 200 << 0x10 << false;
        QTest::newRow("below the store") << -1 << 0x10 << true;
        QTest::newRow("past the store") << 201 << 0x10 << true;
        QTest::newRow("far past the store") << 32767 << 0x10 << true;
    }
    void slotIsEmpty() {
        QFETCH(int, slot);
        QFETCH(int, status);
        QFETCH(bool, empty);
        StoredRecords store;
        // Every slot gets the same status and count, so only the status and the slot's range
        // decide the answer.
        store.flags.fill(status);
        store.values.fill(25);
        QCOMPARE(::slotIsEmpty(store, slot), empty);
    }

    void pageOfEmptyStoreIsHeadingAlone_data() {
        QTest::addColumn<QList<int>>("slots");
        QTest::addColumn<int>("pageStart");
        QTest::newRow("empty store") << QList<int>{} << 1;
        QTest::newRow("empty slot at the page start") << slotRange(1, 20) << 21;
        // Slot 3 is empty, so the page is the heading alone even though slot 4 holds a record.
        QTest::newRow("gap at the page start") << QList<int>{1, 2, 4} << 3;
        QTest::newRow("page past the store") << slotRange(0, 200) << 201;
        QTest::newRow("page start below the store") << slotRange(0, 200) << -33;
    }
    void pageOfEmptyStoreIsHeadingAlone() {
        QFETCH(QList<int>, slots);
        QFETCH(int, pageStart);
        QCOMPARE(historyPageText(storeWith(slots), pageStart), headingLine());
    }

    // Twenty records from slot 1 give 17 rows: slots 1-17 on the left, slots 18-34 on the right.
    // Only 18-20 exist, so rows 4-17 end after the gap.
    void pageOfTwentyRecords() {
        const StoredRecords store = storeWith(slotRange(1, 20));
        QString expected = headingLine();
        for (int slot = 1; slot <= 17; ++slot) {
            expected +=
                pageRow(store, slot, slot <= 3 ? std::optional<int>(slot + 17) : std::nullopt);
        }
        const QString page = historyPageText(store, 1);
        QCOMPARE(page, expected);

        const QStringList lines = page.split(QLatin1String(kCrLf));
        QCOMPARE(lines.size(), 1 + 17 + 1);  // heading, rows, nothing after the last CR LF
        QCOMPARE(lines.at(1), visible(QStringLiteral("数组:01␣␣␣␣␣␣␣␣AC␣␣1A")) + spaces(10) +
                                  visible(QStringLiteral("数组:18␣␣␣␣␣␣␣AC␣␣18A")));
        // Slot 4 has no partner (4+17=21 is empty), yet the 10-space gap is still there before CR
        // LF.
        QCOMPARE(lines.at(4), visible(QStringLiteral("数组:04␣␣␣␣␣␣␣␣AC␣␣4A")) + spaces(10));
    }

    void fortyRecordsOverThreePages() {
        const StoredRecords store = storeWith(slotRange(1, 40));

        QString first = headingLine();
        for (int slot = 1; slot <= 17; ++slot) first += pageRow(store, slot, slot + 17);
        QCOMPARE(historyPageText(store, 1), first);

        // A page covers 34 slots (17 rows by 2 columns), so 1 is followed by 35 and then 69.
        const int second = nextPageStart(1);
        QCOMPARE(second, 35);
        QString secondText = headingLine();
        for (int slot = 35; slot <= 40; ++slot) secondText += pageRow(store, slot, std::nullopt);
        QCOMPARE(historyPageText(store, second), secondText);

        const int third = nextPageStart(second);
        QCOMPARE(third, 69);
        // Slot 69 lies past the 40 records, so only the heading is left.
        QCOMPARE(historyPageText(store, third), headingLine());
    }

    void lastPageOfFullStoreLeavesSlotsPast200Empty() {
        const StoredRecords store = storeWith(slotRange(0, 200));
        QString expected = headingLine();
        // The rows run from 171 to 187 with partners 188-204. Slots past 200 count as empty, so
        // from row 184 (184+17=201) on there is no right cell.
        for (int slot = 171; slot <= 187; ++slot) {
            const int right = slot + 17;
            expected +=
                pageRow(store, slot, right <= 200 ? std::optional<int>(right) : std::nullopt);
        }
        QCOMPARE(historyPageText(store, 171), expected);
    }

    void paging_data() {
        QTest::addColumn<int>("pageStart");
        QTest::addColumn<int>("next");
        QTest::addColumn<int>("previous");
        // The next page adds 34, capped at 205. The previous page subtracts 34 but never goes
        // below 1: 33-34=-1 becomes 1. Starting from 0, next gives 34 with no clamp.
        QTest::newRow("from 1") << 1 << 35 << 1;
        QTest::newRow("from 35") << 35 << 69 << 1;
        QTest::newRow("from 69") << 69 << 103 << 35;
        QTest::newRow("from 0 at start-up") << 0 << 34 << 1;
        QTest::newRow("from 33") << 33 << 67 << 1;
        QTest::newRow("from 137") << 137 << 171 << 103;
        QTest::newRow("from the last page with records") << 171 << 205 << 137;
        QTest::newRow("past the store stops growing") << 205 << 205 << 171;
    }
    void paging() {
        QFETCH(int, pageStart);
        QFETCH(int, next);
        QFETCH(int, previous);
        QCOMPARE(nextPageStart(pageStart), next);
        QCOMPARE(previousPageStart(pageStart), previous);
    }

    // Without the cap at 205, 40000 presses would carry the start to 1+34*40000, far beyond 16
    // bits.
    void nextPageNeverLeavesSixteenBits() {
        int pageStart = 1;
        for (int press = 0; press < 40000; ++press) pageStart = nextPageStart(pageStart);
        QCOMPARE(pageStart, 205);
    }

    void listingPairsColumns_data() {
        QTest::addColumn<QList<int>>("slots");
        QTest::addColumn<QList<int>>("leftSlots");
        QTest::addColumn<QList<int>>("rightSlots");  // 0: the row has no right cell
        // The rows bear out ceil(n/2) rows for n filled slots, with row k holding slot k and slot
        // rows+k. Slots 1, 2 and 5 make 2 rows whose right slots 3 and 4 are empty, so slot 5
        // never shows.
        QTest::newRow("slots 1-3") << slotRange(1, 3) << QList<int>{1, 2} << QList<int>{3, 0};
        QTest::newRow("slots 1-4") << slotRange(1, 4) << QList<int>{1, 2} << QList<int>{3, 4};
        QTest::newRow("slots 1, 2 and 5 leave 5 out")
            << QList<int>{1, 2, 5} << QList<int>{1, 2} << QList<int>{0, 0};
        QTest::newRow("single record") << QList<int>{1} << QList<int>{1} << QList<int>{0};
        // The listing runs from slot 1 and stops at the first empty slot, so an empty slot 1
        // yields the heading alone.
        QTest::newRow("gap at slot 1 ends the listing at once")
            << QList<int>{2, 3} << QList<int>{} << QList<int>{};

        QList<int> right100;
        for (int k = 1; k <= 100; ++k) right100.append(100 + k);
        QTest::newRow("slots 1-200") << slotRange(1, 200) << slotRange(1, 100) << right100;

        // 201 records make 101 rows, so the right column would reach slots 201 and 202.
        QList<int> right101;
        // Row k pairs slot k with slot 101+k, and 0 marks partners past 200.
        for (int k = 1; k <= 101; ++k) right101.append(101 + k <= 200 ? 101 + k : 0);
        QTest::newRow("slot 0 and 200 others")
            << slotRange(0, 200) << slotRange(1, 101) << right101;
    }
    void listingPairsColumns() {
        QFETCH(QList<int>, slots);
        QFETCH(QList<int>, leftSlots);
        QFETCH(QList<int>, rightSlots);
        const StoredRecords store = storeWith(slots);

        // Like a page, the listing starts with the heading.
        QString expected = headingLine();
        for (int row = 0; row < leftSlots.size(); ++row) {
            const int right = rightSlots.at(row);
            expected += listingRow(store, leftSlots.at(row),
                                   right != 0 ? std::optional<int>(right) : std::nullopt);
        }
        const std::optional<QString> listing = fullListingText(store);
        QVERIFY(listing.has_value());
        QCOMPARE(*listing, expected);
    }

    void listingRowIsExact() {
        const std::optional<QString> listing = fullListingText(storeWith(slotRange(1, 3)));
        QVERIFY(listing.has_value());
        // Slot 2's row has no partner, yet its 18-space gap stays before CR LF.
        QCOMPARE(*listing, headingLine() + visible(QStringLiteral("数组:01␣␣␣␣␣␣␣␣AC␣␣1A")) +
                               spaces(18) + visible(QStringLiteral("数组:03␣␣␣␣␣␣␣␣AC␣␣3A\r\n")) +
                               visible(QStringLiteral("数组:02␣␣␣␣␣␣␣␣AC␣␣2A")) + spaces(18) +
                               kCrLf);
    }

    void listingOfEmptyStoreIsNothing() {
        // A store with no records gives no listing at all, unlike historyPageText, which still
        // gives the heading.
        QVERIFY(!fullListingText(StoredRecords{}).has_value());
        // Only the flags say whether a slot holds a record; counts alone do not.
        StoredRecords countsOnly;
        countsOnly.values.fill(123);
        QVERIFY(!fullListingText(countsOnly).has_value());
    }
};

// Only string functions are tested, so no QApplication is created.
QTEST_APPLESS_MAIN(HistoryTextTest)
#include "test_history_text.moc"
