#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QPrinter;
class QWidget;

// The questions that saving and printing ask the user, behind one small interface: the window
// owns a QtHistoryDialogs, and tests hand it a ScriptedHistoryDialogs so no modal dialog opens.
class HistoryDialogs {
  public:
    virtual ~HistoryDialogs() = default;
    // nullopt when the user cancels.
    virtual std::optional<QString> askSaveFileName(QWidget* parent) = 0;
    // false when the user cancels; the printer then must not be used.
    virtual bool askPrinter(QPrinter& printer, QWidget* parent) = 0;
    virtual void showError(QWidget* parent, const QString& title, const QString& message) = 0;
};

// The real dialogs: a save-file dialog with the "All Files (*.*)" and "Text (*.txt)" filters, the
// printer dialog and a warning box.
class QtHistoryDialogs : public HistoryDialogs {
  public:
    std::optional<QString> askSaveFileName(QWidget* parent) override;
    bool askPrinter(QPrinter& printer, QWidget* parent) override;
    void showError(QWidget* parent, const QString& title, const QString& message) override;

    // The filter list the save dialog offers, in the form QFileDialog takes it.
    [[nodiscard]] static QString saveFileFilters();
};

// Answers set beforehand by a test; remembers what it was asked and every error it was told to
// show, so a test can check that a failure reached the user.
class ScriptedHistoryDialogs : public HistoryDialogs {
  public:
    struct ShownError {
        QString title;
        QString message;
    };

    std::optional<QString> saveFileName;  // nullopt answers as a cancelled dialog
    bool printerAccepted = true;
    // When set, an accepted printer dialog prints to this PDF file, as "print to file" would.
    std::optional<QString> pdfOutputPath;

    int saveFileQuestions = 0;
    int printerQuestions = 0;
    QList<ShownError> shownErrors;

    std::optional<QString> askSaveFileName(QWidget* parent) override;
    bool askPrinter(QPrinter& printer, QWidget* parent) override;
    void showError(QWidget* parent, const QString& title, const QString& message) override;
};

// Save and print as the buttons run them: ask, then write or print. A cancelled dialog leaves
// everything untouched; a failure is shown through the dialogs. True when the output was made.
bool saveListingWithDialog(HistoryDialogs& dialogs, QWidget* parent, const QString& listing);
bool printListingWithDialog(HistoryDialogs& dialogs, QPrinter& printer, QWidget* parent,
                            const QString& listing);
