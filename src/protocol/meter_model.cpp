/*
 * Keeps the list of meter models and looks them up by name. The list is built once, on first use,
 * and every lookup walks it in order.
 */
#include "protocol/meter_model.h"

#include "protocol/clamp_meter_model.h"

const std::vector<const MeterModel*>& meterModels() {
    // One line per model.
    static const std::vector<const MeterModel*> models{&clampMeterModel()};
    return models;
}

const MeterModel* findMeterModel(const QString& name) {
    for (const MeterModel* model : meterModels()) {
        // The name must match exactly; the first match wins, and no match gives nullptr.
        if (model->name() == name) return model;
    }
    return nullptr;
}

QStringList meterModelNames() {
    QStringList names;
    for (const MeterModel* model : meterModels()) names << model->name();
    return names;
}

Reply decodeReply(const QByteArray& frame) {
    return clampMeterModel().decodeReply(frame);
}
