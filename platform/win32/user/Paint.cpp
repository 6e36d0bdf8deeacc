// Painting: update regions, WM_PAINT and WM_ERASEBKGND, window DCs over the
// top-level window's surface, window regions and layered attributes.
#include <atomic>

#include "Internal.h"
#include "shared/Trace.h"

TORVANE_TRACE_CHANNEL(user);

namespace torvane::platform::user
{

namespace
{

// Window DCs handed out and not yet released, and whether any drew since
// the display last looked.
std::atomic<int> g_windowDCs { 0 };
// Set whenever a window DC is created or released or a window shape changes; FlushDisplay swaps it
// back to false.
std::atomic<bool> g_drawn { false };

// Client area in client-local coordinates, so its top-left corner is always (0,0).
RECT ClientBox(const Window* window)
{
    return RECT { 0, 0, window->client.right - window->client.left, window->client.bottom - window->client.top };
}

// The shape counts only while a region handle is set. Its coordinates are relative to the window
// rectangle's top-left corner, which is why callers offset it by ScreenRect.
const gdi::Region* ShapeOf(const Window* window)
{
    return window->shape ? &window->shapeRegion : nullptr;
}

// Wakes the owning thread only when it differs from the caller; a window with thread id 0 is never
// woken.
void WakeOwner(const Window* window)
{
    if (window->threadId && window->threadId != GetCurrentThreadId())
        WakeThread(window->threadId);
}

// Flushes first so the DC reads what the display currently shows. A missing screen surface fails
// with ERROR_NOT_ENOUGH_MEMORY.
HDC ScreenDC()
{
    // What the screen shows now, windows included.
    FlushDisplay();
    gdi::DCTarget target;
    target.surface = gdi::ScreenSurface();
    if (!target.surface) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return gdi::NewTargetDC(gdi::DC::Type::Screen, target);
}

// A null hwnd and the desktop window both get a screen DC, and an unknown handle gets null.
// ScreenDC runs after the lock's scope ends; it calls FlushDisplay, which takes UserMutex itself.
HDC WindowDC(HWND hwnd, bool whole)
{
    if (!hwnd)
        return ScreenDC();
    {
        Lock lock(UserMutex());
        Window* window = LookupWindow(hwnd);
        if (!window)
            return nullptr;
        if (!window->desktop)
            return MakeWindowDC(window, whole, nullptr);
    }
    return ScreenDC();
}

} // namespace

// Clips rc to the client box and ORs the result into the accumulated update region. It then
// recurses into visible children, moving the area into each child's client coordinates. For
// example, area {0,0,100,100} with a child whose client starts at (10,20) becomes {-10,-20,90,80},
// which the child clips to its own box. Only the bounding box of the part is passed down.
void Invalidate(Window* window, const RECT* rc, bool erase, bool children)
{
    // Hidden windows, windows with a hidden ancestor, and the desktop never gain an update region.
    if (!ReallyVisible(window) || window->desktop)
        return;
    RECT box = ClientBox(window);
    gdi::Region area(box);
    if (rc)
        area = gdi::Region::Combine(area, gdi::Region(*rc), RGN_AND);
    if (area.Empty())
        return;
    window->update = gdi::Region::Combine(window->update, area, RGN_OR);
    if (erase)
        window->erase = true;
    WakeOwner(window);
    if (!children || (window->style & WS_CLIPCHILDREN))
        return;
    for (Window* child : window->children) {
        if (!child->Visible())
            continue;
        gdi::Region part = area;
        part.Offset(-child->client.left, -child->client.top);
        RECT partBox = part.Box();
        // Only what falls in the child's client area.
        Invalidate(child, &partBox, erase, true);
    }
}

// A null rc clears the whole update region. The erase flag is dropped only once nothing is left to
// paint.
void Validate(Window* window, const RECT* rc)
{
    if (!rc) {
        window->update.SetEmpty();
    } else {
        window->update = gdi::Region::Combine(window->update, gdi::Region(*rc), RGN_DIFF);
    }
    if (window->update.Empty())
        window->erase = false;
}

// Depth-first, pre-order search from the desktop. An invisible window is skipped together with its
// whole subtree. Returns the first window owned by threadId that has a non-empty update region
// and, when filter is set, matches it.
Window* WindowToPaint(DWORD threadId, HWND filter)
{
    struct Walk {
        static Window* Find(Window* w, DWORD threadId, HWND filter)
        {
            for (Window* child : w->children) {
                if (!child->Visible())
                    continue;
                if (child->threadId == threadId && !child->update.Empty() && (!filter || filter == child->hwnd))
                    return child;
                if (Window* found = Find(child, threadId, filter))
                    return found;
            }
            return nullptr;
        }
    };
    return Walk::Find(Desktop(), threadId, filter);
}

void MarkDrawn(Window*)
{
    g_drawn.store(true, std::memory_order_release);
}

// Draws into the top-level window's driver surface. When there is no driver window or no driver
// surface, it falls back to a private 1x1 32-bit surface, whose drawing reaches no screen.
// Coordinates are relative to the top-level window's screen rectangle. For example, a top-level
// window at (100,50) and a client area at screen (120,80) give origin (20,30).
HDC MakeWindowDC(Window* window, bool whole, const gdi::Region* paint)
{
    Window* top = TopLevelOf(window);
    gdi::DCTarget target;
    DisplayDriver* driver = top->hasDriverWindow ? Display() : nullptr;
    target.surface = driver ? driver->WindowSurface(top->hwnd) : nullptr;
    if (!target.surface)
        target.surface = gdi::NewSurface(1, 1, 32, true);
    if (!target.surface) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    RECT topRect = ScreenRect(top);
    RECT area = whole ? ScreenRect(window) : ScreenClient(window);
    auto toSurface = [&](RECT rc) {
        return RECT { rc.left - topRect.left, rc.top - topRect.top, rc.right - topRect.left, rc.bottom - topRect.top };
    };
    target.origin = POINT { area.left - topRect.left, area.top - topRect.top };
    target.hwnd = window->hwnd;

    // The visible region stays empty when the window or any ancestor is hidden, so everything
    // drawn is clipped away.
    auto visible = std::make_shared<gdi::Region>();
    if (ReallyVisible(window)) {
        gdi::Region vis(toSurface(area));
        // Clips to the client area of every ancestor below the desktop, and applies the shape of
        // each window on the chain, including this one.
        for (Window* w = window; w && !w->desktop; w = w->parent) {
            if (w != window)
                vis = gdi::Region::Combine(vis, gdi::Region(toSurface(ScreenClient(w))), RGN_AND);
            if (const gdi::Region* shape = ShapeOf(w)) {
                gdi::Region s = *shape;
                RECT rc = toSurface(ScreenRect(w));
                s.Offset(rc.left, rc.top);
                vis = gdi::Region::Combine(vis, s, RGN_AND);
            }
        }
        // Children are cut out only for client DCs; a whole-window DC still covers them.
        if (!whole && (window->style & WS_CLIPCHILDREN))
            for (Window* child : window->children)
                if (child->Visible())
                    vis = gdi::Region::Combine(vis, gdi::Region(toSurface(ScreenRect(child))), RGN_DIFF);
        // Siblings earlier in the parent's list lie above this window, so only those before it are
        // removed.
        if (window->Child() && (window->style & WS_CLIPSIBLINGS) && window->parent) {
            for (Window* sibling : window->parent->children) {
                if (sibling == window)
                    break;
                if (sibling->Visible())
                    vis = gdi::Region::Combine(vis, gdi::Region(toSurface(ScreenRect(sibling))), RGN_DIFF);
            }
        }
        // paint is in client coordinates; it is shifted into surface coordinates before
        // intersecting.
        if (paint) {
            gdi::Region p = *paint;
            RECT client = toSurface(ScreenClient(window));
            p.Offset(client.left, client.top);
            vis = gdi::Region::Combine(vis, p, RGN_AND);
        }
        *visible = vis;
    }
    target.visible = visible;
    HDC hdc = gdi::NewTargetDC(gdi::DC::Type::Window, target);
    if (hdc) {
        // Counted only when a DC was actually created; ReleaseDC subtracts one for each window DC
        // it destroys.
        g_windowDCs.fetch_add(1, std::memory_order_relaxed);
        g_drawn.store(true, std::memory_order_release);
    }
    return hdc;
}

// Without a display driver nothing is flushed. If anything was drawn since the last flush, or
// window DCs are still outstanding, each visible top-level driver window reports its whole surface
// as changed. Outstanding DCs keep causing these reports on every flush until they are released.
void FlushDisplay()
{
    DisplayDriver* driver = Display();
    if (!driver)
        return;
    bool drawn = g_drawn.exchange(false, std::memory_order_acq_rel);
    if (drawn || g_windowDCs.load(std::memory_order_relaxed) > 0) {
        Lock lock(UserMutex());
        for (Window* top : Desktop()->children)
            if (top->hasDriverWindow && top->Visible())
                driver->SurfaceChanged(
                    top->hwnd, RECT { 0, 0, top->rect.right - top->rect.left, top->rect.bottom - top->rect.top });
    }
    driver->Flush();
}

} // namespace torvane::platform::user

