/*
 * Lets a remote controller drive the main window over a local socket, one text line per command.
 * The LocalLineServer built in the constructor hands each received line, read as UTF-8 and
 * trimmed, to answer() and sends back the compact JSON it returns. answer() splits the line into a
 * command word and an argument, reads or drives the window's widgets, and returns an object whose
 * "ok" says whether the command succeeded. RemoteAnsweredDialogs stands in for the window's
 * dialogs: a command stores its answer in a public field before calling into the window, and the
 * matching ask method hands it back. lastError carries a dialog's error back to the command that
 * caused it.
 */
#include "app/automation.h"

#include "present/segments.h"
#include "ui/curve_chart.h"
#include "ui/history_panel.h"
#include "ui/main_window.h"
#include "ui/readout_widget.h"
#include "ui/recording_controller.h"
#include "ui/trend_view.h"
#include "ui/window_alarms.h"

#include <QAbstractButton>
#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <cstdio>

#include <QPrinter>

// The save answer is returned without being cleared, so one answer-save serves every later save
// until it is replaced; nullopt counts as cancelled.
std::optional<QString> RemoteAnsweredDialogs::askSaveFileName(QWidget*) {
    return saveFileName;
}

// The printer is switched to PDF output only when the print is accepted and a path is stored;
// otherwise it is left as the caller set it up.
bool RemoteAnsweredDialogs::askPrinter(QPrinter& printer, QWidget*) {
    if (printerAccepted && pdfOutputPath) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(*pdfOutputPath);
    }
    return printerAccepted;
}

void RemoteAnsweredDialogs::showError(QWidget*, const QString& title, const QString& message) {
    // Kept so last-error and failed record or export commands can report it, and also echoed to
    // standard error so it appears in a test's log.
    lastError = title + QStringLiteral(": ") + message;
    std::fprintf(stderr, "clampmeter: %s: %s\n", qPrintable(title), qPrintable(message));
}

namespace {

// Moves the answer out and clears the source, so only the first question that asks during a
// command gets it and any later question gets nullopt, which counts as cancelled.
std::optional<QString> takeAnswer(std::optional<QString>& answer) {
    std::optional<QString> given = std::move(answer);
    // A moved-from optional still holds a value; without this reset a later question would get the
    // moved-from string instead of nullopt.
    answer.reset();
    return given;
}

}  // namespace

std::optional<QString> RemoteAnsweredDialogs::askRecordingFileName(QWidget*, const QString&) {
    return takeAnswer(recordingFileName);
}

std::optional<QString> RemoteAnsweredDialogs::askReviewFileName(QWidget*) {
    return takeAnswer(reviewFileName);
}

// The kind and the suggested path are ignored: the path given to export-png or export-csv is the
// whole answer.
std::optional<QString> RemoteAnsweredDialogs::askExportFileName(QWidget*, ExportKind,
                                                                const QString&) {
    return takeAnswer(exportFileName);
}

// Goes to standard output instead of a dialog, so a script can read the text.
void RemoteAnsweredDialogs::showAbout(QWidget*, const QString& title, const QString& text) {
    std::fprintf(stdout, "%s\n%s\n", qPrintable(title), qPrintable(text));
}

// The refusal for one connection too many is built once, e.g. "too many connections (at most 8)".
// The handler lambda captures this; server_ is the last member declared, so it is destroyed first
// and cannot call answer() on a half-destroyed object.
AutomationServer::AutomationServer(MainWindow& window,
                                   std::shared_ptr<RemoteAnsweredDialogs> dialogs)
    : window_(window),
      dialogs_(std::move(dialogs)),
      server_(
          {kMaxLineBytes, kMaxClients, kMaxPendingBytes},
          QJsonDocument(
              QJsonObject{
                  {"ok", false},
                  {"error", QStringLiteral("too many connections (at most %1)").arg(kMaxClients)}})
              .toJson(QJsonDocument::Compact),
          [this](const QByteArray& line) { return answer(QString::fromUtf8(line).trimmed()); }) {}

bool AutomationServer::listen(const QString& name, QString* error) {
    return server_.listen(name, error);
}

// Rebuilds the four shown characters from segment colours. A segment counts as lit only if its
// background equals kSegmentOnColor exactly. If symbolForSegments finds no match the character is
// '?'. Codes 0 to 9 become digits, blank becomes a space, minus becomes '-', and any other code
// becomes 'L'. Example: blank, 4 with its point lit, 4, 8 gives " 4.48".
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
        // Only the first three positions are checked for a decimal point; the point follows its
        // digit.
        if (i < 3 && readout.decimalPoint(i)->backColor() == kSegmentOnColor) text += '.';
    }
    return text;
}

