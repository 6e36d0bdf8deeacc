// Drawing an icon's images, for the icon functions of the user area and
// the image lists.
#include <algorithm>

#include "Internal.h"

namespace torvane::platform::gdi
{

namespace
{

bool HasAlpha(const Surface& s)
{
    if (s.bpp != 32)
        return false;
    for (int y = 0; y < s.height; ++y) {
        const BYTE* row = s.Row(y);
        for (int x = 0; x < s.width; ++x)
            if (row[x * 4 + 3])
                return true;
    }
    return false;
}

// Blends a 32-bit image with straight alpha over rc of the DC's surface,
// the image stretched to w x h at (x, y).
void BlendAlpha(DC& dc, int x, int y, int w, int h, const Surface& image)
{
    Surface& s = dc.GetSurface();
    dc.ForEachVisible(RECT { x, y, x + w, y + h }, [&](const RECT& part) {
        for (int py = part.top; py < part.bottom; ++py) {
            int sy = static_cast<int>(((2LL * (py - y) + 1) * image.height) / (2LL * h));
            for (int px = part.left; px < part.right; ++px) {
                int sx = static_cast<int>(((2LL * (px - x) + 1) * image.width) / (2LL * w));
                uint32_t src = ReadValue(image, sx, sy);
                uint32_t a = src >> 24;
                if (a == 0)
                    continue;
                COLORREF under = ValueToColor(s, ReadValue(s, px, py));
                auto mix = [a](uint32_t fg, uint32_t bg) { return (fg * a + bg * (255 - a) + 127) / 255; };
                COLORREF c = RGB(mix((src >> 16) & 0xFF, GetRValue(under)), mix((src >> 8) & 0xFF, GetGValue(under)),
                    mix(src & 0xFF, GetBValue(under)));
                uint32_t value = ColorToValue(s, c);
                if (s.bpp == 32)
                    value |= ReadValue(s, px, py) & 0xFF000000u;
                WriteValue(s, px, py, value);
            }
        }
    });
}

} // namespace

// Draws an icon's images at (x, y) of the DC (surface coordinates), w x h.
void DrawIconSurfaces(DC& dc, int x, int y, int w, int h, const Icon& icon, UINT flags)
{
    BlitColors colors; // the mask draws in black and white
    colors.brush = dc.state.brush;
    const Surface& mask = *icon.mask;
    bool monoIcon = !icon.color;
    int iconHeight = monoIcon ? mask.height / 2 : icon.color->height;
    int iconWidth = mask.width;
    bool wantMask = flags & DI_MASK, wantImage = flags & DI_IMAGE;
    if (wantImage && !monoIcon && HasAlpha(*icon.color)) {
        BlendAlpha(dc, x, y, w, h, *icon.color);
        return;
    }
    const Region* clip = dc.EffectiveClip();
    Surface& s = dc.GetSurface();
    if (wantMask)
        Blit(s, clip, x, y, w, h, &mask, 0, 0, iconWidth, iconHeight, wantImage ? SRCAND : SRCCOPY, colors);
    if (wantImage) {
        DWORD rop = wantMask ? SRCINVERT : SRCCOPY;
        if (monoIcon)
            Blit(s, clip, x, y, w, h, &mask, 0, iconHeight, iconWidth, iconHeight, rop, colors);
        else
            Blit(s, clip, x, y, w, h, icon.color.get(), 0, 0, icon.color->width, iconHeight, rop, colors);
    }
}

} // namespace torvane::platform::gdi
