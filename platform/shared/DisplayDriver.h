// Contract of the user area: the display-driver interface, what the user
// area asks of a display and how a display hands input back. Windows,
// messages, timers, paint regions and hit testing stay in the user area and
// run the same on every display; a driver only keeps the top-level
// windows' pixels and shows them (the headless desktop composites them onto
// a virtual screen, a windowing system would make them real windows). A
// driver lives in its own folder under platform/drivers and registers
// itself at load.
// Nothing outside platform/ includes this header.
#pragma once

#include <memory>

#include <torvane/platform.h>

namespace torvane::platform::gdi
{
struct Surface;
class Region;
} // namespace torvane::platform::gdi

namespace torvane::platform::user
{

// What a driver calls when input arrives (from the host's devices, or
// injected through the extension API); screen coordinates. Called without
// driver locks held, on any thread.
struct InputSink {
    void (*mouseMove)(int x, int y);
    void (*mouseButton)(int button, bool down); // 0 left, 1 right, 2 middle
    void (*key)(UINT virtualKey, bool down);
};

// Every call may come from any thread; a driver keeps its own lock. Only
// top-level windows reach the driver.
class DisplayDriver
{
public:
    virtual ~DisplayDriver() = default;

    // Connects to the display; false (with the last error set) when it
    // cannot be opened. Called once, before any other call.
    virtual bool Open(const InputSink& sink) = 0;

    // A top-level window appears (hidden) with its window rectangle in
    // screen coordinates, or goes.
    virtual bool CreateWindow(HWND hwnd, const RECT& rect, DWORD exStyle) = 0;
    virtual void DestroyWindow(HWND hwnd) = 0;
    // New rectangle, visibility and place in the z-order: insertAfter is the
    // window right above it, or null for the top.
    virtual void SetWindowPos(HWND hwnd, HWND insertAfter, const RECT& rect, bool visible) = 0;
    // The surface the window's pixels are drawn on: 32 bits, the size of the
    // window rectangle, kept (contents at the top left) across moves and
    // replaced when the size changes.
    virtual std::shared_ptr<gdi::Surface> WindowSurface(HWND hwnd) = 0;
    // Pixels of the window's surface changed (window coordinates).
    virtual void SurfaceChanged(HWND hwnd, const RECT& rect) = 0;
    // The window's shape in window coordinates; null for its rectangle.
    virtual void SetWindowShape(HWND hwnd, const gdi::Region* shape) = 0;
    // Layered attributes (LWA_ flags); shown is false until they are set.
    virtual void SetLayered(HWND hwnd, bool shown, COLORREF key, BYTE alpha, DWORD flags) = 0;

    // The pointer: its position (moving it makes mouse input), the cursor
    // image shown, and the window that holds it.
    virtual void SetCursorPos(int x, int y) = 0;
    virtual void SetCursor(HCURSOR cursor) = 0;
    virtual void SetCapture(HWND hwnd) = 0;

    // Input made by a test or demo (the extension API).
    virtual bool InjectMouseMove(int x, int y) = 0;
    virtual bool InjectMouseButton(int button, bool down) = 0;
    virtual bool InjectKey(UINT virtualKey, bool down) = 0;

    // The screen's size, and presenting what changed; Flush is cheap when
    // nothing did.
    virtual SIZE ScreenSize() = 0;
    virtual void Flush() = 0;
};

// Drivers register a maker under a name ("headless", "x11") from a static
// initialiser.
using DriverMaker = std::unique_ptr<DisplayDriver> (*)();
void RegisterDisplayDriver(const char* name, DriverMaker maker);

// The display the process uses, opened on first use: TORVANE_DISPLAY names
// it; unset, "x11" when DISPLAY is set and such a driver exists, else
// "headless". Null (with the last error set) when it cannot be opened.
DisplayDriver* Display();

} // namespace torvane::platform::user
