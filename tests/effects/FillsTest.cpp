// Background fills, pattern effects, tiling, outlines and lines.
#include <torvane/PPDrawEffects.h>

#include "support/DibCanvas.h"

namespace
{

// The runtime generator's next values after seeding, for predicting what a
// pattern fill draws.
std::vector<int> RandSequence(unsigned seed, size_t count)
{
    // Seeding here and again just before the fill under test makes both draw the same sequence, so
    // the returned values are exactly the draws the effect will consume, in order.
    srand(seed);
    std::vector<int> values(count);
    for (int& v : values)
        v = rand();
    return values;
}

// The palette index of pixel (x, r), r counted from the bottom row.
int Index(const CPPDib& dib, int x, int r)
{
    // One byte per pixel is read, so the effect's DIB is taken to be 8 bits per pixel; memory row
    // 0 is treated as the bottom row.
    return dib.GetBits()[r * dib.GetStride() + x];
}

TEST(FillGradient, SixtyFourBandsThatNeverReachTheEndColour)
{
    CPPDrawEffects fx;
    DibCanvas canvas(64, 2);
    RECT rc { 0, 0, 64, 2 };
    fx.FillGradient(canvas.dc, &rc, RGB(0, 0, 0), RGB(255, 255, 255), TRUE);
    for (int x = 0; x < 64; ++x) {
        // With 64 pixels and 64 bands, pixel x lies in band x, coloured (255 * x) >> 6, so the
        // last pixel gets 251 rather than 255. The same grey goes in all three bytes because both
        // colours are grey.
        DWORD grey = static_cast<DWORD>((255 * x) >> 6);
        EXPECT_EQ(canvas.At(x, 0), grey * 0x010101u) << x;
        EXPECT_EQ(canvas.At(x, 1), grey * 0x010101u) << x;
    }
    // Worked points: (255 * 1) >> 6 = 3 and (255 * 63) >> 6 = 251.
    EXPECT_EQ(canvas.At(1, 0) & 0xFF, 3u);
    EXPECT_EQ(canvas.At(63, 0) & 0xFF, 251u);
    // 16 pixels high: only bands of at least one pixel are painted, each
    // with its own colour (band i spans (i * 16) >> 6 ... ((i + 1) * 16) >> 6).
    DibCanvas narrow(1, 16);
    RECT tall { 0, 0, 1, 16 };
    fx.FillGradient(narrow.dc, &tall, RGB(0, 0, 0), RGB(0, 0, 255), FALSE);
    for (int y = 0; y < 16; ++y) {
        // Rows are 16 and bands 64, so band i starts at row (i * 16) >> 6 = i / 4. Row y is
        // painted by bands 4y to 4y + 3 in turn, and the last, 4y + 3, stays. Row 0 keeps band 3,
        // blue (255 * 3) >> 6 = 11.
        int band = y * 4 + 3; // the last band that starts at row y
        EXPECT_EQ(narrow.At(0, y), static_cast<DWORD>((255 * band) >> 6)) << y;
    }
}

TEST(FillEffect, SolidForZeroMinusOneAndUnknownIds)
{
    CPPDrawEffects fx;
    // 0, -1 and the ids the effect does not know (99, -7) must all take the solid fill in the
    // begin colour.
    for (int effect : { 0, -1, 99, -7 }) {
        DibCanvas canvas(5, 3, true, 0);
        RECT rc { 1, 1, 4, 3 };
        fx.FillEffect(canvas.dc, effect, &rc, RGB(10, 20, 30), RGB(1, 1, 1), RGB(2, 2, 2), 5, 0);
        // The rectangle {1, 1, 4, 3} is 3 x 2 = 6 pixels, each RGB(10, 20, 30), which reads back
        // as 0x000A141E in the DIB's red-high layout; the other 9 pixels stay 0.
        EXPECT_EQ(canvas.Count(0x000A141E), 6) << effect;
    }
}

TEST(FillEffect, CentredAndThreeColourGradientsSplitAtTheMiddle)
{
    CPPDrawEffects fx;
    DibCanvas canvas(65, 1, true, 0);
    RECT rc { 0, 0, 65, 1 };
    fx.FillEffect(canvas.dc, PPEFFECT_HCGRADIENT, &rc, RGB(0, 0, 0), 0, RGB(0, 0, 255));
    // Left half [0, 32): begin -> end; pixel p takes band 2p + 1 (the even
    // bands are empty). Right half [32, 65), 33 wide: end -> begin.
    auto band = [](int i) { return static_cast<DWORD>((255 * i) >> 6); };
    // The left half is 32 pixels for 64 bands, so pixel p is painted by bands 2p and 2p + 1 and
    // keeps the later one: p = 0 shows band 1 and p = 31 band 63.
    EXPECT_EQ(canvas.At(0, 0), band(1));
    EXPECT_EQ(canvas.At(31, 0), band(63));
    EXPECT_EQ(canvas.At(32, 0), band(63)) << "the right half starts near the end colour";
    EXPECT_EQ(canvas.At(64, 0), band(1));
    DibCanvas three(1, 64, true, 0);
    RECT col { 0, 0, 1, 64 };
    // The three-colour gradient runs begin to mid over rows 0 to 31 and mid to end over rows 32 to
    // 63. Each row keeps the later of its two bands, so each sample is band 63 of one colour and
    // band 1 of the next.
    fx.FillEffect(three.dc, PPEFFECT_3VGRADIENT, &col, RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255));
    EXPECT_EQ(three.At(0, 0), (band(63) << 16) | (band(1) << 8));
    EXPECT_EQ(three.At(0, 32), (band(63) << 8) | band(1));
    EXPECT_EQ(three.At(0, 63), (band(1) << 8) | band(63));
}

