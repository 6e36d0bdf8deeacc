// The ANSI code page, lead-byte tests and 8-bit case mapping.
#include <stdlib.h>

#include "Internal.h"
#include "shared/Trace.h"

// Answers the process's ANSI code page, tells which bytes open a double-byte character, and maps
// letter case over 8-bit text. GetACP reads the page once, from TORVANE_ACP or else 1252; the
// lead-byte test and both case-mapping calls depend on it. Case maps skip each double-byte pair.
TORVANE_TRACE_CHANNEL(codepage);

namespace
{

// Only a whole decimal value from 1 to 65535 is taken: "932" gives 932, while "0", "12x" or ""
// warn and give 1252.
UINT ReadAnsiCodePage()
{
    if (const char* value = getenv("TORVANE_ACP")) {
        char* end = nullptr;
        unsigned long page = strtoul(value, &end, 10);
        if (end != value && *end == '\0' && page > 0 && page < 65536)
            return static_cast<UINT>(page);
        TORVANE_WARN("TORVANE_ACP=\"%s\" is no code page; 1252 it is", value);
    }
    return 1252;
}

UINT ResolvePage(UINT page)
{
    // The thread and OEM pages are answered with the same process page as CP_ACP.
    return page == CP_ACP || page == CP_THREAD_ACP || page == CP_OEMCP ? GetACP() : page;
}

unsigned char Lower1252(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned char>(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return static_cast<unsigned char>(c + 32);
    switch (c) {
    case 0x8A: return 0x9A;
    case 0x8C: return 0x9C;
    case 0x8E: return 0x9E;
    case 0x9F: return 0xFF;
    default: return c;
    }
}

unsigned char Upper1252(unsigned char c)
{
    if (c >= 'a' && c <= 'z')
        return static_cast<unsigned char>(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return static_cast<unsigned char>(c - 32);
    switch (c) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
    default: return c;
    }
}

template <typename Map> DWORD MapCase(LPSTR text, DWORD length, Map map, bool asciiOnly)
{
    if (!text)
        return 0;
    const UINT page = GetACP();
    for (DWORD i = 0; i < length; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // A lead byte in the last position has no trail byte in range, so it is mapped as a single
        // byte.
        if (IsDBCSLeadByteEx(page, c) && i + 1 < length) {
            ++i; // the trail byte is part of a double-byte character
            continue;
        }
        if (asciiOnly && c >= 0x80)
            continue;
        text[i] = static_cast<char>(map(c));
    }
    return length;
}

} // namespace

extern "C" {

UINT WINAPI GetACP(void)
{
    // Read on the first call only, so later changes to TORVANE_ACP have no effect.
    static const UINT page = ReadAnsiCodePage();
    return page;
}

BOOL WINAPI IsDBCSLeadByteEx(UINT CodePage, BYTE TestChar)
{
    switch (ResolvePage(CodePage)) {
    case 932: return (TestChar >= 0x81 && TestChar <= 0x9F) || (TestChar >= 0xE0 && TestChar <= 0xFC);
    case 936:
    case 949:
    case 950: return TestChar >= 0x81 && TestChar <= 0xFE;
    default: return FALSE;
    }
}

BOOL WINAPI IsDBCSLeadByte(BYTE TestChar)
{
    return IsDBCSLeadByteEx(CP_ACP, TestChar);
}

DWORD WINAPI CharLowerBuffA(LPSTR lpsz, DWORD cchLength)
{
    // Outside 1252 the bytes from 0x80 up are left as they are, and only ASCII letters change
    // case.
    return MapCase(lpsz, cchLength, Lower1252, GetACP() != 1252);
}

DWORD WINAPI CharUpperBuffA(LPSTR lpsz, DWORD cchLength)
{
    return MapCase(lpsz, cchLength, Upper1252, GetACP() != 1252);
}

LPSTR WINAPI CharNextA(LPCSTR lpsz)
{
    if (!*lpsz)
        return const_cast<LPSTR>(lpsz);
    // A lead byte followed by the terminator advances by one, so the result never passes the NUL.
    if (IsDBCSLeadByte(static_cast<BYTE>(*lpsz)) && lpsz[1])
        return const_cast<LPSTR>(lpsz + 2);
    return const_cast<LPSTR>(lpsz + 1);
}

} // extern "C"
