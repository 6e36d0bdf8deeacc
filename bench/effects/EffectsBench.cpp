// Drawing effects on a 1024 x 768 surface: every background effect, the
// blurred and hard shadows, the blends and the blur itself. Rates are in
// pixels per second (items_per_second); the blur's rate must not depend on
// the box size.
#include <benchmark/benchmark.h>

#include <torvane/PPDrawEffects.h>

namespace
{

// Every benchmark reports kWidth * kHeight = 786432 pixels per iteration, whatever the effect
// touches.
const int kWidth = 1024;
const int kHeight = 768;

// A memory DC over a 32-bit DIB section of the benchmark's size.
class Surface
{
public:
    explicit Surface(DWORD fill = 0x00808080)
    {
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = kWidth;
        // A positive height makes the DIB bottom-up, so bits[0] is the bottom-left pixel.
        info.bmiHeader.biHeight = kHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* p = nullptr;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &p, nullptr, 0);
        // The fill is written straight through the section's memory, with no GDI call.
        bits = static_cast<DWORD*>(p);
        for (int i = 0; i < kWidth * kHeight; ++i)
            bits[i] = fill;
        dc = CreateCompatibleDC(nullptr);
        // The old object is kept so that the destructor can select it back before DeleteObject,
        // because GDI will not delete a bitmap that is still selected into a DC.
        old = SelectObject(dc, bitmap);
    }
    ~Surface()
    {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    // Lets the bitmap be selected into another DC.
    void Deselect() { SelectObject(dc, old); }

    HBITMAP bitmap;
    DWORD* bits;
    HDC dc;
    HGDIOBJ old;
};

void SetPixels(benchmark::State& state)
{
    // Turns items_per_second into pixels per second, since each iteration covers the whole surface
    // once.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}

void BM_FillEffect(benchmark::State& state)
{
    CPPDrawEffects fx;
    Surface target;
    RECT rc { 0, 0, kWidth, kHeight };
    // DenseRange(-1, 15) runs 17 cases, one per effect number.
    const int effect = static_cast<int>(state.range(0));
    // Seeding rand makes each run of an effect start from the same sequence.
    srand(1);
    for (auto _ : state)
        fx.FillEffect(target.dc, effect, &rc, RGB(250, 250, 210), RGB(90, 150, 220), RGB(20, 40, 110), 10, 5);
    SetPixels(state);
}
BENCHMARK(BM_FillEffect)->DenseRange(-1, 15)->Unit(benchmark::kMillisecond);

// A shadow image: white with a grey core, as the tooltip makes it.
HBITMAP ShadowImage()
{
    // The core spans x 40..983 and y 40..727, a 944 x 688 grey block with a 40-pixel white border
    // on every side, so the DIB's bottom-up row order does not change the picture.
    Surface image(0x00FFFFFF);
    for (int y = 40; y < kHeight - 40; ++y)
        for (int x = 40; x < kWidth - 40; ++x)
            image.bits[y * kWidth + x] = 0x00808080;
    // A bitmap can be selected into only one DC at a time; without this the SelectObject into from
    // below fails.
    image.Deselect();
    // Hand the section over: the Surface would delete it.
    HBITMAP copy = CreateBitmap(kWidth, kHeight, 1, 32, nullptr);
    HDC from = CreateCompatibleDC(nullptr), to = CreateCompatibleDC(nullptr);
    HGDIOBJ oldFrom = SelectObject(from, image.bitmap), oldTo = SelectObject(to, copy);
    BitBlt(to, 0, 0, kWidth, kHeight, from, 0, 0, SRCCOPY);
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
    DeleteDC(from);
    DeleteDC(to);
    // The caller owns the copy and must DeleteObject it, as both shadow benchmarks do.
    return copy;
}

void BM_DrawShadowBlur(benchmark::State& state)
{
    CPPDrawEffects fx;
    Surface target;
    HBITMAP shadow = ShadowImage();
    // The same depth is used in x and y; the Args 3 and 31 let the two rates be compared to check
    // that they do not depend on the box size.
    const int depth = static_cast<int>(state.range(0));
    for (auto _ : state)
        fx.DrawShadow(target.dc, 0, 0, kWidth, kHeight, shadow, TRUE, depth, depth);
    SetPixels(state);
    DeleteObject(shadow);
}
BENCHMARK(BM_DrawShadowBlur)->Arg(3)->Arg(31)->Unit(benchmark::kMillisecond);

void BM_DrawShadowHard(benchmark::State& state)
{
    CPPDrawEffects fx;
    Surface target;
    HBITMAP shadow = ShadowImage();
    for (auto _ : state)
        fx.DrawShadow(target.dc, 0, 0, kWidth, kHeight, shadow, FALSE, 0, 0);
    SetPixels(state);
    DeleteObject(shadow);
}
BENCHMARK(BM_DrawShadowHard)->Unit(benchmark::kMillisecond);

void BM_BlurMask(benchmark::State& state)
{
    CPPDrawEffects fx;
    Surface mask(0x00FFFFFF);
    // One double per pixel: 786432 doubles, 6 MiB, allocated once outside the timed loop.
    std::vector<double> out(static_cast<size_t>(kWidth) * kHeight);
    const int depth = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // The 32-bit pixels are passed as raw bytes, four per pixel.
        fx.BlurMask(kWidth, kHeight, reinterpret_cast<const BYTE*>(mask.bits), depth, depth, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    SetPixels(state);
}
BENCHMARK(BM_BlurMask)->Arg(3)->Arg(31)->Unit(benchmark::kMillisecond);

void BM_BlendImage(benchmark::State& state)
{
    CPPDrawEffects fx;
    Surface target(0x00204060), source(0x00C86432);
    const int percent = static_cast<int>(state.range(0));
    for (auto _ : state)
        fx.BlendImage(target.dc, 0, 0, kWidth, kHeight, source.dc, 0, 0, percent);
    SetPixels(state);
}
BENCHMARK(BM_BlendImage)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_BlendImageAlpha(benchmark::State& state)
{
    CPPDrawEffects fx;
    // The source's top byte, which holds alpha in a 32-bit DIB pixel, is 0x80 for every pixel.
    Surface target(0x00204060), source(0x80C86432);
    for (auto _ : state)
        fx.BlendImageAlpha(target.dc, 0, 0, kWidth, kHeight, source.dc, 0, 0);
    SetPixels(state);
}
BENCHMARK(BM_BlendImageAlpha)->Unit(benchmark::kMillisecond);

} // namespace
