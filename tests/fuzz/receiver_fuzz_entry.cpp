#include "receiver_fuzz_entry.h"

#include "link/meter_link.h"
#include "link/serial_comm.h"
#include "present/curve_math.h"
#include "present/readout_plan.h"
#include "present/record_text.h"
#include "protocol/clamp_meter_model.h"
#include "protocol/frames.h"

#include <QByteArray>
#include <algorithm>
#include <array>
#include <memory>

namespace {

// Reads the input front to back; past the end every read gives 0.
class InputCursor {
  public:
    InputCursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    [[nodiscard]] bool atEnd() const { return position_ >= size_; }
    std::uint8_t next() { return atEnd() ? 0 : data_[position_++]; }
    QByteArray take(std::size_t count) {
        const std::size_t n = std::min(count, size_ - std::min(position_, size_));
        QByteArray bytes(reinterpret_cast<const char*>(data_ + position_), qsizetype(n));
        position_ += n;
        return bytes;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// What the link shows between any two steps, whatever arrived on the line: every echo is one
// whole frame of 8 or 10 bytes that starts with AA and ends with 0D, no port is ever opened (none
// is mapped), and the frames waiting stay bounded.
struct Seen {
    QString badEcho;
};

QString brokenInvariant(const MeterLink& link, const Seen& seen, int recordsRead) {
    if (!seen.badEcho.isEmpty()) return QStringLiteral("echo of no whole frame: ") + seen.badEcho;
    if (recordsRead < 0 || recordsRead > 32767)
        return QStringLiteral("recordsRead %1").arg(recordsRead);
    if (link.transport().isOpen()) return QStringLiteral("a port was opened with no device mapped");
    if (link.framesWaiting() > MeterLink::kMaxWaitingFrames + 1)
        return QStringLiteral("%1 frames waiting").arg(link.framesWaiting());
    return {};
}

// What the serial component does with bytes that wait: once 10 or more wait, the receiver takes
// all of them.
void receive(MeterLink& link, QByteArray& waiting, const QByteArray& bytes) {
    waiting += bytes;
    if (waiting.size() < kReplyLength) return;
    link.receiveBytes(waiting);
    waiting.clear();
}

}  // namespace

QString runReceiverFuzzInput(const std::uint8_t* data, std::size_t size) {
    MeterLink link(std::make_unique<SerialComm>(PortMap::empty()), clampMeterModel());
    link.start();

    // Everything a reading or record goes through on its way to the user, without a window.
    StoredRecords records;
    CurveSamples curve{};
    int recordsRead = 0;
    QString shown;
    Seen seen;
    QObject::connect(&link, &MeterLink::frameEchoed, [&](const QString& echo) {
        const QStringList bytes = echo.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const bool whole = (bytes.size() == 8 || bytes.size() == 10) && echo.endsWith(' ') &&
                           bytes.first() == QLatin1String("AA") &&
                           bytes.last() == QLatin1String("0D");
        if (!whole && seen.badEcho.isEmpty()) seen.badEcho = echo;
    });
    QObject::connect(&link, &MeterLink::liveReading, [&](const Reading& reading) {
        (void)planReadout(reading);
        shown = displayText(reading);
        pushSample(curve, curveSample(reading));
        (void)curveTitle(curve.front());
    });
    QObject::connect(&link, &MeterLink::storedRecord, [&](int slot, int count, int status) {
        records.put(slot, count, status);
        recordsRead = std::min(recordsRead + 1, 32767);
    });
    QObject::connect(&link, &MeterLink::endOfRecords, [&] {
        (void)historyPageText(records, 1);
        (void)fullListingText(records);
    });

    QByteArray waiting;
    InputCursor in(data, size);
    int step = 0;
    while (!in.atEnd()) {
        const std::uint8_t op = in.next();
        switch (op % 8) {
            case 0:
            case 1:
                receive(link, waiting, in.take(in.next() % 24));
                break;
            case 2: {
                // A whole frame, so the dispatcher sees real commands more often than noise would.
                static constexpr std::uint8_t kCommands[] = {kCmdLink, kCmdStored, kCmdLive, 0x00};
                const std::uint8_t command = kCommands[in.next() % 4];
                const int dataLength = in.next() % 6;
                QByteArray frame;
                frame.append(char(kFrameStart)).append(char(command)).append(char(dataLength));
                frame.append(in.take(std::size_t(dataLength)).leftJustified(dataLength, '\0'));
                frame.append(char(kFrameEnd));
                frame.append(in.take(in.next() % 6));  // trailing bytes of the same chunk
                receive(link, waiting, frame);
                break;
            }
            case 3:
                if (in.next() % 2) {
                    link.startStoredRead();
                } else {
                    link.holdRequests();
                }
                break;
            case 4: {
                const std::uint8_t n = in.next();
                // The high bit asks for whole periods, so period ends and their hold come often.
                const int ticks = (n & 0x80) ? (n & 0x7F) * 51 + 1 : n + 1;
                for (int i = 0; i < ticks; ++i) link.tick();
                break;
            }
            case 5:
                link.tick();
                break;
            case 6:
                records.clear();
                break;
            default:
                link.releaseRequests();
                break;
        }
        const QString broken = brokenInvariant(link, seen, recordsRead);
        if (!broken.isEmpty())
            return QStringLiteral("step %1 (op %2): %3").arg(step).arg(op).arg(broken);
        ++step;
    }
    return {};
}
