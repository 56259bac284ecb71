#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <memory>

class Form1;
class QLocalSocket;
class ScriptedHistoryDialogs;

// A line-based remote control of the running window over a local socket, for end-to-end tests
// and support scripts: `clampmeter --automation NAME`. One command per line, one JSON object
// per answer line. Commands:
//   text <Control>          caption or text of a control        {"ok":true,"text":"..."}
//   enabled <Control>       whether a control is enabled        {"ok":true,"enabled":true}
//   visible <Control>       the control's own visibility flag   {"ok":true,"visible":true}
//   click <Control>         clicks a button                     {"ok":true}
//   readout                 what the seven-segment display reads
//   {"ok":true,"digits":" 4.48","unit":"A","acdc":"AC","minus":false} curve samples with a value,
//   and the title  {"ok":true,"values":20,"title":"..."} answer-save <path>      the next save
//   dialogs answer <path> (or "cancel") answer-print <pdf>      the next printer dialogs print to
//   <pdf> (or "cancel")
// Dialogs are never shown while automation is on: unanswered ones count as cancelled.
class AutomationServer : public QObject {
  public:
    AutomationServer(Form1& form, std::shared_ptr<ScriptedHistoryDialogs> dialogs);
    bool listen(const QString& name, QString* error);
    [[nodiscard]] static QString readoutDigits(const Form1& form);

  private:
    QByteArray answer(const QString& line);
    void serve(QLocalSocket* socket);

    Form1& form_;
    std::shared_ptr<ScriptedHistoryDialogs> dialogs_;
    QLocalServer server_;
};
