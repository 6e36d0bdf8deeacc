// Drawing: the blit engine with its ternary raster operations, rectangle
// fills, pixels and lines.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <climits>
#include <unordered_map>

#include "Internal.h"
#include "shared/Trace.h"

TORVANE_TRACE_CHANNEL(gdi);

namespace torvane::platform::gdi
{

namespace
{

// Which operands a ternary raster operation reads.
bool UsesSource(BYTE code)
{
    // Bit i of a raster code is the result for P, S, D = bits 2, 1, 0 of i. An operand is used
    // when flipping it changes some result bit. For example, 0xCC gives (0x33 ^ 0xCC) & 0x33 =
    // 0x33, so it reads the source, while 0xF0 gives 0.
    return ((code >> 2) ^ code) & 0x33;
}
bool UsesPattern(BYTE code)
{
    return ((code >> 4) ^ code) & 0x0F;
}
bool UsesDest(BYTE code)
{
    return ((code >> 1) ^ code) & 0x55;
}

inline uint32_t Rop3(BYTE code, uint32_t p, uint32_t s, uint32_t d)
{
    // The common codes are spelled out. Any other code is built from its minterms bit by bit, so
    // all 256 codes are handled.
    switch (code) {
    case 0xCC: return s;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x66: return s ^ d;
    case 0x44: return s & ~d;
    case 0x33: return ~s;
    case 0x11: return ~(s | d);
    case 0xBB: return ~s | d;
    case 0xC0: return p & s;
    case 0xF0: return p;
    case 0x5A: return p ^ d;
    case 0x55: return ~d;
    case 0xAA: return d;
    default: {
        // Bit i of the code is the result for pattern, source and destination
        // bits (P, S, D) = (i >> 2, i >> 1, i) & 1.
        uint32_t r = 0;
        // For example, 0xCC sets bits 2, 3, 6 and 7, each of which has S set, so the union of
        // their terms is s.
        for (int i = 0; i < 8; ++i)
            if (code & (1 << i))
                r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
        return r;
    }
    }
}

bool SamePalette(const std::vector<RGBQUAD>& a, const std::vector<RGBQUAD>& b)
{
    // The memcmp is skipped for empty palettes, so data() is never compared when there is nothing
    // to compare.
    return a.size() == b.size() && (a.empty() || memcmp(a.data(), b.data(), a.size() * sizeof(RGBQUAD)) == 0);
}

// Turns source pixel values into destination pixel values.
class Converter
{
public:
    Converter(const Surface& src, const Surface& dst, const BlitColors& colors)
        : m_src(src)
        , m_dst(dst)
    {
        m_srcBk = colors.srcBk & 0xFFFFFF;
        // Sources and destinations of 24 bits or more pass values through unchanged. The one
        // exception is 32 to 24 bits, which clears the top byte.
        bool srcColour = !src.mono && src.bpp >= 24;
        bool dstColour = !dst.mono && dst.bpp >= 24;
        if (src.mono && dst.mono) {
            m_identity = true;
        } else if (srcColour && dstColour) {
            m_identity = true;
            m_dropTop = dst.bpp == 24 && src.bpp == 32;
        } else if (src.bpp <= 8) {
            // A source of 8 bits or less gets one lookup entry per possible value. Mono index 0
            // maps to the text colour and index 1 to the background colour.
            size_t n = size_t(1) << src.bpp;
            m_table.resize(n);
            for (size_t i = 0; i < n; ++i) {
                COLORREF c;
                if (src.mono)
                    c = i ? colors.monoBk : colors.monoText;
                else
                    c = ValueToColor(src, static_cast<uint32_t>(i));
                // A mono destination gets 1 only where the colour equals the source background
                // colour, and 0 everywhere else.
                m_table[i] = dst.mono ? ((c & 0xFFFFFF) == m_srcBk ? 1u : 0u) : ColorToValue(dst, c);
            }
            // Palette sources of equal depth and equal palette need no table.
            if (!src.mono && !dst.mono && src.bpp == dst.bpp && SamePalette(src.palette, dst.palette)) {
                m_table.clear();
                m_identity = true;
            }
        }
    }

    // Dropping the top byte counts as not identity, so Blit still runs every pixel through
    // operator().
    bool Identity() const { return m_identity && !m_dropTop; }

