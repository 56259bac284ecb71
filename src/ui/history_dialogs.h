#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <optional>

class QPrinter;
class QWidget;

// The questions that saving and printing ask the user, behind one small interface: the window
// owns a QtHistoryDialogs unless it is given other answers (tests, remote control), so no modal
// dialog has to open where nobody can answer it.
class HistoryDialogs {
    Q_DECLARE_TR_FUNCTIONS(HistoryDialogs)  // the titles and messages speak the window's language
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

// Save and print as the buttons run them: ask, then write or print. A cancelled dialog leaves
// everything untouched; a failure is shown through the dialogs. True when the output was made.
bool saveListingWithDialog(HistoryDialogs& dialogs, QWidget* parent, const QString& listing);
bool printListingWithDialog(HistoryDialogs& dialogs, QPrinter& printer, QWidget* parent,
                            const QString& listing);
