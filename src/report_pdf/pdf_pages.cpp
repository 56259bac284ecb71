/*
 * Lays out an A4 PDF from the top down with one QPainter on the given writer, keeping a running
 * position y_ in millimetres and a page number. Each block (title, heading, paragraph, facts,
 * table, block) measures its height first, calls keep() so it moves to a fresh page when it would
 * cross the bottom margin, draws at y_, then advances y_ by its height plus a gap. newPage()
 * resets y_ to the top margin and draws that page's footer; the constructor draws the first page's
 * footer. The painter stays active from construction until the destructor ends it.
 */
#include "report_pdf/pdf_pages.h"

#include <QPageSize>
#include <algorithm>

namespace {

constexpr int kResolution = 600;  // dots per inch: fine enough for hairlines and small text
// Padding on each side of a table cell, so a column is 3.2 mm wider than its widest text.
constexpr double kCellPadMm = 1.6;
const QColor kRule(150, 150, 150);
const QColor kStripe(242, 242, 242);

}  // namespace

PdfPages::PdfPages(QPdfWriter& writer, const QStringList& families, const QString& footer)
    : writer_(writer), families_(families), footer_(footer) {
    writer_.setPageSize(QPageSize(QPageSize::A4));
    // No writer margins: coordinates count from the paper's edge, and the kLeftMm, kTopMm and
    // other constants give the margins instead.
    writer_.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer_.setResolution(kResolution);
    // At 600 dpi one millimetre is 600 / 25.4 ≈ 23.6 writer units; mm() multiplies by this, so
    // every length below is written in millimetres.
    unitsPerMm_ = kResolution / 25.4;
    painter_.begin(&writer_);
    painter_.setRenderHint(QPainter::Antialiasing);
    // page_ starts at 1, so the first page's footer shows 1; later footers are drawn by newPage().
    drawFooter();
}

PdfPages::~PdfPages() {
    painter_.end();
}

QFont PdfPages::font(double points, bool bold) const {
    QFont f;
    f.setFamilies(families_);
    f.setPointSizeF(points);
    f.setBold(bold);
    // No ligatures (fi, fl) where the script does not need them: the PDF's text then copies and
    // searches as it was written.
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

double PdfPages::textWidthMm(const QString& text, const QFont& font) {
    painter_.setFont(font);
    // A rectangle four page widths wide with no wrap flag, so the result is the text's single-line
    // width, converted back to millimetres.
    return painter_.boundingRect(QRectF(0, 0, mm(kWidthMm * 4), mm(kHeightMm)), Qt::AlignLeft, text)
               .width() /
           unitsPerMm_;
}

double PdfPages::textHeightMm(const QString& text, const QFont& font, double widthMm) {
    painter_.setFont(font);
    // Wrapped at widthMm; the bounding rectangle is the wrapped text's own size, so its height is
    // how much the text needs.
    const QRectF bounds = painter_.boundingRect(QRectF(0, 0, mm(widthMm), mm(kHeightMm)),
                                                Qt::TextWordWrap | Qt::AlignLeft, text);
    return bounds.height() / unitsPerMm_;
}

void PdfPages::newPage() {
    writer_.newPage();
    ++page_;
    y_ = kTopMm;
    drawFooter();
}

void PdfPages::keep(double heightMm) {
    // Only moves when not already at the top: a block taller than a page is drawn from the top
    // instead of starting page after page. Example: y_ 250 and height 40 give 290, past 297 − 18 =
    // 279, so a new page starts.
    if (y_ + heightMm > kHeightMm - kBottomMm && y_ > kTopMm) newPage();
}

void PdfPages::drawFooter() {
    // Saved and restored because newPage() can run in the middle of a table, and the footer's font
    // and pen must not carry into the rows drawn after it.
    painter_.save();
    painter_.setFont(font(7));
    painter_.setPen(QColor(90, 90, 90));
    // A 5 mm line starting 6 mm below the bottom margin's edge (297 − 18 + 6 = 285 mm), inside the
    // margin, with the footer text on the left and the page number on the right.
    const QRectF line(mm(kLeftMm), mm(kHeightMm - kBottomMm + 6), mm(contentWidthMm()), mm(5));
    painter_.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, footer_);
    painter_.drawText(line, Qt::AlignRight | Qt::AlignVCenter, QString::number(page_));
    painter_.restore();
}

