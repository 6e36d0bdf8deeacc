// Device contexts: memory DCs, the screen and its surface, DC state and its
// saving, object selection and clipping.
#include <string.h>
#include <strings.h>

#include <torvane/platform/extension.h>

#include "Internal.h"
#include "shared/Trace.h"

// The Screen is created on first use and never deleted, so ScreenSurface and TvScreenSetSize can
// reach it at any point, including during static destruction. Its mutex guards only the surface
// pointer and not the pixels.
TORVANE_TRACE_CHANNEL(gdi);

namespace torvane::platform::gdi
{

namespace
{

struct Screen {
    std::mutex mutex;
    std::shared_ptr<Surface> surface;
};

Screen& TheScreen()
{
    static auto* screen = new Screen;
    return *screen;
}

std::shared_ptr<Surface> NewScreenSurface(int width, int height)
{
    // Each screen surface is built at 32 bits per pixel, whatever size is asked for.
    return NewSurface(width, height, 32, true);
}

} // namespace

std::shared_ptr<Surface> ScreenSurface()
{
    Screen& screen = TheScreen();
    std::lock_guard<std::mutex> lock(screen.mutex);
    // The first caller creates a 1024x768 surface. A shared_ptr copy is returned, so a caller
    // keeps the surface it got even if TvScreenSetSize later swaps in another one.
    if (!screen.surface)
        screen.surface = NewScreenSurface(1024, 768);
    return screen.surface;
}

static void HoldState(const DC::State& st)
{
    // Each object named by a state gets one reference here, and DropState releases exactly that
    // reference. Every copy of a State (current or saved) must therefore be held once and dropped
    // once.
    Hold(st.pen);
    Hold(st.brush);
    Hold(st.bitmap);
    Hold(st.font);
}

static void DropState(const DC::State& st)
{
    Drop(st.pen);
    Drop(st.brush);
    Drop(st.bitmap);
    Drop(st.font);
}

DC::~DC()
{
    // The GDI lock is needed because selectedIn on a shared bitmap and the reference counts can be
    // touched from other DCs.
    std::lock_guard<std::recursive_mutex> lock(GdiMutex());
    // Clearing selectedIn lets RestoreDC on another DC, which checks this field, take the bitmap
    // again.
    if (state.bitmap && state.bitmap->selectedIn == this)
        state.bitmap->selectedIn = nullptr;
    DropState(state);
    for (const State& st : saved)
        DropState(st);
}

const Region* DC::EffectiveClip()
{
    // The result is worked out once and reused until m_effectiveValid is cleared. A null return
    // means nothing limits drawing beyond the surface bounds.
    if (!m_effectiveValid) {
        m_effectiveValid = true;
        m_hasEffective = false;
        if (state.clip || target.visible) {
            m_hasEffective = true;
            if (state.clip) {
                m_effective = *state.clip;
                // The clip region is kept in DC coordinates. Offsetting by the target origin moves
                // it into surface coordinates before it is intersected with the target's visible
                // area.
                m_effective.Offset(target.origin.x, target.origin.y);
                if (target.visible)
                    m_effective = Region::Combine(m_effective, *target.visible, RGN_AND);
            } else {
                m_effective = *target.visible;
            }
        }
    }
    return m_hasEffective ? &m_effective : nullptr;
}

HDC NewTargetDC(DC::Type type, const DCTarget& target)
{
    auto* dc = new DC;
    dc->type = type;
    dc->target = target;
    // The defaults are set before HoldState so that the one hold is balanced by the DropState in
    // the destructor.
    dc->state.pen = DefaultPen();
    dc->state.brush = DefaultBrush();
    dc->state.font = DefaultFont();
    HoldState(dc->state);
    return static_cast<HDC>(Register(dc));
}

static Ref<DC> GetDCObject(HDC hdc)
{
    return Reference<DC>(hdc);
}

HGDIOBJ RegionObject::SelectInto(DC& dc)
{
    // Selecting a region copies it as the clip. The region type comes back in the handle slot,
    // which is what SelectObject returns for regions.
    int type = SelectClipRgn(static_cast<HDC>(dc.Handle()), static_cast<HRGN>(Handle()));
    return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(type));
}

} // namespace torvane::platform::gdi

