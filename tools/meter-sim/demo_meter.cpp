#include "demo_meter.h"

QVector<StoredRecord> sampleStoredRecords(int n) {
    QVector<StoredRecord> records;
    records.reserve(n);
    for (int slot = 1; slot <= n; ++slot) {
        const int unit = slot % 2 == 1 ? 0x10 : 0x20;
        const int decimals = slot % 3 == 0 ? 2 : 1;
        const int dc = slot % 4 >= 2 ? 0x40 : 0;
        const int count = 100 + (slot * 137) % 900;
        records.append(StoredRecord{slot, count, unit | decimals | dc});
    }
    return records;
}

void configureDemoMeter(MeterSimulator& meter) {
    LiveScript live;
    live.shape = Waveform::Sine;
    live.statusByte = 0x12;    // A, two decimal places, AC
    live.count = 320;          // 3.20 A around which it swings
    live.amplitude = 150;      // +-1.50 A
    live.periodRequests = 24;  // about 12 s a swing at one reading per 0.51 s
    live.noise = 4;
    meter.setLiveScript(live);
    meter.setStoredRecords(sampleStoredRecords(40));
    meter.setRecordPaceMs(40);
}