using namespace torvane::platform;
using namespace torvane::platform::user;

extern "C" {

HDC WINAPI GetDC(HWND hWnd)
{
    return WindowDC(hWnd, false);
}

HDC WINAPI GetWindowDC(HWND hWnd)
{
    return WindowDC(hWnd, true);
}

// Memory DCs and unknown handles are refused with 0. Screen DCs are destroyed without touching the
// window-DC count.
int WINAPI ReleaseDC(HWND, HDC hDC)
{
    std::lock_guard<std::recursive_mutex> lock(gdi::GdiMutex());
    auto dc = Reference<gdi::DC>(hDC);
    if (!dc || dc->type == gdi::DC::Type::Memory)
        return 0;
    bool window = dc->type == gdi::DC::Type::Window;
    gdi::Destroy(dc.get());
    if (window) {
        g_windowDCs.fetch_sub(1, std::memory_order_relaxed);
        g_drawn.store(true, std::memory_order_release);
    }
    return 1;
}

// A null hWnd invalidates every top-level window in full, ignoring lpRect.
BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase)
{
    Lock lock(UserMutex());
    if (!hWnd) {
        for (Window* top : Desktop()->children)
            Invalidate(top, nullptr, bErase != FALSE, true);
        return TRUE;
    }
    Window* window = LookupWindow(hWnd);
    if (!window)
        return FALSE;
    Invalidate(window, lpRect, bErase != FALSE, true);
    return TRUE;
}

