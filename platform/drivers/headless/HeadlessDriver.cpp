// The headless desktop: a virtual screen in the process (the screen surface
// behind GetDC(NULL), 1024 x 768 at start) onto which the visible top-level
// windows are composited in z-order, clipped by their shapes and blended by
// their layered attributes. What changed is composited when the user area
// flushes (as a thread reads its queue, and at TvPumpMessages); input made
// through the extension API goes straight to the user area's input sink.
#include <algorithm>
#include <mutex>
#include <vector>

#include "shared/DcTarget.h"
#include "shared/DisplayDriver.h"

namespace torvane::platform::headless
{

namespace
{

using gdi::Region;
using gdi::Surface;

// One entry per top-level window. The rect is in screen coordinates and places the surface on the
// screen. hasShape tells "no shape" apart from an empty region. shown, key, alpha and flags come
// from SetLayered and are read only by Composite.
struct Window {
    HWND hwnd = nullptr;
    RECT rect {};
    bool visible = false;
    std::shared_ptr<Surface> surface;
    bool hasShape = false;
    Region shape; // window coordinates
    bool shown = true; // layered windows show once their attributes are set
    COLORREF key = 0;
    BYTE alpha = 255;
    DWORD flags = 0;
};

// Width and height are clamped to at least 1, so an empty or inverted rect still gets a surface:
// {10,10,10,5} gives 1 x 1. Composite reads rows as uint32_t, which relies on the 32 bits per
// pixel asked for here.
std::shared_ptr<Surface> MakeSurface(const RECT& rc)
{
    int width = std::max<LONG>(1, rc.right - rc.left);
    int height = std::max<LONG>(1, rc.bottom - rc.top);
    return gdi::NewSurface(width, height, 32, true);
}

// Per channel it computes (s*a + d*(255-a) + 127) / 255, rounded to nearest. For example, s=255,
// d=0, a=128 gives 32767/255 = 128. Only the low 24 bits are produced; the top byte of the result
// is zero.
inline uint32_t Blend(uint32_t src, uint32_t dst, uint32_t a)
{
    auto mix = [a](uint32_t s, uint32_t d) { return (s * a + d * (255 - a) + 127) / 255; };
    return (mix((src >> 16) & 0xFF, (dst >> 16) & 0xFF) << 16) | (mix((src >> 8) & 0xFF, (dst >> 8) & 0xFF) << 8)
        | mix(src & 0xFF, dst & 0xFF);
}

class HeadlessDriver final : public user::DisplayDriver
{
public:
    // The sink is kept for SetCursorPos and the Inject methods, which forward to it.
    bool Open(const user::InputSink& sink) override
    {
        m_sink = sink;
        return true;
    }

    // The surface is allocated before the lock is taken. The window enters at the front, the top
    // of the z-order, but stays invisible until SetWindowPos, so nothing is damaged yet.
    bool CreateWindow(HWND hwnd, const RECT& rect, DWORD) override
    {
        auto surface = MakeSurface(rect);
        if (!surface) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        Window window;
        window.hwnd = hwnd;
        window.rect = rect;
        window.surface = surface;
        m_windows.insert(m_windows.begin(), std::move(window));
        return true;
    }

    // Only a visible window damages its old place, so that the next Flush repaints what lay
    // beneath it.
    void DestroyWindow(HWND hwnd) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = Find(hwnd);
        if (it == m_windows.end())
            return;
        if (it->visible)
            Damage(it->rect);
        m_windows.erase(it);
    }

