// Takes in what the meter sends: a read of at most 10 bytes counts only when it starts with a
// whole frame. The frame is handed to the dispatcher through rxFrame and frameReady.

#include "app/form1.h"
#include "link/protocol.h"

void Form1::MSComm1_OnComm() {
    if (MSComm1.CommEvent() != SerialComm::kEventReceive) return;
    try {
        const QByteArray chunk = MSComm1.Input();
        const std::optional<int> length = frameLengthAtStart(chunk);
        if (!length) return;  // dropped; what still waits stays for the next event
        state.frameReady = true;
        for (int i = 0; i < *length; ++i) {
            state.rxFrame[i] = int(static_cast<unsigned char>(chunk[i]));
        }
        MSComm1.setInBufferCount(0);
    } catch (...) {
        // The handler keeps its failures to itself.
    }
}
