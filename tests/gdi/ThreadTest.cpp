// GDI across threads: each thread draws on a DC of its own with pens,
// brushes and regions that all of them share, while another thread deletes
// those objects. A call either uses the object whole or fails with
// ERROR_INVALID_HANDLE; an object is never freed under a call using it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <torvane/platform.h>

namespace
{

constexpr int kSize = 48;

// One set of shared objects, all of one colour. Never changed once
// published.
struct Shared {
    HPEN pen = nullptr;
    HBRUSH brush = nullptr;
    HRGN region = nullptr;
    COLORREF color = 0;
};

// A thread's own DC over a 32-bit DIB section it can read back.
class Canvas
{
public:
    Canvas()
    {
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = kSize;
        info.bmiHeader.biHeight = -kSize;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        m_bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        m_bits = static_cast<const DWORD*>(bits);
        m_dc = CreateCompatibleDC(nullptr);
        if (m_dc && m_bitmap)
            m_old = SelectObject(m_dc, m_bitmap);
    }
    ~Canvas()
    {
        if (m_dc && m_old)
            SelectObject(m_dc, m_old);
        if (m_dc)
            DeleteDC(m_dc);
        if (m_bitmap)
            DeleteObject(m_bitmap);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    bool Ready() const { return m_dc && m_bits && m_old; }
    HDC Dc() const { return m_dc; }
    COLORREF Pixel(int x, int y) const
    {
        DWORD v = m_bits[y * kSize + x];
        return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }

private:
    HBITMAP m_bitmap = nullptr;
    const DWORD* m_bits = nullptr;
    HDC m_dc = nullptr;
    HGDIOBJ m_old = nullptr;
};

// Runs one round of drawing with the set; returns what went wrong, or an
// empty string. draws counts the calls that found their objects alive.
std::string DrawWith(Canvas& canvas, const Shared& set, long& draws)
{
    HDC dc = canvas.Dc();
    // A region and a brush used without selecting either.
    if (FillRgn(dc, set.region, set.brush))
        ++draws;
    else if (GetLastError() != ERROR_INVALID_HANDLE)
        return "FillRgn failed with " + std::to_string(GetLastError());

    RECT rc { 2, 2, 10, 10 };
    if (FillRect(dc, &rc, set.brush)) {
        ++draws;
        if (canvas.Pixel(5, 5) != set.color)
            return "FillRect painted another colour";
    } else if (GetLastError() != ERROR_INVALID_HANDLE) {
        return "FillRect failed with " + std::to_string(GetLastError());
    }

    // A pen and a brush selected, drawn with and put back.
    HGDIOBJ oldPen = SelectObject(dc, set.pen);
    if (oldPen) {
        MoveToEx(dc, 0, kSize - 1, nullptr);
        LineTo(dc, kSize, kSize - 1);
        ++draws;
        if (canvas.Pixel(kSize / 2, kSize - 1) != set.color)
            return "LineTo drew another colour";
        if (SelectObject(dc, oldPen) != set.pen)
            return "the selected pen was not given back";
    } else if (GetLastError() != ERROR_INVALID_HANDLE) {
        return "SelectObject(pen) failed with " + std::to_string(GetLastError());
    }
    HGDIOBJ oldBrush = SelectObject(dc, set.brush);
    if (oldBrush) {
        HGDIOBJ nullPen = SelectObject(dc, GetStockObject(NULL_PEN));
        Rectangle(dc, 20, 20, 30, 30);
        SelectObject(dc, nullPen);
        ++draws;
        if (canvas.Pixel(25, 25) != set.color)
            return "Rectangle filled with another colour";
        if (SelectObject(dc, oldBrush) != set.brush)
            return "the selected brush was not given back";
    } else if (GetLastError() != ERROR_INVALID_HANDLE) {
        return "SelectObject(brush) failed with " + std::to_string(GetLastError());
    }
    return {};
}

TEST(GdiThreads, DeletingSharedObjectsWhileOtherThreadsDrawWithThemNeverFreesThemUnderACall)
{
    constexpr int kRounds = 1500;
    constexpr int kDrawers = 3;
    // Every set is kept (its handles closed in time), so a drawer may read
    // any published one, however late.
    std::vector<Shared> sets(kRounds);
    std::atomic<int> current { -1 };
    std::atomic<bool> done { false };
    std::atomic<int> ready { 0 };

    auto make = [&](int i) {
        Shared& set = sets[static_cast<size_t>(i)];
        set.color = RGB(i & 0xFF, (i >> 8) & 0xFF, 0x80);
        set.pen = CreatePen(PS_SOLID, 1, set.color);
        set.brush = CreateSolidBrush(set.color);
        // An ellipse has a band per row: filling it walks the region while
        // reading the brush for every band.
        set.region = CreateEllipticRgn(0, 0, kSize, kSize);
        return set.pen && set.brush && set.region;
    };
    ASSERT_TRUE(make(0));
    current.store(0);

    std::vector<std::string> faults(kDrawers);
    std::vector<long> draws(kDrawers, 0);
    std::vector<std::thread> drawers;
    for (int t = 0; t < kDrawers; ++t) {
        drawers.emplace_back([&, t] {
            Canvas canvas;
            if (!canvas.Ready()) {
                faults[static_cast<size_t>(t)] = "no canvas";
                ready.fetch_add(1);
                return;
            }
            ready.fetch_add(1);
            std::string fault;
            // One more round once the deleter is done, with a set that stays.
            for (bool last = false; fault.empty() && !last;) {
                last = done.load();
                fault = DrawWith(canvas, sets[static_cast<size_t>(current.load())], draws[static_cast<size_t>(t)]);
            }
            faults[static_cast<size_t>(t)] = fault;
        });
    }
    // The drawers are drawing before any object goes.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ready.load() < kDrawers && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();

    // Objects a DC still had selected when their turn came, to delete later.
    std::vector<HGDIOBJ> pending;
    bool made = true;
    for (int i = 1; i < kRounds && made; ++i) {
        made = make(i);
        current.store(i);
        const Shared& old = sets[static_cast<size_t>(i - 1)];
        // Brushes and regions in use go at once; a selected pen or brush
        // is refused and tried again.
        DeleteObject(old.region);
        for (HGDIOBJ h : { static_cast<HGDIOBJ>(old.pen), static_cast<HGDIOBJ>(old.brush) })
            if (!DeleteObject(h))
                pending.push_back(h);
        std::vector<HGDIOBJ> still;
        for (HGDIOBJ h : pending)
            if (!DeleteObject(h))
                still.push_back(h);
        pending.swap(still);
    }
    done.store(true);
    for (std::thread& t : drawers)
        t.join();
    ASSERT_TRUE(made);

    long total = 0;
    for (int t = 0; t < kDrawers; ++t) {
        EXPECT_EQ(faults[static_cast<size_t>(t)], "") << "drawer " << t;
        total += draws[static_cast<size_t>(t)];
    }
    EXPECT_GT(total, 0);
    // Nothing is selected any more: every object left can go, and every
    // handle of every set is closed for good.
    for (HGDIOBJ h : pending)
        EXPECT_TRUE(DeleteObject(h));
    const Shared& last = sets.back();
    EXPECT_TRUE(DeleteObject(last.pen));
    EXPECT_TRUE(DeleteObject(last.brush));
    EXPECT_TRUE(DeleteObject(last.region));
    for (const Shared& set : sets)
        for (HGDIOBJ h :
            { static_cast<HGDIOBJ>(set.pen), static_cast<HGDIOBJ>(set.brush), static_cast<HGDIOBJ>(set.region) })
            EXPECT_EQ(GetObjectType(h), 0u);
}

} // namespace
