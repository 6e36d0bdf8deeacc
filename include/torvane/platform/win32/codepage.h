// Code pages: the ANSI code page and what 8-bit text handling needs of it.
//
// The ANSI code page is 1252 unless the environment variable TORVANE_ACP names
// another (read once, at the first call). Code page 0 (CP_ACP) means it.
#pragma once

#include <torvane/platform/win32/types.h>

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_SYMBOL 42
#define CP_UTF7 65000
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008

#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_COMPOSITECHECK 0x00000200
#define WC_NO_BEST_FIT_CHARS 0x00000400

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

// Conversions between a code page and UTF-16. WCHAR strings hold UTF-16 code
// units, one unit per WCHAR (a character beyond U+FFFF takes two), so counts
// are those of Windows; where WCHAR is wider, a value above U+FFFF in an input
// string is also taken as one whole character.
// - Code pages 1252, 28591, 20127 and 65001 are built in; the other code pages
//   of the encoding names the library knows come from the host's iconv. A code
//   page the host cannot convert fails with ERROR_INVALID_PARAMETER.
// - MultiByteToWideChar: a byte sequence invalid in the code page becomes
//   U+FFFD, or fails the call (ERROR_NO_UNICODE_TRANSLATION) with
//   MB_ERR_INVALID_CHARS.
// - WideCharToMultiByte: a character the code page lacks becomes the default
//   character ("?" unless lpDefaultChar gives one) and sets
//   *lpUsedDefaultChar; no best-fit mapping is made. UTF-7, UTF-8, GB18030,
//   HZ, the ISO-2022 pages (50220-50229) and ISCII (57002-57011) accept no
//   default-character request: lpDefaultChar or lpUsedDefaultChar fails the
//   call with ERROR_INVALID_PARAMETER, as on Windows. In UTF-8 an unpaired
//   surrogate becomes U+FFFD (or fails with WC_ERR_INVALID_CHARS).
// - A length of -1 takes the string through its terminating zero (counted);
//   an output size of 0 only measures; a buffer too small fails with
//   ERROR_INSUFFICIENT_BUFFER.
TORVANE_PLATFORM_API int WINAPI MultiByteToWideChar(
    UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar);
TORVANE_PLATFORM_API int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr,
    int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar);
// Whether conversions to and from the code page are available.
TORVANE_PLATFORM_API BOOL WINAPI IsValidCodePage(UINT CodePage);

} // extern "C"
