// libFuzzer target: random files read back as recordings for review. Build with clang and
// -DCLAMPMETER_FUZZ=ON; run with a memory limit, e.g.
//   build-fuzz/tests/fuzz_review -rss_limit_mb=512 -max_len=65536 -max_total_time=600 \
//       tests/fuzz/review-corpus

#include "review_fuzz_entry.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString broken = runReviewFuzzInput(data, size);
    if (!broken.isEmpty()) {
        std::fprintf(stderr, "fuzz_review: invariant broken: %s\n", qPrintable(broken));
        std::abort();
    }
    return 0;
}
