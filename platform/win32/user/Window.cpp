// Windows: creation and destruction with their messages in Windows' order,
// the window tree, window data, text, enumeration and the default window
// procedure.
#include <string.h>
#include <strings.h>

#include "Internal.h"
#include "shared/MessageQueue.h"
#include "shared/Trace.h"

TORVANE_TRACE_CHANNEL(user);

namespace torvane::platform::user
{

// One recursive mutex guards all window state. It is recursive so that a locked function can call
// another that also locks, as GetWindowLongA does with GetWindowLongPtrA.
std::recursive_mutex& UserMutex()
{
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}

// The pointer is borrowed and stays valid only while UserMutex is held. A miss sets
// ERROR_INVALID_WINDOW_HANDLE.
Window* LookupWindow(HWND hwnd)
{
    HandleObject* object = Handles().Find(hwnd, &IsA<Window>, false);
    if (!object)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return static_cast<Window*>(object);
}

Window* ReferenceWindow(HWND hwnd)
{
    HandleObject* object = Handles().Find(hwnd, &IsA<Window>, true);
    if (!object)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return static_cast<Window*>(object);
}

// Confirms the pointer is still the object registered under its handle. Callers use it after a
// SendMessageA, since a handler may have freed the window.
bool Alive(const Window* window)
{
    return window && Handles().Find(window->hwnd, &IsA<Window>, false) == window;
}

// Built once with an extra reference that nothing in this file releases, under the class name
// "#32769".
Window* Desktop()
{
    Lock lock(UserMutex());
    static Window* desktop = nullptr;
    if (!desktop) {
        auto* window = new Window;
        auto cls = std::make_shared<WindowClass>();
        cls->name = "#32769";
        window->cls = cls;
        window->desktop = true;
        window->style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
        window->created = true;
        window->AddRef(); // the process keeps it
        window->hwnd = static_cast<HWND>(Handles().Insert(window));
        desktop = window;
    }
    // Runs on every call, not only the first, so the desktop's rectangle follows the current
    // ScreenSize.
    SIZE size = ScreenSize();
    desktop->rect = RECT { 0, 0, size.cx, size.cy };
    desktop->client = desktop->rect;
    return desktop;
}

namespace
{

// Frame widths the non-client area takes, by style.
RECT NcInsets(DWORD style, DWORD exStyle)
{
    // Example: WS_OVERLAPPEDWINDOW has WS_THICKFRAME and the full caption, giving a border of 4
    // and a top of 4 + 23 = 27. WS_EX_CLIENTEDGE adds 2 on every side.
    RECT in {};
    int border = 0;
    if (style & WS_THICKFRAME)
        border = 4;
    else if (style & WS_DLGFRAME)
        border = 3;
    else if (style & WS_BORDER)
        border = 1;
    if (exStyle & WS_EX_CLIENTEDGE)
        border += 2;
    in.left = in.right = in.top = in.bottom = border;
    // WS_CAPTION is two bits, so the equality test is needed: WS_BORDER or WS_DLGFRAME on its own
    // gets no caption band.
    if ((style & WS_CAPTION) == WS_CAPTION)
        in.top += (exStyle & WS_EX_TOOLWINDOW) ? 17 : 23;
    return in;
}

// Sends WM_PARENTNOTIFY up the chain of parents, as far as children that
// do not refuse it.
void NotifyParents(HWND hwnd, UINT event)
{
    // The lock is released before each send. The walk stops at a window that is not a child, opts
    // out with WS_EX_NOPARENTNOTIFY, or whose parent is the desktop. wParam carries the id of the
    // child at the current level, while lParam always carries the original window.
    HWND child = hwnd;
    for (;;) {
        HWND parent = nullptr;
        LONG_PTR id = 0;
        {
            Lock lock(UserMutex());
            Window* window = LookupWindow(child);
            if (!window || !window->Child() || (window->exStyle & WS_EX_NOPARENTNOTIFY) || !window->parent
                || window->parent->desktop)
                return;
            parent = window->parent->hwnd;
            id = window->id;
        }
        SendMessageA(parent, WM_PARENTNOTIFY, MAKEWPARAM(event, static_cast<WORD>(id)), reinterpret_cast<LPARAM>(hwnd));
        child = parent;
    }
}

// Removes the window from its parent's list by pointer and clears the link. It does nothing for a
// window with no parent.
void Unlink(Window* window)
{
    if (!window->parent)
        return;
    auto& list = window->parent->children;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it == window) {
            list.erase(it);
            break;
        }
    }
    window->parent = nullptr;
}

// Sends WM_DESTROY to a window and then to its children, parents first.
void SendDestroy(HWND hwnd)
{
    SendMessageA(hwnd, WM_DESTROY, 0, 0);
    // The child handles are copied so the sends happen without the lock, because handlers may
    // create or destroy windows. The destroying flag skips a child that is already being
    // destroyed, for example one a handler destroyed from the parent's WM_DESTROY.
    std::vector<HWND> children;
    {
        Lock lock(UserMutex());
        Window* window = LookupWindow(hwnd);
        if (!window)
            return;
        for (Window* child : window->children)
            children.push_back(child->hwnd);
    }
    for (HWND child : children) {
        {
            Lock lock(UserMutex());
            Window* window = LookupWindow(child);
            if (!window || window->destroying)
                continue;
            window->destroying = true;
        }
        SendDestroy(child);
    }
}

