/*
 * Builds the stored-records CSV: a header line, then one row for each slot from 0 to kLastSlot
 * that slotIsEmpty does not skip. Each row decodes the slot's value and flags through the clamp
 * meter model, and csvLine gives it the same quoting and CR LF as recording rows.
 */
#include "storage/records_csv.h"
#include "protocol/clamp_meter_model.h"

#include "present/readout_plan.h"

#include "protocol/reading.h"
#include "storage/recording_row.h"

QString recordsCsvText(const StoredRecords& store) {
    QString text =
        csvLine({QStringLiteral("slot"), QStringLiteral("amperes"), QStringLiteral("display"),
                 QStringLiteral("unit"), QStringLiteral("acdc")});
    for (int slot = 0; slot <= kLastSlot; ++slot) {
        if (slotIsEmpty(store, slot)) continue;
        const Reading reading = clampMeterModel().decodeReading(store.values[std::size_t(slot)],
                                                                store.flags[std::size_t(slot)]);
        text += csvLine({QString::number(slot), amperesText(reading), displayText(reading),
                         reading.unitText(), reading.acdcText()});
    }
    return text;
}
