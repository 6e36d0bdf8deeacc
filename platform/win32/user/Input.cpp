// Input: mouse and keyboard events queued on the thread of the window they
// go to and turned into messages as that thread reads them (hit test,
// activation, cursor), focus, activation, capture, key state and cursors.
#include <stdlib.h>
#include <string.h>

#include <map>

#include <torvane/platform/extension.h>

#include "Internal.h"

namespace torvane::platform::user
{

namespace
{

// Down and double-click messages for the three buttons. These are the ones that can make TakeInput
// ask about mouse activation.
bool IsButtonDown(UINT msg)
{
    return msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN || msg == WM_LBUTTONDBLCLK
        || msg == WM_RBUTTONDBLCLK || msg == WM_MBUTTONDBLCLK;
}

bool IsMouse(UINT msg)
{
    return msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST;
}

// The button message for a double click's down, and back.
UINT AsDown(UINT msg)
{
    switch (msg) {
    case WM_LBUTTONDBLCLK: return WM_LBUTTONDOWN;
    case WM_RBUTTONDBLCLK: return WM_RBUTTONDOWN;
    case WM_MBUTTONDBLCLK: return WM_MBUTTONDOWN;
    default: return msg;
    }
}

// Builds the MK_ flags from a key-state snapshot, in which a set high bit means pressed.
WPARAM MouseKeys(const BYTE* keys)
{
    WPARAM flags = 0;
    if (keys[VK_LBUTTON] & 0x80)
        flags |= MK_LBUTTON;
    if (keys[VK_RBUTTON] & 0x80)
        flags |= MK_RBUTTON;
    if (keys[VK_MBUTTON] & 0x80)
        flags |= MK_MBUTTON;
    if (keys[VK_SHIFT] & 0x80)
        flags |= MK_SHIFT;
    if (keys[VK_CONTROL] & 0x80)
        flags |= MK_CONTROL;
    return flags;
}

// Each key byte keeps its high bit for down and its low bit for toggle. For example, with Caps
// Lock at 0x00, a press gives 0x81, the release 0x01, the next press 0x80 and its release 0x00.
// Keys above 0xFF are ignored.
void SetKey(BYTE* keys, UINT vk, bool down)
{
    if (vk > 0xFF)
        return;
    // The toggle flips only on an up-to-down change, so repeated downs of a held key leave it
    // alone.
    if (down && !(keys[vk] & 0x80))
        keys[vk] ^= 0x01; // toggled on each press
    keys[vk] = static_cast<BYTE>((keys[vk] & 0x01) | (down ? 0x80 : 0));
    // The generic keys follow their left and right forms.
    auto both = [&](UINT generic, UINT left, UINT right) {
        if (vk == left || vk == right)
            keys[generic] = static_cast<BYTE>((keys[generic] & 0x01) | ((keys[left] | keys[right]) & 0x80));
    };
    both(VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
    both(VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
    both(VK_MENU, VK_LMENU, VK_RMENU);
}

// Where mouse input goes now: the capture window, else the window under the
// cursor (lock held).
Window* MouseTarget(POINT pt)
{
    // The capture window wins even over a window under the cursor.
    if (Input().capture)
        if (Window* capture = LookupWindow(Input().capture))
            return capture;
    Window* window = WindowAtPoint(pt);
    // A window whose top-level window is disabled gets no mouse input, and the event is dropped.
    if (window && !ReallyEnabled(TopLevelOf(window)))
        return nullptr;
    return window;
}

void QueueMouse(UINT msg)
{
    Lock lock(UserMutex());
    InputState& input = Input();
    POINT pt = input.cursor;
    Window* target = MouseTarget(pt);
    if (!target)
        return;
    DWORD now = GetTickCount();
    // A double click is the same button on the same window within GetDoubleClickTime (500 ms) and
    // within half the double-click box on each axis. The unsigned tick difference stays right
    // across the counter's wraparound.
    if (msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN) {
        bool dbl = input.lastClickMsg == msg && input.lastClickWindow == target->hwnd
            && now - input.lastClickTime <= GetDoubleClickTime()
            && abs(pt.x - input.lastClickPos.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2
            && abs(pt.y - input.lastClickPos.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
        if (dbl) {
            // The down-to-double-click offset is 2 for every button: 0x201 becomes 0x203, 0x204
            // becomes 0x206 and 0x207 becomes 0x209.
            msg += WM_LBUTTONDBLCLK - WM_LBUTTONDOWN;
            // Cleared so that a third click starts a new pair rather than making another double
            // click.
            input.lastClickMsg = 0;
        } else {
            input.lastClickMsg = msg;
            input.lastClickWindow = target->hwnd;
            input.lastClickTime = now;
            input.lastClickPos = pt;
        }
    }
    // Queued on the target window's thread, not the caller's, with the screen point and time fixed
    // here.
    QueueInput(target->threadId, InputEvent { target->hwnd, msg, pt, 0, 0, now });
}

// Clamps to the screen. On a screen 1024 wide, -5 becomes 0 and 1030 becomes 1023. The lock is
// released before QueueMouse, which takes it itself.
void OnMouseMove(int x, int y)
{
    {
        Lock lock(UserMutex());
        SIZE screen = ScreenSize();
        x = x < 0 ? 0 : x >= screen.cx ? screen.cx - 1 : x;
        y = y < 0 ? 0 : y >= screen.cy ? screen.cy - 1 : y;
        Input().cursor = POINT { x, y };
    }
    QueueMouse(WM_MOUSEMOVE);
}

// Buttons 0, 1 and 2 are left, right and middle. The async key state changes before the event is
// queued, and the up message is the down message plus one.
void OnMouseButton(int button, bool down)
{
    static const UINT vks[3] = { VK_LBUTTON, VK_RBUTTON, VK_MBUTTON };
    static const UINT downs[3] = { WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN };
    if (button < 0 || button > 2)
        return;
    {
        Lock lock(UserMutex());
        SetKey(Input().keys, vks[button], down);
    }
    QueueMouse(down ? downs[button] : downs[button] + 1);
}

void OnKey(UINT vk, bool down)
{
    Lock lock(UserMutex());
    InputState& input = Input();
    // Read before SetKey, so a key that is held and pressed again gets the previous-state bit 30.
    bool wasDown = vk <= 0xFF && (input.keys[vk] & 0x80);
    SetKey(input.keys, vk, down);
    // Key input goes to the focus window, else to the active window. With neither, it is dropped.
    Window* target = LookupWindow(input.focus);
    bool noFocus = !target;
    if (!target)
        target = LookupWindow(input.active);
    if (!target)
        return;
    // Alt (and F10) make system keys, as does a key with no focus window.
    bool alt = (input.keys[VK_MENU] & 0x80) || vk == VK_MENU || vk == VK_LMENU || vk == VK_RMENU;
    // Ctrl with Alt does not make a system key.
    bool system = (alt && !(input.keys[VK_CONTROL] & 0x80)) || vk == VK_F10 || noFocus;
    UINT msg = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    // Repeat count 1; bit 29 set while Alt is down; bit 30 for the previous state; bit 31 for a
    // release. Releasing A without Alt gives 0xC0000001.
    LPARAM data = 1;
    if (input.keys[VK_MENU] & 0x80)
        data |= 1 << 29;
    if (wasDown)
        data |= 1 << 30;
    if (!down)
        data |= static_cast<LPARAM>(1u << 31) | (1 << 30);
    QueueInput(target->threadId,
        InputEvent {
            target->hwnd, msg, input.cursor, static_cast<WPARAM>(vk), data, static_cast<DWORD>(GetTickCount()) });
}

// The three handlers, which Sink hands out.
const InputSink kSink = { &OnMouseMove, &OnMouseButton, &OnKey };

// System cursors, made once, as monochrome images.
HCURSOR MakeSystemCursor(WORD id)
{
    // A 32x64 1-bit image at 4 bytes a row. The top 32 rows are the AND mask, where 1 is
    // transparent. The bottom 32 are the XOR half, all 0.
    BYTE bits[32 * 4 * 64] = {};
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 32; ++x) {
            bool opaque;
            if (y >= 32)
                opaque = false; // the XOR half: black where opaque
            else if (id == 32512 || id == 32649)
                opaque = x <= y / 2 && y < 20; // an arrow-like wedge from the hot spot
            else
                opaque = (x >= 14 && x <= 17) || (y >= 14 && y <= 17); // a cross about the centre
            int byte = y * 4 + x / 8;
            BYTE bit = static_cast<BYTE>(0x80 >> (x % 8));
            if (y < 32) {
                if (opaque)
                    bits[byte] &= static_cast<BYTE>(~bit);
                else
                    bits[byte] |= bit;
            } else {
                bits[byte] &= static_cast<BYTE>(~bit);
            }
        }
    }
    // There is no colour bitmap, so CreateIconIndirect takes half the mask's height: a 32x32
    // cursor.
    HBITMAP mask = CreateBitmap(32, 64, 1, 1, bits);
    if (!mask)
        return nullptr;
    ICONINFO info {};
    info.fIcon = FALSE;
    bool pointer = id == 32512 || id == 32649;
    info.xHotspot = pointer ? 0 : 16;
    info.yHotspot = pointer ? 0 : 16;
    info.hbmMask = mask;
    HICON cursor = CreateIconIndirect(&info);
    // CreateIconIndirect converted the mask into its own surface, so the bitmap can go.
    DeleteObject(mask);
    return cursor;
}

} // namespace

// Process-wide input state, made once and never freed, read and changed under UserMutex.
InputState& Input()
{
    static auto* state = new InputState;
    return *state;
}

const InputSink& Sink()
{
    return kSink;
}

void InstallInputSink() { }

// Events for a thread with no state are dropped. The thread is woken after the lock is released.
void QueueInput(DWORD threadId, const InputEvent& event)
{
    {
        Lock lock(UserMutex());
        ThreadState* state = FindThreadState(threadId);
        if (!state)
            return;
        // Moves not yet read are merged, as the system does.
        if (event.msg == WM_MOUSEMOVE && !state->input.empty() && state->input.back().msg == WM_MOUSEMOVE
            && state->input.back().hwnd == event.hwnd)
            state->input.back() = event;
        else
            state->input.push_back(event);
    }
    WakeThread(threadId);
}

bool HasInput(DWORD threadId)
{
    Lock lock(UserMutex());
    ThreadState* state = FindThreadState(threadId);
    return state && !state->input.empty();
}

// Takes the first event that passes the filter. An event passes if its own id, its double click's
// down form or its non-client form is in range. So a WM_LBUTTONDOWN-only range also takes double
// clicks. The loop retries after dropping events of destroyed windows or eaten clicks.
bool TakeInput(MSG* msg, HWND filter, UINT minMsg, UINT maxMsg, bool remove)
{
    auto passes = [&](const InputEvent& e) {
        if (filter && e.hwnd != filter)
            return false;
        if (minMsg == 0 && maxMsg == 0)
            return true;
        // Maps a client mouse id to its non-client id by the fixed offset between WM_MOUSEMOVE and
        // WM_NCMOUSEMOVE.
        UINT nc = IsMouse(e.msg) ? e.msg - WM_MOUSEMOVE + WM_NCMOUSEMOVE : e.msg;
        return (e.msg >= minMsg && e.msg <= maxMsg) || (AsDown(e.msg) >= minMsg && AsDown(e.msg) <= maxMsg)
            || (nc >= minMsg && nc <= maxMsg);
    };
    for (;;) {
        InputEvent e {};
        {
            Lock lock(UserMutex());
            ThreadState& state = CurrentThreadState();
            auto it = state.input.begin();
            while (it != state.input.end() && !passes(*it))
                ++it;
            if (it == state.input.end())
                return false;
            e = *it;
            // The thread's key state changes only as events are removed. GetKeyState follows the
            // messages taken, while GetAsyncKeyState reads the process-wide keys.
            if (remove) {
                state.input.erase(it);
                if (IsMouse(e.msg)) {
                    static const UINT vks[3] = { VK_LBUTTON, VK_RBUTTON, VK_MBUTTON };
                    UINT base = AsDown(e.msg);
                    if (base != WM_MOUSEMOVE && base != WM_MOUSEWHEEL) {
                        // Each button has down, up and double-click three ids apart. For example,
                        // WM_RBUTTONUP is 4 past WM_LBUTTONDOWN, which gives button 1, not down.
                        int button = static_cast<int>((base - WM_LBUTTONDOWN) / 3);
                        bool down = (base - WM_LBUTTONDOWN) % 3 == 0;
                        SetKey(state.keys, vks[button], down);
                    }
                } else {
                    SetKey(state.keys, static_cast<UINT>(e.wParam), e.msg == WM_KEYDOWN || e.msg == WM_SYSKEYDOWN);
                }
            }
            // When remove is set the event was already erased; otherwise it goes now, still under
            // the same lock, so it is valid.
            if (!LookupWindow(e.hwnd)) {
                if (!remove)
                    state.input.erase(it);
                continue; // its window went meanwhile
            }
        }
        *msg = MSG {};
        msg->hwnd = e.hwnd;
        msg->time = e.time;
        msg->pt = e.pt;
        // Keyboard events come back as queued.
        if (!IsMouse(e.msg)) {
            msg->message = e.msg;
            msg->wParam = e.wParam;
            msg->lParam = e.lParam;
            return true;
        }

        bool captured;
        HWND top;
        bool activeTop, noActivate, dblclks;
        BYTE keys[256];
        {
            // Snapshots what is needed under the lock, then releases it so that SendMessageA can
            // run window procedures.
            Lock lock(UserMutex());
            captured = Input().capture == e.hwnd;
            Window* window = LookupWindow(e.hwnd);
            Window* root = TopLevelOf(window);
            top = root->hwnd;
            activeTop = Input().active == top;
            noActivate = (root->exStyle & WS_EX_NOACTIVATE) != 0;
            dblclks = (window->cls->style & CS_DBLCLKS) != 0;
            memcpy(keys, CurrentThreadState().keys, sizeof keys);
        }
        LRESULT hit = HTCLIENT;
        // Captured input skips the hit test and always gets client coordinates.
        if (!captured)
            hit = SendMessageA(e.hwnd, WM_NCHITTEST, 0, MAKELPARAM(e.pt.x, e.pt.y));
        bool eat = false;
        // Only a click outside the active top-level window asks WM_MOUSEACTIVATE. A
        // WS_EX_NOACTIVATE top-level window is not activated, but its answer can still eat the
        // click.
        if (IsButtonDown(e.msg) && !captured && !activeTop) {
            LRESULT how = SendMessageA(e.hwnd, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top),
                MAKELPARAM(static_cast<WORD>(hit), AsDown(e.msg)));
            if ((how == MA_ACTIVATE || how == MA_ACTIVATEANDEAT) && !noActivate && IsWindow(top))
                Activate(top, true);
            eat = how == MA_ACTIVATEANDEAT || how == MA_NOACTIVATEANDEAT;
        }
        if (!captured && IsWindow(e.hwnd))
            SendMessageA(e.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(e.hwnd),
                MAKELPARAM(static_cast<WORD>(hit), AsDown(e.msg)));
        // An eaten click is dropped only when removing. A peek still returns it.
        if (eat && remove)
            continue;
        if (hit == HTCLIENT || captured) {
            POINT pt = e.pt;
            ScreenToClient(e.hwnd, &pt);
            // Without CS_DBLCLKS a double click arrives as a plain down.
            msg->message = dblclks ? e.msg : AsDown(e.msg);
            msg->wParam = MouseKeys(keys);
            msg->lParam = MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y));
        } else {
            // Non-client messages carry the hit code and screen coordinates.
            msg->message = e.msg - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
            msg->wParam = static_cast<WPARAM>(hit);
            msg->lParam = MAKELPARAM(static_cast<WORD>(e.pt.x), static_cast<WORD>(e.pt.y));
        }
        return true;
    }
}

