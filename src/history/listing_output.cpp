/*
 * Writes a text listing to a file or to a printer. Saving encodes the whole listing strictly in
 * the system code page (GBK outside Windows), then writes through QSaveFile so the target is
 * replaced only on commit, and turns each failure into a message that also says when an earlier
 * file stayed unchanged. Printing lays lines out on A4 portrait with fixed millimetre margins
 * converted to device dots, starting a new page when the next line would cross the bottom margin.
 * Both return an OutputResult with a success flag and a message.
 */
#include "history/listing_output.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringEncoder>
#include <QStringList>
#include <optional>

namespace {

constexpr double kLeftMarginMm = 20.0;
constexpr double kTopMarginMm = 25.0;
// The bottom keeps the top's margin so every page of a long listing looks the same.
constexpr double kBottomMarginMm = kTopMarginMm;

// Windows uses the system code page; elsewhere GBK is named explicitly.
[[nodiscard]] QStringEncoder ansiEncoder() {
#ifdef Q_OS_WIN
    return QStringEncoder(QStringEncoder::System);
#else
    return QStringEncoder("GBK");
#endif
}

// nullopt when the code page is missing or cannot hold every character: a file full of '?' is
// not a saved listing.
[[nodiscard]] std::optional<QByteArray> encodeAnsiStrictly(const QString& text) {
    QStringEncoder encoder = ansiEncoder();
    // Invalid when this Qt build has no such codec.
    if (!encoder.isValid()) return std::nullopt;
    QByteArray bytes = encoder.encode(text);
    // Set when any character has no form in the code page.
    if (encoder.hasError()) return std::nullopt;
    return bytes;
}

[[nodiscard]] QString fileErrorReason(const QFileDevice& file) {
    QString reason;
    switch (file.error()) {
        case QFileDevice::PermissionsError:
            reason = QStringLiteral("没有写入权限");
            break;
        case QFileDevice::OpenError:
            reason = QStringLiteral("无法在该位置创建文件");
            break;
        case QFileDevice::WriteError:
            reason = QStringLiteral("写入失败");
            break;
        case QFileDevice::ResourceError:
            reason = QStringLiteral("磁盘空间或系统资源不足");
            break;
        case QFileDevice::RenameError:
            reason = QStringLiteral("无法用新内容替换该文件");
            break;
        default:
            reason = QStringLiteral("无法写入该文件");
            break;
    }
    const QString detail = file.errorString();
    // A bare "Unknown error" adds nothing, so only a more specific system text is appended in
    // parentheses.
    if (!detail.isEmpty() && detail != QLatin1String("Unknown error")) {
        reason += QStringLiteral("（%1）").arg(detail);
    }
    return reason;
}

[[nodiscard]] OutputResult saveFailure(const QString& path, const QString& reason,
                                       bool earlierFileExisted) {
    // earlierFileExisted decides whether the message adds that the old file is unchanged.
    QString message = QStringLiteral("无法保存文件“%1”：%2。").arg(path, reason);
    if (earlierFileExisted) message += QStringLiteral("原有文件保持不变。");
    return {false, message};
}

[[nodiscard]] QString printerDescription(const QPrinter& printer) {
    // A PDF printer is described by its output file name, a real one by its printer name.
    if (printer.outputFormat() == QPrinter::PdfFormat) return printer.outputFileName();
    return printer.printerName();
}

[[nodiscard]] OutputResult printFailure(const QPrinter& printer, const QString& what) {
    return {false, QStringLiteral("无法打印到“%1”：%2。").arg(printerDescription(printer), what)};
}

[[nodiscard]] QStringList printedLines(const QString& listing) {
    // CRLF comes first in the alternation so it counts as one line end, not two: "a\r\nb\r\n"
    // splits into "a", "b", "".
    QStringList lines = listing.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    // The listing's own closing line end (and the empty line after it) would only start a blank
    // page when the text fills the last one exactly.
    while (!lines.isEmpty() && lines.constLast().isEmpty()) lines.removeLast();
    return lines;
}

}  // namespace

// Unlike encodeAnsiStrictly, neither an unavailable codec nor an unrepresentable character is
// checked here.
QByteArray encodeAnsi(const QString& text) {
    QStringEncoder encoder = ansiEncoder();
    return encoder.encode(text);
}

OutputResult saveListingFile(const QString& path, const QString& listing) {
    if (path.isEmpty()) return {false, QStringLiteral("没有文件名，数据没有保存。")};

    const QFileInfo target(path);
    // A folder is refused up front; earlierFileExisted is false because there is no file to keep.
    if (target.isDir()) return saveFailure(path, QStringLiteral("这是一个文件夹"), false);
    const bool earlierFileExisted = target.exists();
    // The saved file always ends with a CRLF line end.
    const std::optional<QByteArray> bytes = encodeAnsiStrictly(listing + QStringLiteral("\r\n"));
    if (!bytes) {
        return saveFailure(path, QStringLiteral("数据中有系统代码页无法表示的字符"),
                           earlierFileExisted);
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return saveFailure(path, fileErrorReason(file), earlierFileExisted);
    }
    // On a short write the reason is read before cancelWriting discards the temporary file,
    // leaving any earlier file in place.
    if (file.write(*bytes) != bytes->size()) {
        const QString reason = fileErrorReason(file);
        file.cancelWriting();
        return saveFailure(path, reason, earlierFileExisted);
    }
    // Only commit replaces the target, so a failure here still leaves the earlier file.
    if (!file.commit()) return saveFailure(path, fileErrorReason(file), earlierFileExisted);
    return {true, {}};
}

OutputResult printListing(QPrinter& printer, const QString& listing) {
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    // The margins are measured from the sheet's edge, not from the printer's printable area.
    printer.setFullPage(true);

    QPainter painter;
    // If painting cannot start, nothing is printed.
    if (!painter.begin(&printer)) return printFailure(printer, QStringLiteral("无法开始打印"));

    const QRectF sheetInDots = printer.paperRect(QPrinter::DevicePixel);
    const QRectF sheetInMm = printer.paperRect(QPrinter::Millimeter);
    // Example: A4 is 297 mm tall; at 1200 dots per inch that is about 14031 dots, so about 47.2
    // dots per mm and a 25 mm top margin of about 1181 dots.
    const double dotsPerMm = sheetInDots.height() / sheetInMm.height();
    const double left = kLeftMarginMm * dotsPerMm;
    const double top = kTopMarginMm * dotsPerMm;
    const double bottom = sheetInDots.height() - kBottomMarginMm * dotsPerMm;

    // Measured against the printer so line spacing comes out in printer dots, not screen pixels.
    const QFontMetricsF metrics(painter.font(), &printer);
    const double lineHeight = metrics.lineSpacing();

    double y = top;
    for (const QString& line : printedLines(listing)) {
        // The y > top test puts at least one line on each page, so a line taller than the usable
        // height cannot start blank page after blank page.
        if (y + lineHeight > bottom && y > top) {
            if (!printer.newPage()) {
                painter.end();
                return printFailure(printer, QStringLiteral("无法开始新的一页"));
            }
            y = top;
        }
        // drawText takes the baseline, so the ascent is added to reach the line's top at y.
        painter.drawText(QPointF(left, y + metrics.ascent()), line);
        y += lineHeight;
    }

    // A failure while finishing, or a printer left in its error state, reports the job as
    // incomplete.
    if (!painter.end() || printer.printerState() == QPrinter::Error) {
        return printFailure(printer, QStringLiteral("打印文档没有完成"));
    }
    return {true, {}};
}