TEST(FillPattern, PaletteRunsFromEndThroughMidToBegin)
{
    CPPDrawEffects fx;
    RECT rc { 0, 0, 2, 2 };
    const COLORREF begin = RGB(200, 100, 0), mid = RGB(10, 20, 30), end = RGB(0, 50, 250);
    // The rectangle is only 2 x 2; what is checked is the 256-entry palette the pattern builds.
    fx.FillPattern(&rc, PPEFFECT_NOISE, 0, 0, begin, mid, end);
    const RGBQUAD* pal = fx.GetDib().GetPalette();
    ASSERT_NE(pal, nullptr);
    EXPECT_EQ(fx.GetDib().GetPaletteCount(), 256);
    // Entry 0 holds the end colour and entry 255 the begin colour, with mid in between.
    EXPECT_EQ(pal[0].rgbRed, 0);
    EXPECT_EQ(pal[0].rgbBlue, 250);
    EXPECT_EQ(pal[255].rgbRed, 200);
    EXPECT_EQ(pal[255].rgbGreen, 100);
    // Entry 128 is written twice and keeps (begin + 127 mid) / 128.
    EXPECT_EQ(pal[128].rgbRed, (200 + 127 * 10) / 128);
    EXPECT_EQ(pal[128].rgbBlue, (0 + 127 * 30) / 128);
    // Entry 64 is halfway from end to mid: (16000 + 1920) / 128 = 140.
    EXPECT_EQ(pal[64].rgbBlue, (250 * 64 + 30 * 64) / 128);
    // colorPercent moves every entry toward the begin colour; above 100 acts as 100.
    fx.FillPattern(&rc, PPEFFECT_NOISE, 0, 5, begin, mid, end);
    pal = fx.GetDib().GetPalette();
    // With colorPercent 5, entry 0 becomes 5% begin plus 95% end: red 1000 / 100 = 10 and blue
    // 23750 / 100 = 237.
    EXPECT_EQ(pal[0].rgbRed, (200 * 5 + 0 * 95) / 100);
    EXPECT_EQ(pal[0].rgbBlue, (0 * 5 + 250 * 95) / 100);
    // 250 is treated as 100, so every entry collapses to the begin colour.
    fx.FillPattern(&rc, PPEFFECT_NOISE, 0, 250, begin, mid, end);
    pal = fx.GetDib().GetPalette();
    for (int i : { 0, 77, 128, 255 })
        EXPECT_TRUE(pal[i].rgbRed == 200 && pal[i].rgbGreen == 100 && pal[i].rgbBlue == 0) << i;
}

