// CPPDrawEffects: background fills, tiling, outlines and lines.
#include <algorithm>
#include <vector>

#include <torvane/PPDrawEffects.h>

namespace
{

// The largest side a pattern effect works on (its divisors are 32767 / W
// and 32767 / H).
const int kPatternLimit = 32767;

// Any other style, PPBORDER_DOUBLE included, is drawn solid.
int PenStyle(int nStyle)
{
    switch (nStyle) {
    case PPBORDER_DASHED: return PS_DASH;
    case PPBORDER_DOTTED: return PS_DOT;
    case PPBORDER_DASHDOT: return PS_DASHDOT;
    case PPBORDER_DASHDOTDOT: return PS_DASHDOTDOT;
    default: return PS_SOLID;
    }
}

// t cubed divided by 16384: t = 127 gives 2048383 / 128 / 128 = 125 and t = 0 gives 0, so over
// -127..128 the result runs about -125 to 128, flat near zero and steep at the ends.
inline int Cube(int t)
{
    return ((t * t * t) / 128) / 128;
}

void FillSolid(HDC hdc, const RECT* rect, COLORREF clr)
{
    HBRUSH brush = CreateSolidBrush(clr);
    if (!brush)
        return;
    FillRect(hdc, rect, brush);
    DeleteObject(brush);
}

void Line(HDC hdc, int x1, int y1, int x2, int y2)
{
    MoveToEx(hdc, x1, y1, nullptr);
    LineTo(hdc, x2, y2);
}

} // namespace

CPPDrawEffects::CPPDrawEffects()
    : m_bAlphaSeen(FALSE)
{
}

CPPDrawEffects::~CPPDrawEffects() = default;

// Splits the span into 64 bands, band i covering i/64 to (i+1)/64 of the length and coloured i/64
// of the way from clrBegin to clrEnd, so the last band stops one step short of clrEnd. Spans under
// 64 pixels leave empty bands, which are skipped, and an inverted rect draws nothing.
void CPPDrawEffects::FillGradient(HDC hdc, const RECT* rect, COLORREF clrBegin, COLORREF clrEnd, BOOL bHorz)
{
    if (!rect)
        return;
    int start = bHorz ? rect->left : rect->top;
    int length = bHorz ? rect->right - rect->left : rect->bottom - rect->top;
    int r0 = GetRValue(clrBegin), g0 = GetGValue(clrBegin), b0 = GetBValue(clrBegin);
    int r1 = GetRValue(clrEnd), g1 = GetGValue(clrEnd), b1 = GetBValue(clrEnd);
    for (int i = 0; i < 64; ++i) {
        int from = start + static_cast<int>((static_cast<long long>(i) * length) >> 6);
        int to = start + static_cast<int>((static_cast<long long>(i + 1) * length) >> 6);
        if (to <= from)
            continue;
        RECT band = *rect;
        if (bHorz) {
            band.left = from;
            band.right = to;
        } else {
            band.top = from;
            band.bottom = to;
        }
        COLORREF clr = RGB((r0 * (64 - i) + r1 * i) >> 6, (g0 * (64 - i) + g1 * i) >> 6, (b0 * (64 - i) + b1 * i) >> 6);
        FillSolid(hdc, &band, clr);
    }
}

