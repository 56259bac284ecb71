#pragma once

#include "protocol/int16.h"
#include "protocol/frames.h"
#include "protocol/reading.h"
#include "link/port_map.h"
#include "link/serial_comm.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

// The link's share of the program's state: the cadence counters, the probe's place in the port
// list, the frame the receiver took in and the requests that wait. Integers are 16-bit signed and
// checked, flags hold -1 or 0; nothing wraps (core/int16.h).
struct LinkState {
    Int16 periodTick;   // ticks of the current 51-tick period, 0..50 between ticks
    Int16 requestTick;  // call counter of the request turn, 0..3 between calls
    Int16 probeTick;    // call counter of the prober, 0..300
    Flag linkUp;        // a meter has answered the probe or handshake
    Int16 probeIndex;   // position in portList of the next port to probe
    Int16 linkCode;     // position 3 of the last link reply, sent back in the handshake
    Flag frameReady;    // rxFrame holds a frame the dispatcher has not taken yet
    CheckedArray<Int16, 401> rxFrame;  // the last complete frame, one byte per element
    Int16 requestArg;                  // argument of the live and read requests; only ever 0
    Flag handshakeWanted;              // the next request turn sends a handshake
    Flag liveWanted;                   // a later request turn asks for a live reading
    Flag requestsHeld;           // period ends queue no requests (a view just opened, a read runs)
    Int16 holdTick;              // period ends since the hold began or the last stored record came
    Int16 unansweredHandshakes;  // handshakes sent since the meter last sent a frame
    CheckedArray<Int16, 51> portList;  // free port numbers from index 1, then 0
};

// A mapped device that could not be opened, and why.
struct PortProblem {
    int port = 0;
    QString device;
    QString reason;
};

// MeterLink finds the meter and talks to it. It owns the serial component and the link state,
// and runs the port scan, the prober, the receiver and the request turn when its owner's 10 ms
// tick calls tick(). What happens is announced as signals carrying values; nothing here knows
// who listens (the window, the headless reader, a recording).
//
// The cadence, all counted in ticks: a period ends every 51 ticks and queues a handshake and a
// live request unless requests are held; a request turn comes every 4th tick; while unlinked the
// prober opens the next free port every 20th tick and sends the probe.
//
// The meter is lost when a handshake finds the port closed (unplugged) or when it has left
// kHandshakesBeforeLoss handshakes in a row unanswered (switched off, or a cable adapter that stays
// plugged in without a meter behind it): about 2 s.
class MeterLink : public QObject {
    Q_OBJECT
  public:
    explicit MeterLink(PortMap ports, QObject* parent = nullptr);
    ~MeterLink() override;

    LinkState state;

    [[nodiscard]] SerialComm& serial() { return *serial_; }
    [[nodiscard]] const SerialComm& serial() const { return *serial_; }
    [[nodiscard]] bool isLinked() const { return bool(state.linkUp); }
    // The device the meter was found on (empty while unlinked).
    [[nodiscard]] QString linkedDevice() const;

    // Starts unlinked, probing from the first free port of a fresh scan.
    void start();
    // One tick: the period count, the prober, then the request turn or the frame handling.
    // A failing step raises RuntimeError, which ends the tick; the next one runs as usual.
    void tick();

    // Finds which of the ports 1..10 can be opened right now; the prober takes its ports from here.
    void scanPorts();
    // While unlinked, every 20th call opens the next listed port and sends the probe.
    void probeNextPort();
    // Every 4th call sends the handshake or the live request that waits; otherwise, and when none
    // waits, acts on the frame the receiver left.
    void processFrame();
    // Acts on the frame the receiver left, one per call, and announces it.
    void handleFrame();
    void sendHandshake();
    void sendLiveRequest();
    void sendReadRequest();

    // Holds the periodic requests back for two to three periods (a view was opened).
    void holdRequests();
    void releaseRequests() { state.requestsHeld = false; }
    // Asks the meter for its stored records now, dropping any handshake or live request still
    // waiting so they do not cut into the records; holds the periodic requests until the records
    // end or stop coming. A port that cannot be reopened is passed over.
    void startStoredRead();

    static constexpr int kHandshakesBeforeLoss = 4;
    // The meter's store: slots 0 to 200. A read that brings more records than that is a meter
    // sending without end, and is cut off there.
    static constexpr int kStoreSlots = 201;
    // Frames other than live readings that may wait for the dispatcher; far more than a meter's
    // whole store, so only a runaway line ever loses one.
    static constexpr std::size_t kMaxWaitingFrames = 512;

    // The receiver: bytes as they came off the line. Every whole frame of up to 10 bytes (AA,
    // command, length N, N+1 bytes, 0D) is kept, in order; bytes that cannot start one are skipped.
    // Frames wait for the dispatcher one by one, except that a newer live reading replaces one
    // still waiting: a stale reading is no use. Returns the number of whole frames found.
    int receiveBytes(const QByteArray& bytes);
    // Every device found unusable so far, once per device and reason (portUnusable announces new
    // ones; this list also holds those met before anyone could listen, at start()).
    [[nodiscard]] const std::vector<PortProblem>& portProblems() const { return portProblems_; }
    // Frames waiting behind the one in rxFrame, and frames a runaway line made us drop.
    [[nodiscard]] std::size_t framesWaiting() const { return waitingFrames_.size(); }
    [[nodiscard]] qint64 framesDropped() const { return framesDropped_; }

    // Number of the last failure a passed-over step raised (0 when none).
    [[nodiscard]] int lastPassedOverError() const { return lastPassedOverError_; }

  Q_SIGNALS:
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
    void onCommEvent();
    void takeFrame(const QByteArray& frame);
    void promoteWaitingFrame();
    void dispatchFrame();
    void loseLink();
    // The live and read requests: reopened port, then the frame with requestArg.
    void sendRequest(RequestFrame (*build)(std::uint16_t));
    void reportUnusable(int port, int errorNumber);
    // Runs one step whose failure is passed over; remembers the failure's number.
    void passOver(const std::function<void()>& step);

    std::unique_ptr<SerialComm> serial_;
    QString linkedDevice_;
    QByteArray unframed_;                   // bytes read that do not yet make a whole frame
    std::deque<QByteArray> waitingFrames_;  // whole frames behind rxFrame, oldest first
    qint64 framesDropped_ = 0;
    std::vector<PortProblem> portProblems_;
    int lastPassedOverError_ = 0;
    int recordsThisRead_ = 0;  // stored records since the read began or the last end of records
    bool readCutOff_ = false;  // the read was cut off; what still comes of it is dropped
};