BOOL WINAPI ValidateRect(HWND hWnd, const RECT* lpRect)
{
    Lock lock(UserMutex());
    Window* window = LookupWindow(hWnd);
    if (!window)
        return FALSE;
    Validate(window, lpRect);
    return TRUE;
}

// Reports only the bounding box of the update region; the erase argument is ignored.
BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL)
{
    Lock lock(UserMutex());
    Window* window = LookupWindow(hWnd);
    if (!window)
        return FALSE;
    if (lpRect)
        *lpRect = window->update.Empty() ? RECT {} : window->update.Box();
    return window->update.Empty() ? FALSE : TRUE;
}

// Collects the handles in pre-order under the lock, so parents come before children. It then sends
// WM_PAINT without the lock, looking each handle up again, because a paint handler may destroy or
// hide windows.
BOOL WINAPI UpdateWindow(HWND hWnd)
{
    std::vector<HWND> order;
    {
        Lock lock(UserMutex());
        Window* window = LookupWindow(hWnd);
        if (!window)
            return FALSE;
        struct Walk {
            static void Add(Window* w, std::vector<HWND>& out)
            {
                out.push_back(w->hwnd);
                for (Window* child : w->children)
                    Add(child, out);
            }
        };
        Walk::Add(window, order);
    }
    for (HWND hwnd : order) {
        bool due;
        {
            Lock lock(UserMutex());
            Window* window = LookupWindow(hwnd);
            due = window && ReallyVisible(window) && !window->update.Empty();
        }
        if (due)
            SendMessageA(hwnd, WM_PAINT, 0, 0);
    }
    return TRUE;
}

