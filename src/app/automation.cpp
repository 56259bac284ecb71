#include "app/automation.h"

#include "core/segments.h"
#include "ui/curve_chart.h"
#include "ui/history_panel.h"
#include "ui/main_window.h"
#include "ui/readout_widget.h"

#include <QAbstractButton>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocalSocket>
#include <cstdio>

#include <QPrinter>

std::optional<QString> RemoteAnsweredDialogs::askSaveFileName(QWidget*) {
    return saveFileName;
}

bool RemoteAnsweredDialogs::askPrinter(QPrinter& printer, QWidget*) {
    if (printerAccepted && pdfOutputPath) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(*pdfOutputPath);
    }
    return printerAccepted;
}

void RemoteAnsweredDialogs::showError(QWidget*, const QString& title, const QString& message) {
    std::fprintf(stderr, "clampmeter: %s: %s\n", qPrintable(title), qPrintable(message));
}

AutomationServer::AutomationServer(MainWindow& window,
                                   std::shared_ptr<RemoteAnsweredDialogs> dialogs)
    : window_(window), dialogs_(std::move(dialogs)) {
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) serve(socket);
    });
}

bool AutomationServer::listen(const QString& name, QString* error) {
    // A name another running program answers on stays its own: taking it over would leave that
    // program unreachable and its controller talking to us.
    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(500)) {
        if (error) *error = QStringLiteral("the name is in use by another running program");
        return false;
    }
    QLocalServer::removeServer(name);  // a socket file left behind by a program that died
    // The socket can save files and press buttons: only this user may connect.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (server_.listen(name)) return true;
    if (error) *error = server_.errorString();
    return false;
}

void AutomationServer::serve(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        while (socket->canReadLine()) {
            const QByteArray line = socket->readLine(kMaxLineBytes + 1);
            if (!line.endsWith('\n')) break;  // longer than a command can be
            socket->write(answer(QString::fromUtf8(line).trimmed()) + '\n');
        }
        // No command is this long: whoever sends it is not speaking our protocol.
        if (socket->bytesAvailable() > kMaxLineBytes) socket->abort();
    });
}

QString AutomationServer::readoutDigits(const MainWindow& window) {
    const ReadoutPanel& readout = *window.readout;
    QString text;
    for (int i = 0; i < 4; ++i) {
        std::array<bool, 7> lit{};
        for (std::size_t s = 0; s < 7; ++s)
            lit[s] = readout.segment(Segment(s), i)->backColor() == kSegmentOnColor;
        const std::optional<int> code = symbolForSegments(lit);
        if (!code) {
            text += '?';
        } else if (*code <= 9) {
            text += QChar('0' + *code);
        } else {
            text += *code == kSymbolBlank ? ' ' : *code == kSymbolMinus ? '-' : 'L';
        }
        if (i < 3 && readout.decimalPoint(i)->backColor() == kSegmentOnColor) text += '.';
    }
    return text;
}

QByteArray AutomationServer::answer(const QString& line) {
    const QString command = line.section(' ', 0, 0);
    const QString argument = line.section(' ', 1);
    QJsonObject reply{{"ok", true}};
    const auto fail = [](const QString& why) {
        return QJsonDocument(QJsonObject{{"ok", false}, {"error", why}})
            .toJson(QJsonDocument::Compact);
    };
    QWidget* control = argument.isEmpty() ? nullptr : window_.findChild<QWidget*>(argument);

    if (command == "text" || command == "enabled" || command == "visible" || command == "click") {
        if (!control) return fail(QStringLiteral("no control named '%1'").arg(argument));
        if (command == "text") {
            if (auto* label = qobject_cast<QLabel*>(control))
                reply["text"] = label->text();
            else if (auto* button = qobject_cast<QAbstractButton*>(control))
                reply["text"] = button->text();
            else if (auto* box = dynamic_cast<TextControl*>(control))
                reply["text"] = box->text();
            else
                return fail(QStringLiteral("'%1' has no text").arg(argument));
        } else if (command == "enabled") {
            reply["enabled"] = control->isEnabled();
        } else if (command == "visible") {
            reply["visible"] = !control->isHidden();
        } else {
            auto* button = qobject_cast<QAbstractButton*>(control);
            if (!button) return fail(QStringLiteral("'%1' is not a button").arg(argument));
            button->click();
        }
    } else if (command == "readout") {
        reply["digits"] = readoutDigits(window_);
        reply["unit"] = window_.readout->unitLabel()->text();
        reply["acdc"] = window_.readout->acdcLabel()->text();
        reply["minus"] = !window_.readout->minusBar()->isHidden();
    } else if (command == "listing") {
        reply["text"] = window_.history->listingText();
    } else if (command == "curve") {
        int values = 0;
        for (const auto& v : window_.curve->data()) values += v.has_value() ? 1 : 0;
        reply["values"] = values;
        reply["title"] = window_.curve->title();
    } else if (command == "answer-save") {
        dialogs_->saveFileName =
            argument == "cancel" ? std::nullopt : std::optional<QString>(argument);
    } else if (command == "answer-print") {
        dialogs_->printerAccepted = argument != "cancel";
        dialogs_->pdfOutputPath =
            argument == "cancel" ? std::nullopt : std::optional<QString>(argument);
    } else {
        return fail(QStringLiteral("unknown command '%1'").arg(command));
    }
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}
