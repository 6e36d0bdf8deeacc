// Contract of the gdi area: device contexts over any surface (a bitmap,
// the screen, a window's pixels), the targets a windowing area gives them,
// and the drawing primitives other areas draw with.
// Nothing outside platform/ includes this header.
#pragma once

#include <memory>
#include <vector>

#include <torvane/platform.h>
#include <torvane/platform/win32/gdi.h>

#include "shared/GdiObject.h"
#include "shared/Region.h"
#include "shared/Surface.h"

namespace torvane::platform::gdi
{

// --- device contexts -------------------------------------------------------------------

// Where a DC draws: the surface, the DC's origin on it and, for a window's
// DC, the visible part of the surface (in surface coordinates). A windowing
// area gives its own target to NewTargetDC.
struct DCTarget {
    std::shared_ptr<Surface> surface;
    POINT origin { 0, 0 };
    std::shared_ptr<const Region> visible; // null: the whole surface
    HWND hwnd = nullptr;
};

class DC final : public GdiObject
{
public:
    enum class Type { Memory, Screen, Window };
    ~DC() override;
    DWORD ObjectType() const override { return type == Type::Memory ? OBJ_MEMDC : OBJ_DC; }

    struct State {
        Pen* pen = nullptr;
        Brush* brush = nullptr;
        Bitmap* bitmap = nullptr;
        COLORREF textColor = 0;
        COLORREF bkColor = 0xFFFFFF;
        int bkMode = OPAQUE;
        int stretchMode = BLACKONWHITE;
        POINT position { 0, 0 };
        POINT viewport { 0, 0 };
        std::shared_ptr<const Region> clip; // device units, relative to the origin
        int dashPhase = 0; // pen pattern position
        GdiObject* font = nullptr; // a Font (Font.h)
        UINT textAlign = TA_LEFT | TA_TOP;
        int breakExtra = 0; // SetTextJustification
        int breakCount = 0;
    };

    Type type = Type::Memory;
    DCTarget target;
    State state;
    std::vector<State> saved;

    Surface& GetSurface() const { return *target.surface; }
    // The region drawing is limited to, in surface coordinates, or null for
    // the whole surface; rebuilt when the clip or the target changes.
    const Region* EffectiveClip();
    void ClipChanged() { m_effectiveValid = false; }
    // Logical point to surface coordinates.
    int SurfaceX(int x) const { return x + state.viewport.x + target.origin.x; }
    int SurfaceY(int y) const { return y + state.viewport.y + target.origin.y; }
    // Calls f(rect) for every part of rc (surface coordinates) that can be drawn.
    template <typename F> void ForEachVisible(RECT rc, F f)
    {
        const Surface& s = GetSurface();
        if (rc.left < 0)
            rc.left = 0;
        if (rc.top < 0)
            rc.top = 0;
        if (rc.right > s.width)
            rc.right = s.width;
        if (rc.bottom > s.height)
            rc.bottom = s.height;
        if (rc.left >= rc.right || rc.top >= rc.bottom)
            return;
        const Region* clip = EffectiveClip();
        if (!clip)
            f(rc);
        else
            clip->ForEachRect(rc, f);
    }
    bool Visible(int sx, int sy)
    {
        const Surface& s = GetSurface();
        if (sx < 0 || sy < 0 || sx >= s.width || sy >= s.height)
            return false;
        const Region* clip = EffectiveClip();
        return !clip || clip->Contains(sx, sy);
    }

private:
    Region m_effective;
    bool m_effectiveValid = false;
    bool m_hasEffective = false;
};

// A new DC over a target (for window DCs of a windowing area).
HDC NewTargetDC(DC::Type type, const DCTarget& target);

std::shared_ptr<Surface> ScreenSurface();

// --- blits -------------------------------------------------------------------------------

// The engine behind BitBlt, StretchBlt, PatBlt and icon drawing. src may be
// null for raster operations without a source. Coordinates are surface
// coordinates of each side. monoText/monoBk are the colours a monochrome
// source turns into; srcBk is the colour a colour source matches to give 1
// on a monochrome destination.
struct BlitColors {
    COLORREF monoText = 0;
    COLORREF monoBk = 0xFFFFFF;
    COLORREF srcBk = 0xFFFFFF;
    const Brush* brush = nullptr;
};
// clip (surface coordinates) limits the destination; null means the whole
// destination surface.
void Blit(Surface& dst, const Region* clip, int dx, int dy, int dw, int dh, const Surface* src, int sx, int sy, int sw,
    int sh, DWORD rop, const BlitColors& colors);

// Paints rc (surface coordinates) of the DC's surface with the brush,
// within the DC's clipping; a null brush paints nothing.
void FillWithBrush(DC& dc, const RECT& rc, const Brush* brush);

// Draws an icon's images (DI_MASK, DI_IMAGE) stretched to w x h at (x, y),
// surface coordinates, within the DC's clipping.
void DrawIconSurfaces(DC& dc, int x, int y, int w, int h, const Icon& icon, UINT flags);

} // namespace torvane::platform::gdi
