// Decoding the ANSI code page for the text calls. Single-byte pages and the
// double-byte pages are tabled from MultiByteToWideChar itself, so the
// characters drawn are those a conversion gives; UTF-8 is decoded here by
// the same rules.
#include "font/AnsiText.h"

namespace torvane::platform::gdi::font
{

namespace
{

constexpr char32_t kReplacement = 0xFFFD;

// These pages are decoded as Kind::Other: each character is found by trying byte lengths through
// MultiByteToWideChar.
bool IsMultiByte(UINT page)
{
    switch (page) {
    case 50220:
    case 50221:
    case 50222:
    case 50225:
    case 50227:
    case 50229:
    case 51932:
    case 51949:
    case 52936:
    case 54936:
    case 20932:
    case 20936:
    case 65000: return true;
    default: return false;
    }
}

} // namespace

AnsiText& AnsiText::Instance()
{
    static auto* decoder = new AnsiText(GetACP());
    return *decoder;
}

AnsiText::AnsiText(UINT page)
    : m_page(page)
{
    // UTF-8 is checked first, then any page for which 0x81 is a lead byte is taken as double-byte,
    // then the listed pages. Everything else is single-byte.
    if (page == CP_UTF8)
        m_kind = Kind::Utf8;
    else if (IsDBCSLeadByteEx(page, 0x81))
        m_kind = Kind::DoubleByte;
    else if (IsMultiByte(page))
        m_kind = Kind::Other;
    else
        m_kind = Kind::SingleByte;
    // m_single holds each byte decoded alone, or U+FFFD when the conversion refuses it; for UTF-8
    // it holds the byte value. Next looks at lead bytes before it consults this table.
    for (int b = 0; b < 256; ++b) {
        char byte = static_cast<char>(b);
        bool ok = false;
        char32_t c = m_kind == Kind::Utf8 ? static_cast<char32_t>(b) : DecodeUnits(&byte, 1, ok);
        m_single[b] = m_kind == Kind::Utf8 || ok ? c : kReplacement;
    }
}

// One character from exactly n bytes, or ok false.
char32_t AnsiText::DecodeUnits(const char* p, int n, bool& ok) const
{
    WCHAR units[4];
    int count = MultiByteToWideChar(m_page, MB_ERR_INVALID_CHARS, p, n, units, 4);
    ok = false;
    if (count == 1) {
        ok = true;
        return static_cast<char32_t>(units[0]);
    }
    // A surrogate pair makes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600. Three or more units are not one character.
    if (count == 2 && units[0] >= 0xD800 && units[0] < 0xDC00 && units[1] >= 0xDC00 && units[1] < 0xE000) {
        ok = true;
        return 0x10000 + ((static_cast<char32_t>(units[0]) - 0xD800) << 10)
            + (static_cast<char32_t>(units[1]) - 0xDC00);
    }
    return kReplacement;
}

char32_t AnsiText::Next(const unsigned char* p, size_t n, int& length)
{
    length = 1;
    const unsigned char b = p[0];
    // Other pages send even bytes below 0x80 through the conversion.
    if (b < 0x80 && m_kind != Kind::Other)
        return m_single[b];
    switch (m_kind) {
    case Kind::SingleByte: return m_single[b];
    case Kind::DoubleByte: {
        if (!IsDBCSLeadByteEx(m_page, b))
            return m_single[b];
        if (n < 2)
            return kReplacement;
        const uint16_t key = static_cast<uint16_t>((b << 8) | p[1]);
        // Each pair of bytes is converted once and then cached. A failure is stored as 0xFFFFFFFF,
        // outside the code point range, and gives U+FFFD with length 1, so the trail byte is
        // decoded next on its own.
        auto it = m_pairs.find(key);
        if (it == m_pairs.end()) {
            bool ok = false;
            char32_t c = DecodeUnits(reinterpret_cast<const char*>(p), 2, ok);
            // A lead byte whose trail makes no character stands alone.
            it = m_pairs.emplace(key, ok ? c : 0xFFFFFFFFu).first;
        }
        if (it->second == 0xFFFFFFFFu)
            return kReplacement;
        length = 2;
        return it->second;
    }
    case Kind::Utf8: {
        int need;
        char32_t c;
        char32_t min;
        // C2-DF, E0-EF and F0-F4 start sequences of 2, 3 and 4 bytes. C0, C1, F5 and above, and
        // stray continuation bytes, are one replacement each.
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            c = b & 0x1F;
            min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            c = b & 0x0F;
            min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            c = b & 0x07;
            min = 0x10000;
        } else {
            return kReplacement;
        }
        int k = 1;
        for (; k <= need && static_cast<size_t>(k) < n && (p[k] & 0xC0) == 0x80; ++k)
            c = (c << 6) | (p[k] & 0x3F);
        // A broken sequence is one replacement for the bytes read with it.
        length = k <= need ? k : need + 1;
        // A complete sequence is rejected as a whole if it is overlong (E0 80 80 gives 0, below
        // 0x800), past 0x10FFFF (F4 90 80 80) or a surrogate.
        if (k <= need || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return kReplacement;
        return c;
    }
    case Kind::Other: {
        // The shortest run of up to 4 bytes that converts to one character wins. If none does, the
        // result is U+FFFD for one byte.
        for (int k = 1; k <= 4 && static_cast<size_t>(k) <= n; ++k) {
            bool ok = false;
            char32_t c = DecodeUnits(reinterpret_cast<const char*>(p), k, ok);
            if (ok) {
                length = k;
                return c;
            }
        }
        return kReplacement;
    }
    }
    return kReplacement;
}

} // namespace torvane::platform::gdi::font
