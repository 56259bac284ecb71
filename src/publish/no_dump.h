#pragma once

// While a broker password is in this process's memory, no core dump or other process of the same
// user (a debugger, /proc/PID/mem) may read it. Guards nest: the process is dumpable again only
// when the last one ends. Only on Linux; elsewhere a guard does nothing.
class NoDumpWhileHoldingSecrets {
  public:
    NoDumpWhileHoldingSecrets();
    ~NoDumpWhileHoldingSecrets();
    NoDumpWhileHoldingSecrets(const NoDumpWhileHoldingSecrets&) = delete;
    NoDumpWhileHoldingSecrets& operator=(const NoDumpWhileHoldingSecrets&) = delete;
};
