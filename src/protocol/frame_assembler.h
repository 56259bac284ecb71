#pragma once
// Bytes in, whole frames out. Bytes arrive in pieces of any size; the assembler keeps what does
// not yet make a frame and, where the front of its buffer cannot start one (noise, or the tail of
// a frame whose start was lost), drops a byte and looks again. What makes a frame is the model's.

#include <QByteArray>
#include <vector>

class MeterModel;

class FrameAssembler {
  public:
    explicit FrameAssembler(const MeterModel& model) : model_(&model) {}

    // Adds bytes; returns the frames they complete, oldest first.
    [[nodiscard]] std::vector<QByteArray> push(const QByteArray& bytes);
    // Forgets a partial frame: after the port was reopened, what follows cannot finish it.
    void clear() { buffer_.clear(); }
    [[nodiscard]] int pendingBytes() const { return int(buffer_.size()); }

  private:
    const MeterModel* model_;
    QByteArray buffer_;
};
