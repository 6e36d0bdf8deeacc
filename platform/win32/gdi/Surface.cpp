// Pixel stores and pixel formats: reading and writing pixel values of every
// depth, and turning colours into pixel values and back.
#include <stdlib.h>
#include <string.h>

#include <limits>

#include "Internal.h"

namespace torvane::platform::gdi
{

// Frees the pixels only when ownsBits is set, which NewSurface does and WrapSurface does not.
Surface::~Surface()
{
    if (ownsBits)
        free(bits);
}

// Checks the geometry and fills the size fields without allocating anything; the caller then sets
// bits and calls PlaceRows. Null means a bad size, depth or stride.
static std::shared_ptr<Surface> MakeSurface(int width, int height, int bpp, bool topDown, int stride)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
        return nullptr;
    // Rows default to whole 32-bit words, computed in 64 bits: width 10 at 24 bpp is 240 bits,
    // (240 + 31) / 32 = 8 words, 32 bytes.
    long long rowBytes = ((static_cast<long long>(width) * bpp + 31) / 32) * 4;
    // A stride of 0 asks for that default; a default too large for an int becomes -1 and is
    // refused below.
    if (stride == 0)
        stride = rowBytes > std::numeric_limits<int>::max() ? -1 : static_cast<int>(rowBytes);
    // A given stride may pad a row but must hold its packed pixels: width 10 at 4 bpp needs (40 +
    // 7) / 8 = 5 bytes, so a stride of 4 is refused.
    if (stride < 0 || stride < (static_cast<long long>(width) * bpp + 7) / 8)
        return nullptr;
    auto s = std::make_shared<Surface>();
    s->width = width;
    s->height = height;
    s->bpp = bpp;
    s->topDown = topDown;
    s->stride = stride;
    return s;
}

// top is the start of row 0 and pitch the step to row 1. A bottom-up surface keeps row 0 last in
// memory: height 3 and stride 8 give top = bits + 16 and pitch -8.
static void PlaceRows(Surface& s)
{
    if (s.topDown) {
        s.top = s.bits;
        s.pitch = s.stride;
    } else {
        s.top = s.bits + static_cast<ptrdiff_t>(s.height - 1) * s.stride;
        s.pitch = -static_cast<ptrdiff_t>(s.stride);
    }
}

std::shared_ptr<Surface> NewSurface(int width, int height, int bpp, bool topDown, int stride)
{
    auto s = MakeSurface(width, height, bpp, topDown, stride);
    if (!s)
        return nullptr;
    unsigned long long bytes = static_cast<unsigned long long>(s->stride) * static_cast<unsigned long long>(height);
    // Keep sizes within what a 32-bit system could hold.
    if (bytes > 0x7FFFFFFFull)
        return nullptr;
    // calloc zeroes the memory, so every pixel starts at value 0.
    s->bits = static_cast<BYTE*>(calloc(1, bytes ? bytes : 1));
    if (!s->bits)
        return nullptr;
    s->ownsBits = true;
    PlaceRows(*s);
    if (bpp <= 8)
        s->palette = DefaultPalette(bpp);
    return s;
}

// The caller's buffer must hold at least stride * height bytes and outlive the surface; ownsBits
// is not set here.
std::shared_ptr<Surface> WrapSurface(void* bits, int width, int height, int bpp, bool topDown, int stride)
{
    auto s = MakeSurface(width, height, bpp, topDown, stride);
    if (!s || !bits)
        return nullptr;
    s->bits = static_cast<BYTE*>(bits);
    PlaceRows(*s);
    if (bpp <= 8)
        s->palette = DefaultPalette(bpp);
    return s;
}

void SetPaletteFromInfo(Surface& s, const BITMAPINFO* info)
{
    if (s.bpp > 8)
        return;
    size_t full = size_t(1) << s.bpp;
    size_t used = info->bmiHeader.biClrUsed;
    // A count of 0 means a full table, and a larger count is cut to it, so a 4 bpp header claiming
    // 300 colours yields 16 entries.
    if (used == 0 || used > full)
        used = full;
    s.palette.assign(info->bmiColors, info->bmiColors + used);
    for (RGBQUAD& q : s.palette)
        q.rgbReserved = 0;
}

// 1 bpp gets black and white, 4 bpp the 16 colours below, and 8 bpp those 16, then a 6 x 6 x 6
// cube in steps of 51, then a grey ramp 8, 18 ... 238 for the last 24 entries.
std::vector<RGBQUAD> DefaultPalette(int bpp)
{
    static const BYTE vga[16][3] = { { 0, 0, 0 }, { 128, 0, 0 }, { 0, 128, 0 }, { 128, 128, 0 }, { 0, 0, 128 },
        { 128, 0, 128 }, { 0, 128, 128 }, { 192, 192, 192 }, { 128, 128, 128 }, { 255, 0, 0 }, { 0, 255, 0 },
        { 255, 255, 0 }, { 0, 0, 255 }, { 255, 0, 255 }, { 0, 255, 255 }, { 255, 255, 255 } };
    std::vector<RGBQUAD> pal;
    auto add = [&pal](int r, int g, int b) {
        pal.push_back(RGBQUAD { static_cast<BYTE>(b), static_cast<BYTE>(g), static_cast<BYTE>(r), 0 });
    };
    if (bpp == 1) {
        add(0, 0, 0);
        add(255, 255, 255);
        return pal;
    }
    for (const auto& c : vga)
        add(c[0], c[1], c[2]);
    if (bpp == 4)
        return pal;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                add(r * 51, g * 51, b * 51);
    for (int i = 0; pal.size() < 256; ++i)
        add(8 + i * 10, 8 + i * 10, 8 + i * 10);
    return pal;
}