    void SetWindowPos(HWND hwnd, HWND insertAfter, const RECT& rect, bool visible) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = Find(hwnd);
        if (it == m_windows.end())
            return;
        // The window is taken out before the new place is looked up. This means the
        // Find(insertAfter) below sees no stale iterator, and the window is never placed relative
        // to itself.
        Window window = std::move(*it);
        m_windows.erase(it);
        if (window.visible)
            Damage(window.rect);
        // Only a change of width or height counts as a resize; a pure move keeps the surface as it
        // is.
        bool resized = rect.right - rect.left != window.rect.right - window.rect.left
            || rect.bottom - rect.top != window.rect.bottom - window.rect.top;
        if (resized) {
            // What was drawn stays at the top left until the window repaints.
            if (auto surface = MakeSurface(rect)) {
                // Only the overlap of old and new sizes is copied. If the new allocation fails,
                // the old surface stays, and its size then differs from rect.
                int w = std::min(surface->width, window.surface->width);
                int h = std::min(surface->height, window.surface->height);
                std::vector<uint32_t> row(static_cast<size_t>(w));
                for (int y = 0; y < h; ++y) {
                    gdi::ReadRow(*window.surface, 0, y, w, row.data());
                    gdi::WriteRow(*surface, 0, y, w, row.data());
                }
                window.surface = surface;
            }
        }
        window.rect = rect;
        window.visible = visible;
        if (visible)
            Damage(rect);
        // With the list top-first, "after" insertAfter means index + 1, just below it. A null or
        // unknown insertAfter puts the window on top.
        auto at = m_windows.begin();
        if (insertAfter) {
            auto above = Find(insertAfter);
            if (above != m_windows.end())
                at = above + 1;
        }
        m_windows.insert(at, std::move(window));
    }

    // A shared_ptr is returned, so a caller's surface outlives a resize. Drawing into it after
    // SetWindowPos replaced it no longer reaches the screen.
    std::shared_ptr<Surface> WindowSurface(HWND hwnd) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = Find(hwnd);
        return it == m_windows.end() ? nullptr : it->surface;
    }

    // rc is in window coordinates and is moved by the window's origin. A window at (100,50) with
    // rc {0,0,10,10} damages {100,50,110,60}. Hidden windows are ignored.
    void SurfaceChanged(HWND hwnd, const RECT& rc) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = Find(hwnd);
        if (it == m_windows.end() || !it->visible)
            return;
        Damage(RECT {
            it->rect.left + rc.left, it->rect.top + rc.top, it->rect.left + rc.right, it->rect.top + rc.bottom });
    }

    // The region is copied; null removes the shape. It stays in window coordinates until Composite
    // offsets it.
    void SetWindowShape(HWND hwnd, const Region* shape) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = Find(hwnd);
        if (it == m_windows.end())
            return;
        it->hasShape = shape != nullptr;
        it->shape = shape ? *shape : Region();
        if (it->visible)
            Damage(it->rect);
    }

    void SetLayered(HWND hwnd, bool shown, COLORREF key, BYTE alpha, DWORD flags) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = Find(hwnd);
        if (it == m_windows.end())
            return;
        // Unchanged attributes return early, so repeated calls cause no recomposite.
        if (it->shown == shown && it->key == key && it->alpha == alpha && it->flags == flags)
            return;
        it->shown = shown;
        it->key = key;
        it->alpha = alpha;
        it->flags = flags;
        if (it->visible)
            Damage(it->rect);
    }

    // Moving the cursor is reported to the sink as a mouse move. SetCursor and SetCapture have no
    // effect in this driver.
    void SetCursorPos(int x, int y) override { m_sink.mouseMove(x, y); }
    void SetCursor(HCURSOR) override { }
    void SetCapture(HWND) override { }

    bool InjectMouseMove(int x, int y) override
    {
        m_sink.mouseMove(x, y);
        return true;
    }
    bool InjectMouseButton(int button, bool down) override
    {
        m_sink.mouseButton(button, down);
        return true;
    }
    bool InjectKey(UINT virtualKey, bool down) override
    {
        m_sink.key(virtualKey, down);
        return true;
    }

    SIZE ScreenSize() override
    {
        auto screen = gdi::ScreenSurface();
        return screen ? SIZE { screen->width, screen->height } : SIZE { 0, 0 };
    }

    // The lock is held through compositing, so windows cannot change mid-frame. Damage is clipped
    // to the screen and cleared before Composite runs.
    void Flush() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto screen = gdi::ScreenSurface();
        if (!screen)
            return;
        if (screen != m_screen) {
            // A new screen (TvScreenSetSize) gets every window anew.
            m_screen = screen;
            m_damage = Region(RECT { 0, 0, screen->width, screen->height });
        }
        if (m_damage.Empty())
            return;
        Region damage = Region::Combine(m_damage, Region(RECT { 0, 0, screen->width, screen->height }), RGN_AND);
        m_damage.SetEmpty();
        Composite(*screen, damage);
    }

