#include "present/spoken_readout.h"

#include "present/readout_plan.h"

#include <QCoreApplication>
#include <QStringList>

QString spokenReadout(const Reading& reading, const QString& unitShown) {
    // "0L" and "----" are pictures on the display, not numbers: say what they mean.
    if (reading.isOutOfRange()) return QCoreApplication::translate("Readout", "超出量程");
    if (reading.isOverload()) return QCoreApplication::translate("Readout", "过载");
    QStringList words{displayText(reading)};
    if (!unitShown.isEmpty()) words << unitShown;
    words << reading.acdcText();
    return words.join(QLatin1Char(' '));
}
