// CPPDrawEffects: colour helpers, blending, transformed copies, blurred
// shadows, and drawing of bitmaps, icons and strip cells. Pixel work is done
// on 32-bit DIB sections through their bits, never pixel by pixel through GDI.
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include <torvane/PPDrawEffects.h>

namespace
{

// 1 / 255, as the blends and the hard shadow spell it.
const double kByteToUnit = 0.00392156862745098;

// A COLORREF in DIB pixel order (red and blue exchanged, alpha 0).
inline DWORD Swap(COLORREF c)
{
    // Moves the low byte to bits 16–23 and bits 16–23 to the low byte, keeping the middle byte.
    // The top byte is dropped, so 0xFFFFFFFF comes out as 0x00FFFFFF. The swap undoes itself, so
    // it converts either way between COLORREF and DIB order.
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// Clamps a blended channel to 0..255 and truncates. Testing !(v > 0) also sends NaN to 0. For
// example, 130.7 gives 130 and 300.2 gives 255.
inline DWORD Channel(double v)
{
    if (!(v > 0))
        return 0;
    if (v >= 255)
        return 255;
    return static_cast<DWORD>(v);
}

// Weights each of the three low bytes separately, so it gives the same result in COLORREF or DIB
// order. The top byte of the result is always 0. With fa 0.3 and fb 0.7, channels 200 and 100 give
// 60 + 70 = 130.
inline DWORD Mix(DWORD a, double fa, DWORD b, double fb)
{
    DWORD c0 = Channel((a & 0xFF) * fa + (b & 0xFF) * fb);
    DWORD c1 = Channel(((a >> 8) & 0xFF) * fa + ((b >> 8) & 0xFF) * fb);
    DWORD c2 = Channel(((a >> 16) & 0xFF) * fa + ((b >> 16) & 0xFF) * fb);
    return c0 | (c1 << 8) | (c2 << 16);
}

// Scales each channel by f, truncating. An f outside [0, 1), including exactly 1, returns c
// untouched with its top byte; otherwise the top byte is cleared. For example, f 0.75 turns 200
// into 150.
inline DWORD Darken(DWORD c, double f)
{
    if (!(f >= 0 && f < 1))
        return c;
    return static_cast<DWORD>((c & 0xFF) * f) | (static_cast<DWORD>(((c >> 8) & 0xFF) * f) << 8)
        | (static_cast<DWORD>(((c >> 16) & 0xFF) * f) << 16);
}

// A memory DC holding a new width x height 32-bit DIB section.
class DibDC
{
public:
    DibDC(HDC ref, int width, int height)
    {
        // On any failure below, the remaining members stay null and Ok() reports false. The
        // destructor releases only what was made.
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        m_bitmap = CreateDIBSection(ref, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!m_bitmap)
            return;
        bits_ = static_cast<DWORD*>(bits);
        // Multiplied as size_t so that large dimensions cannot overflow int.
        m_count = static_cast<size_t>(width) * static_cast<size_t>(height);
        dc = CreateCompatibleDC(ref);
        if (dc)
            m_old = SelectObject(dc, m_bitmap);
    }
    ~DibDC()
    {
        if (dc) {
            if (m_old)
                SelectObject(dc, m_old);
            DeleteDC(dc);
        }
        if (m_bitmap)
            DeleteObject(m_bitmap);
    }
    DibDC(const DibDC&) = delete;
    DibDC& operator=(const DibDC&) = delete;

    // Requires the section to be selected into the DC, not merely created, so a failed
    // SelectObject also counts as failure.
    bool Ok() const { return m_bitmap && dc && m_old; }
    DWORD* Bits() const { return bits_; }
    size_t Count() const { return m_count; }
    // Hands the section to the caller (deselected).
    HBITMAP Detach()
    {
        // Deselecting first lets the caller select the bitmap into another DC. Clearing both
        // members leaves the destructor to delete only the DC.
        SelectObject(dc, m_old);
        m_old = nullptr;
        HBITMAP result = m_bitmap;
        m_bitmap = nullptr;
        return result;
    }

    HDC dc = nullptr;

private:
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
    DWORD* bits_ = nullptr;
    size_t m_count = 0;
};

// A memory DC with a caller's bitmap selected for the DC's lifetime.
class BitmapDC
{
public:
    BitmapDC(HDC ref, HBITMAP bitmap)
    {
        // The bitmap stays owned by the caller. The destructor only reselects the DC's original
        // object, which frees the bitmap for use elsewhere, and then deletes the DC.
        dc = CreateCompatibleDC(ref);
        if (dc && bitmap)
            m_old = SelectObject(dc, bitmap);
    }
    ~BitmapDC()
    {
        if (dc) {
            if (m_old)
                SelectObject(dc, m_old);
            DeleteDC(dc);
        }
    }
    BitmapDC(const BitmapDC&) = delete;
    BitmapDC& operator=(const BitmapDC&) = delete;
    bool Ok() const { return dc && m_old; }

    HDC dc = nullptr;

private:
    HGDIOBJ m_old = nullptr;
};

// The screen DC for the duration of a scope.
class ScreenDC
{
public:
    ScreenDC()
        : dc(GetDC(nullptr))
    {
    }
    ~ScreenDC()
    {
        if (dc)
            ReleaseDC(nullptr, dc);
    }
    ScreenDC(const ScreenDC&) = delete;
    ScreenDC& operator=(const ScreenDC&) = delete;
    HDC dc;
};

} // namespace

// --- colours --------------------------------------------------------------------------

DWORD CPPDrawEffects::GrayColor(DWORD dwPixel)
{
    // Red is taken from bits 16–23, which is DIB order. The weighted sum is truncated and copied
    // into all three bytes, so the result reads the same in either order and has a zero top byte.
    // For red 200, green 100 and blue 50, the sum is 58.7 + 59.8 + 5.7 = 124.2, giving 0x7C7C7C.
    double red = (dwPixel >> 16) & 0xFF, green = (dwPixel >> 8) & 0xFF, blue = dwPixel & 0xFF;
    DWORD g = static_cast<DWORD>(0.587 * green + 0.299 * red + 0.114 * blue);
    return g * 0x010101u;
}

COLORREF CPPDrawEffects::InvertColor(COLORREF clr)
{
    // Complements all three channels and clears the top byte, so white maps to black and back.
    return (~clr) & 0xFFFFFFu;
}

COLORREF CPPDrawEffects::DarkenColor(COLORREF clr, double darken)
{
    return Darken(clr, darken);
}

COLORREF CPPDrawEffects::LightenColor(COLORREF clr, double lighten)
{
    // Outside (0, 1] the colour is returned unchanged. Otherwise each channel is scaled by 1 +
    // lighten and capped at 255: with 0.25, 200 becomes 250 and 220 becomes 255.
    if (!(lighten > 0 && lighten <= 1))
        return clr;
    double f = 1 + lighten;
    auto channel = [f](DWORD c) { return static_cast<DWORD>(std::min(c * f, 255.0)); };
    return channel(clr & 0xFF) | (channel((clr >> 8) & 0xFF) << 8) | (channel((clr >> 16) & 0xFF) << 16);
}

COLORREF CPPDrawEffects::MixColors(COLORREF clrA, double fA, COLORREF clrB, double fB)
{
    // The weights are not normalised, so fA + fB above 1 brightens, clamped per channel.
    return Mix(clrA, fA, clrB, fB);
}

// --- sizes ------------------------------------------------------------------------------

CSize CPPDrawEffects::GetSizeOfIcon(HICON hIcon)
{
    if (!hIcon)
        return CSize(0, 0);
    ICONINFO info;
    if (!GetIconInfo(hIcon, &info))
        return CSize(0, 0);
    // The size is taken as twice the hotspot offset, not read from the bitmaps.
    CSize size(static_cast<int>(info.xHotspot * 2), static_cast<int>(info.yHotspot * 2));
    // GetIconInfo hands back new bitmaps that must be deleted here.
    if (info.hbmMask)
        DeleteObject(info.hbmMask);
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    return size;
}

CSize CPPDrawEffects::GetSizeOfBitmap(HBITMAP hBitmap)
{
    BITMAP bm;
    if (!hBitmap || GetObject(hBitmap, sizeof bm, &bm) == 0)
        return CSize(0, 0);
    return CSize(bm.bmWidth, bm.bmHeight);
}

HICON CPPDrawEffects::StretchIcon(HICON hIcon, int nWidth, int nHeight)
{
    ICONINFO info;
    // info is only filled when GetIconInfo succeeds, so this early return comes before any of its
    // bitmaps exist.
    if (!hIcon || nWidth <= 0 || nHeight <= 0 || !GetIconInfo(hIcon, &info))
        return nullptr;
    HICON result = nullptr;
    HDC screen = GetDC(nullptr);
    HDC src = screen ? CreateCompatibleDC(screen) : nullptr;
    HDC dst = screen ? CreateCompatibleDC(screen) : nullptr;
    if (src && dst) {
        // The source size uses the same doubled-hotspot rule as GetSizeOfIcon.
        const int srcWidth = static_cast<int>(info.xHotspot * 2), srcHeight = static_cast<int>(info.yHotspot * 2);
        // Stretches one of the icon's bitmaps into a new one of its depth.
        auto stretch = [&](HBITMAP from, int fromHeight, int toHeight) -> HBITMAP {
            BITMAP bm;
            if (!from || GetObject(from, sizeof bm, &bm) == 0)
                return nullptr;
            // Using the source's planes and bits per pixel keeps a monochrome mask monochrome.
            HBITMAP to = CreateBitmap(nWidth, toHeight, bm.bmPlanes, bm.bmBitsPixel, nullptr);
            if (!to)
                return nullptr;
            HGDIOBJ oldSrc = SelectObject(src, from);
            HGDIOBJ oldDst = SelectObject(dst, to);
            StretchBlt(dst, 0, 0, nWidth, toHeight, src, 0, 0, srcWidth, fromHeight, SRCCOPY);
            // Restoring both DCs' old objects releases from and to, so they can go into the icon
            // and be deleted later.
            SelectObject(src, oldSrc);
            SelectObject(dst, oldDst);
            return to;
        };
        // A monochrome icon keeps both of its images in a mask twice as high.
        bool mono = !info.hbmColor;
        HBITMAP color = mono ? nullptr : stretch(info.hbmColor, srcHeight, nHeight);
        // A monochrome icon's mask holds both halves stacked, so source and target heights are
        // doubled to keep the halves aligned. A 32-high icon stretched to 48 maps 64 rows onto 96.
        HBITMAP mask = stretch(info.hbmMask, mono ? srcHeight * 2 : srcHeight, mono ? nHeight * 2 : nHeight);
        if (mask && (color || mono)) {
            // TRUE marks an icon, and both hotspot fields are 0. The stretched bitmaps are deleted
            // below whether or not creation succeeded.
            ICONINFO made { TRUE, 0, 0, mask, color };
            result = CreateIconIndirect(&made);
        }
        if (color)
            DeleteObject(color);
        if (mask)
            DeleteObject(mask);
    }
    if (src)
        DeleteDC(src);
    if (dst)
        DeleteDC(dst);
    if (screen)
        ReleaseDC(nullptr, screen);
    // The bitmaps GetIconInfo created are freed on every path that got past it.
    if (info.hbmMask)
        DeleteObject(info.hbmMask);
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    return result;
}

// --- blending -----------------------------------------------------------------------------

void CPPDrawEffects::BlendImage(
    HDC hdcDest, int x, int y, int nWidth, int nHeight, HDC hdcSrc, int nSrcX, int nSrcY, int nPercent)
{
    // A value of 100 or more is a plain copy. This check comes before the size check, so BitBlt
    // receives whatever sizes were passed.
    if (nPercent >= 100) {
        BitBlt(hdcDest, x, y, nWidth, nHeight, hdcSrc, nSrcX, nSrcY, SRCCOPY);
        return;
    }
    if (nWidth <= 0 || nHeight <= 0)
        return;
    DibDC src(hdcDest, nWidth, nHeight), dst(hdcDest, nWidth, nHeight);
    if (!src.Ok() || !dst.Ok())
        return;
    // Source and current destination are read into separate sections so the blend can work on raw
    // bits. The result goes back in one blit.
    BitBlt(src.dc, 0, 0, nWidth, nHeight, hdcSrc, nSrcX, nSrcY, SRCCOPY);
    BitBlt(dst.dc, 0, 0, nWidth, nHeight, hdcDest, x, y, SRCCOPY);
    // Negative percentages clamp to 0, which leaves the destination unchanged. A value of 30 gives
    // f 0.3 and g 0.7. Mix sets each result's top byte to 0.
    const double f = std::max(nPercent, 0) * 0.01, g = 1 - f;
    DWORD* s = src.Bits();
    DWORD* d = dst.Bits();
    for (size_t i = 0, n = dst.Count(); i < n; ++i)
        d[i] = Mix(s[i], f, d[i], g);
    BitBlt(hdcDest, x, y, nWidth, nHeight, dst.dc, 0, 0, SRCCOPY);
}

void CPPDrawEffects::BlendImageAlpha(
    HDC hdcDest, int x, int y, int nWidth, int nHeight, HDC hdcSrc, int nSrcX, int nSrcY)
{
    if (nWidth <= 0 || nHeight <= 0)
        return;
    DibDC src(hdcDest, nWidth, nHeight), dst(hdcDest, nWidth, nHeight);
    if (!src.Ok() || !dst.Ok())
        return;
    BitBlt(src.dc, 0, 0, nWidth, nHeight, hdcSrc, nSrcX, nSrcY, SRCCOPY);
    BitBlt(dst.dc, 0, 0, nWidth, nHeight, hdcDest, x, y, SRCCOPY);
    // Lookup table from the source alpha byte to a weight in 0..1. Alpha 255 gives 1 (source
    // only), 0 gives destination only, and 128 gives about 0.502.
    double factor[256];
    for (int a = 0; a < 256; ++a)
        factor[a] = a * kByteToUnit;
    DWORD* s = src.Bits();
    DWORD* d = dst.Bits();
    for (size_t i = 0, n = dst.Count(); i < n; ++i) {
        // The source's top byte is its alpha. Source colour is weighted by that alpha and
        // destination colour by the remainder, without premultiplying.
        double f = factor[s[i] >> 24];
        d[i] = Mix(s[i], f, d[i], 1 - f);
    }
    BitBlt(hdcDest, x, y, nWidth, nHeight, dst.dc, 0, 0, SRCCOPY);
}

// --- transformed copies --------------------------------------------------------------------

HBITMAP CPPDrawEffects::CreateImageEffect(
    HBITMAP hBitmap, int nWidth, int nHeight, DWORD dwFlags, BOOL bUseMask, COLORREF clrMask, COLORREF clr)
{
    // Returns a new DIB section of nWidth x nHeight that the caller must delete, or null.
    if (!hBitmap || nWidth <= 0 || nHeight <= 0)
        return nullptr;
    ScreenDC screen;
    if (!screen.dc)
        return nullptr;
    DibDC dib(screen.dc, nWidth, nHeight);
    BitmapDC src(screen.dc, hBitmap);
    if (!dib.Ok() || !src.Ok())
        return nullptr;
    // Copies the source's top-left nWidth x nHeight pixels without scaling.
    BitBlt(dib.dc, 0, 0, nWidth, nHeight, src.dc, 0, 0, SRCCOPY);

    // Both colours are put into DIB order so raw pixels can be compared and written. The mask is
    // compared against the whole pixel, and Swap leaves a zero top byte, so only pixels whose
    // alpha byte is 0 can match.
    const DWORD mask = Swap(clrMask), color = Swap(clr);
    DWORD* bits = dib.Bits();
    for (size_t i = 0, n = dib.Count(); i < n; ++i) {
        const DWORD p = bits[i];
        // Any nonzero top byte sets the member flag. DrawBitmap and DrawIcon reset it before their
        // calls and read it afterwards to choose alpha blending; it is never cleared here.
        if (p > 0x00FFFFFFu)
            m_bAlphaSeen = TRUE;
        DWORD e;
        // Mask-coloured pixels become 0 (black), which a later SRCPAINT leaves without effect.
        if (bUseMask && p == mask) {
            e = 0;
        } else {
            // Effects stack in this order: gray, then darken by 0.75, then lighten by 0.25.
            // Silhouette replaces all of them with the solid colour.
            e = (dwFlags & PPIMG_GRAY) ? GrayColor(p) : p;
            if (dwFlags & PPIMG_DARKEN)
                e = Darken(e, 0.75);
            if (dwFlags & PPIMG_LIGHTEN)
                e = LightenColor(e, 0.25);
            if (dwFlags & PPIMG_SILHOUETTE)
                e = color;
        }
        // Invert applies to the final colour, so a masked pixel turns white. The source alpha byte
        // is carried over unchanged in both branches.
        bits[i] = (dwFlags & PPIMG_INVERT) ? ((p & 0xFF000000u) | (~e & 0xFFFFFFu)) : ((p & 0xFF000000u) | e);
    }
    return dib.Detach();
}

// --- blur and shadows -------------------------------------------------------------------------

void CPPDrawEffects::SumBoxes(
    double* pIn, int nRows, int nColumns, int nBoxHeight, int nBoxWidth, double* pWork, double* pOut)
{
    // Sums every nBoxHeight x nBoxWidth window of a row-major nRows x nColumns array. pWork must
    // hold nRows * outWidth values and pOut outHeight * outWidth. Bad sizes or null pointers
    // return without writing.
    const int outWidth = nColumns - nBoxWidth + 1, outHeight = nRows - nBoxHeight + 1;
    if (!pIn || !pWork || !pOut || nBoxWidth < 1 || nBoxHeight < 1 || outWidth < 1 || outHeight < 1)
        return;
    const size_t ow = static_cast<size_t>(outWidth);
    // Along each row: the first sum added up, each next one slid.
    for (int r = 0; r < nRows; ++r) {
        const double* in = pIn + static_cast<size_t>(r) * static_cast<size_t>(nColumns);
        double* work = pWork + static_cast<size_t>(r) * ow;
        double sum = 0;
        // For a row 1, 2, 3, 4 with box width 2, the first sum is 3. Each later step adds the
        // entering value and drops the leaving one, giving 5 and then 7.
        for (int k = 0; k < nBoxWidth; ++k)
            sum += in[k];
        work[0] = sum;
        for (int c = 1; c < outWidth; ++c) {
            sum = sum + in[c + nBoxWidth - 1] - in[c - 1];
            work[c] = sum;
        }
    }
    // Down each column, a whole row of columns at a time.
    std::fill(pOut, pOut + ow, 0.0);
    // The first output row is the plain sum of the first nBoxHeight work rows.
    for (int k = 0; k < nBoxHeight; ++k) {
        const double* work = pWork + static_cast<size_t>(k) * ow;
        for (size_t c = 0; c < ow; ++c)
            pOut[c] += work[c];
    }
    // Each later row reuses the one above: it adds the work row entering the window and subtracts
    // the one leaving. The cost therefore does not grow with box height.
    for (int r = 1; r < outHeight; ++r) {
        const double* prev = pOut + static_cast<size_t>(r - 1) * ow;
        const double* entering = pWork + static_cast<size_t>(r + nBoxHeight - 1) * ow;
        const double* leaving = pWork + static_cast<size_t>(r - 1) * ow;
        double* out = pOut + static_cast<size_t>(r) * ow;
        for (size_t c = 0; c < ow; ++c)
            out[c] = prev[c] + entering[c] - leaving[c];
    }
}

void CPPDrawEffects::BlurMask(int nWidth, int nHeight, const BYTE* pPixels, int nDepthX, int nDepthY, double* pOut)
{
    if (nWidth <= 0 || nHeight <= 0 || !pPixels || !pOut)
        return;
    // Depths below 1 count as 1, which means no blur.
    nDepthX = std::max(nDepthX, 1);
    nDepthY = std::max(nDepthY, 1);
    const size_t rows = static_cast<size_t>(nHeight) + static_cast<size_t>(nDepthY) - 1;
    const size_t columns = static_cast<size_t>(nWidth) + static_cast<size_t>(nDepthX) - 1;
    // The padded grid is larger by depth − 1 in each direction and pre-filled with 255, so
    // everything outside the image acts as white, meaning no shadow. With depth 5 the image starts
    // two cells in from the top and left.
    std::vector<double> padded(rows * columns, 255.0);
    const size_t left = static_cast<size_t>(nDepthX / 2), top = static_cast<size_t>(nDepthY / 2);
    for (int y = 0; y < nHeight; ++y) {
        double* row = padded.data() + (top + static_cast<size_t>(y)) * columns + left;
        // Pixels are 4 bytes apart, and only the first byte of each is read.
        const BYTE* px = pPixels + static_cast<size_t>(y) * static_cast<size_t>(nWidth) * 4;
        for (int x = 0; x < nWidth; ++x)
            row[x] = px[static_cast<size_t>(x) * 4];
    }
    // Every element of the work array is written before it is read.
    std::unique_ptr<double[]> work(new (std::nothrow) double[rows * static_cast<size_t>(nWidth)]);
    if (!work)
        return;
    // Because of the padding, the summed output is exactly nWidth x nHeight, one box sum per
    // original pixel.
    SumBoxes(padded.data(), static_cast<int>(rows), static_cast<int>(columns), nDepthY, nDepthX, work.get(), pOut);
    // Dividing by the box area times 255 gives a factor in 0..1. A 3x3 box holding three 0s and
    // six 255s yields 6/9, about 0.667.
    const double full = static_cast<double>(nDepthX) * nDepthY * 255.0;
    for (size_t i = 0, n = static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight); i < n; ++i)
        pOut[i] /= full;
}