// Takes and clears the update region and erase flag under the lock, so invalidations made while
// painting build up for the next pass. The DC is clipped to the taken region. fErase ends up TRUE
// when WM_ERASEBKGND returns zero; without a DC, no erase message is sent.
HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint)
{
    if (!lpPaint) {
        TORVANE_WARN("no PAINTSTRUCT");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool erase;
    HDC hdc;
    gdi::Region update;
    {
        Lock lock(UserMutex());
        Window* window = LookupWindow(hWnd);
        if (!window)
            return nullptr;
        update = window->update;
        erase = window->erase;
        window->update.SetEmpty();
        window->erase = false;
        hdc = MakeWindowDC(window, false, &update);
    }
    *lpPaint = PAINTSTRUCT {};
    lpPaint->hdc = hdc;
    lpPaint->rcPaint = update.Empty() ? RECT {} : update.Box();
    if (hdc && erase)
        lpPaint->fErase = SendMessageA(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) ? FALSE : TRUE;
    return hdc;
}

BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint)
{
    if (!lpPaint || !lpPaint->hdc)
        return FALSE;
    ReleaseDC(hWnd, lpPaint->hdc);
    return TRUE;
}

// The window takes the region handle, and its contents are copied into shapeRegion. A null hRgn
// clears the shape, and an invalid handle returns 0 with nothing changed. The previous handle is
// deleted after the lock is released, and only when it differs from the new one.
int WINAPI SetWindowRgn(HWND hWnd, HRGN hRgn, BOOL bRedraw)
{
    HRGN old = nullptr;
    {
        Lock lock(UserMutex());
        Window* window = LookupWindow(hWnd);
        if (!window)
            return 0;
        gdi::Region shape;
        if (hRgn) {
            auto region = Reference<gdi::RegionObject>(hRgn);
            if (!region)
                return 0;
            shape = region->region;
        }
        old = window->shape;
        window->shape = hRgn;
        window->shapeRegion = shape;
        if (window->hasDriverWindow)
            if (DisplayDriver* driver = Display())
                driver->SetWindowShape(hWnd, hRgn ? &shape : nullptr);
        if (bRedraw) {
            Invalidate(window, nullptr, true, true);
            if (window->Child() && window->parent) {
                // window->rect is in the parent's client coordinates, which is what Invalidate on
                // the parent expects.
                RECT rc = window->rect;
                Invalidate(window->parent, &rc, true, false);
            }
        }
        MarkDrawn(window);
    }
    if (old && old != hRgn)
        DeleteObject(old);
    return 1;
}

int WINAPI GetWindowRgn(HWND hWnd, HRGN hRgn)
{
    Lock lock(UserMutex());
    Window* window = LookupWindow(hWnd);
    // Fails with ERROR when the window has no shape; otherwise it copies the shape into the
    // caller's region.
    if (!window || !window->shape || !hRgn)
        return ERROR;
    return CombineRgn(hRgn, window->shape, nullptr, RGN_COPY);
}

BOOL WINAPI SetLayeredWindowAttributes(HWND hwnd, COLORREF crKey, BYTE bAlpha, DWORD dwFlags)
{
    Lock lock(UserMutex());
    Window* window = LookupWindow(hwnd);
    if (!window)
        return FALSE;
    // Accepts only windows with WS_EX_LAYERED, and only flags made of LWA_ALPHA and LWA_COLORKEY.
    if (!(window->exStyle & WS_EX_LAYERED) || (dwFlags & ~static_cast<DWORD>(LWA_ALPHA | LWA_COLORKEY))) {
        TORVANE_WARN(
            "%p: %s", static_cast<void*>(hwnd), window->exStyle & WS_EX_LAYERED ? "flags refused" : "not layered");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // layeredShown marks the attributes as set. Until then, WindowAtPoint skips the window and
    // SyncDriverWindow tells the driver it is not shown.
    window->layeredShown = true;
    window->layeredKey = crKey;
    window->layeredAlpha = bAlpha;
    window->layeredFlags = dwFlags;
    SyncDriverWindow(window);
    return TRUE;
}

BOOL WINAPI GetLayeredWindowAttributes(HWND hwnd, COLORREF* pcrKey, BYTE* pbAlpha, DWORD* pdwFlags)
{
    Lock lock(UserMutex());
    Window* window = LookupWindow(hwnd);
    if (!window)
        return FALSE;
    if (!(window->exStyle & WS_EX_LAYERED) || !window->layeredShown) {
        TORVANE_WARN("%p has no layered attributes", static_cast<void*>(hwnd));
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (pcrKey)
        *pcrKey = window->layeredKey;
    if (pbAlpha)
        *pbAlpha = window->layeredAlpha;
    if (pdwFlags)
        *pdwFlags = window->layeredFlags;
    return TRUE;
}

} // extern "C"