TEST(FillPattern, NoiseWithoutGranularityIsTheMidIndex)
{
    CPPDrawEffects fx;
    RECT rc { 0, 0, 64, 64 };
    // With granularity 0 the noise term is draw / 32767 - 0. That is 1 only for a draw of 32767,
    // so 129 is tolerated at most twice and every other pixel must be 128.
    srand(7);
    fx.FillPattern(&rc, PPEFFECT_NOISE, 0, 0, 0, 0, 0);
    int at128 = 0, other = 0;
    for (int r = 0; r < 64; ++r)
        for (int x = 0; x < 64; ++x) {
            int v = Index(fx.GetDib(), x, r);
            if (v == 128)
                ++at128;
            else if (v != 129)
                ++other;
        }
    EXPECT_EQ(other, 0);
    EXPECT_GE(at128, 64 * 64 - 2);
}

// Expected index of each pattern pixel given the base value and the noise
// draw it takes, in the order the effect visits pixels.
TEST(FillPattern, ShadesAndBumpsFollowTheirFormulasAndDrawOrder)
{
    // G = 10 gives D = 32767 / 20 = 1638, so each pixel's noise, draw / 1638 - 10, lies between
    // -10 and +10.
    const int W = 7, H = 5, G = 10;
    const int D = 32767 / (2 * G);
    // Integer cube scaled back to the byte range: t = -127 gives -2048383 / 128 / 128 = -125.
    auto cube = [](int t) { return ((t * t * t) / 128) / 128; };
    struct Case {
        int effect;
        // Tells whether the effect visits pixels column by column or row by row. This decides
        // which draw each pixel takes.
        bool columnMajor;
        int (*base)(int x, int r, int W, int H, int G, int (*cube)(int));
    } cases[] = {
        { PPEFFECT_NOISE, false, [](int, int, int, int, int, int (*)(int)) { return 128; } },
        { PPEFFECT_DIAGSHADE, false,
            [](int x, int r, int W, int H, int G, int (*)(int)) {
                // Worked at x = 0, r = 0: R = 235 / 2 = 117, base 10 + 117 + 0 = 127.
                int R = (255 - 2 * G) / 2;
                return G + (R * (W - x)) / W + (R * r) / H;
            } },
        { PPEFFECT_HSHADE, false,
            [](int, int r, int, int H, int G, int (*)(int)) { return G + ((255 - 2 * G) * r) / H; } },
        { PPEFFECT_VSHADE, true,
            [](int x, int, int W, int, int G, int (*)(int)) { return G + ((255 - 2 * G) * (W - x)) / W; } },
        { PPEFFECT_HBUMP, false,
            [](int, int r, int, int H, int G, int (*c)(int)) {
                // Worked at r = 0: t = -127, the cube is -125 and -125 * 118 / 128 = -115, so the
                // base is 13.
                return 128 + (c((255 * r) / H - 127) * (128 - G)) / 128;
            } },
        { PPEFFECT_VBUMP, true,
            [](int x, int, int W, int, int G, int (*c)(int)) {
                return 128 + (c((255 * (W - x)) / W - 127) * (128 - G)) / 128;
            } },
    };
    for (const Case& c : cases) {
        // One draw more than the pixel count, so the next rand() shows whether exactly W * H draws
        // were consumed.
        std::vector<int> draws = RandSequence(1234, W * H + 1);
        CPPDrawEffects fx;
        RECT rc { 0, 0, W, H };
        srand(1234);
        fx.FillPattern(&rc, c.effect, G, 0, RGB(255, 255, 255), RGB(128, 128, 128), 0);
        EXPECT_EQ(rand(), draws[W * H]) << "one draw per pixel, effect " << c.effect;
        for (int x = 0; x < W; ++x)
            for (int r = 0; r < H; ++r) {
                // k is the position in the draw sequence of the draw this pixel took, following
                // the effect's visiting order.
                int k = c.columnMajor ? x * H + r : r * W + x;
                // The sum is wrapped with & 0xFF, so a base near 0 plus negative noise wraps to a
                // high index instead of being clamped.
                int expected = (c.base(x, r, W, H, G, cube) + draws[static_cast<size_t>(k)] / D - G) & 0xFF;
                EXPECT_EQ(Index(fx.GetDib(), x, r), expected) << "effect " << c.effect << " at " << x << "," << r;
            }
    }
}

