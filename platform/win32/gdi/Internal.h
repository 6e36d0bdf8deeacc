// What the gdi area's sources share, and what a windowing area builds on:
// surfaces (pixel stores), GDI objects and their handles, regions, and DCs
// over any surface (a bitmap, the screen, later a window's pixels).
// Nothing outside platform/ includes this header.
//
// Threads. Timers, window DCs and hosts' worker threads all draw, so every
// call of the area keeps this rule:
// - A call that takes a handle holds a reference to the object behind it
//   until it returns (Reference<T>, a Ref<T>; never a bare LookupAs). A
//   DeleteObject, DeleteDC or ReleaseDC on another thread closes the handle
//   at once, and the object goes when the last call using it returns.
// - Pens, brushes and fonts never change once made: any number of threads
//   may draw with one at a time.
// - A DC belongs to one thread at a time, with everything reached through
//   it (its state, its clip, the bitmap selected into it): its setters and
//   its drawing take no lock. Two threads using one DC, or one bitmap or
//   region while another thread changes it, must take turns themselves, as
//   on Windows.
// - Selection and deletion take GdiMutex(): SelectObject, SaveDC,
//   RestoreDC, CreateCompatibleDC, DeleteObject, DeleteDC, ReleaseDC and a
//   DC's destruction. GdiObject::selections and Bitmap::selectedIn are read
//   and written under it only, so an object selected anywhere is never
//   deleted and a bitmap is never in two DCs.
// - Lock order: the user area's lock, then GdiMutex(), then the font
//   backend's and the screen's locks. Nothing takes GdiMutex() while
//   holding either of those.
#pragma once

#include <stdint.h>

#include <memory>
#include <mutex>
#include <vector>

#include <torvane/platform.h>
#include <torvane/platform/win32/gdi.h>

#include "shared/HandleTable.h"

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

// --- objects and handles ------------------------------------------------------------

class DC;

// A GDI object. Its handle comes from the platform's handle table; what
// differs between kinds of object sits behind the virtual calls, so that a
// kind of object is written in its own file.
class GdiObject : public HandleObject
{
public:
    // The handle Register gave the object.
    HGDIOBJ Handle() const { return m_handle; }

    // GetObjectType's answer; 0 for objects it does not know.
    virtual DWORD ObjectType() const { return 0; }
    // GetObjectA: copies at most size bytes of the object's description to
    // out and returns how many, or the full size when out is null; objects
    // without a description fail with ERROR_INVALID_HANDLE.
    virtual int Describe(int size, void* out) const;
    // SelectObject: makes the object current in the DC and returns what it
    // replaced; null with the last error set when the DC cannot take it.
    virtual HGDIOBJ SelectInto(DC& dc);
    // DeleteObject; objects it does not delete fail with ERROR_INVALID_HANDLE.
    virtual BOOL Delete();

    bool stock = false;
    int selections = 0; // how many DCs (or saved DC states) hold it

protected:
    // DeleteObject of an object a DC can select: a stock object stays, a
    // selected one is refused, any other is destroyed.
    BOOL DeleteUnlessSelected();

private:
    friend void* Register(GdiObject* object);
    HGDIOBJ m_handle = nullptr;
};

// Handles are looked up with Reference<T>, which holds the object for the
// call (see the rule at the top); sources that use this namespace find it
// here. A bare lookup would leave the object to a DeleteObject on another
// thread, so it is not offered.
using platform::Ref;
using platform::Reference;

// Selection and deletion happen under this mutex.
std::recursive_mutex& GdiMutex();
// Gives a new object its handle; null (the object destroyed and
// ERROR_NOT_ENOUGH_MEMORY set) when no handle is left.
void* Register(GdiObject* object);
// Closes the object's handle and destroys it.
void Destroy(GdiObject* object);
// The handle of an object, null for none.
inline HGDIOBJ HandleOf(const GdiObject* object)
{
    return object ? object->Handle() : nullptr;
}

class Pen final : public GdiObject
{
public:
    DWORD ObjectType() const override { return OBJ_PEN; }
    int Describe(int size, void* out) const override;
    HGDIOBJ SelectInto(DC& dc) override;
    BOOL Delete() override { return DeleteUnlessSelected(); }

    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
};

