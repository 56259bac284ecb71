#include "link/meter_link.h"

#include "protocol/echo_text.h"
#include "protocol/frames.h"

#include <QCoreApplication>
#include <array>
#include <utility>
#include <vector>

namespace {

const QString kLineSettings = QStringLiteral("19200,n,8,1");
constexpr int kPeriodTicks = 51;
constexpr int kProbeEvery = 20;
constexpr int kRequestEvery = 4;
constexpr int kProbeTickWrap = 300;
constexpr int kHoldPeriods = 2;  // released on the third period end after the hold

}  // namespace

MeterLink::MeterLink(PortMap ports, QObject* parent)
    : QObject(parent), serial_(std::make_unique<SerialComm>(std::move(ports))) {
    connect(serial_.get(), &SerialComm::OnComm, this, &MeterLink::onCommEvent);
}

MeterLink::~MeterLink() = default;

QString MeterLink::linkedDevice() const {
    return state.linkUp ? linkedDevice_ : QString();
}

void MeterLink::start() {
    state.probeIndex = 1;
    state.linkUp = false;
    state.frameReady = false;
    state.requestArg = 0;
    state.unansweredHandshakes = 0;
    for (int i = 0; i <= 49; ++i) state.portList[i] = 0;
    scanPorts();
}

void MeterLink::tick() {
    state.periodTick += 1;
    if (state.periodTick >= kPeriodTicks) {
        state.periodTick = 0;
        Q_EMIT periodEnded();
        if (!state.requestsHeld) {
            state.liveWanted = true;
            state.handshakeWanted = true;
        }
        // Stops at its largest value instead of overflowing, so the hold keeps being released.
        if (state.holdTick < 32767) state.holdTick += 1;
        if (state.holdTick > kHoldPeriods) state.requestsHeld = false;
    }
    probeNextPort();
    processFrame();
}

void MeterLink::holdRequests() {
    state.requestsHeld = true;
}

void MeterLink::startStoredRead() {
    state.requestArg = 0;
    state.handshakeWanted = false;
    state.liveWanted = false;
    passOver([this] { sendReadRequest(); });
    state.requestsHeld = true;
    state.holdTick = 0;
    recordsThisRead_ = 0;
    readCutOff_ = false;
}

// --- port scan and prober ---

void MeterLink::scanPorts() {
    SerialComm& comm = *serial_;
    if (comm.PortOpen()) comm.setPortOpen(false);

    std::array<bool, PortMap::kLastPort + 1> available{};
    for (int p = PortMap::kFirstPort; p <= PortMap::kLastPort; ++p) {
        int lastFailure = 0;
        const auto attempt = [&lastFailure](const std::function<void()>& step) {
            try {
                step();
            } catch (const RuntimeError& e) {
                lastFailure = e.number();
            } catch (const std::exception&) {
                lastFailure = -1;
            }
        };
        attempt([&] { comm.setCommPort(p); });
        attempt([&] { comm.setPortOpen(true); });
        if (lastFailure == 0) {
            attempt([&] { comm.setPortOpen(false); });
            available[std::size_t(p)] = true;
        } else {
            reportUnusable(p, lastFailure);
        }
    }

    for (int i = 1; i <= 10; ++i) state.portList[i] = 0;
    Int16 n = 1;
    for (int p = PortMap::kFirstPort; p <= PortMap::kLastPort; ++p) {
        if (available[std::size_t(p)]) {
            state.portList[n] = p;
            n += 1;
        }
    }
}

