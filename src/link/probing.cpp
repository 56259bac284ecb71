// While no meter has answered, every 20th call opens the next listed port and sends the probe.
// The answer is taken in by the receiver; the dispatcher turns it into the link.

#include "app/form1.h"
#include "link/protocol.h"

#include <QCoreApplication>

void Form1::ProbeNextPort() {
    state.probeTick += 1;
    if (state.probeTick > 300) state.probeTick = 0;
    if (state.probeTick < 20 || state.linkUp.value() == -1) return;
    state.probeTick = 0;

    const int p = state.portList[state.probeIndex];
    state.probeIndex += 1;
    if (state.probeIndex > 10) {
        state.probeIndex = 0;
        ScanPorts();
    }
    if (p == 0) return;

    if (MSComm1.PortOpen()) MSComm1.setPortOpen(false);
    MSComm1.setCommPort(p);
    MSComm1.setSettings(QStringLiteral("19200,n,8,1"));
    MSComm1.setRThreshold(10);
    MSComm1.setInputLen(10);
    MSComm1.setInputMode(1);
    if (!MSComm1.PortOpen()) MSComm1.setPortOpen(true);
    MSComm1.setOutput(requestBytes(buildProbe(p)));

    // Let the answer, and anything else queued, be handled before the dispatcher runs.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}
