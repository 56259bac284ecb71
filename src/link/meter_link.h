#pragma once

#include "link/port_map.h"
#include "link/transport.h"
#include "protocol/frame_assembler.h"
#include "protocol/meter_model.h"
#include "protocol/reading.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

// A mapped device that could not be opened, and why.
struct PortProblem {
    int port = 0;
    QString device;
    QString reason;
};

// MeterLink finds the meter and talks to it through a Transport (a serial port, or a fake in
// tests), asking the meter model for every byte it sends and for the meaning of every frame it
// receives. Its timing is counted in 10 ms steps (ticks) that its owner runs: the owner need not
// wake for every one, since ticksUntilDue() says how many in a row will do nothing, and
// framesArrived() when bytes came in. What happens is announced as signals carrying values, and
// nothing here knows who listens (the window, the headless reader, a recording).
//
// One counter per concern, all in ticks:
//   - period: a period ends every 51st tick and queues a handshake and a live request unless
//     requests are held (a view just opened, or a read of the stored records runs);
//   - request turn: every 4th tick sends the one request that waits (the handshake first, the
//     live request a turn later); the other ticks, and a turn with nothing to send, hand the
//     oldest received frame on;
//   - probe: while no meter answers, every 20th tick opens the next free port and sends the probe;
//   - silence: the meter is lost when a handshake finds the port closed (unplugged) or after
//     four handshakes in a row have gone unanswered (about 2 s); for a model with no
//     handshake, after as many periods without any frame.
// Frames are taken in as the bytes arrive and handed on one per tick, oldest first.
class MeterLink : public QObject {
    Q_OBJECT
  public:
    // A link over a transport (the serial ports of a map, or a fake in tests) to a meter model.
    MeterLink(std::unique_ptr<Transport> transport, const MeterModel& model,
              QObject* parent = nullptr);
    ~MeterLink() override;

    [[nodiscard]] bool isLinked() const { return state_ == LinkState::Linked; }
    // True while period ends queue no requests (a view just opened, or a read runs).
    [[nodiscard]] bool requestsHeld() const { return requestsHeld_; }
    // The code of the last link reply, which each handshake hands back.
    [[nodiscard]] std::uint8_t linkCode() const { return linkCode_; }
    // The device the meter was found on (empty while unlinked).
    [[nodiscard]] QString linkedDevice() const;
    [[nodiscard]] const MeterModel& model() const { return *model_; }
    // The line the link talks through; its owner may look at it (is it open, on which port).
    [[nodiscard]] Transport& transport() { return *transport_; }
    [[nodiscard]] const Transport& transport() const { return *transport_; }

    // Starts unlinked, probing from the first free port of a fresh scan.
    void start();
    // Lets go of the line until start(): a linked meter is lost (linkLost), the port is closed
    // and nothing is probed, so another link may open it.
    void stop();
    // One 10 ms step: the period count, the prober, then the request turn or one received frame.
    // A probe whose port cannot be opened, or a request whose device has gone, ends the
    // step there (its request stays queued for the next turn), and so does a record that is
    // dropped. Returns false for such a step, so the owner can end its own tick there too.
    bool tick();
    // How many ticks from now the first one that does anything is (1: the next one): a period
    // end, a request turn with a request waiting, a probe, a frame to hand on. The ticks before
    // it change nothing but the counters, so an owner may run them late, all at once. When no one
    // listens for periodEnded, a period end is due only with the request turn it queues for.
    [[nodiscard]] int ticksUntilDue(bool periodEndHeard = true) const;
    // Hands the oldest waiting frame on now, between two ticks: what an owner that does not wake
    // for every tick does when frames arrive, so a reading reaches its listeners at once.
    void handOnNow() { (void)handOnFrame(); }

    // Finds which of the ports 1..10 can be opened right now; the prober takes its ports from
    // here. Devices that cannot be opened are announced through portUnusable.
    void scanPorts();
    // The port numbers the last scan found free, in ascending order.
    [[nodiscard]] std::vector<int> scannedPorts() const;

    // Holds the periodic requests back for two to three periods (a view was opened).
    void holdRequests();
    void releaseRequests() { requestsHeld_ = false; }
    // Asks the meter for its stored records now, dropping any handshake or live request still
    // waiting so they do not cut into the records; holds the periodic requests until the records
    // end or stop coming. A device that has gone is passed over (lastSendFailure).
    void startStoredRead();

    // Frames that may wait to be handed on; far more than a meter's whole store, so only a
    // runaway line ever loses one.
    static constexpr std::size_t kMaxWaitingFrames = 512;

