// The gdi's text layer: glyphs drawn and measured per second
// (items_per_second) with the glyphs already kept, and the allocations one
// drawing makes then (allocations_per_call, which must be 0: the program's
// malloc counts every block the process takes, FreeType's and fontconfig's
// included; allocations_new_size shows what rendering the glyphs of a new
// size takes).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>

#include <torvane/platform.h>

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace
{
// Counts each malloc, calloc and realloc call the process makes; only differences between two
// readings are used, so relaxed ordering is enough.
std::atomic<long> g_mallocs { 0 };
}
extern "C" {
// The C library's own entry points: the replacements below forward to them, so counting never
// calls back into itself.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);
// Default visibility exports this definition, so allocations from the other libraries in the
// process resolve to it too, not only this program's.
__attribute__((visibility("default"))) void* malloc(size_t size)
{
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
__attribute__((visibility("default"))) void* calloc(size_t count, size_t size)
{
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
// A realloc counts as one block taken, whether it grows, shrinks or gets a null pointer.
__attribute__((visibility("default"))) void* realloc(void* p, size_t size)
{
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}
// Frees are not counted: the figure is blocks taken per call, not bytes held.
__attribute__((visibility("default"))) void free(void* p)
{
    __libc_free(p);
}
}
// Returns the running total; callers subtract a reading taken before the measured work from one
// taken after.
static long Mallocs()
{
    return g_mallocs.load(std::memory_order_relaxed);
}
#else
// A sanitizer brings its own allocator, so nothing is counted; the -1 passes through Report as an
// allocations_per_call of -1.
static long Mallocs()
{
    return -1; // not counted under a sanitizer
}
#endif

namespace
{

const int kWidth = 1024;
const int kHeight = 256;

// A white 1024x256 32-bit bitmap selected into a memory DC. The negative height makes rows run
// top-down. The destructor puts the old object back before deleting the DC and the bitmap, because
// GDI objects should not be deleted while selected.
class Surface
{
public:
    Surface()
    {
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = kWidth;
        info.bmiHeader.biHeight = -kHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* p = nullptr;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &p, nullptr, 0);
        memset(p, 0xFF, static_cast<size_t>(kWidth) * kHeight * 4);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bitmap);
    }
    ~Surface()
    {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    HBITMAP bitmap;
    HDC dc;
    HGDIOBJ old;
};

// A line of a tooltip: 64 characters of text.
const std::string kLine = "Tooltips draw short lines of text, 64 characters like this one.";

// One drawing setup. A negative height asks GDI for that character height in pixels. mode is the
// background mode given to SetBkMode. BM_TextOut picks an entry by state.range(0), 0 to 3.
struct Case {
    const char* face;
    int height;
    int weight;
    BYTE quality;
    int mode;
};
const Case kCases[] = {
    { "Tahoma", -11, FW_NORMAL, DEFAULT_QUALITY, TRANSPARENT },
    { "Tahoma", -11, FW_BOLD, DEFAULT_QUALITY, OPAQUE },
    { "Times New Roman", -24, FW_NORMAL, DEFAULT_QUALITY, TRANSPARENT },
    { "Tahoma", -11, FW_NORMAL, NONANTIALIASED_QUALITY, TRANSPARENT },
};

// Items are iterations times glyphsPerCall, one per character of kLine. The allocation ratio is -1
// when nothing was counted or no call ran, which also avoids a division by zero.
void Report(benchmark::State& state, long mallocs, long calls, size_t glyphsPerCall)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(glyphsPerCall));
    state.counters["allocations_per_call"] = mallocs < 0 || calls == 0 ? -1.0 : static_cast<double>(mallocs) / calls;
}