void PdfPages::title(const QString& text) {
    const QFont f = font(16, true);
    const double height = textHeightMm(text, f, contentWidthMm());
    keep(height);
    painter_.setFont(f);
    painter_.setPen(Qt::black);
    painter_.drawText(QRectF(mm(kLeftMm), mm(y_), mm(contentWidthMm()), mm(height)),
                      Qt::TextWordWrap | Qt::AlignLeft, text);
    // 3 mm of space under the title.
    y_ += height + 3;
}

void PdfPages::heading(const QString& text) {
    const QFont f = font(11.5, true);
    const double height = textHeightMm(text, f, contentWidthMm());
    // A heading never ends a page: keep room for a paragraph and a short table under it.
    keep(height + 5 + 40);
    // 4 mm above the heading is added only after keep(), so a heading that opens a page sits at 20
    // mm.
    y_ += 4;
    painter_.setFont(f);
    painter_.setPen(QColor(20, 50, 110));
    painter_.drawText(QRectF(mm(kLeftMm), mm(y_), mm(contentWidthMm()), mm(height)),
                      Qt::TextWordWrap | Qt::AlignLeft, text);
    y_ += height + 0.6;
    // A 0.25 mm rule across the content width, 0.6 mm under the heading's text, then 1.8 mm before
    // what follows.
    painter_.setPen(QPen(QColor(20, 50, 110), mm(0.25)));
    painter_.drawLine(QPointF(mm(kLeftMm), mm(y_)),
                      QPointF(mm(kLeftMm + contentWidthMm()), mm(y_)));
    y_ += 1.8;
}

void PdfPages::paragraph(const QString& text, double points) {
    const QFont f = font(points);
    const double height = textHeightMm(text, f, contentWidthMm());
    keep(height);
    painter_.setFont(f);
    painter_.setPen(Qt::black);
    painter_.drawText(QRectF(mm(kLeftMm), mm(y_), mm(contentWidthMm()), mm(height)),
                      Qt::TextWordWrap | Qt::AlignLeft, text);
    y_ += height + 1.2;
}

void PdfPages::facts(const std::vector<std::pair<QString, QString>>& pairs) {
    const QFont labelFont = font(9, true);
    const QFont valueFont = font(9);
    double labelMm = 0;
    // The label column is the widest bold label plus 3 mm, but never more than a third of the 174
    // mm content width (58 mm); longer labels wrap.
    for (const auto& pair : pairs) labelMm = std::max(labelMm, textWidthMm(pair.first, labelFont));
    labelMm = std::min(labelMm + 3, contentWidthMm() / 3);
    const double valueMm = contentWidthMm() - labelMm;
    for (const auto& [label, value] : pairs) {
        // The label wraps 1 mm short of its column to leave a gap before the value; the row is as
        // tall as the taller of the two wrapped texts.
        const double height = std::max(textHeightMm(label, labelFont, labelMm - 1),
                                       textHeightMm(value, valueFont, valueMm));
        keep(height);
        painter_.setPen(Qt::black);
        painter_.setFont(labelFont);
        painter_.drawText(QRectF(mm(kLeftMm), mm(y_), mm(labelMm - 1), mm(height)),
                          Qt::TextWordWrap | Qt::AlignLeft, label);
        painter_.setFont(valueFont);
        painter_.drawText(QRectF(mm(kLeftMm + labelMm), mm(y_), mm(valueMm), mm(height)),
                          Qt::TextWordWrap | Qt::AlignLeft, value);
        y_ += height + 0.4;
    }
    y_ += 1;
}

