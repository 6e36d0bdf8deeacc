// CMarkup text services: escaping and references, UTF-8/UTF-16 coding,
// conversions between code pages, the declared encoding of a document and
// the encoding-name table.
#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#include <torvane/Markup.h>

#include "markup/Guard.h"
#include "markup/Limits.h"
#include "markup/Tables.h"

using namespace torvane::markup;

namespace
{

// Bytes that escaping replaces.
enum : unsigned char { kEscAlways = 1, kEscQuote = 2 };
// A 256-entry table indexed by an unsigned byte; each entry is a bitmask of kEscAlways and
// kEscQuote, and a zero entry means the byte is copied unchanged.
struct EscapeTable {
    unsigned char c[256];
};
// Built at compile time. Only five bytes get an entry: '<', '&' and '>' are always escaped, and
// the apostrophe and double quote are escaped only when the caller's mask includes kEscQuote.
constexpr EscapeTable MakeEscapeTable()
{
    EscapeTable t {};
    t.c[static_cast<unsigned char>('<')] = kEscAlways;
    t.c[static_cast<unsigned char>('&')] = kEscAlways;
    t.c[static_cast<unsigned char>('>')] = kEscAlways;
    t.c[static_cast<unsigned char>('\'')] = kEscQuote;
    t.c[static_cast<unsigned char>('"')] = kEscQuote;
    return t;
}
constexpr EscapeTable kEscape = MakeEscapeTable();

// Compares against ASCII ranges only, so the current locale has no effect on which bytes count as
// letters.
inline bool IsAsciiLetter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Length of the entity or character reference at p ("&" ... ";"), 0 when p
// starts none.
int ReferenceLength(const char* p)
{
    // A nonzero LeadBytes entry makes the scan step over two bytes as one character. It steps two
    // only when the second byte is not the terminator, so the scan never passes the end of the
    // string.
    const unsigned char* lead = LeadBytes();
    // p[1] is the byte after the '&'. A name may start with a letter, '#', '_', ':' or any byte
    // above 0x7F, but not with a digit.
    auto c = static_cast<unsigned char>(p[1]);
    if (!(IsAsciiLetter(c) || c == '#' || c == '_' || c == ':' || c > 0x7F))
        return 0;
    // i becomes the index of the second name character. For "&lt;": i=2, p[2]='t' is accepted,
    // i=3, p[3]=';' returns 4, the whole length including ';'.
    int i = 1 + (lead[c] && p[2] ? 2 : 1);
    // Ends at ';' with the length, or returns 0 at the first byte not allowed in a name. That
    // includes the NUL terminator, so a reference with no ';' gives 0. "&#38;" is accepted because
    // '#' may open the name and digits may follow.
    for (;;) {
        c = static_cast<unsigned char>(p[i]);
        if (c == ';')
            return i + 1;
        if (!(IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == ':' || c == '-' || c == '.' || c > 0x7F))
            return 0;
        i += lead[c] && p[i + 1] ? 2 : 1;
    }
}

// Code point of an entity name (lowercase, length n), or 0. With bCapital the
// first row of the name is taken (the capital letter's, where HTML has two),
// else the last one.
int LookupEntity(const char* szLower, int n, bool bCapital)
{
    // The bucket is chosen by ByteSum of the lowercase name modulo the bucket count. Each row
    // holds one digit of name length, four decimal digits of code point, then the name bytes. A
    // bucket ends at a NUL byte.
    const char* row = kEntityBuckets[ByteSum(szLower, static_cast<size_t>(n)) % kEntityBucketCount];
    // Without bCapital, the scan runs to the end of the bucket and the last matching row wins.
    // With bCapital, the first match is returned at once.
    int nFound = 0;
    while (*row) {
        const int nLen = row[0] - '0';
        if (nLen == n && memcmp(row + 5, szLower, static_cast<size_t>(n)) == 0) {
            // Four decimal digits: for example '0','0','6','0' give 60.
            const int nCode = (row[1] - '0') * 1000 + (row[2] - '0') * 100 + (row[3] - '0') * 10 + (row[4] - '0');
            if (bCapital)
                return nCode;
            nFound = nCode;
        }
        // Skips the five header bytes plus the name to reach the next row.
        row += 5 + nLen;
    }
    return nFound;
}

// The bytes of one code point in the ANSI code page; 0 when it has none or
// (bAsk) the code page had to use its default character.
int CodePointToAnsi(int nUChar, char* pOut, bool bAsk)
{
    // Code points from 0x10000 up become a surrogate pair. For 0x1F600: 0x1F600-0x10000=0xF600,
    // whose top ten bits 0x3D give 0xD83D, and the low ten bits 0x200 give 0xDE00.
    WCHAR units[2];
    int nUnits = 0;
    if (nUChar < 0x10000) {
        units[nUnits++] = static_cast<WCHAR>(nUChar);
    } else {
        units[nUnits++] = static_cast<WCHAR>(0xD800 | (((nUChar - 0x10000) >> 10) & 0x3FF));
        units[nUnits++] = static_cast<WCHAR>(0xDC00 | (nUChar & 0x3FF));
    }
    BOOL bUsedDefault = FALSE;
    const int n = CheckedConversion([&] {
        // Room for 5 output bytes, and the output is not terminated. When bAsk is false, a null
        // flag pointer is passed, so bUsedDefault stays FALSE.
        return WideCharToMultiByte(CP_ACP, 0, units, nUnits, pOut, 5, nullptr, bAsk ? &bUsedDefault : nullptr);
    });
    // A count below 1, or a default character reported by the platform, both yield 0. The caller
    // then leaves the reference as text.
    return n >= 1 && !bUsedDefault ? n : 0;
}

// UTF-16 in WCHAR units, as the platform's conversions take them.
struct WideBuffer {
    // Holds a copy only when WCHAR is wider than 16 bits.
    std::vector<WCHAR> units;
    // With equal sizes the input is reinterpreted in place without copying. Otherwise the pointer
    // stays valid only while this WideBuffer lives and units is unchanged.
    const WCHAR* From(const unsigned short* p, int n)
    {
        if (sizeof(WCHAR) == sizeof(unsigned short))
            return reinterpret_cast<const WCHAR*>(p);
        // Widens each of the n 16-bit units into one WCHAR.
        units.assign(p, p + n);
        return units.data();
    }
};

} // namespace

