// clampmeter-cli: reads the clamp meter from scripts and terminals, without a window.

#include "cli_options.h"
#include "commands.h"
#include "posix/stop_signals.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#ifdef CLAMPMETER_WITH_PDF
#include <QGuiApplication>
#include <QLoggingCategory>
#else
#include <unistd.h>
#include <cerrno>
#include <climits>
#endif

namespace {

#ifndef CLAMPMETER_WITH_PDF
// `report --pdf` is made by clampmeter-report-pdf, the same commands with Qt Gui: found beside
// this program (the build tree) or where it is installed (bin/../libexec/clampmeter), and run in
// this process's place with the same arguments. Only ever that program: nothing the user typed
// chooses it.
[[noreturn]] void runPdfProgram(char* argv[]) {
    char self[PATH_MAX] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const QString ourFolder =
        length > 0 ? QFileInfo(QString::fromLocal8Bit(self, int(length))).absolutePath()
                   : QString();
    QString program = ourFolder + QStringLiteral("/clampmeter-report-pdf");
    if (!QFileInfo(program).isExecutable()) {
        program = ourFolder + QStringLiteral("/../libexec/clampmeter/clampmeter-report-pdf");
    }
    const QByteArray path = QFile::encodeName(program);
    ::execv(path.constData(), argv);
    std::fprintf(stderr, "clampmeter-cli: cannot make a PDF: %s cannot be run: %s\n",
                 path.constData(), std::strerror(errno));
    std::exit(1);
}
#endif

}  // namespace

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
#ifdef CLAMPMETER_WITH_PDF
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
        // Without a desktop session Qt warns that it has no runtime folder, which no PDF needs.
        QLoggingCategory::setFilterRules(QStringLiteral("default.warning=false"));
        app = std::make_unique<QGuiApplication>(argc, argv);
        QLoggingCategory::setFilterRules(QString());
#else
        runPdfProgram(argv);
#endif
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("clampmeter-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CLAMPMETER_VERSION));
    StopSignals stopSignals;
    return runCommand(options, stopSignals);
}
