// Regions: shapes, combinations, filling, framing and clipping.
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "support/DibCanvas.h"
#include "support/GdiHolder.h"

namespace
{

// The region as rows of '#' (inside) and '.' over x0 <= x < x0 + w,
// y0 <= y < y0 + h.
std::vector<std::string> Picture(HRGN rgn, int w, int h, int x0 = 0, int y0 = 0)
{
    std::vector<std::string> rows;
    // One string per row from the top, so rows[0] is y0 and row[i] is pixel x0 + i.
    for (int y = y0; y < y0 + h; ++y) {
        std::string row;
        for (int x = x0; x < x0 + w; ++x)
            row += PtInRegion(rgn, x, y) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

using Rgn = torvane::test::RegionHolder;
using torvane::test::BrushHolder;

// The pair GetRgnBox reports: the region type and its bounding rectangle.
struct Box {
    int type;
    RECT rc;
};

Box BoxOf(HRGN rgn)
{
    // Starts as ERROR with -1 corners, so a box the call never wrote shows up in Describe's text.
    Box box { ERROR, { -1, -1, -1, -1 } };
    box.type = GetRgnBox(rgn, &box.rc);
    return box;
}

// Boxes are compared as text so that a failing EXPECT_EQ prints both of them in full.
std::string Describe(const RECT& rc)
{
    return "{" + std::to_string(rc.left) + ", " + std::to_string(rc.top) + ", " + std::to_string(rc.right) + ", "
        + std::to_string(rc.bottom) + "}";
}

std::string Describe(const Box& box)
{
    return std::to_string(box.type) + " " + Describe(box.rc);
}

// Mirrored, Flipped and Transposed each return a new picture, reflected left to right, top to
// bottom and across the diagonal.
std::vector<std::string> Mirrored(std::vector<std::string> rows)
{
    for (std::string& row : rows)
        std::reverse(row.begin(), row.end());
    return rows;
}

std::vector<std::string> Flipped(std::vector<std::string> rows)
{
    std::reverse(rows.begin(), rows.end());
    return rows;
}

std::vector<std::string> Transposed(const std::vector<std::string>& rows)
{
    // One output row per input column; every input row must be as long as the first.
    std::vector<std::string> out(rows.empty() ? 0 : rows[0].size(), std::string(rows.size(), '.'));
    for (size_t y = 0; y < rows.size(); ++y)
        for (size_t x = 0; x < rows[y].size(); ++x)
            out[x][y] = rows[y][x];
    return out;
}

// a covers columns 0 to 3 of rows 0 to 1 and b covers columns 2 to 5 of rows 1 to 2. They overlap
// only at columns 2 and 3 of row 1, the RGN_AND result; RGN_COPY copies a and ignores b.
TEST(Regions, CombineModes)
{
    Rgn a(CreateRectRgn(0, 0, 4, 2)), b(CreateRectRgn(2, 1, 6, 3)), r(CreateRectRgn(0, 0, 0, 0));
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
        // r is the destination each time, and each call replaces its previous contents.
        EXPECT_EQ(CombineRgn(r, a, b, c.mode), c.type) << c.mode;
        EXPECT_EQ(Picture(r, 6, 3), c.picture) << c.mode;
    }
    // A destination may be one of the sources; an empty result is NULLREGION.
    Rgn far(CreateRectRgn(10, 10, 11, 11));
    // far shares no pixel with a, so a becomes empty.
    EXPECT_EQ(CombineRgn(a, a, far, RGN_AND), NULLREGION);
    RECT box;
    EXPECT_EQ(GetRgnBox(a, &box), NULLREGION);
}

TEST(Regions, EqualAfterDifferentConstructions)
{
    Rgn whole(CreateRectRgn(0, 0, 6, 4));
    Rgn left(CreateRectRgn(0, 0, 3, 4)), right(CreateRectRgn(3, 0, 6, 4)), joined(CreateRectRgn(0, 0, 0, 0));
    // Two touching halves merge into a region equal to the whole rectangle.
    CombineRgn(joined, left, right, RGN_OR);
    EXPECT_TRUE(EqualRgn(whole, joined));
    // Copying a region onto itself with no second source still succeeds.
    EXPECT_EQ(CombineRgn(joined, joined, nullptr, RGN_COPY), SIMPLEREGION);
    // The 6x4 box moves by (2, 3): {0, 0, 6, 4} becomes {2, 3, 8, 7}.
    EXPECT_EQ(OffsetRgn(joined, 2, 3), SIMPLEREGION);
    RECT box;
    GetRgnBox(joined, &box);
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.top, 3);
    EXPECT_EQ(box.right, 8);
    EXPECT_EQ(box.bottom, 7);
    // inside overlaps the region only at pixel (7, 6), which is enough. outside starts at x 8, the
    // region's excluded right edge.
    RECT inside { 7, 6, 9, 9 }, outside { 8, 0, 9, 9 };
    EXPECT_TRUE(RectInRegion(joined, &inside));
    EXPECT_FALSE(RectInRegion(joined, &outside));
}

TEST(Regions, RoundRectanglesAndPolygons)
{
    // The 8x6 round rectangle covers columns 0 to 6 and rows 0 to 4, and its 4x4 corners cut one
    // pixel from each corner of that area.
    Rgn round(CreateRoundRectRgn(0, 0, 8, 6, 4, 4));
    std::vector<std::string> expected = {
        ".#####..",
        "#######.",
        "#######.",
        "#######.",
        ".#####..",
        "........",
    };
    EXPECT_EQ(Picture(round, 8, 6), expected);
    // A triangle with its tip at the top: the pixels whose centre lies in
    // [left edge, right edge) of each row.
    POINT tri[3] = { { 0, 4 }, { 4, 0 }, { 8, 4 } };
    Rgn poly(CreatePolygonRgn(tri, 3, ALTERNATE));
    std::vector<std::string> triangle = { "...#....", "..###...", ".#####..", "#######." };
    EXPECT_EQ(Picture(poly, 8, 4), triangle);
    // Winding fills a self-overlapping outline that alternate leaves hollow.
    POINT twice[8] = { { 0, 0 }, { 4, 0 }, { 4, 2 }, { 0, 2 }, { 0, 0 }, { 4, 0 }, { 4, 2 }, { 0, 2 } };
    // The same rectangle traced twice. A ray from any inside point crosses the outline twice, an
    // even count that ALTERNATE treats as outside; WINDING sees a winding number of 2 and fills
    // the point.
    Rgn alt(CreatePolygonRgn(twice, 8, ALTERNATE)), wind(CreatePolygonRgn(twice, 8, WINDING));
    EXPECT_EQ(Picture(alt, 4, 2), (std::vector<std::string> { "....", "...." }));
    EXPECT_EQ(Picture(wind, 4, 2), (std::vector<std::string> { "####", "####" }));
}

TEST(Regions, FillFrameAndClip)
{
    DibCanvas canvas(7, 5);
    BrushHolder red(CreateSolidBrush(RGB(255, 0, 0)));
    Rgn rgn(CreateRectRgn(1, 0, 6, 5));
    // A frame 2 pixels wide and 1 high inside the region: columns 1 to 2 and 4 to 5 on the middle
    // rows, and the full width on the first and last rows.
    FrameRgn(canvas.dc, rgn, red, 2, 1);
    EXPECT_EQ(canvas.Row(0, 0xFF0000), ".#####.");
    EXPECT_EQ(canvas.Row(2, 0xFF0000), ".##.##.");
    EXPECT_EQ(canvas.Row(4, 0xFF0000), ".#####.");
    // Clipping limits every drawing call; it is a copy of the region.
    DibCanvas clipped(7, 3);
    Rgn clip(CreateRectRgn(2, 0, 4, 3));
    EXPECT_EQ(SelectClipRgn(clipped.dc, clip), SIMPLEREGION);
    // Freeing the holder's region here leaves the DC's clip in place.
    clip.Reset();
    RECT all { 0, 0, 7, 3 };
    FillRect(clipped.dc, &all, red);
    EXPECT_EQ(clipped.Row(1, 0xFF0000), "..##...");
    // Outside the clip, both SetPixel and GetPixel fail with CLR_INVALID.
    EXPECT_EQ(SetPixel(clipped.dc, 0, 0, 0), CLR_INVALID);
    EXPECT_EQ(GetPixel(clipped.dc, 5, 0), CLR_INVALID);
    RECT box;
    EXPECT_EQ(GetClipBox(clipped.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.right, 4);
    // Cutting pixel (3, 0) out of the 2x3 clip leaves a shape that is no longer a rectangle.
    EXPECT_EQ(ExcludeClipRect(clipped.dc, 3, 0, 4, 1), COMPLEXREGION);
    SelectClipRgn(clipped.dc, nullptr);
    FillRect(clipped.dc, &all, red);
    // With no clip the fill reaches all 7 x 3 = 21 pixels.
    EXPECT_EQ(clipped.Count(0xFF0000), 21);
    Rgn fill(CreateEllipticRgn(0, 0, 7, 5));
    DibCanvas ellipse(7, 5);
    FillRgn(ellipse.dc, fill, red);
    EXPECT_EQ(ellipse.Row(0, 0xFF0000), ".####..");
    EXPECT_EQ(ellipse.Row(2, 0xFF0000), "######.");
    EXPECT_EQ(ellipse.Row(4, 0xFF0000), ".......");
    // The corner outside the ellipse keeps the canvas's white fill.
    EXPECT_EQ(ellipse.At(0, 0), 0x00FFFFFFu);
}

// Round rectangles and ellipses leave out the last column and row of their
// rectangle, as Windows makes them; rectangle regions keep them. Reversed
// corners are put in order first.
TEST(Regions, RoundShapesLeaveOutTheLastColumnAndRow)
{
    // Same corners as the "ellipse" case, so the Indirect form must give the same box.
    const RECT ellipseBox = { 2, 3, 10, 9 };
    struct Case {
        const char* what;
        HRGN rgn;
        Box box;
    } cases[] = {
        { "rectangle", CreateRectRgn(2, 3, 10, 9), { SIMPLEREGION, { 2, 3, 10, 9 } } },
        { "round rectangle", CreateRoundRectRgn(2, 3, 10, 9, 4, 4), { COMPLEXREGION, { 2, 3, 9, 8 } } },
        { "ellipse", CreateEllipticRgn(2, 3, 10, 9), { COMPLEXREGION, { 2, 3, 9, 8 } } },
        { "circle", CreateEllipticRgn(0, 0, 11, 11), { COMPLEXREGION, { 0, 0, 10, 10 } } },
        { "circle about the origin", CreateEllipticRgn(-5, -5, 6, 6), { COMPLEXREGION, { -5, -5, 5, 5 } } },
        { "reversed ellipse", CreateEllipticRgn(10, 9, 2, 3), { COMPLEXREGION, { 2, 3, 9, 8 } } },
        { "ellipse from a rectangle", CreateEllipticRgnIndirect(&ellipseBox), { COMPLEXREGION, { 2, 3, 9, 8 } } },
        { "reversed round rectangle", CreateRoundRectRgn(2, 9, 10, 3, 4, 4), { COMPLEXREGION, { 2, 3, 9, 8 } } },
        { "negative corner sizes", CreateRoundRectRgn(2, 3, 10, 9, -4, -4), { COMPLEXREGION, { 2, 3, 9, 8 } } },
        { "corners one pixel wide", CreateRoundRectRgn(2, 3, 10, 9, 1, 4), { SIMPLEREGION, { 2, 3, 9, 8 } } },
        { "corners one pixel high", CreateRoundRectRgn(2, 3, 10, 9, 4, 1), { SIMPLEREGION, { 2, 3, 9, 8 } } },
        { "no corners", CreateRoundRectRgn(2, 3, 10, 9, 0, 0), { SIMPLEREGION, { 2, 3, 9, 8 } } },
        { "ellipse two pixels wide", CreateEllipticRgn(0, 0, 2, 6), { SIMPLEREGION, { 0, 0, 1, 5 } } },
        { "ellipse one pixel wide", CreateEllipticRgn(4, 4, 5, 9), { NULLREGION, { 0, 0, 0, 0 } } },
        { "ellipse of no width", CreateEllipticRgn(4, 4, 4, 9), { NULLREGION, { 0, 0, 0, 0 } } },
        { "round rectangle one pixel high", CreateRoundRectRgn(0, 7, 8, 6, 4, 4), { NULLREGION, { 0, 0, 0, 0 } } },
        { "ellipse of no size", CreateEllipticRgn(3, 3, 3, 3), { NULLREGION, { 0, 0, 0, 0 } } },
    };
    // held owns every region in the table, so all of them are freed even when an ASSERT below ends
    // the test early.
    std::vector<Rgn> held;
    for (const Case& c : cases)
        held.emplace_back(c.rgn);
    for (const Case& c : cases) {
        const HRGN rgn = c.rgn;
        ASSERT_NE(c.rgn, nullptr) << c.what;
        Box box = BoxOf(rgn);
        EXPECT_EQ(Describe(box), Describe(c.box)) << c.what;
        // The box's edges are outside, the pixels just inside them are in
        // (at the middle of each edge).
        if (c.box.type == NULLREGION)
            continue;
        const RECT& rc = c.box.rc;
        // Middle of the box. For {2, 3, 9, 8}, midX = (2 + 9 - 1) / 2 = 5 and midY = (3 + 8 - 1) /
        // 2 = 5, so (2, 5) and (8, 5) must be inside while (1, 5) and (9, 5) are outside; the
        // vertical checks work the same way.
        int midX = (rc.left + rc.right - 1) / 2, midY = (rc.top + rc.bottom - 1) / 2;
        EXPECT_TRUE(PtInRegion(rgn, rc.left, midY)) << c.what;
        EXPECT_TRUE(PtInRegion(rgn, rc.right - 1, midY)) << c.what;
        EXPECT_TRUE(PtInRegion(rgn, midX, rc.top)) << c.what;
        EXPECT_TRUE(PtInRegion(rgn, midX, rc.bottom - 1)) << c.what;
        EXPECT_FALSE(PtInRegion(rgn, rc.right, midY)) << c.what;
        EXPECT_FALSE(PtInRegion(rgn, midX, rc.bottom)) << c.what;
        EXPECT_FALSE(PtInRegion(rgn, rc.left - 1, midY)) << c.what;
        EXPECT_FALSE(PtInRegion(rgn, midX, rc.top - 1)) << c.what;
    }
    // Corner signs and reversed corners change nothing; corners larger than
    // the rectangle make its ellipse.
    Rgn round(CreateRoundRectRgn(2, 3, 10, 9, 4, 6)), ellipse(CreateEllipticRgn(2, 3, 10, 9));
    Rgn negative(CreateRoundRectRgn(2, 3, 10, 9, -4, -6)), reversed(CreateRoundRectRgn(10, 9, 2, 3, 4, 6));
    // INT_MIN and INT_MAX corner sizes must act like the 100 x 100 ones and give the plain
    // ellipse.
    Rgn huge(CreateRoundRectRgn(2, 3, 10, 9, 100, 100)), extreme(CreateRoundRectRgn(2, 3, 10, 9, INT_MIN, INT_MAX));
    EXPECT_TRUE(EqualRgn(round, negative));
    EXPECT_TRUE(EqualRgn(round, reversed));
    EXPECT_TRUE(EqualRgn(ellipse, huge));
    EXPECT_TRUE(EqualRgn(ellipse, extreme));
    // Corners of 4 by 6 on an 8-wide rectangle still give a shape different from the ellipse.
    EXPECT_FALSE(EqualRgn(round, ellipse));
}

TEST(Regions, CircleIsSymmetricAboutItsCentre)
{
    Rgn circle(CreateEllipticRgn(0, 0, 11, 11));
    std::vector<std::string> expected = {
        "...####....",
        "..######...",
        ".########..",
        "##########.",
        "##########.",
        "##########.",
        "##########.",
        ".########..",
        "..######...",
        "...####....",
        "...........",
    };
    // Rows widen 4, 6, 8, 10 toward the middle of a 10 x 10 box, and row and column 10 stay empty.
    EXPECT_EQ(Picture(circle, 11, 11), expected);
    // Moved anywhere, it keeps its shape.
    Rgn moved(CreateEllipticRgn(-40, 25, -29, 36));
    // The picture is taken from the moved origin (-40, 25), so equal rows mean the same pixels
    // relative to the box, even at negative coordinates.
    EXPECT_EQ(Picture(moved, 11, 11, -40, 25), expected);
}

// Every size of ellipse and round rectangle: the box is the rectangle less its
// last column and row, each row is one run, the shape is symmetric about both
// axes of that box (and about its diagonal for circles), rows widen toward the
// middle, and a round rectangle's corners are the quarters of the ellipse of
// the corner size.
TEST(Regions, RoundShapesOfEverySizeAreSymmetric)
{
    const int x0 = -7, y0 = 4;
    // 625 size pairs from 2x2 to 26x26; the one-pixel sizes appear among the NULLREGION cases of
    // the previous test.
    for (int w = 2; w <= 26; ++w) {
        for (int h = 2; h <= 26; ++h) {
            Rgn ellipse(CreateEllipticRgn(x0, y0, x0 + w, y0 + h));
            std::string what = std::to_string(w) + " x " + std::to_string(h);
            // The box is one smaller each way: w 5 and h 4 at (-7, 4) give {-7, 4, -3, 7}.
            const int width = w - 1, height = h - 1;
            Box box = BoxOf(ellipse);
            ASSERT_EQ(Describe(box.rc), Describe(RECT { x0, y0, x0 + width, y0 + height })) << what;
            std::vector<std::string> rows = Picture(ellipse, width, height, x0, y0);
            bool full = std::all_of(
                rows.begin(), rows.end(), [](const std::string& row) { return row.find('.') == std::string::npos; });
            // SIMPLEREGION is expected only when every sampled row is full, that is, when the
            // ellipse is a plain rectangle.
            EXPECT_EQ(box.type, full ? SIMPLEREGION : COMPLEXREGION) << what;
            EXPECT_EQ(rows, Mirrored(rows)) << what;
            EXPECT_EQ(rows, Flipped(rows)) << what;
            if (w == h) {
                EXPECT_EQ(rows, Transposed(rows)) << what;
            }
            size_t lastCut = static_cast<size_t>(width);
            // Walks the top half, (height + 1) / 2 rows, which includes the middle row when the
            // height is odd; cut is the first '#'.
            for (int y = 0; y < (height + 1) / 2; ++y) {
                const std::string& row = rows[static_cast<size_t>(y)];
                size_t cut = row.find('#');
                ASSERT_NE(cut, std::string::npos) << what << " row " << y;
                size_t end = std::min(row.find('.', cut), row.size());
                // The run ends at width - cut, so it is centred, and finding no '#' after it means
                // each row is a single run.
                EXPECT_EQ(end, row.size() - cut) << what << " row " << y;
                EXPECT_EQ(row.find('#', end), std::string::npos) << what << " row " << y;
                // Each row starts no later than the one above it; lastCut begins at width, so row
                // 0 always passes.
                EXPECT_LE(cut, lastCut) << what << " row " << y;
                lastCut = cut;
            }
            // The same corners on a larger round rectangle: its top-left
            // quarter-corner block matches the ellipse's.
            Rgn round(CreateRoundRectRgn(x0, y0, x0 + width + 12, y0 + height + 9, width, height));
            std::vector<std::string> corner = Picture(round, width / 2, height / 2, x0, y0);
            std::vector<std::string> quarter = Picture(ellipse, width / 2, height / 2, x0, y0);
            EXPECT_EQ(corner, quarter) << what;
            EXPECT_EQ(Describe(BoxOf(round).rc), Describe(RECT { x0, y0, x0 + width + 11, y0 + height + 8 })) << what;
        }
    }
}

// What FillRgn paints is what PtInRegion reports: nothing in the last column
// and row of a round rectangle or an ellipse, everything for a rectangle.
TEST(Regions, FillPaintsTheShapeAsHitTestsSeeIt)
{
    BrushHolder red(CreateSolidBrush(RGB(255, 0, 0)));
    struct Case {
        const char* what;
        HRGN rgn;
        std::vector<std::string> rows;
    } cases[] = {
        { "round rectangle", CreateRoundRectRgn(1, 1, 9, 7, 4, 4),
            { ".........", "..#####..", ".#######.", ".#######.", ".#######.", "..#####..", "........." } },
        { "ellipse", CreateEllipticRgn(1, 1, 9, 7),
            { ".........", "...###...", ".#######.", ".#######.", ".#######.", "...###...", "........." } },
        { "rectangle", CreateRectRgn(1, 1, 9, 7),
            { ".........", ".########", ".########", ".########", ".########", ".########", ".########" } },
    };
    std::vector<Rgn> held;
    for (const Case& c : cases)
        held.emplace_back(c.rgn);
    for (const Case& c : cases) {
        const HRGN rgn = c.rgn;
        // Both row orders must paint the same picture, so the result must not depend on whether
        // the canvas bitmap is top-down or bottom-up.
        for (bool topDown : { true, false }) {
            DibCanvas canvas(9, 7, topDown);
            ASSERT_TRUE(FillRgn(canvas.dc, rgn, red)) << c.what;
            std::vector<std::string> painted;
            for (int y = 0; y < canvas.height; ++y)
                painted.push_back(canvas.Row(y, 0xFF0000));
            EXPECT_EQ(painted, c.rows) << c.what << (topDown ? " top-down" : " bottom-up");
            // The painted pixels must match PtInRegion point for point.
            EXPECT_EQ(painted, Picture(rgn, 9, 7)) << c.what;
        }
    }
    // A circle as large as its canvas stays one pixel clear of the right and
    // bottom edges.
    DibCanvas canvas(11, 11);
    Rgn circle(CreateEllipticRgn(0, 0, 11, 11));
    FillRgn(canvas.dc, circle, red);
    // Column 10 and row 10, the last ones of the 11 x 11 rectangle, get no paint.
    EXPECT_EQ(canvas.Column(10, 0xFF0000), "...........");
    EXPECT_EQ(canvas.Row(10, 0xFF0000), "...........");
    EXPECT_EQ(canvas.Column(0, 0xFF0000), "...####....");
    EXPECT_EQ(canvas.Row(0, 0xFF0000), "...####....");
    // 76 is the sum of the circle's rows: 4 + 6 + 8 + 10 * 4 + 8 + 6 + 4.
    EXPECT_EQ(canvas.Count(0xFF0000), 76);
}

} // namespace
