// The tick: one 10 ms timer drives probing, requests and frame handling, ends a scheduler period
// every 51 ticks, and holds the window at its size. Any error inside a tick ends that tick.

#include "app/color_values.h"
#include "app/form1.h"

void Form1::MainTimer1_Timer() {
    try {
        state.watchdogTick += 1;
        if (state.watchdogTick > 50) {
            state.watchdogTick = 0;
            BlinkLinkLamp();
            if (!state.viewActive) {
                state.pendingF3 = true;
                state.pendingF0 = true;
            }
            // Stops at its largest value instead of overflowing, so the hold keeps being released.
            if (state.holdTick < 32767) state.holdTick += 1;
            if (state.holdTick > 2) state.viewActive = false;
        }
        PollTick();
        HoldWindowSize();
    } catch (...) {
        // The tick ends here; the next one runs as usual.
    }
}

void Form1::PollTick() {
    ProbeNextPort();
    ProcessFrame();
}

void Form1::BlinkLinkLamp() {
    if (Label3->text() == QStringLiteral("未连接")) {
        Shape1->setFillColor(Shape1->fillColor() == kColorBlack ? kColorButtonFace : kColorBlack);
    } else {
        Shape1->setFillColor(Shape1->fillColor() == kColorGreen ? kColorButtonFace : kColorGreen);
    }
}
