// MultiByteToWideChar and WideCharToMultiByte: code pages 1252, 28591, 20127
// and UTF-8 built in, every other code page through the host's iconv.
#include <errno.h>
#include <iconv.h>
#include <string.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "Internal.h"
#include "shared/Trace.h"

// Converts between byte strings and UTF-16 for the two Windows conversion entry points. Code pages
// 1252, 28591, 20127 and UTF-8 are translated by loops in this file; other pages are looked up in
// a name table and handed to a per-thread cache of iconv descriptors, with UTF-16LE on the other
// side. Each entry point checks its arguments and flags, resolves pseudo code pages, and builds
// the whole result in a std::u16string or std::string. It then either returns the length
// (zero-sized buffer) or copies the result out. Bad input becomes U+FFFD or the default character,
// and a flag the caller may turn into an error records it.
TORVANE_TRACE_CHANNEL(codepage);

namespace
{

// Code page 1252 at 0x80-0x9F; the five bytes it leaves unassigned map to the
// C1 controls of the same value, as on Windows, so that they round-trip.
const char16_t k1252High[32] = {
    0x20AC,
    0x0081,
    0x201A,
    0x0192,
    0x201E,
    0x2026,
    0x2020,
    0x2021,
    0x02C6,
    0x2030,
    0x0160,
    0x2039,
    0x0152,
    0x008D,
    0x017D,
    0x008F,
    0x0090,
    0x2018,
    0x2019,
    0x201C,
    0x201D,
    0x2022,
    0x2013,
    0x2014,
    0x02DC,
    0x2122,
    0x0161,
    0x203A,
    0x0153,
    0x009D,
    0x017E,
    0x0178,
};

// Pairs a numeric code page with the name given to iconv_open; one name can serve several pages,
// as ISO-2022-JP does for 50220 to 50222.
struct IconvPage {
    UINT page;
    const char* name;
};

// The code pages of the encoding names CMarkup knows that iconv offers.
const IconvPage kIconvPages[] = {
    { 154, "PT154" },
    { 437, "IBM437" },
    { 737, "CP737" },
    { 775, "CP775" },
    { 850, "IBM850" },
    { 852, "IBM852" },
    { 855, "IBM855" },
    { 857, "IBM857" },
    { 858, "IBM858" },
    { 860, "IBM860" },
    { 861, "IBM861" },
    { 862, "IBM862" },
    { 863, "IBM863" },
    { 864, "IBM864" },
    { 865, "IBM865" },
    { 866, "IBM866" },
    { 869, "IBM869" },
    { 874, "CP874" },
    { 932, "CP932" },
    { 936, "CP936" },
    { 949, "CP949" },
    { 950, "CP950" },
    { 1125, "CP1125" },
    { 1133, "CP1133" },
    { 1250, "CP1250" },
    { 1251, "CP1251" },
    { 1253, "CP1253" },
    { 1254, "CP1254" },
    { 1255, "CP1255" },
    { 1256, "CP1256" },
    { 1257, "CP1257" },
    { 1258, "CP1258" },
    { 1361, "JOHAB" },
    { 10000, "MACINTOSH" },
    { 10007, "MAC-CYRILLIC" },
    { 10017, "MACUKRAINIAN" },
    { 10029, "MAC-CENTRALEUROPE" },
    { 10079, "MAC-IS" },
    { 12000, "UTF-32LE" },
    { 12001, "UTF-32BE" },
    { 20106, "DIN_66003" },
    { 20107, "SEN_850200_B" },
    { 20108, "NS_4551-1" },
    { 20261, "T.61-8BIT" },
    { 20269, "ISO_6937" },
    { 20866, "KOI8-R" },
    { 20932, "EUC-JP" },
    { 20936, "EUC-CN" },
    { 20949, "EUC-KR" },
    { 21866, "KOI8-U" },
    { 28592, "ISO-8859-2" },
    { 28593, "ISO-8859-3" },
    { 28594, "ISO-8859-4" },
    { 28595, "ISO-8859-5" },
    { 28596, "ISO-8859-6" },
    { 28597, "ISO-8859-7" },
    { 28598, "ISO-8859-8" },
    { 28599, "ISO-8859-9" },
    { 28603, "ISO-8859-13" },
    { 28605, "ISO-8859-15" },
    { 38598, "ISO-8859-8" },
    { 50220, "ISO-2022-JP" },
    { 50221, "ISO-2022-JP" },
    { 50222, "ISO-2022-JP" },
    { 50225, "ISO-2022-KR" },
    { 50227, "ISO-2022-CN" },
    { 51932, "EUC-JP" },
    { 51936, "EUC-CN" },
    { 51949, "EUC-KR" },
    { 54936, "GB18030" },
    { 65000, "UTF-7" },
};

// Linear scan where the first match wins; nullptr means the page has no iconv route, and
// IconvCache::Get stores that as a failed descriptor.
const char* IconvName(UINT page)
{
    for (const IconvPage& entry : kIconvPages)
        if (entry.page == page)
            return entry.name;
    return nullptr;
}

// Maps the pseudo code pages to real ones: the ANSI, OEM and thread pages all become GetACP()'s
// page, and the Mac page becomes 10000. Any other value passes through unchanged, so an unknown
// page fails later in Decode or EncodeIconv.
UINT ResolvePage(UINT page)
{
    switch (page) {
    case CP_ACP:
    case CP_OEMCP:
    case CP_THREAD_ACP: return GetACP();
    case CP_MACCP: return 10000;
    default: return page;
    }
}

// Code pages for which Windows takes no default-character request.
bool TakesNoDefaultChar(UINT page)
{
    // Callers use this to narrow the allowed flags, and WideCharToMultiByte also uses it to refuse
    // lpDefaultChar and lpUsedDefaultChar.
    return page == CP_UTF7 || page == CP_UTF8 || page == 52936 || page == 54936 || (page >= 50220 && page <= 50229)
        || (page >= 57002 && page <= 57011);
}

// These four pages are handled by Decode's and EncodeBuiltIn's own loops without opening
// descriptors, so IsValidCodePage accepts them directly.
bool IsBuiltIn(UINT page)
{
    return page == 1252 || page == 28591 || page == 20127 || page == CP_UTF8;
}

// Conversion descriptors, per thread (a descriptor carries state), opened on
// first use and closed when the thread ends.
class IconvCache
{
public:
    // Entries whose open failed hold (iconv_t)-1 and are skipped, because they were never opened.
    ~IconvCache()
    {
        for (Entry& entry : m_entries)
            if (entry.cd != reinterpret_cast<iconv_t>(-1))
                iconv_close(entry.cd);
    }
    // Returns the cached descriptor for this page and direction, opening it on the first request;
    // toWide selects page-to-UTF-16LE, otherwise UTF-16LE-to-page. A failed open is cached as
    // well, so each page and direction is tried and warned about once per thread, and callers
    // compare the result with kNoIconv.
    iconv_t Get(UINT page, bool toWide)
    {
        for (Entry& entry : m_entries)
            if (entry.page == page && entry.toWide == toWide)
                return entry.cd;
        const char* name = IconvName(page);
        iconv_t cd = reinterpret_cast<iconv_t>(-1);
        if (name)
            cd = toWide ? iconv_open("UTF-16LE", name) : iconv_open(name, "UTF-16LE");
        // Noted once per thread: the failure is remembered with the page.
        if (cd == reinterpret_cast<iconv_t>(-1))
            TORVANE_WARN(
                "code page %u: %s%s", page, name ? "the host's iconv lacks " : "no iconv name", name ? name : "");
        // Entries are only ever added, and a lookup comes first, so the vector holds at most one
        // entry per page and direction the thread asked for.
        m_entries.push_back(Entry { page, toWide, cd });
        return cd;
    }

private:
    struct Entry {
        UINT page;
        bool toWide;
        iconv_t cd;
    };
    std::vector<Entry> m_entries;
};

// One cache per thread, because a descriptor keeps shift state between calls; the cache's
// destructor closes the thread's descriptors when the thread ends.
thread_local IconvCache t_iconv;

// The value iconv_open returns on failure, which IconvCache also stores for pages it could not
// open.
const iconv_t kNoIconv = reinterpret_cast<iconv_t>(-1);

// --- decoding: bytes to UTF-16 -----------------------------------------------

void DecodeUtf8(const unsigned char* p, size_t n, std::u16string& out, bool& invalid)
{
    // Appends to out rather than replacing it; invalid is only ever set, never cleared, so the
    // caller must start it false.
    size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        size_t need;
        char32_t cp;
        char32_t min;
        // Lead bytes C0, C1 and F5 to FF fall to the replacement branch: C0 and C1 could only
        // begin overlong two-byte forms, and F5 upward would exceed U+10FFFF.
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
            min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            min = 0x10000;
        } else {
            out.push_back(0xFFFD);
            invalid = true;
            ++i;
            continue;
        }
        size_t k = 1;
        // Takes up to need continuation bytes (10xxxxxx), stopping early at the end of input or at
        // any other byte; k ends one past the last byte taken, so k <= need means the sequence was
        // cut short.
        for (; k <= need && i + k < n && (p[i + k] & 0xC0) == 0x80; ++k)
            cp = (cp << 6) | (p[i + k] & 0x3F);
        // Rejects cut sequences and overlong forms: E0 80 80 gives 0, below min 0x800. It also
        // rejects values past U+10FFFF (F4 90 80 80 gives 0x110000) and encoded surrogates (ED A0
        // 80 gives 0xD800).
        if (k <= need || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            // One replacement for the lead byte and the continuation bytes
            // that were read with it.
            out.push_back(0xFFFD);
            invalid = true;
            // The byte that stopped the loop is not consumed and starts the next pass, so C3 41
            // decodes as U+FFFD followed by 'A'.
            i += k;
            continue;
        }
        // Values from U+10000 become a surrogate pair; for example, U+1F600 gives 0xF600 >> 10 =
        // 0x3D, so D83D, then 0x200, so DE00.
        if (cp >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 | ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        // need + 1 is the whole sequence, because the check above rejects any sequence that is
        // missing a continuation byte.
        i += need + 1;
    }
}

