#include "present/record_text.h"
#include "protocol/clamp_meter_model.h"

#include "protocol/reading.h"

#include <algorithm>

namespace {

constexpr int kValueFieldWidth = 11;
constexpr int kPageColumnGap = 10;
constexpr int kListingColumnGap = 18;

constexpr QLatin1String kLineEnd("\r\n");

// The count scaled by its decimals code, in plain general notation ('.' whatever the locale).
// Scaled values below 1 get a "0" before their digits: 5 with one decimal reads 0.5, and a zero
// count with decimals reads 00.
[[nodiscard]] QString numberText(const Reading& reading) {
    const int decimals = reading.decimals;
    double value = reading.count;
    for (int i = 0; i < decimals; ++i) value /= 10.0;
    // 15 significant digits: no exponent and no rounding noise for any 16-bit count.
    QString text = QString::number(value, 'g', 15);
    if (decimals > 0 && value >= 0.0 && value < 1.0) {
        if (text.startsWith(QLatin1String("0."))) text.remove(0, 1);
        text.prepend(QLatin1Char('0'));
    }
    return text;
}

void appendRow(QString& text, const StoredRecords& store, int leftSlot, int rightSlot, int gap) {
    const auto cellOf = [&store](int slot) {
        return recordCell(slot, store.values[static_cast<std::size_t>(slot)],
                          store.flags[static_cast<std::size_t>(slot)]);
    };
    text += cellOf(leftSlot);
    text += QString(gap, QLatin1Char(' '));
    if (!slotIsEmpty(store, rightSlot)) text += cellOf(rightSlot);
    text += kLineEnd;
}

}  // namespace

bool StoredRecords::put(int slot, int count, int statusByte) {
    if (slot < 0 || slot > kLastSlot) return false;
    values[std::size_t(slot)] = count;
    flags[std::size_t(slot)] = statusByte;
    return true;
}

int StoredRecords::recordCount() const {
    int n = 0;
    for (int slot = 0; slot <= kLastSlot; ++slot) {
        if (!slotIsEmpty(*this, slot)) ++n;
    }
    return n;
}

bool slotIsEmpty(const StoredRecords& store, int slot) {
    if (slot < 0 || slot > kLastSlot) return true;
    // Unit code 0 marks an empty slot; code 3 names no unit but is a record.
    return clampMeterModel()
               .decodeReading(0, store.flags[static_cast<std::size_t>(slot)])
               .unitCode == 0;
}

QString headingLine() {
    return QString(23, QLatin1Char(' ')) + QStringLiteral("电流值") + kLineEnd;
}

QString recordCell(int slot, int count, int statusByte) {
    const Reading reading = clampMeterModel().decodeReading(count, statusByte);
    QString valueText = reading.acdcText() + QLatin1Char(' ');
    valueText += reading.minus ? QLatin1Char('-') : QLatin1Char(' ');
    valueText += numberText(reading);

    // The value text is plain ASCII, so its width in the ANSI code page is its character count.
    const int pad = std::max(0, kValueFieldWidth - static_cast<int>(valueText.size()));

    QString cell = slot < 10 ? QStringLiteral("数组:0") : QStringLiteral("数组:");
    cell += QString::number(slot);
    cell += QStringLiteral("  ");
    cell += QString(pad, QLatin1Char(' '));
    cell += valueText;
    cell += reading.unitText();
    return cell;
}

QString historyPageText(const StoredRecords& store, int pageStart) {
    QString text = headingLine();
    for (int row = 0; row < kRowsPerPage; ++row) {
        const int leftSlot = pageStart + row;
        if (slotIsEmpty(store, leftSlot)) break;
        appendRow(text, store, leftSlot, leftSlot + kRowsPerPage, kPageColumnGap);
    }
    return text;
}

std::optional<QString> fullListingText(const StoredRecords& store) {
    const int recordCount = store.recordCount();
    if (recordCount == 0) return std::nullopt;

    // Slot 0 counts towards the rows but the columns start at slot 1, as the meter numbers them.
    const int rows = (recordCount + 1) / 2;
    QString text = headingLine();
    for (int row = 1; row <= rows; ++row) {
        if (slotIsEmpty(store, row)) break;
        appendRow(text, store, row, rows + row, kListingColumnGap);
    }
    return text;
}

int listedRecordCount(const StoredRecords& store) {
    const int rows = (store.recordCount() + 1) / 2;
    int listed = 0;
    for (int row = 1; row <= rows; ++row) {
        if (slotIsEmpty(store, row)) break;
        listed += 1 + (slotIsEmpty(store, rows + row) ? 0 : 1);
    }
    return listed;
}

int nextPageStart(int pageStart) {
    // A page that starts beyond the store can hold no record: stay there (so the start never
    // overflows) but keep to the 1, 35, 69, ... steps so "previous" walks back through them.
    return pageStart > kLastSlot ? pageStart : pageStart + kRecordsPerPage;
}

int previousPageStart(int pageStart) {
    return pageStart >= kRecordsPerPage ? pageStart - kRecordsPerPage : 1;
}