void CPPDrawEffects::DrawShadow(
    HDC hdc, int x, int y, int nWidth, int nHeight, HBITMAP hShadow, BOOL bBlur, int nDepthX, int nDepthY)
{
    if (!hShadow || nWidth <= 0 || nHeight <= 0)
        return;
    // All three DCs use hdc as their reference. The shadow bitmap stays owned by the caller.
    DibDC mask(hdc, nWidth, nHeight), dst(hdc, nWidth, nHeight);
    BitmapDC shadow(hdc, hShadow);
    if (!mask.Ok() || !dst.Ok() || !shadow.Ok())
        return;
    if (bBlur) {
        // The blur mask starts white everywhere, meaning no darkening.
        std::fill(mask.Bits(), mask.Bits() + mask.Count(), 0x00FFFFFFu);
        nDepthX = std::max(nDepthX, 1);
        nDepthY = std::max(nDepthY, 1);
        // Depths are forced odd so the blur box is centred on each pixel.
        if (nDepthX % 2 == 0)
            ++nDepthX;
        if (nDepthY % 2 == 0)
            ++nDepthY;
        CSize size = GetSizeOfBitmap(hShadow);
        // The shadow is shrunk by the depth and centred, leaving a white margin of half a depth on
        // each side for the blur to spread into. Width 32 with depth 5 stretches it to 27 pixels
        // at offset 2. A rectangle that is too small leaves the mask all white.
        if (nWidth - nDepthX > 0 && nHeight - nDepthY > 0)
            StretchBlt(mask.dc, nDepthX / 2, nDepthY / 2, nWidth - nDepthX, nHeight - nDepthY, shadow.dc, 0, 0, size.cx,
                size.cy, SRCCOPY);
    } else {
        // Without blur, the shadow bitmap is used at its own size from its top-left corner.
        BitBlt(mask.dc, 0, 0, nWidth, nHeight, shadow.dc, 0, 0, SRCCOPY);
    }
    BitBlt(dst.dc, 0, 0, nWidth, nHeight, hdc, x, y, SRCCOPY);
    DWORD* d = dst.Bits();
    const DWORD* m = mask.Bits();
    const size_t n = dst.Count();
    if (bBlur) {
        std::unique_ptr<double[]> factors(new (std::nothrow) double[n]);
        if (!factors)
            return;
        // BlurMask reads the lowest byte of each mask pixel. It produces one factor per pixel, in
        // the same order as dst's bits.
        BlurMask(nWidth, nHeight, reinterpret_cast<const BYTE*>(m), nDepthX, nDepthY, factors.get());
        for (size_t i = 0; i < n; ++i)
            d[i] = Darken(d[i], factors[i]);
    } else {
        for (size_t i = 0; i < n; ++i)
            d[i] = Darken(d[i], (m[i] & 0xFF) * kByteToUnit);
    }
    BitBlt(hdc, x, y, nWidth, nHeight, dst.dc, 0, 0, SRCCOPY);
}

