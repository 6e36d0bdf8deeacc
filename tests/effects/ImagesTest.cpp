// Colour helpers, blends, transformed copies, blur, shadows, and drawing of
// bitmaps, icons and strip cells.
#include <torvane/PPDrawEffects.h>

#include "support/DibCanvas.h"
#include "support/GdiHolder.h"
#include "support/Icons.h"

namespace
{

using torvane::test::BitmapHolder;
using torvane::test::IconHolder;
using torvane::test::MakeIcon;

TEST(Colours, HelpersFollowTheirFormulas)
{
    CPPDrawEffects fx;
    // A full high byte gives 0x4C (76) and a full middle byte 149. The grey is repeated in all
    // three bytes and alpha is cleared.
    EXPECT_EQ(fx.GrayColor(0x00FF0000), 0x004C4C4Cu);
    EXPECT_EQ(fx.GrayColor(0xFF00FF00), 149u * 0x010101u) << "alpha is dropped";
    // The low 24 bits are flipped and alpha is cleared: 0x123456 becomes 0xEDCBA9.
    EXPECT_EQ(fx.InvertColor(0xFF123456), 0x00EDCBA9u);
    // Factors of 1.0 or below 0 return the colour untouched, alpha included. A factor of 0.5
    // halves each channel and drops alpha (0x10 to 0x08).
    EXPECT_EQ(fx.DarkenColor(0x01C8C8C8, 1.0), 0x01C8C8C8u);
    EXPECT_EQ(fx.DarkenColor(0x00C8C8C8, -0.5), 0x00C8C8C8u);
    EXPECT_EQ(fx.DarkenColor(0xFF102030, 0.5), 0x00081018u);
    // Factors of 0 or above 1 return the colour untouched. A factor of 0.25 scales channels by
    // 1.25 with a clamp: 200 becomes 250 and 240 becomes 255.
    EXPECT_EQ(fx.LightenColor(0x00C8C8C8, 0.0), 0x00C8C8C8u);
    EXPECT_EQ(fx.LightenColor(0x00C8C8C8, 1.5), 0x00C8C8C8u);
    EXPECT_EQ(fx.LightenColor(0x00C8C8C8, 0.25), 0x00FAFAFAu);
    EXPECT_EQ(fx.LightenColor(0x00F0F0F0, 0.25), 0x00FFFFFFu);
    // Each channel is 255 * 0.5 = 127.5, truncated to 0x7F.
    EXPECT_EQ(fx.MixColors(0x00FF0000, 0.5, 0x000000FF, 0.5), 0x007F007Fu);
    EXPECT_EQ(fx.MixColors(0x00FFFFFF, 2.0, 0x00000000, -1.0), 0x00FFFFFFu) << "channels stay in range";
}

TEST(BlendImage, ZeroKeepsTheDestinationAndHundredCopiesTheSource)
{
    CPPDrawEffects fx;
    struct Case {
        int percent;
        DWORD expected;
    } cases[] = {
        { 100, 0x80C86432 },
        { 150, 0x80C86432 },
        { 0, 0x00204060 },
        { -20, 0x00204060 },
        { 50, 0x00745249 },
    };
    for (const Case& c : cases) {
        // The source is top-down and the destination bottom-up, so the blend must map rows by
        // position, not by memory order. The target box covers x 1 to 3 and y 1 to 2.
        DibCanvas src(3, 2, true, 0x80C86432), dst(5, 4, false, 0x7F204060);
        fx.BlendImage(dst.dc, 1, 1, 3, 2, src.dc, 0, 0, c.percent);
        EXPECT_EQ(dst.At(1, 1), c.expected) << c.percent;
        EXPECT_EQ(dst.At(3, 2), c.expected) << c.percent;
        EXPECT_EQ(dst.At(0, 0), 0x7F204060u) << "outside";
        EXPECT_EQ(dst.At(4, 1), 0x7F204060u) << "outside";
    }
}

TEST(BlendImageAlpha, EachPixelThroughItsOwnAlpha)
{
    CPPDrawEffects fx;
    DibCanvas src(3, 1, true, 0), dst(3, 1, true, 0x000000FF);
    src.At(0, 0) = 0xFFFF0000;
    src.At(1, 0) = 0x00FF0000;
    src.At(2, 0) = 0x80FF0000;
    fx.BlendImageAlpha(dst.dc, 0, 0, 3, 1, src.dc, 0, 0);
    // Alpha 0xFF takes the source and alpha 0 keeps the destination. Alpha 0x80 gives red 255 *
    // 128 / 255 = 0x80 and blue 255 * 127 / 255 = 0x7F, and the written alpha is 0.
    EXPECT_EQ(dst.At(0, 0), 0x00FF0000u);
    EXPECT_EQ(dst.At(1, 0), 0x000000FFu);
    EXPECT_EQ(dst.At(2, 0), 0x0080007Fu);
}

TEST(CreateImageEffect, MaskAlphaAndFlags)
{
    CPPDrawEffects fx;
    DibCanvas image(4, 1, true, 0);
    image.At(0, 0) = 0x00FF00FF; // the mask colour (magenta is the same in both orders)
    image.At(1, 0) = 0xFFFF00FF; // magenta with alpha: not the mask colour
    image.At(2, 0) = 0x00FF0000; // red
    image.At(3, 0) = 0x00C8C8C8;
    // A bitmap can sit in only one DC at a time, so it is taken out of the canvas's DC before
    // other code selects it. Reselect puts it back at the end.
    image.Deselect();
    struct Case {
        DWORD flags;
        COLORREF clr;
        DWORD expected[4];
    } cases[] = {
        { 0, 0, { 0, 0xFFFF00FF, 0x00FF0000, 0x00C8C8C8 } },
        { PPIMG_INVERT, 0, { 0x00FFFFFF, 0xFF00FF00, 0x0000FFFF, 0x00373737 } },
        { PPIMG_GRAY, 0, { 0, 0xFF000000 | (105u * 0x010101u), 0x004C4C4C, 0x00C8C8C8 } },
        { PPIMG_DARKEN, 0, { 0, 0xFFBF00BF, 0x00BF0000, 0x00969696 } },
        { PPIMG_LIGHTEN, 0, { 0, 0xFFFF00FF, 0x00FF0000, 0x00FAFAFA } },
        { PPIMG_SILHOUETTE, RGB(1, 2, 3), { 0, 0xFF010203, 0x00010203, 0x00010203 } },
        { PPIMG_SILHOUETTE | PPIMG_INVERT, RGB(255, 255, 255), { 0x00FFFFFF, 0xFF000000, 0, 0 } },
    };
    for (const Case& c : cases) {
        BitmapHolder out(fx.CreateImageEffect(image.bitmap, 4, 1, c.flags, TRUE, RGB(255, 0, 255), c.clr));
        ASSERT_NE(out.Get(), nullptr);
        // Pixel 1 has a non-zero alpha, so the alpha flag must be set after each call.
        EXPECT_TRUE(fx.IsAlphaSeen());
        DIBSECTION ds;
        ASSERT_EQ(GetObject(out, sizeof ds, &ds), static_cast<int>(sizeof ds));
        EXPECT_EQ(ds.dsBm.bmBitsPixel, 32);
        const DWORD* px = static_cast<const DWORD*>(ds.dsBm.bmBits);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(px[i], c.expected[i]) << std::hex << "flags " << c.flags << " pixel " << i;
    }
    // Without the mask switch the mask colour is an ordinary colour.
    BitmapHolder plain(fx.CreateImageEffect(image.bitmap, 4, 1, 0, FALSE, RGB(255, 0, 255), 0));
    DIBSECTION ds;
    GetObject(plain, sizeof ds, &ds);
    EXPECT_EQ(static_cast<const DWORD*>(ds.dsBm.bmBits)[0], 0x00FF00FFu);
    // A null bitmap yields null.
    EXPECT_EQ(fx.CreateImageEffect(nullptr, 4, 1, 0, FALSE, 0, 0), nullptr);
    image.Reselect();
}

TEST(BlurMask, NormalisedBoxAverages)
{
    CPPDrawEffects fx;
    const int W = 5, H = 4;
    std::vector<DWORD> pixels(W * H, 0xFFFFFFFF);
    std::vector<double> out(W * H, -1);
    // The average is normalised by the box that fits, so even a 31-wide box on a 5 x 4 mask gives
    // exactly 1.0 for white.
    for (int depth : { 1, 3, 4, 7, 31 }) {
        fx.BlurMask(W, H, reinterpret_cast<const BYTE*>(pixels.data()), depth, depth, out.data());
        for (double f : out)
            ASSERT_EQ(f, 1.0) << "a white mask means no shadow, depth " << depth;
    }
    // One black pixel in a 3 x 3 box: 8/9 around it, and only the blue byte counts.
    pixels[2 * W + 2] = 0xFFFFFF00;
    fx.BlurMask(W, H, reinterpret_cast<const BYTE*>(pixels.data()), 3, 3, out.data());
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            bool near = std::abs(x - 2) <= 1 && std::abs(y - 2) <= 1;
            EXPECT_DOUBLE_EQ(out[static_cast<size_t>(y * W + x)], near ? 8.0 / 9.0 : 1.0) << x << "," << y;
        }
    // A 3-wide, 1-high box only spreads along the row.
    fx.BlurMask(W, H, reinterpret_cast<const BYTE*>(pixels.data()), 3, 1, out.data());
    EXPECT_DOUBLE_EQ(out[1 * W + 2], 1.0);
    // (2, 1) is on a row without the black pixel, so it stays 1. (1, 2) spans x 0 to 2 on the
    // black row, so it is 2/3.
    EXPECT_DOUBLE_EQ(out[2 * W + 1], 2.0 / 3.0);
}