bool DecodeIconv(UINT page, const char* p, size_t n, std::u16string& out, bool& invalid)
{
    // Returns false only when the page has no descriptor; MultiByteToWideChar reports that as an
    // unknown code page.
    iconv_t cd = t_iconv.Get(page, true);
    if (cd == kNoIconv)
        return false;
    // Resets the cached descriptor to its initial shift state, since an earlier call on this
    // thread may have left it mid-sequence.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Each UTF-16 unit takes two bytes; 2 * n + 16 is only a starting size, and the E2BIG branch
    // doubles it.
    std::string bytes(2 * n + 16, '\0');
    // iconv takes a non-const char** but only advances the pointer over the input; it does not
    // write to it.
    char* in = const_cast<char*>(p);
    size_t inLeft = n;
    size_t done = 0;
    for (;;) {
        char* outp = &bytes[done];
        size_t outLeft = bytes.size() - done;
        // With the input used up, one more call ends any shift state.
        const bool flushing = !inLeft;
        const size_t result
            = flushing ? iconv(cd, nullptr, nullptr, &outp, &outLeft) : iconv(cd, &in, &inLeft, &outp, &outLeft);
        // done is recomputed from outLeft after every call, because iconv advances past what it
        // wrote even on failure; after a resize, the next pass resumes at bytes[done] in the new
        // storage.
        done = bytes.size() - outLeft;
        // A successful call has used up all the input, so the next pass is the flush, and a
        // successful flush ends the loop.
        if (result != static_cast<size_t>(-1)) {
            if (flushing)
                break;
            continue;
        }
        // The output area was full; in and inLeft already point past what was converted, so only
        // the buffer grows before the retry.
        if (errno == E2BIG) {
            bytes.resize(bytes.size() * 2);
            continue;
        }
        // A failed flush ends the loop with whatever was already written.
        if (flushing)
            break;
        // An invalid or cut sequence: one replacement, then on after its byte.
        if (bytes.size() - done < 2)
            bytes.resize(bytes.size() + 16);
        // 0xFD followed by 0xFF is U+FFFD in little-endian order.
        bytes[done] = static_cast<char>(0xFD);
        bytes[done + 1] = static_cast<char>(0xFF);
        done += 2;
        invalid = true;
        // Only the first byte of the bad sequence is dropped; the bytes after it are tried again
        // from a fresh start and may decode or fail on their own.
        ++in;
        --inLeft;
        // Clears any shift state left by the failed sequence, so decoding resumes from the initial
        // state.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Rebuilds each unit from a low byte followed by a high byte, the order in which UTF-16LE
    // stores them.
    out.resize(done / 2);
    for (size_t u = 0; u < done / 2; ++u)
        out[u] = static_cast<char16_t>(
            static_cast<unsigned char>(bytes[2 * u]) | (static_cast<unsigned char>(bytes[2 * u + 1]) << 8));
    return true;
}

// Only the iconv route can return false; DecodeUtf8 appends rather than replaces, so out must
// start empty, as it does in MultiByteToWideChar.
bool Decode(UINT page, const char* p, size_t n, std::u16string& out, bool& invalid)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(p);
    switch (page) {
    case 1252:
        out.resize(n);
        for (size_t i = 0; i < n; ++i)
            out[i] = bytes[i] >= 0x80 && bytes[i] < 0xA0 ? k1252High[bytes[i] - 0x80] : bytes[i];
        return true;
    // Latin-1: each byte is its own code point.
    case 28591: out.assign(bytes, bytes + n); return true;
    case 20127:
        out.resize(n);
        for (size_t i = 0; i < n; ++i)
            out[i] = bytes[i] & 0x7F; // as Windows does: the high bit is dropped
        return true;
    case CP_UTF8: DecodeUtf8(bytes, n, out, invalid); return true;
    default: return DecodeIconv(page, p, n, out, invalid);
    }
}