    uint32_t operator()(uint32_t v)
    {
        if (m_identity)
            return m_dropTop ? (v & 0xFFFFFF) : v;
        // Values past the table's end give 0.
        if (!m_table.empty())
            return v < m_table.size() ? m_table[v] : 0;
        // A colour source into a monochrome bitmap or a DIB with a colour table.
        COLORREF c = ValueToColor(m_src, v);
        if (m_dst.mono)
            return c == m_srcBk ? 1u : 0u;
        // Colour-to-palette matches are cached per colour, so NearestIndex runs once for each
        // distinct colour in a blit.
        auto found = m_cache.find(c);
        if (found != m_cache.end())
            return found->second;
        uint32_t index = static_cast<uint32_t>(NearestIndex(m_dst.palette, c));
        m_cache.emplace(c, index);
        return index;
    }

private:
    const Surface& m_src;
    const Surface& m_dst;
    COLORREF m_srcBk = 0;
    bool m_identity = false;
    bool m_dropTop = false;
    std::vector<uint32_t> m_table;
    std::unordered_map<COLORREF, uint32_t> m_cache;
};

// The source coordinate under destination index i of n, for a source span
// of m pixels, mirrored or not.
inline int MapIndex(int i, int n, int m, bool mirror)
{
    if (mirror)
        i = n - 1 - i;
    // Each destination pixel centre is sampled. For n=4 and m=2, indexes 0 to 3 map to 0, 0, 1, 1,
    // and mirroring reverses that order.
    return static_cast<int>(((2LL * i + 1) * m) / (2LL * n));
}

} // namespace

void Blit(Surface& dst, const Region* clip, int dx, int dy, int dw, int dh, const Surface* src, int sx, int sy, int sw,
    int sh, DWORD rop, const BlitColors& colors)
{
    // The ternary code sits in bits 16 to 23 of the raster operation.
    BYTE code = static_cast<BYTE>(rop >> 16);
    bool useSource = UsesSource(code);
    if (useSource && !src)
        return;
    bool mirrorX = false, mirrorY = false;
    // A negative size moves the origin to the other edge and flips mirroring. For example, dx=10
    // and dw=-3 become dx=7 and dw=3. A negative source size flips it again, so two negatives
    // cancel.
    if (dw < 0) {
        dx += dw;
        dw = -dw;
        mirrorX = !mirrorX;
    }
    if (dh < 0) {
        dy += dh;
        dh = -dh;
        mirrorY = !mirrorY;
    }
    // Without a source, the source size is made equal to the destination size, so the stretch test
    // and the zero checks depend only on the destination.
    if (!useSource) {
        sw = dw;
        sh = dh;
    }
    if (sw < 0) {
        sx += sw;
        sw = -sw;
        mirrorX = !mirrorX;
    }
    if (sh < 0) {
        sy += sh;
        sh = -sh;
        mirrorY = !mirrorY;
    }
    if (dw == 0 || dh == 0 || sw == 0 || sh == 0)
        return;
    bool stretch = useSource && (dw != sw || dh != sh || mirrorX || mirrorY);

    // BLACKNESS and WHITENESS write colours; every other pattern is the brush.
    uint32_t pattern = 0;
    // BLACKNESS and WHITENESS become a pattern copy (0xF0) of black or white, so they need no
    // brush.
    if (code == 0x00 || code == 0xFF) {
        pattern = ColorToValue(dst, code ? 0xFFFFFF : 0);
        code = 0xF0;
    } else if (UsesPattern(code)) {
        // A pattern code with no brush, or with a null brush, draws nothing.
        if (!colors.brush || colors.brush->style == BS_NULL)
            return;
        pattern = ColorToValue(dst, colors.brush->color);
    }
    bool useDest = UsesDest(code);
    // The mask later trims Rop3 results, whose inverted bits would otherwise spill past the
    // pixel's width.
    uint32_t valueMask = dst.ValueMask();

    RECT area { dx, dy, dx + dw, dy + dh };
    // Only the part inside the surface is drawn. Clip rectangles are then visited within this
    // area.
    area.left = std::max<LONG>(area.left, 0);
    area.top = std::max<LONG>(area.top, 0);
    area.right = std::min<LONG>(area.right, dst.width);
    area.bottom = std::min<LONG>(area.bottom, dst.height);
    if (area.left >= area.right || area.top >= area.bottom)
        return;

    std::unique_ptr<Converter> convert;
    if (useSource)
        convert = std::make_unique<Converter>(*src, dst, colors);
    std::vector<uint32_t> sBuf, dBuf, rowBuf;
    std::vector<int> xmap;

    // The part lambda draws one rectangle of the area. Its buffers are reused across parts and
    // rows.
    auto part = [&](const RECT& rc) {
        int n = rc.right - rc.left;
        sBuf.resize(static_cast<size_t>(n));
        dBuf.resize(static_cast<size_t>(n));
        // Columns of the source, and the run of them inside the source.
        int first = 0, last = n;
        int srcLeft = 0;
        if (useSource) {
            if (!stretch) {
                // Without stretching, only columns that fall inside the source are drawn. For
                // srcLeft=-3, n=10 and a 5-wide source, first=3 and last=8, and the other columns
                // keep their destination pixels.
                srcLeft = sx + (rc.left - dx);
                first = std::max(0, -srcLeft);
                last = std::min(n, src->width - srcLeft);
            } else {
                // The source column of every destination column, once per part.
                xmap.resize(static_cast<size_t>(n));
                // The first and last columns start as an empty range and widen to the columns
                // whose mapped source x falls inside the source.
                first = n;
                last = 0;
                for (int i = 0; i < n; ++i) {
                    int x = sx + MapIndex(rc.left - dx + i, dw, sw, mirrorX);
                    xmap[static_cast<size_t>(i)] = x;
                    if (x >= 0 && x < src->width) {
                        first = std::min(first, i);
                        last = std::max(last, i + 1);
                    }
                }
            }
            if (first >= last)
                return;
        }
        // A straight copy between equal depths of 8 bits or more needs no conversion, so whole
        // rows are copied with memcpy.
        bool fastCopy
            = useSource && !stretch && code == 0xCC && convert->Identity() && dst.bpp == src->bpp && dst.bpp >= 8;
        for (int y = rc.top; y < rc.bottom; ++y) {
            int srcY = 0;
            if (useSource) {
                srcY = stretch ? sy + MapIndex(y - dy, dh, sh, mirrorY) : sy + (y - dy);
                // Rows whose source row lies outside the source are skipped, which leaves the
                // destination unchanged there.
                if (srcY < 0 || srcY >= src->height)
                    continue;
            }
            int x0 = rc.left + first, count = last - first;
            if (fastCopy) {
                int bytes = dst.bpp / 8;
                memcpy(dst.Row(y) + static_cast<ptrdiff_t>(x0) * bytes,
                    src->Row(srcY) + static_cast<ptrdiff_t>(srcLeft + first) * bytes,
                    static_cast<size_t>(count) * static_cast<size_t>(bytes));
                continue;
            }
            uint32_t* s = sBuf.data();
            if (useSource) {
                if (!stretch) {
                    ReadRow(*src, srcLeft + first, srcY, count, s);
                } else {
                    // The map is monotonic: its ends bound the source run.
                    int lo = std::min(xmap[static_cast<size_t>(first)], xmap[static_cast<size_t>(last - 1)]);
                    int hi = std::max(xmap[static_cast<size_t>(first)], xmap[static_cast<size_t>(last - 1)]);
                    rowBuf.resize(static_cast<size_t>(hi - lo + 1));
                    ReadRow(*src, lo, srcY, hi - lo + 1, rowBuf.data());
                    for (int i = first; i < last; ++i)
                        s[i - first] = rowBuf[static_cast<size_t>(xmap[static_cast<size_t>(i)] - lo)];
                }
                // Conversion happens before the raster operation, so source values are in the
                // destination's format when they are combined.
                if (!convert->Identity())
                    for (int i = 0; i < count; ++i)
                        s[i] = (*convert)(s[i]);
            }
            uint32_t* d = dBuf.data();
            if (useDest)
                ReadRow(dst, x0, y, count, d);
            switch (code) {
            // For 0xCC the converted source row is written as it is.
            case 0xCC: break;
            case 0xF0:
                for (int i = 0; i < count; ++i)
                    s[i] = pattern;
                break;
            default:
                for (int i = 0; i < count; ++i)
                    s[i] = Rop3(code, pattern, s[i], useDest ? d[i] : 0) & valueMask;
                break;
            }
            // The result is built in the source buffer, so only the count pixels from x0 are
            // written.
            WriteRow(dst, x0, y, count, s);
        }
    };
    // With a clip, each of its rectangles inside the area is drawn on its own. Without one, the
    // whole area is drawn in one pass.
    if (clip)
        clip->ForEachRect(area, part);
    else
        part(area);
}

void FillWithBrush(DC& dc, const RECT& rc, const Brush* brush)
{
    if (!brush || brush->style == BS_NULL)
        return;
    Surface& s = dc.GetSurface();
    uint32_t value = ColorToValue(s, brush->color);
    dc.ForEachVisible(rc, [&](const RECT& part) {
        int n = part.right - part.left;
        for (int y = part.top; y < part.bottom; ++y) {
            // At 32 bits a row is a plain array of values, so it is filled directly. Other depths
            // go through WriteValue pixel by pixel.
            if (s.bpp == 32) {
                auto* row = reinterpret_cast<uint32_t*>(s.Row(y)) + part.left;
                std::fill(row, row + n, value);
            } else {
                for (int x = part.left; x < part.right; ++x)
                    WriteValue(s, x, y, value);
            }
        }
    });
}

namespace
{

Ref<DC> GetDCObject(HDC hdc)
{
    return Reference<DC>(hdc);
}

void FillSpan(DC& dc, int x1, int x2, int y, uint32_t value)
{
    Surface& s = dc.GetSurface();
    // A one-pixel-high rectangle is cut by the DC's visible area before the pixels are written.
    dc.ForEachVisible(RECT { x1, y, x2, y + 1 }, [&](const RECT& part) {
        for (int x = part.left; x < part.right; ++x)
            WriteValue(s, x, y, value);
    });
}

// Dash patterns of the cosmetic pens, in pixels: on, off, on, off, ...
const std::vector<int>* PenPattern(int style)
{
    static const std::vector<int> dash { 18, 6 }, dot { 3, 3 }, dashDot { 9, 6, 3, 6 }, dashDotDot { 9, 3, 3, 3, 3, 3 };
    switch (style) {
    case PS_DASH: return &dash;
    case PS_DOT: return &dot;
    case PS_DASHDOT: return &dashDot;
    case PS_DASHDOTDOT: return &dashDotDot;
    default: return nullptr;
    }
}

// Draws the line from (x0, y0) to (x1, y1), surface coordinates, with the
// DC's pen; the last pixel of a 1-pixel line is left out.
void DrawSegment(DC& dc, int x0, int y0, int x1, int y1)
{
    const Pen* pen = dc.state.pen;
    if (!pen || pen->style == PS_NULL)
        return;
    Surface& s = dc.GetSurface();
    uint32_t value = ColorToValue(s, pen->color);
    // Widths below 1 are drawn as width 1.
    int width = pen->width < 1 ? 1 : pen->width;
    if (width == 1) {
        const std::vector<int>* pattern = PenPattern(pen->style);
        uint32_t gap = ColorToValue(s, dc.state.bkColor);
        bool opaque = dc.state.bkMode == OPAQUE;
        int total = 0;
        if (pattern)
            for (int len : *pattern)
                total += len;
        // The coordinate differences are taken as long long, so large coordinates do not overflow.
        long long ddx = static_cast<long long>(x1) - x0, ddy = static_cast<long long>(y1) - y0;
        long long adx = ddx < 0 ? -ddx : ddx, ady = ddy < 0 ? -ddy : ddy;
        long long n = std::max(adx, ady);
        for (long long i = 0; i < n; ++i) {
            // Minor axis offset: i * d / n rounded, halves toward the end point.
            long long ox = adx == n ? i : (2 * i * adx + n) / (2 * n);
            long long oy = ady == n ? i : (2 * i * ady + n) / (2 * n);
            int x = static_cast<int>(x0 + (ddx < 0 ? -ox : ox));
            int y = static_cast<int>(y0 + (ddy < 0 ? -oy : oy));
            bool on = true;
            if (pattern) {
                // The phase walks the pattern to find its current dash. With dashDot (total 24),
                // phase 12 falls in entry 1, which is a gap, and phase 16 falls in entry 2, which
                // is on. The phase advances once per pixel, visible or not.
                int phase = dc.state.dashPhase % total, k = 0;
                while (phase >= (*pattern)[static_cast<size_t>(k)])
                    phase -= (*pattern)[static_cast<size_t>(k++)];
                on = (k & 1) == 0;
                dc.state.dashPhase = (dc.state.dashPhase + 1) % total;
            }
            // Gaps are drawn in the background colour only in OPAQUE mode.
            if (!on && !opaque)
                continue;
            if (dc.Visible(x, y))
                WriteValue(s, x, y, on ? value : gap);
        }
        return;
    }
    // Wide pens: the pixels whose centre lies within width / 2 of the
    // segment. The sample point is nudged so that a boundary running through
    // pixel centres takes the pixels above and left of it.
    double r = width / 2.0;
    double ax = x0, ay = y0, bx = x1, by = y1;
    double vx = bx - ax, vy = by - ay, len2 = vx * vx + vy * vy;
    // The bounding box is widened by the radius plus one pixel. It is then held to one pixel
    // beyond the surface, leaving clipping of the spans to FillSpan.
    int left = static_cast<int>(floor(std::min(ax, bx) - r)) - 1;
    int right = static_cast<int>(ceil(std::max(ax, bx) + r)) + 1;
    int top = static_cast<int>(floor(std::min(ay, by) - r)) - 1;
    int bottom = static_cast<int>(ceil(std::max(ay, by) + r)) + 1;
    top = std::max(top, -1);
    bottom = std::min(bottom, s.height + 1);
    left = std::max(left, -1);
    right = std::min(right, s.width + 1);
    for (int py = top; py <= bottom; ++py) {
        int runStart = INT_MIN;
        // The scan runs one column past the right edge, so a run that reaches the edge is always
        // flushed to FillSpan.
        for (int px = left; px <= right + 1; ++px) {
            bool inside = false;
            if (px <= right) {
                double qx = px + 1e-7 - ax, qy = py + 2e-7 - ay;
                // The sample point is projected onto the segment, with t clamped to 0..1 so the
                // ends are round. A zero-length segment measures distance to its single point.
                double t = len2 > 0 ? (qx * vx + qy * vy) / len2 : 0;
                t = t < 0 ? 0 : (t > 1 ? 1 : t);
                double ex = qx - t * vx, ey = qy - t * vy;
                inside = ex * ex + ey * ey <= r * r;
            }
            if (inside && runStart == INT_MIN)
                runStart = px;
            else if (!inside && runStart != INT_MIN) {
                FillSpan(dc, runStart, px, py, value);
                runStart = INT_MIN;
            }
        }
    }
}

} // namespace

} // namespace torvane::platform::gdi