// --- escaping ------------------------------------------------------------------

CString CMarkup::EscapeText(MCD_CSTR szText, int nFlags)
{
    return GuardedText([&]() -> CString {
        const char* p = szText.pcsz;
        // A null or empty input yields an empty string.
        if (!p || !*p)
            return CString();
        const long long nLength = static_cast<long long>(strlen(p));
        // Without EscQuotes, only the kEscAlways bit is tested, so quotes pass through as plain
        // bytes.
        const unsigned char mask = (nFlags & EscQuotes) ? (kEscAlways | kEscQuote) : kEscAlways;
        // With AddKeepRefs, a '&' that starts a well-formed reference (see ReferenceLength) is
        // copied as it stands instead of becoming "&amp;".
        const bool bKeepRefs = nFlags & AddKeepRefs;
        // Room arithmetic in 64 bits, within what a string can hold: a result
        // that cannot be held is the string's own failure (std::bad_alloc), never
        // a short buffer.
        using torvane::markup::kMaxDocLength;
        // Starts at the length plus a tenth plus 7, capped at kMaxDocLength; a 100-byte input gets
        // 117 bytes.
        int nRoom = static_cast<int>(std::min<long long>(nLength + nLength / 10 + 7, kMaxDocLength));
        CString strOut;
        char* pOut = strOut.GetBuffer(nRoom);
        int nOut = 0;
        // Ensures nMore free bytes after nOut. ReleaseBuffer(nOut) is called first so the nOut
        // bytes already written are kept when GetBuffer regrows the string. The room grows by a
        // factor of 4 until it fits: with nRoom 117, nOut 115 and nMore 6 it becomes 468. It is
        // capped at kMaxDocLength, and bad_alloc is thrown when even the cap cannot fit.
        auto reserve = [&](int nMore) {
            if (nRoom - nOut >= nMore)
                return;
            strOut.ReleaseBuffer(nOut);
            long long nGrown = nRoom;
            while (nGrown - nOut < nMore)
                nGrown *= 4;
            if (nGrown > kMaxDocLength) {
                if (static_cast<long long>(kMaxDocLength) - nOut < nMore)
                    throw std::bad_alloc();
                nGrown = kMaxDocLength;
            }
            nRoom = static_cast<int>(nGrown);
            pOut = strOut.GetBuffer(nRoom);
        };
        // Each pass either copies a whole run of unescaped bytes or handles exactly one escaped
        // byte.
        while (*p) {
            // A run of bytes that need no escape (trail bytes of double-byte
            // characters are never among the escaped ones).
            const char* pRun = p;
            while (*p && !(kEscape.c[static_cast<unsigned char>(*p)] & mask))
                ++p;
            if (p != pRun) {
                const int nRun = static_cast<int>(p - pRun);
                // Keeps 6 bytes spare beyond the run.
                reserve(nRun + 6);
                memcpy(pOut + nOut, pRun, static_cast<size_t>(nRun));
                nOut += nRun;
                // After the run, p stands on an escaped byte or on the terminator.
                continue;
            }
            // 6 is the longest fixed replacement, "&apos;" or "&quot;".
            reserve(6);
            const char* szRef;
            // The default branch is reached only for '&', because every other byte that can pass
            // the mask has its own case.
            switch (*p) {
            case '<': szRef = "&lt;"; break;
            case '>': szRef = "&gt;"; break;
            case '\'': szRef = "&apos;"; break;
            case '"': szRef = "&quot;"; break;
            default:
                if (bKeepRefs) {
                    // "&amp;" is kept as five bytes, while "& x" becomes "&amp; x".
                    if (const int nRef = ReferenceLength(p)) {
                        reserve(nRef + 6);
                        memcpy(pOut + nOut, p, static_cast<size_t>(nRef));
                        nOut += nRef;
                        p += nRef;
                        continue;
                    }
                }
                szRef = "&amp;";
                break;
            }
            const int nRef = static_cast<int>(strlen(szRef));
            memcpy(pOut + nOut, szRef, static_cast<size_t>(nRef));
            nOut += nRef;
            ++p;
        }
        strOut.ReleaseBuffer(nOut);
        return strOut;
    });
}