// Takes a window out of every table and frees what it holds (lock held).
void Free(Window* window)
{
    // The order is: drop timers, clear owner links that point here so no top-level window keeps a
    // dangling owner, destroy the driver window and the shape region, unlink from the parent,
    // count down the class, and finally remove the handle and release the table's reference.
    ForgetWindow(window);
    KillWindowTimers(window->hwnd);
    for (Window* top : Desktop()->children)
        if (top->owner == window)
            top->owner = nullptr;
    if (window->hasDriverWindow)
        if (DisplayDriver* driver = Display())
            driver->DestroyWindow(window->hwnd);
    if (window->shape) {
        DeleteObject(window->shape);
        window->shape = nullptr;
    }
    Unlink(window);
    if (window->cls)
        --window->cls->windows;
    if (HandleObject* handle = Handles().Remove(window->hwnd, &IsA<Window>))
        handle->Release();
}

// Destroys the children (they get WM_NCDESTROY first), then the window.
void FreeTree(HWND hwnd, bool notify)
{
    // Destroys in post-order, so children are freed depth-first before their parent. With notify
    // false no WM_NCDESTROY is sent, which is the case for a thread that has ended.
    std::vector<HWND> children;
    {
        Lock lock(UserMutex());
        Window* window = LookupWindow(hwnd);
        if (!window)
            return;
        for (Window* child : window->children)
            children.push_back(child->hwnd);
    }
    for (HWND child : children)
        FreeTree(child, notify);
    // Tested empty when the handle is already gone, for example because a child's handler
    // destroyed the window.
    WindowRef window(hwnd);
    if (!window)
        return;
    if (notify && window->created)
        SendMessageA(hwnd, WM_NCDESTROY, 0, 0);
    Lock lock(UserMutex());
    // The WM_NCDESTROY handler may itself have destroyed the window, so it is checked again under
    // the lock.
    if (Alive(window.get())) {
        // Children made while WM_NCDESTROY ran go with it.
        while (!window->children.empty())
            Free(window->children.front());
        Free(window.get());
    }
}

// Works in screen coordinates. It checks outside the window, then the client area, then the
// 4-pixel thick frame (corners before edges), then the caption band, and calls everything else
// border. For a rect of {0,0,200,100} with a thick frame and caption, (1,1) is HTTOPLEFT and
// (100,10) is HTCAPTION, since 10 < 27.
LRESULT HitTest(Window* window, POINT pt)
{
    RECT rc = ScreenRect(window);
    if (pt.x < rc.left || pt.x >= rc.right || pt.y < rc.top || pt.y >= rc.bottom)
        return HTNOWHERE;
    RECT client = ScreenClient(window);
    if (pt.x >= client.left && pt.x < client.right && pt.y >= client.top && pt.y < client.bottom)
        return HTCLIENT;
    RECT in = NcInsets(window->style, window->exStyle);
    int frame = (window->style & WS_THICKFRAME) ? 4 : 0;
    if (frame) {
        bool left = pt.x < rc.left + frame, right = pt.x >= rc.right - frame;
        bool top = pt.y < rc.top + frame, bottom = pt.y >= rc.bottom - frame;
        if (top)
            return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
        if (bottom)
            return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
        if (left)
            return HTLEFT;
        if (right)
            return HTRIGHT;
    }
    if ((window->style & WS_CAPTION) == WS_CAPTION && pt.y < rc.top + in.top)
        return HTCAPTION;
    return HTBORDER;
}

// Edge and corner hits get the matching resize cursor. Every other code, HTCAPTION included, gets
// the arrow.
HCURSOR SizeCursor(LRESULT hit)
{
    switch (hit) {
    case HTLEFT:
    case HTRIGHT: return LoadCursorA(nullptr, IDC_SIZEWE);
    case HTTOP:
    case HTBOTTOM: return LoadCursorA(nullptr, IDC_SIZENS);
    case HTTOPLEFT:
    case HTBOTTOMRIGHT: return LoadCursorA(nullptr, IDC_SIZENWSE);
    case HTTOPRIGHT:
    case HTBOTTOMLEFT: return LoadCursorA(nullptr, IDC_SIZENESW);
    default: return LoadCursorA(nullptr, IDC_ARROW);
    }
}

// The two GWLP_ indices stored as fields. A null result tells the caller the index is neither of
// them.
LONG_PTR* LongSlot(Window* window, int index)
{
    switch (index) {
    case GWLP_ID: return &window->id;
    case GWLP_USERDATA: return &window->userData;
    default: return nullptr;
    }
}

} // namespace

// The procedure is read under the lock, but called without it so the handler may re-enter. A null
// procedure falls back to DefWindowProcA.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    WNDPROC proc = nullptr;
    {
        Lock lock(UserMutex());
        Window* window = LookupWindow(hwnd);
        if (!window)
            return 0;
        proc = window->proc;
    }
    return proc ? proc(hwnd, msg, wParam, lParam) : DefWindowProcA(hwnd, msg, wParam, lParam);
}

