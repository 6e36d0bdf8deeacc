// Code pages: the ANSI code page and what 8-bit text handling needs of it.
//
// The ANSI code page is 1252 unless the environment variable TORVANE_ACP names
// another (read once, at the first call). Code page 0 (CP_ACP) means it.
#pragma once

#include <torvane/platform/win32/types.h>

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define CP_UTF7 65000
#define CP_UTF8 65001

extern "C" {

TORVANE_PLATFORM_API UINT WINAPI GetACP(void);
// Lead bytes of the double-byte code pages 932, 936, 949 and 950; every
// other code page has none.
TORVANE_PLATFORM_API BOOL WINAPI IsDBCSLeadByteEx(UINT CodePage, BYTE TestChar);
TORVANE_PLATFORM_API BOOL WINAPI IsDBCSLeadByte(BYTE TestChar);
// Case mapping of 8-bit text in the ANSI code page: ASCII letters everywhere,
// the accented letters of 1252 in 1252; the characters of double-byte code
// pages are passed over whole.
TORVANE_PLATFORM_API DWORD WINAPI CharLowerBuffA(LPSTR lpsz, DWORD cchLength);
TORVANE_PLATFORM_API DWORD WINAPI CharUpperBuffA(LPSTR lpsz, DWORD cchLength);
TORVANE_PLATFORM_API LPSTR WINAPI CharNextA(LPCSTR lpsz);

}  // extern "C"
