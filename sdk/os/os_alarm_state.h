// Inside the OS stand-in: what the fake clock asks of the alarms when it
// moves (see os_time.cpp).
#pragma once

#include "sdk/os/os.h"

// The earliest time of a set alarm in (after, limit]; false when none.
bool osAlarmNextDue(OSTime after, OSTime limit, OSTime* when);
// Runs, in time order, the handlers of the alarms due at `now`.
void osAlarmFireDue(OSTime now);
