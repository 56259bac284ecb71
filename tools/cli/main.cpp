// clampmeter-cli: reads the clamp meter from scripts and terminals, without a window.

#include "cli_options.h"
#include "commands.h"
#include "posix/stop_signals.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <csignal>
#include <cstdio>
#include <memory>

int main(int argc, char* argv[]) {
    // The command line is read before any application object exists, so --help, --version and a
    // bad option work anywhere and never open a port.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const CliOptions options = parseCliArguments(arguments);
    if (options.exitCode) {
        std::fputs(options.message.toLocal8Bit().constData(),
                   *options.exitCode == 0 ? stdout : stderr);
        return *options.exitCode;
    }

#ifdef Q_OS_UNIX
    // A reader at the other end of a pipe that goes away shows as a failed write (status 1), with
    // the port closed properly, rather than as sudden death.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // Only a PDF needs Qt Gui (its fonts); it needs no screen, so a headless box makes one too.
    std::unique_ptr<QCoreApplication> app;
    if (options.command == CliCommand::Report && !options.pdfPath.isEmpty()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
        // Without a desktop session Qt warns that it has no runtime folder, which no PDF needs.
        QLoggingCategory::setFilterRules(QStringLiteral("default.warning=false"));
        app = std::make_unique<QGuiApplication>(argc, argv);
        QLoggingCategory::setFilterRules(QString());
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("clampmeter-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CLAMPMETER_VERSION));
    StopSignals stopSignals;
    return runCommand(options, stopSignals);
}
