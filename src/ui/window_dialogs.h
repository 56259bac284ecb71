#pragma once

#include "ui/alarm_settings.h"
#include "ui/publish_settings.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <optional>

struct StoredRecords;

class QPrinter;
class QWidget;

// Every question the window asks the user (save, print, the recording's file, publishing, the
// alarm settings, a meter's name), behind one small interface: the window owns a QtWindowDialogs
// unless it is given other answers (tests, remote control), so no modal dialog has to open where
// nobody can answer it.
class WindowDialogs {
    Q_DECLARE_TR_FUNCTIONS(WindowDialogs)  // the titles and messages speak the window's language
  public:
    virtual ~WindowDialogs() = default;
    // nullopt when the user cancels.
    virtual std::optional<QString> askSaveFileName(QWidget* parent) = 0;
    // false when the user cancels; the printer then must not be used.
    virtual bool askPrinter(QPrinter& printer, QWidget* parent) = 0;
    virtual void showError(QWidget* parent, const QString& title, const QString& message) = 0;

    // The file a recording goes to, offering suggestedPath; nullopt when the user cancels.
    virtual std::optional<QString> askRecordingFileName(QWidget* parent,
                                                        const QString& suggestedPath) = 0;
    // A recording to open for review; nullopt when the user cancels.
    virtual std::optional<QString> askReviewFileName(QWidget* parent) = 0;
    enum class ExportKind { Png, Csv };
    // Where an export of the trend goes; nullopt when the user cancels.
    virtual std::optional<QString> askExportFileName(QWidget* parent, ExportKind kind,
                                                     const QString& suggestedPath) = 0;
    virtual void showAbout(QWidget* parent, const QString& title, const QString& text) = 0;

    // The publishing settings as the user leaves them, and the password typed (none: the kept
    // one stays; empty: none is kept any more). Answers that ask nobody cancel.
    struct PublishAnswer {
        PublishSettings settings;
        std::optional<QByteArray> newPassword;
    };
    virtual std::optional<PublishAnswer> askPublishSettings(QWidget* parent,
                                                            const PublishSettings& current,
                                                            bool passwordKept) {
        (void)parent;
        (void)current;
        (void)passwordKept;
        return std::nullopt;
    }

    // The alarm settings as the user leaves them (limits that cannot work are refused in the
    // question itself); nullopt when cancelled. Answers that ask nobody cancel. With several
    // meters the question names the meter whose settings they are (meterName).
    virtual std::optional<AlarmSettings> askAlarmSettings(QWidget* parent,
                                                          const AlarmSettings& current,
                                                          const QString& meterName = {}) {
        (void)parent;
        (void)current;
        (void)meterName;
        return std::nullopt;
    }
    // A name for the meter now called current (视图 → 仪表 → 重命名...); nullopt: cancelled.
    virtual std::optional<QString> askMeterName(QWidget* parent, const QString& current) {
        (void)parent;
        (void)current;
        return std::nullopt;
    }
    // The PDF report's title and circuit label as typed, and its file (分析 → 导出报告...);
    // nullopt: cancelled. Answers that ask nobody cancel.
    struct ReportExportAnswer {
        QString title;
        QString circuit;
        QString path;
    };
    virtual std::optional<ReportExportAnswer> askReportExport(QWidget* parent,
                                                              const QString& suggestedPath) {
        (void)parent;
        (void)suggestedPath;
        return std::nullopt;
    }
};

// The real dialogs: a save-file dialog offering text and CSV, the printer dialog, file dialogs
// for recordings and exports, and message boxes.
class QtWindowDialogs : public WindowDialogs {
    Q_DECLARE_TR_FUNCTIONS(QtWindowDialogs)
  public:
    std::optional<QString> askSaveFileName(QWidget* parent) override;
    bool askPrinter(QPrinter& printer, QWidget* parent) override;
    void showError(QWidget* parent, const QString& title, const QString& message) override;
    std::optional<QString> askRecordingFileName(QWidget* parent,
                                                const QString& suggestedPath) override;
    std::optional<QString> askReviewFileName(QWidget* parent) override;
    std::optional<QString> askExportFileName(QWidget* parent, ExportKind kind,
                                             const QString& suggestedPath) override;
    void showAbout(QWidget* parent, const QString& title, const QString& text) override;
    std::optional<PublishAnswer> askPublishSettings(QWidget* parent, const PublishSettings& current,
                                                    bool passwordKept) override;
    std::optional<AlarmSettings> askAlarmSettings(QWidget* parent, const AlarmSettings& current,
                                                  const QString& meterName = {}) override;
    std::optional<QString> askMeterName(QWidget* parent, const QString& current) override;
    // In report_export_dialog.cpp.
    std::optional<ReportExportAnswer> askReportExport(QWidget* parent,
                                                      const QString& suggestedPath) override;

    // The filter list the save dialog offers, in the form QFileDialog takes it.
    [[nodiscard]] static QString saveFileFilters();
};

// Save and print as the buttons run them: ask, then write or print. A cancelled dialog leaves
// everything untouched; a failure is shown through the dialogs. True when the output was made.
bool saveListingWithDialog(WindowDialogs& dialogs, QWidget* parent, const QString& listing);
// The save button's save: a name ending in .csv gets the records as CSV (UTF-8), any other name
// the listing's text file exactly as saveListingWithDialog writes it.
bool saveRecordsWithDialog(WindowDialogs& dialogs, QWidget* parent, const QString& listing,
                           const StoredRecords& records);
bool printListingWithDialog(WindowDialogs& dialogs, QPrinter& printer, QWidget* parent,
                            const QString& listing);
