// Contract of the gdi area: surfaces, the pixel stores that bitmaps, DIB
// sections, the screen and windows draw into, and their pixel formats.
// Nothing outside platform/ includes this header.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include <torvane/platform.h>
#include <torvane/platform/win32/gdi.h>

namespace torvane::platform::gdi
{

// --- surfaces ---------------------------------------------------------------------

// A rectangle of pixels in one format. Row y is counted from the top edge
// whatever the memory order: Row(y) = top + y * pitch, with a negative
// pitch for bottom-up storage.
struct Surface {
    int width = 0;
    int height = 0;
    int bpp = 32; // 1, 4, 8, 24 or 32
    bool mono = false; // a monochrome device-dependent bitmap
    bool dib = false; // a DIB section
    bool topDown = true; // memory order
    int stride = 0; // bytes per row in memory
    std::vector<RGBQUAD> palette;
    BYTE* bits = nullptr; // first byte of the memory block
    BYTE* top = nullptr; // first byte of the top row
    ptrdiff_t pitch = 0;
    bool ownsBits = false;

    Surface() = default;
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    ~Surface();

    BYTE* Row(int y) const { return top + y * pitch; }
    bool Paletted() const { return bpp <= 8 && !mono; }
    // The value with every bit of a pixel set (palette indices).
    uint32_t ValueMask() const { return bpp >= 24 ? 0xFFFFFFFFu : ((1u << bpp) - 1u); }
};

// Allocates zeroed pixels. stride 0 means the DIB rule (rows padded to 32
// bits); null when the size is out of range or memory runs out.
std::shared_ptr<Surface> NewSurface(int width, int height, int bpp, bool topDown, int stride = 0);
// A surface over memory owned by someone else (GetDIBits and friends).
std::shared_ptr<Surface> WrapSurface(void* bits, int width, int height, int bpp, bool topDown, int stride);
// Takes the palette of a BITMAPINFO (biClrUsed entries, or 2^bpp when 0).
void SetPaletteFromInfo(Surface& surface, const BITMAPINFO* info);
// 2, 16 or 256 entries: black/white, the 16 VGA colours, or those plus a
// 6 x 6 x 6 colour cube and grey steps.
std::vector<RGBQUAD> DefaultPalette(int bpp);

uint32_t ReadValue(const Surface& s, int x, int y);
void WriteValue(Surface& s, int x, int y, uint32_t value);
// n pixel values of row y from x (all inside the surface).
void ReadRow(const Surface& s, int x, int y, int n, uint32_t* out);
void WriteRow(Surface& s, int x, int y, int n, const uint32_t* in);

// A COLORREF as a pixel value of the surface, and back (see gdi.h).
uint32_t ColorToValue(const Surface& s, COLORREF color);
COLORREF ValueToColor(const Surface& s, uint32_t value);
int NearestIndex(const std::vector<RGBQUAD>& palette, COLORREF color);

// Copies a whole surface into a new one of the format given.
std::shared_ptr<Surface> ConvertSurface(const Surface& src, int bpp, bool mono);

} // namespace torvane::platform::gdi
