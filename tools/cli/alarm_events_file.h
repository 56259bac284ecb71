#pragma once
// The events file lives in storage now, shared with the window's recordings.
#include "storage/alarm_events_file.h"
