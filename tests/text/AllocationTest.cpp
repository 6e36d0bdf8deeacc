// Drawing and measuring a string whose glyphs are kept allocates nothing.
// The program's operator new counts what it hands out.
#include "TextTestUtil.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<long> g_allocations { 0 };

// Every replaced operator new form below adds one to this counter, and the tests compare its value
// before and after a stretch of code, so only the difference between two reads matters.
void* Allocate(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // A zero-byte request is raised to one byte because malloc(0) may return null, which the
    // throwing new would turn into bad_alloc, while operator new must succeed for size zero.
    return std::malloc(size ? size : 1);
}
} // namespace

// The replacements pair malloc with free themselves.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#define COUNTED __attribute__((visibility("default")))

// The throwing forms turn a null from malloc into std::bad_alloc, so callers of plain new never
// see a null pointer.
COUNTED void* operator new(std::size_t size)
{
    if (void* p = Allocate(size))
        return p;
    throw std::bad_alloc();
}
COUNTED void* operator new[](std::size_t size)
{
    if (void* p = Allocate(size))
        return p;
    throw std::bad_alloc();
}
// The nothrow forms pass malloc's null straight back instead of throwing.
COUNTED void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
COUNTED void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
// Every operator new above takes its memory from malloc, so each delete form hands it back to
// std::free; the sized forms ignore the size.
COUNTED void operator delete(void* p) noexcept
{
    std::free(p);
}
COUNTED void operator delete[](void* p) noexcept
{
    std::free(p);
}
COUNTED void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
COUNTED void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

using namespace text_test;

namespace
{

// The first Draw realises the font and keeps the glyphs; each later call in the loop must then
// draw, clip, justify and measure without allocating, for three faces, including bold, italic and
// the Chinese face, and bytes above 0x7F.
TEST(TextAllocation, CachedStringsAreDrawnAndMeasuredWithoutAllocating)
{
    const std::string s = "The quick brown fox jumps over the lazy dog. \x95 0123456789 \xE9\xE8";
    for (const FontSpec& spec : { FontSpec { "Arial", -14 }, FontSpec { "Times New Roman", 20, FW_BOLD, true },
             FontSpec { "WenQuanYi Micro Hei", -15, FW_BOLD } }) {
        SCOPED_TRACE(spec.face);
        DibCanvas canvas(500, 40);
        UseFont font(canvas.dc, spec);
        SetBkMode(canvas.dc, OPAQUE);
        IntersectClipRect(canvas.dc, 0, 0, 400, 40);
        // The first drawing renders and keeps the glyphs.
        Draw(canvas.dc, 0, 0, s);
        // Justification is switched on after the warm-up draw, so justified layout is also held to
        // the zero-allocation rule.
        SetTextJustification(canvas.dc, 17, 9);
        RECT rc { 0, 0, 300, 30 };
        // The snapshot is taken after the canvas, font and first draw, so their allocations are
        // not counted.
        const long before = g_allocations.load();
        for (int i = 0; i < 20; ++i) {
            TextOutA(canvas.dc, i, 2, s.data(), static_cast<int>(s.size()));
            ExtTextOutA(canvas.dc, i, 2, ETO_CLIPPED | ETO_OPAQUE, &rc, s.data(), static_cast<UINT>(s.size()), nullptr);
            SIZE size;
            GetTextExtentPoint32A(canvas.dc, s.data(), static_cast<int>(s.size()), &size);
            int fit, dx[128];
            GetTextExtentExPointA(canvas.dc, s.data(), static_cast<int>(s.size()), 100, &fit, dx, &size);
            TEXTMETRICA tm;
            GetTextMetricsA(canvas.dc, &tm);
        }
        EXPECT_EQ(g_allocations.load() - before, 0);
    }
}

TEST(TextAllocation, TheCounterSeesAllocations)
{
    // The probe itself works: a new font realised allocates.
    DibCanvas canvas(100, 40);
    const long before = g_allocations.load();
    // The -37 size is used nowhere else in this file, so realising it must allocate; if the
    // counter never moved, the first test would pass for nothing.
    UseFont font(canvas.dc, { "Arial", -37 });
    Draw(canvas.dc, 0, 0, "x");
    EXPECT_GT(g_allocations.load() - before, 0);
}

} // namespace