void DestroyThreadWindows(DWORD threadId)
{
    // Only the thread's top-level windows are collected; their descendants are freed through
    // FreeTree. The thread's timers, window and thread ones alike, are dropped afterwards under
    // the lock.
    std::vector<HWND> windows;
    {
        Lock lock(UserMutex());
        for (Window* top : Desktop()->children)
            if (top->threadId == threadId)
                windows.push_back(top->hwnd);
    }
    // Nothing can be sent to a thread that has ended.
    for (HWND hwnd : windows)
        FreeTree(hwnd, false);
    Lock lock(UserMutex());
    KillThreadTimers(threadId);
}

} // namespace torvane::platform::user

using namespace torvane::platform;
using namespace torvane::platform::user;

extern "C" {

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
    int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam)
{
    HWND hwnd = nullptr;
    RECT rect {};
    bool child = (dwStyle & WS_CHILD) != 0;
    // A thread that makes a window has a message queue from then on, so
    // messages posted to the window before the thread first reads arrive.
    CurrentQueue();
    // Everything that touches shared state happens under one lock: class lookup, parent and owner,
    // the display, the object, its handle, its tree position and its driver window. All messages
    // are sent after the lock is released.
    try {
        Lock lock(UserMutex());
        auto cls = FindClass(lpClassName);
        if (!cls) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        Window* parent = Desktop();
        Window* owner = nullptr;
        bool messageOnly = hWndParent == HWND_MESSAGE;
        // A non-child with a given parent is made owned by that window's top-level ancestor.
        // Passing the desktop gives no owner.
        if (hWndParent && !messageOnly) {
            Window* given = LookupWindow(hWndParent);
            if (!given)
                return nullptr;
            if (child)
                parent = given;
            else if (!given->desktop)
                owner = TopLevelOf(given);
        } else if (child && !messageOnly) {
            SetLastError(ERROR_TLW_WITH_WSCHILD);
            return nullptr;
        }
        // A message-only window hangs under the desktop as a top-level window, but it never opens
        // the display or gets a driver window.
        if (messageOnly)
            child = false;
        bool topLevel = parent->desktop;
        DisplayDriver* driver = nullptr;
        if (topLevel && !messageOnly) {
            driver = Display();
            if (!driver)
                return nullptr; // the display's error stands
        }

        // Where CW_USEDEFAULT puts an overlapped window; other windows get 0.
        bool overlapped = topLevel && !(dwStyle & WS_POPUP);
        // Only X and nWidth are checked, so Y and nHeight are overwritten too. An overlapped
        // window with all four set to default gets {40, 40, 680, 520}.
        if (X == CW_USEDEFAULT) {
            X = overlapped ? 40 : 0;
            Y = overlapped ? 40 : 0;
        }
        if (nWidth == CW_USEDEFAULT) {
            nWidth = overlapped ? 640 : 0;
            nHeight = overlapped ? 480 : 0;
        }
        if (nWidth < 0)
            nWidth = 0;
        if (nHeight < 0)
            nHeight = 0;
        // Overlapped windows always get a caption, so their client area loses a caption band in
        // WM_NCCALCSIZE.
        if (overlapped)
            dwStyle |= WS_CLIPSIBLINGS | WS_CAPTION;

        // The thread's record takes its sent messages and input.
        CurrentThreadState();
        auto* window = new Window;
        window->cls = cls;
        // WS_VISIBLE is held back so the window stays hidden through the creation messages.
        // ShowWindow at the end sets it.
        window->style = dwStyle & ~static_cast<DWORD>(WS_VISIBLE);
        window->exStyle = dwExStyle;
        window->proc = cls->proc;
        window->instance = hInstance;
        window->id = reinterpret_cast<LONG_PTR>(hMenu);
        // The class's extra bytes start zeroed. The index checks in Get/SetWindowLong are bounded
        // by this size.
        window->extra.assign(static_cast<size_t>(cls->wndExtra), 0);
        window->threadId = GetCurrentThreadId();
        window->messageOnly = messageOnly;
        window->owner = owner;
        window->rect = RECT { X, Y, X + nWidth, Y + nHeight };
        window->client = window->rect;
        window->hwnd = static_cast<HWND>(Handles().Insert(window));
        // At this point the window is linked nowhere, so releasing it is all the cleanup a failed
        // insert needs.
        if (!window->hwnd) {
            window->Release();
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        hwnd = window->hwnd;
        ++cls->windows;
        window->parent = parent;
        if (child) {
            parent->children.push_back(window); // children start at the bottom
        } else {
            // Top-level windows start at the top of their band.
            auto& list = parent->children;
            auto at = list.begin();
            // A non-topmost window goes after the run of topmost windows at the front. With
            // children [T1, T2, A], where T1 and T2 are topmost, a new plain window gives [T1, T2,
            // new, A]. A topmost window goes first of all.
            if (!(dwExStyle & WS_EX_TOPMOST))
                while (at != list.end() && ((*at)->exStyle & WS_EX_TOPMOST))
                    ++at;
            list.insert(at, window);
        }
        if (driver) {
            RECT screen = ScreenRect(window);
            // On driver failure the window is freed at once and null returned; the driver's
            // last-error is left as it is.
            if (!driver->CreateWindow(hwnd, screen, dwExStyle)) {
                Free(window);
                return nullptr;
            }
            window->hasDriverWindow = true;
            SyncDriverWindow(window);
        }
        rect = window->rect;
    } catch (const std::bad_alloc&) {
        // The lock was declared inside the try block, so it has already been released when
        // DestroyWindow runs here.
        if (hwnd)
            DestroyWindow(hwnd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }

    CREATESTRUCTA cs {};
    cs.lpCreateParams = lpParam;
    cs.hInstance = hInstance;
    cs.hMenu = hMenu;
    cs.hwndParent = hWndParent;
    cs.cx = rect.right - rect.left;
    cs.cy = rect.bottom - rect.top;
    cs.x = rect.left;
    cs.y = rect.top;
    // Carries the caller's style with WS_VISIBLE and any overlapped additions, while the stored
    // style has WS_VISIBLE removed.
    cs.style = static_cast<LONG>(dwStyle);
    cs.lpszName = lpWindowName;
    cs.lpszClass = lpClassName;
    cs.dwExStyle = dwExStyle;

    // Sets the order of the creation messages: WM_GETMINMAXINFO (not for children), WM_NCCREATE,
    // WM_NCCALCSIZE, WM_CREATE, then WM_SIZE and WM_MOVE, WM_PARENTNOTIFY, and finally the show.
    if (!child) {
        MINMAXINFO info {};
        SIZE screen = ScreenSize();
        info.ptMaxSize = POINT { screen.cx, screen.cy };
        info.ptMaxTrackSize = info.ptMaxSize;
        SendMessageA(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    }
    // A zero reply to WM_NCCREATE frees the tree with WM_NCDESTROY but without any WM_DESTROY.
    if (!SendMessageA(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        FreeTree(hwnd, true);
        return nullptr;
    }
    {
        Lock lock(UserMutex());
        Window* window = LookupWindow(hwnd);
        if (!window)
            return nullptr;
        window->created = true;
        // The rectangle is read again because the WM_NCCREATE handler may have moved or resized
        // the window.
        rect = window->rect;
    }
    RECT client = rect;
    SendMessageA(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&client));
    {
        Lock lock(UserMutex());
        Window* window = LookupWindow(hwnd);
        if (!window)
            return nullptr;
        window->client = client;
    }
    // -1 from WM_CREATE goes through the full DestroyWindow, so WM_DESTROY is sent as well.
    if (SendMessageA(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (!IsWindow(hwnd))
        return nullptr;
    // A window created visible only gets the needSize flag here. A hidden window gets WM_SIZE and
    // WM_MOVE right away, built from its client rectangle.
    if (dwStyle & WS_VISIBLE) {
        Lock lock(UserMutex());
        if (Window* window = LookupWindow(hwnd))
            window->needSize = true;
    } else {
        SendMessageA(hwnd, WM_SIZE, 0, MAKELPARAM(client.right - client.left, client.bottom - client.top));
        SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(client.left, client.top));
    }
    if (child)
        NotifyParents(hwnd, WM_CREATE);
    if ((dwStyle & WS_VISIBLE) && IsWindow(hwnd))
        ShowWindow(hwnd, SW_SHOW);
    // Any of the handlers above may have destroyed the window, in which case the caller gets null.
    return IsWindow(hwnd) ? hwnd : nullptr;
}

BOOL WINAPI DestroyWindow(HWND hWnd)
{
    WindowRef window(hWnd);
    if (!window)
        return FALSE;
    {
        Lock lock(UserMutex());
        // The desktop cannot be destroyed, and a window can only be destroyed by its own thread. A
        // second call made while destruction is under way returns TRUE without repeating it.
        if (window->desktop || window->threadId != GetCurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (window->destroying)
            return TRUE;
        window->destroying = true;
    }
    if (window->Child())
        NotifyParents(hWnd, WM_DESTROY);
    // Order of teardown: notify the parents, hide, destroy owned windows, send WM_DESTROY from the
    // parent downwards, then WM_NCDESTROY and freeing from the children upwards.
    if (window->Visible())
        SetWindowPos(
            hWnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Windows it owns go first.
    std::vector<HWND> owned;
    {
        Lock lock(UserMutex());
        for (Window* top : Desktop()->children)
            if (top->owner == window.get() && top->threadId == window->threadId && !top->destroying)
                owned.push_back(top->hwnd);
    }
    for (HWND hwnd : owned)
        DestroyWindow(hwnd);
    SendDestroy(hWnd);
    FreeTree(hWnd, true);
    return TRUE;
}

LRESULT WINAPI CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (!lpPrevWndFunc)
        return 0;
    return lpPrevWndFunc(hWnd, Msg, wParam, lParam);
}

LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    switch (Msg) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        // A name pointer whose value is below 0x10000 is not read as a string, and the text stays
        // empty.
        if (cs && cs->lpszName && (reinterpret_cast<ULONG_PTR>(cs->lpszName) >> 16) != 0) {
            Lock lock(UserMutex());
            if (Window* window = LookupWindow(hWnd))
                window->text = cs->lpszName;
        }
        return TRUE;
    }
    case WM_NCCALCSIZE: {
        auto* rc = reinterpret_cast<RECT*>(lParam);
        if (!rc)
            return 0;
        Lock lock(UserMutex());
        Window* window = LookupWindow(hWnd);
        if (!window)
            return 0;
        RECT in = NcInsets(window->style, window->exStyle);
        rc->left += in.left;
        rc->top += in.top;
        rc->right -= in.right;
        rc->bottom -= in.bottom;
        // Clamping keeps the client size from going negative. A 6-wide window with 4-pixel insets
        // gives left 4 and right 2, so right becomes 4 and the width 0.
        if (rc->right < rc->left)
            rc->right = rc->left;
        if (rc->bottom < rc->top)
            rc->bottom = rc->top;
        return 0;
    }
    case WM_NCHITTEST: {
        Lock lock(UserMutex());
        Window* window = LookupWindow(hWnd);
        if (!window)
            return HTNOWHERE;
        // The coordinates are signed 16-bit values, so 0xFFFF in the low word gives x = -1.
        POINT pt { static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam)) };
        return HitTest(window, pt);
    }
    case WM_SETCURSOR: {
        HWND parent = nullptr;
        HCURSOR classCursor = nullptr;
        {
            Lock lock(UserMutex());
            Window* window = LookupWindow(hWnd);
            if (!window)
                return FALSE;
            if (window->Child() && window->parent && !window->parent->desktop)
                parent = window->parent->hwnd;
            classCursor = window->cls->cursor;
        }
        // A parent decides first.
        if (parent && SendMessageA(parent, WM_SETCURSOR, wParam, lParam))
            return TRUE;
        LRESULT hit = static_cast<SHORT>(LOWORD(lParam));
        if (hit == HTERROR)
            return FALSE;
        // In the client area the class cursor is used. With no class cursor the reply is FALSE and
        // the cursor is left unchanged.
        if (hit == HTCLIENT) {
            if (!classCursor)
                return FALSE;
            SetCursor(classCursor);
            return TRUE;
        }
        SetCursor(SizeCursor(hit));
        return TRUE;
    }
    case WM_MOUSEACTIVATE: {
        HWND parent = nullptr;
        {
            Lock lock(UserMutex());
            Window* window = LookupWindow(hWnd);
            if (!window)
                return MA_NOACTIVATE;
            if (window->Child() && window->parent && !window->parent->desktop)
                parent = window->parent->hwnd;
        }
        // A nonzero answer from the parent wins. Zero falls through to MA_ACTIVATE.
        if (parent) {
            LRESULT result = SendMessageA(parent, WM_MOUSEACTIVATE, wParam, lParam);
            if (result)
                return result;
        }
        return MA_ACTIVATE;
    }
    case WM_ERASEBKGND: {
        HBRUSH brush = nullptr;
        RECT rc {};
        {
            Lock lock(UserMutex());
            Window* window = LookupWindow(hWnd);
            if (!window)
                return 0;
            brush = window->cls->background;
            // The rectangle covers the client area in client coordinates, so its origin is 0,0.
            rc = RECT { 0, 0, window->client.right - window->client.left, window->client.bottom - window->client.top };
        }
        // wParam is the DC. With no DC or no class brush the reply is 0, meaning nothing was
        // erased.
        if (!brush || !wParam)
            return 0;
        FillRect(reinterpret_cast<HDC>(wParam), &rc, brush);
        return 1;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        if (BeginPaint(hWnd, &ps))
            EndPaint(hWnd, &ps);
        return 0;
    }
    case WM_CLOSE: DestroyWindow(hWnd); return 0;
    case WM_SETTEXT: {
        Lock lock(UserMutex());
        Window* window = LookupWindow(hWnd);
        if (!window)
            return FALSE;
        try {
            // A null lParam sets empty text.
            window->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        } catch (const std::bad_alloc&) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        return TRUE;
    }
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<char*>(lParam);
        if (!buffer || wParam == 0)
            return 0;
        Lock lock(UserMutex());
        Window* window = LookupWindow(hWnd);
        if (!window) {
            buffer[0] = '\0';
            return 0;
        }
        // Copies at most wParam - 1 characters plus the terminator. Text "Hello" with wParam 4
        // gives "Hel" and a result of 3.
        size_t n = window->text.size() < wParam - 1 ? window->text.size() : wParam - 1;
        window->text.copy(buffer, n);
        buffer[n] = '\0';
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
        Lock lock(UserMutex());
        Window* window = LookupWindow(hWnd);
        return window ? static_cast<LRESULT>(window->text.size()) : 0;
    }
    case WM_WINDOWPOSCHANGED: {
        auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (!pos)
            return 0;
        RECT client {};
        {
            Lock lock(UserMutex());
            Window* window = LookupWindow(hWnd);
            if (!window)
                return 0;
            client = window->client;
        }
        // WM_MOVE and WM_SIZE are built from the stored client rectangle. Each is skipped when its
        // SWP_NO flag is set.
        if (!(pos->flags & SWP_NOMOVE))
            SendMessageA(hWnd, WM_MOVE, 0, MAKELPARAM(client.left, client.top));
        if (!(pos->flags & SWP_NOSIZE))
            SendMessageA(hWnd, WM_SIZE, 0, MAKELPARAM(client.right - client.left, client.bottom - client.top));
        return 0;
    }
    case WM_ACTIVATE:
        // Activation by any means other than WA_INACTIVE gives focus to this window.
        if (LOWORD(wParam) != WA_INACTIVE)
            SetFocus(hWnd);
        return 0;
    case WM_NCACTIVATE: return TRUE;
    default: return 0;
    }
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex)
{
    Lock lock(UserMutex());
    Window* window = LookupWindow(hWnd);
    if (!window)
        return 0;
    switch (nIndex) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(window->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(window->instance);
    case GWLP_HWNDPARENT:
        // Gives the parent for a child and the owner for any other window.
        return reinterpret_cast<LONG_PTR>(window->Child() ? window->parent->hwnd
                : window->owner                           ? window->owner->hwnd
                                                          : nullptr);
    case GWL_STYLE: return static_cast<LONG_PTR>(static_cast<LONG>(window->style));
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(static_cast<LONG>(window->exStyle));
    default: break;
    }
    if (LONG_PTR* slot = LongSlot(window, nIndex))
        return *slot;
    // The whole value must lie inside the extra bytes. With 16 extra bytes and an 8-byte LONG_PTR,
    // index 8 works and index 9 fails with ERROR_INVALID_INDEX.
    if (nIndex >= 0 && static_cast<size_t>(nIndex) + sizeof(LONG_PTR) <= window->extra.size()) {
        LONG_PTR value;
        memcpy(&value, window->extra.data() + nIndex, sizeof value);
        return value;
    }
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong)
{
    // Cleared first so a caller can tell an old value of 0 from a failure.
    SetLastError(ERROR_SUCCESS);
    WindowRef window(hWnd);
    if (!window)
        return 0;
    if (nIndex == GWL_STYLE || nIndex == GWL_EXSTYLE) {
        DWORD old;
        {
            Lock lock(UserMutex());
            old = nIndex == GWL_STYLE ? window->style : window->exStyle;
        }
        struct {
            DWORD styleOld;
            DWORD styleNew;
        } change { old, static_cast<DWORD>(dwNewLong) };
        // The WM_STYLECHANGING handler may rewrite styleNew, and whatever the struct holds after
        // the send is what gets stored. No lock is held during either send.
        SendMessageA(hWnd, WM_STYLECHANGING, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(&change));
        {
            Lock lock(UserMutex());
            if (!Alive(window.get()))
                return 0;
            if (nIndex == GWL_STYLE) {
                window->style = change.styleNew;
            } else {
                // The topmost band is changed by SetWindowPos only.
                window->exStyle
                    = (change.styleNew & ~static_cast<DWORD>(WS_EX_TOPMOST)) | (window->exStyle & WS_EX_TOPMOST);
                if (window->hasDriverWindow)
                    SyncDriverWindow(window.get());
            }
        }
        SendMessageA(hWnd, WM_STYLECHANGED, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(&change));
        // The old style is returned as a sign-extended LONG.
        return static_cast<LONG_PTR>(static_cast<LONG>(old));
    }
    Lock lock(UserMutex());
    LONG_PTR old = 0;
    if (nIndex == GWLP_WNDPROC) {
        old = reinterpret_cast<LONG_PTR>(window->proc);
        window->proc = reinterpret_cast<WNDPROC>(dwNewLong);
    } else if (nIndex == GWLP_HINSTANCE) {
        old = reinterpret_cast<LONG_PTR>(window->instance);
        window->instance = reinterpret_cast<HINSTANCE>(dwNewLong);
    } else if (nIndex == GWLP_HWNDPARENT && !window->Child()) {
        old = reinterpret_cast<LONG_PTR>(window->owner ? window->owner->hwnd : nullptr);
        // A null value clears the owner. An unknown handle fails with LookupWindow's error. Any
        // other window's top-level ancestor becomes the owner.
        Window* owner = dwNewLong ? LookupWindow(reinterpret_cast<HWND>(dwNewLong)) : nullptr;
        if (dwNewLong && !owner)
            return 0;
        window->owner = owner ? TopLevelOf(owner) : nullptr;
    } else if (LONG_PTR* slot = LongSlot(window.get(), nIndex)) {
        old = *slot;
        *slot = dwNewLong;
    } else if (nIndex >= 0 && static_cast<size_t>(nIndex) + sizeof(LONG_PTR) <= window->extra.size()) {
        memcpy(&old, window->extra.data() + nIndex, sizeof old);
        memcpy(window->extra.data() + nIndex, &dwNewLong, sizeof dwNewLong);
    } else {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    return old;
}

LONG WINAPI GetWindowLongA(HWND hWnd, int nIndex)
{
    Lock lock(UserMutex());
    Window* window = LookupWindow(hWnd);
    if (!window)
        return 0;
    // For extra bytes only 4 bytes need to fit, so an index near the end works here even where
    // GetWindowLongPtrA would refuse it. Negative indices go to GetWindowLongPtrA.
    if (nIndex >= 0 && static_cast<size_t>(nIndex) + sizeof(LONG) <= window->extra.size()) {
        LONG value;
        memcpy(&value, window->extra.data() + nIndex, sizeof value);
        return value;
    }
    return static_cast<LONG>(GetWindowLongPtrA(hWnd, nIndex));
}

LONG WINAPI SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong)
{
    // Non-negative indices write exactly 4 extra bytes. Negative ones go to SetWindowLongPtrA.
    if (nIndex >= 0) {
        Lock lock(UserMutex());
        Window* window = LookupWindow(hWnd);
        if (!window)
            return 0;
        if (static_cast<size_t>(nIndex) + sizeof(LONG) > window->extra.size()) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        SetLastError(ERROR_SUCCESS);
        LONG old;
        memcpy(&old, window->extra.data() + nIndex, sizeof old);
        memcpy(window->extra.data() + nIndex, &dwNewLong, sizeof dwNewLong);
        return old;
    }
    if (nIndex == GWL_STYLE || nIndex == GWL_EXSTYLE)
        return static_cast<LONG>(SetWindowLongPtrA(hWnd, nIndex, static_cast<LONG_PTR>(static_cast<DWORD>(dwNewLong))));
    return static_cast<LONG>(SetWindowLongPtrA(hWnd, nIndex, dwNewLong));
}