// A negative nTextLength means the text is measured up to its NUL.
CString CMarkup::UnescapeText(MCD_CSTR szText, int nTextLength)
{
    return GuardedText([&]() -> CString {
        const char* pText = szText.pcsz;
        if (!pText)
            return CString();
        if (nTextLength < 0)
            nTextLength = static_cast<int>(strlen(pText));
        // Most values hold no reference at all.
        if (!memchr(pText, '&', static_cast<size_t>(nTextLength)))
            return CString(pText, nTextLength);
        // Code pages such as UTF-8 take no question about a default character
        // (and have bytes for every code point).
        const bool bAskDefault = !CodePageWithoutDefaultFlag(static_cast<int>(GetACP()));
        CString strOut;
        char* pOut = strOut.GetBuffer(nTextLength);
        int nOut = 0;
        int i = 0;
        // Each pass copies the text up to the next '&', then tries to decode a reference starting
        // at that '&'.
        while (i < nTextLength) {
            const char* pAmp = static_cast<const char*>(memchr(pText + i, '&', static_cast<size_t>(nTextLength - i)));
            const int nRun = pAmp ? static_cast<int>(pAmp - pText) - i : nTextLength - i;
            memcpy(pOut + nOut, pText + i, static_cast<size_t>(nRun));
            nOut += nRun;
            i += nRun;
            if (!pAmp)
                break;
            // The name: up to 9 bytes below 0x80, then ";".
            char szName[10];
            bool bCapital = false;
            int n = 0;
            // Collects up to 9 bytes after the '&', lowercasing A–Z and noting whether any capital
            // was seen. It stops at ';', at a byte of 0x80 or above, at the 9-byte limit, or at
            // the end of the text. For "&Eacute;" it yields "eacute", n=6, bCapital true. szName
            // is not terminated; its length n is passed instead.
            for (; n <= 9 && i + 1 + n < nTextLength; ++n) {
                const auto c = static_cast<unsigned char>(pText[i + 1 + n]);
                if (c == ';' || c >= 0x80 || n == 9)
                    break;
                if (c >= 'A' && c <= 'Z')
                    bCapital = true;
                szName[n] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            }
            int nUChar = 0;
            // Only a name followed directly by ';' inside the text is decoded; otherwise nUChar
            // stays 0.
            if (i + 1 + n < nTextLength && pText[i + 1 + n] == ';') {
                if (n && szName[0] == '#') {
                    // "#x" or "#X" (after lowercasing) reads hex digits up to the first non-hex
                    // byte, and later bytes are ignored. "&#x41;" gives 65. With at most 7 hex or
                    // 8 decimal digits the int cannot overflow. "&#x;" gives 0 and stays as text.
                    if (n > 1 && szName[1] == 'x') {
                        for (int d = 2; d < n; ++d) {
                            const char c = szName[d];
                            int v;
                            if (c >= '0' && c <= '9')
                                v = c - '0';
                            else if (c >= 'a' && c <= 'f')
                                v = c - 'a' + 10;
                            else
                                break;
                            nUChar = nUChar * 16 + v;
                        }
                    } else {
                        // "&#65;" gives 65. Accumulation stops at the first non-digit.
                        for (int d = 1; d < n && szName[d] >= '0' && szName[d] <= '9'; ++d)
                            nUChar = nUChar * 10 + (szName[d] - '0');
                    }
                } else if (n) {
                    // An unknown name gives 0.
                    nUChar = LookupEntity(szName, n, bCapital);
                }
            }
            // Values beyond 0x10FFFF and surrogate values are treated like an unknown reference.
            if (nUChar > 0x10FFFF || (nUChar >= 0xD800 && nUChar <= 0xDFFF))
                nUChar = 0; // no character
            char szBytes[8];
            // A code point of 0, as from "&#0;", is never converted, so the reference stays as
            // text.
            const int nBytes = nUChar ? CodePointToAnsi(nUChar, szBytes, bAskDefault) : 0;
            if (nBytes) {
                memcpy(pOut + nOut, szBytes, static_cast<size_t>(nBytes));
                nOut += nBytes;
                // Skips the '&', the name and the ';'. For "&lt;", n=2 and i advances by 4.
                i += n + 2;
            } else {
                // On failure, only the '&' is copied and the scan resumes at the next byte, so the
                // name bytes are copied as plain text by the next pass.
                pOut[nOut++] = '&';
                ++i;
            }
        }
        strOut.ReleaseBuffer(nOut);
        return strOut;
    });
}

