// clampmeter: the desktop companion of a handheld AC/DC clamp meter.

#include "app/automation.h"
#include "app/command_line.h"
#include "app/form1.h"
#include "demo_meter.h"
#include "history/history_dialogs.h"

#include <QApplication>
#include <QFile>
#include <QTextStream>
#include <cstdio>
#include <memory>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("clampmeter"));
    QApplication::setApplicationVersion(QStringLiteral(CLAMPMETER_VERSION));

    const CommandLine cl = parseCommandLine(QApplication::arguments());
    if (cl.exitCode) {
        std::fputs(qPrintable(cl.message), cl.exitCode == 0 ? stdout : stderr);
        return *cl.exitCode;
    }

    Form1Options options;
    options.ports = PortMap::hostDefault();
    for (const auto& [number, device] : cl.portOverrides) options.ports.setDevice(number, device);

    // The demo meter lives in this process on a pseudo-terminal mapped to port 1, so the program
    // finds it exactly as it would find a real meter.
    std::unique_ptr<MeterSimulator> demoMeter;
    if (cl.demo) {
        demoMeter = std::make_unique<MeterSimulator>();
        QString error;
        if (!demoMeter->start(QString(), &error)) {
            std::fprintf(stderr, "clampmeter: the demo meter cannot start: %s\n",
                         qPrintable(error));
            return 2;
        }
        configureDemoMeter(*demoMeter);
        options.ports.setDevice(1, demoMeter->devicePath());
        std::fprintf(stderr, "clampmeter: demo meter on %s (port 1)\n",
                     qPrintable(demoMeter->devicePath()));
    }

    std::shared_ptr<ScriptedHistoryDialogs> automatedDialogs;
    if (!cl.automation.isEmpty()) {
        automatedDialogs = std::make_shared<ScriptedHistoryDialogs>();
        automatedDialogs->printerAccepted = false;  // unanswered dialogs count as cancelled
        options.dialogs = automatedDialogs;
    }

    Form1 window(std::move(options));

    std::unique_ptr<AutomationServer> automation;
    if (automatedDialogs) {
        automation = std::make_unique<AutomationServer>(window, automatedDialogs);
        QString error;
        if (!automation->listen(cl.automation, &error)) {
            std::fprintf(stderr, "clampmeter: cannot listen on %s: %s\n", qPrintable(cl.automation),
                         qPrintable(error));
            return 2;
        }
    }

    // Opt-in latency trace: one monotonic timestamp per live reading shown. Off, it costs nothing.
    QFile trace(cl.latencyTrace);
    if (!cl.latencyTrace.isEmpty()) {
        if (!trace.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            std::fprintf(stderr, "clampmeter: cannot write the trace %s: %s\n",
                         qPrintable(cl.latencyTrace), qPrintable(trace.errorString()));
            return 2;
        }
        window.onReadingShown = [&trace] {
            trace.write(QByteArray::number(monotonicNowNs()) + '\n');
            trace.flush();
        };
    }
    window.show();
    return QApplication::exec();
}