TEST(SumBoxes, SlidingSumsOverRowsThenColumns)
{
    CPPDrawEffects fx;
    // 3 rows x 4 columns, boxes 2 high and 3 wide: 2 x 2 results.
    double in[12] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
    double work[6], out[4];
    fx.SumBoxes(in, 3, 4, 2, 3, work, out);
    const double rows[6] = { 6, 9, 18, 21, 30, 33 };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(work[i], rows[i]);
    EXPECT_EQ(out[0], 24);
    EXPECT_EQ(out[1], 30);
    EXPECT_EQ(out[2], 48);
    EXPECT_EQ(out[3], 54);
}

// A w x h DIB section filled with `fill`, black over [x0, x1) x [y0, y1).
BitmapHolder ShadowImage(int w, int h, int x0, int y0, int x1, int y1)
{
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    // The negative height makes the DIB top-down, so px[y * w + x] is row y counted from the top.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    BitmapHolder bmp(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    auto* px = static_cast<DWORD*>(bits);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[y * w + x] = (x >= x0 && x < x1 && y >= y0 && y < y1) ? 0 : 0x00FFFFFF;
    return bmp;
}

TEST(DrawShadow, HardShadowScalesByTheMask)
{
    CPPDrawEffects fx;
    DibCanvas canvas(6, 4, true, 0x00C8C8C8);
    BitmapHolder shadow = ShadowImage(4, 2, 0, 0, 2, 2);
    // Destination pixels are scaled by the mask, so only the 2 x 2 black part, placed at (1, 1),
    // turns black: 4 pixels.
    fx.DrawShadow(canvas.dc, 1, 1, 4, 2, shadow, FALSE, 0, 0);
    EXPECT_EQ(canvas.Row(1, 0), ".##...");
    EXPECT_EQ(canvas.Row(1, 0x00C8C8C8), "#..###");
    EXPECT_EQ(canvas.Count(0), 4);
}

