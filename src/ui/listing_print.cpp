#include "ui/listing_print.h"

#include "ui/controls.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <QStringList>

namespace {

// The messages speak the window's language; the printed text never changes with it.
struct ListingPrint {
    Q_DECLARE_TR_FUNCTIONS(ListingPrint)
};

constexpr double kLeftMarginMm = 20.0;
constexpr double kTopMarginMm = 25.0;
// The bottom keeps the top's margin so every page of a long listing looks the same.
constexpr double kBottomMarginMm = kTopMarginMm;

[[nodiscard]] QString printerDescription(const QPrinter& printer) {
    if (printer.outputFormat() == QPrinter::PdfFormat) return printer.outputFileName();
    return printer.printerName();
}

[[nodiscard]] OutputResult printFailure(const QPrinter& printer, const QString& what) {
    return {false, ListingPrint::tr("无法打印到“%1”：%2。").arg(printerDescription(printer), what)};
}

[[nodiscard]] QStringList printedLines(const QString& listing) {
    QStringList lines = listing.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    // The listing's own closing line end (and the empty line after it) would only start a blank
    // page when the text fills the last one exactly.
    while (!lines.isEmpty() && lines.constLast().isEmpty()) lines.removeLast();
    return lines;
}

}  // namespace

OutputResult printListing(QPrinter& printer, const QString& listing) {
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    // The margins are measured from the sheet's edge, not from the printer's printable area.
    printer.setFullPage(true);

    QPainter painter;
    if (!painter.begin(&printer)) return printFailure(printer, ListingPrint::tr("无法开始打印"));

    const QRectF sheetInDots = printer.paperRect(QPrinter::DevicePixel);
    const QRectF sheetInMm = printer.paperRect(QPrinter::Millimeter);
    const double dotsPerMm = sheetInDots.height() / sheetInMm.height();
    const double left = kLeftMarginMm * dotsPerMm;
    const double top = kTopMarginMm * dotsPerMm;
    const double bottom = sheetInDots.height() - kBottomMarginMm * dotsPerMm;

    // The history page's face: its half-width Latin letters line the columns up as on screen,
    // where a proportional face leaves the right column ragged.
    painter.setFont(songFont(painter.font().pointSizeF(), false));
    const QFontMetricsF metrics(painter.font(), &printer);
    const double lineHeight = metrics.lineSpacing();

    double y = top;
    for (const QString& line : printedLines(listing)) {
        if (y + lineHeight > bottom && y > top) {
            if (!printer.newPage()) {
                painter.end();
                return printFailure(printer, ListingPrint::tr("无法开始新的一页"));
            }
            y = top;
        }
        painter.drawText(QPointF(left, y + metrics.ascent()), line);
        y += lineHeight;
    }

    if (!painter.end() || printer.printerState() == QPrinter::Error) {
        return printFailure(printer, ListingPrint::tr("打印文档没有完成"));
    }
    return {true, {}};
}