// --- UTF-8 and UTF-16 ----------------------------------------------------------

int CMarkup::DecodeCharUTF8(const char*& pszUTF8, const char* pszUTF8End)
{
    // Advances the pointer past what it reads and returns -1 on a bad sequence. Bit 0x20 clear in
    // the lead byte means one continuation byte, bit 0x10 clear means two, bit 0x08 clear means
    // three, and anything else is rejected.
    int nUChar = static_cast<unsigned char>(*pszUTF8++);
    if (nUChar < 0x80)
        return nUChar;
    int nContinue;
    if (!(nUChar & 0x20)) {
        nContinue = 1;
        nUChar &= 0x1F;
    } else if (!(nUChar & 0x10)) {
        nContinue = 2;
        nUChar &= 0x0F;
    } else if (!(nUChar & 0x08)) {
        nContinue = 3;
        nUChar &= 0x07;
    } else {
        return -1;
    }
    // Each continuation byte must have bit 0x80 set and adds its low 6 bits. C3 A9 gives
    // (0x03<<6)|0x29 = 0xE9.
    while (nContinue--) {
        // A null end pointer means no bound; a NUL byte then fails the 0x80 test. On -1, the
        // pointer stays after the bytes already consumed.
        if (pszUTF8End && pszUTF8 >= pszUTF8End)
            return -1;
        const auto c = static_cast<unsigned char>(*pszUTF8);
        if (!(c & 0x80))
            return -1;
        nUChar = (nUChar << 6) | (c & 0x3F);
        ++pszUTF8;
    }
    return nUChar;
}