BOOL WINAPI IsWindow(HWND hWnd)
{
    if (!hWnd)
        return FALSE;
    return Handles().Find(hWnd, &IsA<Window>, false) ? TRUE : FALSE;
}

BOOL WINAPI IsWindowVisible(HWND hWnd)
{
    Lock lock(UserMutex());
    Window* window = LookupWindow(hWnd);
    return window && ReallyVisible(window) ? TRUE : FALSE;
}

BOOL WINAPI IsWindowEnabled(HWND hWnd)
{
    Lock lock(UserMutex());
    Window* window = LookupWindow(hWnd);
    return window && !(window->style & WS_DISABLED) ? TRUE : FALSE;
}

// Returns the previous state, nonzero if the window was disabled. Disabling clears focus when the
// focus lies in this window or one of its descendants. WM_ENABLE is sent only when the state
// actually changes.
BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable)
{
    bool wasDisabled;
    bool focusInside = false;
    {
        Lock lock(UserMutex());
        Window* window = LookupWindow(hWnd);
        if (!window)
            return FALSE;
        wasDisabled = (window->style & WS_DISABLED) != 0;
        if (bEnable)
            window->style &= ~static_cast<DWORD>(WS_DISABLED);
        else
            window->style |= WS_DISABLED;
        if (!bEnable) {
            for (Window* w = LookupWindow(Input().focus); w; w = w->parent)
                if (w == window)
                    focusInside = true;
        }
    }
    if (focusInside)
        SetFocus(nullptr);
    // For example, a disabled window being enabled has wasDisabled true and !bEnable false; they
    // differ, so WM_ENABLE is sent.
    if (wasDisabled != !bEnable)
        SendMessageA(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd)
{
    Lock lock(UserMutex());
    Window* window = LookupWindow(hWnd);
    // Climbs through child links only, so a top-level window ends the walk and owned windows never
    // count as children.
    while (window && window->Child() && window->parent) {
        window = window->parent;
        if (window->hwnd == hWndParent)
            return TRUE;
    }
    return FALSE;
}

HWND WINAPI GetParent(HWND hWnd)
{
    Lock lock(UserMutex());
    Window* window = LookupWindow(hWnd);
    if (!window)
        return nullptr;
    if (window->Child())
        return window->parent ? window->parent->hwnd : nullptr;
    // A top-level window reports its owner only if it has WS_POPUP.
    if ((window->style & WS_POPUP) && window->owner)
        return window->owner->hwnd;
    return nullptr;
}

HWND WINAPI GetWindow(HWND hWnd, UINT uCmd)
{
    Lock lock(UserMutex());
    Window* window = LookupWindow(hWnd);
    if (!window)
        return nullptr;
    // The siblings are the parent's z-order list, with the front entry on top.
    auto siblings
        = [&]() -> const std::vector<Window*>* { return window->parent ? &window->parent->children : nullptr; };
    switch (uCmd) {
    case GW_HWNDFIRST:
    case GW_HWNDLAST: {
        const auto* list = siblings();
        if (!list || list->empty())
            return nullptr;
        return uCmd == GW_HWNDFIRST ? list->front()->hwnd : list->back()->hwnd;
    }
    case GW_HWNDNEXT:
    case GW_HWNDPREV: {
        const auto* list = siblings();
        if (!list)
            return nullptr;
        for (size_t i = 0; i < list->size(); ++i) {
            if ((*list)[i] != window)
                continue;
            if (uCmd == GW_HWNDNEXT)
                return i + 1 < list->size() ? (*list)[i + 1]->hwnd : nullptr;
            return i > 0 ? (*list)[i - 1]->hwnd : nullptr;
        }
        return nullptr;
    }
    case GW_OWNER: return window->owner ? window->owner->hwnd : nullptr;
    case GW_CHILD: return window->children.empty() ? nullptr : window->children.front()->hwnd;
    case GW_ENABLEDPOPUP:
        // Gives the first owned top-level window, in z-order, that is visible and enabled.
        for (Window* top : Desktop()->children)
            if (top->owner == window && top->Visible() && !(top->style & WS_DISABLED))
                return top->hwnd;
        return nullptr;
    default:
        TORVANE_WARN("relation %u unknown", uCmd);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

HWND WINAPI GetAncestor(HWND hwnd, UINT gaFlags)
{
    Lock lock(UserMutex());
    Window* window = LookupWindow(hwnd);
    if (!window || window->desktop)
        return nullptr;
    switch (gaFlags) {
    case GA_PARENT: return window->parent ? window->parent->hwnd : nullptr;
    case GA_ROOT: return TopLevelOf(window)->hwnd;
    case GA_ROOTOWNER: {
        Window* root = TopLevelOf(window);
        // GA_ROOTOWNER follows owner links up from the top-level window until one has no owner.
        while (root->owner)
            root = root->owner;
        return root->hwnd;
    }
    default: return nullptr;
    }
}

HWND WINAPI GetDesktopWindow(void)
{
    return Desktop()->hwnd;
}

HWND WINAPI GetTopWindow(HWND hWnd)
{
    Lock lock(UserMutex());
    // A null handle means the desktop, so this returns the top-level window at the top.
    Window* window = hWnd ? LookupWindow(hWnd) : Desktop();
    if (!window || window->children.empty())
        return nullptr;
    return window->children.front()->hwnd;
}

DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId)
{
    Lock lock(UserMutex());
    Window* window = LookupWindow(hWnd);
    if (!window)
        return 0;
    // Every window belongs to the current process.
    if (lpdwProcessId)
        *lpdwProcessId = GetCurrentProcessId();
    return window->threadId;
}

BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString)
{
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Goes through WM_SETTEXT so that the window's procedure sees the change and can refuse it.
    return SendMessageA(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)) ? TRUE : FALSE;
}

