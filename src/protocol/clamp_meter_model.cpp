#include "protocol/clamp_meter_model.h"

#include "protocol/frames.h"

namespace {

constexpr int kLengthPosition = 2;
constexpr int kFirstDataPosition = 3;
// The store keeps counts as 16-bit signed numbers: a high byte of 0x80 or more does not fit.
constexpr int kLargestStoredCount = 0x7FFF;
constexpr int kStoreSlots = 201;  // slots 0 to 200

[[nodiscard]] int byteAt(QByteArrayView bytes, int position) {
    return static_cast<std::uint8_t>(bytes.at(position));
}

[[nodiscard]] int twoBytesAt(const QByteArray& frame, int position) {
    return byteAt(frame, position) * 256 + byteAt(frame, position + 1);
}

}  // namespace

const MeterModel& clampMeterModel() {
    static const ClampMeterModel model;
    return model;
}

QString ClampMeterModel::name() const {
    return QStringLiteral("clamp");
}

QString ClampMeterModel::lineSettings() const {
    return QStringLiteral("19200,n,8,1");
}

QByteArray ClampMeterModel::probe(int portNumber) const {
    return requestBytes(buildProbe(portNumber));
}

QByteArray ClampMeterModel::handshake(std::uint8_t linkCode) const {
    return requestBytes(buildHandshake(linkCode));
}

// The request argument is 0 in every request the program sends.
QByteArray ClampMeterModel::liveRequest() const {
    return requestBytes(buildLiveRequest(0));
}

QByteArray ClampMeterModel::readRequest() const {
    return requestBytes(buildReadRequest(0));
}

int ClampMeterModel::receiveThreshold() const {
    return kReplyFrameLength;
}

FrameCheck ClampMeterModel::checkFrame(QByteArrayView buffer) const {
    using Kind = FrameCheck::Kind;
    if (buffer.isEmpty()) return {Kind::NeedMore, 0};
    if (byteAt(buffer, 0) != kFrameStart) return {Kind::NotAFrame, 0};
    if (buffer.size() <= kLengthPosition) return {Kind::NeedMore, 0};
    const int length = byteAt(buffer, kLengthPosition) + 5;
    if (length != kReplyFrameLength && length != kRequestFrameLength) return {Kind::NotAFrame, 0};
    if (buffer.size() < length) return {Kind::NeedMore, 0};  // the rest is on its way
    if (byteAt(buffer, length - 1) != kFrameEnd) return {Kind::NotAFrame, 0};
    return {Kind::Frame, length};
}

Reply ClampMeterModel::decodeReply(const QByteArray& frame) const {
    const FrameCheck check = checkFrame(frame);
    if (check.kind != FrameCheck::Kind::Frame || check.length != frame.size()) return NotAFrame{};

    // Data sits at positions 3 to N+3; a command is read only when every position it reads is
    // one of them, so the end byte never becomes part of a value.
    const int lastData = int(frame.size()) - 2;
    const auto holds = [lastData](int lastPositionRead) { return lastPositionRead <= lastData; };

    switch (byteAt(frame, 1)) {
        case kCmdLink:
            return LinkReply{std::uint8_t(byteAt(frame, kFirstDataPosition))};
        case kCmdLive: {
            if (!holds(5)) return UninterpretedReply{};
            const double count = twoBytesAt(frame, 3);
            return LiveReply{decodeReading(count, byteAt(frame, 5))};
        }
        case kCmdStored: {
            if (!holds(5)) return UninterpretedReply{};
            const int status = byteAt(frame, 5);
            if (isEndOfRecords(status)) return EndOfRecords{};
            if (!holds(7)) return UninterpretedReply{};
            RecordReply record;
            record.count = twoBytesAt(frame, 3);
            record.statusByte = status;
            record.slot = twoBytesAt(frame, 6);
            record.inStore = record.slot < kStoreSlots && record.count <= kLargestStoredCount;
            return record;
        }
        default:
            return UninterpretedReply{};
    }
}

// The status byte: bits 0-1 decimal places, bit 3 minus, bits 4-5 unit (1 = A, 2 = mA), bit 6 DC
// (clear = AC).
Reading ClampMeterModel::decodeReading(double count, int statusByte) const {
    constexpr int kDecimalsMask = 0x03;
    constexpr int kMinusBit = 0x08;
    constexpr int kUnitMask = 0x30;
    constexpr int kUnitShift = 4;
    constexpr int kDcBit = 0x40;
    Reading r;
    r.count = count;
    r.statusByte = statusByte;
    r.decimals = statusByte & kDecimalsMask;
    r.minus = (statusByte & kMinusBit) != 0;
    r.unitCode = (statusByte & kUnitMask) >> kUnitShift;
    switch (r.unitCode) {
        case 1:
            r.unit = CurrentUnit::Ampere;
            break;
        case 2:
            r.unit = CurrentUnit::Milliampere;
            break;
        default:
            r.unit = CurrentUnit::None;
            break;
    }
    r.dc = (statusByte & kDcBit) != 0;
    r.overload = count == kOverloadCount;
    r.outOfRange = !(count >= 0.0) || count > kOverloadCount;
    return r;
}

int ClampMeterModel::storeSlots() const {
    return kStoreSlots;
}
