// Geometry and z-order: showing, moving and stacking windows, coordinates,
// and which window lies under a point.
#include "Internal.h"

namespace torvane::platform::user
{

namespace
{

// Half-open test: rect {0,0,10,10} contains (9,9) but not (10,10).
bool InRect(const RECT& rc, POINT pt)
{
    return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}

RECT Offset(RECT rc, int dx, int dy)
{
    return RECT { rc.left + dx, rc.top + dy, rc.right + dx, rc.bottom + dy };
}

// Whether a top-level window's pixels are on the screen at a point: inside
// its shape, and shown if layered.
bool ShapeHas(const Window* window, POINT pt)
{
    // The shape region is relative to this rectangle's top-left corner, hence the subtraction
    // below.
    RECT rc = ScreenRect(window);
    if (!InRect(rc, pt))
        return false;
    if (window->shape && !window->shapeRegion.Contains(pt.x - rc.left, pt.y - rc.top))
        return false;
    return true;
}

// Requires a parent and removes only the first occurrence of the window.
void Unlink(Window* window)
{
    auto& list = window->parent->children;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it == window) {
            list.erase(it);
            return;
        }
    }
}

// Puts a window in its parent's list after insertAfter (HWND_TOP,
// HWND_BOTTOM, HWND_TOPMOST, HWND_NOTOPMOST or a sibling), keeping the
// topmost band of top-level windows above the others (lock held).
void Restack(Window* window, HWND insertAfter)
{
    // The list runs front to back, so index 0 is the frontmost window and HWND_TOP inserts at the
    // start of the window's band. For a child window, HWND_TOPMOST and HWND_NOTOPMOST change no
    // flag and also insert at the front.
    auto& list = window->parent->children;
    bool topLevel = window->TopLevel();
    if (topLevel && insertAfter == HWND_TOPMOST)
        window->exStyle |= WS_EX_TOPMOST;
    else if (topLevel && insertAfter == HWND_NOTOPMOST)
        window->exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
    Window* after = nullptr;
    if (insertAfter != HWND_TOP && insertAfter != HWND_BOTTOM && insertAfter != HWND_TOPMOST
        && insertAfter != HWND_NOTOPMOST) {
        after = LookupWindow(insertAfter);
        // An unknown handle, a non-sibling, or the window itself leaves the list untouched,
        // because the return comes before Unlink.
        if (!after || after->parent != window->parent || after == window)
            return;
    }
    Unlink(window);
    // Example: [T1, T2, A, B] with T1 and T2 topmost gives firstPlain at index 2. A plain window
    // sent to HWND_TOP lands at index 2, and a topmost window sent to HWND_BOTTOM also lands at
    // index 2. A sibling target puts the window just after that sibling, then clamps it into the
    // window's own band.
    bool topmost = topLevel && (window->exStyle & WS_EX_TOPMOST);
    auto bandStart = list.begin();
    auto bandEnd = list.end();
    if (topLevel) {
        // [begin, firstPlain) is the topmost band.
        auto firstPlain = list.begin();
        while (firstPlain != list.end() && ((*firstPlain)->exStyle & WS_EX_TOPMOST))
            ++firstPlain;
        if (topmost)
            bandEnd = firstPlain;
        else
            bandStart = firstPlain;
    }
    auto at = bandStart;
    if (insertAfter == HWND_BOTTOM) {
        at = bandEnd;
    } else if (after) {
        for (auto it = list.begin(); it != list.end(); ++it)
            if (*it == after)
                at = it + 1;
        if (at < bandStart)
            at = bandStart;
        if (at > bandEnd)
            at = bandEnd;
    }
    list.insert(at, window);
}

} // namespace

// Each client rectangle is stored relative to its parent's client area, so the offsets are summed
// up to the desktop. For example, a top-level client.left of 8 and a child client.left of 5 give
// 13.
POINT ClientOrigin(const Window* window)
{
    POINT pt { window->client.left, window->client.top };
    for (const Window* p = window->parent; p && !p->desktop; p = p->parent) {
        pt.x += p->client.left;
        pt.y += p->client.top;
    }
    return pt;
}

// A top-level window's rect is already in screen coordinates, because the desktop contributes
// origin (0,0).
RECT ScreenRect(const Window* window)
{
    if (window->desktop || !window->parent)
        return window->rect;
    POINT origin = ClientOrigin(window->parent);
    if (window->parent->desktop)
        origin = POINT { 0, 0 };
    return Offset(window->rect, origin.x, origin.y);
}

RECT ScreenClient(const Window* window)
{
    if (window->desktop || !window->parent)
        return window->client;
    POINT origin = window->parent->desktop ? POINT { 0, 0 } : ClientOrigin(window->parent);
    return Offset(window->client, origin.x, origin.y);
}

