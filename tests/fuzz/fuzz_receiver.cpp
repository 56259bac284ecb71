// libFuzzer target: random chunks, CommEvent codes, ticks and presses against a headless window.
// Build with clang and -DCLAMPMETER_FUZZ=ON; run e.g.
//   build-fuzz/tests/fuzz_receiver -max_total_time=600 tests/fuzz/corpus

#include "receiver_fuzz_entry.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Lives for the whole run: every input builds its window inside this application.
    static std::unique_ptr<QApplication> app = std::make_unique<QApplication>(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString broken = runReceiverFuzzInput(data, size);
    if (!broken.isEmpty()) {
        std::fprintf(stderr, "fuzz_receiver: invariant broken: %s\n", qPrintable(broken));
        std::abort();
    }
    return 0;
}