// Writes at pszUTF8[nUTF8Len] and advances nUTF8Len. A null buffer only measures. 0x20AC becomes
// E2 82 AC and adds 3.
void CMarkup::EncodeCharUTF8(int nUChar, char* pszUTF8, int& nUTF8Len)
{
    const auto u = static_cast<unsigned>(nUChar);
    if (u <= 0x7F) {
        if (pszUTF8)
            pszUTF8[nUTF8Len] = static_cast<char>(u);
        nUTF8Len += 1;
    } else if (u <= 0x7FF) {
        if (pszUTF8) {
            pszUTF8[nUTF8Len] = static_cast<char>(0xC0 | ((u >> 6) & 0x1F));
            pszUTF8[nUTF8Len + 1] = static_cast<char>(0x80 | (u & 0x3F));
        }
        nUTF8Len += 2;
    } else if (u <= 0xFFFF) {
        if (pszUTF8) {
            pszUTF8[nUTF8Len] = static_cast<char>(0xE0 | ((u >> 12) & 0x0F));
            pszUTF8[nUTF8Len + 1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            pszUTF8[nUTF8Len + 2] = static_cast<char>(0x80 | (u & 0x3F));
        }
        nUTF8Len += 3;
    } else {
        if (pszUTF8) {
            pszUTF8[nUTF8Len] = static_cast<char>(0xF0 | ((u >> 18) & 0x07));
            pszUTF8[nUTF8Len + 1] = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            pszUTF8[nUTF8Len + 2] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            pszUTF8[nUTF8Len + 3] = static_cast<char>(0x80 | (u & 0x3F));
        }
        nUTF8Len += 4;
    }
}

// A unit outside D800–DFFF is returned as it is. A unit inside that range takes the low 10 bits of
// the next unit: D83D DE00 gives ((0x3D<<10)|0x200)+0x10000 = 0x1F600. The result is -1 at the end
// bound or at a 0 unit.
int CMarkup::DecodeCharUTF16(const unsigned short*& pwszUTF16, const unsigned short* pszUTF16End)
{
    const int nUnit = *pwszUTF16++;
    if (nUnit < 0xD800 || nUnit > 0xDFFF)
        return nUnit;
    if ((pszUTF16End && pwszUTF16 >= pszUTF16End) || !*pwszUTF16)
        return -1;
    const int nSecond = *pwszUTF16++;
    return (((nUnit & 0x3FF) << 10) | (nSecond & 0x3FF)) + 0x10000;
}

// Uses the same convention as EncodeCharUTF8: a null buffer only adds to the length.
void CMarkup::EncodeCharUTF16(int nUChar, unsigned short* pwszUTF16, int& nUTF16Len)
{
    if (static_cast<unsigned>(nUChar) < 0x10000) {
        if (pwszUTF16)
            pwszUTF16[nUTF16Len] = static_cast<unsigned short>(nUChar);
        nUTF16Len += 1;
    } else {
        if (pwszUTF16) {
            pwszUTF16[nUTF16Len] = static_cast<unsigned short>(0xD800 | (((nUChar - 0x10000) >> 10) & 0x3FF));
            pwszUTF16[nUTF16Len + 1] = static_cast<unsigned short>(0xDC00 | (nUChar & 0x3FF));
        }
        nUTF16Len += 2;
    }
}

// The input ends at a 0 unit. nUTF8Count is the output room in bytes and is used only when
// writing. Undecodable units become '?'.
int CMarkup::UTF16To8(char* pszUTF8, const unsigned short* pwszUTF16, int nUTF8Count)
{
    int nUTF8Len = 0;
    if (!pwszUTF16)
        return 0;
    while (*pwszUTF16) {
        int nUChar = DecodeCharUTF16(pwszUTF16);
        if (nUChar == -1)
            nUChar = '?';
        if (pszUTF8) {
            int nBytes = 0;
            EncodeCharUTF8(nUChar, nullptr, nBytes);
            // Stops before a character that does not fit, so no character is ever split.
            if (nUTF8Len + nBytes > nUTF8Count)
                return nUTF8Len;
            EncodeCharUTF8(nUChar, pszUTF8, nUTF8Len);
        } else {
            EncodeCharUTF8(nUChar, nullptr, nUTF8Len);
        }
    }
    // The terminator is written only when room is left, and it is not included in the returned
    // length.
    if (pszUTF8 && nUTF8Len < nUTF8Count)
        pszUTF8[nUTF8Len] = '\0';
    return nUTF8Len;
}

// Reads nUTF8Count bytes or stops at a decoded NUL, writing a 0 unit when writing. There is no
// output capacity parameter; a measuring call with a null buffer gives the units needed.
int CMarkup::UTF8To16(unsigned short* pwszUTF16, const char* pszUTF8, int nUTF8Count)
{
    if (!pszUTF8)
        return 0;
    const char* p = pszUTF8;
    const char* pEnd = pszUTF8 + nUTF8Count;
    int nUTF16Len = 0;
    while (p < pEnd) {
        int nUChar = DecodeCharUTF8(p, pEnd);
        if (nUChar == 0) {
            if (pwszUTF16)
                pwszUTF16[nUTF16Len] = 0;
            break;
        }
        if (nUChar == -1)
            nUChar = '?';
        EncodeCharUTF16(nUChar, pwszUTF16, nUTF16Len);
    }
    // When writing, the result is the bytes consumed; when measuring, it is the UTF-16 units
    // needed.
    return pwszUTF16 ? static_cast<int>(p - pszUTF8) : nUTF16Len;
}

// Returns true when every non-ASCII sequence before nTextLen or a NUL decodes. *pnNonAscii counts
// sequences, not bytes. *pbErrorAtEnd is true when a failing sequence ran into the length bound,
// as with a character cut off at the end of a buffer.
bool CMarkup::DetectUTF8(const char* pszText, int nTextLen, int* pnNonAscii, bool* pbErrorAtEnd)
{
    if (pnNonAscii)
        *pnNonAscii = 0;
    const char* p = pszText;
    const char* pEnd = pszText + nTextLen;
    while (p < pEnd && *p) {
        if (!(static_cast<unsigned char>(*p) & 0x80)) {
            ++p;
            continue;
        }
        if (pnNonAscii)
            ++*pnNonAscii;
        if (DecodeCharUTF8(p, pEnd) == -1) {
            if (pbErrorAtEnd)
                *pbErrorAtEnd = p == pEnd;
            return false;
        }
    }
    if (pbErrorAtEnd)
        *pbErrorAtEnd = false;
    return true;
}

// --- code pages and conversions ----------------------------------------------------

int CMarkup::GetEncodingCodePage(MCD_CSTR szEncoding)
{
    // A null or empty name gives 0, which callers treat as the ANSI code page.
    const char* p = szEncoding.pcsz;
    if (!p || !*p)
        return 0;
    // A case-sensitive prefix match, so any name beginning with "UTF-32" maps to 65005.
    if (strncmp(p, "UTF-32", 6) == 0)
        return 65005;
    const size_t nLength = strlen(p);
    // Names of 100 bytes or more give -1, the same result as an unknown name.
    if (nLength >= 100)
        return -1;
    char szLower[100];
    for (size_t i = 0; i < nLength; ++i)
        szLower[i] = p[i] >= 'A' && p[i] <= 'Z' ? static_cast<char>(p[i] + 32) : p[i];
    // Rows are two digits of name length, five digits of code page, then the lowercase name; a
    // bucket ends at a NUL byte. The lowercase copy is not terminated and is compared by length.
    const char* row = kEncodingNameBuckets[ByteSum(szLower, nLength) % kEncodingNameBucketCount];
    while (*row) {
        const size_t nLen = static_cast<size_t>((row[0] - '0') * 10 + (row[1] - '0'));
        if (nLen == nLength && memcmp(row + 7, szLower, nLength) == 0) {
            int nCodePage = 0;
            for (int d = 2; d < 7; ++d)
                nCodePage = nCodePage * 10 + (row[d] - '0');
            return nCodePage;
        }
        row += 7 + nLen;
    }
    return -1;
}

// An unknown name on either side counts as no difference. An empty name stands for the ANSI code
// page, so "" against a name that maps to GetACP() gives false.
bool CMarkup::EncodingsDiffer(const char* szA, const char* szB)
{
    int nA = GetEncodingCodePage(szA);
    int nB = GetEncodingCodePage(szB);
    if (nA == -1 || nB == -1)
        return false;
    if (nA && nB)
        return nA != nB;
    if (!nA)
        nA = static_cast<int>(GetACP());
    if (!nB)
        nB = static_cast<int>(GetACP());
    return nA != nB;
}

// Callers pass a null used-default flag for these code pages; see CodePageWithoutDefaultFlag's use
// in wideToMulti and UnescapeText.
bool CMarkup::CodePageWithoutDefaultFlag(int nCodePage)
{
    switch (nCodePage) {
    case 50220:
    case 50221:
    case 50222:
    case 50225:
    case 50227:
    case 50229:
    case 52936:
    case 54936:
    case 65000:
    case 65001: return true;
    default: return nCodePage >= 57002 && nCodePage <= 57011;
    }
}

// Reads pFrom, nFromLen and strFromEncoding, and writes nToCount and nFailed. The second lambda
// given to GuardedWith sets nToCount to 0 and yields 0.
int CMarkup::EncodingConverter::PerformConversion(void* pTo, const char* szToEncoding)
{
    return GuardedWith(
        [&] {
            // A null target keeps the previous strToEncoding, which lets a second call reuse the
            // name given to the first.
            if (szToEncoding)
                strToEncoding = szToEncoding;
            // 0 (and an unknown name) is the ANSI code page, taken as its own number:
            // what the platform accepts, and which of the cases below applies, depends
            // on the code page itself (the ANSI code page may be UTF-8).
            int nToCP = GetEncodingCodePage(strToEncoding);
            if (nToCP <= 0)
                nToCP = static_cast<int>(GetACP());
            int nFromCP = GetEncodingCodePage(strFromEncoding);
            if (nFromCP <= 0)
                nFromCP = static_cast<int>(GetACP());
            // nFailed is reset on every call, so it reflects only the last conversion.
            nFailed = 0;
            // Room 0 with a null pTo makes the platform calls return the size needed instead of
            // writing.
            const int nRoom = pTo ? nToCount : 0;
            int nProduced = 0;

            // UTF-16 to a multibyte code page through the platform.
            auto wideToMulti = [&](const WCHAR* pWide, int nWide) {
                BOOL bUsedDefault = FALSE;
                const bool bAsk = !CodePageWithoutDefaultFlag(nToCP);
                const int n = nWide ? CheckedConversion([&] {
                    return WideCharToMultiByte(static_cast<UINT>(nToCP), 0, pWide, nWide, static_cast<char*>(pTo),
                        nRoom, nullptr, bAsk ? &bUsedDefault : nullptr);
                })
                                    : 0;
                nFailed = bUsedDefault ? 1 : 0;
                return n;
            };

            // A 65005 source is read as one int per code point. Only 65001 and 1200 targets
            // produce output; any other target stops at the first character. Each character is
            // measured before writing so only whole characters are stored.
            if (nFromCP == 65005) {
                const int* pUChars = static_cast<const int*>(pFrom);
                for (int c = 0; c < nFromLen; ++c) {
                    int nUnits = 0;
                    if (nToCP == 65001) {
                        EncodeCharUTF8(pUChars[c], nullptr, nUnits);
                        if (pTo && nProduced + nUnits > nRoom)
                            break;
                        EncodeCharUTF8(pUChars[c], static_cast<char*>(pTo), nProduced);
                    } else if (nToCP == 1200) {
                        EncodeCharUTF16(pUChars[c], nullptr, nUnits);
                        if (pTo && nProduced + nUnits > nRoom)
                            break;
                        EncodeCharUTF16(pUChars[c], static_cast<unsigned short*>(pTo), nProduced);
                    } else {
                        break;
                    }
                }
            } else if (nFromCP == 1200) {
                const auto* pUnits = static_cast<const unsigned short*>(pFrom);
                if (nToCP == 65005) {
                    const unsigned short* p = pUnits;
                    const unsigned short* pEnd = pUnits + nFromLen;
                    while (p < pEnd) {
                        int nUChar = DecodeCharUTF16(p, pEnd);
                        if (nUChar == -1)
                            nUChar = '?';
                        if (pTo) {
                            if (nProduced >= nRoom)
                                break;
                            static_cast<int*>(pTo)[nProduced] = nUChar;
                        }
                        ++nProduced;
                    }
                } else {
                    WideBuffer wide;
                    nProduced = wideToMulti(wide.From(pUnits, nFromLen), nFromLen);
                }
            } else {
                const auto* pBytes = static_cast<const char*>(pFrom);
                // Converts straight into pTo when WCHAR is 16 bits or when measuring. Otherwise it
                // converts into a temporary WCHAR buffer and narrows each unit to 16 bits.
                if (nToCP == 1200) {
                    if (!nFromLen) {
                        nProduced = 0;
                    } else if (sizeof(WCHAR) == sizeof(unsigned short) || !pTo) {
                        nProduced = CheckedConversion([&] {
                            return MultiByteToWideChar(static_cast<UINT>(nFromCP), 0, pBytes, nFromLen,
                                pTo ? static_cast<WCHAR*>(pTo) : nullptr, nRoom);
                        });
                    } else {
                        std::vector<WCHAR> units(static_cast<size_t>(nRoom) + 1);
                        nProduced = CheckedConversion([&] {
                            return MultiByteToWideChar(
                                static_cast<UINT>(nFromCP), 0, pBytes, nFromLen, units.data(), nRoom);
                        });
                        auto* pOut = static_cast<unsigned short*>(pTo);
                        for (int u = 0; u < nProduced; ++u)
                            pOut[u] = static_cast<unsigned short>(units[static_cast<size_t>(u)]);
                    }
                } else if (nToCP == 65005 && nFromCP == 65001) {
                    const char* p = pBytes;
                    const char* pEnd = pBytes + nFromLen;
                    while (p < pEnd) {
                        int nUChar = DecodeCharUTF8(p, pEnd);
                        if (nUChar == -1)
                            nUChar = '?';
                        if (pTo) {
                            if (nProduced >= nRoom)
                                break;
                            static_cast<int*>(pTo)[nProduced] = nUChar;
                        }
                        ++nProduced;
                    }
                } else if (nFromLen) {
                    std::vector<WCHAR> units(static_cast<size_t>(nFromLen));
                    const int nWide = CheckedConversion([&] {
                        return MultiByteToWideChar(
                            static_cast<UINT>(nFromCP), 0, pBytes, nFromLen, units.data(), nFromLen);
                    });
                    nProduced = wideToMulti(units.data(), nWide);
                }
            }
            // Both measuring and writing leave nToCount at the count produced.
            nToCount = nProduced;
            return nProduced;
        },
        [this] {
            nToCount = 0;
            return 0;
        });
}

// The conversion runs in two calls. The first, with a null target and "", measures into the ANSI
// code page; the second writes into a buffer of exactly that size, reusing the "" target.
CString CMarkup::UTF8ToA(MCD_CSTR pszUTF8, int* pnFailed)
{
    return GuardedText([&]() -> CString {
        if (pnFailed)
            *pnFailed = 0;
        const char* p = pszUTF8.pcsz;
        if (!p || !*p)
            return CString();
        // A negative DocLength is treated as a length too large for a string.
        const int nLength = torvane::markup::DocLength(strlen(p));
        if (nLength < 0)
            throw std::bad_alloc();
        // Measured first: an invalid sequence may take more room than it had
        // (a replacement character is three bytes of UTF-8).
        EncodingConverter converter("UTF-8", p, nLength);
        const int nRoom = converter.PerformConversion(nullptr, "");
        // The room for the writing call comes from the measured size.
        converter.nToCount = nRoom;
        CString strAnsi;
        if (nRoom) {
            char* pAnsi = strAnsi.GetBuffer(nRoom);
            strAnsi.ReleaseBuffer(converter.PerformConversion(pAnsi));
        }
        // The result is set to 1 only when the platform had to use its default character.
        if (pnFailed)
            *pnFailed = converter.nFailed;
        return strAnsi;
    });
}

// The source "" is the ANSI code page.
CString CMarkup::AToUTF8(MCD_CSTR pszANSI)
{
    return GuardedText([&]() -> CString {
        const char* p = pszANSI.pcsz;
        if (!p || !*p)
            return CString();
        const int nLength = torvane::markup::DocLength(strlen(p));
        if (nLength < 0)
            throw std::bad_alloc();
        EncodingConverter converter("", p, nLength);
        // Four bytes a character at most; beyond what a string holds, measured.
        long long nRoom = 4LL * nLength;
        if (nRoom > torvane::markup::kMaxDocLength)
            nRoom = converter.PerformConversion(nullptr, "UTF-8");
        converter.nToCount = static_cast<int>(nRoom);
        CString strUTF8;
        const int n = converter.PerformConversion(strUTF8.GetBuffer(static_cast<int>(nRoom)), "UTF-8");
        strUTF8.ReleaseBuffer(n);
        return strUTF8;
    });
}

// Scans nodes from the start with case-insensitive TokenPos objects and returns an empty string
// when nothing names an encoding.
CString CMarkup::GetDeclaredEncoding(MCD_CSTR szDoc)
{
    return GuardedText([&]() -> CString {
        CString strEncoding;
        const char* pDoc = szDoc.pcsz;
        if (!pDoc)
            return strEncoding;
        TokenPos token(pDoc, DocIgnoreCase);
        NodePos node;
        bool bHtml = false;
        for (;;) {
            // Clears the text kept from the previous node before the next scan.
            if (!node.strNodeText.IsEmpty())
                node.strNodeText.Empty();
            const int t = token.ScanNode(node);
            // A result of -1 or -2 ends the scan.
            if (t == -1 || t == -2)
                break;
            if (t == NodeInstruction) {
                // Only an XML declaration at the very start names the encoding;
                // any other instruction (a style sheet, PHP) is passed over.
                if (node.nNodeStart != 0)
                    continue;
                // Starts at offset 2, just after the two opening bytes of the instruction at
                // offset 0.
                TokenPos name(pDoc, DocIgnoreCase, 2);
                if (!name.ScanName() || !name.NameEquals("xml"))
                    continue;
                TokenPos attrib(pDoc, DocIgnoreCase, 2);
                if (attrib.SeekAttrib("encoding", 0))
                    strEncoding = attrib.TokenText();
                // Only the first such declaration is read, whether or not it has an encoding
                // attribute.
                break;
            }
            // A node of type 0 named "head" ends the search; other type-0 nodes are skipped.
            if (t == 0) {
                if (token.NameEquals("head"))
                    break;
                continue;
            }
            if (t != NodeElement)
                continue;
            // The first element must be "html", otherwise the document is not searched further.
            if (!bHtml) {
                if (!token.NameEquals("html"))
                    break;
                bHtml = true;
                continue;
            }
            if (!token.NameEquals("meta"))
                continue;
            // Offset nNodeStart+1 skips the opening byte of the element.
            TokenPos equiv(pDoc, DocIgnoreCase, node.nNodeStart + 1);
            if (!equiv.SeekAttrib("http-equiv", 0) || !equiv.NameEquals("Content-Type"))
                continue;
            TokenPos content(pDoc, DocIgnoreCase, node.nNodeStart + 1);
            // A Content-Type meta without a content attribute ends the search.
            if (!content.SeekAttrib("content", 0))
                break;
            // nEnd bounds the scan to the content value's token.
            const int nEnd = content.nTokEnd + 1;
            TokenPos value(pDoc, DocIgnoreCase, content.nTokStart);
            while (value.ScanName() && value.nTokEnd < nEnd) {
                if (value.NameEquals("charset")) {
                    // "charset" must be followed by a one-byte '=' token and then a token that
                    // also ends inside the value; that last token is taken.
                    if (value.ScanName() && value.nTokEnd < nEnd && value.TokenLength() == 1
                        && pDoc[value.nTokStart] == '=' && value.ScanName() && value.nTokEnd < nEnd)
                        strEncoding = value.TokenText();
                    break;
                }
            }
            // The first Content-Type meta ends the search, whether or not it gave a charset.
            break;
        }
        return strEncoding;
    });
}