TEST(FillPattern, HshadeWithoutGranularityRisesFromTheBottomRow)
{
    CPPDrawEffects fx;
    RECT rc { 0, 0, 3, 10 };
    // Without granularity the base is 255 * r / H and the noise only adds 0 or 1.
    fx.FillPattern(&rc, PPEFFECT_HSHADE, 0, 0, RGB(255, 255, 255), 0, 0);
    for (int r = 0; r < 10; ++r) {
        int v = Index(fx.GetDib(), 1, r);
        EXPECT_TRUE(v == (255 * r) / 10 || v == (255 * r) / 10 + 1) << r;
    }
    // The bottom-left pixel has base 0, so only the rare +1 of the noise can lift it.
    EXPECT_LE(Index(fx.GetDib(), 0, 0), 1);
}

TEST(FillPattern, SoftbumpStaysWithinGranularityBoundsBeforeNoise)
{
    const int W = 40, H = 30;
    for (int G : { 0, 20, 100 }) {
        // std::max keeps the divisor valid when G is 0.
        const int D = 32767 / std::max(2 * G, 1);
        std::vector<int> draws = RandSequence(99, W * H);
        CPPDrawEffects fx;
        RECT rc { 0, 0, W, H };
        srand(99);
        fx.FillPattern(&rc, PPEFFECT_SOFTBUMP, static_cast<BYTE>(G), 0, 0, 0, 0);
        bool reachedLow = false, reachedHigh = false;
        for (int r = 0; r < H; ++r)
            for (int x = 0; x < W; ++x) {
                int noise = draws[static_cast<size_t>(r * W + x)] / D - G;
                // Subtracting the predicted noise, modulo 256, recovers the soft-bump value before
                // noise. That value must lie in [G, 255 - G].
                int v = (Index(fx.GetDib(), x, r) - noise) & 0xFF;
                EXPECT_GE(v, G);
                EXPECT_LE(v, 255 - G);
                reachedLow |= v == G;
                reachedHigh |= v == 255 - G;
            }
        // For each granularity both bounds must be reached, so the clamp is really applied and the
        // range is not just narrower.
        EXPECT_TRUE(reachedLow && reachedHigh) << "the clamp is used, G " << G;
    }
}

TEST(FillPattern, HardbumpEdgeBandsAndMetalScratches)
{
    const int W = 60, H = 20, G = 0;
    srand(11);
    CPPDrawEffects fx;
    RECT rc { 0, 0, W, H };
    fx.FillPattern(&rc, PPEFFECT_HARDBUMP, G, 0, 0, 0, 0);
    // Middle row (k = 0): F = 10, M = 20, the bands cover x < 10 and x > 50.
    const int mid = H / 2;
    // x = 0 is the outer edge of the left band and gets the full 255.
    EXPECT_EQ(Index(fx.GetDib(), 0, mid), 255);
    // x = 5 is halfway into the 10-wide band: 255 - 640 / 10 = 191. The right band mirrors it, so
    // x = 55, five pixels past 50, gives 64.
    EXPECT_EQ(Index(fx.GetDib(), 5, mid), 255 - (128 * 5) / 10);
    EXPECT_EQ(Index(fx.GetDib(), 55, mid), (128 * 5) / 10);
    // Bottom row (k = -10): I = 10, M = 30: no band.
    int t = (255 * 0) / H - 127;
    // Outside any band the hardbump uses the bump curve. For row 0, t = -127 and the cube is -125,
    // so 128 + (-125 * 128) / 128 = 3.
    EXPECT_EQ(Index(fx.GetDib(), 0, 0), 128 + ((((t * t * t) / 128) / 128) * 64 * 2) / 128);

    // Metal draws four values per scratch, then one per pixel.
    std::vector<int> draws = RandSequence(5, 800 + W * H + 1);
    srand(5);
    fx.FillPattern(&rc, PPEFFECT_METAL, 4, 0, 0, 0, 0);
    // The next value after the fill must be draw 800 + W * H, so the metal fill consumed exactly
    // that many.
    EXPECT_EQ(rand(), draws[800 + W * H]);
    CPPDrawEffects again;
    srand(5);
    // The same seed must give the same image, since the picture depends only on the rand()
    // sequence.
    again.FillPattern(&rc, PPEFFECT_METAL, 4, 0, 0, 0, 0);
    for (int r = 0; r < H; ++r)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(Index(fx.GetDib(), x, r), Index(again.GetDib(), x, r));
}