void BM_TextOut(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    Surface surface;
    HFONT font = CreateFontA(c.height, 0, 0, 0, c.weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, c.quality, 0, c.face);
    HGDIOBJ old = SelectObject(surface.dc, font);
    SetBkMode(surface.dc, c.mode);
    // Drawing in a size not drawn before renders its glyphs: the count sees
    // the process's allocations.
    static int run = 0;
    // The static counter gives each run a new pixel size (-40, -41, ...), so the next TextOutA
    // must render glyphs never drawn before; the count difference across that one call becomes
    // allocations_new_size.
    HFONT fresh = CreateFontA(-(40 + run++), 0, 0, 0, c.weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, c.quality, 0, c.face);
    SelectObject(surface.dc, fresh);
    const long first = Mallocs();
    TextOutA(surface.dc, 0, 0, kLine.data(), static_cast<int>(kLine.size()));
    const long rendered = Mallocs();
    SelectObject(surface.dc, font);
    DeleteObject(fresh);
    // Drawing once in the measured font before taking the first reading keeps this size's glyph
    // rendering out of the timed loop's count.
    TextOutA(surface.dc, 0, 0, kLine.data(), static_cast<int>(kLine.size())); // keeps the glyphs
    const long before = Mallocs();
    int y = 0;
    for (auto _ : state) {
        TextOutA(surface.dc, 4, y, kLine.data(), static_cast<int>(kLine.size()));
        // Steps 13 pixels and wraps below 226 (kHeight - 30) so each line stays on the surface: 0,
        // 13, ..., 221, then 234 % 226 = 8.
        y = (y + 13) % (kHeight - 30);
    }
    const long after = Mallocs();
    Report(state, before < 0 ? -1 : after - before, static_cast<long>(state.iterations()), kLine.size());
    state.counters["allocations_new_size"] = first < 0 ? -1.0 : static_cast<double>(rendered - first);
    state.SetLabel(std::string(c.face) + (c.quality == NONANTIALIASED_QUALITY ? " bi-level" : "")
        + (c.weight > FW_NORMAL ? " bold" : "") + (c.mode == OPAQUE ? " opaque" : ""));
    SelectObject(surface.dc, old);
    DeleteObject(font);
}
BENCHMARK(BM_TextOut)->DenseRange(0, 3);

void BM_GetTextExtentPoint32(benchmark::State& state)
{
    Surface surface;
    HFONT font = CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
    HGDIOBJ old = SelectObject(surface.dc, font);
    SIZE size;
    // One call before the reading, so anything the first measurement sets up is not charged to the
    // loop.
    GetTextExtentPoint32A(surface.dc, kLine.data(), static_cast<int>(kLine.size()), &size);
    const long before = Mallocs();
    for (auto _ : state) {
        GetTextExtentPoint32A(surface.dc, kLine.data(), static_cast<int>(kLine.size()), &size);
        benchmark::DoNotOptimize(size);
    }
    const long after = Mallocs();
    Report(state, before < 0 ? -1 : after - before, static_cast<long>(state.iterations()), kLine.size());
    SelectObject(surface.dc, old);
    DeleteObject(font);
}
BENCHMARK(BM_GetTextExtentPoint32);

// A paragraph wrapped into a 300-pixel box (DrawTextA measures every line
// break it tries; it allocates its working copy of the text).
void BM_DrawTextWrapped(benchmark::State& state)
{
    Surface surface;
    HFONT font = CreateFontA(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
    HGDIOBJ old = SelectObject(surface.dc, font);
    SetBkMode(surface.dc, TRANSPARENT);
    std::string paragraph;
    // Four copies of kLine, each followed by a space.
    for (int i = 0; i < 4; ++i)
        paragraph += kLine + " ";
    for (auto _ : state) {
        // Rebuilt on each iteration, so every call wraps into the same 300-pixel-wide box.
        RECT rc { 0, 0, 300, kHeight };
        DrawTextA(surface.dc, paragraph.c_str(), static_cast<int>(paragraph.size()), &rc, DT_WORDBREAK);
    }
    // Counts characters of the paragraph, with no allocation counter here.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(paragraph.size()));
    SelectObject(surface.dc, old);
    DeleteObject(font);
}
BENCHMARK(BM_DrawTextWrapped);

} // namespace
