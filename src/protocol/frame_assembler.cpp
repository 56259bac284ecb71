#include "protocol/frame_assembler.h"

#include "protocol/meter_model.h"

#include <QByteArrayView>

std::vector<QByteArray> FrameAssembler::push(const QByteArray& bytes) {
    buffer_ += bytes;
    std::vector<QByteArray> frames;
    // The model looks at the buffer in place from each position: no copy per byte skipped, so a
    // long run of noise costs its length, not its square.
    const QByteArrayView buffer(buffer_);
    qsizetype start = 0;
    while (start < buffer.size()) {
        const FrameCheck check = model_->checkFrame(buffer.sliced(start));
        if (check.kind == FrameCheck::Kind::NeedMore) break;
        if (check.kind == FrameCheck::Kind::NotAFrame) {
            ++start;
            continue;
        }
        frames.push_back(buffer_.mid(start, check.length));
        start += check.length;
    }
    buffer_.remove(0, start);
    return frames;
}
