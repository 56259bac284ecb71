#pragma once

#include "app/local_line_server.h"

#include <QObject>
#include <QString>
#include <memory>

#include "ui/window_dialogs.h"

#include <optional>

class MainWindow;

// Save and print answered by the remote controller instead of a person: the next save writes to
// the path it gave, the next print goes to the PDF it gave; unanswered ones count as cancelled.
class RemoteAnsweredDialogs : public WindowDialogs {
  public:
    std::optional<QString> saveFileName;
    bool printerAccepted = false;
    std::optional<QString> pdfOutputPath;

    // Answered once each: the recording, review and export questions take the path a command
    // gave and then count as cancelled again.
    std::optional<QString> recordingFileName;
    std::optional<QString> reviewFileName;
    std::optional<QString> exportFileName;
    QString lastError;  // the last message shown, for the controller to read back

    std::optional<QString> askSaveFileName(QWidget* parent) override;
    bool askPrinter(QPrinter& printer, QWidget* parent) override;
    void showError(QWidget* parent, const QString& title, const QString& message) override;
    std::optional<QString> askRecordingFileName(QWidget* parent,
                                                const QString& suggestedPath) override;
    std::optional<QString> askReviewFileName(QWidget* parent) override;
    std::optional<QString> askExportFileName(QWidget* parent, ExportKind kind,
                                             const QString& suggestedPath) override;
    void showAbout(QWidget* parent, const QString& title, const QString& text) override;
};

// A line-based remote control of the running window over a local socket, for end-to-end tests
// and support scripts: `clampmeter --automation NAME`. One command per line, one JSON object
// per answer line. Commands:
// Controls are named by role (realtimeButton, historyButton, linkLabel, pageBox, ...).
//   text <Control>          caption or text of a control        {"ok":true,"text":"..."}
//   enabled <Control>       whether a control is enabled        {"ok":true,"enabled":true}
//   visible <Control>       the control's own visibility flag   {"ok":true,"visible":true}
//   click <Control>         clicks a button                     {"ok":true}
//   listing                 the full listing that save and print use  {"ok":true,"text":"..."}
//   readout                 what the seven-segment display reads
//   {"ok":true,"digits":" 4.48","unit":"A","acdc":"AC","minus":false} curve samples with a value,
//   and the title  {"ok":true,"values":20,"title":"..."} answer-save <path>      the next save
//   dialogs answer <path> (or "cancel") answer-print <pdf>      the next printer dialogs print to
//   <pdf> (or "cancel")
//   record <path>           starts recording into <path>        {"ok":true} or the error
//   stop-recording          stops it
//   recording               {"ok":true,"active":true,"rows":12,"path":"..."}
//   trend                   opens the trend view
//   trend-state             {"ok":true,"points":N,"reviewing":false,"following":true,"loading":
//                           false,"count":N,"unmeasured":0,"min":..,"max":..,"mean":..,
//                           "from":s,"to":s,"title":"..."}
//   open-recording <path>   reads <path> into the trend for review (in the background)
//   trend-zoom <factor>     zooms the time axis about its centre (<1 zooms in)
//   trend-range <from> <to> shows that time (seconds since the epoch), as a drag would
//   trend-show-all          shows everything and follows the newest again
//   trend-lines on|off      the min / max / mean lines
//   export-png <path>, export-csv <path>   the trend's visible range
//   alarms <high|-> [<low|->]  alarm limits in amperes for this run (the kept ones stay)
//   alarm-state             {"ok":true,"text":"报警：...","alarms":N}: what the frames say, and
//                           how many alarms the list holds
//   meters                  {"ok":true,"several":bool,"viewed":N,"linked":N,"names":[...]}: the
//                           meters read (names with several meters on) and the one shown
//   view-meter <index>      the views show that meter of several
//   trigger <action>        triggers a menu action by name (saveAction, trendAction, ...)
//   last-error              the last message a dialog would have shown
// Dialogs are never shown while automation is on: unanswered ones count as cancelled.
// The socket is served on Qt Core and POSIX alone (LocalLineServer), so the window never loads a
// network library. listen() refuses a name that another running program answers on, and a path
// that names anything but a socket (an existing file there is never removed); the socket file goes
// when the server does (the program ends, SIGTERM included). At most kMaxClients are served at
// once: one more is told so and closed, and the server goes on serving the others. A client that
// sends commands without reading the answers is dropped once kMaxPendingBytes of them wait for it.
class AutomationServer : public QObject {
  public:
    // A command line longer than this drops the connection.
    static constexpr qint64 kMaxLineBytes = 4096;
    // A controller or two and a support script; far below any limit on open files.
    static constexpr int kMaxClients = 8;
    // Answers waiting to be read by one client: far more than any exchange of commands needs.
    static constexpr qint64 kMaxPendingBytes = 1024 * 1024;

    AutomationServer(MainWindow& window, std::shared_ptr<RemoteAnsweredDialogs> dialogs);
    bool listen(const QString& name, QString* error);
    [[nodiscard]] static QString readoutDigits(const MainWindow& window);

  private:
    QByteArray answer(const QString& line);

    MainWindow& window_;
    std::shared_ptr<RemoteAnsweredDialogs> dialogs_;
    LocalLineServer server_;
};
