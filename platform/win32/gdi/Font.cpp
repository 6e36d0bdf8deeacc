// Fonts: creating them, the stock fonts, selection, and what the DC's font
// reports about itself (metrics, face name, font data).
#include "Font.h"

#include <string.h>

#include <algorithm>
#include <string>

#include FT_TRUETYPE_TABLES_H

#include "shared/Trace.h"

TORVANE_TRACE_CHANNEL(font);

using torvane::platform::gdi::font::FontBackend;
using torvane::platform::gdi::font::FontRequest;
using torvane::platform::gdi::font::RealFont;

namespace torvane::platform::gdi
{

namespace
{

// The face name as UTF-8 (face names are ANSI code page text).
std::string FaceNameUtf8(const char* name)
{
    // The length is capped at LF_FACESIZE, so a face name that fills the whole array without a
    // terminator is still read only within it.
    size_t n = strnlen(name, LF_FACESIZE);
    if (n == 0)
        return std::string();
    WCHAR wide[LF_FACESIZE * 2];
    int units = MultiByteToWideChar(CP_ACP, 0, name, static_cast<int>(n), wide, LF_FACESIZE * 2);
    char utf8[LF_FACESIZE * 8];
    int bytes = units > 0 ? WideCharToMultiByte(CP_UTF8, 0, wide, units, utf8, sizeof utf8, nullptr, nullptr) : 0;
    // If either conversion fails or yields nothing, the raw code page bytes are returned
    // unchanged, so the backend still gets a name to match.
    return bytes > 0 ? std::string(utf8, static_cast<size_t>(bytes)) : std::string(name, n);
}

// The character set of the ANSI code page, which DEFAULT_CHARSET stands for.
BYTE AnsiCharset()
{
    switch (GetACP()) {
    case 932: return SHIFTJIS_CHARSET;
    case 936: return GB2312_CHARSET;
    case 949: return HANGUL_CHARSET;
    case 950: return CHINESEBIG5_CHARSET;
    case 1250: return EASTEUROPE_CHARSET;
    case 1251: return RUSSIAN_CHARSET;
    case 1253: return GREEK_CHARSET;
    case 1254: return TURKISH_CHARSET;
    case 1255: return HEBREW_CHARSET;
    case 1256: return ARABIC_CHARSET;
    case 1257: return BALTIC_CHARSET;
    case 1258: return VIETNAMESE_CHARSET;
    case 874: return THAI_CHARSET;
    default: return ANSI_CHARSET;
    }
}

// Every other field is zeroed. The name is copied to at most LF_FACESIZE - 1 bytes, so the zeroed
// last byte always terminates it.
LOGFONTA MakeLogFont(int height, int weight, BYTE charset, BYTE pitchAndFamily, const char* face)
{
    LOGFONTA lf;
    memset(&lf, 0, sizeof lf);
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfCharSet = charset;
    lf.lfPitchAndFamily = pitchAndFamily;
    strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return lf;
}

struct StockFonts {
    // Slots are indexed by stock object index minus OEM_FIXED_FONT. Slot 5 is never filled, and a
    // slot also stays null when Register fails.
    Font* fonts[8] = {}; // OEM_FIXED_FONT .. DEFAULT_GUI_FONT
};

StockFonts& Stock()
{
    // The lambda runs once, on the first call. C++ static initialisation makes concurrent first
    // callers wait for it rather than build a second set.
    static StockFonts* stock = [] {
        auto* s = new StockFonts;
        const int dpi = ScreenDpi();
        // Heights are given at 96 dpi and scaled to the screen. For example, at 144 dpi,
        // MulDiv(12, 144, 96) gives 18.
        auto scaled = [dpi](int height) { return MulDiv(height, dpi, 96); };
        const BYTE ansi = AnsiCharset();
        const LOGFONTA defs[8] = {
            MakeLogFont(scaled(12), FW_NORMAL, OEM_CHARSET, FIXED_PITCH | FF_MODERN, "Terminal"),
            MakeLogFont(scaled(12), FW_NORMAL, ansi, FIXED_PITCH | FF_MODERN, "Courier"),
            MakeLogFont(scaled(12), FW_NORMAL, ansi, VARIABLE_PITCH | FF_SWISS, "MS Sans Serif"),
            MakeLogFont(scaled(16), FW_BOLD, ansi, VARIABLE_PITCH | FF_SWISS, "System"),
            MakeLogFont(scaled(16), FW_BOLD, ansi, VARIABLE_PITCH | FF_SWISS, "System"),
            LOGFONTA {}, // DEFAULT_PALETTE's index
            MakeLogFont(scaled(16), FW_NORMAL, ansi, FIXED_PITCH | FF_MODERN, "Fixedsys"),
            MakeLogFont(-scaled(11), FW_NORMAL, ansi, DEFAULT_PITCH | FF_DONTCARE, "MS Shell Dlg"),
        };
        for (int i = 0; i < 8; ++i) {
            // The index skipped here belongs to a palette, not a font. Its slot stays null, and
            // StockFont hands out the handle of null for it.
            if (i == 5)
                continue;
            auto* font = new Font(defs[i]);
            // The stock flag marks these fonts apart from the ones that CreateFontIndirectA
            // registers.
            font->stock = true;
            if (Register(font))
                s->fonts[i] = font;
        }
        return s;
    }();
    return *stock;
}

Ref<DC> GetDCObject(HDC hdc)
{
    return Reference<DC>(hdc);
}

} // namespace

int ScreenDpi()
{
    return FontBackend::Dpi();
}

HGDIOBJ StockFont(int index)
{
    // Indices outside the font range return null without touching Stock, so they never trigger its
    // construction.
    if (index < OEM_FIXED_FONT || index > DEFAULT_GUI_FONT)
        return nullptr;
    return HandleOf(Stock().fonts[index - OEM_FIXED_FONT]);
}

GdiObject* DefaultFont()
{
    // This is null if the SYSTEM_FONT entry failed to register.
    return Stock().fonts[SYSTEM_FONT - OEM_FIXED_FONT];
}

Font::Font(const LOGFONTA& lf)
    : logfont(lf)
{
}

Font::~Font()
{
    // Fonts and their faces are only ever released under the backend's lock.
    std::lock_guard<std::mutex> lock(FontBackend::Instance().Mutex());
    // The realized font is released while the backend's mutex is held, the same lock under which
    // the other callers in this file call Real.
    m_real.reset();
}

int Font::Describe(int size, void* out) const
{
    // With a null buffer, the full structure size is returned. Otherwise the copy is clipped to
    // size: for example, 10 copies the first 10 bytes and returns 10, and 0 or less copies
    // nothing.
    const int full = sizeof logfont;
    if (!out)
        return full;
    int n = std::min(size, full);
    if (n <= 0)
        return 0;
    memcpy(out, &logfont, static_cast<size_t>(n));
    return n;
}

HGDIOBJ Font::SelectInto(DC& dc)
{
    // The hold on the new font is taken before the old one is dropped. That way, reselecting the
    // font that is already in the DC never drops it first. The previous font's handle is returned.
    GdiObject* old = dc.state.font;
    dc.state.font = this;
    Hold(this);
    Drop(old);
    return HandleOf(old);
}

RealFont& Font::Real()
{
    // The backend font is realized on first use and cached in m_real for the life of this Font, so
    // later logfont changes are not seen. Callers here hold the backend mutex around this call.
    if (!m_real) {
        FontRequest request;
        request.name = FaceNameUtf8(logfont.lfFaceName);
        request.height = logfont.lfHeight;
        request.width = logfont.lfWidth;
        request.weight = logfont.lfWeight;
        request.italic = logfont.lfItalic != 0;
        request.pitchAndFamily = logfont.lfPitchAndFamily;
        // Only NONANTIALIASED_QUALITY asks for monochrome rendering; every other quality value
        // leaves anti-aliasing to the backend.
        request.mono = logfont.lfQuality == NONANTIALIASED_QUALITY;
        m_real = FontBackend::Instance().Realize(request);
    }
    return *m_real;
}

} // namespace torvane::platform::gdi