class Brush final : public GdiObject
{
public:
    DWORD ObjectType() const override { return OBJ_BRUSH; }
    int Describe(int size, void* out) const override;
    HGDIOBJ SelectInto(DC& dc) override;
    BOOL Delete() override { return DeleteUnlessSelected(); }

    UINT style = BS_SOLID;
    COLORREF color = 0;
};

class Bitmap final : public GdiObject
{
public:
    DWORD ObjectType() const override { return OBJ_BITMAP; }
    int Describe(int size, void* out) const override;
    HGDIOBJ SelectInto(DC& dc) override;
    BOOL Delete() override { return DeleteUnlessSelected(); }

    std::shared_ptr<Surface> surface;
    class DC* selectedIn = nullptr;
};

// A region: horizontal bands, top to bottom, each with sorted disjoint
// spans [x1, x2). Adjacent bands with equal spans are merged, so equal
// regions have equal representations.
class Region
{
public:
    struct Band {
        int top;
        int bottom;
        std::vector<int> xs; // x1, x2, x1, x2, ...
    };
    Region() = default;
    explicit Region(const RECT& rc) { SetRect(rc); }

    void SetRect(const RECT& rc);
    void SetEmpty() { m_bands.clear(); }
    bool Empty() const { return m_bands.empty(); }
    int Type() const;
    RECT Box() const;
    bool Contains(int x, int y) const;
    void Offset(int dx, int dy);
    bool operator==(const Region& other) const;

    static Region Combine(const Region& a, const Region& b, int mode);
    static Region RoundRect(int left, int top, int right, int bottom, int w, int h);
    static Region Polygon(const POINT* points, int count, int mode);

    // The region's rectangles that meet rc, clipped to it.
    template <typename F> void ForEachRect(const RECT& rc, F f) const
    {
        for (const Band& band : m_bands) {
            if (band.bottom <= rc.top)
                continue;
            if (band.top >= rc.bottom)
                break;
            int top = band.top > rc.top ? band.top : rc.top;
            int bottom = band.bottom < rc.bottom ? band.bottom : rc.bottom;
            for (size_t i = 0; i < band.xs.size(); i += 2) {
                int left = band.xs[i] > rc.left ? band.xs[i] : rc.left;
                int right = band.xs[i + 1] < rc.right ? band.xs[i + 1] : rc.right;
                if (left < right)
                    f(RECT { left, top, right, bottom });
            }
        }
    }
    const std::vector<Band>& Bands() const { return m_bands; }
    // Builds from per-row spans of rows top .. top + rows.size() - 1.
    static Region FromRows(int top, const std::vector<std::vector<int>>& rows);

private:
    std::vector<Band> m_bands;
};

class RegionObject final : public GdiObject
{
public:
    DWORD ObjectType() const override { return OBJ_REGION; }
    // Selecting a region sets the DC's clip region to a copy of it.
    HGDIOBJ SelectInto(DC& dc) override;
    BOOL Delete() override { return DeleteUnlessSelected(); }

    Region region;
};

class Icon final : public GdiObject
{
public:
    BOOL fIcon = TRUE;
    DWORD xHotspot = 0;
    DWORD yHotspot = 0;
    std::shared_ptr<Surface> mask; // monochrome
    std::shared_ptr<Surface> color; // 32-bit, or null for a monochrome icon
};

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
// The stock objects a new DC starts with.
Bitmap* DefaultBitmap();
Pen* DefaultPen();
Brush* DefaultBrush();
// The system font, which a new DC starts with; the stock font of a
// GetStockObject index, or null.
GdiObject* DefaultFont();
HGDIOBJ StockFont(int index);
// Dots per inch of the screen (TORVANE_DPI, else 96).
int ScreenDpi();

// Holds one more selection of the object / drops it.
void Hold(GdiObject* object);
void Drop(GdiObject* object);

// A windowing area serves GetDC/GetWindowDC for windows through this hook;
// without one only the screen (hWnd null) has a DC.
using WindowDCProvider = HDC (*)(HWND hwnd, bool wholeWindow);
void SetWindowDCProvider(WindowDCProvider provider);
using WindowDCRelease = int (*)(HWND hwnd, HDC hdc);
void SetWindowDCRelease(WindowDCRelease release);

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

// Copies a whole surface into a new one of the format given.
std::shared_ptr<Surface> ConvertSurface(const Surface& src, int bpp, bool mono);

} // namespace torvane::platform::gdi
