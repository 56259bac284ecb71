// clampmeter-sim: a clamp meter on a pseudo-terminal, or several (--meters N), each on its own.
// Prints the device paths one a line, then one line per request received, until SIGINT or SIGTERM.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <memory>
#include <vector>

#include "demo_meter.h"
#include "meter_simulator.h"

#if defined(Q_OS_UNIX)
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#endif

namespace {

// Holds a reference to the option, so the option must outlive the IntOption; each one here is a
// temporary built in main's call to readInt.
struct IntOption {
    const QCommandLineOption& option;
    int minimum;
    int maximum;
};

// Accepts decimal or 0x-prefixed hexadecimal within [minimum, maximum].
[[nodiscard]] bool readInt(const QCommandLineParser& parser, const IntOption& limits, int& value) {
    // An unset option leaves `value` untouched, so the caller's starting value is used rather than
    // the option's default text.
    if (!parser.isSet(limits.option)) {
        return true;
    }
    bool ok = false;
    const QString text = parser.value(limits.option);
    // Base 0 follows the C convention: "0x5A" gives 90, and a leading 0 means octal, so "010"
    // gives 8.
    const int parsed = text.toInt(&ok, 0);
    if (!ok || parsed < limits.minimum || parsed > limits.maximum) {
        // The message names the option by its first name, as registered, e.g. "--period wants a
        // number from 1 to 100000".
        std::fprintf(stderr, "clampmeter-sim: --%s wants a number from %d to %d, not \"%s\"\n",
                     qPrintable(limits.option.names().constFirst()), limits.minimum, limits.maximum,
                     qPrintable(text));
        return false;
    }
    value = parsed;
    return true;
}

#if defined(Q_OS_UNIX)
// A signal handler can only reach a plain file descriptor; this end of the pipe is the one
// thing the program keeps outside an object.
int signalWriteFd = -1;

// The handler only writes one byte, which a signal handler may do. The result is ignored because
// there is nothing a handler could do about a failure.
void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(signalWriteFd, &byte, 1);
}
#endif

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("clampmeter-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CLAMPMETER_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A simulated clamp meter on a pseudo-terminal. Prints the device path, then one line "
        "per request received (monotonic seconds, then the bytes).\n"
        "With --meters N, N meters each on its own pseudo-terminal: the N device paths one a "
        "line (meter 1 first), then each request line starts with the meter's number. Their "
        "waveforms swing 120 degrees apart (meter k lags meter 1 by (k-1)*120), as clamps on the "
        "phases L1, L2, L3 of a three-phase supply, and a fourth meter is in phase with the "
        "first."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption link(
        QStringLiteral("link"),
        QStringLiteral(
            "Point the symlink PATH at the device. With --meters N, meter k's symlink "
            "is PATH followed by k: --link /tmp/meter gives /tmp/meter1, /tmp/meter2..."),
        QStringLiteral("PATH"));
    const QCommandLineOption meters(QStringLiteral("meters"),
                                    QStringLiteral("Start N meters (1 to 10), each on its own "
                                                   "pseudo-terminal."),
                                    QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption linkCode(QStringLiteral("link-code"),
                                      QStringLiteral("Link code sent in every 0xF0 reply."),
                                      QStringLiteral("N"), QStringLiteral("0x5A"));
    const QCommandLineOption count(QStringLiteral("count"),
                                   QStringLiteral("Base count of the live reading."),
                                   QStringLiteral("N"), QStringLiteral("300"));
    const QCommandLineOption status(QStringLiteral("status"),
                                    QStringLiteral("Status byte of the live reading."),
                                    QStringLiteral("0xNN"), QStringLiteral("0x11"));
    const QCommandLineOption shape(QStringLiteral("shape"),
                                   QStringLiteral("Live waveform: constant, sine or ramp."),
                                   QStringLiteral("SHAPE"), QStringLiteral("constant"));
    const QCommandLineOption amplitude(QStringLiteral("amplitude"),
                                       QStringLiteral("Amplitude of the waveform in counts."),
                                       QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption period(QStringLiteral("period"),
                                    QStringLiteral("Live requests per waveform period."),
                                    QStringLiteral("N"), QStringLiteral("20"));
    const QCommandLineOption noise(QStringLiteral("noise"),
                                   QStringLiteral("Random spread of the reading in counts."),
                                   QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption overload(QStringLiteral("overload"),
                                      QStringLiteral("Answer every live request with 10000."));
    const QCommandLineOption records(QStringLiteral("records"),
                                     QStringLiteral("Store N sample records in slots 1..N."),
                                     QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption pace(QStringLiteral("pace"),
                                  QStringLiteral("Milliseconds between record frames."),
                                  QStringLiteral("MS"), QStringLiteral("40"));
    const QCommandLineOption delay(QStringLiteral("delay"),
                                   QStringLiteral("Milliseconds before each reply."),
                                   QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption flood(
        QStringLiteral("flood"),
        QStringLiteral("Once linked, send live frames back to back at the line rate of 19200 8N1."));
    const QCommandLineOption trailing(
        QStringLiteral("trailing"),
        QStringLiteral("Misbehave: write these hexadecimal bytes after every reply, e.g. AAF300010D."),
        QStringLiteral("HEX"));
    const QCommandLineOption bytePace(
        QStringLiteral("byte-pace"),
        QStringLiteral("Misbehave: send replies one byte at a time, MS milliseconds apart."),
        QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption logReplies(
        QStringLiteral("log-replies"),
        QStringLiteral("Also print a line per reply written: \"reply\", monotonic seconds, bytes."));
    parser.addOptions({link, meters, linkCode, count, status, shape, amplitude, period, noise,
                       overload, records, pace, delay, flood, trailing, bytePace, logReplies});
    // Handles --help, --version and unknown options itself and ends the process there, so the code
    // below only sees a parsed command line.
    parser.process(app);

    // Options left unset keep these starting values. The script fields keep whatever LiveScript
    // starts with.
    LiveScript script;
    int linkCodeValue = 0x5A;
    int recordCount = 0;
    int paceMs = 40;
    int delayMs = 0;
    int bytePaceMs = 0;
    int meterCount = 1;
    // The && chain stops at the first bad option, so only that one is reported, and the program
    // then exits with 2.
    const bool valid = readInt(parser, {meters, 1, 10}, meterCount) &&
                       readInt(parser, {linkCode, 0, 255}, linkCodeValue) &&
                       readInt(parser, {count, 0, 65535}, script.count) &&
                       readInt(parser, {status, 0, 255}, script.statusByte) &&
                       readInt(parser, {amplitude, 0, 65535}, script.amplitude) &&
                       readInt(parser, {period, 1, 100000}, script.periodRequests) &&
                       readInt(parser, {noise, 0, 65535}, script.noise) &&
                       readInt(parser, {records, 0, 200}, recordCount) &&
                       readInt(parser, {pace, 0, 60000}, paceMs) &&
                       readInt(parser, {delay, 0, 60000}, delayMs) &&
                       readInt(parser, {bytePace, 0, 60000}, bytePaceMs);
    // Status 2 marks a bad command line; 1 is kept for failures at run time.
    if (!valid) {
        return 2;
    }
    // value() gives the default "constant" when --shape is not set; lower-casing makes "Sine" and
    // "SINE" count as sine.
    const QString shapeName = parser.value(shape).toLower();
    if (shapeName == QLatin1String("constant")) {
        script.shape = Waveform::Constant;
    } else if (shapeName == QLatin1String("sine")) {
        script.shape = Waveform::Sine;
    } else if (shapeName == QLatin1String("ramp")) {
        script.shape = Waveform::Ramp;
    } else {
        std::fprintf(stderr, "clampmeter-sim: --shape wants constant, sine or ramp, not \"%s\"\n",
                     qPrintable(shapeName));
        return 2;
    }
    script.overload = parser.isSet(overload);
    // fromHex skips characters that are not hex digits, so the bytes are encoded back and compared
    // with the text, spaces removed. A stray letter or an odd number of digits makes them differ:
    // "ABC" comes back as "0ABC". An unset --trailing gives no bytes and skips the check.
    const QByteArray trailingBytes = QByteArray::fromHex(parser.value(trailing).toLatin1());
    if (parser.isSet(trailing) && trailingBytes.toHex().toUpper() !=
                                      parser.value(trailing).remove(QLatin1Char(' ')).toUpper()) {
        std::fprintf(stderr, "clampmeter-sim: --trailing wants hexadecimal bytes, not \"%s\"\n",
                     qPrintable(parser.value(trailing)));
        return 2;
    }

    // Meter k (from 0) lags the first by k * 120 degrees: three meters show three phases.
    constexpr int kPhaseStepDegrees = 120;
    // Each simulator is a QObject, which can be neither copied nor moved, so it lives on the heap.
    // Its address then stays fixed for the signal connections made below.
    std::vector<std::unique_ptr<MeterSimulator>> simulators;
    for (int k = 0; k < meterCount; ++k) {
        auto meter = std::make_unique<MeterSimulator>();
        LiveScript shifted = script;
        // k=1 gives -120 and k=2 gives -240. For k=3, 360 % 360 is 0, so the fourth meter is in
        // phase with the first.
        shifted.phaseDegrees = -((k * kPhaseStepDegrees) % 360);  // lagging, as L2 lags L1
        // The cast cannot cut the value, since readInt kept the link code within 0..255.
        meter->setLinkCode(static_cast<std::uint8_t>(linkCodeValue));
        meter->setLiveScript(shifted);
        // Every meter gets its own list, built from the same sample records.
        meter->setStoredRecords(sampleStoredRecords(recordCount));
        meter->setRecordPaceMs(paceMs);
        meter->setReplyDelayMs(delayMs);
        meter->setFlood(parser.isSet(flood));
        meter->setTrailingBytes(trailingBytes);
        meter->setBytePaceMs(bytePaceMs);
        simulators.push_back(std::move(meter));
    }

#if defined(Q_OS_UNIX)
    // A self-pipe: the signal handler writes to signalPipe[0], and the notifier on signalPipe[1]
    // wakes the event loop, where it is fine to call Qt.
    int signalPipe[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        std::perror("clampmeter-sim: socketpair");
        return 1;
    }
    // Set before sigaction installs the handler, so the handler never writes to -1.
    signalWriteFd = signalPipe[0];
    QSocketNotifier signalNotifier(signalPipe[1], QSocketNotifier::Read);
    // The lambda captures signalPipe by reference, which is fine because the array lives in main
    // until exec returns. Reading the byte clears the notifier's readiness. A signal that comes
    // before exec leaves its byte waiting, so the loop quits as soon as it starts.
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&]() {
        char byte = 0;
        [[maybe_unused]] const ssize_t ignored = ::read(signalPipe[1], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls that the signal interrupts resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
#endif

    // One meter keeps the output it always had; several put their number before each line.
    const bool several = meterCount > 1;
    for (int k = 0; k < meterCount; ++k) {
        MeterSimulator& meter = *simulators[std::size_t(k)];
        // With several meters and --link /tmp/meter, meter 2 gets /tmp/meter2. Otherwise the path
        // is used as given, and an unset --link gives an empty path, which makes start create no
        // symlink.
        const QString linkPath = parser.isSet(link) && several
                                     ? parser.value(link) + QString::number(k + 1)
                                     : parser.value(link);
        QString error;
        // On failure every simulator is unplugged. This takes away the symlinks of those already
        // started, and does nothing for those not started.
        if (!meter.start(linkPath, &error)) {
            std::fprintf(stderr, "clampmeter-sim: %s\n", qPrintable(error));
            for (auto& started : simulators) started->unplug();
            return 1;
        }
    }
    // Paths are printed only once every meter has started, in meter order, and flushed, so a
    // script can read all of them before any request line appears.
    for (const auto& meter : simulators) std::printf("%s\n", qPrintable(meter->devicePath()));
    std::fflush(stdout);

    for (int k = 0; k < meterCount; ++k) {
        // With several meters each line starts with the number, e.g. "2 "; with one meter there is
        // no prefix, as before.
        const QByteArray lead = several ? QByteArray::number(k + 1) + ' ' : QByteArray();
        MeterSimulator& meter = *simulators[std::size_t(k)];
        // The lambda keeps its own copy of lead; app is the context, so the connection goes away
        // with the application.
        QObject::connect(&meter, &MeterSimulator::requestReceived, &app,
                         [lead](std::uint8_t, qint64 monotonicNs, const QByteArray& frame) {
                             // The monotonic time splits into seconds and nine digits of
                             // nanoseconds: 12345678901 ns prints as "12.345678901". The frame
                             // follows as spaced upper-case hex.
                             std::printf("%s%lld.%09lld %s\n", lead.constData(),
                                         static_cast<long long>(monotonicNs / 1000000000),
                                         static_cast<long long>(monotonicNs % 1000000000),
                                         frame.toHex(' ').toUpper().constData());
                             std::fflush(stdout);
                         });
        if (parser.isSet(logReplies)) {
            QObject::connect(&meter, &MeterSimulator::replyWritten, &app,
                             [lead](const QByteArray& frame, qint64 monotonicNs) {
                                 std::printf("%sreply %lld.%09lld %s\n", lead.constData(),
                                             static_cast<long long>(monotonicNs / 1000000000),
                                             static_cast<long long>(monotonicNs % 1000000000),
                                             frame.toHex(' ').toUpper().constData());
                                 std::fflush(stdout);
                             });
        }
    }

    // Returns once the signal notifier calls quit.
    const int exitCode = QCoreApplication::exec();
    for (int k = 0; k < meterCount; ++k) {
        const MeterSimulator& meter = *simulators[std::size_t(k)];
        // Flood counts go to standard error, so standard output keeps only device paths and
        // request lines.
        if (parser.isSet(flood)) {
            // Here the number goes after "flood", e.g. "flood 2: ...", with a leading space; with
            // one meter it is left out.
            const QByteArray lead = several ? QByteArray(" ") + QByteArray::number(k + 1) : "";
            std::fprintf(stderr, "clampmeter-sim: flood%s: %lld frames written, %lld dropped\n",
                         lead.constData(), static_cast<long long>(meter.floodFramesWritten()),
                         static_cast<long long>(meter.floodFramesDropped()));
        }
    }
    for (auto& meter : simulators) meter->unplug();  // removes the symlinks
    return exitCode;
}
