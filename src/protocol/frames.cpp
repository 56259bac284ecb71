/*
 * Builds the byte frames exchanged with the meter. request makes the 8-byte array with length byte
 * 3 behind every request builder, and reply appends the 10-byte frame with length byte 5 behind
 * every reply builder. Values wider than a byte are clamped to two bytes and split high byte
 * first. requestBytes turns a request array into the bytes that go out on the line.
 */
#include "protocol/frames.h"

#include <algorithm>

namespace {

constexpr std::uint8_t kRequestLength = 3;
constexpr std::uint8_t kReplyDataLength = 5;
constexpr int kEndFrameStatus = 0x40;

[[nodiscard]] std::uint8_t highByte(int value) {
    return static_cast<std::uint8_t>((value >> 8) & 0xFF);
}
[[nodiscard]] std::uint8_t lowByte(int value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}
// This keeps a value inside what two bytes hold: 70000 becomes 65535 and -3 becomes 0, so the high
// and low split never wraps.
[[nodiscard]] int clampToTwoBytes(int value) {
    return std::clamp(value, 0, 0xFFFF);
}

[[nodiscard]] RequestFrame request(std::uint8_t command, std::uint8_t d3, std::uint8_t d4,
                                   std::uint8_t d5, std::uint8_t d6) {
    return {kFrameStart, command, kRequestLength, d3, d4, d5, d6, kFrameEnd};
}

// The six data bytes after length byte 5 make the N+1 data bytes the frame shape requires.
[[nodiscard]] QByteArray reply(std::uint8_t command, const std::array<std::uint8_t, 6>& data) {
    QByteArray frame;
    frame.reserve(kReplyLength);
    frame.append(static_cast<char>(kFrameStart));
    frame.append(static_cast<char>(command));
    frame.append(static_cast<char>(kReplyDataLength));
    for (const std::uint8_t byte : data) {
        frame.append(static_cast<char>(byte));
    }
    frame.append(static_cast<char>(kFrameEnd));
    return frame;
}

}  // namespace

RequestFrame buildProbe(int portNumber) {
    // Only the low byte is sent, so port 258 is written as 02 in all four places.
    const std::uint8_t port = lowByte(portNumber);
    return request(kCmdLink, port, port, port, port);
}

RequestFrame buildHandshake(std::uint8_t linkCode) {
    return request(kCmdLink, linkCode, 0, 0, 0);
}

RequestFrame buildLiveRequest(std::uint16_t arg) {
    // For example, arg 300 goes out as hi 01, lo 2C.
    return request(kCmdLive, highByte(arg), lowByte(arg), 0, 0);
}

RequestFrame buildReadRequest(std::uint16_t arg) {
    return request(kCmdStored, highByte(arg), lowByte(arg), 0, 0);
}

bool isEndOfRecords(int statusByte) {
    return (statusByte & kStatusEndMask) == 0;
}

QByteArray buildLinkReply(std::uint8_t linkCode) {
    return reply(kCmdLink, {linkCode, 0, 0, 0, 0, 0});
}

QByteArray buildLiveReply(int count, int statusByte) {
    const int clamped = clampToTwoBytes(count);
    return reply(kCmdLive, {highByte(clamped), lowByte(clamped), lowByte(statusByte), 0, 0, 0});
}

QByteArray buildRecordReply(int index, int count, int statusByte) {
    const int clampedCount = clampToTwoBytes(count);
    const int clampedIndex = clampToTwoBytes(index);
    // The index fills data positions 6 and 7, where the clamp model reads a record's slot back.
    return reply(kCmdStored, {highByte(clampedCount), lowByte(clampedCount), lowByte(statusByte),
                              highByte(clampedIndex), lowByte(clampedIndex), 0});
}

QByteArray buildEndOfRecordsReply() {
    // Status 0x40 shares no bit with mask 0x37, so isEndOfRecords reads this frame as the end.
    return reply(kCmdStored, {0, 0, kEndFrameStatus, 0, 0, 0});
}

QByteArray requestBytes(const RequestFrame& frame) {
    // Copies all eight bytes of the array into a new QByteArray.
    return QByteArray(reinterpret_cast<const char*>(frame.data()), int(frame.size()));
}
