#pragma once
// The clamp meter: 19200 8N1; every frame is AA, command, length N, N+1 data bytes, 0D.

#include "protocol/meter_model.h"

class ClampMeterModel final : public MeterModel {
  public:
    // The frame lengths a reply can have: 10 bytes (N = 5) as the meter sends every reply, and
    // 8 bytes (N = 3), the shape of every request, which a line that echoes our own requests
    // brings back. A length byte of anything else starts no frame, so a short run of bytes that
    // happens to end in 0D (AA F3 00 01 0D) is never taken for one.
    static constexpr int kReplyFrameLength = 10;
    static constexpr int kRequestFrameLength = 8;
    // The count the meter sends for an overload: the readout shows "0L" and the curve a gap.
    static constexpr int kOverloadCount = 10000;

    [[nodiscard]] QString name() const override;
    [[nodiscard]] QString lineSettings() const override;
    [[nodiscard]] QByteArray probe(int portNumber) const override;
    [[nodiscard]] QByteArray handshake(std::uint8_t linkCode) const override;
    [[nodiscard]] QByteArray liveRequest() const override;
    [[nodiscard]] QByteArray readRequest() const override;
    [[nodiscard]] int receiveThreshold() const override;
    [[nodiscard]] FrameCheck checkFrame(QByteArrayView buffer) const override;
    [[nodiscard]] Reply decodeReply(const QByteArray& frame) const override;
    [[nodiscard]] Reading decodeReading(double count, int statusByte) const override;
    [[nodiscard]] int storeSlots() const override;
};