using namespace torvane::platform::gdi;

extern "C" {

HDC WINAPI CreateDCA(LPCSTR pwszDriver, LPCSTR pwszDevice, LPCSTR, const void*)
{
    // A driver name takes precedence over a device name. Either form of the display name is
    // accepted, with case ignored.
    const char* name = pwszDriver ? pwszDriver : pwszDevice;
    if (!name || (strcasecmp(name, "DISPLAY") != 0 && strcasecmp(name, "\\\\.\\DISPLAY1") != 0)) {
        TORVANE_FIXME("device %s: the display is the only one", name ? name : "(null)");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The screen's DC, as GetDC(NULL) gives (the user area has GetDC).
    DCTarget target;
    target.surface = ScreenSurface();
    if (!target.surface) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return NewTargetDC(DC::Type::Screen, target);
}

HDC WINAPI CreateCompatibleDC(HDC hdc)
{
    // A null hdc is allowed and gives a memory DC. A non-null one must name a live DC.
    if (hdc && !GetDCObject(hdc))
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(GdiMutex());
    Bitmap* bitmap = DefaultBitmap();
    DCTarget target;
    target.surface = bitmap->surface;
    HDC result = NewTargetDC(DC::Type::Memory, target);
    auto dc = Reference<DC>(result);
    if (!dc)
        return nullptr;
    // The bitmap is set after NewTargetDC has held the state, so it needs its own Hold here to
    // match the DropState in the destructor.
    dc->state.bitmap = bitmap;
    Hold(bitmap);
    return result;
}

BOOL WINAPI DeleteDC(HDC hdc)
{
    std::lock_guard<std::recursive_mutex> lock(GdiMutex());
    auto dc = GetDCObject(hdc);
    if (!dc)
        return FALSE;
    // The DC's destructor runs from Destroy. It releases the selected bitmap and every current and
    // saved object.
    Destroy(dc.get());
    return TRUE;
}

int WINAPI SaveDC(HDC hdc)
{
    std::lock_guard<std::recursive_mutex> lock(GdiMutex());
    auto dc = GetDCObject(hdc);
    if (!dc)
        return 0;
    // The pushed copy and the current state now both name the same objects, so one more hold keeps
    // each copy's later DropState balanced.
    dc->saved.push_back(dc->state);
    HoldState(dc->state);
    // The returned number is the 1-based depth of the new entry, which is what RestoreDC takes as
    // a positive level.
    return static_cast<int>(dc->saved.size());
}

BOOL WINAPI RestoreDC(HDC hdc, int nSavedDC)
{
    std::lock_guard<std::recursive_mutex> lock(GdiMutex());
    auto dc = GetDCObject(hdc);
    if (!dc)
        return FALSE;
    int count = static_cast<int>(dc->saved.size());
    // A negative level counts back from the newest entry. With three saved states, -1 gives level
    // 3 and -3 gives level 1, while -4 gives 0 and is refused.
    int level = nSavedDC < 0 ? count + 1 + nSavedDC : nSavedDC;
    if (level < 1 || level > count) {
        TORVANE_WARN("level %d of %d saved refused", nSavedDC, count);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The state is copied before the stack is cut back, because resize below destroys the stored
    // entry.
    DC::State restored = dc->saved[static_cast<size_t>(level - 1)];
    // A bitmap can come back only when no other DC has taken it meanwhile.
    if (restored.bitmap && restored.bitmap->selectedIn && restored.bitmap->selectedIn != dc.get()
        && !restored.bitmap->stock) {
        TORVANE_WARN("the saved bitmap is selected into another DC");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The current bitmap is released before the state is replaced, so the old bitmap can be
    // selected elsewhere.
    if (dc->state.bitmap && dc->state.bitmap->selectedIn == dc.get())
        dc->state.bitmap->selectedIn = nullptr;
    DropState(dc->state);
    // The restored entry and every newer entry are dropped. The restored copy then gets one fresh
    // hold, so after the resize each remaining State is held once.
    for (int i = level - 1; i < count; ++i)
        DropState(dc->saved[static_cast<size_t>(i)]);
    dc->saved.resize(static_cast<size_t>(level - 1));
    dc->state = restored;
    HoldState(dc->state);
    // Stock bitmaps never record an owner. The DC's drawing target follows the restored bitmap's
    // surface.
    if (dc->state.bitmap) {
        if (!dc->state.bitmap->stock)
            dc->state.bitmap->selectedIn = dc.get();
        dc->target.surface = dc->state.bitmap->surface;
    }
    dc->ClipChanged();
    return TRUE;
}

int WINAPI GetDeviceCaps(HDC hdc, int index)
{
    auto dc = GetDCObject(hdc);
    if (!dc)
        return 0;
    const Surface& s = dc->GetSurface();
    switch (index) {
    case HORZRES: return s.width;
    case VERTRES: return s.height;
    case BITSPIXEL: return s.bpp;
    case PLANES: return 1;
    // A mono surface reports 2 colours and a palette surface reports its palette size. Anything
    // deeper than 8 bits reports -1.
    case NUMCOLORS: return s.mono ? 2 : s.bpp <= 8 ? static_cast<int>(s.palette.size()) : -1;
    case LOGPIXELSX:
    case LOGPIXELSY: return ScreenDpi();
    default: return 0;
    }
}

HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type)
{
    auto dc = GetDCObject(hdc);
    if (!dc)
        return nullptr;
    switch (type) {
    case OBJ_PEN: return HandleOf(dc->state.pen);
    case OBJ_BRUSH: return HandleOf(dc->state.brush);
    case OBJ_BITMAP: return HandleOf(dc->state.bitmap);
    case OBJ_FONT: return HandleOf(dc->state.font);
    default: return nullptr;
    }
}

COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color)
{
    auto dc = GetDCObject(hdc);
    if (!dc)
        return CLR_INVALID;
    COLORREF old = dc->state.textColor;
    // Only the low 24 bits are kept. For example, 0x010000FF is stored as 0x0000FF, and the old
    // value is returned in the same form.
    dc->state.textColor = color & 0xFFFFFF;
    return old;
}

COLORREF WINAPI GetTextColor(HDC hdc)
{
    auto dc = GetDCObject(hdc);
    return dc ? dc->state.textColor : CLR_INVALID;
}

COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color)
{
    auto dc = GetDCObject(hdc);
    if (!dc)
        return CLR_INVALID;
    COLORREF old = dc->state.bkColor;
    dc->state.bkColor = color & 0xFFFFFF;
    return old;
}

COLORREF WINAPI GetBkColor(HDC hdc)
{
    auto dc = GetDCObject(hdc);
    return dc ? dc->state.bkColor : CLR_INVALID;
}

int WINAPI SetBkMode(HDC hdc, int mode)
{
    auto dc = GetDCObject(hdc);
    // An unknown handle and a refused mode both return 0, but only a refused mode on a valid DC
    // sets the last error.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) {
        if (dc) {
            TORVANE_WARN("mode %d refused", mode);
            SetLastError(ERROR_INVALID_PARAMETER);
        }
        return 0;
    }
    int old = dc->state.bkMode;
    dc->state.bkMode = mode;
    return old;
}

