// Icons and image lists.
#include "support/DibCanvas.h"
#include "support/GdiHolder.h"
#include "support/Icons.h"

namespace
{

using torvane::test::BitmapHolder;
using torvane::test::IconHolder;
using torvane::test::ImageListHolder;
using torvane::test::MakeIcon;

TEST(Icons, KeepTheirOwnCopiesAndReportTheCentreAsHotspot)
{
    // As the row checks below show, the columns where the lambda returns true (x < 5) draw red,
    // and the rest draw transparent.
    IconHolder icon = MakeIcon(15, 10, RGB(255, 0, 0), [](int x, int) { return x < 5; });
    ASSERT_NE(icon.Get(), nullptr);
    ICONINFO info;
    ASSERT_TRUE(GetIconInfo(icon, &info));
    // GetIconInfo hands back two new bitmaps; the holders take them so they are deleted when the
    // test ends.
    BitmapHolder mask(info.hbmMask), colour(info.hbmColor);
    EXPECT_TRUE(info.fIcon);
    // The hotspot is half the size rounded down: 15 / 2 = 7 and 10 / 2 = 5.
    EXPECT_EQ(info.xHotspot, 7u);
    EXPECT_EQ(info.yHotspot, 5u);
    BITMAP bm;
    GetObject(info.hbmMask, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    GetObject(info.hbmColor, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    EXPECT_EQ(bm.bmWidth, 15);
    IconHolder copy(CopyIcon(icon));
    // Release takes the handle out of its holder so the holder does not destroy it a third time.
    // The second DestroyIcon fails because the handle is already gone, yet the copy still draws.
    const HICON original = icon.Release();
    EXPECT_TRUE(DestroyIcon(original));
    EXPECT_FALSE(DestroyIcon(original));
    DibCanvas canvas(15, 10, true, 0x000000FF);
    EXPECT_TRUE(DrawIconEx(canvas.dc, 0, 0, copy, 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(canvas.Row(3, 0xFF0000), "#####..........");
    EXPECT_EQ(canvas.At(10, 3), 0x000000FFu) << "transparent where the mask is set";
    // DI_MASK draws the mask alone: set mask bits give white and clear ones give black.
    EXPECT_TRUE(DrawIconEx(canvas.dc, 0, 0, copy, 0, 0, 0, nullptr, DI_MASK));
    EXPECT_EQ(canvas.At(10, 3), 0x00FFFFFFu);
    EXPECT_EQ(canvas.At(0, 3), 0u);
}

TEST(Icons, AlphaColourBitmapsBlend)
{
    BitmapHolder mask(CreateBitmap(2, 1, 1, 1, nullptr));
    DibCanvas colour(2, 1, true, 0);
    colour.At(0, 0) = 0xFFFF0000; // opaque red
    colour.At(1, 0) = 0x80FF0000; // half red
    // The colour bitmap is taken out of its DC while the icon is built from it, and Reselect puts
    // it back afterwards.
    colour.Deselect();
    ICONINFO info { TRUE, 0, 0, mask, colour.bitmap };
    IconHolder icon(CreateIconIndirect(&info));
    colour.Reselect();
    DibCanvas canvas(2, 1, true, 0x000000FF);
    DrawIconEx(canvas.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
    EXPECT_EQ(canvas.At(0, 0) & 0xFFFFFF, 0x00FF0000u);
    // Half alpha over blue: red 0xFF * 128 / 255 = 0x80 and blue 0xFF * 127 / 255 = 0x7F. The top
    // byte is masked off.
    EXPECT_EQ(canvas.At(1, 0) & 0xFFFFFF, 0x0080007Fu);
}

TEST(ImageLists, AddMaskedSplitsAStripAndMakesIcons)
{
    // A 3-cell strip of 4 x 2 cells; magenta is transparent.
    DibCanvas strip(12, 2, true, 0x00FF00FF);
    // Cell n gets one coloured pixel at local x n, so absolute x is 0, 5 and 10, with values 0x10,
    // 0x20 and 0x30; the rest stays magenta.
    for (int cell = 0; cell < 3; ++cell)
        strip.At(cell * 4 + cell, 0) = 0x00000010u * static_cast<DWORD>(cell + 1);
    // Deselected so the image list can read the bitmap; Reselect near the end returns it to the
    // canvas DC.
    strip.Deselect();
    ImageListHolder list(ImageList_Create(4, 2, ILC_MASK | ILC_COLOR32, 3, 1));
    ASSERT_NE(list.Get(), nullptr);
    // 0 is the index of the first image added; the 12-pixel strip splits into three 4-pixel cells.
    EXPECT_EQ(ImageList_AddMasked(list, strip.bitmap, RGB(255, 0, 255)), 0);
    EXPECT_EQ(ImageList_GetImageCount(list), 3);
    EXPECT_EQ(strip.bits[0], 0x00000010u) << "the caller's strip is unchanged";
    EXPECT_EQ(strip.bits[1], 0x00FF00FFu);
    int cx = 0, cy = 0;
    EXPECT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
    EXPECT_EQ(cx, 4);
    EXPECT_EQ(cy, 2);
    IconHolder icon(ImageList_GetIcon(list, 2, ILD_NORMAL));
    ASSERT_NE(icon.Get(), nullptr);
    DibCanvas canvas(4, 2, true, 0x00ABCDEF);
    DrawIconEx(canvas.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
    // Image 2's pixel sits at local x 2. The magenta at (0, 0) became transparent, so the canvas
    // fill shows there.
    EXPECT_EQ(canvas.At(2, 0), 0x00000030u);
    EXPECT_EQ(canvas.At(0, 0), 0x00ABCDEFu);
    DibCanvas drawn(4, 2, true, 0x00ABCDEF);
    EXPECT_TRUE(ImageList_Draw(list, 1, drawn.dc, 0, 0, ILD_NORMAL));
    EXPECT_EQ(drawn.At(1, 0), 0x00000020u);
    EXPECT_EQ(drawn.At(0, 1), 0x00ABCDEFu);
    // Index 3 is past the three images, so no icon is returned.
    EXPECT_EQ(ImageList_GetIcon(list, 3, ILD_NORMAL), nullptr);
    strip.Reselect();
    EXPECT_TRUE(ImageList_Destroy(list.Release()));
}

} // namespace
