#include "app/automation.h"

#include "app/form1.h"
#include "display/curve_chart.h"
#include "display/segments.h"
#include "history/history_dialogs.h"

#include <QAbstractButton>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocalSocket>

AutomationServer::AutomationServer(Form1& form, std::shared_ptr<ScriptedHistoryDialogs> dialogs)
    : form_(form), dialogs_(std::move(dialogs)) {
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) serve(socket);
    });
}

bool AutomationServer::listen(const QString& name, QString* error) {
    QLocalServer::removeServer(name);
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
            const QString line = QString::fromUtf8(socket->readLine()).trimmed();
            socket->write(answer(line) + '\n');
        }
    });
}

QString AutomationServer::readoutDigits(const Form1& form) {
    QString text;
    for (std::size_t i = 0; i < 4; ++i) {
        std::array<bool, 7> lit{};
        const std::array<PictureControl*, 7> segments = {
            form.lcd_a[i], form.lcd_b[i], form.lcd_c[i], form.lcd_d[i],
            form.lcd_e[i], form.lcd_f[i], form.lcd_g[i]};
        for (std::size_t s = 0; s < 7; ++s) lit[s] = segments[s]->backColor() == kSegmentOnColor;
        const std::optional<int> code = symbolForSegments(lit);
        if (!code) {
            text += '?';
        } else if (*code <= 9) {
            text += QChar('0' + *code);
        } else {
            text += *code == kSymbolBlank ? ' ' : *code == kSymbolMinus ? '-' : 'L';
        }
        if (i < 3 && form.Picture2[i]->backColor() == kSegmentOnColor) text += '.';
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
    QWidget* control = argument.isEmpty() ? nullptr : form_.findChild<QWidget*>(argument);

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
        reply["digits"] = readoutDigits(form_);
        reply["unit"] = form_.UnitDisplay->text();
        reply["acdc"] = form_.Label8->text();
        reply["minus"] = !form_.Picture3->isHidden();
    } else if (command == "curve") {
        int values = 0;
        for (const auto& v : form_.MSChart1->data()) values += v.has_value() ? 1 : 0;
        reply["values"] = values;
        reply["title"] = form_.MSChart1->title();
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