int WINAPI GetBkMode(HDC hdc)
{
    auto dc = GetDCObject(hdc);
    return dc ? dc->state.bkMode : 0;
}

int WINAPI SetStretchBltMode(HDC hdc, int mode)
{
    auto dc = GetDCObject(hdc);
    if (!dc || mode < BLACKONWHITE || mode > HALFTONE) {
        if (dc) {
            TORVANE_WARN("mode %d refused", mode);
            SetLastError(ERROR_INVALID_PARAMETER);
        }
        return 0;
    }
    // The mode is still stored, so GetStretchBltMode reports what was set even though Blit samples
    // every mode the same way.
    if (mode != COLORONCOLOR)
        TORVANE_FIXME("mode %d: stretches take one source pixel per pixel, as COLORONCOLOR does", mode);
    int old = dc->state.stretchMode;
    dc->state.stretchMode = mode;
    return old;
}

int WINAPI GetStretchBltMode(HDC hdc)
{
    auto dc = GetDCObject(hdc);
    return dc ? dc->state.stretchMode : 0;
}

BOOL WINAPI SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt)
{
    auto dc = GetDCObject(hdc);
    if (!dc)
        return FALSE;
    // The previous origin is written out before it is overwritten, so lppt receives the old value.
    if (lppt)
        *lppt = dc->state.viewport;
    dc->state.viewport = POINT { x, y };
    return TRUE;
}

