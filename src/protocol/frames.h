#pragma once
// Frames exchanged with the meter: AA, command, length N, N+1 data bytes, 0D.
// Requests are always 8 bytes (N = 3); the meter answers with 10-byte frames (N = 5).
// Everything here is pure: bytes in, values out. Cutting frames out of the byte stream and
// reading them is the meter model's (clamp_meter_model.h).

#include <QByteArray>
#include <array>
#include <cstdint>

inline constexpr std::uint8_t kFrameStart = 0xAA;
inline constexpr std::uint8_t kFrameEnd = 0x0D;
inline constexpr std::uint8_t kCmdLink = 0xF0;    // probe, handshake, link confirmation
inline constexpr std::uint8_t kCmdStored = 0xF1;  // stored records
inline constexpr std::uint8_t kCmdLive = 0xF3;    // live reading
inline constexpr int kReplyLength = 10;
inline constexpr int kStatusEndMask = 0x37;

using RequestFrame = std::array<std::uint8_t, 8>;

// The port number is written four times; only its low 8 bits fit a byte.
[[nodiscard]] RequestFrame buildProbe(int portNumber);             // AA F0 03 p p p p 0D
[[nodiscard]] RequestFrame buildHandshake(std::uint8_t linkCode);  // AA F0 03 code 00 00 00 0D
[[nodiscard]] RequestFrame buildLiveRequest(std::uint16_t arg);    // AA F3 03 hi lo 00 00 0D
[[nodiscard]] RequestFrame buildReadRequest(std::uint16_t arg);    // AA F1 03 hi lo 00 00 0D

// A stored-record frame whose status has none of the decimal, unit and sign bits ends the records.
[[nodiscard]] bool isEndOfRecords(int statusByte);  // (status & 0x37) == 0

// 10-byte replies as the meter sends them (AA cmd 05 d3..d8 0D). Counts and indices are
// clamped to 0..65535 and the status byte keeps its low 8 bits, so a reply never wraps into
// a different reading. A record whose status has none of the 0x37 bits set reads as the end.
[[nodiscard]] QByteArray buildLinkReply(std::uint8_t linkCode);  // AA F0 05 code 00 00 00 00 00 0D
[[nodiscard]] QByteArray buildLiveReply(int count,
                                        int statusByte);  // AA F3 05 hi lo status 00 00 00 0D
[[nodiscard]] QByteArray buildRecordReply(int index, int count,
                                          int statusByte);  // AA F1 05 hi lo status ihi ilo 00 0D
[[nodiscard]] QByteArray buildEndOfRecordsReply();          // AA F1 05 00 00 40 00 00 00 0D

// A request as the bytes that go out on the line.
[[nodiscard]] QByteArray requestBytes(const RequestFrame& frame);