// Clears each reference to the window in the shared input state, so later lookups of capture,
// focus, activation or the last click find nothing.
void ForgetWindow(Window* window)
{
    InputState& input = Input();
    if (input.capture == window->hwnd)
        input.capture = nullptr;
    if (input.focus == window->hwnd)
        input.focus = nullptr;
    if (input.active == window->hwnd)
        input.active = nullptr;
    if (input.lastClickWindow == window->hwnd)
        input.lastClickWindow = nullptr;
}

// Sets the active window under the lock, then sends messages without it. The old window gets
// WM_NCACTIVATE and WM_ACTIVATE inactive, and then the losing WM_ACTIVATEAPP. The new window is
// raised, gets the gaining WM_ACTIVATEAPP, then WM_NCACTIVATE and WM_ACTIVATE.
void Activate(HWND hwnd, bool click)
{
    HWND old;
    std::vector<HWND> losing, gaining;
    {
        Lock lock(UserMutex());
        InputState& input = Input();
        old = input.active;
        if (old == hwnd)
            return;
        // A handle of a destroyed window counts as no previous window.
        if (!LookupWindow(old))
            old = nullptr;
        input.active = hwnd;
        // The process becomes active or stops being so.
        if (!old || !hwnd)
            for (Window* top : Desktop()->children)
                if (!top->messageOnly)
                    (old ? losing : gaining).push_back(top->hwnd);
    }
    if (old) {
        SendMessageA(old, WM_NCACTIVATE, FALSE, 0);
        SendMessageA(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(hwnd));
    }
    for (HWND top : losing)
        SendMessageA(top, WM_ACTIVATEAPP, FALSE, 0);
    if (!hwnd) {
        SetFocus(nullptr);
        return;
    }
    // SWP_NOACTIVATE keeps the raise from activating again.
    SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    for (HWND top : gaining)
        SendMessageA(top, WM_ACTIVATEAPP, TRUE, 0);
    SendMessageA(hwnd, WM_NCACTIVATE, TRUE, 0);
    SendMessageA(hwnd, WM_ACTIVATE, MAKEWPARAM(click ? WA_CLICKACTIVE : WA_ACTIVE, 0), reinterpret_cast<LPARAM>(old));
}

} // namespace torvane::platform::user