// The stored value of (x, y), unchecked: x and y must lie inside the surface. A 24-bit pixel's
// bytes B, G, R in memory become 0x00RRGGBB.
uint32_t ReadValue(const Surface& s, int x, int y)
{
    const BYTE* row = s.Row(y);
    switch (s.bpp) {
    case 32: {
        uint32_t v;
        memcpy(&v, row + x * 4, 4);
        return v;
    }
    case 24: {
        const BYTE* p = row + x * 3;
        return p[0] | (p[1] << 8) | (p[2] << 16);
    }
    case 8: return row[x];
    // At 4 bpp the even pixel is the high nibble. At 1 bpp bit 7 is the leftmost pixel, so x = 10
    // reads byte 1, bit 5.
    case 4: return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    default: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
}

void WriteValue(Surface& s, int x, int y, uint32_t v)
{
    BYTE* row = s.Row(y);
    switch (s.bpp) {
    case 32: memcpy(row + x * 4, &v, 4); break;
    case 24: {
        BYTE* p = row + x * 3;
        p[0] = static_cast<BYTE>(v);
        p[1] = static_cast<BYTE>(v >> 8);
        p[2] = static_cast<BYTE>(v >> 16);
        break;
    }
    case 8: row[x] = static_cast<BYTE>(v); break;
    case 4: {
        BYTE& b = row[x >> 1];
        // Only this pixel's nibble changes; its neighbour in the same byte is kept.
        b = (x & 1) ? static_cast<BYTE>((b & 0xF0) | (v & 0x0F)) : static_cast<BYTE>((b & 0x0F) | ((v & 0x0F) << 4));
        break;
    }
    default: {
        BYTE& b = row[x >> 3];
        BYTE bit = static_cast<BYTE>(0x80 >> (x & 7));
        b = (v & 1) ? static_cast<BYTE>(b | bit) : static_cast<BYTE>(b & ~bit);
        break;
    }
    }
}

// Reads n values starting at (x, y), which must all lie in the row. The packed depths go through
// ReadValue one pixel at a time.
void ReadRow(const Surface& s, int x, int y, int n, uint32_t* out)
{
    const BYTE* row = s.Row(y);
    if (s.bpp == 32) {
        memcpy(out, row + x * 4, static_cast<size_t>(n) * 4);
        return;
    }
    if (s.bpp == 8) {
        for (int i = 0; i < n; ++i)
            out[i] = row[x + i];
        return;
    }
    if (s.bpp == 24) {
        const BYTE* p = row + x * 3;
        for (int i = 0; i < n; ++i, p += 3)
            out[i] = p[0] | (p[1] << 8) | (p[2] << 16);
        return;
    }
    for (int i = 0; i < n; ++i)
        out[i] = ReadValue(s, x + i, y);
}

void WriteRow(Surface& s, int x, int y, int n, const uint32_t* in)
{
    BYTE* row = s.Row(y);
    if (s.bpp == 32) {
        memcpy(row + x * 4, in, static_cast<size_t>(n) * 4);
        return;
    }
    if (s.bpp == 8) {
        for (int i = 0; i < n; ++i)
            row[x + i] = static_cast<BYTE>(in[i]);
        return;
    }
    if (s.bpp == 24) {
        BYTE* p = row + x * 3;
        for (int i = 0; i < n; ++i, p += 3) {
            p[0] = static_cast<BYTE>(in[i]);
            p[1] = static_cast<BYTE>(in[i] >> 8);
            p[2] = static_cast<BYTE>(in[i] >> 16);
        }
        return;
    }
    for (int i = 0; i < n; ++i)
        WriteValue(s, x + i, y, in[i]);
}

// Finds the entry nearest by squared RGB distance. On a tie the earlier entry wins, an exact match
// ends the search, and an empty palette gives 0.
int NearestIndex(const std::vector<RGBQUAD>& palette, COLORREF color)
{
    int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
    int best = 0;
    long bestDistance = std::numeric_limits<long>::max();
    for (size_t i = 0; i < palette.size(); ++i) {
        long dr = palette[i].rgbRed - r, dg = palette[i].rgbGreen - g, db = palette[i].rgbBlue - b;
        long d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
            if (d == 0)
                break;
        }
    }
    return best;
}

uint32_t ColorToValue(const Surface& s, COLORREF color)
{
    if (s.mono)
        return (GetRValue(color) + GetGValue(color) + GetBValue(color)) >= 383 ? 1u : 0u;
    if (s.bpp <= 8)
        return static_cast<uint32_t>(NearestIndex(s.palette, color));
    // Red moves from COLORREF's low byte to bits 16-23, the order ReadValue assembles.
    return (static_cast<uint32_t>(GetRValue(color)) << 16) | (static_cast<uint32_t>(GetGValue(color)) << 8)
        | GetBValue(color);
}

COLORREF ValueToColor(const Surface& s, uint32_t v)
{
    if (s.mono)
        return (v & 1) ? 0xFFFFFFu : 0u;
    if (s.bpp <= 8) {
        // An index past the end of the palette reads as black.
        if (v >= s.palette.size())
            return 0;
        const RGBQUAD& q = s.palette[v];
        return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

} // namespace torvane::platform::gdi
