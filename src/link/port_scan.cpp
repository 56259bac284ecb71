// Finds which of the ports 1..10 can be opened right now; the prober takes its ports from here.

#include "app/form1.h"

// Each port 1..10 is tried by selecting and opening it, and the ports that open are packed into
// state.portList from index 1.
void Form1::ScanPorts() {
    // An open port is closed first, so each trial below starts from a closed port.
    if (MSComm1.PortOpen()) MSComm1.setPortOpen(false);

    std::array<bool, 11> available{};
    for (int p = 1; p <= 10; ++p) {
        int lastFailure = 0;
        const auto attempt = [&lastFailure](const std::function<void()>& step) {
            try {
                step();
            } catch (const RuntimeError& e) {
                lastFailure = e.number();
            } catch (const std::exception&) {
                lastFailure = -1;
            }
        };
        attempt([&] { MSComm1.setCommPort(p); });
        attempt([&] { MSComm1.setPortOpen(true); });
        // Only the last failing step's code is kept; 0 means both selecting and opening the port
        // succeeded.
        if (lastFailure == 0) {
            attempt([&] { MSComm1.setPortOpen(false); });
            available[std::size_t(p)] = true;
        } else if (lastFailure == SerialComm::kErrPortAlreadyOpen) {
            // A port reported as already open is closed but not counted as available.
            attempt([&] { MSComm1.setPortOpen(false); });
        }
    }

    for (int i = 1; i <= 10; ++i) state.portList[i] = 0;
    Int16 n = 1;
    // Available ports are packed to the front: if only 3 and 7 opened, portList[1] = 3,
    // portList[2] = 7, and the rest stay 0.
    for (int p = 1; p <= 10; ++p) {
        if (available[std::size_t(p)]) {
            state.portList[n] = p;
            n += 1;
        }
    }
}