private:
    // A linear search that returns end() when the window is unknown; callers hold m_mutex.
    std::vector<Window>::iterator Find(HWND hwnd)
    {
        return std::find_if(m_windows.begin(), m_windows.end(), [hwnd](const Window& w) { return w.hwnd == hwnd; });
    }

    // Empty or inverted rects are dropped. The rest accumulate in m_damage until the next Flush.
    void Damage(const RECT& rc)
    {
        if (rc.left < rc.right && rc.top < rc.bottom)
            m_damage = Region::Combine(m_damage, Region(rc), RGN_OR);
    }

    // The desktop's black, then each window from the bottom up.
    void Composite(Surface& screen, const Region& damage)
    {
        // The damaged area is first filled with 0, the black desktop.
        RECT all { 0, 0, screen.width, screen.height };
        damage.ForEachRect(all, [&](const RECT& rc) {
            for (int y = rc.top; y < rc.bottom; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(screen.Row(y));
                std::fill(row + rc.left, row + rc.right, 0u);
            }
        });
        // m_windows is top-first, so reverse iteration paints from the bottom up, and higher
        // windows overwrite lower ones.
        for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it) {
            const Window& window = *it;
            if (!window.visible || !window.shown)
                continue;
            // A window paints the intersection of the damage, its rect and its shape, with the
            // shape moved to screen coordinates.
            Region area = Region::Combine(damage, Region(window.rect), RGN_AND);
            if (window.hasShape) {
                Region shape = window.shape;
                shape.Offset(window.rect.left, window.rect.top);
                area = Region::Combine(area, shape, RGN_AND);
            }
            if (area.Empty())
                continue;
            const Surface& src = *window.surface;
            bool keyed = (window.flags & LWA_COLORKEY) != 0;
            // An alpha of 255 is treated as opaque, and blending is skipped.
            bool alpha = (window.flags & LWA_ALPHA) != 0 && window.alpha != 255;
            // The key is converted to the source surface's pixel value; only the low 24 bits take
            // part in the comparison.
            uint32_t key = gdi::ColorToValue(src, window.key) & 0xFFFFFF;
            area.ForEachRect(all, [&](const RECT& rc) {
                for (int y = rc.top; y < rc.bottom; ++y) {
                    int sy = y - window.rect.top;
                    // Source coordinates are checked against the surface because its size can
                    // differ from rect.
                    if (sy < 0 || sy >= src.height)
                        continue;
                    auto* out = reinterpret_cast<uint32_t*>(screen.Row(y));
                    const auto* in = reinterpret_cast<const uint32_t*>(src.Row(sy));
                    for (int x = rc.left; x < rc.right; ++x) {
                        int sx = x - window.rect.left;
                        if (sx < 0 || sx >= src.width)
                            continue;
                        uint32_t pixel = in[sx] & 0xFFFFFF;
                        if (keyed && pixel == key)
                            continue;
                        out[x] = alpha ? Blend(pixel, out[x] & 0xFFFFFF, window.alpha) : pixel;
                    }
                }
            });
        }
    }

    std::mutex m_mutex;
    user::InputSink m_sink {};
    std::vector<Window> m_windows; // top first
    Region m_damage;
    // The screen last composited onto, so a replaced screen surface is noticed in Flush.
    std::shared_ptr<Surface> m_screen;
};

// A static object whose constructor registers the "headless" factory during static initialization.
// Each call of the factory creates a new driver.
struct Register {
    Register()
    {
        user::RegisterDisplayDriver(
            "headless", []() -> std::unique_ptr<user::DisplayDriver> { return std::make_unique<HeadlessDriver>(); });
    }
} g_register;

} // namespace

} // namespace torvane::platform::headless