// A top-level window, or the desktop itself, is returned unchanged.
Window* TopLevelOf(Window* window)
{
    while (window->parent && !window->parent->desktop)
        window = window->parent;
    return window;
}

// Requires every window below the desktop to be visible, and returns false when the chain ends at
// null without reaching the desktop.
bool ReallyVisible(const Window* window)
{
    for (; window && !window->desktop; window = window->parent)
        if (!window->Visible())
            return false;
    return window != nullptr;
}

// Unlike ReallyVisible, this returns true for a chain that never reaches the desktop.
bool ReallyEnabled(const Window* window)
{
    for (; window && !window->desktop; window = window->parent)
        if (window->style & WS_DISABLED)
            return false;
    return true;
}

// The first eligible top-level window in list order is the frontmost at the point. Message-only
// and hidden windows are skipped, as are layered windows that are transparent or have no
// attributes yet. The search then descends through children; a point on a window's non-client area
// returns that window.
Window* WindowAtPoint(POINT pt)
{
    Window* found = nullptr;
    for (Window* top : Desktop()->children) {
        if (top->messageOnly || !top->Visible())
            continue;
        if ((top->exStyle & WS_EX_LAYERED) && (!top->layeredShown || (top->exStyle & WS_EX_TRANSPARENT)))
            continue;
        if (ShapeHas(top, pt)) {
            found = top;
            break;
        }
    }
    if (!found)
        return nullptr;
    // Down through the children under the point; a disabled child leaves
    // the point to its parent.
    for (;;) {
        if (!InRect(ScreenClient(found), pt))
            return found;
        Window* next = nullptr;
        for (Window* child : found->children) {
            if (!child->Visible() || !InRect(ScreenRect(child), pt))
                continue;
            if (child->shape) {
                RECT rc = ScreenRect(child);
                if (!child->shapeRegion.Contains(pt.x - rc.left, pt.y - rc.top))
                    continue;
            }
            next = child;
            break;
        }
        if (!next || (next->style & WS_DISABLED))
            return found;
        found = next;
    }
}

// Returns the nearest sibling in front of the window that has a driver window, or null when none
// is in front.
HWND WindowAbove(const Window* window)
{
    const auto& list = window->parent->children;
    HWND above = nullptr;
    for (const Window* w : list) {
        if (w == window)
            return above;
        if (w->hasDriverWindow)
            above = w->hwnd;
    }
    return above;
}

// A layered window is reported as not shown until its attributes are set. Non-layered windows pass
// flags 0.
void SyncDriverWindow(Window* window)
{
    if (!window->hasDriverWindow)
        return;
    DisplayDriver* driver = Display();
    if (!driver)
        return;
    driver->SetWindowPos(window->hwnd, WindowAbove(window), ScreenRect(window), window->Visible());
    driver->SetLayered(window->hwnd, !(window->exStyle & WS_EX_LAYERED) || window->layeredShown, window->layeredKey,
        window->layeredAlpha, (window->exStyle & WS_EX_LAYERED) ? window->layeredFlags : 0);
}

} // namespace torvane::platform::user

using namespace torvane::platform;
using namespace torvane::platform::user;