// --- drawing images ----------------------------------------------------------------------------

void CPPDrawEffects::DrawBitmap(HDC hdc, int x, int y, int nWidth, int nHeight, HBITMAP hBitmap, BOOL bUseMask,
    COLORREF clrMask, DWORD dwFlags, BOOL bShadow, int nShadowDx, int nShadowDy, int nDepthX, int nDepthY, COLORREF clr)
{
    if (!hBitmap)
        return;
    // The flag is cleared before the size check, so a call with an empty size also leaves it
    // FALSE.
    m_bAlphaSeen = FALSE;
    if (nWidth <= 0 || nHeight <= 0)
        return;
    CSize size = GetSizeOfBitmap(hBitmap);
    // The copy is scaled to the target size so every later step works at nWidth x nHeight. It is
    // deleted on every exit after this point.
    HBITMAP copy = CreateCompatibleBitmap(hdc, nWidth, nHeight);
    if (!copy)
        return;
    {
        BitmapDC src(hdc, hBitmap), dst(hdc, copy);
        if (!src.Ok() || !dst.Ok()) {
            DeleteObject(copy);
            return;
        }
        // Equal sizes use a plain copy; other sizes are stretched from the whole source.
        if (size == CSize(nWidth, nHeight))
            BitBlt(dst.dc, 0, 0, nWidth, nHeight, src.dc, 0, 0, SRCCOPY);
        else
            StretchBlt(dst.dc, 0, 0, nWidth, nHeight, src.dc, 0, 0, size.cx, size.cy, SRCCOPY);
    }
    // The mask comes out black where the image is and white where the mask colour was. Silhouette
    // paints white, then invert turns that white into black and the masked 0 into white.
    HBITMAP mask = CreateImageEffect(
        copy, nWidth, nHeight, PPIMG_SILHOUETTE | PPIMG_INVERT, bUseMask, clrMask, RGB(255, 255, 255));
    // In the image itself, masked pixels are 0, so ORing it onto the cleared destination leaves
    // those spots alone.
    HBITMAP image = CreateImageEffect(copy, nWidth, nHeight, dwFlags, bUseMask, clrMask, clr);
    if (bShadow) {
        if (dwFlags & (PPIMG_SHADOW | PPIMG_SHADOW_BLUR)) {
            // Inverting the inverted colour leaves the silhouette in clr, with masked areas white.
            // DrawShadow then reads its lowest byte as the darkening factor.
            HBITMAP shadow = CreateImageEffect(
                copy, nWidth, nHeight, PPIMG_SILHOUETTE | PPIMG_INVERT, bUseMask, clrMask, InvertColor(clr));
            if (shadow) {
                // The shadow is drawn first, at the offset, so the image lands on top of it.
                DrawShadow(hdc, x + nShadowDx, y + nShadowDy, nWidth, nHeight, shadow, dwFlags & PPIMG_SHADOW_BLUR,
                    nDepthX, nDepthY);
                DeleteObject(shadow);
            }
        } else {
            // Without a shadow flag, bShadow just moves the image by the shadow offset.
            x += nShadowDx;
            y += nShadowDy;
        }
    }
    if (mask && image) {
        BitmapDC imageDC(hdc, image);
        if (imageDC.Ok()) {
            // If any pixel of the copy had a nonzero top byte, the image is alpha blended and the
            // mask goes unused. Otherwise the mask clears the image area with AND and the image is
            // ORed in.
            if (m_bAlphaSeen) {
                BlendImageAlpha(hdc, x, y, nWidth, nHeight, imageDC.dc, 0, 0);
            } else {
                BitmapDC maskDC(hdc, mask);
                if (maskDC.Ok()) {
                    BitBlt(hdc, x, y, nWidth, nHeight, maskDC.dc, 0, 0, SRCAND);
                    BitBlt(hdc, x, y, nWidth, nHeight, imageDC.dc, 0, 0, SRCPAINT);
                }
            }
        }
    }
    if (mask)
        DeleteObject(mask);
    if (image)
        DeleteObject(image);
    DeleteObject(copy);
}

