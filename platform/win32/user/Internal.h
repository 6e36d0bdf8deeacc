// What the user area's sources share: classes, windows and their tree,
// per-thread message state, timers and the input state.
//
// Locking: one recursive mutex (UserMutex) guards every window, class,
// timer and thread record. It is never held while a window procedure, a
// timer procedure or an enumeration callback runs, nor during a wait: calls
// copy what they need, let go, then send. The GDI mutex and the driver's
// lock may be taken while it is held, never the other way round.
// Nothing outside platform/ includes this header.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <torvane/platform.h>

#include "shared/DcTarget.h"
#include "shared/DisplayDriver.h"
#include "shared/HandleTable.h"
#include "shared/ThreadMessages.h"

namespace torvane::platform::user
{

std::recursive_mutex& UserMutex();
using Lock = std::lock_guard<std::recursive_mutex>;

// --- classes -----------------------------------------------------------------

struct WindowClass {
    std::string name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int clsExtra = 0;
    int wndExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HICON iconSmall = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    std::string menuName;
    int windows = 0; // windows of the class alive
};

// The class named by a string or an atom (MAKEINTATOM), or null (lock held).
std::shared_ptr<WindowClass> FindClass(LPCSTR name);

// --- windows ---------------------------------------------------------------------

class Window final : public HandleObject
{
public:
    HWND hwnd = nullptr;
    std::shared_ptr<WindowClass> cls;
    DWORD style = 0;
    DWORD exStyle = 0;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    LONG_PTR id = 0; // the menu handle of a top-level window
    LONG_PTR userData = 0;
    std::vector<BYTE> extra;
    std::string text;
    DWORD threadId = 0;
    bool desktop = false;
    bool messageOnly = false;

    Window* parent = nullptr; // the desktop for top-level windows
    Window* owner = nullptr;
    std::vector<Window*> children; // z-order, topmost first

    RECT rect {}; // window rectangle, in the parent's client coordinates
    RECT client {}; // client rectangle, in the same coordinates

    // Painting: what is left to paint (client coordinates) and whether it
    // wants WM_ERASEBKGND first.
    gdi::Region update;
    bool erase = false;

    HRGN shape = nullptr; // owned; window coordinates
    gdi::Region shapeRegion; // what it held when given
    bool layeredShown = false;
    COLORREF layeredKey = 0;
    BYTE layeredAlpha = 255;
    DWORD layeredFlags = 0;

    bool created = false; // WM_NCCREATE went through
    bool destroying = false; // DestroyWindow has begun
    bool hasDriverWindow = false;
    bool needSize = false; // made visible: WM_SIZE and WM_MOVE come with the first show

