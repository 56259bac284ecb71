#include "receiver_fuzz_entry.h"

#include "present/curve_math.h"
#include "protocol/frames.h"
#include "present/readout_plan.h"
#include "present/record_text.h"
#include "link/meter_link.h"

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

// What must hold between any two steps, whatever arrived on the line.
QString brokenInvariant(const MeterLink& link, int recordsRead) {
    const LinkState& s = link.state;
    auto outside = [](int value, int low, int high) { return value < low || value > high; };
    if (outside(s.periodTick, 0, 50)) return QStringLiteral("periodTick %1").arg(int(s.periodTick));
    if (outside(s.requestTick, 0, 3))
        return QStringLiteral("requestTick %1").arg(int(s.requestTick));
    if (outside(s.probeTick, 0, 300)) return QStringLiteral("probeTick %1").arg(int(s.probeTick));
    if (outside(s.probeIndex, 0, 10)) return QStringLiteral("probeIndex %1").arg(int(s.probeIndex));
    if (outside(s.holdTick, 0, 32767)) return QStringLiteral("holdTick %1").arg(int(s.holdTick));
    if (outside(recordsRead, 0, 32767)) return QStringLiteral("recordsRead %1").arg(recordsRead);
    if (outside(s.linkCode, 0, 255)) return QStringLiteral("linkCode %1").arg(int(s.linkCode));
    for (int i = 0; i < s.rxFrame.size(); ++i) {
        if (outside(s.rxFrame[i], 0, 255))
            return QStringLiteral("rxFrame[%1] %2").arg(i).arg(int(s.rxFrame[i]));
    }
    if (link.serial().PortOpen()) return QStringLiteral("a port was opened with no device mapped");
    if (link.framesWaiting() > MeterLink::kMaxWaitingFrames)
        return QStringLiteral("%1 frames waiting").arg(link.framesWaiting());
    return {};
}

// What the serial component does with bytes that wait: once 10 or more wait, the receiver takes
// all of them, in reads of at most 10.
void receive(MeterLink& link, QByteArray& waiting, const QByteArray& bytes) {
    waiting += bytes;
    if (waiting.size() < kReplyLength) return;
    while (!waiting.isEmpty()) {
        link.receiveBytes(waiting.left(kReplyLength));
        waiting.remove(0, kReplyLength);
    }
}

}  // namespace

QString runReceiverFuzzInput(const std::uint8_t* data, std::size_t size) {
    MeterLink link(PortMap::empty());
    link.start();

    // Everything a reading or record goes through on its way to the user, without a window.
    StoredRecords records;
    CurveSamples curve{};
    int recordsRead = 0;
    QString shown;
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
                for (int i = 0; i < ticks; ++i) {
                    try {
                        link.tick();
                    } catch (const RuntimeError&) {
                        // ends the tick, as the owner's tick does
                    }
                }
                break;
            }
            case 5:
                try {
                    link.processFrame();
                } catch (const RuntimeError&) {
                }
                break;
            case 6:
                records.clear();
                break;
            default:
                try {
                    link.serial().setInBufferCount(0);  // raises with no port open, as it should
                } catch (const RuntimeError&) {
                }
                break;
        }
        const QString broken = brokenInvariant(link, recordsRead);
        if (!broken.isEmpty())
            return QStringLiteral("step %1 (op %2): %3").arg(step).arg(op).arg(broken);
        ++step;
    }
    return {};
}
