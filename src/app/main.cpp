// clampmeter: the desktop companion of a handheld AC/DC clamp meter.

#include "app/automation.h"
#include "app/command_line.h"
#include "app/first_paint_quitter.h"
#include "demo_meter.h"
#include "posix/stop_signals.h"
#include "ui/language.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QSettings>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// An opt-in probe of how long events wait: a 10 ms precise timer whose late arrivals are the time
// the event loop was busy elsewhere. Once a second it appends "monotonic-ns max-lag-us".
class LoopLagProbe : public QObject {
  public:
    explicit LoopLagProbe(QFile& output, QObject* parent = nullptr)
        : QObject(parent), output_(output) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kIntervalMs);
        connect(&timer_, &QTimer::timeout, this, [this] { sample(); });
        clock_.start();
        timer_.start();
    }

  private:
    static constexpr int kIntervalMs = 10;
    static constexpr int kSamplesPerLine = 1000 / kIntervalMs;

    void sample() {
        const qint64 now = clock_.nsecsElapsed();
        maxLagNs_ = std::max(maxLagNs_, now - previousNs_ - qint64(kIntervalMs) * 1000000);
        previousNs_ = now;
        if (++samples_ < kSamplesPerLine) return;
        output_.write(QByteArray::number(monotonicNowNs()) + ' ' +
                      QByteArray::number(maxLagNs_ / 1000) + '\n');
        output_.flush();
        samples_ = 0;
        maxLagNs_ = 0;
    }

    QFile& output_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 previousNs_ = 0;
    qint64 maxLagNs_ = 0;
    int samples_ = 0;
};

bool openTrace(QFile& file, const QString& path) {
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) return true;
    std::fprintf(stderr, "clampmeter: cannot write the trace %s: %s\n", qPrintable(path),
                 qPrintable(file.errorString()));
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    // The command line is read first without Qt's own options, before the window system is
    // touched, so --help, --version and a bad option work where there is no display. The
    // application object then takes Qt's options (-platform, -style, ...) and what it leaves is
    // read again: that reading is the one the program follows.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    if (const CommandLine early = parseCommandLine(withoutQtOptions(arguments)); early.exitCode) {
        std::fputs(qPrintable(early.message), *early.exitCode == 0 ? stdout : stderr);
        return *early.exitCode;
    }

    QApplication app(argc, argv);
    const CommandLine cl = parseCommandLine(QApplication::arguments());
    if (cl.exitCode) {
        std::fputs(qPrintable(cl.message), *cl.exitCode == 0 ? stdout : stderr);
        return *cl.exitCode;
    }
    QApplication::setApplicationName(QStringLiteral("clampmeter"));
    QApplication::setApplicationVersion(QStringLiteral(CLAMPMETER_VERSION));

    // Chinese unless the user chose otherwise; --language holds for this run only.
    LanguageSwitcher languages;
    languages.start(cl.language);

    MainWindowOptions options;
    options.ports = PortMap::hostDefault();
    options.languages = &languages;
    options.severalMeters = cl.severalMeters;
    for (const auto& [number, device] : cl.portOverrides) options.ports.setDevice(number, device);
    // The meter model: --model for this run, else the one kept (meter/model), else the default.
    const MeterModel* model = cl.model;
    if (!model) {
        const QString kept = QSettings().value(QStringLiteral("meter/model")).toString();
        model = kept.isEmpty() ? nullptr : findMeterModel(kept);
        if (!kept.isEmpty() && !model) {
            std::fprintf(stderr, "clampmeter: the kept meter model '%s' is unknown; using %s\n",
                         qPrintable(kept), qPrintable(meterModels().front()->name()));
        }
    }
    options.makeSession = serialSessions(model ? *model : *meterModels().front());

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

    std::shared_ptr<RemoteAnsweredDialogs> automatedDialogs;
    if (!cl.automation.isEmpty()) {
        automatedDialogs = std::make_shared<RemoteAnsweredDialogs>();
        options.dialogs = automatedDialogs;
    }

    if (!hasChineseFont()) {
        std::fputs(
            "clampmeter: no installed font shows Chinese text, so the window's captions will "
            "be empty boxes; install one, e.g. 'sudo apt install fonts-arphic-uming' "
            "(Debian, Ubuntu) or 'fonts-noto-cjk'\n",
            stderr);
    }

    MainWindow window(std::move(options));

    // A device given with --port that cannot be used is named, once per device and reason; so is
    // any device we may not open (the user is likely missing from the dialout group).
    const auto tellPortProblem = [&cl](const PortProblem& problem) {
        const bool given = std::any_of(cl.portOverrides.begin(), cl.portOverrides.end(),
                                       [&](const auto& o) { return o.second == problem.device; });
        if (!given && !problem.reason.startsWith(QLatin1String("no permission"))) return;
        std::fprintf(stderr, "clampmeter: port %d (%s): %s\n", problem.port,
                     qPrintable(problem.device), qPrintable(problem.reason));
    };
    for (const PortProblem& problem : window.portProblems()) tellPortProblem(problem);
    QObject::connect(&window, &MainWindow::portUnusable,
                     [&](int port, const QString& device, const QString& reason) {
                         tellPortProblem({port, device, reason});
                     });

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
    // SIGTERM and SIGINT end the program as closing the window does, so the automation socket's
    // file and the demo meter's terminal are cleaned up.
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &app, &QCoreApplication::quit);

    // Opt-in latency trace: one monotonic timestamp per live reading shown. Off, it costs nothing.
    QFile trace(cl.latencyTrace);
    if (!cl.latencyTrace.isEmpty()) {
        if (!openTrace(trace, cl.latencyTrace)) return 2;
        // Connected after the window's own handler, so the stamp follows the readout's update.
        QObject::connect(&window, &MainWindow::readingShown, &window, [&trace] {
            trace.write(QByteArray::number(monotonicNowNs()) + '\n');
            trace.flush();
        });
    }
    QFile loopLagTrace(cl.loopLagTrace);
    std::unique_ptr<LoopLagProbe> loopLagProbe;
    if (!cl.loopLagTrace.isEmpty()) {
        if (!openTrace(loopLagTrace, cl.loopLagTrace)) return 2;
        loopLagProbe = std::make_unique<LoopLagProbe>(loopLagTrace);
    }
    FirstPaintQuitter quitter;
    if (cl.exitAfterShown) window.installEventFilter(&quitter);

    window.show();
    if (!cl.openView.isEmpty()) {
        // Pressed as a user would, once the window is up.
        ButtonControl* button = cl.openView == QLatin1String("curve")     ? window.curveButton
                                : cl.openView == QLatin1String("history") ? window.historyButton
                                                                          : window.realtimeButton;
        QTimer::singleShot(0, button, &QAbstractButton::click);
    }
    return QApplication::exec();
}
