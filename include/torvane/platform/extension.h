// The platform's own extension API: what tests and demo hosts use to drive
// the platform where Windows has no call for it (the clock, and later the
// headless desktop). These names are not Win32 names and never pretend to be.
#pragma once

#include <torvane/platform/win32/types.h>

extern "C" {

// The clock behind GetTickCount and window timers. Manual mode freezes it at
// its current reading; from then on only TvClockAdvance moves it, and every
// listener (timers) is told. Switching manual mode off returns to real time.
TORVANE_PLATFORM_API void TvClockSetManual(BOOL bManual);
TORVANE_PLATFORM_API BOOL TvClockIsManual(void);
TORVANE_PLATFORM_API void TvClockAdvance(DWORD dwMilliseconds);

}  // extern "C"
