/*
 * Shows history records one page at a time in a read-only text box, with previous and next
 * buttons. A read runs startRead, then addRecord for each record, then finishRead. finishRead sets
 * foundNone_ when no record arrived, and builds the full listing used for saving and printing.
 * retranslate renews the captions and the shown page's text or name when the language changes.
 */
#include "ui/history_panel.h"

#include "ui/accessibility.h"

#include <QEvent>

HistoryPanel::HistoryPanel(QWidget* parent) : FrameControl(QString(), parent) {
    pageBox = new TextControl(QString(), this);
    pageBox->twips.place(240, 240, 9015, 7215);
    pageBox->setReadOnly(true);
    pageBox->setLineWrapMode(QPlainTextEdit::NoWrap);
    pageBox->setFont(songFont(15.75, false));
    pageBox->setObjectName(QStringLiteral("pageBox"));
    previousButton = new ButtonControl(QString(), this);
    previousButton->twips.place(2040, 7680, 1215, 495);
    previousButton->setObjectName(QStringLiteral("previousPageButton"));
    nextButton = new ButtonControl(QString(), this);
    nextButton->twips.place(5160, 7680, 1215, 495);
    nextButton->setObjectName(QStringLiteral("nextPageButton"));
    retranslate();
}

void HistoryPanel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    FrameControl::changeEvent(event);
}

void HistoryPanel::retranslate() {
    setTitle(tr("历史数据"));
    setButtonCaption(previousButton, tr("上一页"));
    setButtonCaption(nextButton, tr("下一页"));
    // The "no records" page holds translated text, so it is rebuilt; any other page only needs its
    // accessible name renewed.
    if (foundNone_) {
        showPage(pageStart_);
    } else {
        namePage();
    }
}

// The page's text is what a screen reader reads; its name says which records it holds.
void HistoryPanel::namePage() {
    if (pageStart_ < 1) return;  // no page shown yet
    pageBox->setAccessibleName(
        tr("记录 %1 至 %2").arg(pageStart_).arg(pageStart_ + kRecordsPerPage - 1));
}

void HistoryPanel::startRead() {
    // foundNone_ is cleared so the page shown during the read is built from the records, not the
    // "no records" message.
    foundNone_ = false;
    records_.clear();
    recordsRead_ = 0;
    reading_ = true;
    showPage(1);
}

int HistoryPanel::addRecord(int slot, int count, int statusByte) {
    // A record that put rejects leaves the count unchanged.
    if (!records_.put(slot, count, statusByte)) return recordsRead_;
    // The count stops at kMaxRecordsRead, even when more records are stored.
    if (recordsRead_ < kMaxRecordsRead) ++recordsRead_;
    return recordsRead_;
}

void HistoryPanel::finishRead() {
    reading_ = false;
    // A read with no records switches the page to the "no records" message.
    foundNone_ = records_.recordCount() == 0;
    showPage(1);
    fillListing();
}

void HistoryPanel::deleteRecords() {
    foundNone_ = false;
    records_.clear();
    showPage(1);
    // After deletion, the listing holds only the heading.
    listing_ = headingLine();
}

void HistoryPanel::showPage(int start) {
    pageStart_ = start;
    // A read that found none says so under the heading, rather than an empty page.
    pageBox->setText(foundNone_ ? headingLine() + tr("没有记录")
                                : historyPageText(records_, pageStart_));
    namePage();
}

void HistoryPanel::nextPage() {
    showPage(nextPageStart(pageStart_));
}

void HistoryPanel::previousPage() {
    showPage(previousPageStart(pageStart_));
}

void HistoryPanel::fillListing() {
    // When fullListingText returns nothing, the previous listing is kept.
    if (const std::optional<QString> listing = fullListingText(records_)) listing_ = *listing;
}
