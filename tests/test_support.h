#pragma once

// Small helpers the window tests share: a window driven by hand, frames handed over as the
// receiver would, files read and written whole, and a PDF's text as poppler reads it.

#include "scripted_dialogs.h"
#include "ui/curve_chart.h"
#include "ui/history_panel.h"
#include "ui/main_window.h"
#include "ui/readout_widget.h"
#include "ui/status_panel.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QtTest>
#include <functional>
#include <memory>

// Drives the window's tick by hand and lets the event loop run between ticks, as the real timer
// does, so a meter's bytes arrive as they would; true once `done` holds.
inline bool tickUntil(MainWindow& form, const std::function<bool()>& done, int timeoutMs = 30000) {
    return QTest::qWaitFor(
        [&] {
            if (done()) return true;
            form.tick();
            return done();
        },
        timeoutMs);
}

// A window whose tick does not run by itself and that neither publishes nor judges alarms from
// the kept settings; save and print are answered by the test.
inline MainWindowOptions manualOptions(PortMap ports = PortMap::empty(),
                                       std::shared_ptr<HistoryDialogs> dialogs = nullptr) {
    MainWindowOptions o;
    o.ports = std::move(ports);
    o.dialogs = dialogs ? std::move(dialogs) : std::make_shared<ScriptedDialogs>();
    o.startTimer = false;
    o.publishFromKeptSettings = false;
    o.alarmsFromKeptSettings = false;
    o.severalMeters = false;  // one meter, whatever a developer chose in their own window
    return o;
}

// Hands the window's link bytes as they come off the line.
inline void deliver(MainWindow& form, const QByteArray& frame) {
    form.link().receiveBytes(frame);
}

// Delivers a frame and runs the link's ticks until it has been handed on: the next tick, or the
// one after when the next is a request turn with a request to send.
inline void handOver(MainWindow& form, const QByteArray& frame) {
    deliver(form, frame);
    for (int i = 0; i < 2 && form.link().framesWaiting() > 0; ++i) form.link().tick();
}

// The link up as if a meter had answered, with no port behind it: the history button then starts
// a read (whose request has nowhere to go) instead of saying that no meter is linked.
inline void pretendLinked(MainWindow& form) {
    handOver(form, QByteArray::fromHex("AAF0055A00000000000D"));
}

inline QByteArray readFileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

inline bool writeFileBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The text of a PDF laid out as printed (pages split by form feeds); empty when the tool failed.
inline QString pdfText(const QString& pdfPath) {
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"),
                    {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                     pdfPath, QStringLiteral("-")});
    if (!pdftotext.waitForFinished(60000) || pdftotext.exitCode() != 0) return {};
    return QString::fromUtf8(pdftotext.readAllStandardOutput());
}
