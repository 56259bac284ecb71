#pragma once
// The window's dialogs answered by the test: no modal dialog opens, and the test can see what
// was asked and every error the window showed.

#include "ui/window_dialogs.h"

#include <QList>
#include <QPrinter>
#include <QString>
#include <QStringList>
#include <optional>

class ScriptedDialogs : public WindowDialogs {
  public:
    struct ShownError {
        QString title;
        QString message;
    };

    std::optional<QString> saveFileName;  // nullopt answers as a cancelled dialog
    bool printerAccepted = true;
    // When set, an accepted printer dialog prints to this PDF file, as "print to file" would.
    std::optional<QString> pdfOutputPath;

    std::optional<QString> recordingFileName;  // nullopt answers as cancelled
    std::optional<QString> reviewFileName;
    std::optional<QString> exportFileName;

    int saveFileQuestions = 0;
    int printerQuestions = 0;
    int recordingQuestions = 0;
    QString suggestedRecordingPath;  // what the last recording question offered
    QList<ShownError> shownErrors;
    QList<ShownError> shownAbouts;

    std::optional<PublishAnswer> publishAnswer;  // nullopt answers as cancelled
    int publishQuestions = 0;
    bool passwordKeptWhenAsked = false;  // what the last publishing question was told

    std::optional<AlarmSettings> alarmAnswer;  // nullopt answers as cancelled
    std::optional<QString> meterNameAnswer;     // nullopt answers as cancelled
    QStringList meterNameQuestions;             // the current name each question showed
    int alarmQuestions = 0;
    AlarmSettings alarmsWhenAsked;  // what the last alarm question offered
    std::optional<ReportExportAnswer> reportExportAnswer;  // nullopt answers as cancelled
    QString suggestedReportPath;                           // what the last export question offered

    std::optional<QString> askSaveFileName(QWidget*) override {
        ++saveFileQuestions;
        return saveFileName;
    }
    bool askPrinter(QPrinter& printer, QWidget*) override {
        ++printerQuestions;
        if (printerAccepted && pdfOutputPath) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(*pdfOutputPath);
        }
        return printerAccepted;
    }
    void showError(QWidget*, const QString& title, const QString& message) override {
        shownErrors.append({title, message});
    }
    std::optional<QString> askRecordingFileName(QWidget*, const QString& suggested) override {
        ++recordingQuestions;
        suggestedRecordingPath = suggested;
        return recordingFileName;
    }
    std::optional<QString> askReviewFileName(QWidget*) override { return reviewFileName; }
    std::optional<QString> askExportFileName(QWidget*, ExportKind, const QString&) override {
        return exportFileName;
    }
    void showAbout(QWidget*, const QString& title, const QString& text) override {
        shownAbouts.append({title, text});
    }
    std::optional<PublishAnswer> askPublishSettings(QWidget*, const PublishSettings&,
                                                    bool passwordKept) override {
        ++publishQuestions;
        passwordKeptWhenAsked = passwordKept;
        return publishAnswer;
    }
    std::optional<QString> askMeterName(QWidget*, const QString& current) override {
        meterNameQuestions.append(current);
        return meterNameAnswer;
    }
    std::optional<AlarmSettings> askAlarmSettings(QWidget*, const AlarmSettings& current,
                                                  const QString& = {}) override {
        ++alarmQuestions;
        alarmsWhenAsked = current;
        return alarmAnswer;
    }
    std::optional<ReportExportAnswer> askReportExport(QWidget*, const QString& suggested) override {
        suggestedReportPath = suggested;
        return reportExportAnswer;
    }
};
