#pragma once

#include <QByteArray>
#include <QString>

// The full listing as a text file in the system's ANSI code page. Nothing is shown; what went wrong
// is reported so the caller can say so.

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

// Writes bytes as they are, with the same all-or-nothing replacement and messages.
[[nodiscard]] OutputResult saveFileBytes(const QString& path, const QByteArray& bytes);
