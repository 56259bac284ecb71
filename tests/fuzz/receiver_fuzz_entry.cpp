#include "receiver_fuzz_entry.h"

#include "app/form1.h"
#include "history/history_dialogs.h"
#include "link/protocol.h"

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
QString brokenInvariant(const Form1& window) {
    const FormState& s = window.state;
    auto outside = [](int value, int low, int high) { return value < low || value > high; };
    if (outside(s.watchdogTick, 0, 50))
        return QStringLiteral("watchdogTick %1").arg(int(s.watchdogTick));
    if (outside(s.requestTick, 0, 3))
        return QStringLiteral("requestTick %1").arg(int(s.requestTick));
    if (outside(s.probeTick, 0, 300)) return QStringLiteral("probeTick %1").arg(int(s.probeTick));
    if (outside(s.probeIndex, 0, 10)) return QStringLiteral("probeIndex %1").arg(int(s.probeIndex));
    if (outside(s.holdTick, 0, 32767)) return QStringLiteral("holdTick %1").arg(int(s.holdTick));
    if (outside(s.groupsRead, 0, 32767))
        return QStringLiteral("groupsRead %1").arg(int(s.groupsRead));
    if (outside(s.linkCode, 0, 255)) return QStringLiteral("linkCode %1").arg(int(s.linkCode));
    for (int i = 0; i < s.rxFrame.size(); ++i) {
        if (outside(s.rxFrame[i], 0, 255))
            return QStringLiteral("rxFrame[%1] %2").arg(i).arg(int(s.rxFrame[i]));
    }
    if (window.MSComm1.PortOpen()) return QStringLiteral("a port was opened with no device mapped");
    return {};
}

}  // namespace

QString runReceiverFuzzInput(const std::uint8_t* data, std::size_t size) {
    Form1Options options;
    options.ports = PortMap::empty();
    auto dialogs = std::make_shared<ScriptedHistoryDialogs>();
    dialogs->printerAccepted =
        false;  // save and print are asked and cancelled: no file, no printer
    options.dialogs = dialogs;
    options.startTimer = false;
    Form1 window(std::move(options));
    // What the prober sets before it opens a port; there is none here.
    window.MSComm1.setRThreshold(10);
    window.MSComm1.setInputLen(10);

    const std::array<ButtonControl*, 11> buttons = {
        window.Command1, window.Command2,  window.Command3, window.Command4,
        window.Command5, window.Command6,  window.Command7, window.Command8,
        window.Command9, window.Command10, window.Command11};

    InputCursor in(data, size);
    int step = 0;
    while (!in.atEnd()) {
        const std::uint8_t op = in.next();
        switch (op % 8) {
            case 0:
            case 1:
                window.MSComm1.injectReceived(in.take(in.next() % 24));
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
                window.MSComm1.injectReceived(frame);
                break;
            }
            case 3:
                window.MSComm1.injectCommEvent(in.next());
                break;
            case 4: {
                const std::uint8_t n = in.next();
                // The high bit asks for whole periods, so period ends and their hold come often.
                const int ticks = (n & 0x80) ? (n & 0x7F) * 51 + 1 : n + 1;
                for (int i = 0; i < ticks; ++i) window.MainTimer1_Timer();
                break;
            }
            case 5:
                try {
                    window.ProcessFrame();  // the dispatcher alone; its errors end a tick in the
                                            // program
                } catch (const RuntimeError&) {
                }
                break;
            case 6:
                buttons[in.next() % buttons.size()]->click();
                break;
            default:
                try {
                    window.MSComm1.setInBufferCount(
                        0);  // raises, as the real one does, with no port open
                } catch (const RuntimeError&) {
                }
                break;
        }
        const QString broken = brokenInvariant(window);
        if (!broken.isEmpty())
            return QStringLiteral("step %1 (op %2): %3").arg(step).arg(op).arg(broken);
        ++step;
    }
    return {};
}
