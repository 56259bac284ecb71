#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_receiver: the meter's frames, wrapped in the fuzzer's little
step language (see receiver_fuzz_entry.cpp). Run from anywhere; rewrites corpus/seed-*."""
import os

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus")

def chunk(hexbytes):
    b = bytes.fromhex(hexbytes)
    return bytes([0, len(b)]) + b

def ticks(n):            # n ticks (1..256)
    return bytes([4, n - 1])

def periods(n):          # n whole periods and one tick
    return bytes([4, 0x80 | n])

def click(button):       # Command<button>
    return bytes([6, button - 1])

def event(code):
    return bytes([3, code])

DISPATCH = bytes([5])
CLEAR = bytes([7])
LINK = chunk("AA F0 05 5A 00 00 00 00 00 0D")
LIVE = chunk("AA F3 05 01 2C 11 00 00 00 0D")

seeds = {
    "live-reading": LINK + ticks(4) + LIVE + ticks(4),
    "link-reply-short-frame": chunk("AA F0 03 04 04 04 04 0D 55 55") + ticks(4) + periods(2),
    "out-of-step": chunk("00 AA F3 05 01 2C 11 00 00 00") + chunk("0D") + ticks(8),
    "length-past-chunk": chunk("AA F3 07 01 2C 11 00 00 00 0D") + ticks(4),
    "two-bytes": chunk("AA F3") + ticks(2),
    "two-frames-one-handover": LINK + LIVE + chunk("AA F3 05 02 58 12 00 00 00 0D") + DISPATCH + ticks(4),
    "curve-view": LINK + click(2) + periods(1) + LIVE + ticks(8) + chunk("AA F3 05 27 10 11 00 00 00 0D") + ticks(4),
    "negative-dc-reading": click(2) + chunk("AA F3 05 03 E8 2A 00 00 00 0D") + ticks(4),
    "stored-records": LINK + ticks(4) + click(3)
        + chunk("AA F1 05 01 2C 11 00 01 00 0D") + ticks(4)
        + chunk("AA F1 05 00 C8 21 00 02 00 0D") + ticks(4)
        + chunk("AA F1 05 00 00 40 00 00 00 0D") + ticks(4) + click(10) + click(11) + click(4),
    "record-index-outside-store": click(3) + chunk("AA F1 05 00 01 11 00 C9 00 0D") + ticks(4)
        + chunk("AA F1 05 00 01 11 80 00 00 0D") + ticks(4),
    "other-events": event(1) + event(3) + event(255) + LIVE + ticks(4),
    "link-lost": LINK + ticks(4) + periods(3) + CLEAR,
}

os.makedirs(out, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(out, "seed-" + name), "wb") as f:
        f.write(data)
print(f"{len(seeds)} seeds in {out}")