BOOL WINAPI GetViewportOrgEx(HDC hdc, LPPOINT lppt)
{
    auto dc = GetDCObject(hdc);
    if (!dc || !lppt)
        return FALSE;
    *lppt = dc->state.viewport;
    return TRUE;
}

BOOL WINAPI OffsetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt)
{
    auto dc = GetDCObject(hdc);
    if (!dc)
        return FALSE;
    if (lppt)
        *lppt = dc->state.viewport;
    dc->state.viewport.x += x;
    dc->state.viewport.y += y;
    return TRUE;
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h)
{
    std::lock_guard<std::recursive_mutex> lock(GdiMutex());
    auto dc = GetDCObject(hdc);
    if (!dc)
        return nullptr;
    // The object decides what selection means through its own SelectInto, so the return value
    // depends on the object's kind.
    auto object = Reference<GdiObject>(h);
    return object ? object->SelectInto(*dc) : nullptr;
}

// --- clipping ---------------------------------------------------------------------

int WINAPI ExtSelectClipRgn(HDC hdc, HRGN hrgn, int mode)
{
    std::lock_guard<std::recursive_mutex> lock(GdiMutex());
    auto dc = GetDCObject(hdc);
    if (!dc)
        return ERROR;
    const Region* given = nullptr;
    Ref<RegionObject> object;
    if (hrgn) {
        object = Reference<RegionObject>(hrgn);
        if (!object)
            return ERROR;
        given = &object->region;
    }
    // RGN_COPY with a null region removes the clip. Any other mode with a null region is an error.
    if (mode == RGN_COPY || !given) {
        if (mode != RGN_COPY && !given) {
            TORVANE_WARN("mode %d without a region refused", mode);
            SetLastError(ERROR_INVALID_PARAMETER);
            return ERROR;
        }
        // The region is copied, so the caller may delete its HRGN right after this call.
        dc->state.clip = given ? std::make_shared<Region>(*given) : nullptr;
    } else if (mode >= RGN_AND && mode <= RGN_DIFF) {
        // Combining with "no clip region" combines with the whole surface.
        const Surface& s = dc->GetSurface();
        // With no clip, the surface rectangle is turned into DC coordinates. For origin (10,20) on
        // a 100x50 surface this gives {-10,-20,90,30}.
        Region current = dc->state.clip ? *dc->state.clip
                                        : Region(RECT { -dc->target.origin.x, -dc->target.origin.y,
                                            s.width - dc->target.origin.x, s.height - dc->target.origin.y });
        dc->state.clip = std::make_shared<Region>(Region::Combine(current, *given, mode));
    } else {
        TORVANE_WARN("mode %d refused", mode);
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    dc->ClipChanged();
    const Region* effective = dc->EffectiveClip();
    // With no effective clip, the whole surface is one rectangle, so SIMPLEREGION is reported.
    if (!effective)
        return SIMPLEREGION;
    return effective->Type();
}

int WINAPI SelectClipRgn(HDC hdc, HRGN hrgn)
{
    return ExtSelectClipRgn(hdc, hrgn, RGN_COPY);
}

static int ClipWithRect(HDC hdc, int left, int top, int right, int bottom, int mode)
{
    auto dc = GetDCObject(hdc);
    if (!dc)
        return ERROR;
    // Logical coordinates go through SurfaceX and SurfaceY, and then the target origin is
    // subtracted. This gives the DC coordinates that stored clip regions use.
    HRGN rgn = CreateRectRgn(dc->SurfaceX(left) - dc->target.origin.x, dc->SurfaceY(top) - dc->target.origin.y,
        dc->SurfaceX(right) - dc->target.origin.x, dc->SurfaceY(bottom) - dc->target.origin.y);
    int result = ExtSelectClipRgn(hdc, rgn, mode);
    // ExtSelectClipRgn has already copied the region, so the temporary handle can go.
    DeleteObject(rgn);
    return result;
}

int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom)
{
    return ClipWithRect(hdc, left, top, right, bottom, RGN_AND);
}