using namespace torvane::platform::gdi;

extern "C" {

HFONT WINAPI CreateFontIndirectA(const LOGFONTA* lplf)
{
    if (!lplf) {
        TORVANE_WARN("no LOGFONTA");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A copy is taken so the caller's structure is never modified.
    LOGFONTA lf = *lplf;
    if (lf.lfEscapement || lf.lfOrientation)
        TORVANE_FIXME("escapement %ld, orientation %ld: text runs left to right", static_cast<long>(lf.lfEscapement),
            static_cast<long>(lf.lfOrientation));
    // DEFAULT_CHARSET, SYMBOL_CHARSET and the charset of the current code page pass silently. Any
    // other charset is kept, but text is still read in the ANSI code page.
    if (lf.lfCharSet != DEFAULT_CHARSET && lf.lfCharSet != SYMBOL_CHARSET && lf.lfCharSet != AnsiCharset())
        TORVANE_FIXME("character set %u: 8-bit text is read in code page %u", lf.lfCharSet, GetACP());
    // The name up to its terminator, zeros after it.
    size_t n = strnlen(lplf->lfFaceName, LF_FACESIZE - 1);
    // Bytes after the name are zeroed up to the end of the array. For "Arial", n is 5 and 27 bytes
    // are cleared, so stray bytes past the terminator never reach the new font.
    memset(lf.lfFaceName + n, 0, LF_FACESIZE - n);
    try {
        // A throw from the allocation or from Register becomes ERROR_NOT_ENOUGH_MEMORY and a null
        // handle.
        return static_cast<HFONT>(Register(new Font(lf)));
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

HFONT WINAPI CreateFontA(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight, DWORD bItalic,
    DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet, DWORD iOutPrecision, DWORD iClipPrecision, DWORD iQuality,
    DWORD iPitchAndFamily, LPCSTR pszFaceName)
{
    LOGFONTA lf;
    memset(&lf, 0, sizeof lf);
    lf.lfHeight = cHeight;
    lf.lfWidth = cWidth;
    lf.lfEscapement = cEscapement;
    lf.lfOrientation = cOrientation;
    lf.lfWeight = cWeight;
    lf.lfItalic = static_cast<BYTE>(bItalic);
    lf.lfUnderline = static_cast<BYTE>(bUnderline);
    lf.lfStrikeOut = static_cast<BYTE>(bStrikeOut);
    lf.lfCharSet = static_cast<BYTE>(iCharSet);
    lf.lfOutPrecision = static_cast<BYTE>(iOutPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(iClipPrecision);
    lf.lfQuality = static_cast<BYTE>(iQuality);
    lf.lfPitchAndFamily = static_cast<BYTE>(iPitchAndFamily);
    // A null face name leaves lfFaceName empty, which reaches FaceNameUtf8 as an empty string.
    if (pszFaceName)
        strncpy(lf.lfFaceName, pszFaceName, LF_FACESIZE - 1);
    return CreateFontIndirectA(&lf);
}

BOOL WINAPI GetTextMetricsA(HDC hdc, LPTEXTMETRICA lptm)
{
    auto dc = GetDCObject(hdc);
    // An invalid DC returns FALSE without setting an error. Only a valid DC with a null output
    // sets ERROR_INVALID_PARAMETER.
    if (!dc || !lptm) {
        if (dc) {
            TORVANE_WARN("no TEXTMETRICA");
            SetLastError(ERROR_INVALID_PARAMETER);
        }
        return FALSE;
    }
    try {
        std::lock_guard<std::mutex> lock(FontBackend::Instance().Mutex());
        Font& font = FontOf(*dc);
        const LOGFONTA& lf = font.logfont;
        RealFont& real = font.Real();
        TEXTMETRICA tm;
        memset(&tm, 0, sizeof tm);
        tm.tmAscent = real.ascent;
        tm.tmDescent = real.descent;
        // The height is computed here from ascent plus descent rather than taken from the backend,
        // so the two always agree.
        tm.tmHeight = real.ascent + real.descent;
        tm.tmInternalLeading = real.internalLeading;
        tm.tmExternalLeading = real.externalLeading;
        tm.tmAveCharWidth = real.aveCharWidth;
        tm.tmMaxCharWidth = real.maxCharWidth;
        tm.tmWeight = real.weight;
        tm.tmOverhang = 0;
        tm.tmDigitizedAspectX = ScreenDpi();
        tm.tmDigitizedAspectY = ScreenDpi();
        // These character range values are fixed, whatever the font actually covers.
        tm.tmFirstChar = 0x20;
        tm.tmLastChar = 0xFF;
        tm.tmDefaultChar = 0x1F;
        tm.tmBreakChar = 0x20;
        tm.tmItalic = real.italic ? 255 : 0;
        tm.tmUnderlined = lf.lfUnderline ? 255 : 0;
        tm.tmStruckOut = lf.lfStrikeOut ? 255 : 0;
        // The pitch bit set means variable pitch, as Windows has it.
        BYTE family = lf.lfPitchAndFamily & 0xF0;
        // Without family bits in the logfont, the family is inferred from the realized family
        // name. "Liberation Serif" gives FF_ROMAN, "DejaVu Sans" gives FF_SWISS, and any
        // fixed-pitch font gives FF_MODERN.
        if (!family) {
            bool serif
                = real.family.find("Serif") != std::string::npos && real.family.find("Sans") == std::string::npos;
            family = real.fixedPitch ? FF_MODERN : serif ? FF_ROMAN : FF_SWISS;
        }
        tm.tmPitchAndFamily = static_cast<BYTE>(
            family | TMPF_VECTOR | (real.face ? TMPF_TRUETYPE : 0) | (real.fixedPitch ? 0 : TMPF_FIXED_PITCH));
        // DEFAULT_CHARSET is reported as the charset of the current code page, never as itself.
        tm.tmCharSet = lf.lfCharSet == DEFAULT_CHARSET ? AnsiCharset() : lf.lfCharSet;
        *lptm = tm;
        return TRUE;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

int WINAPI GetTextFaceA(HDC hdc, int c, LPSTR lpName)
{
    auto dc = GetDCObject(hdc);
    if (!dc)
        return 0;
    // A null buffer with any size is allowed as a length query. A real buffer must hold at least
    // the terminator.
    if (lpName && c <= 0) {
        TORVANE_WARN("buffer of %d refused", c);
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    try {
        std::string family;
        {
            // The lock covers only the read of the family name. The code page conversions below
            // run without it.
            std::lock_guard<std::mutex> lock(FontBackend::Instance().Mutex());
            family = FontOf(*dc).Real().family;
        }
        // In the ANSI code page, as every A call answers.
        std::string name;
        // Each conversion first measures, then converts. A failure at either step leaves name
        // empty rather than returning an error.
        int units = MultiByteToWideChar(CP_UTF8, 0, family.data(), static_cast<int>(family.size()), nullptr, 0);
        if (units > 0) {
            std::wstring wide(static_cast<size_t>(units), L'\0');
            MultiByteToWideChar(CP_UTF8, 0, family.data(), static_cast<int>(family.size()), &wide[0], units);
            int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
            if (bytes > 0) {
                name.resize(static_cast<size_t>(bytes));
                WideCharToMultiByte(CP_ACP, 0, wide.data(), units, &name[0], bytes, nullptr, nullptr);
            }
        }
        if (!lpName)
            return static_cast<int>(name.size()) + 1;
        // The name is truncated to fit, and the count returned excludes the terminator. For
        // example, a 15-byte name with c = 8 copies 7 bytes plus a zero and returns 7.
        size_t n = std::min(name.size(), static_cast<size_t>(c - 1));
        memcpy(lpName, name.data(), n);
        lpName[n] = '\0';
        return static_cast<int>(n);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

DWORD WINAPI GetFontData(HDC hdc, DWORD dwTable, DWORD dwOffset, PVOID pvBuffer, DWORD cjBuffer)
{
    auto dc = GetDCObject(hdc);
    if (!dc)
        return GDI_ERROR;
    try {
        std::lock_guard<std::mutex> lock(FontBackend::Instance().Mutex());
        RealFont& real = FontOf(*dc).Real();
        // Fonts without a FreeType face have no table data.
        if (!real.face)
            return GDI_ERROR;
        // The tag's characters are in memory order; FreeType's tags read
        // them as a big-endian number.
        FT_ULong tag
            = ((dwTable & 0xFFu) << 24) | ((dwTable & 0xFF00u) << 8) | ((dwTable >> 8) & 0xFF00u) | (dwTable >> 24);
        FT_ULong length = 0;
        // This first call only measures the table. An offset past its end is an error, while an
        // offset equal to its length leaves 0 bytes available.
        if (FT_Load_Sfnt_Table(real.face->ft, tag, 0, nullptr, &length) != 0 || dwOffset > length)
            return GDI_ERROR;
        FT_ULong available = length - dwOffset;
        if (!pvBuffer)
            return static_cast<DWORD>(available);
        // The read is clipped to the caller's buffer, and a zero-byte read returns 0 without a
        // second load.
        FT_ULong n = std::min<FT_ULong>(available, cjBuffer);
        if (n == 0)
            return 0;
        if (FT_Load_Sfnt_Table(real.face->ft, tag, static_cast<FT_Long>(dwOffset), static_cast<FT_Byte*>(pvBuffer), &n)
            != 0)
            return GDI_ERROR;
        return static_cast<DWORD>(n);
    } catch (...) {
        // Exceptions return GDI_ERROR here without setting a last error, unlike the other calls in
        // this file.
        return GDI_ERROR;
    }
}

} // extern "C"
