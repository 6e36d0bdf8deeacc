// Text: measuring and drawing 8-bit strings in the DC's font, alignment and
// justification. Measurement and drawing share one layout, so a string is
// drawn exactly as wide as it measures.
#include "Font.h"

#include <string.h>

#include <algorithm>
#include <climits>

#include "font/AnsiText.h"
#include "shared/Trace.h"

TORVANE_TRACE_CHANNEL(font);

using torvane::platform::gdi::font::AnsiText;
using torvane::platform::gdi::font::FontBackend;
using torvane::platform::gdi::font::Glyph;
using torvane::platform::gdi::font::RealFont;

namespace torvane::platform::gdi
{

namespace
{

using CharBox = FontBackend::CharBox;

// Coordinates are kept within this, so that no sum of positions, extents and
// glyph offsets overflows an int.
constexpr long long kFar = 1LL << 29;

int Clamp(long long v)
{
    return static_cast<int>(std::max(-kFar, std::min(kFar, v)));
}

// The DC, referenced until the call returns (see Internal.h).
Ref<DC> GetDCObject(HDC hdc)
{
    return Reference<DC>(hdc);
}

// Each character of the text with its glyph, advance and bytes, into out;
// returns the total advance. lpDx, when given, sets the advances (a
// character's bytes add up); otherwise justification adds to the breaks.
int Layout(
    RealFont& real, const DC::State& state, const char* text, int count, const INT* lpDx, std::vector<CharBox>& out)
{
    out.clear();
    AnsiText& decoder = AnsiText::Instance();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    int perBreak = 0, remainder = 0;
    // Justification applies only when no explicit advances are given and SetTextJustification
    // stored a non-zero extra over at least one break.
    const bool justify = !lpDx && state.breakCount > 0 && state.breakExtra != 0;
    if (justify) {
        // The extra is split evenly, and the remainder goes one pixel per space from the first. An
        // extra of 7 over 3 breaks gives 3, 2, 2. An extra of -7 gives -3, -2, -2, because
        // division truncates toward zero and leaves a remainder of -1.
        perBreak = state.breakExtra / state.breakCount;
        remainder = state.breakExtra - perBreak * state.breakCount;
    }
    long long total = 0;
    for (int i = 0; i < count;) {
        int length = 1;
        // The decoder sets length to the bytes this character takes, never less than 1, so i
        // always advances.
        char32_t c = decoder.Next(bytes + i, static_cast<size_t>(count - i), length);
        const Glyph& glyph = real.GlyphFor(c);
        long long advance;
        if (lpDx) {
            advance = 0;
            // lpDx has one entry per byte, so a two-byte character advances by the sum of both
            // entries.
            for (int k = i; k < i + length; ++k)
                advance += lpDx[k];
        } else {
            advance = glyph.advance;
            // Only U+0020 takes the extra; every other character keeps its glyph's advance.
            if (justify && c == ' ') {
                advance += perBreak;
                if (remainder > 0) {
                    ++advance;
                    --remainder;
                } else if (remainder < 0) {
                    --advance;
                    ++remainder;
                }
            }
        }
        // The pen stays within reach however large the advances given.
        advance = std::max(-kFar / 2 - total, std::min(kFar / 2 - total, advance));
        // Each box keeps the byte range it came from, which GetTextExtentExPointA uses to map
        // extents back to bytes.
        out.push_back(CharBox { &glyph, static_cast<int>(advance), i, length });
        total += advance;
        i += length;
    }
    return static_cast<int>(total);
}

inline uint32_t Mix(uint32_t text, uint32_t dest, uint32_t a)
{
    // (text * a + dest * (255 - a)) / 255, rounded.
    uint32_t v = text * a + dest * (255 - a) + 128;
    // Adding v >> 8 before the shift turns the division by 256 into one by 255. For text 255 over
    // dest 0 at a = 128, v = 32768 and (32768 + 128) >> 8 = 128, which equals 255 * 128 / 255; at
    // a = 255, text 255 stays 255.
    return (v + (v >> 8)) >> 8;
}

inline COLORREF MixColor(COLORREF text, COLORREF dest, uint32_t a)
{
    return RGB(Mix(GetRValue(text), GetRValue(dest), a), Mix(GetGValue(text), GetGValue(dest), a),
        Mix(GetBValue(text), GetBValue(dest), a));
}

// Blends a glyph's coverage of the colour at (gx, gy), surface coordinates,
// into the part of the surface given.
void BlendGlyph(Surface& s, const Glyph& glyph, int gx, int gy, const RECT& part, COLORREF color, uint32_t value)
{
    // The glyph's box is cut to the part, so only pixels in both are touched; an empty overlap
    // returns at once.
    const int x0 = std::max<int>(gx, part.left), x1 = std::min<int>(gx + glyph.width, part.right);
    const int y0 = std::max<int>(gy, part.top), y1 = std::min<int>(gy + glyph.rows, part.bottom);
    if (x0 >= x1 || y0 >= y1)
        return;
    for (int y = y0; y < y1; ++y) {
        // cover points at the first clipped column of row y; coverage rows lie glyph.width bytes
        // apart.
        const uint8_t* cover
            = glyph.coverage.data() + static_cast<size_t>(y - gy) * static_cast<size_t>(glyph.width) + (x0 - gx);
        // At 32 bpp the value is 0x00RRGGBB, so channels blend in place. Full coverage stores the
        // value as it is, and zero coverage leaves the pixel untouched.
        if (s.bpp == 32) {
            auto* row = reinterpret_cast<uint32_t*>(s.Row(y));
            for (int x = x0; x < x1; ++x, ++cover) {
                uint32_t a = *cover;
                if (a == 0)
                    continue;
                if (a == 255) {
                    row[x] = value;
                    continue;
                }
                uint32_t d = row[x];
                row[x] = (Mix((value >> 16) & 0xFF, (d >> 16) & 0xFF, a) << 16)
                    | (Mix((value >> 8) & 0xFF, (d >> 8) & 0xFF, a) << 8) | Mix(value & 0xFF, d & 0xFF, a);
            }
        } else {
            for (int x = x0; x < x1; ++x, ++cover) {
                uint32_t a = *cover;
                if (a == 0)
                    continue;
                if (a == 255) {
                    WriteValue(s, x, y, value);
                    continue;
                }
                // Other depths blend through colours: the stored value becomes a COLORREF, is
                // mixed, then is converted back. A palettised surface therefore receives the
                // nearest entry, and a monochrome one the thresholded bit.
                COLORREF dest = ValueToColor(s, ReadValue(s, x, y));
                WriteValue(s, x, y, ColorToValue(s, MixColor(color, dest, a)));
            }
        }
    }
}

void FillPart(Surface& s, const RECT& a, const RECT& part, uint32_t value)
{
    const int x0 = std::max(a.left, part.left), x1 = std::min(a.right, part.right);
    const int y0 = std::max(a.top, part.top), y1 = std::min(a.bottom, part.bottom);
    for (int y = y0; y < y1; ++y) {
        if (s.bpp == 32) {
            auto* row = reinterpret_cast<uint32_t*>(s.Row(y));
            // std::max stops the range from running backwards when the overlap is empty; the loop
            // in the other branch simply does not run.
            std::fill(row + x0, row + std::max(x0, x1), value);
        } else {
            for (int x = x0; x < x1; ++x)
                WriteValue(s, x, y, value);
        }
    }
}

RECT Intersect(const RECT& a, const RECT& b)
{
    return RECT { std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
        std::min(a.bottom, b.bottom) };
}

bool IsEmpty(const RECT& r)
{
    return r.left >= r.right || r.top >= r.bottom;
}

// Fills rc (surface coordinates) with a colour within the DC's clipping.
void FillSolid(DC& dc, const RECT& rc, COLORREF color)
{
    Surface& s = dc.GetSurface();
    const uint32_t value = ColorToValue(s, color);
    dc.ForEachVisible(rc, [&](const RECT& part) { FillPart(s, rc, part, value); });
}

BOOL OutputText(DC& dc, int x, int y, UINT options, const RECT* lprc, const char* text, int count, const INT* lpDx)
{
    // The backend's lock is held for the whole call because the scratch vector, the decoder and
    // the font's glyph caches are shared.
    std::lock_guard<std::mutex> lock(FontBackend::Instance().Mutex());
    Font& font = FontOf(dc);
    RealFont& real = font.Real();
    std::vector<CharBox>& boxes = FontBackend::Instance().Scratch();
    // Layout is skipped for empty text, and the scratch is cleared so that boxes left by an
    // earlier call are not drawn.
    const int width = count > 0 ? Layout(real, dc.state, text, count, lpDx, boxes) : 0;
    if (count <= 0)
        boxes.clear();

    // The reference point and the alignment give the cell's left edge and
    // the baseline.
    const UINT align = dc.state.textAlign;
    if (align & TA_UPDATECP) {
        x = dc.state.position.x;
        y = dc.state.position.y;
    }
    long long left = x;
    // TA_CENTER covers both horizontal bits, so the mask tells left, right and centre apart.
    // Centred text of width 101 starts at x - 50.
    switch (align & TA_CENTER) {
    case TA_RIGHT: left = static_cast<long long>(x) - width; break;
    case TA_CENTER: left = static_cast<long long>(x) - width / 2; break;
    default: break;
    }
    // By default the point is the cell's top, one ascent above the baseline; the TA_BASELINE mask
    // also covers the TA_BOTTOM bit.
    long long baseline = static_cast<long long>(y) + real.ascent;
    switch (align & TA_BASELINE) {
    case TA_BASELINE: baseline = y; break;
    case TA_BOTTOM: baseline = static_cast<long long>(y) - real.descent; break;
    default: break;
    }
    // Left-aligned text moves the current position to its end and right-aligned text to its start.
    // Centred text leaves the position where it is.
    if (align & TA_UPDATECP) {
        if ((align & TA_CENTER) == TA_LEFT)
            dc.state.position.x = Clamp(static_cast<long long>(x) + width);
        else if ((align & TA_CENTER) == TA_RIGHT)
            dc.state.position.x = Clamp(static_cast<long long>(x) - width);
    }

    const long long ox = dc.SurfaceX(0), oy = dc.SurfaceY(0);
    RECT limit { static_cast<LONG>(-kFar), static_cast<LONG>(-kFar), static_cast<LONG>(kFar), static_cast<LONG>(kFar) };
    if (lprc) {
        RECT rc { Clamp(lprc->left + ox), Clamp(lprc->top + oy), Clamp(lprc->right + ox), Clamp(lprc->bottom + oy) };
        // The opaque rectangle is filled even for an empty string, which is why this comes before
        // the early return.
        if (options & ETO_OPAQUE)
            FillSolid(dc, rc, dc.state.bkColor);
        if (options & ETO_CLIPPED)
            limit = rc;
    }
    if (boxes.empty())
        return TRUE;

    const int sx = Clamp(left + ox), sBase = Clamp(baseline + oy);
    RECT cell { sx, sBase - real.ascent, sx + width, sBase + real.descent };
    // The OPAQUE background fills only the cell, cut to the ETO_CLIPPED rectangle when one is
    // given.
    if (dc.state.bkMode == OPAQUE)
        FillSolid(dc, Intersect(cell, limit), dc.state.bkColor);

    // What the glyphs and lines cover.
    RECT ink = cell;
    int pen = sx;
    for (const CharBox& box : boxes) {
        const Glyph& g = *box.glyph;
        if (g.width > 0 && g.rows > 0) {
            ink.left = std::min<LONG>(ink.left, pen + g.left);
            ink.right = std::max<LONG>(ink.right, pen + g.left + g.width);
            ink.top = std::min<LONG>(ink.top, sBase - g.top);
            ink.bottom = std::max<LONG>(ink.bottom, sBase - g.top + g.rows);
        }
        pen += box.advance;
    }
    const LOGFONTA& lf = font.logfont;
    // Both lines run across the laid-out width at the baseline plus their offset. Only the
    // underline widens ink, since its offset comes from the descent side.
    RECT underline { sx, sBase + real.underlineOffset, sx + width,
        sBase + real.underlineOffset + real.underlineThickness };
    RECT strikeout { sx, sBase + real.strikeoutOffset, sx + width,
        sBase + real.strikeoutOffset + real.strikeoutThickness };
    if (lf.lfUnderline)
        ink.bottom = std::max(ink.bottom, underline.bottom);
    ink = Intersect(ink, limit);
    if (IsEmpty(ink))
        return TRUE;

    Surface& s = dc.GetSurface();
    const COLORREF color = dc.state.textColor;
    const uint32_t value = ColorToValue(s, color);
    // Every glyph and line is drawn once for each visible part, cut to that part, and the pen
    // restarts at sx for each part.
    dc.ForEachVisible(ink, [&](const RECT& part) {
        int penX = sx;
        for (const CharBox& box : boxes) {
            const Glyph& g = *box.glyph;
            if (g.width > 0)
                BlendGlyph(s, g, penX + g.left, sBase - g.top, part, color, value);
            penX += box.advance;
        }
        if (lf.lfUnderline)
            FillPart(s, underline, part, value);
        if (lf.lfStrikeOut)
            FillPart(s, strikeout, part, value);
    });
    return TRUE;
}

} // namespace

} // namespace torvane::platform::gdi

