// The canvas reads the pixels the DC draws, in either row order, and gives
// its DC and bitmap back.
#include <gtest/gtest.h>

#include <torvane/platform.h>

#include "support/DibCanvas.h"

namespace
{

TEST(DibCanvas, ReadsThePixelsItsDCDrawsInEitherRowOrder)
{
    for (bool topDown : { true, false }) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        DibCanvas canvas(4, 3, topDown, 0x00ABCDEF);
        EXPECT_EQ(canvas.Count(0x00ABCDEF), 12);
        ASSERT_NE(SetPixel(canvas.dc, 2, 0, RGB(1, 2, 3)), CLR_INVALID);
        ASSERT_NE(SetPixel(canvas.dc, 0, 1, RGB(1, 2, 3)), CLR_INVALID);
        EXPECT_EQ(canvas.At(2, 0), 0x00010203u);
        EXPECT_EQ(canvas.Row(0, 0x010203), "..#.");
        EXPECT_EQ(canvas.Row(1, 0x010203), "#...");
        EXPECT_EQ(canvas.Column(2, 0x010203), "#..");
        EXPECT_EQ(canvas.Count(0x010203), 2);
        // And the DC sees what is written through At.
        canvas.At(3, 2) = 0x00102030;
        EXPECT_EQ(GetPixel(canvas.dc, 3, 2), RGB(0x10, 0x20, 0x30));
    }
}

TEST(DibCanvas, GivesItsDCAndBitmapBack)
{
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    for (bool deselected : { false, true }) {
        {
            DibCanvas canvas(2, 2);
            dc = canvas.dc;
            bitmap = canvas.bitmap;
            ASSERT_EQ(GetObjectType(bitmap), static_cast<DWORD>(OBJ_BITMAP));
            if (deselected)
                canvas.Deselect();
        }
        EXPECT_EQ(GetObjectType(dc), 0u) << deselected;
        EXPECT_EQ(GetObjectType(bitmap), 0u) << deselected;
    }
}

} // namespace