void CPPDrawEffects::DrawIcon(HDC hdc, int x, int y, int nWidth, int nHeight, HICON hIcon, DWORD dwFlags, BOOL bShadow,
    int nShadowDx, int nShadowDy, int nDepthX, int nDepthY, COLORREF clr)
{
    if (!hIcon)
        return;
    m_bAlphaSeen = FALSE;
    if (nWidth <= 0 || nHeight <= 0)
        return;
    // An icon already at the target size is copied; otherwise it is stretched. Either way, work is
    // a new icon that is destroyed at the end.
    HICON work = GetSizeOfIcon(hIcon) == CSize(nWidth, nHeight) ? CopyIcon(hIcon) : StretchIcon(hIcon, nWidth, nHeight);
    if (!work)
        return;
    ICONINFO info;
    // info's bitmaps come from the resized icon, so they match nWidth x nHeight.
    if (!GetIconInfo(work, &info)) {
        DestroyIcon(work);
        return;
    }
    const COLORREF white = RGB(255, 255, 255);
    // Silhouettes are built from the mask, where white marks transparency. Other effects use the
    // colour bitmap, with black treated as transparent.
    HBITMAP image = (dwFlags & PPIMG_SILHOUETTE)
        ? CreateImageEffect(info.hbmMask, nWidth, nHeight, dwFlags, TRUE, white, clr)
        : CreateImageEffect(info.hbmColor, nWidth, nHeight, dwFlags, TRUE, RGB(0, 0, 0), clr);
    if (bShadow) {
        if (dwFlags & (PPIMG_SHADOW | PPIMG_SHADOW_BLUR)) {
            HBITMAP shadow = CreateImageEffect(
                info.hbmMask, nWidth, nHeight, PPIMG_SILHOUETTE | PPIMG_INVERT, TRUE, 0xFFFFFFFFu, InvertColor(clr));
            if (shadow) {
                DrawShadow(hdc, x + nShadowDx, y + nShadowDy, nWidth, nHeight, shadow, dwFlags & PPIMG_SHADOW_BLUR,
                    nDepthX, nDepthY);
                DeleteObject(shadow);
            }
        } else {
            x += nShadowDx;
            y += nShadowDy;
        }
    }
    if (image) {
        BitmapDC imageDC(hdc, image);
        if (imageDC.Ok()) {
            // The same choice as in DrawBitmap, between alpha blending and AND/OR masking.
            if (m_bAlphaSeen) {
                BlendImageAlpha(hdc, x, y, nWidth, nHeight, imageDC.dc, 0, 0);
            } else {
                BitmapDC maskDC(hdc, info.hbmMask);
                if (maskDC.Ok()) {
                    // When the monochrome mask is blitted into a colour DC, its 0 bits take the
                    // text colour. Black makes SRCAND clear those areas, and the old text colour
                    // is restored afterwards.
                    COLORREF oldText = SetTextColor(hdc, RGB(0, 0, 0));
                    BitBlt(hdc, x, y, nWidth, nHeight, maskDC.dc, 0, 0, SRCAND);
                    BitBlt(hdc, x, y, nWidth, nHeight, imageDC.dc, 0, 0, SRCPAINT);
                    SetTextColor(hdc, oldText);
                }
            }
        }
        DeleteObject(image);
    }
    DestroyIcon(work);
    if (info.hbmMask)
        DeleteObject(info.hbmMask);
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
}