using namespace torvane::platform::gdi;

extern "C" {

BOOL WINAPI ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* lprc, LPCSTR lpString, UINT c, const INT* lpDx)
{
    auto dc = GetDCObject(hdc);
    if (!dc)
        return FALSE;
    // A null string is accepted only with a count of 0, so an opaque rectangle can still be
    // filled. Counts above INT_MAX are refused before the cast to int.
    if ((!lpString && c) || c > INT_MAX) {
        TORVANE_WARN("%u bytes at %p refused", c, static_cast<const void*>(lpString));
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Glyph indices, right-to-left reading, vertical spacing and the like.
    if (options & ~static_cast<UINT>(ETO_OPAQUE | ETO_CLIPPED))
        TORVANE_FIXME("options %#x: only ETO_OPAQUE and ETO_CLIPPED are followed", options);
    // Any exception from layout or drawing, a failed allocation among them, returns FALSE with
    // ERROR_NOT_ENOUGH_MEMORY.
    try {
        return OutputText(*dc, x, y, options, lprc, lpString, static_cast<int>(c), lpDx);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c)
{
    // A negative count is refused here, because the cast to UINT would make it huge.
    if (c < 0) {
        TORVANE_WARN("%d bytes refused", c);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return ExtTextOutA(hdc, x, y, 0, nullptr, lpString, static_cast<UINT>(c), nullptr);
}

BOOL WINAPI GetTextExtentExPointA(
    HDC hdc, LPCSTR lpszString, int cchString, int nMaxExtent, LPINT lpnFit, LPINT lpnDx, LPSIZE lpSize)
{
    auto dc = GetDCObject(hdc);
    if (!dc)
        return FALSE;
    if (cchString < 0 || (!lpszString && cchString > 0) || !lpSize) {
        TORVANE_WARN("%d bytes at %p, size %p refused", cchString, static_cast<const void*>(lpszString),
            static_cast<void*>(lpSize));
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Measures with the same Layout as drawing, so extents equal drawn widths. lpnFit counts
    // bytes, and lpnDx, when given, must hold cchString entries.
    try {
        std::lock_guard<std::mutex> lock(FontBackend::Instance().Mutex());
        RealFont& real = FontOf(*dc).Real();
        std::vector<CharBox>& boxes = FontBackend::Instance().Scratch();
        int width = 0;
        if (cchString > 0)
            width = Layout(real, dc->state, lpszString, cchString, nullptr, boxes);
        else
            boxes.clear();
        int fit = 0;
        long long extent = 0;
        bool fitting = true;
        // fit stops at the first character that passes nMaxExtent, even if a later one would come
        // back under it. With advances 5, 6, 7 and nMaxExtent 11, lpnDx gets 5, 11, 18 and lpnFit
        // gets 2. Both bytes of a two-byte character get the same extent.
        for (const CharBox& box : boxes) {
            extent += box.advance;
            if (fitting && extent <= nMaxExtent)
                fit = box.byteStart + box.byteCount;
            else
                fitting = false;
            if (lpnDx)
                for (int k = 0; k < box.byteCount; ++k)
                    lpnDx[box.byteStart + k] = static_cast<int>(extent);
        }
        if (lpnFit)
            *lpnFit = fit;
        lpSize->cx = width;
        lpSize->cy = real.ascent + real.descent;
        return TRUE;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

BOOL WINAPI GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, LPSIZE psizl)
{
    return GetTextExtentExPointA(hdc, lpString, c, 0, nullptr, nullptr, psizl);
}

BOOL WINAPI SetTextJustification(HDC hdc, int extra, int count)
{
    auto dc = GetDCObject(hdc);
    if (!dc)
        return FALSE;
    // Without break characters there is nothing to spread the space over.
    dc->state.breakExtra = count > 0 ? extra : 0;
    dc->state.breakCount = count > 0 ? count : 0;
    return TRUE;
}

UINT WINAPI SetTextAlign(HDC hdc, UINT align)
{
    auto dc = GetDCObject(hdc);
    if (!dc)
        return GDI_ERROR;
    if (align & TA_RTLREADING)
        TORVANE_FIXME("TA_RTLREADING: text runs left to right");
    UINT old = dc->state.textAlign;
    // Bits outside TA_MASK are dropped, and the previous alignment is returned.
    dc->state.textAlign = align & TA_MASK;
    return old;
}

UINT WINAPI GetTextAlign(HDC hdc)
{
    auto dc = GetDCObject(hdc);
    return dc ? dc->state.textAlign : GDI_ERROR;
}

} // extern "C"
