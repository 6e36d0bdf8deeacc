// Small icons drawn pixel by pixel, for tests that draw or take icons apart.
// Header-only, as it calls the platform.
#pragma once

#include <torvane/platform.h>

#include "support/GdiHolder.h"

namespace torvane::test
{

// A w x h icon: `colour` where opaque(x, y), transparent elsewhere (mask 1
// over a black colour pixel).
template <typename Opaque> IconHolder MakeIcon(int w, int h, COLORREF colour, Opaque opaque)
{
    BitmapHolder mask(CreateBitmap(w, h, 1, 1, nullptr));
    BitmapHolder image(CreateBitmap(w, h, 1, 32, nullptr));
    DcHolder dc = DcHolder::Memory();
    {
        Selection selected(dc, mask);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                SetPixel(dc, x, y, opaque(x, y) ? RGB(0, 0, 0) : RGB(255, 255, 255));
    }
    {
        Selection selected(dc, image);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                SetPixel(dc, x, y, opaque(x, y) ? colour : RGB(0, 0, 0));
    }
    ICONINFO info { TRUE, 0, 0, mask, image };
    return IconHolder(CreateIconIndirect(&info));
}

} // namespace torvane::test