void CPPDrawEffects::DrawImageList(HDC hdc, int x, int y, int nWidth, int nHeight, HBITMAP hStrip, int nIndex,
    int nCellWidth, int nCellHeight, BOOL bUseMask, COLORREF clrMask, DWORD dwFlags, BOOL bShadow, int nShadowDx,
    int nShadowDy, int nDepthX, int nDepthY, COLORREF clr)
{
    // A negative index or an empty cell size draws nothing.
    if (!hStrip || nCellWidth <= 0 || nCellHeight <= 0 || nIndex < 0)
        return;
    CSize size = GetSizeOfBitmap(hStrip);
    // Only whole cells count; leftover pixels at the right or bottom are ignored.
    const int columns = size.cx / nCellWidth, rows = size.cy / nCellHeight;
    if (columns == 0 || rows == 0 || nIndex >= columns * rows)
        return;
    HBITMAP cell = CreateCompatibleBitmap(hdc, nCellWidth, nCellHeight);
    if (!cell)
        return;
    bool copied = false;
    {
        BitmapDC src(hdc, hStrip), dst(hdc, cell);
        if (src.Ok() && dst.Ok()) {
            // Cells run left to right, then top to bottom. With 4 columns, index 6 is column 2,
            // row 1, so the source origin is (2 × cell width, cell height).
            BitBlt(dst.dc, 0, 0, nCellWidth, nCellHeight, src.dc, nCellWidth * (nIndex % columns),
                nCellHeight * (nIndex / columns), SRCCOPY);
            copied = true;
        }
    }
    // DrawBitmap then scales the cell to nWidth x nHeight and applies the mask, effects and
    // shadow. The cell is freed here in every case.
    if (copied)
        DrawBitmap(hdc, x, y, nWidth, nHeight, cell, bUseMask, clrMask, dwFlags, bShadow, nShadowDx, nShadowDy, nDepthX,
            nDepthY, clr);
    DeleteObject(cell);
}
