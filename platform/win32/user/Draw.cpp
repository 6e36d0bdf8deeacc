// Filling rectangles, user32's side of drawing: a brush or a system colour
// over GDI's fill.
#include <stdint.h>

#include <torvane/platform.h>

#include "shared/DcTarget.h"
#include "shared/GdiObject.h"
#include "shared/HandleTable.h"

using namespace torvane::platform::gdi;

extern "C" {

int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr)
{
    auto dc = Reference<DC>(hDC);
    if (!dc || !lprc)
        return 0;
    // (HBRUSH)(COLOR_xxx + 1) names a system colour, as window classes do.
    uintptr_t value = reinterpret_cast<uintptr_t>(hbr);
    auto brush = Reference<Brush>(value >= 1 && value <= 31 ? GetSysColorBrush(static_cast<int>(value - 1)) : hbr);
    if (!brush)
        return 0;
    RECT rc { dc->SurfaceX(lprc->left), dc->SurfaceY(lprc->top), dc->SurfaceX(lprc->right),
        dc->SurfaceY(lprc->bottom) };
    FillWithBrush(*dc, rc, brush.get());
    return 1;
}

} // extern "C"