using namespace torvane::platform;
using namespace torvane::platform::user;

extern "C" {

BOOL WINAPI GetCursorPos(LPPOINT lpPoint)
{
    if (!lpPoint) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Lock lock(UserMutex());
    *lpPoint = Input().cursor;
    return TRUE;
}

BOOL WINAPI SetCursorPos(int X, int Y)
{
    DisplayDriver* driver = Display();
    if (!driver)
        return FALSE;
    driver->SetCursorPos(X, Y);
    return TRUE;
}

HWND WINAPI SetCapture(HWND hWnd)
{
    HWND old;
    {
        Lock lock(UserMutex());
        Window* window = LookupWindow(hWnd);
        if (!window)
            return nullptr;
        old = Input().capture;
        Input().capture = hWnd;
        if (DisplayDriver* driver = Display())
            driver->SetCapture(hWnd);
    }
    // WM_CAPTURECHANGED goes only to a different previous window, after the lock is released.
    if (old && old != hWnd)
        SendMessageA(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hWnd));
    return old;
}

BOOL WINAPI ReleaseCapture(void)
{
    HWND old;
    {
        Lock lock(UserMutex());
        old = Input().capture;
        Window* window = LookupWindow(old);
        if (window && window->threadId != GetCurrentThreadId())
            return TRUE; // another thread's capture stays
        Input().capture = nullptr;
        if (DisplayDriver* driver = Display())
            driver->SetCapture(nullptr);
    }
    if (old)
        SendMessageA(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND WINAPI GetCapture(void)
{
    Lock lock(UserMutex());
    Window* window = LookupWindow(Input().capture);
    // Only the capture window's own thread sees it.
    return window && window->threadId == GetCurrentThreadId() ? window->hwnd : nullptr;
}

HWND WINAPI SetFocus(HWND hWnd)
{
    HWND top = nullptr;
    if (hWnd) {
        Lock lock(UserMutex());
        Window* window = LookupWindow(hWnd);
        if (!window)
            return nullptr;
        // Focus cannot be set on another thread's window.
        if (window->threadId != GetCurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        if ((window->style & WS_DISABLED) || !ReallyEnabled(window))
            return nullptr;
        Window* root = TopLevelOf(window);
        // Focusing a window in an inactive top-level window activates that top-level window first.
        if (Input().active != root->hwnd && !(root->exStyle & WS_EX_NOACTIVATE))
            top = root->hwnd;
    }
    if (top)
        Activate(top, false);
    HWND old;
    {
        Lock lock(UserMutex());
        // Activate's messages may have destroyed the window, so it is looked up again.
        if (hWnd && !LookupWindow(hWnd))
            return nullptr;
        old = Input().focus;
        // Setting the same focus again sends no messages.
        if (old == hWnd)
            return old;
        Input().focus = hWnd;
    }
    if (old && IsWindow(old))
        SendMessageA(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
    if (hWnd)
        SendMessageA(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND WINAPI GetFocus(void)
{
    Lock lock(UserMutex());
    Window* window = LookupWindow(Input().focus);
    return window && window->threadId == GetCurrentThreadId() ? window->hwnd : nullptr;
}

HWND WINAPI SetActiveWindow(HWND hWnd)
{
    HWND old;
    {
        Lock lock(UserMutex());
        old = Input().active;
        if (hWnd) {
            Window* window = LookupWindow(hWnd);
            if (!window)
                return nullptr;
            hWnd = TopLevelOf(window)->hwnd;
        }
    }
    Activate(hWnd, false);
    return old;
}

HWND WINAPI GetActiveWindow(void)
{
    Lock lock(UserMutex());
    Window* window = LookupWindow(Input().active);
    return window && window->threadId == GetCurrentThreadId() ? window->hwnd : nullptr;
}

HWND WINAPI GetForegroundWindow(void)
{
    Lock lock(UserMutex());
    Window* window = LookupWindow(Input().active);
    // Unlike GetActiveWindow, this answers across threads.
    return window ? window->hwnd : nullptr;
}

BOOL WINAPI SetForegroundWindow(HWND hWnd)
{
    if (!IsWindow(hWnd))
        return FALSE;
    SetActiveWindow(hWnd);
    return TRUE;
}

SHORT WINAPI GetKeyState(int nVirtKey)
{
    // Returns 0x8000 when down and 1 when toggled. Caps Lock on and up gives 1.
    if (nVirtKey < 0 || nVirtKey > 0xFF)
        return 0;
    Lock lock(UserMutex());
    BYTE state = CurrentThreadState().keys[nVirtKey];
    return static_cast<SHORT>(((state & 0x80) ? 0x8000 : 0) | (state & 0x01));
}

SHORT WINAPI GetAsyncKeyState(int vKey)
{
    if (vKey < 0 || vKey > 0xFF)
        return 0;
    Lock lock(UserMutex());
    return static_cast<SHORT>((Input().keys[vKey] & 0x80) ? 0x8000 : 0);
}

UINT WINAPI GetDoubleClickTime(void)
{
    return 500;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName)
{
    ULONG_PTR value = reinterpret_cast<ULONG_PTR>(lpCursorName);
    static const WORD known[]
        = { 32512, 32513, 32514, 32515, 32516, 32642, 32643, 32644, 32645, 32646, 32648, 32649, 32650, 32651 };
    bool system = false;
    for (WORD id : known)
        system = system || value == id;
    // Only the listed ids with a null instance are made here.
    if (hInstance || !system) {
        // Cursors of modules come with the resource loaders.
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    Lock lock(UserMutex());
    // One cursor per id, made on first use and cached for the process.
    static auto* cursors = new std::map<WORD, HCURSOR>;
    HCURSOR& cursor = (*cursors)[static_cast<WORD>(value)];
    if (!cursor)
        cursor = MakeSystemCursor(static_cast<WORD>(value));
    return cursor;
}

HCURSOR WINAPI SetCursor(HCURSOR hCursor)
{
    Lock lock(UserMutex());
    HCURSOR old = Input().cursorShape;
    Input().cursorShape = hCursor;
    // The driver is told only on a change, and gets null while the display count is below zero.
    if (old != hCursor)
        if (DisplayDriver* driver = Display())
            driver->SetCursor(Input().cursorCount >= 0 ? hCursor : nullptr);
    return old;
}

HCURSOR WINAPI GetCursor(void)
{
    Lock lock(UserMutex());
    return Input().cursorShape;
}

int WINAPI ShowCursor(BOOL bShow)
{
    Lock lock(UserMutex());
    // The cursor shows while the count is zero or more. From 0, one ShowCursor(FALSE) gives -1 and
    // hides it.
    int count = Input().cursorCount += bShow ? 1 : -1;
    if (DisplayDriver* driver = Display())
        driver->SetCursor(count >= 0 ? Input().cursorShape : nullptr);
    return count;
}

// Hands the event to the display driver. Returns FALSE with no driver or when the driver refuses
// it.
BOOL TvInputMouseMove(int x, int y)
{
    DisplayDriver* driver = Display();
    return driver && driver->InjectMouseMove(x, y) ? TRUE : FALSE;
}

BOOL TvInputMouseButton(int nButton, BOOL bDown)
{
    if (nButton < 0 || nButton > 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DisplayDriver* driver = Display();
    return driver && driver->InjectMouseButton(nButton, bDown != FALSE) ? TRUE : FALSE;
}

BOOL TvInputKey(UINT nVirtualKey, BOOL bDown)
{
    // Accepts virtual keys 1 to 0xFE.
    if (nVirtualKey == 0 || nVirtualKey > 0xFE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DisplayDriver* driver = Display();
    return driver && driver->InjectKey(nVirtualKey, bDown != FALSE) ? TRUE : FALSE;
}

} // extern "C"