// --- encoding: UTF-16 to bytes --------------------------------------------------

struct EncodeState {
    // A reference to the caller's string, so the state must not outlive it; in WideCharToMultiByte
    // both are locals of the same call.
    const std::string& defaultChar;
    // Set when a character has no byte in the page and defaultChar was written in its place;
    // reported through lpUsedDefaultChar.
    bool usedDefault = false;
    bool invalid = false; // an unpaired surrogate (UTF-8)
};

// Returns the 1252 byte for c, or -1. ASCII and 0xA0 to 0xFF map to themselves, other values are
// searched for in k1252High, and a value in 0x80 to 0x9F that is not in the table gives -1.
int SingleByte1252(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<int>(c);
    for (int i = 0; i < 32; ++i)
        if (k1252High[i] == c)
            return 0x80 + i;
    return -1;
}

// One character at a time for the built-in pages.
void EncodeBuiltIn(UINT page, const std::u16string& in, std::string& out, EncodeState& state)
{
    // A high surrogate followed by a low one is joined into one code point, and the loop then
    // skips the low unit.
    for (size_t i = 0; i < in.size(); ++i) {
        char32_t c = in[i];
        bool pair = false;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            pair = true;
        }
        if (page == CP_UTF8) {
            // A lone surrogate, high or low, is written as U+FFFD (EF BF BD) and sets
            // state.invalid for WC_ERR_INVALID_CHARS.
            if (c >= 0xD800 && c <= 0xDFFF) {
                c = 0xFFFD;
                state.invalid = true;
            }
            // One to four bytes depending on the range; for example, U+20AC gives E2 82 AC.
            if (c < 0x80) {
                out.push_back(static_cast<char>(c));
            } else if (c < 0x800) {
                out.push_back(static_cast<char>(0xC0 | (c >> 6)));
                out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            } else if (c < 0x10000) {
                out.push_back(static_cast<char>(0xE0 | (c >> 12)));
                out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            } else {
                out.push_back(static_cast<char>(0xF0 | (c >> 18)));
                out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            }
        } else {
            // 28591 takes values up to 0xFF and 20127 only ASCII; a joined pair is above 0xFFFF
            // and so has no byte in any of these pages.
            int b = -1;
            if (page == 1252)
                b = SingleByte1252(c);
            else if (page == 28591)
                b = c <= 0xFF ? static_cast<int>(c) : -1;
            else
                b = c < 0x80 ? static_cast<int>(c) : -1;
            if (b < 0) {
                // Each unmappable character, a whole surrogate pair included, becomes one copy of
                // defaultChar, which may be one or two bytes.
                out += state.defaultChar;
                state.usedDefault = true;
            } else {
                out.push_back(static_cast<char>(b));
            }
        }
        if (pair)
            ++i;
    }
}

