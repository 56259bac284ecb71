/*
 * Answers the window's questions with Qt's file, print, input and message dialogs, each giving
 * nullopt or false when the user cancels. The save question reuses and keeps its folder per
 * question kind, and names typed without a suffix get one from the chosen filter. The free
 * functions ask through any WindowDialogs, then write or print. They route a failure's message to
 * showError and return whether the output was made.
 */
#include "ui/window_dialogs.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

#include "storage/listing_file.h"
#include "storage/records_csv.h"
#include "ui/window_settings.h"
#include "ui/alarm_dialog.h"
#include "ui/listing_print.h"
#include "ui/publish_dialog.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace {

// A name typed without a suffix gets the one its filter names.
[[nodiscard]] QString withSuffix(const QString& fileName, const QString& suffix) {
    // A name that already has any suffix is left alone: "log.txt" under the CSV filter stays
    // "log.txt", while "log" becomes "log.csv". An empty name passes through unchanged.
    if (fileName.isEmpty() || !QFileInfo(fileName).suffix().isEmpty()) return fileName;
    return fileName + QLatin1Char('.') + suffix;
}

}  // namespace

QString QtWindowDialogs::saveFileFilters() {
    // The ";;" separator is how QFileDialog splits one string into several filters.
    return tr("文本文件 (*.txt)") + QStringLiteral(";;") + tr("CSV 文件 (*.csv)");
}

std::optional<QString> QtWindowDialogs::askSaveFileName(QWidget* parent) {
    QString filter;
    // The chosen filter comes back through the pointer, as the same translated text
    // saveFileFilters built; the CSV check below relies on it.
    QString fileName =
        QFileDialog::getSaveFileName(parent, tr("另存为"), keptFolder(FileQuestion::SaveListing),
                                     saveFileFilters(), &filter);
    if (fileName.isEmpty()) return std::nullopt;
    // The folder is kept before any suffix is added, since only the directory matters for it.
    keepFolderOf(FileQuestion::SaveListing, fileName);
    // The CSV filter with a bare name means CSV; the text filter writes the name as typed.
    if (filter.contains(QLatin1String("*.csv")))
        fileName = withSuffix(fileName, QStringLiteral("csv"));
    return fileName;
}

std::optional<QString> QtWindowDialogs::askRecordingFileName(QWidget* parent,
                                                             const QString& suggestedPath) {
    const QString fileName =
        QFileDialog::getSaveFileName(parent, tr("开始记录"), suggestedPath, tr("CSV 文件 (*.csv)"));
    if (fileName.isEmpty()) return std::nullopt;
    return withSuffix(fileName, QStringLiteral("csv"));
}

std::optional<QString> QtWindowDialogs::askReviewFileName(QWidget* parent) {
    QString folder = keptFolder(FileQuestion::Review);
    // With no kept folder, the dialog opens in the user's documents folder.
    if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString fileName = QFileDialog::getOpenFileName(
        parent, tr("打开记录"), folder,
        tr("CSV 文件 (*.csv)") + QStringLiteral(";;") + tr("所有文件 (*)"));
    if (fileName.isEmpty()) return std::nullopt;
    // An opened file is returned exactly as chosen, with no suffix added.
    return fileName;
}

std::optional<QString> QtWindowDialogs::askExportFileName(QWidget* parent, ExportKind kind,
                                                          const QString& suggestedPath) {
    // The kind picks the title, the filter and the added suffix together.
    const bool png = kind == ExportKind::Png;
    const QString fileName =
        QFileDialog::getSaveFileName(parent, png ? tr("导出图片") : tr("导出CSV"), suggestedPath,
                                     png ? tr("PNG 图片 (*.png)") : tr("CSV 文件 (*.csv)"));
    if (fileName.isEmpty()) return std::nullopt;
    return withSuffix(fileName, png ? QStringLiteral("png") : QStringLiteral("csv"));
}

void QtWindowDialogs::showAbout(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::about(parent, title, text);
}

bool QtWindowDialogs::askPrinter(QPrinter& printer, QWidget* parent) {
    QPrintDialog dialog(&printer, parent);
    // Only an accepted dialog lets the caller print; the dialog edits the printer in place.
    return dialog.exec() == QDialog::Accepted;
}

void QtWindowDialogs::showError(QWidget* parent, const QString& title, const QString& message) {
    QMessageBox::warning(parent, title, message);
}

bool saveListingWithDialog(WindowDialogs& dialogs, QWidget* parent, const QString& listing) {
    const std::optional<QString> path = dialogs.askSaveFileName(parent);
    if (!path) return false;
    // Only a failed result's message is shown, under the save title.
    const OutputResult result = saveListingFile(*path, listing);
    if (!result.ok) dialogs.showError(parent, WindowDialogs::tr("数据保存"), result.message);
    return result.ok;
}

bool saveRecordsWithDialog(WindowDialogs& dialogs, QWidget* parent, const QString& listing,
                           const StoredRecords& records) {
    const std::optional<QString> path = dialogs.askSaveFileName(parent);
    if (!path) return false;
    // The format follows the final name's suffix, case-insensitively. "DATA.CSV" gets the records,
    // while "data.txt" or a bare name saved under the text filter gets the listing.
    const bool csv =
        QFileInfo(*path).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0;
    // The CSV text is written as UTF-8 bytes, and the listing through the same writer
    // saveListingWithDialog uses.
    const OutputResult result = csv ? saveFileBytes(*path, recordsCsvText(records).toUtf8())
                                    : saveListingFile(*path, listing);
    if (!result.ok) dialogs.showError(parent, WindowDialogs::tr("数据保存"), result.message);
    return result.ok;
}

bool printListingWithDialog(WindowDialogs& dialogs, QPrinter& printer, QWidget* parent,
                            const QString& listing) {
    // A cancelled printer dialog returns false without printing or showing an error.
    if (!dialogs.askPrinter(printer, parent)) return false;
    const OutputResult result = printListing(printer, listing);
    if (!result.ok) dialogs.showError(parent, WindowDialogs::tr("数据打印"), result.message);
    return result.ok;
}

std::optional<WindowDialogs::PublishAnswer> QtWindowDialogs::askPublishSettings(
    QWidget* parent, const PublishSettings& current, bool passwordKept) {
    PublishDialog dialog(current, passwordKept, parent);
    // Only an accepted dialog yields an answer; rejecting it gives nullopt.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.answer();
}

std::optional<AlarmSettings> QtWindowDialogs::askAlarmSettings(QWidget* parent,
                                                               const AlarmSettings& current,
                                                               const QString& meterName) {
    // The meter's name goes to the dialog so it can say whose settings these are.
    AlarmSettingsDialog dialog(current, parent, meterName);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.settings();
}

std::optional<QString> QtWindowDialogs::askMeterName(QWidget* parent, const QString& current) {
    bool ok = false;
    const QString name =
        QInputDialog::getText(parent, tr("重命名仪表"), tr("仪表名称（留空则用端口名）："),
                              QLineEdit::Normal, current, &ok);
    // ok tells a cancel from an accepted empty name. An empty name is returned, which the prompt
    // says means the port's name.
    if (!ok) return std::nullopt;
    return name;
}
