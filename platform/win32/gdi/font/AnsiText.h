// 8-bit text in the ANSI code page, one character at a time with the bytes
// it takes, without allocating once a character has been seen (the text
// calls count and place characters by their bytes).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <unordered_map>

#include <torvane/platform.h>

namespace torvane::platform::gdi::font
{

class AnsiText
{
public:
    // The decoder of the process's ANSI code page (caller holds the font
    // backend's lock).
    static AnsiText& Instance();

    // The character at p (n > 0 bytes left) and, in length, how many bytes
    // it takes. Bytes that are no character decode as U+FFFD, one at a time
    // (as MultiByteToWideChar decodes them).
    char32_t Next(const unsigned char* p, size_t n, int& length);

private:
    enum class Kind { SingleByte, DoubleByte, Utf8, Other };
    explicit AnsiText(UINT page);
    char32_t DecodeUnits(const char* p, int n, bool& ok) const;

    UINT m_page;
    Kind m_kind;
    char32_t m_single[256];
    std::unordered_map<uint16_t, char32_t> m_pairs;
};

} // namespace torvane::platform::gdi::font