    bool Visible() const { return (style & WS_VISIBLE) != 0; }
    bool TopLevel() const { return parent && parent->desktop; }
    bool Child() const { return (style & WS_CHILD) != 0; }
};

// The window behind a live handle, with a new reference; null with
// ERROR_INVALID_WINDOW_HANDLE otherwise.
Window* ReferenceWindow(HWND hwnd);
// The same without a reference (lock held).
Window* LookupWindow(HWND hwnd);
// Holds a window reference for the length of a call.
class WindowRef
{
public:
    explicit WindowRef(HWND hwnd)
        : m_window(ReferenceWindow(hwnd))
    {
    }
    explicit WindowRef(Window* window)
        : m_window(window)
    {
        if (m_window)
            m_window->AddRef();
    }
    ~WindowRef()
    {
        if (m_window)
            m_window->Release();
    }
    WindowRef(const WindowRef&) = delete;
    WindowRef& operator=(const WindowRef&) = delete;
    Window* operator->() const { return m_window; }
    Window* get() const { return m_window; }
    explicit operator bool() const { return m_window != nullptr; }

private:
    Window* m_window;
};

// The desktop window, made on first use (lock held or not).
Window* Desktop();
// Whether a window is alive (in the tree and not yet through WM_NCDESTROY).
bool Alive(const Window* window);

// Geometry (lock held). Offsets of a window's rectangle and client area on
// the screen.
POINT ClientOrigin(const Window* window);
RECT ScreenRect(const Window* window);
RECT ScreenClient(const Window* window);
Window* TopLevelOf(Window* window);
// Visible itself and through all its ancestors.
bool ReallyVisible(const Window* window);
bool ReallyEnabled(const Window* window);
// The deepest visible, enabled window under a screen point, skipping
// transparent layered windows; null over the bare desktop.
Window* WindowAtPoint(POINT pt);
// The z-order of top-level windows, for the driver (lock held): the window
// right above the given one, or null when it is the top.
HWND WindowAbove(const Window* window);
// Tells the driver where a top-level window is now (lock held).
void SyncDriverWindow(Window* window);

// Window procedure calls, on the calling thread.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// --- painting ----------------------------------------------------------------------

// Adds to (or takes from) a window's update region, client coordinates; rc
// null for the whole client area. Children follow unless the window clips
// them (lock held).
void Invalidate(Window* window, const RECT* rc, bool erase, bool children);
void Validate(Window* window, const RECT* rc);
// The thread's first window (parents before children, in z-order) that
// needs WM_PAINT and passes the filter, or null (lock held).
Window* WindowToPaint(DWORD threadId, HWND filter);
// Tells the display that window DCs drew since the last flush.
void MarkDrawn(Window* window);
// Window DCs: client or whole window, clipped to what is visible and, for
// BeginPaint, to the update region (client coordinates).
HDC MakeWindowDC(Window* window, bool whole, const gdi::Region* paint);
// Shows what changed on the display (the headless desktop composites).
void FlushDisplay();

// --- per-thread message state -------------------------------------------------------

struct SentMessage {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    DWORD sender;
    LRESULT result = 0;
    bool done = false;
};

// Raw input waiting for its thread, turned into messages as it is read.
struct InputEvent {
    HWND hwnd; // target, null for none
    UINT msg; // WM_MOUSEMOVE, button and key messages
    POINT pt; // screen
    WPARAM wParam; // virtual key for keys
    LPARAM lParam; // key data
    DWORD time;
};

struct ThreadState {
    DWORD id = 0;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::deque<InputEvent> input;
    int inSend = 0; // sent messages being handled
    BYTE keys[256] = {}; // key state as of the last input message read
    POINT lastPos { 0, 0 };
    DWORD lastTime = 0;
};

// The record of a thread (lock held); CurrentThreadState creates it.
ThreadState* FindThreadState(DWORD threadId);
ThreadState& CurrentThreadState();
// Handles the messages sent to the calling thread; true when it handled any.
bool HandleSentMessages();
// Puts raw input in a thread's queue and wakes it.
void QueueInput(DWORD threadId, const InputEvent& event);
// The next input message for the calling thread that passes the filter, as
// GetMessageA delivers it (hit tests and WM_SETCURSOR sent on the way).
bool TakeInput(MSG* msg, HWND filter, UINT minMsg, UINT maxMsg, bool remove);
bool HasInput(DWORD threadId);

// --- timers ---------------------------------------------------------------------------

// The next WM_TIMER due for the thread that passes the filter (rescheduled
// when removed), and the platform-clock time of the next one due (or
// ~0ull).
bool TakeTimer(MSG* msg, HWND filter, UINT minMsg, UINT maxMsg, bool remove);
ULONGLONG NextTimerDue(DWORD threadId);
bool IsTimerProc(HWND hwnd, UINT_PTR id, TIMERPROC proc);
// Drops the timers of a window or of a thread (lock held).
void KillWindowTimers(HWND hwnd);
void KillThreadTimers(DWORD threadId);

// --- input state --------------------------------------------------------------------------

struct InputState {
    POINT cursor { 0, 0 };
    HWND capture = nullptr;
    HWND focus = nullptr;
    HWND active = nullptr;
    HCURSOR cursorShape = nullptr;
    int cursorCount = 0;
    BYTE keys[256] = {}; // async state
    // For double clicks.
    UINT lastClickMsg = 0;
    HWND lastClickWindow = nullptr;
    DWORD lastClickTime = 0;
    POINT lastClickPos { 0, 0 };
};
InputState& Input();
// Forgets a window that goes (lock held): focus, activation, capture.
void ForgetWindow(Window* window);
// Activates a top-level window (messages sent; lock not held).
void Activate(HWND hwnd, bool click);
void InstallInputSink();
const InputSink& Sink();

// Destroys every window of a thread that ends, without messages (lock not
// held).
void DestroyThreadWindows(DWORD threadId);

// The screen's size as the display shows it.
SIZE ScreenSize();

} // namespace torvane::platform::user