TEST(FillPattern, SizesTheArithmeticCannotTakeFillWithTheBeginColour)
{
    CPPDrawEffects fx;
    DibCanvas canvas(8, 1, true, 0);
    RECT oneRow { 0, 0, 8, 1 };
    std::vector<int> draws = RandSequence(3, 1);
    srand(3);
    // A one-row rectangle is one the pattern arithmetic cannot take, so all 8 pixels get the begin
    // colour RGB(1, 2, 3) and no rand() value is consumed.
    fx.FillEffect(canvas.dc, PPEFFECT_HARDBUMP, &oneRow, RGB(1, 2, 3), RGB(4, 5, 6), RGB(7, 8, 9), 5, 0);
    EXPECT_EQ(canvas.Count(0x00010203), 8);
    EXPECT_EQ(rand(), draws[0]) << "no draws";
    RECT empty { 5, 5, 5, 9 };
    // A zero-width rectangle only has to return.
    fx.FillEffect(canvas.dc, PPEFFECT_METAL, &empty, 0, 0, 0, 5, 0);
}

TEST(FillEffect, PatternIsDrawnAtTheRectangle)
{
    // Fixes the noise so the hshade pixels are repeatable.
    srand(1);
    CPPDrawEffects fx;
    DibCanvas canvas(10, 6, true, 0x00123456);
    RECT rc { 2, 1, 7, 5 };
    fx.FillEffect(canvas.dc, PPEFFECT_HSHADE, &rc, RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), 0, 0);
    // Each probe sits just outside one edge of {2, 1, 7, 5}, where the background 0x00123456 must
    // survive.
    EXPECT_EQ(canvas.At(1, 1), 0x00123456u);
    EXPECT_EQ(canvas.At(7, 1), 0x00123456u);
    EXPECT_EQ(canvas.At(2, 0), 0x00123456u);
    EXPECT_EQ(canvas.At(2, 5), 0x00123456u);
    // Bottom row: index 0 (the end colour, blue); hshade's top row tends toward begin.
    EXPECT_EQ(canvas.At(3, 4), 0x000000FFu);
    EXPECT_NE(canvas.At(3, 1), 0x000000FFu);
}

TEST(TileBitmap, CoversTheRectangleExactly)
{
    CPPDrawEffects fx;
    DibCanvas cell(3, 2, true, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            cell.At(x, y) = static_cast<DWORD>(1 + x + 3 * y);
    DibCanvas canvas(10, 6, true, 0x00FFFFFF);
    // The 7 x 3 target at (1, 1) takes two whole 3-wide cells plus one column, and one 2-high cell
    // plus one row; the partial tiles are cut off. For example, (7, 3) expects 1 + 6 % 3 + 3 * (2
    // % 2) = 1.
    fx.TileBitmap(canvas.dc, 1, 1, 7, 3, cell.dc, 0, 0, 3, 2);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) {
            bool inside = x >= 1 && x < 8 && y >= 1 && y < 4;
            DWORD expected = inside ? static_cast<DWORD>(1 + (x - 1) % 3 + 3 * ((y - 1) % 2)) : 0x00FFFFFFu;
            EXPECT_EQ(canvas.At(x, y), expected) << x << "," << y;
        }
    // A zero-width cell only has to return.
    fx.TileBitmap(canvas.dc, 0, 0, 10, 6, cell.dc, 0, 0, 0, 2); // a zero cell does nothing
}

