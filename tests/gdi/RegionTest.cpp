// Regions: shapes, combinations, filling, framing and clipping.
#include "GdiTestUtil.h"

namespace
{

// The region as rows of '#' (inside) and '.' over 0 <= x < w, 0 <= y < h.
std::vector<std::string> Picture(HRGN rgn, int w, int h)
{
    std::vector<std::string> rows;
    for (int y = 0; y < h; ++y) {
        std::string row;
        for (int x = 0; x < w; ++x)
            row += PtInRegion(rgn, x, y) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

TEST(Regions, CombineModes)
{
    HRGN a = CreateRectRgn(0, 0, 4, 2), b = CreateRectRgn(2, 1, 6, 3), r = CreateRectRgn(0, 0, 0, 0);
    struct Case {
        int mode;
        int type;
        std::vector<std::string> picture;
    } cases[] = {
        { RGN_AND, SIMPLEREGION, { "......", "..##..", "......" } },
        { RGN_OR, COMPLEXREGION, { "####..", "######", "..####" } },
        { RGN_XOR, COMPLEXREGION, { "####..", "##..##", "..####" } },
        { RGN_DIFF, COMPLEXREGION, { "####..", "##....", "......" } },
        { RGN_COPY, SIMPLEREGION, { "####..", "####..", "......" } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CombineRgn(r, a, b, c.mode), c.type) << c.mode;
        EXPECT_EQ(Picture(r, 6, 3), c.picture) << c.mode;
    }
    // A destination may be one of the sources; an empty result is NULLREGION.
    HRGN far = CreateRectRgn(10, 10, 11, 11);
    EXPECT_EQ(CombineRgn(a, a, far, RGN_AND), NULLREGION);
    RECT box;
    EXPECT_EQ(GetRgnBox(a, &box), NULLREGION);
    for (HRGN h : { a, b, r, far })
        DeleteObject(h);
}

TEST(Regions, EqualAfterDifferentConstructions)
{
    HRGN whole = CreateRectRgn(0, 0, 6, 4);
    HRGN left = CreateRectRgn(0, 0, 3, 4), right = CreateRectRgn(3, 0, 6, 4), joined = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(joined, left, right, RGN_OR);
    EXPECT_TRUE(EqualRgn(whole, joined));
    EXPECT_EQ(CombineRgn(joined, joined, nullptr, RGN_COPY), SIMPLEREGION);
    EXPECT_EQ(OffsetRgn(joined, 2, 3), SIMPLEREGION);
    RECT box;
    GetRgnBox(joined, &box);
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.top, 3);
    EXPECT_EQ(box.right, 8);
    EXPECT_EQ(box.bottom, 7);
    RECT inside { 7, 6, 9, 9 }, outside { 8, 0, 9, 9 };
    EXPECT_TRUE(RectInRegion(joined, &inside));
    EXPECT_FALSE(RectInRegion(joined, &outside));
    for (HRGN h : { whole, left, right, joined })
        DeleteObject(h);
}

TEST(Regions, RoundRectanglesAndPolygons)
{
    HRGN round = CreateRoundRectRgn(0, 0, 8, 6, 4, 4);
    std::vector<std::string> expected = {
        ".######.",
        "########",
        "########",
        "########",
        "########",
        ".######.",
    };
    EXPECT_EQ(Picture(round, 8, 6), expected);
    // A triangle with its tip at the top: the pixels whose centre lies in
    // [left edge, right edge) of each row.
    POINT tri[3] = { { 0, 4 }, { 4, 0 }, { 8, 4 } };
    HRGN poly = CreatePolygonRgn(tri, 3, ALTERNATE);
    std::vector<std::string> triangle = { "...#....", "..###...", ".#####..", "#######." };
    EXPECT_EQ(Picture(poly, 8, 4), triangle);
    // Winding fills a self-overlapping outline that alternate leaves hollow.
    POINT twice[8] = { { 0, 0 }, { 4, 0 }, { 4, 2 }, { 0, 2 }, { 0, 0 }, { 4, 0 }, { 4, 2 }, { 0, 2 } };
    HRGN alt = CreatePolygonRgn(twice, 8, ALTERNATE), wind = CreatePolygonRgn(twice, 8, WINDING);
    EXPECT_EQ(Picture(alt, 4, 2), (std::vector<std::string> { "....", "...." }));
    EXPECT_EQ(Picture(wind, 4, 2), (std::vector<std::string> { "####", "####" }));
    for (HRGN h : { round, poly, alt, wind })
        DeleteObject(h);
}

TEST(Regions, FillFrameAndClip)
{
    DibCanvas canvas(7, 5);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    HRGN rgn = CreateRectRgn(1, 0, 6, 5);
    FrameRgn(canvas.dc, rgn, red, 2, 1);
    EXPECT_EQ(canvas.Row(0, 0xFF0000), ".#####.");
    EXPECT_EQ(canvas.Row(2, 0xFF0000), ".##.##.");
    EXPECT_EQ(canvas.Row(4, 0xFF0000), ".#####.");
    // Clipping limits every drawing call; it is a copy of the region.
    DibCanvas clipped(7, 3);
    HRGN clip = CreateRectRgn(2, 0, 4, 3);
    EXPECT_EQ(SelectClipRgn(clipped.dc, clip), SIMPLEREGION);
    DeleteObject(clip);
    RECT all { 0, 0, 7, 3 };
    FillRect(clipped.dc, &all, red);
    EXPECT_EQ(clipped.Row(1, 0xFF0000), "..##...");
    EXPECT_EQ(SetPixel(clipped.dc, 0, 0, 0), CLR_INVALID);
    EXPECT_EQ(GetPixel(clipped.dc, 5, 0), CLR_INVALID);
    RECT box;
    EXPECT_EQ(GetClipBox(clipped.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.right, 4);
    EXPECT_EQ(ExcludeClipRect(clipped.dc, 3, 0, 4, 1), COMPLEXREGION);
    SelectClipRgn(clipped.dc, nullptr);
    FillRect(clipped.dc, &all, red);
    EXPECT_EQ(clipped.Count(0xFF0000), 21);
    HRGN fill = CreateEllipticRgn(0, 0, 7, 5);
    DibCanvas ellipse(7, 5);
    FillRgn(ellipse.dc, fill, red);
    EXPECT_EQ(ellipse.Row(2, 0xFF0000), "#######");
    EXPECT_EQ(ellipse.At(0, 0), 0x00FFFFFFu);
    for (HGDIOBJ h : { static_cast<HGDIOBJ>(red), static_cast<HGDIOBJ>(rgn), static_cast<HGDIOBJ>(fill) })
        DeleteObject(h);
}

} // namespace
