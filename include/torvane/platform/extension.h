// The platform's own extension API: what tests and demo hosts use to drive
// the platform where Windows has no call for it (the clock, fake network
// adapters, Winsock's counters, and later the headless desktop). These names are not Win32 names and never pretend to be.
#pragma once

#include <torvane/platform/win32/types.h>

extern "C" {

// The clock behind GetTickCount and window timers. Manual mode freezes it at
// its current reading; from then on only TvClockAdvance moves it, and every
// listener (timers) is told. Switching manual mode off returns to real time.
TORVANE_PLATFORM_API void TvClockSetManual(BOOL bManual);
TORVANE_PLATFORM_API BOOL TvClockIsManual(void);
TORVANE_PLATFORM_API void TvClockAdvance(DWORD dwMilliseconds);

// The network adapters that the built-in NetBIOS reports: nCount addresses
// of 6 bytes each from pAddresses (copied), in that order. A negative nCount
// returns to the host's own adapters.
TORVANE_PLATFORM_API void TvSetFakeAdapters(const BYTE* pAddresses, int nCount);

// Winsock's bookkeeping, for tests of code that must leave it as it found it:
// the startups not yet balanced by WSACleanup, and the sockets open.
TORVANE_PLATFORM_API int TvWinsockStartupCount(void);
TORVANE_PLATFORM_API int TvWinsockSocketCount(void);

// The screen surface behind GetDC(NULL): 32-bit pixels, 1024 x 768 and black
// at start. TvScreenSetSize replaces it with a black one of the new size
// (DCs obtained before keep drawing on the old one). TvScreenRead copies a
// rectangle of it, rows from the top, as 0x00RRGGBB values.
TORVANE_PLATFORM_API BOOL TvScreenSetSize(int cx, int cy);
TORVANE_PLATFORM_API BOOL TvScreenRead(int x, int y, int cx, int cy, DWORD* pixels);

// The host path of a path in the library's form: drives mapped, "/" as the
// separator, the ANSI code page's text in the file system's encoding
// (UTF-8); a relative path stays relative. For code that works on the host's
// file system directly (descriptor-relative walks). Returns the length
// without the terminating null, or the size needed when nSize is too small,
// or 0 with the last error set (ERROR_INVALID_NAME for bytes that are no
// text in the ANSI code page, ERROR_PATH_NOT_FOUND for an empty path or a
// drive that maps nowhere).
TORVANE_PLATFORM_API DWORD TvHostPath(LPCSTR lpPath, LPSTR lpBuffer, DWORD nSize);

}  // extern "C"