TEST(DrawRectangle, TopLeftAndBottomRightColoursOnTheirEdges)
{
    CPPDrawEffects fx;
    const DWORD light = 0x00FF0000, dark = 0x000000FF;
    DibCanvas canvas(8, 7, true, 0);
    fx.DrawRectangle(canvas.dc, 1, 1, 6, 5, RGB(255, 0, 0), RGB(0, 0, 255), PPBORDER_SOLID, 1);
    // Corners (l, t) .. (r, b) inclusive: left and top light, right and bottom dark.
    EXPECT_EQ(canvas.Row(1, light), ".#####..");
    EXPECT_EQ(canvas.Column(1, light), ".#####.");
    EXPECT_EQ(canvas.Column(6, dark), ".#####.");
    EXPECT_EQ(canvas.Row(5, dark), "..#####.");
    EXPECT_EQ(canvas.At(1, 5), light) << "the bottom line stops short of the first line's start";
    // Style NONE and width 0 must both leave all 8 x 7 = 56 pixels untouched.
    for (auto [style, width] : { std::pair { PPBORDER_NONE, 1 }, std::pair { PPBORDER_SOLID, 0 } }) {
        DibCanvas empty(8, 7, true, 0);
        fx.DrawRectangle(empty.dc, 1, 1, 6, 5, RGB(255, 0, 0), RGB(0, 0, 255), style, width);
        EXPECT_EQ(empty.Count(0), 56);
    }
    // Double: an inner outline 2 x width further in.
    DibCanvas twice(12, 12, true, 0);
    RECT rc { 0, 0, 11, 11 };
    fx.DrawRectangle(twice.dc, &rc, RGB(255, 0, 0), RGB(0, 0, 255), PPBORDER_DOUBLE, 1);
    // With width 1 the outer outline spans 0 to 10 and the inner one 2 to 8. Row 2 shows the outer
    // left edge at 0 and the inner top edge from 2 to 8.
    EXPECT_EQ(twice.Row(0, light), "###########.");
    EXPECT_EQ(twice.Row(2, light), "#.#######...");
    EXPECT_EQ(twice.Row(8, dark), ".........#.#");
    EXPECT_EQ(twice.Row(9, dark), "...#######.#");
    EXPECT_EQ(twice.Row(11, dark), ".###########");
    EXPECT_EQ(twice.Row(11, light), "#...........");
    // The old pen is back and the DC's pen is not one of ours.
    EXPECT_EQ(GetCurrentObject(twice.dc, OBJ_PEN), GetStockObject(BLACK_PEN));
}

TEST(DrawLine, StylesAndTheDoubleTwin)
{
    CPPDrawEffects fx;
    const DWORD red = 0x00FF0000;
    DibCanvas canvas(12, 10, true, 0);
    // The twin of a horizontal double line lies 2 pixels lower. The end point 10 is not drawn, so
    // each line has 10 pixels, 20 in all.
    fx.DrawLine(canvas.dc, 0, 5, 10, 5, RGB(255, 0, 0), PPBORDER_DOUBLE, 1);
    EXPECT_EQ(canvas.Row(5, red), "##########..");
    EXPECT_EQ(canvas.Row(7, red), "##########..");
    EXPECT_EQ(canvas.Count(red), 20);
    DibCanvas vertical(10, 10, true, 0);
    // The twin of a vertical double line lies 2 pixels to the right.
    fx.DrawLine(vertical.dc, 2, 0, 2, 6, RGB(255, 0, 0), PPBORDER_DOUBLE, 1);
    EXPECT_EQ(vertical.Column(2, red), "######....");
    EXPECT_EQ(vertical.Column(4, red), "######....");
    DibCanvas dotted(12, 1, true, 0);
    // In TRANSPARENT mode a styled pen's gaps keep the background. In the default opaque mode GDI
    // would fill them with the background colour.
    SetBkMode(dotted.dc, TRANSPARENT);
    fx.DrawLine(dotted.dc, 0, 0, 12, 0, RGB(255, 0, 0), PPBORDER_DOTTED, 1);
    // The dotted style draws runs of 3 pixels on and 3 off.
    EXPECT_EQ(dotted.Row(0, red), "###...###...");
    DibCanvas none(4, 1, true, 0);
    fx.DrawLine(none.dc, 0, 0, 4, 0, RGB(255, 0, 0), PPBORDER_NONE, 1);
    // A negative width must draw nothing, just like style NONE.
    fx.DrawLine(none.dc, 0, 0, 4, 0, RGB(255, 0, 0), PPBORDER_SOLID, -1);
    EXPECT_EQ(none.Count(0), 4);
}

} // namespace