void MeterLink::probeNextPort() {
    state.probeTick += 1;
    if (state.probeTick > kProbeTickWrap) state.probeTick = 0;
    if (state.probeTick < kProbeEvery || state.linkUp) return;
    state.probeTick = 0;

    const int p = state.portList[state.probeIndex];
    state.probeIndex += 1;
    if (state.probeIndex > 10) {
        state.probeIndex = 0;
        scanPorts();
    }
    if (p == 0) return;

    SerialComm& comm = *serial_;
    if (comm.PortOpen()) comm.setPortOpen(false);
    comm.setCommPort(p);
    comm.setSettings(kLineSettings);
    comm.setRThreshold(kReplyLength);
    comm.setInputLen(kReplyLength);
    comm.setInputMode(1);
    if (!comm.PortOpen()) comm.setPortOpen(true);
    comm.setOutput(requestBytes(buildProbe(p)));

    // Let the answer, and anything else queued, be handled before the dispatcher runs.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// --- receiver ---

void MeterLink::onCommEvent() {
    if (serial_->CommEvent() != SerialComm::kEventReceive) return;
    try {
        // Everything that waits is taken now: frames of a fast meter follow each other back to
        // back, and each one counts.
        do {
            receiveBytes(serial_->Input());
        } while (serial_->InBufferCount() > 0);
    } catch (...) {
        // The receiver keeps its failures to itself.
    }
}

int MeterLink::receiveBytes(const QByteArray& bytes) {
    unframed_ += bytes;
    int found = 0;
    while (!unframed_.isEmpty()) {
        if (static_cast<std::uint8_t>(unframed_.at(0)) != kFrameStart) {
            // Noise, or the tail of a frame whose start we never saw: skip to the next start byte.
            const qsizetype next = unframed_.indexOf(char(kFrameStart));
            unframed_.remove(0, next < 0 ? unframed_.size() : next);
            continue;
        }
        if (unframed_.size() < 3) break;
        // The meter's frames are at most 10 bytes long; a longer length byte means this start
        // byte starts nothing, and waiting for the rest would hold up the real frames behind it.
        const int length = static_cast<std::uint8_t>(unframed_.at(2)) + 5;
        if (length > kReplyLength) {
            unframed_.remove(0, 1);
            continue;
        }
        if (unframed_.size() < length) break;  // the rest is still on its way
        if (static_cast<std::uint8_t>(unframed_.at(length - 1)) != kFrameEnd) {
            unframed_.remove(0, 1);  // a start byte that starts nothing
            continue;
        }
        takeFrame(unframed_.left(length));
        unframed_.remove(0, length);
        ++found;
    }
    return found;
}

void MeterLink::takeFrame(const QByteArray& frame) {
    state.unansweredHandshakes = 0;  // whatever it sent, the meter is there
    const auto commandOf = [](const QByteArray& f) { return static_cast<std::uint8_t>(f.at(1)); };
    const bool live = commandOf(frame) == kCmdLive;
    if (!state.frameReady) {
        for (int i = 0; i < frame.size(); ++i) {
            state.rxFrame[i] = int(static_cast<std::uint8_t>(frame.at(i)));
        }
        state.frameReady = true;
        return;
    }
    if (live) {
        for (QByteArray& waiting : waitingFrames_) {
            if (commandOf(waiting) == kCmdLive) {
                waiting = frame;
                return;
            }
        }
        if (waitingFrames_.empty() && state.rxFrame[1] == kCmdLive) {
            for (int i = 0; i < frame.size(); ++i) {
                state.rxFrame[i] = int(static_cast<std::uint8_t>(frame.at(i)));
            }
            return;
        }
    }
    if (waitingFrames_.size() >= kMaxWaitingFrames) {
        waitingFrames_.pop_front();
        ++framesDropped_;
    }
    waitingFrames_.push_back(frame);
}

void MeterLink::promoteWaitingFrame() {
    if (waitingFrames_.empty()) return;
    const QByteArray next = waitingFrames_.front();
    waitingFrames_.pop_front();
    for (int i = 0; i < next.size(); ++i) {
        state.rxFrame[i] = int(static_cast<std::uint8_t>(next.at(i)));
    }
    state.frameReady = true;
}

// --- request turn and senders ---

void MeterLink::processFrame() {
    state.requestTick += 1;
    if (state.requestTick < kRequestEvery) {
        handleFrame();
        return;
    }
    state.requestTick = 0;
    if (state.handshakeWanted) {
        sendHandshake();
        state.handshakeWanted = false;
        return;
    }
    if (state.liveWanted) {
        sendLiveRequest();
        state.liveWanted = false;
        return;
    }
    handleFrame();
}

// Each sender reopens the port before it writes, which drops any bytes left over from before. The
// handshake sender notices a port that is no longer open and hands the link back to the prober.
void MeterLink::sendHandshake() {
    if (!state.linkUp) return;
    SerialComm& comm = *serial_;
    if (comm.PortOpen() && state.unansweredHandshakes < kHandshakesBeforeLoss) {
        comm.reopen();
        unframed_.clear();  // the reopen dropped what waited; a half frame cannot be finished
        state.unansweredHandshakes += 1;
        const auto code = std::uint8_t(int(state.linkCode) & 0xFF);
        passOver([&] { comm.setOutput(requestBytes(buildHandshake(code))); });
        return;
    }
    // The port closed under us, or the meter stopped answering: it is gone.
    loseLink();
}

void MeterLink::loseLink() {
    const QString device = linkedDevice_;
    state.linkUp = false;
    state.probeIndex = 0;
    state.unansweredHandshakes = 0;
    Q_EMIT linkLost(device);
    // Search again from the start of the list.
    scanPorts();
}

void MeterLink::sendLiveRequest() {
    sendRequest(buildLiveRequest);
}

void MeterLink::sendReadRequest() {
    sendRequest(buildReadRequest);
}

void MeterLink::sendRequest(RequestFrame (*build)(std::uint16_t)) {
    if (!state.linkUp) return;
    SerialComm& comm = *serial_;
    if (!comm.PortOpen()) return;
    comm.reopen();
    unframed_.clear();
    const auto arg = std::uint16_t(int(state.requestArg) & 0xFFFF);
    passOver([&] { comm.setOutput(requestBytes(build(arg))); });
}

// --- frame handling ---

void MeterLink::handleFrame() {
    if (!state.frameReady) return;
    state.frameReady = false;
    try {
        dispatchFrame();
    } catch (...) {
        promoteWaitingFrame();  // a frame that ends the tick must not hold up those behind it
        throw;
    }
    promoteWaitingFrame();
}

void MeterLink::dispatchFrame() {
    const int command = state.rxFrame[1];
    if (command == kCmdLink) {
        const bool wasUp = bool(state.linkUp);
        state.linkUp = true;
        state.linkCode = state.rxFrame[3];
        if (!wasUp) {
            state.unansweredHandshakes = 0;
            linkedDevice_ = serial_->currentDevice();
            Q_EMIT linkEstablished(linkedDevice_);
        }
        return;
    }
    if (command == kCmdStored) {
        if (isEndOfRecords(state.rxFrame[5])) {
            state.requestsHeld = false;
            recordsThisRead_ = 0;
            // The end of a read that was already cut off is no news to anyone.
            if (!std::exchange(readCutOff_, false)) Q_EMIT endOfRecords();
        } else if (readCutOff_) {
            // Still streaming after the cut: dropped, and the live requests are not held.
        } else if (recordsThisRead_ >= kStoreSlots) {
            readCutOff_ = true;
            state.requestsHeld = false;
            Q_EMIT storedReadCutOff(recordsThisRead_);
        } else {
            // Counted before it is checked, so a meter streaming records outside the store is
            // cut off as well.
            ++recordsThisRead_;
            // Both values are 16-bit signed: a high byte of 0x80 or more raises, and so does an
            // index outside the store; either way the record is dropped and the tick ends.
            const Int16 index = state.rxFrame[6] * 256 + state.rxFrame[7];
            if (index < 0 || index > 200) {
                throw RuntimeError(kErrSubscriptOutOfRange, "Record index outside the store");
            }
            const Int16 count = state.rxFrame[3] * 256 + state.rxFrame[4];
            state.holdTick = 0;
            Q_EMIT storedRecord(index, count, state.rxFrame[5]);
        }
    } else if (command == kCmdLive) {
        const double count = state.rxFrame[3] * 256.0 + state.rxFrame[4];
        Q_EMIT liveReading(Reading::decode(count, state.rxFrame[5]));
    }

    const int length = state.rxFrame[2] + 5;
    std::vector<int> bytes;
    bytes.reserve(std::size_t(length));
    for (int i = 0; i < length && i < state.rxFrame.size(); ++i) bytes.push_back(state.rxFrame[i]);
    Q_EMIT frameEchoed(echoText(bytes, length));
    for (int i = 0; i <= 4; ++i) state.rxFrame[i] = 0;
}

void MeterLink::reportUnusable(int port, int errorNumber) {
    const QString device = serial_->portMap().deviceFor(port);
    if (device.isEmpty()) return;  // nothing mapped there: nothing to tell
    QString reason;
    switch (errorNumber) {
        case SerialComm::kErrDeviceUnavailable:
            reason = QStringLiteral("no such device");
            break;
        case SerialComm::kErrPermissionDenied:
            reason = QStringLiteral("no permission to open it");
            break;
        case SerialComm::kErrPortAlreadyOpen:
            reason = QStringLiteral("in use by another program");
            break;
        case SerialComm::kErrNotASerialDevice:
            reason = QStringLiteral("not a serial device");
            break;
        default:
            reason = QStringLiteral("cannot be opened (error %1)").arg(errorNumber);
            break;
    }
    for (const PortProblem& known : portProblems_) {
        if (known.device == device && known.reason == reason) return;
    }
    portProblems_.push_back({port, device, reason});
    Q_EMIT portUnusable(port, device, reason);
}

void MeterLink::passOver(const std::function<void()>& step) {
    try {
        step();
    } catch (const RuntimeError& e) {
        lastPassedOverError_ = e.number();
    } catch (const std::exception&) {
        lastPassedOverError_ = -1;
    }
}