TEST(DrawShadow, BlurUsesAnOddBoxAndAnInsetImage)
{
    CPPDrawEffects fx;
    const int W = 12, H = 12;
    // An all-black shadow image, stretched to (W - 5) x (H - 5) at (2, 2).
    BitmapHolder shadow = ShadowImage(W, H, 0, 0, W, H);
    DibCanvas canvas(W, H, true, 0x00FFFFFF);
    // Depth 4 becomes a 5 x 5 box, and the image is drawn at (2, 2) at size 7 x 7.
    fx.DrawShadow(canvas.dc, 0, 0, W, H, shadow, TRUE, 4, 4);
    // (0, 0): its 5 x 5 box meets the black square only at (2, 2).
    EXPECT_EQ(canvas.At(0, 0), static_cast<DWORD>(255.0 * 24.0 / 25.0) * 0x010101u);
    // (5, 5): its box lies inside the square [2, 9).
    EXPECT_EQ(canvas.At(5, 5), 0u);
    EXPECT_EQ(canvas.At(11, 11), 0x00FFFFFFu) << "the box of (11, 11) ends at 13, the square at 9";
    // A white shadow image leaves everything as it was.
    BitmapHolder white = ShadowImage(W, H, 0, 0, 0, 0);
    DibCanvas plain(W, H, true, 0x00123456);
    // Any depth leaves the destination unchanged when the mask is all white.
    fx.DrawShadow(plain.dc, 0, 0, W, H, white, TRUE, 7, 3);
    EXPECT_EQ(plain.Count(0x00123456), W * H);
}

