/*
 * Turns the reader's results into text (the record listing, the port table, alarm lines) and
 * writes or checks output files. unwritableReason is asked before any meter is read, and
 * writeFileWhole asks it again just before writing, so both give the same reasons. Qt's empty or
 * "Unknown error" messages are replaced by a wording of the caller's own.
 */
#include "command_output.h"

#include <cmath>

#include "storage/atomic_file.h"
#include "storage/regular_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Qt gives "Unknown error" when it has no specific reason; that or an empty string yields the
// caller's otherwise text.
[[nodiscard]] QString fileError(const QSaveFile& file, const QString& otherwise) {
    const QString detail = file.errorString();
    return detail.isEmpty() || detail == QLatin1String("Unknown error") ? otherwise : detail;
}

}  // namespace

// fullListingText yields nothing when the store holds no records, so only the heading line is
// returned then.
QString recordsListingText(const StoredRecords& store) {
    return fullListingText(store).value_or(headingLine());
}

QString portListingText(const PortMap& ports, const std::function<bool(const QString&)>& present,
                        const std::function<bool(const QString&)>& holdsMeter) {
    QString text;
    // Every port number from kFirstPort to kLastPort inclusive gets a line, whether or not it is
    // mapped.
    for (int port = PortMap::kFirstPort; port <= PortMap::kLastPort; ++port) {
        const QString device = ports.deviceFor(port);
        if (device.isEmpty()) {
            text += QStringLiteral("%1 -\n").arg(port);
        } else {
            // An absent device is marked missing without asking holdsMeter; e.g. port 3 on
            // /dev/ttyUSB2 where a meter answered gives "3 /dev/ttyUSB2 (meter)".
            const QString note = !present(device)     ? QStringLiteral(" (missing)")
                                 : holdsMeter(device) ? QStringLiteral(" (meter)")
                                                      : QString();
            text += QStringLiteral("%1 %2%3\n").arg(port).arg(device, note);
        }
    }
    return text;
}

QString unwritableReason(const QString& path) {
    const QFileInfo target(path);
    // The cheap checks on the path come first, so a folder, a non-regular file or a missing parent
    // folder is named before any file is opened.
    if (target.isDir()) return QStringLiteral("it is a folder");
    if (const std::optional<QString> kind = notARegularFile(path))
        return QStringLiteral("it is ") + *kind;
    if (!QFileInfo(target.absolutePath()).isDir())
        return QStringLiteral("its folder does not exist");
    // Opened as the real write will be, then dropped: the temporary file goes, the target stays.
    QSaveFile probe(path);
    if (!probe.open(QIODevice::WriteOnly)) {
        return fileError(probe, QStringLiteral("the file cannot be created there"));
    }
    probe.cancelWriting();
    return {};
}

OutputResult writeFileWhole(const QString& path, const QByteArray& bytes) {
    const auto failure = [&path](const QString& reason) {
        return OutputResult{false, QStringLiteral("cannot write %1: %2").arg(path, reason)};
    };
    // A path that fails here is reported with the same words as the early check, before
    // writeFileAtomically is tried.
    const QString reason = unwritableReason(path);
    if (!reason.isEmpty()) return failure(reason);
    const FileWriteFailure written = writeFileAtomically(path, bytes);
    if (written.failed()) {
        // The same fallback as fileError: an empty or "Unknown error" detail becomes "write
        // failed".
        return failure(written.detail.isEmpty() || written.detail == QLatin1String("Unknown error")
                           ? QStringLiteral("write failed")
                           : written.detail);
    }
    return {true, {}};
}

namespace {

[[nodiscard]] QString amperesText(double amperes) {
    // An infinite value is printed as the meter's overload display; any other uses up to 15
    // significant digits, so 5.5 gives "5.5 A".
    if (std::isinf(amperes)) return QStringLiteral("overload (0L)");
    return QString::number(amperes, 'g', 15) + QStringLiteral(" A");
}

}  // namespace

QString alarmEventReport(const AlarmEventRow& row) {
    const AlarmEvent& e = row.event;
    const QString on = row.meter.isEmpty() ? QString() : QStringLiteral(" on ") + row.meter;
    const QString limit =
        QStringLiteral("%1 limit %2")
            .arg(e.side == LimitSide::High ? QStringLiteral("high") : QStringLiteral("low"),
                 amperesText(e.limit));
    switch (e.type) {
        case AlarmEvent::Type::Started:
            return QStringLiteral("alarm: start, %1%2: crossed at %3, peak %4")
                .arg(limit, on, amperesText(e.crossing), amperesText(e.peak));
        case AlarmEvent::Type::Ended:
            return QStringLiteral("alarm: end, %1%2: crossed at %3, peak %4, lasted %5 s")
                .arg(limit, on, amperesText(e.crossing), amperesText(e.peak),
                     QString::number(double(e.durationMs) / 1000.0, 'f', 1));
        case AlarmEvent::Type::NoReading:
            return QStringLiteral("alarm: no reading%1").arg(on);
        case AlarmEvent::Type::ReadingsBack:
            return QStringLiteral("alarm: readings back%1").arg(on);
        case AlarmEvent::Type::Unreachable:
            return QStringLiteral(
                       "alarm: the %1%2 is not judged: the meter reads AC, which is "
                       "never negative")
                .arg(limit, on);
    }
    // Reached only for a type value outside the cases handled above.
    return QStringLiteral("alarm");
}