void CPPDrawEffects::FillEffect(HDC hdc, int nEffect, const RECT* rect, COLORREF clrBegin, COLORREF clrMid,
    COLORREF clrEnd, BYTE byGranularity, int nColorPercent)
{
    if (!rect)
        return;
    int w = rect->right - rect->left, h = rect->bottom - rect->top;
    int xm = rect->left + w / 2, ym = rect->top + h / 2;
    RECT first = *rect, second = *rect;
    switch (nEffect) {
    case PPEFFECT_HGRADIENT: FillGradient(hdc, rect, clrBegin, clrEnd, TRUE); break;
    case PPEFFECT_VGRADIENT: FillGradient(hdc, rect, clrBegin, clrEnd, FALSE); break;
    // Each half, split at the middle column, gets its own gradient: mirrored for the centred kind,
    // begin to mid and mid to end for the three-colour kind.
    case PPEFFECT_HCGRADIENT:
    case PPEFFECT_3HGRADIENT:
        first.right = xm;
        second.left = xm;
        if (nEffect == PPEFFECT_HCGRADIENT) {
            FillGradient(hdc, &first, clrBegin, clrEnd, TRUE);
            FillGradient(hdc, &second, clrEnd, clrBegin, TRUE);
        } else {
            FillGradient(hdc, &first, clrBegin, clrMid, TRUE);
            FillGradient(hdc, &second, clrMid, clrEnd, TRUE);
        }
        break;
    case PPEFFECT_VCGRADIENT:
    case PPEFFECT_3VGRADIENT:
        first.bottom = ym;
        second.top = ym;
        if (nEffect == PPEFFECT_VCGRADIENT) {
            FillGradient(hdc, &first, clrBegin, clrEnd, FALSE);
            FillGradient(hdc, &second, clrEnd, clrBegin, FALSE);
        } else {
            FillGradient(hdc, &first, clrBegin, clrMid, FALSE);
            FillGradient(hdc, &second, clrMid, clrEnd, FALSE);
        }
        break;
    case PPEFFECT_NOISE:
    case PPEFFECT_DIAGSHADE:
    case PPEFFECT_HSHADE:
    case PPEFFECT_VSHADE:
    case PPEFFECT_HBUMP:
    case PPEFFECT_VBUMP:
    case PPEFFECT_SOFTBUMP:
    case PPEFFECT_HARDBUMP:
    // Rendered into the member DIB at the rect's size, then drawn at its top-left corner.
    case PPEFFECT_METAL: {
        if (w <= 0 || h <= 0)
            break;
        RECT area { 0, 0, w, h };
        FillPattern(&area, nEffect, byGranularity, nColorPercent, clrBegin, clrMid, clrEnd);
        m_dib.Draw(hdc, rect->left, rect->top);
        break;
    }
    default: FillSolid(hdc, rect, clrBegin); break;
    }
}

