#pragma once
// A clamp meter on a pseudo-terminal, for tests, demos and trying the program without hardware.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVector>
#include <cstdint>
#include <deque>
#include <map>
#include <random>

class QSocketNotifier;
class QTimer;

// The terminal's settings as the far end last set them. A Linux pseudo-terminal keeps the speed
// and stop bits it is given but always reports 8 data bits and no parity.
struct LineSettings {
    int baud = 0;
    int dataBits = 0;
    char parity = 'N';  // 'N', 'E' or 'O'
    int stopBits = 1;
    bool raw = false;  // bytes pass unchanged: no line editing, echo, signals or CR/LF mapping
};

struct ReceivedChunk {
    qint64 monotonicNs = 0;
    QByteArray bytes;
};

struct StoredRecord {
    int index = 0;
    int count = 0;
    int statusByte = 0;
};

enum class Waveform { Constant, Sine, Ramp };

// The reading answered to live requests: count = base + shape(amplitude, request n) + noise,
// held within 0..65535; overload sends 10000 whatever the shape. phaseDegrees moves the shape
// along by that part of its period, so meters on three phases can swing 120 degrees apart.
struct LiveScript {
    Waveform shape = Waveform::Constant;
    int count = 300;
    int statusByte = 0x11;
    int amplitude = 0;
    int periodRequests = 20;
    int noise = 0;
    bool overload = false;
    int phaseDegrees = 0;
};

// Nanoseconds of the system's monotonic clock, comparable across processes on the same host.
[[nodiscard]] qint64 monotonicNowNs();

// The live count that the script gives for the n-th live request (n from 0), before noise.
[[nodiscard]] int scriptedCount(const LiveScript& script, int requestNumber);

// MeterSimulator owns one pseudo-terminal pair: the master, which it reads requests from and
// writes replies to, and one slave descriptor that it keeps open so the master never sees a
// hang-up when the program closes its side between requests (and so the line settings stay
// readable). It also owns the optional symlink that names the device, the queue of replies
// waiting for their time and the log of what arrived. Everything runs on the Qt event loop.
class MeterSimulator : public QObject {
    Q_OBJECT

  public:
    explicit MeterSimulator(QObject* parent = nullptr);
    ~MeterSimulator() override;

    // Opens a fresh pseudo-terminal, raw at 19200 8N1. With a symlink path, (re)points that
    // symlink at the slave; an existing file there that is not a symlink is left alone and
    // start fails. A running simulator is unplugged first.
    bool start(const QString& symlinkPath = {}, QString* error = nullptr);
    [[nodiscard]] bool isRunning() const { return masterFd_ >= 0; }
    [[nodiscard]] QString devicePath() const;  // the symlink when one was given, else the slave
    [[nodiscard]] QString slavePath() const { return slavePath_; }

    void setLinkCode(std::uint8_t linkCode) { linkCode_ = linkCode; }
    [[nodiscard]] std::uint8_t linkCode() const { return linkCode_; }
    void setLiveScript(const LiveScript& script);
    void setStoredRecords(QVector<StoredRecord> records) { storedRecords_ = std::move(records); }
    void setRecordPaceMs(int paceMs) { recordPaceMs_ = qMax(0, paceMs); }
    void setReplyDelayMs(int delayMs) { replyDelayMs_ = qMax(0, delayMs); }
    // A silent meter still takes in and logs requests but sends nothing back, like a port with
    // some other device on it.
    void setAnswering(bool answering) { answering_ = answering; }
    [[nodiscard]] bool isAnswering() const { return answering_; }

    // A meter that misbehaves: these bytes follow every reply in the same write (a short frame
    // after each true one, say AA F3 00 01 0D).
    void setTrailingBytes(const QByteArray& bytes) { trailingBytes_ = bytes; }
    // Replies (and their trailing bytes) leave one byte at a time, this many milliseconds apart;
    // 0 sends each reply whole.
    void setBytePaceMs(int paceMs) { bytePaceMs_ = qMax(0, paceMs); }

    // Puts bytes on the line at once, ahead of any queued reply: line noise, torn or odd
    // frames. Returns false when the terminal is not running or its input queue is full.
    bool writeRaw(const QByteArray& bytes);
    // Flood: once the program has been answered a link reply, live frames leave back to back at
    // the line rate of 19200 8N1 (1920 bytes a second), between the ordinary replies. Frames the
    // terminal cannot take are dropped, as on a real line.
    void setFlood(bool on);
    [[nodiscard]] qint64 floodFramesWritten() const { return floodWritten_; }
    [[nodiscard]] qint64 floodFramesDropped() const { return floodDropped_; }

    // What arrived, oldest first; only the newest 10000 to 20000 chunks are kept.
    [[nodiscard]] QVector<ReceivedChunk> receivedLog() const { return receivedLog_; }
    void clearLog() { receivedLog_.clear(); }
    [[nodiscard]] LineSettings lineSettings() const;

    // Closes the terminal and removes the symlink: the program's open port sees the device go.
    void unplug();

    // Requests whose whole answer has been written (for 0xF1: up to and including the end frame).
    [[nodiscard]] int requestsAnswered(std::uint8_t command) const;
    [[nodiscard]] int requestsReceived(std::uint8_t command) const;

  Q_SIGNALS:
    void requestReceived(std::uint8_t command, qint64 monotonicNs, QByteArray frame);
    void replyWritten(QByteArray frame, qint64 monotonicNs);

  private:
    struct PendingReply {
        qint64 dueNs = 0;
        qint64 gapAfterPreviousNs = 0;  // the least time after the reply written before it
        QByteArray bytes;
        std::uint8_t command = 0;
        bool completesRequest = false;
    };

    void readFromMaster();
    void takeRequests(qint64 receivedNs);
    void answer(const QByteArray& request, qint64 receivedNs);
    void enqueueReply(qint64 dueNs, qint64 gapAfterPreviousNs, QByteArray bytes,
                      std::uint8_t command, bool completesRequest);
    void enqueueOne(qint64 dueNs, qint64 gapAfterPreviousNs, QByteArray bytes,
                    std::uint8_t command, bool completesRequest);
    void scheduleNextReply();
    void writeDueReplies();
    [[nodiscard]] int nextLiveCount();
    void closeTerminal();
    void writeFloodFrames();

    int masterFd_ = -1;
    int slaveFd_ = -1;
    QString slavePath_;
    QString symlinkPath_;
    QSocketNotifier* readNotifier_ = nullptr;
    QTimer* replyTimer_ = nullptr;
    QTimer* floodTimer_ = nullptr;

    std::uint8_t linkCode_ = 0x5A;
    LiveScript liveScript_;
    int liveRequestNumber_ = 0;
    std::mt19937 noiseSource_{20240611u};  // fixed seed: runs repeat exactly
    QVector<StoredRecord> storedRecords_;
    int recordPaceMs_ = 40;
    int replyDelayMs_ = 0;
    int bytePaceMs_ = 0;
    QByteArray trailingBytes_;
    bool answering_ = true;
    bool flood_ = false;
    qint64 floodStartNs_ = 0;
    qint64 floodWritten_ = 0;
    qint64 floodDropped_ = 0;

    QByteArray inbox_;
    std::deque<PendingReply> outbox_;
    QVector<ReceivedChunk> receivedLog_;
    std::map<std::uint8_t, int> received_;
    std::map<std::uint8_t, int> answered_;
};
