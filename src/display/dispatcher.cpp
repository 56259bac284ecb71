// The frame handling of ProcessFrame: acts on the frame the receiver left, one per call, and
// echoes it in hexadecimal in the status frame.

#include "app/form1.h"
#include "display/echo_text.h"
#include "link/protocol.h"

void Form1::HandleFrame() {
    if (!state.frameReady) return;
    state.frameReady = false;

    const int command = state.rxFrame[1];
    if (command == kCmdLink) {
        if (Label3->text() != QStringLiteral("已连接")) Label3->setText(QStringLiteral("已连接"));
        state.linkUp = true;
        state.linkCode = state.rxFrame[3];
        return;
    }
    if (command == kCmdStored) {
        if (isEndOfRecords(state.rxFrame[5])) {
            state.viewActive = false;
            Label6->setText(QString());
            Label7->setText(QString());
            Int16 first = 1;
            ShowHistoryPage(first);
            FillHistoryListing();
            Command4->setEnabled(true);
            Command5->setEnabled(true);
            Command6->setEnabled(true);
        } else {
            // Both values are 16-bit signed: a high byte of 0x80 or more raises, and so does an
            // index outside the store; either way the record is dropped and the tick ends.
            const Int16 index = state.rxFrame[6] * 256 + state.rxFrame[7];
            if (index < 0 || index > 200) {
                throw RuntimeError(kErrSubscriptOutOfRange, "Record index outside the store");
            }
            const Int16 count = state.rxFrame[3] * 256 + state.rxFrame[4];
            state.storedValues[index] = count;
            state.storedFlags[index] = state.rxFrame[5];
            state.holdTick = 0;
            Label6->setText(QStringLiteral("正在读取...."));
            state.groupsRead += 1;
            Label7->setText(QStringLiteral("已读:%1组").arg(int(state.groupsRead)));
        }
    } else if (command == kCmdLive) {
        const double reading = state.rxFrame[3] * 256.0 + state.rxFrame[4];
        state.statusByte = state.rxFrame[5];
        ShowReading(reading);
        if (onReadingShown) onReadingShown();
        if (state.curveReady) UpdateCurve(reading);
    }

    const int length = state.rxFrame[2] + 5;
    std::vector<int> bytes;
    bytes.reserve(std::size_t(length));
    for (int i = 0; i < length && i < state.rxFrame.size(); ++i) bytes.push_back(state.rxFrame[i]);
    const QString echo = echoText(bytes, length);
    if (Label1->text() != echo) Label1->setText(echo);  // a repeated frame repaints nothing
    for (int i = 0; i <= 4; ++i) state.rxFrame[i] = 0;
}
