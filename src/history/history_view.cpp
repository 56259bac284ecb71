// The window's side of the stored readings: the page view and its paging buttons, delete, the
// full listing, save and print. The texts themselves are built in record_text.

#include "app/form1.h"
#include "history/history_dialogs.h"
#include "history/record_text.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>

namespace {

StoredRecords snapshotOf(const FormState& state) {
    StoredRecords records;
    for (int slot = 0; slot <= 200; ++slot) {
        records.values[std::size_t(slot)] = state.storedValues[slot];
        records.flags[std::size_t(slot)] = state.storedFlags[slot];
    }
    return records;
}

}  // namespace

void Form1::ShowHistoryPage(Int16& start) {
    state.pageStart = start;
    RichTextBox1->setText(historyPageText(snapshotOf(state), state.pageStart));
}

void Form1::Command10_Click() {
    state.pageStart = nextPageStart(state.pageStart);
    ShowHistoryPage(state.pageStart);
}

void Form1::Command11_Click() {
    state.pageStart = previousPageStart(state.pageStart);
    ShowHistoryPage(state.pageStart);
}

void Form1::Command4_Click() {
    for (int slot = 0; slot <= 200; ++slot) {
        state.storedValues[slot] = 0;
        state.storedFlags[slot] = 0;
    }
    Int16 first = 1;
    ShowHistoryPage(first);
    RichTextBox2->setText(headingLine());
}

void Form1::FillHistoryListing() {
    if (const std::optional<QString> listing = fullListingText(snapshotOf(state))) {
        RichTextBox2->setText(*listing);
    }
}

void Form1::Command5_Click() {
    // A cancelled dialog writes nothing; a failed save keeps the old file and says why.
    (void)saveListingWithDialog(*dialogs_, this, RichTextBox2->text());
}

void Form1::Command6_Click() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    (void)printListingWithDialog(*dialogs_, printer, this, RichTextBox2->text());
}
