// The platform's own extension API: what tests and demo hosts use to drive
// the platform where Windows has no call for it (the clock, fake network
// adapters, Winsock's counters, the headless desktop's input and screen).
// These names are not Win32 names and never pretend to be.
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
// On the headless desktop (the UI configuration's display unless
// TORVANE_DISPLAY names another) the visible top-level windows are
// composited onto it, in z-order, whenever a thread reads its message queue
// and at TvPumpMessages; after TvScreenSetSize the windows are composited
// onto the new screen at the next pump, and the screen metrics, work area
// and monitor follow its size.
TORVANE_PLATFORM_API BOOL TvScreenSetSize(int cx, int cy);
TORVANE_PLATFORM_API BOOL TvScreenRead(int x, int y, int cx, int cy, DWORD* pixels);
// Writes the screen, composited as it is now, to a PNG file (RGB, 8 bits);
// FALSE when the file cannot be written.
TORVANE_PLATFORM_API BOOL TvScreenSavePng(const char* pszPath);

// Input as the display delivers it (UI configuration). The cursor moves to
// a screen point, and the window under it (or the capture window) gets its
// mouse messages queued on its thread, as the system's input would: the
// thread's own GetMessageA/PeekMessageA loop reads them, sending
// WM_NCHITTEST, WM_MOUSEACTIVATE and WM_SETCURSOR on the way. Buttons are 0
// left, 1 right, 2 middle, at the cursor; keys go to the focus window (else
// the active one). FALSE with ERROR_INVALID_PARAMETER for a button or key
// out of range.
TORVANE_PLATFORM_API BOOL TvInputMouseMove(int x, int y);
TORVANE_PLATFORM_API BOOL TvInputMouseButton(int nButton, BOOL bDown);
TORVANE_PLATFORM_API BOOL TvInputKey(UINT nVirtualKey, BOOL bDown);
// On the calling thread, dispatches every message that is due without
// blocking: sent and posted messages, input, paints, and the timers the
// clock has reached (each once); then shows what changed on the display.
// Returns how many it handled. A WM_QUIT it meets is left in the queue.
TORVANE_PLATFORM_API int TvPumpMessages(void);

// The host path of a path in the library's form: drives mapped, "/" as the
// separator, the ANSI code page's text in the file system's encoding
// (UTF-8); a relative path stays relative. For code that works on the host's
// file system directly (descriptor-relative walks). Returns the length
// without the terminating null, or the size needed when nSize is too small,
// or 0 with the last error set (ERROR_INVALID_NAME for bytes that are no
// text in the ANSI code page, ERROR_PATH_NOT_FOUND for an empty path or a
// drive that maps nowhere).
TORVANE_PLATFORM_API DWORD TvHostPath(LPCSTR lpPath, LPSTR lpBuffer, DWORD nSize);

} // extern "C"