// Returns false only when the page has no descriptor in the UTF-16LE-to-page direction.
bool EncodeIconv(UINT page, const std::u16string& in, std::string& out, EncodeState& state)
{
    iconv_t cd = t_iconv.Get(page, false);
    if (cd == kNoIconv)
        return false;
    // Starts from the initial shift state, whatever an earlier call on this thread left behind.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Lays the units out as UTF-16LE, low byte first, to match the descriptor's source encoding.
    std::string source(in.size() * 2, '\0');
    for (size_t u = 0; u < in.size(); ++u) {
        source[2 * u] = static_cast<char>(in[u] & 0xFF);
        source[2 * u + 1] = static_cast<char>(in[u] >> 8);
    }
    // out doubles as the working buffer; four bytes per unit plus 16 is a starting size that E2BIG
    // doubles.
    out.assign(in.size() * 4 + 16, '\0');
    char* inp = source.data();
    size_t inLeft = source.size();
    size_t done = 0;
    for (;;) {
        char* outp = &out[done];
        size_t outLeft = out.size() - done;
        // With the input used up, one more call returns to the initial shift
        // state (the closing escape of ISO-2022, the "-" of UTF-7).
        const bool flushing = !inLeft;
        // inLeft is zero exactly when flushing, so the second form is the flush call.
        const size_t result
            = inLeft ? iconv(cd, &inp, &inLeft, &outp, &outLeft) : iconv(cd, nullptr, nullptr, &outp, &outLeft);
        done = out.size() - outLeft;
        if (result != static_cast<size_t>(-1)) {
            if (flushing)
                break;
            continue;
        }
        // Only the buffer grows; inp and inLeft already mark the first unconverted unit.
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // A character the code page lacks (or an unpaired surrogate): back to
        // the initial shift state, the default character, then on after it.
        outp = &out[done];
        outLeft = out.size() - done;
        // The reset may need room for a closing sequence; if it runs out, the buffer grows and the
        // loop retries from the top, repeating the refused conversion before resetting again.
        if (iconv(cd, nullptr, nullptr, &outp, &outLeft) == static_cast<size_t>(-1) && errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        done = out.size() - outLeft;
        // Makes room for defaultChar; std::max grows the buffer but never shrinks it.
        out.resize(std::max(out.size(), done + state.defaultChar.size() + 16));
        memcpy(&out[done], state.defaultChar.data(), state.defaultChar.size());
        done += state.defaultChar.size();
        state.usedDefault = true;
        // inp now points at the unit iconv refused, and it is read back from the little-endian
        // source to see whether it opens a surrogate pair.
        const auto unit
            = static_cast<char16_t>(static_cast<unsigned char>(inp[0]) | (static_cast<unsigned char>(inp[1]) << 8));
        size_t skip = 2;
        // A high surrogate followed by a low one is skipped as one character (four bytes), so the
        // pair costs one defaultChar; any other unit skips two bytes.
        if (unit >= 0xD800 && unit <= 0xDBFF && inLeft >= 4) {
            const auto next
                = static_cast<char16_t>(static_cast<unsigned char>(inp[2]) | (static_cast<unsigned char>(inp[3]) << 8));
            if (next >= 0xDC00 && next <= 0xDFFF)
                skip = 4;
        }
        skip = std::min(skip, inLeft);
        inp += skip;
        inLeft -= skip;
    }
    // Trims the working buffer to the bytes actually produced.
    out.resize(done);
    return true;
}

// The UTF-16 units of a WCHAR string: one unit per WCHAR, a wider value split
// into a surrogate pair.
std::u16string WideUnits(LPCWSTR p, size_t n)
{
    std::u16string units;
    units.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<uint32_t>(p[i]);
        // For example, 0x1F600 gives D83D DE00. Values past 0x10FFFF become U+FFFD without setting
        // any flag, and values up to 0xFFFF, surrogates included, pass through unchanged.
        if (c > 0xFFFF && c <= 0x10FFFF) {
            units.push_back(static_cast<char16_t>(0xD800 | ((c - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(c > 0xFFFF ? 0xFFFD : c));
        }
    }
    return units;
}

// Sets the last error and returns 0, the failure result of both conversion functions.
int Fail(DWORD error)
{
    SetLastError(error);
    return 0;
}

} // namespace

extern "C" {

// Conversions build their result in memory first: running out of it is a
// failed call (ERROR_NOT_ENOUGH_MEMORY), never an exception.
int WINAPI MultiByteToWideChar(
    UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar)
try {
    // Refuses a null source, a zero length, a length below -1, a negative buffer size, and a
    // nonzero size with no buffer; a length of -1 means the source is NUL-terminated.
    if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 || (cchWideChar && !lpWideCharStr)) {
        TORVANE_WARN("source %p of %d bytes, buffer %p of %d refused", static_cast<const void*>(lpMultiByteStr),
            cbMultiByte, static_cast<const void*>(lpWideCharStr), cchWideChar);
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // Resolving first means a pseudo page is judged, and decoded, as the page it stands for.
    const UINT page = ResolvePage(CodePage);
    // Unknown flag bits are refused for every page; pages in TakesNoDefaultChar accept only
    // MB_ERR_INVALID_CHARS, so MB_PRECOMPOSED with CP_UTF8 fails with ERROR_INVALID_FLAGS.
    if ((dwFlags & ~static_cast<DWORD>(MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS))
        || (TakesNoDefaultChar(page) && (dwFlags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS)))) {
        TORVANE_WARN("flags %#lx refused for code page %u", static_cast<unsigned long>(dwFlags), page);
        return Fail(ERROR_INVALID_FLAGS);
    }
    if (dwFlags & (MB_COMPOSITE | MB_USEGLYPHCHARS))
        TORVANE_FIXME("flags %#lx: characters are given precomposed", static_cast<unsigned long>(dwFlags));
    // With -1 the terminating NUL is counted and converted, so the result includes a zero unit at
    // its end.
    const size_t length = cbMultiByte == -1 ? strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
    std::u16string units;
    bool invalid = false;
    // Decode fails only for a page with no iconv route.
    if (!Decode(page, lpMultiByteStr, length, units, invalid)) {
        TORVANE_WARN("code page %u unknown", page);
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // Bad input is an error only with MB_ERR_INVALID_CHARS; otherwise the U+FFFD replacements are
    // part of the output.
    if (invalid && (dwFlags & MB_ERR_INVALID_CHARS))
        return Fail(ERROR_NO_UNICODE_TRANSLATION);
    // The count must fit in the int return value.
    if (units.size() > 0x7FFFFFFF)
        return Fail(ERROR_ARITHMETIC_OVERFLOW);
    const int count = static_cast<int>(units.size());
    // A zero buffer size is a size query: the needed number of WCHARs is returned and nothing is
    // written.
    if (!cchWideChar)
        return count;
    // A buffer that is too small fails before anything is copied.
    if (count > cchWideChar)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    // Each UTF-16 unit goes into one WCHAR, so a surrogate pair takes two elements.
    for (int i = 0; i < count; ++i)
        lpWideCharStr[i] = static_cast<WCHAR>(units[static_cast<size_t>(i)]);
    return count;
} catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
} catch (const std::length_error&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
}

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
    LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar)
try {
    // Same checks as the other direction; a length of -1 means the source ends with a zero WCHAR.
    if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 || (cbMultiByte && !lpMultiByteStr)) {
        TORVANE_WARN("source %p of %d units, buffer %p of %d refused", static_cast<const void*>(lpWideCharStr),
            cchWideChar, static_cast<const void*>(lpMultiByteStr), cbMultiByte);
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const UINT page = ResolvePage(CodePage);
    // Pages that take no default character refuse lpDefaultChar and lpUsedDefaultChar; UTF-8
    // accepts WC_ERR_INVALID_CHARS as its only flag, and the other such pages accept none. All
    // remaining pages may use any of the listed WC_ flags.
    if (TakesNoDefaultChar(page)) {
        if (lpDefaultChar || lpUsedDefaultChar) {
            TORVANE_WARN("code page %u takes no default character", page);
            return Fail(ERROR_INVALID_PARAMETER);
        }
        if (dwFlags & ~static_cast<DWORD>(page == CP_UTF8 ? WC_ERR_INVALID_CHARS : 0)) {
            TORVANE_WARN("flags %#lx refused for code page %u", static_cast<unsigned long>(dwFlags), page);
            return Fail(ERROR_INVALID_FLAGS);
        }
    } else if (dwFlags
        & ~static_cast<DWORD>(WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_ERR_INVALID_CHARS | WC_COMPOSITECHECK
            | WC_NO_BEST_FIT_CHARS)) {
        TORVANE_WARN("flags %#lx refused for code page %u", static_cast<unsigned long>(dwFlags), page);
        return Fail(ERROR_INVALID_FLAGS);
    }
    if (dwFlags & (WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS))
        TORVANE_FIXME("flags %#lx: composite characters are not looked for", static_cast<unsigned long>(dwFlags));
    // With -1 the length counts the terminating zero, so it is converted too.
    size_t length = 0;
    if (cchWideChar == -1) {
        while (lpWideCharStr[length])
            ++length;
        ++length;
    } else {
        length = static_cast<size_t>(cchWideChar);
    }
    // The source is turned into UTF-16 units before either encoder runs.
    const std::u16string units = WideUnits(lpWideCharStr, length);
    // '?' is used when lpDefaultChar is null or empty; otherwise one byte is taken, or two when
    // the first is a lead byte of the page and a second byte follows.
    std::string defaultChar = "?";
    if (lpDefaultChar && *lpDefaultChar)
        defaultChar.assign(
            lpDefaultChar, IsDBCSLeadByteEx(page, static_cast<BYTE>(*lpDefaultChar)) && lpDefaultChar[1] ? 2 : 1);
    // state refers to defaultChar, which lives until the end of this call.
    EncodeState state { defaultChar };
    std::string bytes;
    if (IsBuiltIn(page)) {
        // Only a capacity hint: three bytes per unit covers UTF-8, since a surrogate pair of two
        // units makes four bytes, and the string grows if a two-byte default character is used.
        bytes.reserve(units.size() * (page == CP_UTF8 ? 3 : 1));
        EncodeBuiltIn(page, units, bytes, state);
    } else if (!EncodeIconv(page, units, bytes, state)) {
        TORVANE_WARN("code page %u unknown", page);
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // Only unpaired surrogates in UTF-8 set state.invalid, so WC_ERR_INVALID_CHARS has no effect
    // for other pages.
    if (state.invalid && (dwFlags & WC_ERR_INVALID_CHARS))
        return Fail(ERROR_NO_UNICODE_TRANSLATION);
    // lpUsedDefaultChar is written even for a size query, and before the buffer size is checked.
    if (lpUsedDefaultChar)
        *lpUsedDefaultChar = state.usedDefault ? TRUE : FALSE;
    if (bytes.size() > 0x7FFFFFFF)
        return Fail(ERROR_ARITHMETIC_OVERFLOW);
    const int count = static_cast<int>(bytes.size());
    // A zero buffer size is a size query that returns the byte count.
    if (!cbMultiByte)
        return count;
    if (count > cbMultiByte)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    // The output ends with a NUL only when the source length included its terminator.
    memcpy(lpMultiByteStr, bytes.data(), bytes.size());
    return count;
} catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
} catch (const std::length_error&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
}

// Built-in pages are valid straight away; other pages need descriptors in both directions, and
// this check opens and caches them for the calling thread, warning once about a page that fails.
BOOL WINAPI IsValidCodePage(UINT CodePage)
{
    if (IsBuiltIn(CodePage))
        return TRUE;
    return t_iconv.Get(CodePage, true) != kNoIconv && t_iconv.Get(CodePage, false) != kNoIconv;
}

} // extern "C"
