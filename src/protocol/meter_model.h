#pragma once
// What is particular to one kind of meter: its line settings, the requests the link sends it,
// how its replies are cut out of the byte stream and what they mean. The link, the assembler and
// the simulator ask the model; nothing else in the program knows these bytes.
//
// Adding a meter means one new file with a MeterModel subclass, one line in meterModels()
// (meter_model.cpp) and one table of its frames in tests/data/frames.json.

#include "protocol/reading.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <variant>
#include <vector>

// The meter confirmed the link (it answered a probe or a handshake).
struct LinkReply {
    std::uint8_t linkCode = 0;  // handed back in the next handshake
};
// The meter's live reading.
struct LiveReply {
    Reading reading;
};
// One record of the meter's store. inStore is false for a slot outside the store or a count the
// store cannot hold; such a record is counted as a record frame but never kept.
struct RecordReply {
    int slot = 0;
    int count = 0;
    int statusByte = 0;
    bool inStore = false;
};
// The meter has sent all its records.
struct EndOfRecords {};
// A whole frame that carries nothing this meter defines (another command, or one too short for
// the fields its command carries): shown in the echo, never read.
struct UninterpretedReply {};
// Bytes that are not one whole frame of this meter (wrong start, length or end byte).
struct NotAFrame {};

using Reply = std::variant<LinkReply, LiveReply, RecordReply, EndOfRecords, UninterpretedReply,
                           NotAFrame>;

// Where the assembler stands at the front of its buffer.
struct FrameCheck {
    enum class Kind { NeedMore, NotAFrame, Frame };
    Kind kind = Kind::NeedMore;
    int length = 0;  // for Frame: how many bytes the frame takes
};

class MeterModel {
  public:
    virtual ~MeterModel() = default;

    // A short name for messages and the command line ("clamp").
    [[nodiscard]] virtual QString name() const = 0;
    // "baud,parity,data bits,stop bits", e.g. "19200,n,8,1".
    [[nodiscard]] virtual QString lineSettings() const = 0;

    // The requests, as the bytes that go out on the line.
    [[nodiscard]] virtual QByteArray probe(int portNumber) const = 0;
    // Empty for a meter that has no handshake: the link then keeps it by its live replies alone.
    [[nodiscard]] virtual QByteArray handshake(std::uint8_t linkCode) const = 0;
    [[nodiscard]] virtual QByteArray liveRequest() const = 0;
    [[nodiscard]] virtual QByteArray readRequest() const = 0;

    // How many received bytes make it worth looking for a frame (a reply's usual length).
    [[nodiscard]] virtual int receiveThreshold() const = 0;
    // Looks at the bytes at the front of the buffer: too few to tell yet, no frame starting at
    // the first byte (the assembler drops it and looks again), or a whole frame of some length.
    // Called once for every byte of noise: it looks at the bytes where they lie.
    [[nodiscard]] virtual FrameCheck checkFrame(QByteArrayView buffer) const = 0;
    // What one whole frame means. Anything checkFrame would not pass as a whole frame is
    // NotAFrame: a frame with a wrong length or end byte is never read.
    [[nodiscard]] virtual Reply decodeReply(const QByteArray& frame) const = 0;

    // A live reading or a stored record as the meter means it: the count scaled, signed and in
    // its unit by the status byte that came with it, and whether it is the overload ("0L") or a
    // count the digits cannot hold ("----").
    [[nodiscard]] virtual Reading decodeReading(double count, int statusByte) const = 0;
    // Slots 0..storeSlots()-1 of the meter's record store.
    [[nodiscard]] virtual int storeSlots() const = 0;
};

// Every meter the program can talk to; the first is the default.
[[nodiscard]] const std::vector<const MeterModel*>& meterModels();
// The clamp meter this program was made for.
[[nodiscard]] const MeterModel& clampMeterModel();
// The model of that name, or nullptr.
[[nodiscard]] const MeterModel* findMeterModel(const QString& name);
// The models' names, the default first ("clamp"), for --model and its messages.
[[nodiscard]] QStringList meterModelNames();

// decodeReply of the clamp meter, for callers that have no model at hand.
[[nodiscard]] Reply decodeReply(const QByteArray& frame);