int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount)
{
    if (!lpString || nMaxCount <= 0)
        return 0;
    // The buffer is emptied before the handle check, so a failure still leaves an empty string.
    lpString[0] = '\0';
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(
        SendMessageA(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount), reinterpret_cast<LPARAM>(lpString)));
}

int WINAPI GetWindowTextLengthA(HWND hWnd)
{
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(SendMessageA(hWnd, WM_GETTEXTLENGTH, 0, 0));
}

BOOL WINAPI EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam)
{
    if (!lpEnumFunc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Takes a snapshot under the lock and calls back without it. Windows destroyed in the meantime
    // are skipped by IsWindow, and windows created in the meantime are not visited. A FALSE from
    // the callback stops the walk and returns FALSE.
    std::vector<HWND> windows;
    {
        Lock lock(UserMutex());
        for (Window* top : Desktop()->children)
            if (!top->messageOnly)
                windows.push_back(top->hwnd);
    }
    for (HWND hwnd : windows)
        if (IsWindow(hwnd) && !lpEnumFunc(hwnd, lParam))
            return FALSE;
    return TRUE;
}

BOOL WINAPI EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam)
{
    if (!lpEnumFunc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<HWND> windows;
    {
        Lock lock(UserMutex());
        Window* parent = hWndParent ? LookupWindow(hWndParent) : Desktop();
        if (!parent)
            return FALSE;
        // Every descendant, each followed by its own children.
        struct Walk {
            static void Add(const Window* w, std::vector<HWND>& out)
            {
                for (const Window* child : w->children) {
                    // A message-only window is skipped together with all of its descendants.
                    if (child->messageOnly)
                        continue;
                    out.push_back(child->hwnd);
                    Add(child, out);
                }
            }
        };
        Walk::Add(parent, windows);
    }
    for (HWND hwnd : windows)
        if (IsWindow(hwnd) && !lpEnumFunc(hwnd, lParam))
            return FALSE;
    return TRUE;
}

HWND WINAPI FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName)
{
    Lock lock(UserMutex());
    std::shared_ptr<WindowClass> cls;
    if (lpClassName) {
        cls = FindClass(lpClassName);
        if (!cls) {
            SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
            return nullptr;
        }
    }
    // Returns the first match in z-order; a null class or null name matches anything. The text is
    // compared exactly, byte for byte.
    for (Window* top : Desktop()->children) {
        if (top->messageOnly || (cls && top->cls != cls))
            continue;
        if (lpWindowName && top->text != lpWindowName)
            continue;
        return top->hwnd;
    }
    // A miss clears the last error, so it can be told apart from the unknown-class failure above.
    SetLastError(ERROR_SUCCESS);
    return nullptr;
}

} // extern "C"
