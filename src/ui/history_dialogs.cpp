/*
 * Implements the Qt dialogs behind HistoryDialogs and the two helpers that save or print a
 * listing. Each helper asks through the dialogs first, then writes or prints, and reports any
 * failure through showError with a title of its own.
 */
#include "ui/history_dialogs.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

#include "core/listing_file.h"
#include "ui/listing_print.h"

QString QtHistoryDialogs::saveFileFilters() {
    return QStringLiteral("All Files (*.*);;Text (*.txt)");
}

std::optional<QString> QtHistoryDialogs::askSaveFileName(QWidget* parent) {
    const QString fileName = QFileDialog::getSaveFileName(parent, HistoryDialogs::tr("另存为"),
                                                          QString(), saveFileFilters());
    // A cancelled dialog returns an empty name, which becomes nullopt.
    if (fileName.isEmpty()) return std::nullopt;
    return fileName;
}

bool QtHistoryDialogs::askPrinter(QPrinter& printer, QWidget* parent) {
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

void QtHistoryDialogs::showError(QWidget* parent, const QString& title, const QString& message) {
    QMessageBox::warning(parent, title, message);
}

bool saveListingWithDialog(HistoryDialogs& dialogs, QWidget* parent, const QString& listing) {
    const std::optional<QString> path = dialogs.askSaveFileName(parent);
    // A cancel returns false before any file is touched.
    if (!path) return false;
    const OutputResult result = saveListingFile(*path, listing);
    // The error text comes from the result, so the user sees why the save failed.
    if (!result.ok) dialogs.showError(parent, HistoryDialogs::tr("数据保存"), result.message);
    return result.ok;
}

bool printListingWithDialog(HistoryDialogs& dialogs, QPrinter& printer, QWidget* parent,
                            const QString& listing) {
    // A declined printer dialog returns false before anything is printed.
    if (!dialogs.askPrinter(printer, parent)) return false;
    const OutputResult result = printListing(printer, listing);
    if (!result.ok) dialogs.showError(parent, HistoryDialogs::tr("数据打印"), result.message);
    return result.ok;
}