void PdfPages::table(const std::vector<QStringList>& rows, const std::vector<bool>& rightAligned) {
    if (rows.empty()) return;
    // The header row sets the column count: a row with fewer cells leaves its later columns empty,
    // and cells past the count are not drawn.
    const std::size_t columns = std::size_t(rows.front().size());
    // The largest of 8.5, 7.5 and 6.5 points in which the table fits the page's width, its
    // headers on one line if they can be; else wrapped at their blanks, so that only a header's
    // longest word counts.
    std::vector<double> widths;
    QFont bodyFont, headFont;
    // Sets bodyFont, headFont and widths as it measures, so whichever call runs last leaves its
    // fonts and widths in place for drawing.
    const auto fits = [&](double points, bool wrapHeaders) {
        bodyFont = font(points);
        headFont = font(points, true);
        widths.assign(columns, 0);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            for (std::size_t c = 0; c < columns && c < std::size_t(rows[r].size()); ++c) {
                const QString& cell = rows[r][qsizetype(c)];
                double width = 0;
                if (r > 0) {
                    width = textWidthMm(cell, bodyFont);
                } else if (!wrapHeaders) {
                    width = textWidthMm(cell, headFont);
                } else {
                    for (const QString& word : cell.split(QLatin1Char(' ')))
                        width = std::max(width, textWidthMm(word, headFont));
                }
                widths[c] = std::max(widths[c], width + 2 * kCellPadMm);
            }
        }
        double total = 0;
        for (const double w : widths) total += w;
        return total <= contentWidthMm();
    };
    (void)(fits(8.5, false) || fits(8.5, true) || fits(7.5, true) || fits(6.5, true));
    const auto rowHeight = [&](const QStringList& row, const QFont& f) {
        double height = 0;
        for (std::size_t c = 0; c < columns && c < std::size_t(row.size()); ++c) {
            height = std::max(
                height, textHeightMm(row[qsizetype(c)], f, widths[c] - 2 * kCellPadMm + 0.01));
        }
        return height + 1.0;
    };
    const auto drawRow = [&](const QStringList& row, const QFont& f, double height, bool header,
                             bool stripe) {
        double x = kLeftMm;
        double total = 0;
        for (const double w : widths) total += w;
        // The stripe spans the sum of the column widths; body rows 2, 4, … are shaded and row 1 is
        // plain.
        if (stripe) painter_.fillRect(QRectF(mm(x), mm(y_), mm(total), mm(height)), kStripe);
        painter_.setFont(f);
        painter_.setPen(Qt::black);
        for (std::size_t c = 0; c < columns && c < std::size_t(row.size()); ++c) {
            const Qt::Alignment align =
                (c < rightAligned.size() && rightAligned[c] ? Qt::AlignRight : Qt::AlignLeft) |
                (header ? Qt::AlignBottom : Qt::AlignVCenter);
            painter_.drawText(QRectF(mm(x + kCellPadMm), mm(y_ + 0.5),
                                     mm(widths[c] - 2 * kCellPadMm + 0.01), mm(height - 1.0)),
                              align | Qt::TextWordWrap, row[qsizetype(c)]);
            x += widths[c];
        }
        y_ += height;
        if (header) {
            painter_.setPen(QPen(kRule, mm(0.2)));
            painter_.drawLine(QPointF(mm(kLeftMm), mm(y_)), QPointF(mm(kLeftMm + total), mm(y_)));
        }
    };
    const double headHeight = rowHeight(rows.front(), headFont);
    // A short table stays on one page; a long one starts with its header and a row at least.
    double wholeHeight = headHeight;
    for (std::size_t r = 1; r < rows.size(); ++r) wholeHeight += rowHeight(rows[r], bodyFont);
    // A table under 90 mm is kept whole on one page; a longer one needs room only for its header
    // and first body row (the header counts twice when it is the only row).
    keep(wholeHeight < 90
             ? wholeHeight
             : headHeight + rowHeight(rows.size() > 1 ? rows[1] : rows.front(), bodyFont));
    drawRow(rows.front(), headFont, headHeight, true, false);
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const double height = rowHeight(rows[r], bodyFont);
        // Each row checks the bottom itself; after a break the header is drawn again at the new
        // page's top.
        if (y_ + height > kHeightMm - kBottomMm) {
            newPage();
            drawRow(rows.front(), headFont, headHeight, true, false);
        }
        drawRow(rows[r], bodyFont, height, false, r % 2 == 0);
    }
    // 2 mm of space after the table.
    y_ += 2;
}

void PdfPages::block(double heightMm, const std::function<void(const QRectF&)>& paint) {
    keep(heightMm);
    // Saved and restored around the callback, so it can change pen, font or clip without affecting
    // later blocks.
    painter_.save();
    paint(QRectF(mm(kLeftMm), mm(y_), mm(contentWidthMm()), mm(heightMm)));
    painter_.restore();
    y_ += heightMm + 1.5;
}
