// libFuzzer target: random chunks, frames, ticks and read requests against the meter link.
// Build with clang and -DCLAMPMETER_FUZZ=ON; run e.g.
//   build-fuzz/tests/fuzz_receiver -max_total_time=600 tests/fuzz/corpus

#include "receiver_fuzz_entry.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Lives for the whole run: every input builds its link inside this application.
    static std::unique_ptr<QCoreApplication> app = std::make_unique<QCoreApplication>(*argc, *argv);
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
