#pragma once

#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// A4 pages written from the top down: headings, paragraphs, tables and charts, each placed below
// the last and moved to a new page when it would not fit. Lengths are in millimetres; the painter
// works in the writer's own units (mm() converts).
class PdfPages {
  public:
    // families: the faces tried in turn for every text (the first with the glyphs wins).
    PdfPages(QPdfWriter& writer, const QStringList& families, const QString& footer);
    ~PdfPages();
    PdfPages(const PdfPages&) = delete;
    PdfPages& operator=(const PdfPages&) = delete;

    [[nodiscard]] double mm(double millimetres) const { return millimetres * unitsPerMm_; }
    [[nodiscard]] QFont font(double points, bool bold = false) const;
    [[nodiscard]] QPainter& painter() { return painter_; }
    [[nodiscard]] double contentWidthMm() const { return kWidthMm - kLeftMm - kRightMm; }

    void title(const QString& text);
    void heading(const QString& text);
    void paragraph(const QString& text, double points = 9);
    // Label and value pairs, the labels in a column of their own.
    void facts(const std::vector<std::pair<QString, QString>>& pairs);
    // The first row is the header, repeated on every page the table runs over. A column is
    // right-aligned when its rightAligned entry says so (figures).
    void table(const std::vector<QStringList>& rows, const std::vector<bool>& rightAligned);
    // A block of heightMm painted by paint into the rectangle it gets (in the painter's units).
    void block(double heightMm, const std::function<void(const QRectF&)>& paint);
    void space(double millimetres) { y_ += millimetres; }
    // A new page unless the next heightMm still fit on this one.
    void keep(double heightMm);

  private:
    static constexpr double kWidthMm = 210;
    static constexpr double kHeightMm = 297;
    static constexpr double kLeftMm = 18;
    static constexpr double kRightMm = 18;
    static constexpr double kTopMm = 16;
    static constexpr double kBottomMm = 18;

    void newPage();
    void drawFooter();
    [[nodiscard]] double textWidthMm(const QString& text, const QFont& font);
    [[nodiscard]] double textHeightMm(const QString& text, const QFont& font, double widthMm);

    QPdfWriter& writer_;
    QPainter painter_;
    QStringList families_;
    QString footer_;
    double unitsPerMm_ = 1;
    double y_ = kTopMm;  // where the next thing goes, from the page's top
    int page_ = 1;
};