void CPPDrawEffects::FillPattern(const RECT* rect, int nEffect, BYTE byGranularity, int nColorPercent,
    COLORREF clrBegin, COLORREF clrMid, COLORREF clrEnd)
{
    if (!rect)
        return;
    const int W = rect->right - rect->left, H = rect->bottom - rect->top;
    if (W <= 0 || H <= 0)
        return;
    // Create discards any previous DIB section, so the one drawn later matches this size.
    if (!m_dib.Create(W, H, 8))
        return;

    // 1. Palette: end colour at 0, mid colour around 128, begin colour at 255.
    const int br = GetRValue(clrBegin), bg = GetGValue(clrBegin), bb = GetBValue(clrBegin);
    const int mr = GetRValue(clrMid), mg = GetGValue(clrMid), mb = GetBValue(clrMid);
    const int er = GetRValue(clrEnd), eg = GetGValue(clrEnd), eb = GetBValue(clrEnd);
    // Each effect below writes an index per pixel: low indexes show clrEnd, high ones clrBegin.
    for (int i = 0; i <= 128; ++i)
        m_dib.SetPaletteEntry(i, static_cast<BYTE>((er * (128 - i) + mr * i) / 128),
            static_cast<BYTE>((eg * (128 - i) + mg * i) / 128), static_cast<BYTE>((eb * (128 - i) + mb * i) / 128));
    for (int j = 1; j <= 128; ++j)
        m_dib.SetPaletteEntry(127 + j, static_cast<BYTE>((br * j + mr * (128 - j)) / 128),
            static_cast<BYTE>((bg * j + mg * (128 - j)) / 128), static_cast<BYTE>((bb * j + mb * (128 - j)) / 128));
    // 2. Toward the begin colour.
    m_dib.BlendPalette(clrBegin, std::clamp(nColorPercent, 0, 100));

    BYTE* bits = m_dib.GetBits();
    const int stride = m_dib.GetStride();
    // Past the limit, divisors such as 32767 / W would be 0, and HARDBUMP's H * H / 4 is 0 for one
    // row; such areas get a plain index 255.
    if (W > kPatternLimit || H > kPatternLimit || (nEffect == PPEFFECT_HARDBUMP && H < 2)) {
        m_dib.Fill(255);
        return;
    }

    // 3. Noise: rand() / D - G, looked up instead of divided per pixel.
    const int G = byGranularity;
    // Noise spans about -G to +G: with G = 20, D = 32767 / 40 = 819, so 0 maps to -20 and 32767 to
    // 40 - 20 = 20.
    const int D = 32767 / std::max(2 * G, 1);
    std::vector<int> noiseTable(32768);
    for (int v = 0; v < 32768; ++v)
        noiseTable[static_cast<size_t>(v)] = v / D - G;
    const int* noise = noiseTable.data();
    auto N = [noise]() { return noise[rand()]; };
    // Row r (counted from the bottom) is memory row r: rows are bottom-up.
    auto row = [bits, stride](int r) { return bits + static_cast<size_t>(r) * static_cast<size_t>(stride); };

    // Per-column and per-row terms, computed once.
    std::vector<int> colTerm(static_cast<size_t>(W)), rowTerm(static_cast<size_t>(H));

    switch (nEffect) {
    case PPEFFECT_NOISE:
        for (int r = 0; r < H; ++r) {
            BYTE* p = row(r);
            for (int x = 0; x < W; ++x)
                p[x] = static_cast<BYTE>(128 + N());
        }
        break;
    case PPEFFECT_DIAGSHADE: {
        // Highest at the top-left, lowest at the bottom-right: with G = 20, R = 107, column 0
        // gives 127 and the top row adds about 106.
        const int R = (255 - 2 * G) / 2;
        for (int x = 0; x < W; ++x)
            colTerm[static_cast<size_t>(x)] = G + (R * (W - x)) / W;
        for (int r = 0; r < H; ++r) {
            BYTE* p = row(r);
            int rt = (R * r) / H;
            for (int x = 0; x < W; ++x)
                p[x] = static_cast<BYTE>(colTerm[static_cast<size_t>(x)] + rt + N());
        }
        break;
    }
    case PPEFFECT_HSHADE: {
        // Rises from G at the bottom row toward 255 - G at the top.
        const int S = 255 - 2 * G;
        for (int r = 0; r < H; ++r) {
            BYTE* p = row(r);
            int v = G + (S * r) / H;
            for (int x = 0; x < W; ++x)
                p[x] = static_cast<BYTE>(v + N());
        }
        break;
    }
    case PPEFFECT_VSHADE: {
        const int S = 255 - 2 * G;
        // Falls from about 255 - G at the left column to G at the right.
        for (int x = 0; x < W; ++x) {
            int v = G + (S * (W - x)) / W;
            for (int r = 0; r < H; ++r)
                row(r)[x] = static_cast<BYTE>(v + N());
        }
        break;
    }
    case PPEFFECT_HBUMP: {
        // A cubic profile from bottom to top: with G = 0 (A = 128) the bottom row gets 128 - 125 =
        // 3 and the middle rows stay near 128.
        const int A = 128 - G;
        for (int r = 0; r < H; ++r) {
            BYTE* p = row(r);
            int t = (255 * r) / H - 127;
            int v = 128 + (Cube(t) * A) / 128;
            for (int x = 0; x < W; ++x)
                p[x] = static_cast<BYTE>(v + N());
        }
        break;
    }
    case PPEFFECT_VBUMP: {
        const int A = 128 - G;
        for (int x = 0; x < W; ++x) {
            int t = (255 * (W - x)) / W - 127;
            int v = 128 + (Cube(t) * A) / 128;
            for (int r = 0; r < H; ++r)
                row(r)[x] = static_cast<BYTE>(v + N());
        }
        break;
    }
    case PPEFFECT_SOFTBUMP: {
        // Sums the row and column profiles, so corners swing further than either alone, then
        // clamps to G..255 - G before the noise.
        const int A = 128 - G;
        for (int x = 0; x < W; ++x)
            colTerm[static_cast<size_t>(x)] = Cube((255 * (W - x)) / W - 127);
        for (int r = 0; r < H; ++r)
            rowTerm[static_cast<size_t>(r)] = Cube((255 * r) / H - 127);
        for (int r = 0; r < H; ++r) {
            BYTE* p = row(r);
            int cy = rowTerm[static_cast<size_t>(r)];
            for (int x = 0; x < W; ++x) {
                int v = 128 + ((colTerm[static_cast<size_t>(x)] + cy) * A) / 128;
                if (v < G)
                    v = G;
                if (v > 255 - G)
                    v = 255 - G;
                p[x] = static_cast<BYTE>(v + N());
            }
        }
        break;
    }
    case PPEFFECT_HARDBUMP: {
        // Like HBUMP, but its swing (64 - G) * 2 shrinks twice as fast as HBUMP's 128 - G when G
        // grows.
        for (int r = 0; r < H; ++r) {
            BYTE* p = row(r);
            int t = (255 * r) / H - 127;
            int v = 128 + ((Cube(t) * (64 - G)) * 2) / 128;
            for (int x = 0; x < W; ++x)
                p[x] = static_cast<BYTE>(v + N());
        }
        const int F = std::min(W / 6, 16);
        const long long Q = (static_cast<long long>(H) * H) / 4;
        for (int r = 0; r < H; ++r) {
            BYTE* p = row(r);
            long long k = r - H / 2;
            long long I = (k * F * k) / Q;
            long long M = I + W / 2 - F;
            for (int x = 0; x < W; ++x) {
                long long pos = x - W / 2;
                // F is 0 only below 6 columns, where neither band exists.
                if (F > 0 && pos > M)
                    p[x] = static_cast<BYTE>(G + (128 * (W - x)) / F);
                // The left band is 255 - G at the image edge and 128 lower at x = F; the right
                // band runs from about G + 128 at x = W - F down toward G, so the left rim is
                // light and the right dark.
                if (F > 0 && pos + M < 0)
                    p[x] = static_cast<BYTE>((255 - G) - (128 * x) / F);
                p[x] = static_cast<BYTE>(p[x] + N());
            }
        }
        break;
    }
    case PPEFFECT_METAL: {
        m_dib.Fill(0);
        // Each divisor scales rand() to about 0..W, 0..H and 0..min(W, H).
        const int dx = 32767 / W, dy = 32767 / H, dl = 32767 / std::min(W, H);
        // 200 diagonal streaks of random length, up to about half the shorter side, and index
        // rand() / 819, about 0 to 40; SetPixelIndex counts y from the top and drops points
        // outside the image.
        for (int s = 0; s < 200; ++s) {
            int X = rand() / dx;
            int Y = rand() / dy;
            int L = (rand() / dl) / 2;
            BYTE v = static_cast<BYTE>(rand() / 819);
            for (int j = 0; j < L; ++j) {
                if (X - j > 0 && Y + j < H)
                    m_dib.SetPixelIndex(X - j, Y + j, v);
                if (X + j < W && Y - j > 0)
                    m_dib.SetPixelIndex(W - X + j, Y - j, v);
            }
        }
        // A diagonal shade like DIAGSHADE's with E = (215 - 2G) / 2 and no G offset, added onto
        // the streaks with rand() / D, about 0 to 2G, as noise.
        const int E = (215 - 2 * G) / 2;
        for (int x = 0; x < W; ++x)
            colTerm[static_cast<size_t>(x)] = (E * (W - x)) / W;
        for (int r = 0; r < H; ++r) {
            BYTE* p = row(r);
            int rt = (E * r) / H;
            for (int x = 0; x < W; ++x)
                p[x] = static_cast<BYTE>(p[x] + colTerm[static_cast<size_t>(x)] + rt + rand() / D);
        }
        break;
    }
    default: break;
    }
}

