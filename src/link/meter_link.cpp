#include "link/meter_link.h"

#include "protocol/echo_text.h"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

namespace {

constexpr int kPeriodTicks = 51;
constexpr int kProbeEvery = 20;
constexpr int kProbeTickWrap = 300;
constexpr int kRequestEvery = 4;
constexpr int kLastListPosition = 10;  // the probe rescans after trying position 10
constexpr int kHoldPeriods = 2;        // released on the third period end after the hold
constexpr int kHandshakesBeforeLoss = 4;

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

MeterLink::MeterLink(std::unique_ptr<Transport> transport, const MeterModel& model, QObject* parent)
    : QObject(parent), transport_(std::move(transport)), model_(&model), assembler_(model) {
    transport_->setReceiver(model_->receiveThreshold(), [this](const QByteArray& bytes) {
        if (receiveBytes(bytes) > 0) Q_EMIT framesArrived();
    });
}

MeterLink::~MeterLink() = default;

QString MeterLink::linkedDevice() const {
    return isLinked() ? linkedDevice_ : QString();
}

void MeterLink::start() {
    state_ = LinkState::Probing;
    probeIndex_ = 1;
    unansweredHandshakes_ = 0;
    waiting_.clear();
    assembler_.clear();
    portList_.fill(0);
    scanPorts();
}

void MeterLink::stop() {
    const bool wasLinked = isLinked();
    state_ = LinkState::Probing;
    portList_.fill(0);
    probeIndex_ = 1;
    unansweredHandshakes_ = 0;
    waiting_.clear();
    assembler_.clear();
    storedRead_ = StoredReadState::Idle;
    transport_->close();
    if (wasLinked) Q_EMIT linkLost(linkedDevice_);
}

bool MeterLink::tick() {
    periodTick_ += 1;
    if (periodTick_ >= kPeriodTicks) endPeriod();
    return probeTurn() && requestTurn();
}

int MeterLink::ticksUntilDue(bool periodEndHeard) const {
    if (!waiting_.empty()) return 1;
    const int periodEnd = kPeriodTicks - periodTick_;
    int due = periodEnd;
    if (!periodEndHeard && !requestsHeld_) {
        // What the period end does shows first at the request turn it queues the requests for:
        // the first turn at or after it.
        due += (kRequestEvery - (requestTick_ + periodEnd) % kRequestEvery) % kRequestEvery;
    }
    if (handshakeWanted_ || liveWanted_) due = std::min(due, kRequestEvery - requestTick_);
    if (!isLinked()) {
        // The probe counter wraps past kProbeTickWrap to 0 and fires once it reaches kProbeEvery.
        const int next = probeTick_ + 1;
        const int probeDue =
            next > kProbeTickWrap ? 1 + kProbeEvery : std::max(1, kProbeEvery - probeTick_);
        due = std::min(due, probeDue);
    }
    return std::max(1, due);
}

void MeterLink::endPeriod() {
    periodTick_ = 0;
    Q_EMIT periodEnded();
    if (!requestsHeld_) {
        liveWanted_ = true;
        handshakeWanted_ = true;
    }
    holdPeriods_ = std::min(holdPeriods_ + 1, kHoldPeriods + 1);
    // Tested after the requests were queued: the period end that releases a hold queues nothing.
    if (holdPeriods_ > kHoldPeriods) requestsHeld_ = false;
}

void MeterLink::holdRequests() {
    requestsHeld_ = true;
}

void MeterLink::startStoredRead() {
    handshakeWanted_ = false;
    liveWanted_ = false;
    (void)sendRequest(model_->readRequest());  // a failure is passed over and kept
    requestsHeld_ = true;
    holdPeriods_ = 0;
    recordsThisRead_ = 0;
    storedRead_ = StoredReadState::Reading;
}

// --- port scan and prober ---

void MeterLink::scanPorts() {
    transport_->close();
    assembler_.clear();
    std::array<bool, PortMap::kLastPort + 1> available{};
    for (int p = PortMap::kFirstPort; p <= PortMap::kLastPort; ++p) {
        if (const std::optional<PortError> error = transport_->open(p, model_->lineSettings())) {
            reportUnusable(p, *error);
            continue;
        }
        transport_->close();
        available[std::size_t(p)] = true;
    }
    portList_.fill(0);
    std::size_t n = 1;
    for (int p = PortMap::kFirstPort; p <= PortMap::kLastPort; ++p) {
        if (available[std::size_t(p)]) portList_[n++] = p;
    }
}

std::vector<int> MeterLink::scannedPorts() const {
    std::vector<int> ports;
    for (std::size_t i = 1; i < portList_.size() && portList_[i] != 0; ++i) {
        ports.push_back(portList_[i]);
    }
    return ports;
}

// While unlinked, every 20th tick opens the next listed port and sends the probe. The port stays
// open afterwards, so the port that answers is the one the link goes on with. False when the
// port could not be opened or written: that ends the tick.
bool MeterLink::probeTurn() {
    probeTick_ += 1;
    if (probeTick_ > kProbeTickWrap) probeTick_ = 0;
    if (probeTick_ < kProbeEvery || isLinked()) return true;
    probeTick_ = 0;

    const int port = portList_[std::size_t(probeIndex_)];
    probeIndex_ += 1;
    if (probeIndex_ > kLastListPosition) {
        probeIndex_ = 0;
        scanPorts();
    }
    if (port == 0) return true;

    assembler_.clear();
    if (transport_->open(port, model_->lineSettings())) return false;
    return !transport_->write(model_->probe(port));
}

// --- request turn and senders ---

// Every 4th tick sends the handshake or the live request that waits; the other ticks, and a turn
// with nothing to send, hand the oldest received frame on. False when a request's port could not
// be used (the device went): the request stays queued and the tick ends.
bool MeterLink::requestTurn() {
    requestTick_ += 1;
    if (requestTick_ < kRequestEvery) return handOnFrame();
    requestTick_ = 0;
    if (handshakeWanted_) {
        if (!sendHandshake()) return false;
        handshakeWanted_ = false;
        return true;
    }
    if (liveWanted_) {
        if (!sendRequest(model_->liveRequest())) return false;
        liveWanted_ = false;
        return true;
    }
    return handOnFrame();
}

// Each sender drops the bytes left over from before it writes (discardStaleInput), which also
// finds a device that has gone. The handshake sender notices a port that is no longer open, or a
// meter that has stopped answering, and hands the link back to the prober.
bool MeterLink::sendHandshake() {
    if (!isLinked()) return true;
    if (!transport_->isOpen() || unansweredHandshakes_ >= kHandshakesBeforeLoss) {
        loseLink();
        return true;
    }
    // A meter without a handshake is kept by its other frames alone: the period's turn counts
    // towards the silence all the same, and any frame it sends resets the count.
    const QByteArray handshake = model_->handshake(linkCode_);
    if (handshake.isEmpty()) {
        unansweredHandshakes_ += 1;
        return true;
    }
    assembler_.clear();  // a half frame cannot be finished once the input was dropped
    if (const std::optional<PortError> error = transport_->discardStaleInput()) {
        lastSendFailure_ = error;
        return false;
    }
    unansweredHandshakes_ += 1;
    if (const std::optional<PortError> error = transport_->write(handshake)) {
        lastSendFailure_ = error;
    }
    return true;
}

bool MeterLink::sendRequest(const QByteArray& request) {
    if (!isLinked() || !transport_->isOpen()) return true;
    assembler_.clear();
    if (const std::optional<PortError> error = transport_->discardStaleInput()) {
        lastSendFailure_ = error;
        return false;
    }
    if (const std::optional<PortError> error = transport_->write(request)) {
        lastSendFailure_ = error;
    }
    return true;
}

void MeterLink::loseLink() {
    const QString device = linkedDevice_;
    state_ = LinkState::Probing;
    probeIndex_ = 0;
    unansweredHandshakes_ = 0;
    Q_EMIT linkLost(device);
    // Search again from the start of the list.
    scanPorts();
}

// --- receiver ---

int MeterLink::receiveBytes(const QByteArray& bytes) {
    const std::vector<QByteArray> frames = assembler_.push(bytes);
    for (const QByteArray& frame : frames) take(frame);
    return int(frames.size());
}

void MeterLink::take(const QByteArray& frame) {
    unansweredHandshakes_ = 0;  // whatever it sent, the meter is there
    Received received{model_->decodeReply(frame), frame};
    if (std::holds_alternative<LiveReply>(received.reply)) {
        // A newer reading replaces one that waits behind the frame handed on next, or that
        // frame itself when nothing else waits.
        const auto isLive = [](const Received& r) {
            return std::holds_alternative<LiveReply>(r.reply);
        };
        for (std::size_t i = 1; i < waiting_.size(); ++i) {
            if (isLive(waiting_[i])) {
                waiting_[i] = std::move(received);
                return;
            }
        }
        if (waiting_.size() == 1 && isLive(waiting_.front())) {
            waiting_.front() = std::move(received);
            return;
        }
    }
    if (waiting_.size() > kMaxWaitingFrames) waiting_.pop_front();
    waiting_.push_back(std::move(received));
}

// --- handing frames on ---

// False when the frame was a record that had to be dropped.
bool MeterLink::handOnFrame() {
    if (waiting_.empty()) return true;
    const Received received = std::move(waiting_.front());
    waiting_.pop_front();
    bool dropped = false;
    const bool echoed = std::visit(Overloaded{
                                       [this](const LinkReply& reply) {
                                           onLinkReply(reply);
                                           return false;
                                       },
                                       [this](const LiveReply& live) {
                                           Q_EMIT liveReading(live.reading);
                                           return true;
                                       },
                                       [this, &dropped](const RecordReply& record) {
                                           dropped = !onRecord(record);
                                           return !dropped;
                                       },
                                       [this](const EndOfRecords&) {
                                           onEndOfRecords();
                                           return true;
                                       },
                                       [](const UninterpretedReply&) { return true; },
                                       [](const NotAFrame&) { return false; },
                                   },
                                   received.reply);
    if (echoed) echo(received.frame);
    return !dropped;
}

void MeterLink::onLinkReply(const LinkReply& reply) {
    linkCode_ = reply.linkCode;
    if (isLinked()) return;
    state_ = LinkState::Linked;
    unansweredHandshakes_ = 0;
    linkedDevice_ = transport_->deviceFor(transport_->port());
    Q_EMIT linkEstablished(linkedDevice_);
}

// False for a record that is dropped without an echo (a slot outside the store, or a count the
// store cannot hold).
bool MeterLink::onRecord(const RecordReply& record) {
    if (storedRead_ == StoredReadState::CutOff) {
        return true;  // still streaming after the cut: dropped, and the live requests go on
    }
    if (recordsThisRead_ >= model_->storeSlots()) {
        storedRead_ = StoredReadState::CutOff;
        requestsHeld_ = false;
        Q_EMIT storedReadCutOff(recordsThisRead_);
        return true;
    }
    // Counted before it is checked, so a meter streaming records outside the store is cut off
    // as well.
    ++recordsThisRead_;
    if (!record.inStore) return false;
    holdPeriods_ = 0;
    Q_EMIT storedRecord(record.slot, record.count, record.statusByte);
    return true;
}

void MeterLink::onEndOfRecords() {
    requestsHeld_ = false;
    recordsThisRead_ = 0;
    const bool wasCutOff = storedRead_ == StoredReadState::CutOff;
    storedRead_ = StoredReadState::Idle;
    // The end of a read that was already cut off is no news to anyone.
    if (!wasCutOff) Q_EMIT endOfRecords();
}

void MeterLink::echo(const QByteArray& frame) {
    std::vector<int> bytes;
    bytes.reserve(std::size_t(frame.size()));
    for (const char byte : frame) bytes.push_back(static_cast<std::uint8_t>(byte));
    Q_EMIT frameEchoed(echoText(bytes, int(frame.size())));
}

void MeterLink::reportUnusable(int port, PortError error) {
    const QString device = transport_->deviceFor(port);
    if (device.isEmpty()) return;  // nothing mapped there: nothing to tell
    const QString reason = portErrorText(error);
    for (const PortProblem& known : portProblems_) {
        if (known.device == device && known.reason == reason) return;
    }
    portProblems_.push_back({port, device, reason});
    Q_EMIT portUnusable(port, device, reason);
}