// The command is the first space-separated word and the argument is everything after that first
// space, so "record a b.csv" records into "a b.csv". Each branch adds its fields to reply or
// returns fail() early. Success is the bare {"ok":true} plus those fields.
QByteArray AutomationServer::answer(const QString& line) {
    const QString command = line.section(' ', 0, 0);
    const QString argument = line.section(' ', 1);
    QJsonObject reply{{"ok", true}};
    const auto fail = [](const QString& why) {
        return QJsonDocument(QJsonObject{{"ok", false}, {"error", why}})
            .toJson(QJsonDocument::Compact);
    };
    // Looked up for every command that has an argument, even commands that ignore it. An empty
    // argument gives null, so an empty name never matches a widget that has no name.
    QWidget* control = argument.isEmpty() ? nullptr : window_.findChild<QWidget*>(argument);

    if (command == "text" || command == "enabled" || command == "visible" || command == "click") {
        if (!control) return fail(QStringLiteral("no control named '%1'").arg(argument));
        if (command == "text") {
            // Tried in this order: label, then button, then TextControl. A widget that is none of
            // these fails with "has no text".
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
            // On a disabled button click() does nothing, yet the reply is still ok.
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
        // Counts only the samples that hold a value; empty slots in the curve are skipped.
        for (const auto& v : window_.curve->data()) values += v.has_value() ? 1 : 0;
        reply["values"] = values;
        reply["title"] = window_.curve->title();
    } else if (command == "answer-save") {
        // The answer stays until replaced. "cancel" cancels every later save; any other argument,
        // even an empty one, becomes the path.
        dialogs_->saveFileName =
            argument == "cancel" ? std::nullopt : std::optional<QString>(argument);
    } else if (command == "answer-print") {
        // Accepted unless the argument is exactly "cancel"; an empty argument still accepts, with
        // an empty PDF path.
        dialogs_->printerAccepted = argument != "cancel";
        dialogs_->pdfOutputPath =
            argument == "cancel" ? std::nullopt : std::optional<QString>(argument);
    } else if (command == "record") {
        // A second start is refused while recording, and the error names the running file.
        if (window_.recording->isRecording()) {
            return fail(QStringLiteral("a recording into %1 is running; stop-recording first")
                            .arg(window_.recording->lastRecordingPath()));
        }
        // Cleared first so an error from an earlier command is not reported as the cause of this
        // failure.
        dialogs_->lastError.clear();
        dialogs_->recordingFileName = argument;
        const bool started = window_.recording->startRecording();
        dialogs_->recordingFileName.reset();  // a path it did not take is not kept for later
        if (!started) {
            // Falls back to a generic text when the failed start showed no dialog error.
            return fail(dialogs_->lastError.isEmpty()
                            ? QStringLiteral("the recording did not start")
                            : dialogs_->lastError);
        }
    } else if (command == "stop-recording") {
        window_.recording->stopRecording();
    } else if (command == "recording") {
        reply["active"] = window_.recording->isRecording();
        reply["rows"] = double(window_.recording->recordingRows());
        reply["path"] = window_.recording->lastRecordingPath();
    } else if (command == "trend") {
        window_.showTrendView();
    } else if (command == "trend-state") {
        const TrendView& trend = *window_.trend;
        const ReadingStatistics& statistics = trend.shownStatistics();
        reply["points"] = double(trend.shownSeries().size());
        reply["reviewing"] = trend.isReviewing();
        reply["following"] = trend.isFollowing();
        reply["loading"] = window_.recording->isLoadingReview();
        reply["count"] = double(statistics.count());
        reply["unmeasured"] = double(statistics.unmeasuredCount());
        // min, max and mean are read only when there is at least one reading; with none they are
        // left out of the reply.
        if (statistics.count() > 0) {
            reply["min"] = *statistics.minimum();
            reply["max"] = *statistics.maximum();
            reply["mean"] = *statistics.mean();
        }
        // The same seconds that trend-range accepts, so a controller can feed them back.
        reply["from"] = trend.visibleRange().lower;
        reply["to"] = trend.visibleRange().upper;
        reply["title"] = trend.titleLabel->text();
    } else if (command == "open-recording") {
        if (window_.recording->isLoadingReview())
            return fail(QStringLiteral("a recording is still being read"));
        // The path is stored before the view opens and the read starts, and cleared after, so an
        // answer that openRecording did not take is not kept for later.
        dialogs_->reviewFileName = argument;
        window_.showTrendView();
        window_.recording->openRecording();
        dialogs_->reviewFileName.reset();
    } else if (command == "trend-zoom") {
        bool ok = false;
        const double factor = argument.toDouble(&ok);
        // !(factor > 0) also rejects NaN, for which every comparison is false.
        if (!ok || !(factor > 0)) return fail(QStringLiteral("a zoom factor above 0, please"));
        window_.trend->zoomTime(factor);
    } else if (command == "trend-range") {
        // Two times in seconds since the epoch, as trend-state reports them.
        const QStringList parts = argument.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool fromOk = false, toOk = false;
        // Unless there are exactly two parts, both flags stay false and the command fails. "100
        // 50" also fails because to is not above from.
        const double from = parts.size() == 2 ? parts[0].toDouble(&fromOk) : 0;
        const double to = parts.size() == 2 ? parts[1].toDouble(&toOk) : 0;
        if (!fromOk || !toOk || !(to > from))
            return fail(QStringLiteral("two times, the first before the second, please"));
        window_.trend->plot->xAxis->setRange(from, to);  // as a drag or the wheel would
        // A queued replot is drawn on a later pass of the event loop, so the reply can be sent
        // before the plot is repainted.
        window_.trend->plot->replot(QCustomPlot::rpQueuedReplot);
    } else if (command == "trend-show-all") {
        window_.trend->showAll();
    } else if (command == "trend-lines") {
        // Any argument other than exactly "on" turns the lines off, including "ON".
        window_.trend->setStatisticLinesShown(argument == "on");
    } else if (command == "export-png" || command == "export-csv") {
        // Same pattern as record: clear the error, store the answer, run the export, then drop an
        // answer it did not take.
        dialogs_->lastError.clear();
        dialogs_->exportFileName = argument;
        const bool done = command == "export-png" ? window_.recording->exportPng()
                                                  : window_.recording->exportCsv();
        dialogs_->exportFileName.reset();
        // If an export fails without showing an error, the error in the reply is an empty string.
        if (!done) return fail(dialogs_->lastError);
    } else if (command == "trigger") {
        auto* action = window_.findChild<QAction*>(argument);
        if (!action) return fail(QStringLiteral("no action named '%1'").arg(argument));
        action->trigger();
    } else if (command == "alarms") {
        // For this run only: the kept settings stay as they are.
        const QStringList parts = argument.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Starts from the current settings so that only the two limits change.
        AlarmSettings settings = window_.alarms->settings();
        // A missing part or "-" clears that limit, any other part must parse as a number, and only
        // unparsable text returns false. "5" alone sets high to 5 and clears low; "- 2" clears
        // high and sets low to 2.
        const auto limit = [&parts](int i, std::optional<double>& value) {
            if (i >= parts.size() || parts[i] == QLatin1String("-")) {
                value.reset();
                return true;
            }
            bool ok = false;
            value = parts[i].toDouble(&ok);
            return ok;
        };
        // One or two parts are required. High is parsed before low, and the first bad value stops
        // the check before anything is applied.
        if (parts.isEmpty() || parts.size() > 2 || !limit(0, settings.limits.high) ||
            !limit(1, settings.limits.low))
            return fail(QStringLiteral("a high and a low limit in amperes (or -), please"));
        // apply() rejects the settings by returning a problem text, which is passed on as the
        // error.
        if (const std::optional<QString> problem = window_.alarms->apply(settings))
            return fail(*problem);
    } else if (command == "alarm-state") {
        reply["text"] = window_.alarms->alarmText();
        reply["alarms"] = int(window_.alarms->entries().size());
    } else if (command == "meters") {
        // The meters by name and the viewed one's index with several; -1 and no names with one.
        const bool several = window_.readsSeveralMeters();
        MeterFleet* fleet = window_.fleet();
        reply["several"] = several;
        reply["viewed"] = several ? window_.viewedMeter() : -1;
        reply["linked"] = fleet->linkedCount();
        if (several) {
            QJsonArray names;
            for (int index = 0; index < fleet->size(); ++index)
                names.append(fleet->meter(index).name);
            reply["names"] = names;
        }
    } else if (command == "view-meter") {
        bool number = false;
        const int index = argument.toInt(&number);
        MeterFleet* fleet = window_.fleet();
        // Fails unless several meters are read, the argument is an integer, and it lies in 0 to
        // size()-1; for example "abc", "-1" or 3 with three meters all fail.
        if (!window_.readsSeveralMeters() || !number || index < 0 || index >= fleet->size())
            return fail(QStringLiteral("no meter %1 among several").arg(argument));
        window_.viewMeter(index);
    } else if (command == "last-error") {
        reply["text"] = dialogs_->lastError;
    } else {
        // Every command not matched above lands here, including an empty line.
        return fail(QStringLiteral("unknown command '%1'").arg(command));
    }
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}