int WINAPI ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom)
{
    return ClipWithRect(hdc, left, top, right, bottom, RGN_DIFF);
}

int WINAPI GetClipBox(HDC hdc, LPRECT lprect)
{
    auto dc = GetDCObject(hdc);
    if (!dc || !lprect)
        return ERROR;
    const Surface& s = dc->GetSurface();
    // The box is the surface bounds cut by the effective clip. It is then shifted back by viewport
    // plus origin into logical coordinates.
    Region visible(RECT { 0, 0, s.width, s.height });
    if (const Region* clip = dc->EffectiveClip())
        visible = Region::Combine(visible, *clip, RGN_AND);
    RECT box = visible.Box();
    int dx = dc->state.viewport.x + dc->target.origin.x, dy = dc->state.viewport.y + dc->target.origin.y;
    *lprect = RECT { box.left - dx, box.top - dy, box.right - dx, box.bottom - dy };
    return visible.Type();
}

int WINAPI GetClipRgn(HDC hdc, HRGN hrgn)
{
    auto dc = GetDCObject(hdc);
    if (!dc)
        return -1;
    auto object = Reference<RegionObject>(hrgn);
    if (!object)
        return -1;
    // The return is 0 when there is no clip, 1 when the region was copied out, and -1 for a bad DC
    // or region.
    if (!dc->state.clip)
        return 0;
    object->region = *dc->state.clip;
    return 1;
}

// --- the screen surface (extension API) ----------------------------------------------

BOOL TvScreenSetSize(int cx, int cy)
{
    // The surface is built before the lock is taken. DCs whose targets already hold the old
    // surface keep drawing to it.
    auto surface = NewScreenSurface(cx, cy);
    if (!surface) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Screen& screen = TheScreen();
    std::lock_guard<std::mutex> lock(screen.mutex);
    screen.surface = surface;
    return TRUE;
}

BOOL TvScreenRead(int x, int y, int cx, int cy, DWORD* pixels)
{
    auto surface = ScreenSurface();
    // The limits are written as x > width - cx so that x + cx is never formed. The output is cy
    // rows of cx pixels packed back to back.
    if (!pixels || !surface || cx < 0 || cy < 0 || x < 0 || y < 0 || x > surface->width - cx
        || y > surface->height - cy) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (int row = 0; row < cy; ++row) {
        ReadRow(*surface, x, y + row, cx, pixels + static_cast<size_t>(row) * static_cast<size_t>(cx));
        // The top byte of each read pixel is cleared, so only the 24-bit colour is returned.
        for (int i = 0; i < cx; ++i)
            pixels[static_cast<size_t>(row) * static_cast<size_t>(cx) + static_cast<size_t>(i)] &= 0xFFFFFF;
    }
    return TRUE;
}

} // extern "C"
