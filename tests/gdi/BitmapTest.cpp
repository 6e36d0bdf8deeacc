// Device contexts, bitmaps, DIB sections and object bookkeeping.
#include <string.h>

#include <torvane/platform/extension.h>

#include "support/DibCanvas.h"
#include "support/GdiHolder.h"

namespace
{

using torvane::test::BitmapHolder;
using torvane::test::BrushHolder;
using torvane::test::DcHolder;
using torvane::test::PenHolder;
using torvane::test::Selection;

TEST(MulDiv, RoundsHalvesAwayFromZeroAndRefusesOverflow)
{
    struct Case {
        int a, b, c, expected;
    } cases[] = {
        { 255, 50, 100, 128 },
        { 255, 49, 100, 125 },
        { -255, 50, 100, -128 },
        { 255, -50, 100, -128 },
        { 255, 50, -100, -128 },
        { -255, -50, -100, -128 },
        { 7, 1, 2, 4 },
        { -7, 1, 2, -4 },
        { 5, 1, 3, 2 },
        { 10, 20, 0, -1 },
        { 0x7FFFFFFF, 2, 1, -1 },
        { 0x7FFFFFFF, 2, 2, 0x7FFFFFFF },
        { -2147483647 - 1, 1, 1, -2147483647 - 1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
}

TEST(DibSection, RowOrderFollowsTheSignOfTheHeight)
{
    for (bool topDown : { true, false }) {
        DibCanvas canvas(4, 3, topDown, 0);
        ASSERT_NE(SetPixel(canvas.dc, 1, 0, RGB(10, 20, 30)), CLR_INVALID);
        // Memory row 0 is the top row of a top-down DIB, the bottom row of a bottom-up one.
        int memoryRow = topDown ? 0 : 2;
        // The stored pixel holds red in the third byte, the reverse of COLORREF's layout.
        EXPECT_EQ(canvas.bits[memoryRow * 4 + 1], 0x000A141Eu) << "topDown " << topDown;
        EXPECT_EQ(GetPixel(canvas.dc, 1, 0), RGB(10, 20, 30));
        DIBSECTION ds;
        ASSERT_EQ(GetObject(canvas.bitmap, sizeof ds, &ds), static_cast<int>(sizeof ds));
        EXPECT_EQ(ds.dsBmih.biHeight, topDown ? -3 : 3);
        EXPECT_EQ(ds.dsBm.bmBits, canvas.bits);
        // 4 pixels x 4 bytes = 16 bytes per row.
        EXPECT_EQ(ds.dsBm.bmWidthBytes, 16);
    }
}

TEST(DibSection, PalettedDepthsMapColoursToTheNearestEntry)
{
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD colors[256];
    } info {};
    info.h.biSize = sizeof(BITMAPINFOHEADER);
    info.h.biWidth = 9;
    info.h.biHeight = 2;
    info.h.biPlanes = 1;
    info.colors[0] = RGBQUAD { 0, 0, 0, 0 };
    // RGBQUAD is ordered blue, green, red, reserved, so { 0, 0, 255 } is red.
    info.colors[1] = RGBQUAD { 0, 0, 255, 0 }; // red
    info.colors[2] = RGBQUAD { 255, 0, 0, 0 }; // blue
    info.colors[3] = RGBQUAD { 255, 255, 255, 0 };
    for (WORD bpp : { 1, 4, 8 }) {
        info.h.biBitCount = bpp;
        // Red is entry 1 at every depth, so the same index is expected from each.
        info.h.biClrUsed = bpp == 1 ? 2 : 4;
        void* bits = nullptr;
        BitmapHolder bmp(
            CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0));
        ASSERT_NE(bmp.Get(), nullptr) << bpp;
        DcHolder dc = DcHolder::Memory();
        Selection selected(dc, bmp);
        // The colour drawn is the palette colour chosen.
        const COLORREF expected = RGB(255, 0, 0);
        // RGB(200, 30, 30) lies nearest to red. SetPixel returns the colour actually stored, not
        // the one asked for.
        EXPECT_EQ(SetPixel(dc, 8, 1, RGB(200, 30, 30)), expected) << bpp;
        EXPECT_EQ(GetPixel(dc, 8, 1), expected) << bpp;
        // Pixel (8, 1) of a bottom-up DIB lies in memory row 0.
        const BYTE* row0 = static_cast<BYTE*>(bits);
        // 8 bpp stores pixel 8 in byte 8. 4 bpp stores it in byte 4's high nibble, since even
        // pixels come first. 1 bpp stores it in bit 7 of byte 1, since the most significant bit
        // comes first.
        const int index = bpp == 8 ? row0[8] : bpp == 4 ? row0[4] >> 4 : row0[1] >> 7;
        EXPECT_EQ(index, 1) << bpp;
    }
}

TEST(DibSection, RefusesWhatItCannotHold)
{
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 4;
    info.bmiHeader.biHeight = 4;
    info.bmiHeader.biPlanes = 1;
    // bits starts non-null so the check can see it reset to null when creation fails.
    void* bits = reinterpret_cast<void*>(1);
    for (WORD bpp : { 0, 2, 16, 33 }) {
        info.bmiHeader.biBitCount = bpp;
        EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr) << bpp;
        EXPECT_EQ(bits, nullptr);
    }
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biWidth = 0;
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

TEST(Objects, ABitmapLivesInOneDCAtATime)
{
    BitmapHolder bmp(CreateBitmap(4, 4, 1, 32, nullptr));
    DcHolder a = DcHolder::Memory(), b = DcHolder::Memory();
    HGDIOBJ oldA = SelectObject(a, bmp);
    ASSERT_NE(oldA, nullptr);
    // The bitmap is already in DC a, so selecting it into b fails with null.
    EXPECT_EQ(SelectObject(b, bmp), nullptr);
    // Selecting it again into the same DC is fine.
    EXPECT_EQ(SelectObject(a, bmp), bmp);
    SelectObject(a, oldA);
    HGDIOBJ oldB = SelectObject(b, bmp);
    EXPECT_NE(oldB, nullptr);
    SelectObject(b, oldB);
    // Deleting a DC lets its bitmap go.
    SelectObject(a, bmp);
    // Release hands the handles over, so the holders do not free them a second time.
    DeleteDC(a.Release());
    EXPECT_TRUE(DeleteObject(bmp.Release()));
}

TEST(Objects, ASelectedObjectCannotBeDeleted)
{
    BitmapHolder bmp(CreateCompatibleBitmap(DcHolder::Window().Get(), 2, 2));
    PenHolder pen(CreatePen(PS_SOLID, 1, 0));
    BrushHolder brush(CreateSolidBrush(0));
    DcHolder dc = DcHolder::Memory();
    HGDIOBJ objects[] = { bmp, pen, brush };
    HGDIOBJ old[3];
    for (int i = 0; i < 3; ++i)
        old[i] = SelectObject(dc, objects[i]);
    for (HGDIOBJ object : objects) {
        // DeleteObject must fail on each object while it is selected, and the object must stay
        // valid.
        EXPECT_FALSE(DeleteObject(object));
        EXPECT_NE(GetObjectType(object), 0u) << "the object must stay usable";
    }
    for (int i = 0; i < 3; ++i)
        SelectObject(dc, old[i]);
    // The holders give up ownership because the objects are deleted by hand below.
    bmp.Release();
    pen.Release();
    brush.Release();
    for (HGDIOBJ object : objects) {
        EXPECT_TRUE(DeleteObject(object));
        EXPECT_EQ(GetObjectType(object), 0u);
        EXPECT_FALSE(DeleteObject(object)) << "a stale handle is refused";
        // The second delete of a handle fails and sets ERROR_INVALID_HANDLE.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    // Deleting a stock object reports success, but the object stays a valid pen.
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN)));
    EXPECT_EQ(GetObjectType(GetStockObject(BLACK_PEN)), static_cast<DWORD>(OBJ_PEN));
}

