#pragma once

#include <QString>
#include <array>
#include <optional>

// Text of the meter's stored readings: the record cell, the heading line, the 34-record page and
// the full two-column listing. Pure functions over a copy of the store; no widget in sight, so the
// window only hands the results to its text boxes.

// The records read from the meter. Slot n holds the record the meter numbers n: its count (the
// reading's digits as a whole number) and its status byte. A slot whose unit code is 0 is empty.
inline constexpr int kLastSlot = 200;

struct StoredRecords {
    std::array<int, kLastSlot + 1> values{};
    std::array<int, kLastSlot + 1> flags{};

    // Keeps a record in its slot; false, keeping nothing, for a slot outside 0..200 (the link
    // drops those before they get here).
    bool put(int slot, int count, int statusByte);
    void clear() { *this = StoredRecords(); }
    [[nodiscard]] int recordCount() const;
};
inline constexpr int kRecordsPerPage = 34;
inline constexpr int kRowsPerPage = kRecordsPerPage / 2;

// True for unit code 0 and for every slot outside 0..200, so pages and the listing can reach past
// the store without special cases.
[[nodiscard]] bool slotIsEmpty(const StoredRecords& store, int slot);

// 23 spaces, 电流值 and CR LF: the first line of every page and listing.
[[nodiscard]] QString headingLine();

// One record as it appears on a page and in the listing, e.g. "数组:03    DC  12.34A".
[[nodiscard]] QString recordCell(int slot, int count, int statusByte);

// The page that starts at pageStart: up to 17 rows, left slot pageStart + r, right slot 17 further.
[[nodiscard]] QString historyPageText(const StoredRecords& store, int pageStart);

// Every record in two columns; nullopt when no slot 0..200 holds a record, so the caller keeps the
// listing it already shows.
[[nodiscard]] std::optional<QString> fullListingText(const StoredRecords& store);

// How many records the full listing shows; fewer than the store holds when a slot is missing
// (the columns stop at the first empty slot on the left).
[[nodiscard]] int listedRecordCount(const StoredRecords& store);

// Paging: next adds 34 but never goes past 201, the first start whose page can hold no record, so
// a 16-bit page start never overflows however often the button is pressed.
[[nodiscard]] int nextPageStart(int pageStart);
[[nodiscard]] int previousPageStart(int pageStart);
