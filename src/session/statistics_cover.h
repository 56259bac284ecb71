#pragma once

#include <QString>
#include <QtGlobal>

// What the live statistics cover: the readings since a time, those of the recording that runs,
// or those of a recording that has stopped (they then stay as they were at its last row).
struct StatisticsCover {
    enum class Kind { Since, Recording, StoppedRecording };
    Kind kind = Kind::Since;
    QString what;     // the time they start from ("09:15:02") or the recording's file name
    qint64 rows = 0;  // the stopped recording's rows
};
