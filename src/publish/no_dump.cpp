/*
 * Counts live guards across the whole process: on Linux the first guard makes the process
 * undumpable, and only the last guard ending makes it dumpable again.
 */
#include "publish/no_dump.h"

#include <QtGlobal>
#include <atomic>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace {

std::atomic<int> guardsHeld{0};

}  // namespace

NoDumpWhileHoldingSecrets::NoDumpWhileHoldingSecrets() {
#ifdef Q_OS_LINUX
    if (guardsHeld.fetch_add(1) == 0) ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

NoDumpWhileHoldingSecrets::~NoDumpWhileHoldingSecrets() {
#ifdef Q_OS_LINUX
    if (guardsHeld.fetch_sub(1) == 1) ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
#endif
}
