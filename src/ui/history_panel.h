#pragma once

#include "present/record_text.h"
#include "ui/controls.h"

// The stored-records view "历史数据": one page of 34 records in two columns with its paging
// buttons. It keeps the records read from the meter and the full listing that save and print use.
class HistoryPanel : public FrameControl {
    Q_OBJECT
  public:
    explicit HistoryPanel(QWidget* parent);

    // A new read: the store emptied, the count restarted, page 1 shown (empty).
    void startRead();
    // Keeps one record and counts it; returns how many came in this read. A slot outside the
    // store is neither kept nor counted. The count stops at kMaxRecordsRead: a meter that sends
    // without end cannot make it wrap to a negative number on the status line.
    int addRecord(int slot, int count, int statusByte);
    static constexpr int kMaxRecordsRead = 32767;
    // The read ended (or was cut short): page 1 and the full listing of what arrived.
    void finishRead();
    [[nodiscard]] bool isReading() const { return reading_; }
    // Empties the store; the page and the listing keep only their heading.
    void deleteRecords();

    void showPage(int start);
    void nextPage();
    void previousPage();
    // Builds the full listing from the store; an empty store keeps the listing shown before.
    void fillListing();

    [[nodiscard]] const StoredRecords& records() const { return records_; }
    [[nodiscard]] int pageStart() const { return pageStart_; }
    [[nodiscard]] int recordsRead() const { return recordsRead_; }
    [[nodiscard]] const QString& pageText() const { return pageBox->text(); }
    [[nodiscard]] const QString& listingText() const { return listing_; }

    TextControl* pageBox = nullptr;
    ButtonControl* previousButton = nullptr;
    ButtonControl* nextButton = nullptr;

  protected:
    void changeEvent(QEvent* event) override;

  private:
    // The captions and the page's accessible name in the current language.
    void retranslate();
    void namePage();

    StoredRecords records_;
    int pageStart_ = 0;  // 0 until a page is shown; then 1, 35, 69, ... (see nextPageStart)
    int recordsRead_ = 0;
    QString listing_;
    bool reading_ = false;
    bool foundNone_ = false;  // the last read ended without a record
};
