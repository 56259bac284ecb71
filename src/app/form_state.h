#pragma once

#include "app/int16.h"
#include "display/curve_math.h"

// Every variable the window's procedures share. One instance, owned by Form1, created zeroed
// and never saved. Integers are 16-bit signed and checked; flags hold -1 or 0.
struct FormState {
    Int16 requestTick;   // call counter of the request turn, 0..3 between calls
    Int16 watchdogTick;  // tick counter of the scheduler, 0..50 between ticks
    Int16 probeTick;     // call counter of the prober, 0..300
    Flag linkUp;         // a meter has answered the probe or handshake
    Int16 probeIndex;    // position in portList of the next port to probe
    Int16 linkCode;      // position 3 of the last link reply, sent back in the handshake
    Flag frameReady;     // rxFrame holds a frame the dispatcher has not taken yet
    CheckedArray<Int16, 401> rxFrame;  // the last complete frame, one byte per element
    Int16 requestArg;                  // argument of the live and read requests; only ever 0
    Flag pendingF0;                    // a handshake is wanted
    Flag pendingF3;                    // a live-reading request is wanted
    Int16 displayValue;        // what start-up and the real-time view hand to the readout; always 0
    Int16 statusByte;          // status byte of the last live reply
    CurveSamples curveValues;  // the live curve's samples, newest at index 0; the chart's data
    Flag curveReady;           // the curve view is open: a live reply adds a sample
    Flag viewActive;           // periodic requests are held back
    Int16 holdTick;            // period ends since the history view opened or the last record came
    CheckedArray<Int16, 201> storedValues;  // counts of the stored readings, slot n = record n
    CheckedArray<Int16, 201> storedFlags;   // their status bytes; unit code 0 = empty slot
    Int16 pageStart;                        // first slot shown on the history page
    Int16 groupsRead;                       // records received in the current read
    CheckedArray<Int16, 51> portList;       // free port numbers from index 1, then 0
};
