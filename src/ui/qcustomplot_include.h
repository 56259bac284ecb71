#pragma once

// QCustomPlot's header uses Qt's bare keywords (signals, slots, emit, foreach), which this
// program turns off (QT_NO_KEYWORDS). They are lent to the header and taken back after it.
#ifdef QT_NO_KEYWORDS
#define signals Q_SIGNALS
#define slots Q_SLOTS
#define emit Q_EMIT
#define foreach Q_FOREACH
#include <qcustomplot.h>
#undef signals
#undef slots
#undef emit
#undef foreach
#else
#include <qcustomplot.h>
#endif
