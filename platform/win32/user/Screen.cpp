// The display: choosing and opening a driver, the screen's size, the one
// monitor and its work area, and saving the screen as a PNG file.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <png.h>

#include <map>
#include <string>

#include <torvane/platform/extension.h>

#include "Internal.h"
#include "shared/Trace.h"

TORVANE_TRACE_CHANNEL(user);

namespace torvane::platform::user
{

namespace
{

// Process-wide state for the display. It holds the registered driver factories, the driver once it
// has opened, and the outcome of the single attempt to open it. `tried` and `error` make a failed
// attempt permanent, so later calls fail at once with the same last-error and do not retry.
struct Drivers {
    // A factory is keyed by its name, and registering a second factory under the same name
    // replaces the first.
    std::map<std::string, DriverMaker> makers;
    std::unique_ptr<DisplayDriver> open;
    bool tried = false;
    DWORD error = 0;
};

Drivers& TheDrivers()
{
    // Only the pointer is a static, so the registry is built on first use and no destructor runs
    // for it at exit.
    static auto* drivers = new Drivers;
    return *drivers;
}

// The one monitor handle that every Monitor* function returns. GetMonitorInfoA compares against
// this exact value and accepts no other.
const HMONITOR kMonitor = reinterpret_cast<HMONITOR>(static_cast<ULONG_PTR>(0x00010001));

// The whole screen with its origin at 0,0, used both as the monitor rectangle and as the work
// area. For example, a 1024x768 screen gives {0, 0, 1024, 768}.
RECT ScreenBox()
{
    SIZE size = ScreenSize();
    return RECT { 0, 0, size.cx, size.cy };
}

// Uses half-open bounds, so the right and bottom edges fall outside. On a 1024-wide screen, x =
// 1023 is inside and x = 1024 is not.
bool PtIn(const RECT& rc, POINT pt)
{
    return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}

} // namespace

// Display reads this map only on its first call, because that call's result is cached. A driver
// registered after that first call is never chosen.
void RegisterDisplayDriver(const char* name, DriverMaker maker)
{
    TheDrivers().makers[name] = maker;
}

// Picks a driver name, builds the driver and opens it, all under UserMutex. It runs this once,
// then returns the cached driver or the cached failure.
DisplayDriver* Display()
{
    Lock lock(UserMutex());
    Drivers& drivers = TheDrivers();
    if (drivers.open)
        return drivers.open.get();
    // A previous attempt failed, so the same error code is restored instead of trying again.
    if (drivers.tried) {
        SetLastError(drivers.error);
        return nullptr;
    }
    drivers.tried = true;
    // Read now rather than at load, so a host may set them at start-up.
    const char* chosen = getenv("TORVANE_DISPLAY");
    // A TORVANE_DISPLAY that is set but empty counts as unset.
    std::string name = chosen && *chosen ? chosen : "";
    if (name.empty()) {
        const char* display = getenv("DISPLAY");
        // With no explicit choice, a non-empty DISPLAY selects "x11" only if a maker of that name
        // is registered; otherwise the choice is "headless". For example, DISPLAY=":0" with no x11
        // maker gives headless, plus the warning below.
        name = display && *display && drivers.makers.count("x11") ? "x11" : "headless";
        if (display && *display && name != "x11")
            TORVANE_WARN("DISPLAY=%s, but no X11 driver is built in: the headless desktop it is", display);
    }
    auto found = drivers.makers.find(name);
    std::unique_ptr<DisplayDriver> driver;
    if (found != drivers.makers.end())
        driver = found->second();
    // Two cases fail here: the name has no registered maker, or the driver was built but its Open
    // returned false.
    if (!driver || !driver->Open(Sink())) {
        if (driver)
            TORVANE_ERR(
                "the %s display did not open (error %lu)", name.c_str(), static_cast<unsigned long>(GetLastError()));
        else
            TORVANE_WARN("no display driver \"%s\": no windows", name.c_str());
        // An unknown name is recorded as ERROR_NOT_SUPPORTED. A failed Open keeps its own
        // last-error, but a zero code is also replaced by ERROR_NOT_SUPPORTED, so callers always
        // see a nonzero error.
        drivers.error = driver ? GetLastError() : ERROR_NOT_SUPPORTED;
        if (!drivers.error)
            drivers.error = ERROR_NOT_SUPPORTED;
        SetLastError(drivers.error);
        return nullptr;
    }
    TORVANE_TRACE("the %s display", name.c_str());
    drivers.open = std::move(driver);
    return drivers.open.get();
}

// Each call goes through Display, so the first size query may be the call that opens the driver.
// System metrics are used only when no driver could open.
SIZE ScreenSize()
{
    if (DisplayDriver* driver = Display())
        return driver->ScreenSize();
    return SIZE { GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) };
}

} // namespace torvane::platform::user

using namespace torvane::platform;
using namespace torvane::platform::user;

