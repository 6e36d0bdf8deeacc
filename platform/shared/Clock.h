// Contract of the kernel area: the platform clock behind GetTickCount, which
// timers read too (real time, or the manual clock of the extension API).
// Nothing outside platform/ includes this header.
#pragma once

#include <torvane/platform.h>

namespace torvane::platform
{

// Milliseconds of the platform clock (see GetTickCount).
ULONGLONG ClockNow();
// Called (without locks held) whenever the manual clock advances.
void AddClockListener(void (*listener)());

} // namespace torvane::platform
