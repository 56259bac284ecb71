// bench-assembler: how long the frame assembler takes to get through a run of line noise and
// find the frame behind it, with the noise arriving in one piece and in pieces of 64 bytes.
// Each figure is the median of several runs, in milliseconds.
//   bench-assembler [repetitions]

#include "protocol/frame_assembler.h"
#include "protocol/frames.h"
#include "protocol/meter_model.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Milliseconds to push noiseBytes of noise and a live reply in chunks of chunkBytes (0: at once).
double pushNoiseThenFrame(int noiseBytes, int chunkBytes) {
    // Bytes that never start a frame (no 0xAA), so each one is dropped on its own.
    QByteArray line(noiseBytes, '\0');
    for (int i = 0; i < noiseBytes; ++i) line[i] = char(i % 0xA0);
    line += buildLiveReply(300, 0x11);
    const int chunk = chunkBytes > 0 ? chunkBytes : int(line.size());

    FrameAssembler assembler(clampMeterModel());
    QElapsedTimer clock;
    clock.start();
    std::size_t frames = 0;
    for (int at = 0; at < line.size(); at += chunk)
        frames += assembler.push(line.mid(at, chunk)).size();
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    if (frames != 1) std::fprintf(stderr, "expected one frame, got %zu\n", frames);
    return ms;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;
    for (const int chunk : {0, 64}) {
        for (const int noise : {1000, 10000, 100000, 1000000}) {
            std::vector<double> runs;
            for (int i = 0; i < repetitions; ++i) runs.push_back(pushNoiseThenFrame(noise, chunk));
            std::sort(runs.begin(), runs.end());
            std::printf("%8d noise bytes, %s  median of %d %10.3f ms\n", noise,
                        chunk > 0 ? "in 64-byte pieces" : "in one piece     ", repetitions,
                        runs[runs.size() / 2]);
        }
    }
    return 0;
}
