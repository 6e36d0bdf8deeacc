// What the parts of CMarkup share: character classes, the lead bytes of the
// ANSI code page and the packed name tables.
#pragma once

#include <stddef.h>
#include <string.h>

#include <torvane/platform.h>

// For the few small routines of the hot loops that must be inlined where
// they are used.
#if defined(__GNUC__)
#define TORVANE_MARKUP_INLINE inline __attribute__((always_inline))
#else
#define TORVANE_MARKUP_INLINE inline
#endif

namespace torvane::markup
{

// Character classes of the scanner, one table lookup per byte.
enum : unsigned char {
    kSpace = 0x01, // space, tab, line feed, carriage return
    kNameStart = 0x02, // a byte that begins a tag name after "<"
    kNameDelim = 0x04, // ends a name token: the zero byte and  \t\n\r<>=\/?!"';
    kTagNameEnd = 0x08, // ends a tag name in a node: the zero byte, white space, "/" and ">"
    kAttribDelim = 0x10, // ends an unquoted attribute token: the zero byte and = \t\n\r>/?
    kValueDelim = 0x20, // ends an unquoted value: the zero byte and  \t\n\r>
    kTagStop = 0x40, // matters inside a start tag: the zero byte and >"'=
    kAttribNameEnd = 0x80, // ends an attribute name in a start tag: kTagStop, white space and "/"
};

struct CharClassTable {
    unsigned char c[256];
};

constexpr CharClassTable MakeCharClasses()
{
    CharClassTable t {};
    auto set = [&t](const char* bytes, unsigned char cls, bool withZero) {
        for (const char* p = bytes; *p; ++p)
            t.c[static_cast<unsigned char>(*p)] |= cls;
        if (withZero)
            t.c[0] |= cls;
    };
    set(" \t\n\r", kSpace, false);
    for (int b = 'A'; b <= 'Z'; ++b)
        t.c[b] |= kNameStart;
    for (int b = 'a'; b <= 0xFF; ++b)
        t.c[b] |= kNameStart;
    t.c[static_cast<unsigned char>('_')] |= kNameStart;
    t.c[static_cast<unsigned char>(':')] |= kNameStart;
    set(" \t\n\r<>=\\/?!\"';", kNameDelim, true);
    set(" \t\n\r/>", kTagNameEnd, true);
    set("= \t\n\r>/?", kAttribDelim, true);
    set(" \t\n\r>", kValueDelim, true);
    set(">\"'=", kTagStop, true);
    set(">\"'= \t\n\r/", kAttribNameEnd, true);
    return t;
}

inline constexpr CharClassTable kCharClass = MakeCharClasses();

inline unsigned char ClassOf(unsigned char c)
{
    return kCharClass.c[c];
}

inline bool IsSpace(unsigned char c)
{
    return kCharClass.c[c] & kSpace;
}

// 1 for each lead byte of the ANSI code page (all 0 for single-byte pages):
// a character that starts with one counts as two bytes.
inline const unsigned char* LeadBytes()
{
    struct Table {
        unsigned char lead[256];
        Table()
        {
            const UINT page = GetACP();
            for (int b = 0; b < 256; ++b)
                lead[b] = IsDBCSLeadByteEx(page, static_cast<BYTE>(b)) ? 1 : 0;
        }
    };
    static const Table table;
    return table.lead;
}

// The first of `ch` or the terminating zero byte from p on.
inline const char* FindByteOrEnd(const char* p, char ch)
{
#if defined(__GLIBC__)
    return strchrnul(p, ch);
#else
    while (*p && *p != ch)
        ++p;
    return p;
#endif
}

// Packed name tables
enum { kEncodingNameBucketCount = 155, kEntityBucketCount = 130 };
extern const char* const kEncodingNameBuckets[kEncodingNameBucketCount];
extern const char* const kEntityBuckets[kEntityBucketCount];

// Sum of the bytes taken as signed 8-bit values, as an unsigned 32-bit number.
inline unsigned ByteSum(const char* p, size_t n)
{
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += static_cast<unsigned>(static_cast<int>(static_cast<signed char>(p[i])));
    return sum;
}

} // namespace torvane::markup
