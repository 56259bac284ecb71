#pragma once

#include "storage/listing_file.h"

#include <QString>

class QPrinter;

// Prints the listing on A4, one line per CR LF line, from 20 mm left and 25 mm down on every
// page, starting new pages as needed, and ends the document.
[[nodiscard]] OutputResult printListing(QPrinter& printer, const QString& listing);
