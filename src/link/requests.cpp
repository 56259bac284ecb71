// The request turn at the head of ProcessFrame and the three senders. Each sender closes and
// reopens the port before it writes, which also drops any bytes left over from before; the
// handshake sender notices a port that is no longer open and hands the link back to the prober.

#include "app/form1.h"
#include "link/protocol.h"

void Form1::ProcessFrame() {
    state.requestTick += 1;
    if (state.requestTick < 4) {
        HandleFrame();
        return;
    }
    state.requestTick = 0;
    if (state.pendingF0) {
        SendHandshake();
        state.pendingF0 = false;
        return;
    }
    if (state.pendingF3) {
        SendLiveRequest();
        state.pendingF3 = false;
        return;
    }
    HandleFrame();
}

void Form1::SendHandshake() {
    if (!state.linkUp) return;
    if (MSComm1.PortOpen()) {
        MSComm1.reopen();
        const auto code = std::uint8_t(int(state.linkCode) & 0xFF);
        PassOver([&] { MSComm1.setOutput(requestBytes(buildHandshake(code))); });
        return;
    }
    // The port closed under us: the meter is gone. Search again from the start of the list.
    Label3->setText(QStringLiteral("未连接"));
    state.linkUp = false;
    state.probeIndex = 0;
    ScanPorts();
}

void Form1::SendLiveRequest() {
    if (!state.linkUp) return;
    if (!MSComm1.PortOpen()) return;
    MSComm1.reopen();
    const auto arg = std::uint16_t(int(state.requestArg) & 0xFFFF);
    PassOver([&] { MSComm1.setOutput(requestBytes(buildLiveRequest(arg))); });
}

void Form1::SendReadRequest() {
    if (!state.linkUp) return;
    if (!MSComm1.PortOpen()) return;
    MSComm1.reopen();
    const auto arg = std::uint16_t(int(state.requestArg) & 0xFFFF);
    PassOver([&] { MSComm1.setOutput(requestBytes(buildReadRequest(arg))); });
}