extern "C" {

// Fills defaulted fields under the lock, then sends WM_WINDOWPOSCHANGING unlocked so the handler
// can edit pos. Each later locked step checks Alive, because handlers may destroy the window.
// WM_NCCALCSIZE derives the client rectangle. The change is committed and restacked, then
// repainting, activation and WM_WINDOWPOSCHANGED follow.
BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags)
{
    WindowRef window(hWnd);
    if (!window)
        return FALSE;
    if (window->desktop) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    WINDOWPOS pos { hWnd, hWndInsertAfter, X, Y, cx, cy, uFlags };
    {
        Lock lock(UserMutex());
        if (pos.flags & SWP_NOMOVE) {
            pos.x = window->rect.left;
            pos.y = window->rect.top;
        }
        if (pos.flags & SWP_NOSIZE) {
            pos.cx = window->rect.right - window->rect.left;
            pos.cy = window->rect.bottom - window->rect.top;
        }
        // Drops redundant requests: showing a visible window, or hiding a hidden one, is ignored.
        if (window->Visible())
            pos.flags &= ~static_cast<UINT>(SWP_SHOWWINDOW);
        else
            pos.flags &= ~static_cast<UINT>(SWP_HIDEWINDOW);
    }
    if (!(pos.flags & SWP_NOSENDCHANGING))
        SendMessageA(hWnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    if (pos.cx < 0)
        pos.cx = 0;
    if (pos.cy < 0)
        pos.cy = 0;

    RECT oldRect {};
    RECT newRect { pos.x, pos.y, pos.x + pos.cx, pos.y + pos.cy };
    bool sized = false, moved = false;
    {
        Lock lock(UserMutex());
        if (!Alive(window.get()))
            return FALSE;
        oldRect = window->rect;
        sized = (newRect.right - newRect.left) != (oldRect.right - oldRect.left)
            || (newRect.bottom - newRect.top) != (oldRect.bottom - oldRect.top);
        moved = newRect.left != oldRect.left || newRect.top != oldRect.top;
        // Flags are recomputed from the real change, so a resize to the same size reports
        // SWP_NOSIZE.
        if (!sized)
            pos.flags |= SWP_NOSIZE;
        if (!moved)
            pos.flags |= SWP_NOMOVE;
    }
    RECT client = window->client;
    if (sized || moved || (pos.flags & SWP_FRAMECHANGED)) {
        client = newRect;
        // The handler shrinks the new window rectangle to the client area. If no handler changes
        // it, the client area equals the window rectangle.
        SendMessageA(hWnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&client));
    }

    bool showing = (pos.flags & SWP_SHOWWINDOW) != 0;
    bool hiding = (pos.flags & SWP_HIDEWINDOW) != 0;
    {
        Lock lock(UserMutex());
        if (!Alive(window.get()))
            return FALSE;
        window->rect = newRect;
        window->client = client;
        if (showing)
            window->style |= WS_VISIBLE;
        if (hiding)
            window->style &= ~static_cast<DWORD>(WS_VISIBLE);
        if (!(pos.flags & SWP_NOZORDER))
            Restack(window.get(), pos.hwndInsertAfter);
        // Every top-level sibling is re-synced, because restacking one changes WindowAbove for the
        // others.
        if (window->TopLevel())
            for (Window* top : window->parent->children)
                SyncDriverWindow(top);
        Window* parent = window->parent;
        // What shows anew gets painted; a child that moves uncovers its parent.
        if (!(pos.flags & SWP_NOREDRAW)) {
            if (showing || sized || (window->Child() && moved))
                Invalidate(window.get(), nullptr, true, true);
            // The old rectangle is in the parent's client coordinates; only the parent is
            // invalidated, not its other children.
            if (window->Child() && parent && (hiding || sized || moved)) {
                RECT uncovered = oldRect;
                Invalidate(parent, &uncovered, true, false);
            }
        }
    }
    if (showing && !(pos.flags & SWP_NOACTIVATE)) {
        bool activate;
        {
            Lock lock(UserMutex());
            activate = window->TopLevel() && !(window->exStyle & WS_EX_NOACTIVATE) && !window->messageOnly;
        }
        if (activate)
            Activate(hWnd, false);
    }
    if (hiding) {
        bool lostActive;
        {
            Lock lock(UserMutex());
            lostActive = Input().active == hWnd;
        }
        if (lostActive) {
            // The next visible top-level window of the thread takes over.
            HWND next = nullptr;
            {
                Lock lock(UserMutex());
                // Desktop children run front to back, so the frontmost eligible window wins; if
                // there is none, Activate receives null.
                for (Window* top : Desktop()->children)
                    if (top != window.get() && top->Visible() && top->threadId == window->threadId
                        && !(top->exStyle & WS_EX_NOACTIVATE) && !top->messageOnly) {
                        next = top->hwnd;
                        break;
                    }
            }
            Activate(next, false);
        }
    }
    {
        Lock lock(UserMutex());
        // Clears SWP_NOSIZE and SWP_NOMOVE once, on the first call that finds the window visible
        // with needSize set, so WM_WINDOWPOSCHANGED reports both.
        if (Alive(window.get()) && window->needSize && window->Visible()) {
            window->needSize = false;
            pos.flags &= ~static_cast<UINT>(SWP_NOSIZE | SWP_NOMOVE);
        }
    }
    SendMessageA(hWnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    return TRUE;
}

// Any command other than SW_HIDE shows the window. Nothing happens when visibility would not
// change, and the previous visibility is returned. Non-activating commands also leave the z-order
// alone.
BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow)
{
    bool wasVisible;
    {
        Lock lock(UserMutex());
        Window* window = LookupWindow(hWnd);
        if (!window)
            return FALSE;
        wasVisible = window->Visible();
    }
    bool show = nCmdShow != SW_HIDE;
    if (show == wasVisible)
        return wasVisible ? TRUE : FALSE;
    SendMessageA(hWnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    UINT flags = SWP_NOSIZE | SWP_NOMOVE | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
    bool activate = show && nCmdShow != SW_SHOWNOACTIVATE && nCmdShow != SW_SHOWNA && nCmdShow != SW_SHOWMINNOACTIVE
        && nCmdShow != SW_MINIMIZE;
    if (!activate)
        flags |= SWP_NOACTIVATE | SWP_NOZORDER;
    SetWindowPos(hWnd, HWND_TOP, 0, 0, 0, 0, flags);
    return wasVisible ? TRUE : FALSE;
}

BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint)
{
    // The null insertAfter value is ignored because of SWP_NOZORDER.
    return SetWindowPos(
        hWnd, nullptr, X, Y, nWidth, nHeight, SWP_NOZORDER | SWP_NOACTIVATE | (bRepaint ? 0u : SWP_NOREDRAW));
}