extern "C" {

// Only SPI_GETWORKAREA is handled, and it reports the whole screen with no area set aside. Any
// other action, or a null pvParam, fails with ERROR_INVALID_PARAMETER.
BOOL WINAPI SystemParametersInfoA(UINT uiAction, UINT, PVOID pvParam, UINT)
{
    switch (uiAction) {
    case SPI_GETWORKAREA:
        if (!pvParam)
            break;
        *static_cast<RECT*>(pvParam) = ScreenBox();
        return TRUE;
    default: TORVANE_FIXME("action %#x not supported", uiAction); break;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

HMONITOR WINAPI MonitorFromPoint(POINT pt, DWORD dwFlags)
{
    // With any flag other than MONITOR_DEFAULTTONULL, a point off the screen still maps to the
    // single monitor.
    if (PtIn(ScreenBox(), pt) || dwFlags != MONITOR_DEFAULTTONULL)
        return kMonitor;
    return nullptr;
}

HMONITOR WINAPI MonitorFromRect(LPCRECT lprc, DWORD dwFlags)
{
    if (!lprc)
        return nullptr;
    RECT box = ScreenBox();
    // The overlap test is strict. A rectangle that only touches an edge, such as left = 1024 on a
    // 1024-wide screen, does not meet the screen.
    bool meets = lprc->left < box.right && lprc->right > box.left && lprc->top < box.bottom && lprc->bottom > box.top;
    return meets || dwFlags != MONITOR_DEFAULTTONULL ? kMonitor : nullptr;
}

HMONITOR WINAPI MonitorFromWindow(HWND hwnd, DWORD dwFlags)
{
    RECT rc;
    // An unknown window is treated like a rectangle lying entirely off the screen.
    if (!GetWindowRect(hwnd, &rc))
        return dwFlags != MONITOR_DEFAULTTONULL ? kMonitor : nullptr;
    return MonitorFromRect(&rc, dwFlags);
}

BOOL WINAPI GetMonitorInfoA(HMONITOR hMonitor, LPMONITORINFO lpmi)
{
    // Both record sizes are accepted. Any other cbSize, including 0, is refused, as is any handle
    // other than kMonitor.
    if (hMonitor != kMonitor || !lpmi
        || (lpmi->cbSize != sizeof(MONITORINFO) && lpmi->cbSize != sizeof(MONITORINFOEXA))) {
        TORVANE_WARN("monitor %p, record %p refused", static_cast<void*>(hMonitor), static_cast<void*>(lpmi));
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    lpmi->rcMonitor = ScreenBox();
    lpmi->rcWork = lpmi->rcMonitor;
    lpmi->dwFlags = MONITORINFOF_PRIMARY;
    // The device name is written only into the extended record, since the plain MONITORINFO has no
    // szDevice field.
    if (lpmi->cbSize == sizeof(MONITORINFOEXA)) {
        auto* ex = reinterpret_cast<LPMONITORINFOEXA>(lpmi);
        strcpy(ex->szDevice, "\\\\.\\DISPLAY1");
    }
    return TRUE;
}

// Writes into "<path>.tmp" and renames that file over the target only after the whole write
// succeeded. Any failure removes the temp file and leaves the target untouched.
BOOL TvScreenSavePng(const char* pszPath)
{
    if (!pszPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    FlushDisplay();
    SIZE size = ScreenSize();
    std::vector<DWORD> pixels;
    try {
        // Width times height is computed in size_t, so a large screen does not overflow int before
        // allocating.
        pixels.resize(static_cast<size_t>(size.cx) * static_cast<size_t>(size.cy));
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    if (!TvScreenRead(0, 0, size.cx, size.cy, pixels.data()))
        return FALSE;
    char buffer[4096];
    // The host path must fit in the buffer with its terminator. A length of 0, or one equal to or
    // larger than the buffer, fails.
    DWORD length = TvHostPath(pszPath, buffer, sizeof buffer);
    if (length == 0 || length >= sizeof buffer)
        return FALSE;
    std::string path = buffer;
    std::string temp = path + ".tmp";
    FILE* file = fopen(temp.c_str(), "wb");
    if (!file) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Passing no error functions means libpng's default error handling reports failure by longjmp
    // to the setjmp below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // One RGB row of three bytes per pixel, reused for every line. It is built before setjmp.
    std::vector<png_byte> row(static_cast<size_t>(size.cx) * 3);
    // volatile: it is written again after a longjmp may have come back.
    volatile bool ok = png && info;
    // libpng reports errors by longjmp; nothing with a destructor is made
    // between here and the end of the writing.
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(size.cx), static_cast<png_uint_32>(size.cy), 8,
            PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < size.cy; ++y) {
            const DWORD* src = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(size.cx);
            for (int x = 0; x < size.cx; ++x) {
                // Red comes from bits 16-23, green from bits 8-15 and blue from bits 0-7; the top
                // byte is dropped. For example, 0x00FF8000 becomes the bytes FF 80 00.
                row[static_cast<size_t>(x) * 3] = static_cast<png_byte>(src[x] >> 16);
                row[static_cast<size_t>(x) * 3 + 1] = static_cast<png_byte>(src[x] >> 8);
                row[static_cast<size_t>(x) * 3 + 2] = static_cast<png_byte>(src[x]);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    } else {
        ok = false;
    }
    // Runs on success and after a longjmp alike, freeing whichever of the two libpng structs was
    // made.
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // A failure while closing the file also fails the save, because data may not have reached the
    // file.
    if (fclose(file) != 0)
        ok = false;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        remove(temp.c_str());
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
    }
    return TRUE;
}

} // extern "C"
