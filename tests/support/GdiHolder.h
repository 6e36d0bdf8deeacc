// Holders that give GDI handles back when a scope ends, so that a test that
// stops at a failed assertion leaks no object, device context or selection.
// Header-only: they call the platform, so they are compiled against the
// configuration of the test binary that uses them.
#pragma once

#include <torvane/platform.h>

#include <utility>

namespace torvane::test
{

// How a kind of handle is given back: DeleteObject for GDI objects, the
// calls of their own for icons and image lists.
template <typename T> struct GdiDeleter {
    static void Delete(T handle) { DeleteObject(handle); }
};
template <> struct GdiDeleter<HICON> {
    static void Delete(HICON icon) { DestroyIcon(icon); }
};
template <> struct GdiDeleter<HIMAGELIST> {
    static void Delete(HIMAGELIST list) { ImageList_Destroy(list); }
};

// Owns one handle (HBITMAP, HPEN, HBRUSH, HFONT, HRGN, HICON, HIMAGELIST …)
// and deletes it on scope exit. It converts to the handle, so it can be
// passed where the handle is. An object still selected into a DC cannot be
// deleted: declare the holder before the DC or the Selection that holds it.
template <typename T> class GdiHolder
{
public:
    GdiHolder() = default;
    explicit GdiHolder(T handle)
        : m_handle(handle)
    {
    }
    ~GdiHolder() { Reset(); }
    GdiHolder(GdiHolder&& other) noexcept
        : m_handle(other.Release())
    {
    }
    GdiHolder& operator=(GdiHolder&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    GdiHolder(const GdiHolder&) = delete;
    GdiHolder& operator=(const GdiHolder&) = delete;

    operator T() const& { return m_handle; }
    // A temporary holder's handle would be deleted at the end of the
    // statement that took it.
    operator T() const&& = delete;
    T Get() const { return m_handle; }
    // Gives the handle up, for a test that deletes it itself and checks
    // what the deletion returns.
    T Release() { return std::exchange(m_handle, T()); }
    // Deletes the handle held and holds `handle` instead.
    void Reset(T handle = T())
    {
        if (m_handle)
            GdiDeleter<T>::Delete(m_handle);
        m_handle = handle;
    }

private:
    T m_handle = T();
};

// A device context given back the way it was obtained: a memory DC is
// deleted, the DC of a window or of the screen is released.
class DcHolder
{
public:
    // A new memory DC compatible with `dc` (with the screen when null).
    static DcHolder Memory(HDC dc = nullptr) { return DcHolder(CreateCompatibleDC(dc), nullptr, false); }
    // The DC of a window (of the screen when null).
    static DcHolder Window(HWND window = nullptr) { return DcHolder(GetDC(window), window, true); }

    ~DcHolder() { Reset(); }
    DcHolder(DcHolder&& other) noexcept
        : m_dc(std::exchange(other.m_dc, nullptr))
        , m_window(other.m_window)
        , m_released(other.m_released)
    {
    }
    DcHolder& operator=(DcHolder&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_dc = std::exchange(other.m_dc, nullptr);
            m_window = other.m_window;
            m_released = other.m_released;
        }
        return *this;
    }
    DcHolder(const DcHolder&) = delete;
    DcHolder& operator=(const DcHolder&) = delete;

    operator HDC() const& { return m_dc; }
    operator HDC() const&& = delete;
    HDC Get() const { return m_dc; }
    // Gives the DC up, for a test that frees it itself and checks the result.
    HDC Release() { return std::exchange(m_dc, nullptr); }

private:
    DcHolder(HDC dc, HWND window, bool released)
        : m_dc(dc)
        , m_window(window)
        , m_released(released)
    {
    }
    void Reset()
    {
        if (!m_dc)
            return;
        if (m_released)
            ReleaseDC(m_window, m_dc);
        else
            DeleteDC(m_dc);
        m_dc = nullptr;
    }

    HDC m_dc = nullptr;
    HWND m_window = nullptr;
    bool m_released = false;
};

// An object selected into a DC until the scope ends, when the object the
// DC held before goes back. Not for regions, whose selection returns no
// object.
class Selection
{
public:
    Selection(HDC dc, HGDIOBJ object)
        : m_dc(dc)
        , m_old(SelectObject(dc, object))
    {
    }
    ~Selection()
    {
        if (m_old)
            SelectObject(m_dc, m_old);
    }
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;

    // The object the DC held before; null when the selection failed.
    HGDIOBJ Old() const { return m_old; }

private:
    HDC m_dc;
    HGDIOBJ m_old;
};

using BitmapHolder = GdiHolder<HBITMAP>;
using BrushHolder = GdiHolder<HBRUSH>;
using FontHolder = GdiHolder<HFONT>;
using IconHolder = GdiHolder<HICON>;
using ImageListHolder = GdiHolder<HIMAGELIST>;
using PenHolder = GdiHolder<HPEN>;
using RegionHolder = GdiHolder<HRGN>;

} // namespace torvane::test
