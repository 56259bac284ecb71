#pragma once
// Frames as the meter sends them, written out byte by byte rather than built by the program's own
// frames.cpp, for tests that hand a link or a window what came off the line.

#include <QByteArray>

// A live reply: the count in bytes 3 and 4 (high byte first), the status byte in byte 5.
[[nodiscard]] inline QByteArray liveFrame(int count, int status) {
    QByteArray frame = QByteArray::fromHex("AAF3050000000000000D");
    frame[3] = char(count >> 8);
    frame[4] = char(count & 0xFF);
    frame[5] = char(status);
    return frame;
}
