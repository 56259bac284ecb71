#pragma once

#include <QByteArray>
#include <QString>

class QPrinter;

// The two ways the full listing leaves the program: a text file in the system's ANSI code page and
// a printout. Neither shows anything; each reports what went wrong so the window can say so.

// The listing's text in the ANSI code page that Chinese systems use (GBK), or the system's own
// code page on Windows.
[[nodiscard]] QByteArray encodeAnsi(const QString& text);

// What an output step did. message is empty when ok and otherwise a sentence for the user.
struct OutputResult {
    bool ok = false;
    QString message;
};

// Writes the listing and one more CR LF, encoded, replacing the file only once everything is on
// disk: a failure leaves any earlier file as it was.
[[nodiscard]] OutputResult saveListingFile(const QString& path, const QString& listing);

// Prints the listing on A4, one line per CR LF line, from 20 mm left and 25 mm down on every
// page, starting new pages as needed, and ends the document.
[[nodiscard]] OutputResult printListing(QPrinter& printer, const QString& listing);
