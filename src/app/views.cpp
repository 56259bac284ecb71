// The views of the content frame: real-time readout, curve and stored readings. Each view
// handler hides every panel first, then shows and places its own.

#include "app/form1.h"
#include "display/curve_chart.h"

void Form1::HideAllPanels() {
    Frame5->hide();
    Picture1->hide();
    Frame6->hide();
    MSChart1->hide();
    state.curveReady = false;
    Text2->hide();
}

void Form1::Command1_Click() {
    HideAllPanels();
    Command4->setEnabled(false);
    Command5->setEnabled(false);
    Command6->setEnabled(false);
    state.viewActive = true;
    Label4->hide();
    Label5->hide();
    Frame5->show();
    Frame5->twips.setTop(1080);
    Frame5->twips.setWidth(8895);
    Frame5->twips.setLeft(360);
    Frame5->twips.setHeight(6495);
    ShowReading(state.displayValue);
}

void Form1::Command3_Click() {
    HideAllPanels();
    Frame6->show();
    Frame6->twips.setLeft(120);
    Frame6->twips.setHeight(8295);
    Frame6->twips.setTop(240);
    Frame6->twips.setWidth(9375);
    RichTextBox1->twips.setLeft(120);
    RichTextBox1->twips.setHeight(7335);
    RichTextBox1->twips.setTop(240);
    RichTextBox1->twips.setWidth(9135);
    // Slot 200 can hold a record too; a new read starts from an empty store.
    for (int slot = 0; slot <= 200; ++slot) {
        state.storedFlags[slot] = 0;
        state.storedValues[slot] = 0;
    }
    state.requestArg = 0;
    // A handshake or live request still pending from before the press would reopen the port
    // within the next few ticks and cut into the records arriving; drop them for this read.
    state.pendingF0 = false;
    state.pendingF3 = false;
    // A port that cannot be reopened is passed over: the view still opens, empty, with its hold.
    PassOver([this] { SendReadRequest(); });
    state.viewActive = true;
    state.holdTick = 0;
    state.groupsRead = 0;
    Int16 first = 1;
    ShowHistoryPage(first);
}