    // The receiver: bytes as they came off the line (the transport hands them here). Whole
    // frames are kept in order; bytes that cannot start one are skipped. A newer live reading
    // replaces one still waiting: a stale reading is no use. Returns the whole frames found.
    int receiveBytes(const QByteArray& bytes);
    // Every device found unusable so far, once per device and reason (portUnusable announces new
    // ones; this list also holds those met before anyone could listen, at start()).
    [[nodiscard]] const std::vector<PortProblem>& portProblems() const { return portProblems_; }
    // Whole frames received and not yet handed on.
    [[nodiscard]] std::size_t framesWaiting() const { return waiting_.size(); }
    // Why the last request that could not be sent was not sent (nothing when none failed).
    [[nodiscard]] std::optional<PortError> lastSendFailure() const { return lastSendFailure_; }

  Q_SIGNALS:
    // Whole frames came in from the line and wait to be handed on.
    void framesArrived();
    void periodEnded();
    void linkEstablished(const QString& device);
    void linkLost(const QString& device);
    void liveReading(const Reading& reading);
    void storedRecord(int slot, int count, int statusByte);
    void endOfRecords();
    // The meter sent more records than its store holds (it streams without end): the read is
    // over after recordFrames record frames (those with a slot outside the store included), the
    // periodic requests go on, and the records that still come are dropped until the end of
    // records or the next read.
    void storedReadCutOff(int recordFrames);
    // A handled frame (other than a link reply) as hexadecimal text, for the status line.
    void frameEchoed(const QString& hexText);
    // A mapped device that cannot be opened, and why ("no such device", "in use by another
    // program", ...): once per device and reason, so a wrong --port is not met in silence.
    void portUnusable(int port, const QString& device, const QString& reason);

  private:
    // Where the link stands with the meter.
    enum class LinkState {
        Probing,  // no meter: every 20th tick the next free port is opened and sent the probe
        Linked,   // a meter answered; each period brings a handshake and a live request
    };
    // Where a read of the meter's stored records stands.
    enum class StoredReadState {
        Idle,     // no read asked for, or the last one ended
        Reading,  // records are coming; the periodic requests are held back
        CutOff,   // the meter sent more records than its store holds: the rest is dropped
    };

    struct Received {
        Reply reply;
        QByteArray frame;
    };

    void endPeriod();
    [[nodiscard]] bool probeTurn();
    [[nodiscard]] bool requestTurn();
    [[nodiscard]] bool sendHandshake();
    [[nodiscard]] bool sendRequest(const QByteArray& request);
    void loseLink();
    void take(const QByteArray& frame);
    [[nodiscard]] bool handOnFrame();
    void onLinkReply(const LinkReply& reply);
    [[nodiscard]] bool onRecord(const RecordReply& record);
    void onEndOfRecords();
    void echo(const QByteArray& frame);
    void reportUnusable(int port, PortError error);

    std::unique_ptr<Transport> transport_;
    const MeterModel* model_;
    FrameAssembler assembler_;

    LinkState state_ = LinkState::Probing;
    StoredReadState storedRead_ = StoredReadState::Idle;

    // Period: ticks of the current 51-tick period, 0..50 between ticks.
    int periodTick_ = 0;
    // Request turn: ticks since the last turn, 0..3 between ticks, and what the next turn sends.
    int requestTick_ = 0;
    bool handshakeWanted_ = false;
    bool liveWanted_ = false;
    // Hold-back: while held, period ends queue nothing. holdPeriods_ counts period ends since the
    // hold began or the last stored record came; it stops once past the hold, as that is all the
    // release asks.
    bool requestsHeld_ = false;
    int holdPeriods_ = 0;
    // Probe: ticks counted 0..300, the next position in the port list to try, and the list of
    // free ports from position 1 on (0 where none; position 0 is always 0).
    int probeTick_ = 0;
    int probeIndex_ = 1;
    std::array<int, 11> portList_{};
    // Silence: handshakes sent since the meter last sent a frame.
    int unansweredHandshakes_ = 0;
    // The code of the last link reply, handed back in each handshake.
    std::uint8_t linkCode_ = 0;
    // Stored records since the read began or the last end of records.
    int recordsThisRead_ = 0;

    std::deque<Received> waiting_;  // whole frames not handed on yet, oldest first
    QString linkedDevice_;
    std::vector<PortProblem> portProblems_;
    std::optional<PortError> lastSendFailure_;
};