TEST(DrawBitmap, MaskedDrawAndTheShadowSwitch)
{
    CPPDrawEffects fx;
    DibCanvas image(3, 2, true, 0x00FF00FF);
    image.At(1, 0) = 0x00FF0000;
    image.At(1, 1) = 0x00FF0000;
    image.Deselect();
    {
        DibCanvas canvas(6, 4, true, 0x000000FF);
        // The shadow switch is off, so the offsets 2, 2 are ignored and the magenta pixels are
        // masked out.
        fx.DrawBitmap(canvas.dc, 0, 0, 3, 2, image.bitmap, TRUE, RGB(255, 0, 255), 0, FALSE, 2, 2, 0, 0, 0);
        EXPECT_EQ(canvas.Row(0, 0x00FF0000), ".#....");
        EXPECT_EQ(canvas.At(0, 0), 0x000000FFu) << "masked pixels keep the destination";
        EXPECT_FALSE(fx.IsAlphaSeen());
    }
    {
        // Shadow switch on, no shadow flag: no shadow, the image moves by the offset.
        DibCanvas canvas(6, 4, true, 0x000000FF);
        // The red column, image x 1, lands at x 3 and rows 1 to 2. Only 2 of the 24 pixels change,
        // leaving 22 blue.
        fx.DrawBitmap(canvas.dc, 0, 0, 3, 2, image.bitmap, TRUE, RGB(255, 0, 255), 0, TRUE, 2, 1, 0, 0, 0);
        EXPECT_EQ(canvas.Row(0, 0x00FF0000), "......");
        EXPECT_EQ(canvas.Row(1, 0x00FF0000), "...#..");
        EXPECT_EQ(canvas.Row(2, 0x00FF0000), "...#..");
        EXPECT_EQ(canvas.Count(0x000000FF), 22);
    }
    {
        // With the shadow flag, a hard shadow of the colour at the offset.
        DibCanvas canvas(6, 4, true, 0x00FFFFFF);
        // The image stays at the origin. Only unmasked pixels cast shadow, so the red column's
        // grey copy lands at (2, 1) and (2, 2) while (0, 1) stays white.
        fx.DrawBitmap(canvas.dc, 0, 0, 3, 2, image.bitmap, TRUE, RGB(255, 0, 255), PPIMG_SHADOW, TRUE, 1, 1, 0, 0,
            RGB(0x80, 0x80, 0x80));
        EXPECT_EQ(canvas.At(1, 0), 0x00FF0000u);
        EXPECT_EQ(canvas.At(2, 1), 0x00808080u) << "shadow beside the image";
        EXPECT_EQ(canvas.At(2, 2), 0x00808080u);
        EXPECT_EQ(canvas.At(0, 1), 0x00FFFFFFu);
    }
    {
        // Stretched to twice its size, grey.
        DibCanvas canvas(6, 4, true, 0x000000FF);
        // Doubling the size puts image column 1 at x 2 to 3. Grey red is 0x4C.
        fx.DrawBitmap(canvas.dc, 0, 0, 6, 4, image.bitmap, TRUE, RGB(255, 0, 255), PPIMG_GRAY, FALSE, 0, 0, 0, 0, 0);
        EXPECT_EQ(canvas.Row(3, 0x004C4C4C), "..##..");
    }
    // A null DC and a null bitmap must return without drawing.
    fx.DrawBitmap(nullptr, 0, 0, 3, 2, nullptr, FALSE, 0, 0, FALSE, 0, 0, 0, 0, 0);
    image.Reselect();
}

TEST(DrawBitmap, AlphaImagesBlend)
{
    CPPDrawEffects fx;
    DibCanvas image(2, 1, true, 0x80FF0000);
    image.Deselect();
    DibCanvas canvas(2, 1, true, 0x000000FF);
    fx.DrawBitmap(canvas.dc, 0, 0, 2, 1, image.bitmap, FALSE, 0, 0, FALSE, 0, 0, 0, 0, 0);
    EXPECT_TRUE(fx.IsAlphaSeen());
    // Alpha 0x80 red over blue gives the same 0x0080007F as BlendImageAlpha.
    EXPECT_EQ(canvas.At(0, 0), 0x0080007Fu);
    image.Reselect();
}

