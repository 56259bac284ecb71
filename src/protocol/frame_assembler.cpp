#include "protocol/frame_assembler.h"

#include "protocol/meter_model.h"

std::vector<QByteArray> FrameAssembler::push(const QByteArray& bytes) {
    buffer_ += bytes;
    std::vector<QByteArray> frames;
    qsizetype start = 0;
    while (start < buffer_.size()) {
        const FrameCheck check = model_->checkFrame(buffer_.mid(start));
        if (check.kind == FrameCheck::Kind::NeedMore) break;
        if (check.kind == FrameCheck::Kind::NotAFrame) {
            ++start;
            ++skipped_;
            continue;
        }
        frames.push_back(buffer_.mid(start, check.length));
        start += check.length;
    }
    buffer_.remove(0, start);
    return frames;
}
