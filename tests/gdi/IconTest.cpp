// Icons and image lists.
#include "GdiTestUtil.h"

namespace
{

// A w x h icon: colour `colour` where `opaque(x, y)`, mask 1 elsewhere.
template <typename F> HICON MakeIcon(int w, int h, COLORREF colour, F opaque)
{
    HBITMAP mask = CreateBitmap(w, h, 1, 1, nullptr);
    HBITMAP image = CreateBitmap(w, h, 1, 32, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, mask);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            SetPixel(dc, x, y, opaque(x, y) ? RGB(0, 0, 0) : RGB(255, 255, 255));
    SelectObject(dc, image);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            SetPixel(dc, x, y, opaque(x, y) ? colour : RGB(0, 0, 0));
    SelectObject(dc, old);
    DeleteDC(dc);
    ICONINFO info { TRUE, 0, 0, mask, image };
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(mask);
    DeleteObject(image);
    return icon;
}

TEST(Icons, KeepTheirOwnCopiesAndReportTheCentreAsHotspot)
{
    HICON icon = MakeIcon(15, 10, RGB(255, 0, 0), [](int x, int) { return x < 5; });
    ASSERT_NE(icon, nullptr);
    ICONINFO info;
    ASSERT_TRUE(GetIconInfo(icon, &info));
    EXPECT_TRUE(info.fIcon);
    EXPECT_EQ(info.xHotspot, 7u);
    EXPECT_EQ(info.yHotspot, 5u);
    BITMAP bm;
    GetObject(info.hbmMask, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    GetObject(info.hbmColor, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    EXPECT_EQ(bm.bmWidth, 15);
    HICON copy = CopyIcon(icon);
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_FALSE(DestroyIcon(icon));
    DibCanvas canvas(15, 10, true, 0x000000FF);
    EXPECT_TRUE(DrawIconEx(canvas.dc, 0, 0, copy, 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(canvas.Row(3, 0xFF0000), "#####..........");
    EXPECT_EQ(canvas.At(10, 3), 0x000000FFu) << "transparent where the mask is set";
    EXPECT_TRUE(DrawIconEx(canvas.dc, 0, 0, copy, 0, 0, 0, nullptr, DI_MASK));
    EXPECT_EQ(canvas.At(10, 3), 0x00FFFFFFu);
    EXPECT_EQ(canvas.At(0, 3), 0u);
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);
    DestroyIcon(copy);
}

TEST(Icons, AlphaColourBitmapsBlend)
{
    HBITMAP mask = CreateBitmap(2, 1, 1, 1, nullptr);
    DibCanvas colour(2, 1, true, 0);
    colour.At(0, 0) = 0xFFFF0000; // opaque red
    colour.At(1, 0) = 0x80FF0000; // half red
    SelectObject(colour.dc, colour.old);
    ICONINFO info { TRUE, 0, 0, mask, colour.bitmap };
    HICON icon = CreateIconIndirect(&info);
    colour.old = SelectObject(colour.dc, colour.bitmap);
    DibCanvas canvas(2, 1, true, 0x000000FF);
    DrawIconEx(canvas.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
    EXPECT_EQ(canvas.At(0, 0) & 0xFFFFFF, 0x00FF0000u);
    EXPECT_EQ(canvas.At(1, 0) & 0xFFFFFF, 0x0080007Fu);
    DestroyIcon(icon);
    DeleteObject(mask);
}

TEST(ImageLists, AddMaskedSplitsAStripAndMakesIcons)
{
    // A 3-cell strip of 4 x 2 cells; magenta is transparent.
    DibCanvas strip(12, 2, true, 0x00FF00FF);
    for (int cell = 0; cell < 3; ++cell)
        strip.At(cell * 4 + cell, 0) = 0x00000010u * static_cast<DWORD>(cell + 1);
    SelectObject(strip.dc, strip.old);
    HIMAGELIST list = ImageList_Create(4, 2, ILC_MASK | ILC_COLOR32, 3, 1);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ImageList_AddMasked(list, strip.bitmap, RGB(255, 0, 255)), 0);
    EXPECT_EQ(ImageList_GetImageCount(list), 3);
    EXPECT_EQ(strip.bits[0], 0x00000010u) << "the caller's strip is unchanged";
    EXPECT_EQ(strip.bits[1], 0x00FF00FFu);
    int cx = 0, cy = 0;
    EXPECT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
    EXPECT_EQ(cx, 4);
    EXPECT_EQ(cy, 2);
    HICON icon = ImageList_GetIcon(list, 2, ILD_NORMAL);
    ASSERT_NE(icon, nullptr);
    DibCanvas canvas(4, 2, true, 0x00ABCDEF);
    DrawIconEx(canvas.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
    EXPECT_EQ(canvas.At(2, 0), 0x00000030u);
    EXPECT_EQ(canvas.At(0, 0), 0x00ABCDEFu);
    DibCanvas drawn(4, 2, true, 0x00ABCDEF);
    EXPECT_TRUE(ImageList_Draw(list, 1, drawn.dc, 0, 0, ILD_NORMAL));
    EXPECT_EQ(drawn.At(1, 0), 0x00000020u);
    EXPECT_EQ(drawn.At(0, 1), 0x00ABCDEFu);
    EXPECT_EQ(ImageList_GetIcon(list, 3, ILD_NORMAL), nullptr);
    strip.old = SelectObject(strip.dc, strip.bitmap);
    DestroyIcon(icon);
    EXPECT_TRUE(ImageList_Destroy(list));
}

} // namespace