TEST(Objects, GetObjectDescribesBitmapsPensAndBrushes)
{
    BitmapHolder colour(CreateBitmap(5, 3, 1, 24, nullptr));
    BitmapHolder mono(CreateBitmap(17, 2, 1, 1, nullptr));
    BITMAP bm;
    ASSERT_EQ(GetObject(colour, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 5);
    EXPECT_EQ(bm.bmHeight, 3);
    EXPECT_EQ(bm.bmBitsPixel, 32) << "colour bitmaps hold 32-bit pixels";
    EXPECT_EQ(bm.bmBits, nullptr);
    ASSERT_EQ(GetObject(mono, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmBitsPixel, 1);
    // A row of 17 one-bit pixels needs 3 bytes and is padded to 4.
    EXPECT_EQ(bm.bmWidthBytes, 4);
    PenHolder pen(CreatePen(PS_DOT, 3, RGB(1, 2, 3)));
    LOGPEN lp;
    ASSERT_EQ(GetObject(pen, sizeof lp, &lp), static_cast<int>(sizeof lp));
    EXPECT_EQ(lp.lopnStyle, static_cast<UINT>(PS_DOT));
    EXPECT_EQ(lp.lopnWidth.x, 3);
    EXPECT_EQ(lp.lopnColor, RGB(1, 2, 3));
    BrushHolder brush(CreateSolidBrush(RGB(4, 5, 6)));
    LOGBRUSH lb;
    ASSERT_EQ(GetObject(brush, sizeof lb, &lb), static_cast<int>(sizeof lb));
    EXPECT_EQ(lb.lbColor, RGB(4, 5, 6));
}

TEST(CompatibleBitmap, FollowsWhatTheDCHolds)
{
    DcHolder screen = DcHolder::Window();
    DcHolder mem = DcHolder::Memory(screen);
    BITMAP bm;
    // A fresh memory DC holds a 1 x 1 monochrome bitmap.
    BitmapHolder fromMem(CreateCompatibleBitmap(mem, 8, 8));
    GetObject(fromMem, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    BitmapHolder fromScreen(CreateCompatibleBitmap(screen, 8, 8));
    GetObject(fromScreen, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    // A zero width gives a 1 x 1 monochrome bitmap instead of failing.
    BitmapHolder empty(CreateCompatibleBitmap(screen, 0, 5));
    GetObject(empty, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 1);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    DibCanvas dib(4, 4);
    BitmapHolder fromDib(CreateCompatibleBitmap(dib.dc, 3, 3));
    DIBSECTION ds;
    EXPECT_EQ(GetObject(fromDib, sizeof ds, &ds), static_cast<int>(sizeof ds)) << "a DIB section";
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 32);
}

TEST(GetDIBits, ReadsBitmapsInTheRequestedFormat)
{
    // A monochrome bitmap reads as black (0) and white (1).
    const WORD rows[2] = { 0x00A0, 0x0000 }; // row 0: 1 0 1 0 ..., row 1: all 0 (bytes little-endian)
    BitmapHolder mono(CreateBitmap(4, 2, 1, 1, rows));
    DcHolder screen = DcHolder::Window();
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 4;
    info.bmiHeader.biHeight = -2;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    DWORD px[8] = {};
    // The output is a top-down 32-bit DIB. Set bits read as white and clear bits as black, and row
    // 1 starts at px[4].
    ASSERT_EQ(GetDIBits(screen, mono, 0, 2, px, &info, DIB_RGB_COLORS), 2);
    EXPECT_EQ(px[0], 0x00FFFFFFu);
    EXPECT_EQ(px[1], 0u);
    EXPECT_EQ(px[2], 0x00FFFFFFu);
    EXPECT_EQ(px[4], 0u);
    // Bottom-up output puts the bitmap's bottom row first.
    info.bmiHeader.biHeight = 2;
    ASSERT_EQ(GetDIBits(screen, mono, 0, 2, px, &info, DIB_RGB_COLORS), 2);
    EXPECT_EQ(px[0], 0u);
    EXPECT_EQ(px[4], 0x00FFFFFFu);
    // Without bits, the header gets the bitmap's own format.
    BITMAPINFO query {};
    query.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    // With null bits, the header is filled from the bitmap itself. Each 4-pixel row at 1 bit pads
    // to 4 bytes, so two rows are 8 bytes.
    EXPECT_NE(GetDIBits(screen, mono, 0, 2, nullptr, &query, DIB_RGB_COLORS), 0);
    EXPECT_EQ(query.bmiHeader.biBitCount, 1);
    EXPECT_EQ(query.bmiHeader.biSizeImage, 8u);
    // SetDIBits writes back through the same conversion.
    DWORD colour[8] = { 0x00FFFFFF, 0x00FFFFFF, 0, 0, 0, 0, 0, 0x00FFFFFF };
    info.bmiHeader.biHeight = -2;
    EXPECT_EQ(SetDIBits(screen, mono, 0, 2, colour, &info, DIB_RGB_COLORS), 2);
    ASSERT_EQ(GetDIBits(screen, mono, 0, 2, px, &info, DIB_RGB_COLORS), 2);
    EXPECT_EQ(memcmp(px, colour, sizeof px), 0);
}

TEST(ScreenDC, DrawsOnTheScreenSurface)
{
    ASSERT_TRUE(TvScreenSetSize(320, 200));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 320);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 200);
    DcHolder screen = DcHolder::Window();
    RECT rc { 10, 20, 12, 21 };
    BrushHolder brush(CreateSolidBrush(RGB(1, 2, 3)));
    // FillRect leaves out the right edge, so only x 10 and 11 are filled and x 12 stays 0.
    FillRect(screen, &rc, brush);
    DWORD px[3];
    ASSERT_TRUE(TvScreenRead(10, 20, 3, 1, px));
    EXPECT_EQ(px[0], 0x010203u);
    EXPECT_EQ(px[1], 0x010203u);
    EXPECT_EQ(px[2], 0u);
    // Reading 3 pixels from x 318 would pass the 320-pixel width, so it fails.
    EXPECT_FALSE(TvScreenRead(318, 0, 3, 1, px));
    EXPECT_EQ(ReleaseDC(nullptr, screen.Release()), 1);
    // Sets the screen back to 1024 x 768 and checks that the metrics follow.
    ASSERT_TRUE(TvScreenSetSize(1024, 768));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
}

TEST(SaveDC, RestoresObjectsColoursAndClip)
{
    PenHolder pen(CreatePen(PS_SOLID, 1, RGB(255, 0, 0)));
    DibCanvas canvas(8, 8);
    int level = SaveDC(canvas.dc);
    EXPECT_EQ(level, 1);
    HGDIOBJ before = SelectObject(canvas.dc, pen);
    SetTextColor(canvas.dc, RGB(1, 1, 1));
    IntersectClipRect(canvas.dc, 0, 0, 2, 2);
    EXPECT_EQ(SaveDC(canvas.dc), 2);
    // -1 restores the latest save, level 2, which was taken after the pen, text colour and clip
    // were set, so the text colour stays.
    EXPECT_TRUE(RestoreDC(canvas.dc, -1));
    EXPECT_EQ(GetTextColor(canvas.dc), RGB(1, 1, 1));
    // Going back to level 1 undoes everything since then: the pen, the colour and the 2 x 2 clip.
    EXPECT_TRUE(RestoreDC(canvas.dc, level));
    EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_PEN), before);
    EXPECT_EQ(GetTextColor(canvas.dc), RGB(0, 0, 0));
    EXPECT_EQ(SetPixel(canvas.dc, 5, 5, 0), RGB(0, 0, 0)) << "the clip is gone";
    EXPECT_FALSE(RestoreDC(canvas.dc, 1)) << "that level was used up";
    // The pen is no longer selected after the restore, so it can be deleted.
    EXPECT_TRUE(DeleteObject(pen.Release()));
}

TEST(SystemColours, DefaultsAndBrushes)
{
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
    EXPECT_EQ(GetSysColor(COLOR_INFOBK), RGB(255, 255, 225));
    EXPECT_EQ(GetSysColor(COLOR_INFOTEXT), RGB(0, 0, 0));
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
    HBRUSH brush = GetSysColorBrush(COLOR_INFOBK);
    LOGBRUSH lb;
    ASSERT_NE(GetObject(brush, sizeof lb, &lb), 0);
    EXPECT_EQ(lb.lbColor, RGB(255, 255, 225));
    EXPECT_TRUE(DeleteObject(brush));
    // System colour brushes survive DeleteObject even though it reports success.
    EXPECT_EQ(GetObjectType(brush), static_cast<DWORD>(OBJ_BRUSH)) << "system brushes are never deleted";
    DibCanvas canvas(2, 2);
    RECT rc { 0, 0, 1, 1 };
    // A system colour index plus 1 is accepted in place of a brush, as GDI allows.
    EXPECT_TRUE(FillRect(canvas.dc, &rc, reinterpret_cast<HBRUSH>(COLOR_HIGHLIGHT + 1)));
    EXPECT_EQ(canvas.At(0, 0), 0x000078D7u);
}

} // namespace
