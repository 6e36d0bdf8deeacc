// Regions: banded rectangle lists, their boolean combinations, the shapes
// they are made from, and filling and framing them.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>
#include <climits>
#include <new>

#include "Internal.h"
#include "shared/Trace.h"

TORVANE_TRACE_CHANNEL(gdi);

namespace torvane::platform::gdi
{

namespace
{

// Says whether one position is in the result, given whether it is in each input. An unknown mode
// keeps a.
bool Apply(int mode, bool a, bool b)
{
    switch (mode) {
    case RGN_AND: return a && b;
    case RGN_OR: return a || b;
    case RGN_XOR: return a != b;
    case RGN_DIFF: return a && !b;
    default: return a;
    }
}

// Sweeps the two sorted boundary lists left to right, toggling membership of each input at its
// boundaries and writing a boundary wherever the result changes. A boundary present in both
// toggles both at once, so no zero-width span is written. With a = {0, 10} and b = {5, 15},
// RGN_AND writes {5, 10} and RGN_XOR writes {0, 5, 10, 15}.
void CombineSpans(const std::vector<int>& a, const std::vector<int>& b, int mode, std::vector<int>& out)
{
    out.clear();
    size_t i = 0, j = 0;
    bool inA = false, inB = false, inResult = false;
    while (i < a.size() || j < b.size()) {
        int xa = i < a.size() ? a[i] : INT_MAX;
        int xb = j < b.size() ? b[j] : INT_MAX;
        int x = xa < xb ? xa : xb;
        if (xa == x) {
            inA = !inA;
            ++i;
        }
        if (xb == x) {
            inB = !inB;
            ++j;
        }
        bool r = Apply(mode, inA, inB);
        if (r != inResult) {
            out.push_back(x);
            inResult = r;
        }
    }
}

// Sorts spans and merges the ones that overlap or touch.
void NormaliseSpans(std::vector<int>& xs)
{
    // Reversed and empty pairs are dropped, as is an unpaired last value.
    std::vector<std::pair<int, int>> spans;
    for (size_t i = 0; i + 1 < xs.size(); i += 2)
        if (xs[i] < xs[i + 1])
            spans.emplace_back(xs[i], xs[i + 1]);
    std::sort(spans.begin(), spans.end());
    xs.clear();
    // Touching spans merge as well as overlapping ones: {5, 8, 0, 3, 3, 6} sorts to (0,3), (3,6),
    // (5,8) and becomes {0, 8}.
    for (const auto& span : spans) {
        if (!xs.empty() && span.first <= xs.back()) {
            if (span.second > xs.back())
                xs.back() = span.second;
        } else {
            xs.push_back(span.first);
            xs.push_back(span.second);
        }
    }
}

// Empty rows and empty span lists add nothing. A band that continues the previous one with the
// same spans extends it, keeping bands maximal so regions can be compared band by band. Callers
// append in top-to-bottom order, since only the last band is checked.
void AppendBand(std::vector<Region::Band>& bands, int top, int bottom, std::vector<int>&& xs)
{
    if (xs.empty() || top >= bottom)
        return;
    if (!bands.empty() && bands.back().bottom == top && bands.back().xs == xs) {
        bands.back().bottom = bottom;
        return;
    }
    bands.push_back(Region::Band { top, bottom, std::move(xs) });
}

} // namespace

// Corners in either order are swapped, so {10, 0, 0, 5} covers x 0 to 10 and y 0 to 5. A rectangle
// with no area leaves the region empty.
void Region::SetRect(const RECT& rc)
{
    m_bands.clear();
    int left = std::min(rc.left, rc.right), right = std::max(rc.left, rc.right);
    int top = std::min(rc.top, rc.bottom), bottom = std::max(rc.top, rc.bottom);
    if (left < right && top < bottom)
        m_bands.push_back(Band { top, bottom, { left, right } });
}

int Region::Type() const
{
    if (m_bands.empty())
        return NULLREGION;
    if (m_bands.size() == 1 && m_bands[0].xs.size() == 2)
        return SIMPLEREGION;
    return COMPLEXREGION;
}

RECT Region::Box() const
{
    if (m_bands.empty())
        return RECT { 0, 0, 0, 0 };
    // Bands are sorted, so the first gives the top and the last the bottom. Left and right come
    // from each band's outer boundaries, and an empty region gives an all-zero box.
    RECT box { INT_MAX, m_bands.front().top, INT_MIN, m_bands.back().bottom };
    for (const Band& band : m_bands) {
        box.left = std::min<LONG>(box.left, band.xs.front());
        box.right = std::max<LONG>(box.right, band.xs.back());
    }
    return box;
}

bool Region::Contains(int x, int y) const
{
    // Finds the first band whose bottom, which is exclusive, exceeds y. A y above that band's top
    // falls in a gap between bands.
    auto band = std::upper_bound(
        m_bands.begin(), m_bands.end(), y, [](int value, const Band& b) { return value < b.bottom; });
    if (band == m_bands.end() || y < band->top)
        return false;
    // Inside when an odd number of boundaries lie at or left of x.
    auto pos = std::upper_bound(band->xs.begin(), band->xs.end(), x);
    // With xs = {0, 4, 6, 9}, x = 0 has one boundary at or left of it, so it is inside. x = 4 and
    // x = 5 have two, so they are outside, as right edges are exclusive. x = 6 has three.
    return ((pos - band->xs.begin()) & 1) != 0;
}

void Region::Offset(int dx, int dy)
{
    for (Band& band : m_bands) {
        band.top += dy;
        band.bottom += dy;
        for (int& x : band.xs)
            x += dx;
    }
}

// Equal shapes compare equal only because AppendBand keeps bands merged; every top, bottom and
// boundary must match exactly.
bool Region::operator==(const Region& other) const
{
    if (m_bands.size() != other.m_bands.size())
        return false;
    for (size_t i = 0; i < m_bands.size(); ++i) {
        const Band &a = m_bands[i], &b = other.m_bands[i];
        if (a.top != b.top || a.bottom != b.bottom || a.xs != b.xs)
            return false;
    }
    return true;
}

// Every band edge of either input becomes a cut. Between two cuts each input is one band or
// nothing, so CombineSpans works on one pair of span lists per slab.
Region Region::Combine(const Region& a, const Region& b, int mode)
{
    if (mode == RGN_COPY)
        return a;
    std::vector<int> ys;
    ys.reserve((a.m_bands.size() + b.m_bands.size()) * 2);
    for (const Band& band : a.m_bands) {
        ys.push_back(band.top);
        ys.push_back(band.bottom);
    }
    for (const Band& band : b.m_bands) {
        ys.push_back(band.top);
        ys.push_back(band.bottom);
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    Region result;
    static const std::vector<int> none;
    size_t ia = 0, ib = 0;
    std::vector<int> xs;
    for (size_t k = 0; k + 1 < ys.size(); ++k) {
        int top = ys[k], bottom = ys[k + 1];
        // Bands ending at or above the slab's top are passed over. The next band covers the slab
        // only if it starts at or above it; otherwise the slab lies in a gap of that input. With a
        // band 0..10 in a and 5..20 in b, the cuts 0, 5, 10 and 20 give three slabs, and RGN_AND
        // keeps only 5..10.
        while (ia < a.m_bands.size() && a.m_bands[ia].bottom <= top)
            ++ia;
        while (ib < b.m_bands.size() && b.m_bands[ib].bottom <= top)
            ++ib;
        const std::vector<int>& sa = ia < a.m_bands.size() && a.m_bands[ia].top <= top ? a.m_bands[ia].xs : none;
        const std::vector<int>& sb = ib < b.m_bands.size() && b.m_bands[ib].top <= top ? b.m_bands[ib].xs : none;
        CombineSpans(sa, sb, mode, xs);
        // xs is reused as scratch for the next slab, so the band takes a copy.
        AppendBand(result.m_bands, top, bottom, std::vector<int>(xs));
    }
    return result;
}

// Row i covers y = top + i. Each row's spans are normalised and identical consecutive rows merge
// into one band, while an empty row leaves a gap.
Region Region::FromRows(int top, const std::vector<std::vector<int>>& rows)
{
    Region result;
    for (size_t i = 0; i < rows.size(); ++i) {
        std::vector<int> xs = rows[i];
        NormaliseSpans(xs);
        int y = top + static_cast<int>(i);
        AppendBand(result.m_bands, y, y + 1, std::move(xs));
    }
    return result;
}

Region Region::RoundRect(int left, int top, int right, int bottom, int w, int h)
{
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    // A rectangle of no width or height gives an empty region.
    if (left == right || top == bottom)
        return Region();
    // As in Windows, the shape leaves out the rectangle's last column and
    // row (a rectangle region keeps them), and corners under two pixels give
    // a plain rectangle of that smaller size.
    --right;
    --bottom;
    // Clamped in 64 bits, so CreateEllipticRgn's INT_MAX, or any corner size larger than the
    // shape, stops at the shape's width or height.
    const int64_t cw = std::min<int64_t>(std::llabs(w), int64_t(right) - left);
    const int64_t ch = std::min<int64_t>(std::llabs(h), int64_t(bottom) - top);
    if (cw < 2 || ch < 2)
        return Region(RECT { left, top, right, bottom });
    // The corners are the quarters of a cw x ch ellipse traced through the
    // centres of its outermost pixels, filled up to the outline a midpoint
    // rasteriser draws. Measured in half pixels from the ellipse's centre, a
    // pixel's centre lies at whole numbers (X, Y) with X <= A and Y <= B, so
    // the tests are exact and the shape is symmetric about both axes.
    const uint64_t A = static_cast<uint64_t>(cw - 1), B = static_cast<uint64_t>(ch - 1);
    auto onOrInside = [A, B](uint64_t X, uint64_t Y) {
        using U = unsigned __int128;
        // The ellipse test X²/A² + Y²/B² <= 1 is multiplied out to stay in integers. A, B, X and Y
        // are below 2^32, so each product fits in 128 bits, and Y <= B keeps the subtraction from
        // wrapping.
        return U(B) * B * X * X <= U(A) * A * (U(B) * B - U(Y) * Y);
    };
    // A pixel is in when its centre moved half a pixel toward the centre,
    // across or down, is on or inside the ellipse.
    auto inside
        = [&](uint64_t X, uint64_t Y) { return onOrInside(X > 0 ? X - 1 : 0, Y) || onOrInside(X, Y > 0 ? Y - 1 : 0); };
    // The pixels a row of the upper half leaves out at each end: the first
    // column of its left half that is in (the middle one always is).
    auto cut = [&](int64_t row) {
        // Row 0 is the topmost, its centre B half pixels above the ellipse's centre, and each
        // lower row is two half pixels nearer. Column m of the left half lies at X = A - 2m, and
        // pixels only get in as X shrinks, so a binary search over columns 0 to the middle finds
        // the first one in.
        const uint64_t Y = B - 2 * static_cast<uint64_t>(row);
        int64_t lo = 0, hi = (cw - 1) / 2;
        while (lo < hi) {
            int64_t mid = lo + (hi - lo) / 2;
            if (inside(A - 2 * static_cast<uint64_t>(mid), Y))
                hi = mid;
            else
                lo = mid + 1;
        }
        // For CreateEllipticRgn(0, 0, 10, 10), cw = ch = 9 and A = B = 8. In the top row (Y = 8) a
        // pixel is in only where X <= 3, so the search ends at column 3 (X = 2) and the row spans
        // x 3 to 6.
        return static_cast<int>(lo);
    };
    const int64_t corner = ch / 2; // rows of each corner that narrow
    std::vector<int> cuts(static_cast<size_t>(corner));
    for (int64_t i = 0; i < corner; ++i)
        cuts[static_cast<size_t>(i)] = cut(i);
    Region result;
    for (int64_t i = 0; i < corner; ++i) {
        int y = top + static_cast<int>(i), n = cuts[static_cast<size_t>(i)];
        AppendBand(result.m_bands, y, y + 1, { left + n, right - n });
    }
    // The full-width middle band runs from top + corner to bottom - corner; for the 9-row ellipse
    // that is row 4 alone. When no rows remain between the corners, AppendBand drops it.
    AppendBand(result.m_bands, top + static_cast<int>(corner), bottom - static_cast<int>(corner), { left, right });
    // The lower corner mirrors the upper one and is walked in reverse, so bands still go top to
    // bottom.
    for (int64_t i = corner - 1; i >= 0; --i) {
        int y = bottom - 1 - static_cast<int>(i), n = cuts[static_cast<size_t>(i)];
        AppendBand(result.m_bands, y, y + 1, { left + n, right - n });
    }
    return result;
}

Region Region::Polygon(const POINT* points, int count, int mode)
{
    if (!points || count < 3)
        return Region();
    int minY = INT_MAX, maxY = INT_MIN;
    for (int i = 0; i < count; ++i) {
        minY = std::min<int>(minY, points[i].y);
        maxY = std::max<int>(maxY, points[i].y);
    }
    // Points that all lie on one row enclose no pixel centre.
    if (minY >= maxY)
        return Region();
    std::vector<std::vector<int>> rows(static_cast<size_t>(maxY - minY));
    std::vector<std::pair<double, int>> crossings;
    for (int y = minY; y < maxY; ++y) {
        // Each row is tested at its centre line against every non-horizontal edge, with the last
        // point joined back to the first.
        double yc = y + 0.5;
        crossings.clear();
        for (int i = 0; i < count; ++i) {
            const POINT& p = points[i];
            const POINT& q = points[(i + 1) % count];
            if (p.y == q.y)
                continue;
            bool down = p.y < q.y;
            double y0 = down ? p.y : q.y, y1 = down ? q.y : p.y;
            // An edge holds its top end but not its bottom end, so a vertex shared by two edges is
            // crossed once.
            if (yc < y0 || yc >= y1)
                continue;
            double x = p.x + (yc - p.y) * static_cast<double>(q.x - p.x) / static_cast<double>(q.y - p.y);
            // +1 for an edge running down and -1 for one running up. WINDING sums these, while
            // ALTERNATE only counts crossings.
            crossings.emplace_back(x, down ? 1 : -1);
        }
        std::sort(crossings.begin(), crossings.end());
        std::vector<int>& xs = rows[static_cast<size_t>(y - minY)];
        int winding = 0;
        for (size_t k = 0; k < crossings.size(); ++k) {
            bool wasInside = mode == WINDING ? winding != 0 : (k & 1) != 0;
            winding += crossings[k].second;
            bool inside = mode == WINDING ? winding != 0 : ((k + 1) & 1) != 0;
            if (inside == wasInside)
                continue;
            // A span starts or ends at the first pixel whose centre is at or right of the
            // crossing, so 2.5 gives 2 and 2.7 gives 3. For the triangle (0,0), (4,0), (0,4), row
            // 0 crosses at x = 0 and 3.5 and covers pixels 0 to 2.
            xs.push_back(static_cast<int>(ceil(crossings[k].first - 0.5)));
        }
        if (xs.size() & 1)
            xs.pop_back();
    }
    // FromRows drops spans whose two ends round to the same pixel, and merges equal rows.
    return FromRows(minY, rows);
}

} // namespace torvane::platform::gdi

using namespace torvane::platform::gdi;

namespace
{

Ref<RegionObject> GetRegion(HRGN hrgn)
{
    return Reference<RegionObject>(hrgn);
}

HRGN NewRegion(Region&& region)
{
    auto* object = new RegionObject;
    object->region = std::move(region);
    return static_cast<HRGN>(Register(object));
}

} // namespace

extern "C" {

HRGN WINAPI CreateRectRgn(int x1, int y1, int x2, int y2)
{
    return NewRegion(Region(RECT { x1, y1, x2, y2 }));
}

HRGN WINAPI CreateRectRgnIndirect(const RECT* lprect)
{
    if (!lprect) {
        TORVANE_WARN("no rectangle");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateRectRgn(lprect->left, lprect->top, lprect->right, lprect->bottom);
}

HRGN WINAPI CreateRoundRectRgn(int x1, int y1, int x2, int y2, int w, int h)
{
    // A shape of a huge rectangle may not fit in memory.
    try {
        return NewRegion(Region::RoundRect(x1, y1, x2, y2, w, h));
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

HRGN WINAPI CreateEllipticRgn(int x1, int y1, int x2, int y2)
{
    // Corners as large as the rectangle make the ellipse.
    return CreateRoundRectRgn(x1, y1, x2, y2, INT_MAX, INT_MAX);
}

HRGN WINAPI CreateEllipticRgnIndirect(const RECT* lprect)
{
    if (!lprect) {
        TORVANE_WARN("no rectangle");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateEllipticRgn(lprect->left, lprect->top, lprect->right, lprect->bottom);
}

HRGN WINAPI CreatePolygonRgn(const POINT* pptl, int cPoint, int iMode)
{
    // Fewer than three points pass this check and give an empty region.
    if (!pptl || cPoint < 0 || (iMode != ALTERNATE && iMode != WINDING)) {
        TORVANE_WARN("%d points at %p, mode %d refused", cPoint, static_cast<const void*>(pptl), iMode);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return NewRegion(Region::Polygon(pptl, cPoint, iMode));
}

BOOL WINAPI SetRectRgn(HRGN hrgn, int left, int top, int right, int bottom)
{
    auto object = GetRegion(hrgn);
    if (!object)
        return FALSE;
    object->region.SetRect(RECT { left, top, right, bottom });
    return TRUE;
}

// The result is built whole before it is assigned, so the destination may also be one of the
// sources. RGN_COPY is handled before the mode check and never looks up hrgnSrc2.
int WINAPI CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode)
{
    auto dst = GetRegion(hrgnDst);
    auto a = GetRegion(hrgnSrc1);
    if (!dst || !a)
        return ERROR;
    if (iMode == RGN_COPY) {
        dst->region = a->region;
        return dst->region.Type();
    }
    if (iMode < RGN_AND || iMode > RGN_DIFF) {
        TORVANE_WARN("mode %d refused", iMode);
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    auto b = GetRegion(hrgnSrc2);
    if (!b)
        return ERROR;
    dst->region = Region::Combine(a->region, b->region, iMode);
    return dst->region.Type();
}

int WINAPI OffsetRgn(HRGN hrgn, int x, int y)
{
    auto object = GetRegion(hrgn);
    if (!object)
        return ERROR;
    object->region.Offset(x, y);
    return object->region.Type();
}

int WINAPI GetRgnBox(HRGN hrgn, LPRECT lprc)
{
    auto object = GetRegion(hrgn);
    if (!object || !lprc)
        return ERROR;
    *lprc = object->region.Box();
    return object->region.Type();
}

BOOL WINAPI PtInRegion(HRGN hrgn, int x, int y)
{
    auto object = GetRegion(hrgn);
    return object && object->region.Contains(x, y);
}

BOOL WINAPI RectInRegion(HRGN hrgn, const RECT* lprect)
{
    auto object = GetRegion(hrgn);
    if (!object || !lprect)
        return FALSE;
    Region r(*lprect);
    // True when the rectangle and the region overlap anywhere.
    return !Region::Combine(object->region, r, RGN_AND).Empty();
}

BOOL WINAPI EqualRgn(HRGN hrgn1, HRGN hrgn2)
{
    auto a = GetRegion(hrgn1);
    auto b = GetRegion(hrgn2);
    // ERROR is 0, so a bad handle reads as FALSE.
    if (!a || !b)
        return ERROR;
    return a->region == b->region;
}

static BOOL FillRegionWith(HDC hdc, const Region& region, HBRUSH hbr)
{
    auto dc = Reference<DC>(hdc);
    if (!dc)
        return FALSE;
    auto brush = Reference<Brush>(hbr);
    if (!brush)
        return FALSE;
    // Region coordinates are only moved by where logical (0, 0) lands on the surface.
    int dx = dc->SurfaceX(0), dy = dc->SurfaceY(0);
    // The rectangles are taken within half the int range each way, leaving room to add dx and dy.
    region.ForEachRect(RECT { INT_MIN / 2, INT_MIN / 2, INT_MAX / 2, INT_MAX / 2 }, [&](const RECT& rc) {
        FillWithBrush(*dc, RECT { rc.left + dx, rc.top + dy, rc.right + dx, rc.bottom + dy }, brush.get());
    });
    return TRUE;
}

BOOL WINAPI FillRgn(HDC hdc, HRGN hrgn, HBRUSH hbr)
{
    auto object = GetRegion(hrgn);
    if (!object)
        return FALSE;
    return FillRegionWith(hdc, object->region, hbr);
}

BOOL WINAPI PaintRgn(HDC hdc, HRGN hrgn)
{
    auto dc = Reference<DC>(hdc);
    auto object = GetRegion(hrgn);
    if (!dc || !object)
        return FALSE;
    // Fills with the brush currently selected into the DC, passed through its handle.
    return FillRegionWith(hdc, object->region, static_cast<HBRUSH>(HandleOf(dc->state.brush)));
}

BOOL WINAPI FrameRgn(HDC hdc, HRGN hrgn, HBRUSH hbr, int w, int h)
{
    auto object = GetRegion(hrgn);
    if (!object)
        return FALSE;
    if (w < 0 || h < 0) {
        TORVANE_WARN("frame %d x %d refused", w, h);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The frame is what erosion by w horizontally and h vertically removes.
    const Region& r = object->region;
    Region inner = r;
    // Shifting r by w each way and by h each way, then intersecting, keeps only the points with
    // region on all four sides. For a 10 x 10 rectangle with w = h = 1, inner is 1..9 each way and
    // the frame is a one-pixel ring. With w = h = 0, inner equals r and nothing is drawn.
    const int shifts[4][2] = { { w, 0 }, { -w, 0 }, { 0, h }, { 0, -h } };
    for (const auto& shift : shifts) {
        Region moved = r;
        moved.Offset(shift[0], shift[1]);
        inner = Region::Combine(inner, moved, RGN_AND);
    }
    return FillRegionWith(hdc, Region::Combine(r, inner, RGN_DIFF), hbr);
}

} // extern "C"
