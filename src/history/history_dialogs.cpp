/*
 * Implements the dialog sets and the save and print flows built on them. QtHistoryDialogs opens
 * real modal dialogs; ScriptedHistoryDialogs counts each question, returns the answers a test set
 * and keeps every error it is given. saveListingWithDialog and printListingWithDialog ask first
 * and only then call saveListingFile or printListing, passing a failure message to showError under
 * a fixed title.
 */
#include "history/history_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

#include "history/listing_output.h"

QString QtHistoryDialogs::saveFileFilters() {
    return QStringLiteral("All Files (*.*);;Text (*.txt)");
}

std::optional<QString> QtHistoryDialogs::askSaveFileName(QWidget* parent) {
    const QString fileName = QFileDialog::getSaveFileName(parent, QStringLiteral("另存为"),
                                                          QString(), saveFileFilters());
    // A cancelled dialog gives an empty name, which becomes nullopt.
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

std::optional<QString> ScriptedHistoryDialogs::askSaveFileName(QWidget*) {
    ++saveFileQuestions;
    return saveFileName;
}

bool ScriptedHistoryDialogs::askPrinter(QPrinter& printer, QWidget*) {
    ++printerQuestions;
    // Redirects to a PDF only when the scripted answer accepts and a path was set; otherwise the
    // printer is left as the caller built it.
    if (printerAccepted && pdfOutputPath) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(*pdfOutputPath);
    }
    return printerAccepted;
}

void ScriptedHistoryDialogs::showError(QWidget*, const QString& title, const QString& message) {
    shownErrors.append({title, message});
}

bool saveListingWithDialog(HistoryDialogs& dialogs, QWidget* parent, const QString& listing) {
    const std::optional<QString> path = dialogs.askSaveFileName(parent);
    // Cancelling writes nothing and shows no error.
    if (!path) return false;
    const OutputResult result = saveListingFile(*path, listing);
    if (!result.ok) dialogs.showError(parent, QStringLiteral("数据保存"), result.message);
    return result.ok;
}

bool printListingWithDialog(HistoryDialogs& dialogs, QPrinter& printer, QWidget* parent,
                            const QString& listing) {
    // A declined printer dialog returns before the printer is used.
    if (!dialogs.askPrinter(printer, parent)) return false;
    const OutputResult result = printListing(printer, listing);
    if (!result.ok) dialogs.showError(parent, QStringLiteral("数据打印"), result.message);
    return result.ok;
}