using namespace torvane::platform::gdi;

extern "C" {

COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color)
{
    auto dc = GetDCObject(hdc);
    if (!dc)
        return CLR_INVALID;
    int sx = dc->SurfaceX(x), sy = dc->SurfaceY(y);
    // Invisible or clipped points return CLR_INVALID and leave the surface unchanged.
    if (!dc->Visible(sx, sy))
        return CLR_INVALID;
    Surface& s = dc->GetSurface();
    uint32_t value = ColorToValue(s, color);
    WriteValue(s, sx, sy, value);
    // The colour actually stored is returned, which may differ from the one asked for on palette
    // or mono surfaces.
    return ValueToColor(s, value);
}

BOOL WINAPI SetPixelV(HDC hdc, int x, int y, COLORREF color)
{
    return SetPixel(hdc, x, y, color) != CLR_INVALID;
}

COLORREF WINAPI GetPixel(HDC hdc, int x, int y)
{
    auto dc = GetDCObject(hdc);
    if (!dc)
        return CLR_INVALID;
    int sx = dc->SurfaceX(x), sy = dc->SurfaceY(y);
    if (!dc->Visible(sx, sy))
        return CLR_INVALID;
    const Surface& s = dc->GetSurface();
    return ValueToColor(s, ReadValue(s, sx, sy));
}

BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt)
{
    auto dc = GetDCObject(hdc);
    if (!dc)
        return FALSE;
    if (lppt)
        *lppt = dc->state.position;
    dc->state.position = POINT { x, y };
    // Only MoveToEx resets the dash phase, so a series of LineTo calls carries the dash pattern on
    // from one segment to the next.
    dc->state.dashPhase = 0;
    return TRUE;
}

BOOL WINAPI GetCurrentPositionEx(HDC hdc, LPPOINT lppt)
{
    auto dc = GetDCObject(hdc);
    if (!dc || !lppt)
        return FALSE;
    *lppt = dc->state.position;
    return TRUE;
}

BOOL WINAPI LineTo(HDC hdc, int x, int y)
{
    auto dc = GetDCObject(hdc);
    if (!dc)
        return FALSE;
    DrawSegment(
        *dc, dc->SurfaceX(dc->state.position.x), dc->SurfaceY(dc->state.position.y), dc->SurfaceX(x), dc->SurfaceY(y));
    dc->state.position = POINT { x, y };
    return TRUE;
}

BOOL WINAPI Polyline(HDC hdc, const POINT* apt, int cpt)
{
    auto dc = GetDCObject(hdc);
    if (!dc || !apt || cpt < 2)
        return FALSE;
    // Dashes run on across all segments starting from phase 0. The DC's own phase is put back
    // afterwards, so a Polyline does not disturb a LineTo chain.
    int phase = dc->state.dashPhase;
    dc->state.dashPhase = 0;
    for (int i = 1; i < cpt; ++i)
        DrawSegment(*dc, dc->SurfaceX(apt[i - 1].x), dc->SurfaceY(apt[i - 1].y), dc->SurfaceX(apt[i].x),
            dc->SurfaceY(apt[i].y));
    dc->state.dashPhase = phase;
    return TRUE;
}

BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom)
{
    auto dc = GetDCObject(hdc);
    if (!dc)
        return FALSE;
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    bool outline = dc->state.pen && dc->state.pen->style != PS_NULL;
    // With an outline, the fill is inset by one pixel so it stays inside the border.
    int inset = outline ? 1 : 0;
    FillWithBrush(*dc,
        RECT { dc->SurfaceX(left + inset), dc->SurfaceY(top + inset), dc->SurfaceX(right - inset),
            dc->SurfaceY(bottom - inset) },
        dc->state.brush);
    if (outline && right - left >= 1 && bottom - top >= 1) {
        // The right and bottom edges are exclusive, so the border runs at right-1 and bottom-1.
        // Each segment leaves out its last pixel, and the last segment's missing pixel is the
        // start, which is already drawn.
        POINT pts[5]
            = { { left, top }, { right - 1, top }, { right - 1, bottom - 1 }, { left, bottom - 1 }, { left, top } };
        Polyline(hdc, pts, 5);
    }
    return TRUE;
}

BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop)
{
    auto dc = GetDCObject(hdc);
    if (!dc)
        return FALSE;
    if (UsesSource(static_cast<BYTE>(rop >> 16))) {
        TORVANE_WARN("raster operation %#lx needs a source", static_cast<unsigned long>(rop));
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    BlitColors colors;
    colors.brush = dc->state.brush;
    // The destination size doubles as the source size. There is no source surface and no source
    // offset.
    Blit(dc->GetSurface(), dc->EffectiveClip(), dc->SurfaceX(x), dc->SurfaceY(y), w, h, nullptr, 0, 0, w, h, rop,
        colors);
    return TRUE;
}

BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc,
    int wSrc, int hSrc, DWORD rop)
{
    auto dst = GetDCObject(hdcDest);
    if (!dst)
        return FALSE;
    bool useSource = UsesSource(static_cast<BYTE>(rop >> 16));
    Ref<DC> src;
    if (useSource) {
        src = GetDCObject(hdcSrc);
        if (!src)
            return FALSE;
    }
    BlitColors colors;
    colors.monoText = dst->state.textColor;
    colors.monoBk = dst->state.bkColor;
    // With no source DC, white stands in as the source background colour.
    colors.srcBk = src ? src->state.bkColor : 0xFFFFFF;
    colors.brush = dst->state.brush;
    // A blit within one surface reads a copy, so that overlapping areas
    // come out as if the source had been read first.
    std::shared_ptr<Surface> copy;
    const Surface* source = src ? &src->GetSurface() : nullptr;
    // A copy is made only when both DCs draw to the same surface. Its pixels are read in place of
    // the live ones.
    if (src && &src->GetSurface() == &dst->GetSurface()) {
        copy = ConvertSurface(src->GetSurface(), src->GetSurface().bpp, src->GetSurface().mono);
        if (!copy)
            return FALSE;
        source = copy.get();
    }
    Blit(dst->GetSurface(), dst->EffectiveClip(), dst->SurfaceX(xDest), dst->SurfaceY(yDest), wDest, hDest, source,
        src ? src->SurfaceX(xSrc) : 0, src ? src->SurfaceY(ySrc) : 0, wSrc, hSrc, rop, colors);
    return TRUE;
}

BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop)
{
    // BitBlt is StretchBlt with equal source and destination sizes, so it stretches only when
    // mirrored by negative sizes.
    return StretchBlt(hdc, x, y, cx, cy, hdcSrc, x1, y1, cx, cy, rop);
}

} // extern "C"