// Copies the same source cell across the area; the last column and row are cut to what remains, so
// width 100 with 30-wide cells gives 30, 30, 30 and 10. long long keeps x + nWidth from
// overflowing int.
void CPPDrawEffects::TileBitmap(HDC hdcDest, int x, int y, int nWidth, int nHeight, HDC hdcSrc, int nSrcX, int nSrcY,
    int nCellWidth, int nCellHeight)
{
    if (nCellWidth < 1 || nCellHeight < 1)
        return;
    const long long right = static_cast<long long>(x) + nWidth, bottom = static_cast<long long>(y) + nHeight;
    for (long long cx = x; cx < right; cx += nCellWidth)
        for (long long cy = y; cy < bottom; cy += nCellHeight)
            BitBlt(hdcDest, static_cast<int>(cx), static_cast<int>(cy),
                static_cast<int>(std::min<long long>(nCellWidth, right - cx)),
                static_cast<int>(std::min<long long>(nCellHeight, bottom - cy)), hdcSrc, nSrcX, nSrcY, SRCCOPY);
}

void CPPDrawEffects::DrawRectangle(
    HDC hdc, const RECT* rect, COLORREF clrTopLeft, COLORREF clrBottomRight, int nStyle, int nPenWidth)
{
    if (rect)
        DrawRectangle(
            hdc, rect->left, rect->top, rect->right, rect->bottom, clrTopLeft, clrBottomRight, nStyle, nPenWidth);
}