BOOL WINAPI BringWindowToTop(HWND hWnd)
{
    return SetWindowPos(hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect)
{
    if (!lpRect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Lock lock(UserMutex());
    Window* window = LookupWindow(hWnd);
    if (!window)
        return FALSE;
    *lpRect = ScreenRect(window);
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect)
{
    if (!lpRect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Lock lock(UserMutex());
    Window* window = LookupWindow(hWnd);
    if (!window)
        return FALSE;
    *lpRect = RECT { 0, 0, window->client.right - window->client.left, window->client.bottom - window->client.top };
    return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint)
{
    if (!lpPoint) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Lock lock(UserMutex());
    Window* window = LookupWindow(hWnd);
    if (!window)
        return FALSE;
    RECT client = ScreenClient(window);
    lpPoint->x += client.left;
    lpPoint->y += client.top;
    return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint)
{
    if (!lpPoint) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Lock lock(UserMutex());
    Window* window = LookupWindow(hWnd);
    if (!window)
        return FALSE;
    RECT client = ScreenClient(window);
    lpPoint->x -= client.left;
    lpPoint->y -= client.top;
    return TRUE;
}

// A null handle stands for the screen. The return value packs dx and dy as 16-bit values; for
// example, mapping from a client at (100,50) to one at (30,20) adds (70,30) and returns
// MAKELONG(70,30). ERROR_SUCCESS is set so a zero offset can be told apart from failure.
int WINAPI MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints)
{
    Lock lock(UserMutex());
    POINT from { 0, 0 }, to { 0, 0 };
    if (hWndFrom) {
        Window* window = LookupWindow(hWndFrom);
        if (!window)
            return 0;
        RECT client = ScreenClient(window);
        from = POINT { client.left, client.top };
    }
    if (hWndTo) {
        Window* window = LookupWindow(hWndTo);
        if (!window)
            return 0;
        RECT client = ScreenClient(window);
        to = POINT { client.left, client.top };
    }
    int dx = from.x - to.x, dy = from.y - to.y;
    for (UINT i = 0; lpPoints && i < cPoints; ++i) {
        lpPoints[i].x += dx;
        lpPoints[i].y += dy;
    }
    SetLastError(ERROR_SUCCESS);
    return MAKELONG(static_cast<WORD>(static_cast<SHORT>(dx)), static_cast<WORD>(static_cast<SHORT>(dy)));
}

HWND WINAPI WindowFromPoint(POINT Point)
{
    Lock lock(UserMutex());
    Window* window = WindowAtPoint(Point);
    return window ? window->hwnd : nullptr;
}

// pt is in the parent's client coordinates, the same space as each child's rect. Only direct
// children are checked, and the first match in list order wins. A point outside the client area
// gives null, and a point on no child gives the parent itself.
HWND WINAPI ChildWindowFromPointEx(HWND hwnd, POINT pt, UINT flags)
{
    Lock lock(UserMutex());
    Window* parent = LookupWindow(hwnd);
    if (!parent)
        return nullptr;
    RECT client { 0, 0, parent->client.right - parent->client.left, parent->client.bottom - parent->client.top };
    if (!InRect(client, pt))
        return nullptr;
    for (Window* child : parent->children) {
        if ((flags & CWP_SKIPINVISIBLE) && !child->Visible())
            continue;
        if ((flags & CWP_SKIPDISABLED) && (child->style & WS_DISABLED))
            continue;
        if ((flags & CWP_SKIPTRANSPARENT) && (child->exStyle & WS_EX_TRANSPARENT))
            continue;
        if (InRect(child->rect, pt))
            return child->hwnd;
    }
    return hwnd;
}

HWND WINAPI ChildWindowFromPoint(HWND hWndParent, POINT Point)
{
    return ChildWindowFromPointEx(hWndParent, Point, CWP_ALL);
}

} // extern "C"