TEST(DrawImageList, PicksCellsRowByRow)
{
    CPPDrawEffects fx;
    // A 48 x 32 strip of 16 x 16 cells, each filled with its own number.
    DibCanvas strip(48, 32, true, 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
            strip.At(x, y) = static_cast<DWORD>(0x10 + (y / 16) * 3 + x / 16);
    strip.Deselect();
    struct Case {
        int index;
        DWORD expected;
    } cases[] = { { 0, 0x10 }, { 2, 0x12 }, { 4, 0x14 }, { 5, 0x15 }, { 6, 0x00ABCDEF }, { -1, 0x00ABCDEF } };
    for (const Case& c : cases) {
        DibCanvas canvas(16, 16, true, 0x00ABCDEF);
        fx.DrawImageList(canvas.dc, 0, 0, 16, 16, strip.bitmap, c.index, 16, 16, FALSE, 0, 0, FALSE, 0, 0, 0, 0, 0);
        EXPECT_EQ(canvas.At(0, 0), c.expected) << c.index;
        EXPECT_EQ(canvas.At(15, 15), c.expected) << c.index;
    }
    DibCanvas canvas(16, 16, true, 0x00ABCDEF);
    // A cell width of 0 and one wider than the strip must both draw nothing.
    fx.DrawImageList(canvas.dc, 0, 0, 16, 16, strip.bitmap, 0, 0, 16, FALSE, 0, 0, FALSE, 0, 0, 0, 0, 0);
    fx.DrawImageList(canvas.dc, 0, 0, 16, 16, strip.bitmap, 0, 64, 16, FALSE, 0, 0, FALSE, 0, 0, 0, 0, 0);
    EXPECT_EQ(canvas.Count(0x00ABCDEF), 256);
    strip.Reselect();
}

// A square icon: red where x < size / 2, transparent elsewhere.
IconHolder HalfIcon(int size)
{
    return MakeIcon(size, size, RGB(255, 0, 0), [size](int x, int) { return x < size / 2; });
}

TEST(Icons, SizesAndStretching)
{
    CPPDrawEffects fx;
    IconHolder icon = HalfIcon(16);
    EXPECT_EQ(fx.GetSizeOfIcon(icon), CSize(16, 16));
    EXPECT_EQ(fx.GetSizeOfIcon(nullptr), CSize(0, 0));
    for (auto [w, h] : { std::pair { 32, 32 }, std::pair { 8, 8 }, std::pair { 24, 10 } }) {
        IconHolder stretched(fx.StretchIcon(icon, w, h));
        ASSERT_NE(stretched.Get(), nullptr);
        ICONINFO info;
        ASSERT_TRUE(GetIconInfo(stretched, &info));
        BitmapHolder mask(info.hbmMask), colour(info.hbmColor);
        EXPECT_EQ(fx.GetSizeOfBitmap(info.hbmColor), CSize(w, h));
        EXPECT_EQ(fx.GetSizeOfBitmap(info.hbmMask), CSize(w, h));
        BITMAP bm;
        GetObject(info.hbmMask, sizeof bm, &bm);
        // Each stretched icon's mask is a 1-bit bitmap of the requested size.
        EXPECT_EQ(bm.bmBitsPixel, 1);
        EXPECT_EQ(fx.GetSizeOfIcon(stretched), CSize(w / 2 * 2, h / 2 * 2));
    }
    // A null icon yields null, and a null bitmap measures 0 x 0.
    EXPECT_EQ(fx.StretchIcon(nullptr, 8, 8), nullptr);
    EXPECT_EQ(fx.GetSizeOfBitmap(nullptr), CSize(0, 0));
}

TEST(Icons, DrawIconMasksSilhouettesAndStretches)
{
    CPPDrawEffects fx;
    IconHolder icon = HalfIcon(8);
    {
        DibCanvas canvas(8, 8, true, 0x000000FF);
        // The red left half is drawn and the transparent right half keeps the blue. The text
        // colour is left at the DC's default black.
        fx.DrawIcon(canvas.dc, 0, 0, 8, 8, icon, 0, FALSE, 0, 0, 0, 0, 0);
        EXPECT_EQ(canvas.Row(4, 0x00FF0000), "####....");
        EXPECT_EQ(canvas.Row(4, 0x000000FF), "....####");
        EXPECT_EQ(GetTextColor(canvas.dc), RGB(0, 0, 0));
    }
    {
        DibCanvas canvas(8, 8, true, 0x000000FF);
        SetTextColor(canvas.dc, RGB(1, 1, 1));
        // The silhouette paints the opaque half in the given green. The DC's own text colour must
        // be the same afterwards.
        fx.DrawIcon(canvas.dc, 0, 0, 8, 8, icon, PPIMG_SILHOUETTE, FALSE, 0, 0, 0, 0, RGB(0, 255, 0));
        EXPECT_EQ(canvas.Row(2, 0x0000FF00), "####....");
        EXPECT_EQ(canvas.Row(2, 0x000000FF), "....####");
        EXPECT_EQ(GetTextColor(canvas.dc), RGB(1, 1, 1)) << "the text colour is restored";
    }
    {
        DibCanvas canvas(16, 16, true, 0x000000FF);
        // The 8-pixel icon drawn at 16 x 16 is stretched, so red covers columns 0 to 7.
        fx.DrawIcon(canvas.dc, 0, 0, 16, 16, icon, 0, FALSE, 0, 0, 0, 0, 0);
        EXPECT_EQ(canvas.Row(15, 0x00FF0000), "########........");
    }
}

} // namespace
