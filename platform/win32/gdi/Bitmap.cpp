// Bitmaps: device-dependent bitmaps, DIB sections, and moving pixels
// between bitmaps and DIBs held in the caller's memory.
#include <string.h>

#include <algorithm>

#include "Internal.h"
#include "shared/Trace.h"

// The channel that the TORVANE_* trace macros of this file write to.
TORVANE_TRACE_CHANNEL(gdi);

namespace torvane::platform::gdi
{

// Makes a new top-down surface of the format asked for and blits the whole source into it with
// SRCCOPY. The palette is carried over only between paletted surfaces of the same depth; otherwise
// the new surface keeps the palette NewSurface gave it.
std::shared_ptr<Surface> ConvertSurface(const Surface& src, int bpp, bool mono)
{
    auto dst = NewSurface(src.width, src.height, bpp, true);
    if (!dst)
        return nullptr;
    dst->mono = mono;
    if (bpp <= 8 && !mono && src.bpp == bpp && !src.mono)
        dst->palette = src.palette;
    BlitColors colors; // a monochrome side reads and writes black and white
    Blit(*dst, nullptr, 0, 0, src.width, src.height, &src, 0, 0, src.width, src.height, SRCCOPY, colors);
    return dst;
}

// Fills the buffer of GetObject. A null out returns the size needed: sizeof DIBSECTION for a DIB
// section, sizeof BITMAP otherwise. The copy is cut to size, and the result is the number of bytes
// copied, or 0 when size is 0 or less.
int Bitmap::Describe(int size, void* out) const
{
    const Surface& s = *surface;
    DIBSECTION ds {};
    ds.dsBm.bmType = 0;
    ds.dsBm.bmWidth = s.width;
    ds.dsBm.bmHeight = s.height;
    ds.dsBm.bmPlanes = 1;
    ds.dsBm.bmBitsPixel = static_cast<WORD>(s.bpp);
    if (s.dib) {
        // A DIB section reports its real stride and pixel pointer, and a negative height when it
        // is top-down.
        ds.dsBm.bmWidthBytes = s.stride;
        ds.dsBm.bmBits = s.bits;
        ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
        ds.dsBmih.biWidth = s.width;
        ds.dsBmih.biHeight = s.topDown ? -s.height : s.height;
        ds.dsBmih.biPlanes = 1;
        ds.dsBmih.biBitCount = static_cast<WORD>(s.bpp);
        ds.dsBmih.biCompression = BI_RGB;
        ds.dsBmih.biSizeImage = static_cast<DWORD>(s.stride) * static_cast<DWORD>(s.height);
        ds.dsBmih.biClrUsed = s.bpp <= 8 ? static_cast<DWORD>(s.palette.size()) : 0;
    } else {
        // Rows of a device-dependent bitmap are padded to 16 bits.
        ds.dsBm.bmWidthBytes = ((s.width * s.bpp + 15) / 16) * 2;
    }
    int full = s.dib ? static_cast<int>(sizeof(DIBSECTION)) : static_cast<int>(sizeof(BITMAP));
    if (!out)
        return full;
    // A DIB section asked with a buffer smaller than DIBSECTION gets only the BITMAP part;
    // DIBSECTION starts with dsBm, so that prefix is a whole BITMAP.
    int n = size >= static_cast<int>(sizeof(DIBSECTION)) && s.dib ? full : static_cast<int>(sizeof(BITMAP));
    if (size < n)
        n = size;
    if (n <= 0)
        return 0;
    memcpy(out, &ds, static_cast<size_t>(n));
    return n;
}

// Makes the bitmap the DC's drawing surface. It returns the handle of the bitmap that was selected
// before, this bitmap's own handle when it is already selected, or null when refused.
HGDIOBJ Bitmap::SelectInto(DC& dc)
{
    // Only a memory DC draws into a bitmap, and a bitmap is in one at a time.
    if (dc.type != DC::Type::Memory) {
        TORVANE_WARN("a bitmap goes into memory DCs only");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Selecting the DC's current bitmap again changes nothing.
    if (this == dc.state.bitmap)
        return Handle();
    // A stock bitmap may sit in many DCs; any other bitmap sits in one, recorded in selectedIn.
    if (!stock && selectedIn) {
        TORVANE_WARN("%p is selected into another DC", static_cast<void*>(Handle()));
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Bitmap* old = dc.state.bitmap;
    // The old bitmap gives up its claim only when the claim names this DC.
    if (old && old->selectedIn == &dc)
        old->selectedIn = nullptr;
    if (!stock)
        selectedIn = &dc;
    dc.state.bitmap = this;
    dc.target.surface = surface;
    // The DC holds a reference on its selected bitmap: one is taken on this bitmap and the old
    // bitmap's is released.
    Hold(this);
    Drop(old);
    // The clip is recomputed because the new surface can have another size.
    dc.ClipChanged();
    return HandleOf(old);
}

} // namespace torvane::platform::gdi

using namespace torvane::platform::gdi;

namespace
{

// Every creation path ends here. A null surface means the allocation failed, hence
// ERROR_NOT_ENOUGH_MEMORY.
HBITMAP NewBitmap(std::shared_ptr<Surface> surface)
{
    if (!surface) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* bitmap = new Bitmap;
    bitmap->surface = std::move(surface);
    return static_cast<HBITMAP>(Register(bitmap));
}

// A 1-bpp top-down surface flagged mono, the form of a monochrome device-dependent bitmap.
std::shared_ptr<Surface> NewMonoSurface(int width, int height)
{
    auto s = NewSurface(width, height, 1, true);
    if (s)
        s->mono = true;
    return s;
}

// Checks a BITMAPINFO for what DIBs here can be: BI_RGB at 1, 4, 8, 24 or
// 32 bits, a positive width and a non-zero height.
bool ValidInfo(const BITMAPINFO* info)
{
    if (!info) {
        TORVANE_WARN("no BITMAPINFO");
        return false;
    }
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // LONG(0x80000000) is refused because the callers negate a negative height, and that value has
    // no positive counterpart.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == LONG(0x80000000)) {
        TORVANE_WARN("header of %lu bytes, %ld x %ld refused", static_cast<unsigned long>(h.biSize),
            static_cast<long>(h.biWidth), static_cast<long>(h.biHeight));
        return false;
    }
    if (h.biCompression != BI_RGB) {
        TORVANE_FIXME("compression %lu not supported", static_cast<unsigned long>(h.biCompression));
        return false;
    }
    if (h.biBitCount == 1 || h.biBitCount == 4 || h.biBitCount == 8 || h.biBitCount == 24 || h.biBitCount == 32)
        return true;
    TORVANE_FIXME("%u bits per pixel not supported", h.biBitCount);
    return false;
}

// Rows padded to 32 bits, computed in long long so that width * bpp cannot overflow. Example: a
// width of 10 at 24 bpp gives (240 + 31) / 32 = 8 words, 32 bytes.
DWORD DibStride(LONG width, WORD bpp)
{
    return static_cast<DWORD>(((static_cast<long long>(width) * bpp + 31) / 32) * 4);
}

Ref<Bitmap> GetBitmap(HBITMAP hbm)
{
    return Reference<Bitmap>(hbm);
}

} // namespace

extern "C" {

// A 1-bit count gives a monochrome surface; any other count up to 32 gives a 32-bit surface. A
// zero width or height gives a 1 by 1 monochrome bitmap. Initial bits are taken only at 1 or 32
// bits.
HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits)
{
    if (nWidth < 0 || nHeight < 0 || nPlanes != 1 || nBitCount > 32) {
        TORVANE_WARN("%d x %d, %u planes of %u bits refused", nWidth, nHeight, nPlanes, nBitCount);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (nWidth == 0 || nHeight == 0)
        return NewBitmap(NewMonoSurface(1, 1));
    bool mono = nBitCount == 1;
    if (lpBits && nBitCount != 1 && nBitCount != 32) {
        TORVANE_FIXME("initial bits of %u bits per pixel not supported", nBitCount);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto surface = mono ? NewMonoSurface(nWidth, nHeight) : NewSurface(nWidth, nHeight, 32, true);
    if (surface && lpBits) {
        // The caller's rows are padded to 16 bits.
        size_t rowBytes = ((static_cast<size_t>(nWidth) * (mono ? 1 : 32) + 15) / 16) * 2;
        size_t copy = (static_cast<size_t>(nWidth) * (mono ? 1 : 32) + 7) / 8;
        for (int y = 0; y < nHeight; ++y)
            memcpy(surface->Row(y), static_cast<const BYTE*>(lpBits) + rowBytes * static_cast<size_t>(y), copy);
    }
    return NewBitmap(surface);
}

// Only a memory DC lends its format: a monochrome surface gives a monochrome bitmap, and a DIB
// section gives a DIB section of the same depth (and palette when paletted). Every other case
// gives 32-bit top-down pixels.
HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy)
{
    auto dc = Reference<DC>(hdc);
    if (!dc)
        return nullptr;
    if (cx < 0 || cy < 0) {
        TORVANE_WARN("%d x %d refused", cx, cy);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (cx == 0 || cy == 0)
        return NewBitmap(NewMonoSurface(1, 1));
    const Surface& like = dc->GetSurface();
    if (dc->type == DC::Type::Memory && like.mono)
        return NewBitmap(NewMonoSurface(cx, cy));
    if (dc->type == DC::Type::Memory && like.dib) {
        // Bottom-up, the default order of a DIB.
        auto surface = NewSurface(cx, cy, like.bpp, false);
        if (surface) {
            surface->dib = true;
            if (like.bpp <= 8)
                surface->palette = like.palette;
        }
        return NewBitmap(surface);
    }
    return NewBitmap(NewSurface(cx, cy, 32, true));
}

// Takes only DIB_RGB_COLORS with no section handle; the pixels come from NewSurface. hdc may be
// null, but a non-null hdc must name a DC.
HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE hSection, DWORD)
{
    // Cleared first so that every failure leaves *ppvBits null.
    if (ppvBits)
        *ppvBits = nullptr;
    if (hdc && !Reference<DC>(hdc))
        return nullptr;
    if (!ValidInfo(pbmi) || usage != DIB_RGB_COLORS || hSection) {
        if (usage != DIB_RGB_COLORS || hSection)
            TORVANE_FIXME("usage %u, section %p not supported", usage, hSection);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const BITMAPINFOHEADER& h = pbmi->bmiHeader;
    bool topDown = h.biHeight < 0;
    int height = topDown ? -h.biHeight : h.biHeight;
    auto surface = NewSurface(h.biWidth, height, h.biBitCount, topDown);
    if (!surface) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    surface->dib = true;
    SetPaletteFromInfo(*surface, pbmi);
    // The pointer is taken before the surface is moved into NewBitmap.
    void* bits = surface->bits;
    HBITMAP result = NewBitmap(surface);
    if (result && ppvBits)
        *ppvBits = bits;
    return result;
}

// With lpvBits null and biBitCount 0, only the header is filled, in the bitmap's own format.
// Otherwise the caller's header picks the format: biSizeImage and the colour table are written,
// and when lpvBits is given the lines from start are converted into it. The result is the number
// of lines, or the height when no bits are asked for.
int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi, UINT usage)
{
    if (!Reference<DC>(hdc))
        return 0;
    auto bitmap = GetBitmap(hbm);
    if (!bitmap)
        return 0;
    if (!lpbmi || usage != DIB_RGB_COLORS || lpbmi->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
        if (usage != DIB_RGB_COLORS)
            TORVANE_FIXME("usage %u not supported", usage);
        else
            TORVANE_WARN("no BITMAPINFOHEADER");
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const Surface& s = *bitmap->surface;
    BITMAPINFOHEADER& h = lpbmi->bmiHeader;
    if (!lpvBits && h.biBitCount == 0) {
        h.biWidth = s.width;
        h.biHeight = s.height;
        h.biPlanes = 1;
        h.biBitCount = static_cast<WORD>(s.bpp);
        h.biCompression = BI_RGB;
        // Example: 10 wide at 24 bpp and 5 high gives 32 * 5 = 160.
        h.biSizeImage = DibStride(s.width, static_cast<WORD>(s.bpp)) * static_cast<DWORD>(s.height);
        h.biClrUsed = 0;
        return s.height;
    }
    if (!ValidInfo(lpbmi)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    bool topDown = h.biHeight < 0;
    h.biSizeImage = DibStride(h.biWidth, h.biBitCount) * static_cast<DWORD>(topDown ? -h.biHeight : h.biHeight);
    // The colour table of the result.
    std::vector<RGBQUAD> palette;
    // The bitmap's own palette when it has that paletted depth, otherwise the default one. It is
    // padded with zero entries or cut to 2^bpp, and all of them are written: 16 entries at 4 bpp.
    if (h.biBitCount <= 8) {
        if (!s.mono && s.bpp == h.biBitCount)
            palette = s.palette;
        else
            palette = DefaultPalette(h.biBitCount);
        palette.resize(size_t(1) << h.biBitCount);
        memcpy(lpbmi->bmiColors, palette.data(), palette.size() * sizeof(RGBQUAD));
    }
    if (!lpvBits)
        return s.height;
    // A start past the last row, or no lines, copies nothing and returns 0.
    if (start >= static_cast<UINT>(s.height) || cLines == 0)
        return 0;
    // The count stops at the bitmap's last row: a height of 100, start 90 and cLines 20 give 10.
    int lines = static_cast<int>(std::min<UINT>(cLines, static_cast<UINT>(s.height) - start));
    auto out = WrapSurface(lpvBits, h.biWidth, lines, h.biBitCount, topDown, 0);
    if (!out)
        return 0;
    out->dib = true;
    out->palette = palette;
    // A bottom-up DIB counts scan lines from the bottom. With a height of 100 and 10 lines, start
    // 0 maps to rows 90 to 99 and start 90 to rows 0 to 9.
    int top = topDown ? static_cast<int>(start) : s.height - static_cast<int>(start) - lines;
    BlitColors colors;
    // The narrower of the two widths is copied, without stretching.
    Blit(*out, nullptr, 0, 0, std::min(h.biWidth, s.width), lines, &s, 0, top, std::min(h.biWidth, s.width), lines,
        SRCCOPY, colors);
    return lines;
}

// The DC is not consulted. The caller's rows are wrapped in place and blitted into the bitmap.
int WINAPI SetDIBits(
    HDC, HBITMAP hbm, UINT start, UINT cLines, const void* lpBits, const BITMAPINFO* lpbmi, UINT ColorUse)
{
    auto bitmap = GetBitmap(hbm);
    if (!bitmap)
        return 0;
    if (!lpBits || !ValidInfo(lpbmi) || ColorUse != DIB_RGB_COLORS) {
        if (!lpBits)
            TORVANE_WARN("no bits");
        else if (ColorUse != DIB_RGB_COLORS)
            TORVANE_FIXME("usage %u not supported", ColorUse);
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Surface& s = *bitmap->surface;
    const BITMAPINFOHEADER& h = lpbmi->bmiHeader;
    bool topDown = h.biHeight < 0;
    int dibHeight = topDown ? -h.biHeight : h.biHeight;
    if (start >= static_cast<UINT>(dibHeight) || cLines == 0)
        return 0;
    int lines = static_cast<int>(std::min<UINT>(cLines, static_cast<UINT>(dibHeight) - start));
    auto in = WrapSurface(const_cast<void*>(lpBits), h.biWidth, lines, h.biBitCount, topDown, 0);
    if (!in)
        return 0;
    in->dib = true;
    SetPaletteFromInfo(*in, lpbmi);
    // Scan line `start` of a bottom-up DIB is its bottom row, and the DIB's
    // bottom row is the bitmap's bottom row.
    int top = topDown ? static_cast<int>(start) : dibHeight - static_cast<int>(start) - lines;
    // Aligns the DIB's bottom with the bitmap's. Example: a bottom-up DIB of 120 rows into a
    // bitmap of 100, start 0 and 10 lines: 110 - 20 = 90, so rows 90 to 99.
    top -= dibHeight - s.height;
    BlitColors colors;
    Blit(s, nullptr, 0, top, std::min(h.biWidth, s.width), lines, in.get(), 0, 0, std::min(h.biWidth, s.width), lines,
        SRCCOPY, colors);
    return lines;
}

// The surface selected into a memory DC, but only when it is a paletted DIB section; the colour
// table calls work on nothing else.
static Surface* SelectedDib(HDC hdc)
{
    auto dc = Reference<DC>(hdc);
    if (!dc || dc->type != DC::Type::Memory)
        return nullptr;
    Surface& s = dc->GetSurface();
    return s.dib && s.bpp <= 8 ? &s : nullptr;
}

UINT WINAPI SetDIBColorTable(HDC hdc, UINT iStart, UINT cEntries, const RGBQUAD* prgbq)
{
    Surface* s = SelectedDib(hdc);
    if (!s || !prgbq || iStart >= s->palette.size())
        return 0;
    // The count stops at the table's end: 256 entries, iStart 250 and cEntries 10 give 6.
    UINT n = std::min<UINT>(cEntries, static_cast<UINT>(s->palette.size()) - iStart);
    for (UINT i = 0; i < n; ++i) {
        s->palette[iStart + i] = prgbq[i];
        // The reserved byte is stored as 0, whatever the caller passed.
        s->palette[iStart + i].rgbReserved = 0;
    }
    return n;
}

UINT WINAPI GetDIBColorTable(HDC hdc, UINT iStart, UINT cEntries, RGBQUAD* prgbq)
{
    Surface* s = SelectedDib(hdc);
    if (!s || !prgbq || iStart >= s->palette.size())
        return 0;
    UINT n = std::min<UINT>(cEntries, static_cast<UINT>(s->palette.size()) - iStart);
    memcpy(prgbq, s->palette.data() + iStart, n * sizeof(RGBQUAD));
    return n;
}

// Writes rows top first, in the device-dependent layout padded to 16 bits with zeroed padding, and
// only rows that fit whole in cb. It returns the bytes written. Example: 3 wide at 1 bpp gives
// rows of 2 bytes, so cb 5 takes 2 rows and returns 4.
LONG WINAPI GetBitmapBits(HBITMAP hbit, LONG cb, LPVOID lpvBits)
{
    auto bitmap = GetBitmap(hbit);
    if (!bitmap || cb < 0 || !lpvBits)
        return 0;
    const Surface& s = *bitmap->surface;
    size_t rowBytes = ((static_cast<size_t>(s.width) * static_cast<size_t>(s.bpp) + 15) / 16) * 2;
    size_t copy = std::min(rowBytes, static_cast<size_t>(s.stride));
    size_t done = 0;
    for (int y = 0; y < s.height && done + rowBytes <= static_cast<size_t>(cb); ++y) {
        memset(static_cast<BYTE*>(lpvBits) + done, 0, rowBytes);
        memcpy(static_cast<BYTE*>(lpvBits) + done, s.Row(y), copy);
        done += rowBytes;
    }
    return static_cast<LONG>(done);
}

// The caller's DIB is wrapped in place. Blit gets both sizes and the raster operation, with the
// DC's text and background colours for monochrome sides and its brush. The result is the DIB's
// full height, not the number of lines drawn.
int WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc, int SrcWidth,
    int SrcHeight, const void* lpBits, const BITMAPINFO* lpbmi, UINT iUsage, DWORD rop)
{
    auto dc = Reference<DC>(hdc);
    if (!dc)
        return 0;
    if (!lpBits || !ValidInfo(lpbmi) || iUsage != DIB_RGB_COLORS) {
        if (!lpBits)
            TORVANE_WARN("no bits");
        else if (iUsage != DIB_RGB_COLORS)
            TORVANE_FIXME("usage %u not supported", iUsage);
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const BITMAPINFOHEADER& h = lpbmi->bmiHeader;
    bool topDown = h.biHeight < 0;
    int height = topDown ? -h.biHeight : h.biHeight;
    auto in = WrapSurface(const_cast<void*>(lpBits), h.biWidth, height, h.biBitCount, topDown, 0);
    if (!in)
        return 0;
    in->dib = true;
    SetPaletteFromInfo(*in, lpbmi);
    // A bottom-up DIB's source origin is its lower-left corner.
    int top = topDown ? ySrc : height - ySrc - SrcHeight;
    BlitColors colors;
    colors.monoText = dc->state.textColor;
    colors.monoBk = dc->state.bkColor;
    colors.brush = dc->state.brush;
    // The destination point goes through SurfaceX and SurfaceY, and the drawing is clipped to the
    // DC's effective clip.
    Blit(dc->GetSurface(), dc->EffectiveClip(), dc->SurfaceX(xDest), dc->SurfaceY(yDest), DestWidth, DestHeight,
        in.get(), xSrc, top, SrcWidth, SrcHeight, rop, colors);
    return height;
}

// Always succeeds; it does no work here.
BOOL WINAPI GdiFlush(void)
{
    return TRUE;
}

} // extern "C"