// Left and top edges take clrTopLeft, right and bottom clrBottomRight; the pen's centre is inset
// by half its width so the stroke stays inside (width 4: 2 pixels in). PPBORDER_DOUBLE adds an
// outline 2 x width further in.
void CPPDrawEffects::DrawRectangle(HDC hdc, int left, int top, int right, int bottom, COLORREF clrTopLeft,
    COLORREF clrBottomRight, int nStyle, int nPenWidth)
{
    if (nStyle == PPBORDER_NONE || nPenWidth <= 0)
        return;
    const int style = PenStyle(nStyle);
    HPEN pen = CreatePen(style, nPenWidth, clrTopLeft);
    if (!pen)
        return;
    HGDIOBJ oldPen = SelectObject(hdc, pen);
    const int h = nPenWidth / 2;
    const int l = left + h, t = top + h, r = right - h, b = bottom - h;
    const int c = 2 * nPenWidth;
    const bool twice = nStyle == PPBORDER_DOUBLE;
    MoveToEx(hdc, l, b, nullptr);
    LineTo(hdc, l, t);
    LineTo(hdc, r, t);
    if (twice) {
        MoveToEx(hdc, l + c, b - c, nullptr);
        LineTo(hdc, l + c, t + c);
        LineTo(hdc, r - c, t + c);
    }
    HPEN pen2 = nullptr;
    // A second pen only when the colours differ; should it fail, the first pen draws the rest.
    if (clrBottomRight != clrTopLeft) {
        pen2 = CreatePen(style, nPenWidth, clrBottomRight);
        if (pen2)
            SelectObject(hdc, pen2);
    }
    MoveToEx(hdc, r, t, nullptr);
    LineTo(hdc, r, b);
    LineTo(hdc, l, b);
    if (twice) {
        MoveToEx(hdc, r - c, t + c, nullptr);
        LineTo(hdc, r - c, b - c);
        LineTo(hdc, l + c, b - c);
    }
    // The old pen goes back into the DC before the new ones are deleted, since GDI does not delete
    // a pen still selected.
    SelectObject(hdc, oldPen);
    DeleteObject(pen);
    if (pen2)
        DeleteObject(pen2);
}

void CPPDrawEffects::DrawLine(HDC hdc, int x1, int y1, int x2, int y2, COLORREF clr, int nStyle, int nPenWidth)
{
    if (nStyle == PPBORDER_NONE || nPenWidth <= 0)
        return;
    HPEN pen = CreatePen(PenStyle(nStyle), nPenWidth, clr);
    if (!pen)
        return;
    HGDIOBJ oldPen = SelectObject(hdc, pen);
    Line(hdc, x1, y1, x2, y2);
    // The second line lies 2 x width away: below a horizontal line, right of a vertical one, and
    // both below and right of a sloped one.
    if (nStyle == PPBORDER_DOUBLE) {
        const int c = 2 * nPenWidth;
        if (x1 != x2) {
            y1 += c;
            y2 += c;
        }
        if (y1 == y2)
            Line(hdc, x1, y1, x2, y2);
        else
            Line(hdc, x1 + c, y1, x2 + c, y2);
    }
    SelectObject(hdc, oldPen);
    DeleteObject(pen);
}
