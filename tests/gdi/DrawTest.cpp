// Fills, pixels, lines and blits.
#include "support/DibCanvas.h"
#include "support/GdiHolder.h"

namespace
{

using torvane::test::BitmapHolder;
using torvane::test::BrushHolder;
using torvane::test::DcHolder;
using torvane::test::PenHolder;
using torvane::test::Selection;

const DWORD kRed = 0x00FF0000; // RGB(255, 0, 0) as a DIB pixel
const DWORD kWhite = 0x00FFFFFF;

// FillRect paints columns left to right - 1 and rows top to bottom - 1, so rc {1, 1, 4, 3} gives
// columns 1 to 3 on rows 1 and 2.
TEST(FillRect, ExcludesTheRightAndBottomEdges)
{
    DibCanvas canvas(6, 4);
    BrushHolder brush(CreateSolidBrush(RGB(255, 0, 0)));
    RECT rc { 1, 1, 4, 3 };
    EXPECT_TRUE(FillRect(canvas.dc, &rc, brush));
    EXPECT_EQ(canvas.Row(0, kRed), "......");
    EXPECT_EQ(canvas.Row(1, kRed), ".###..");
    EXPECT_EQ(canvas.Row(2, kRed), ".###..");
    EXPECT_EQ(canvas.Row(3, kRed), "......");
    // The viewport origin moves logical coordinates.
    SetViewportOrgEx(canvas.dc, 2, 0, nullptr);
    // With the viewport origin at device (2, 0), the logical unit square {0, 0, 1, 1} lands on
    // device pixel (2, 0) alone.
    RECT one { 0, 0, 1, 1 };
    FillRect(canvas.dc, &one, brush);
    EXPECT_EQ(canvas.Row(0, kRed), "..#...");
}

TEST(Lines, TheLastPixelIsNotDrawn)
{
    struct Case {
        int x1, y1, x2, y2;
        std::vector<std::pair<int, int>> pixels;
    } cases[] = {
        { 0, 0, 4, 0, { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 0 } } },
        { 4, 1, 0, 1, { { 4, 1 }, { 3, 1 }, { 2, 1 }, { 1, 1 } } },
        { 2, 0, 2, 3, { { 2, 0 }, { 2, 1 }, { 2, 2 } } },
        { 0, 0, 3, 3, { { 0, 0 }, { 1, 1 }, { 2, 2 } } },
        { 0, 0, 4, 2, { { 0, 0 }, { 1, 1 }, { 2, 1 }, { 3, 2 } } },
        { 1, 1, 1, 1, {} },
    };
    for (const Case& c : cases) {
        // A fresh canvas for each case, so Count sees only this line's pixels and none left by an
        // earlier case.
        DibCanvas canvas(6, 6);
        PenHolder pen(CreatePen(PS_SOLID, 1, RGB(255, 0, 0)));
        Selection selected(canvas.dc, pen);
        MoveToEx(canvas.dc, c.x1, c.y1, nullptr);
        LineTo(canvas.dc, c.x2, c.y2);
        POINT pos;
        // LineTo moves the current position to its end point even though that pixel stays undrawn.
        GetCurrentPositionEx(canvas.dc, &pos);
        EXPECT_EQ(pos.x, c.x2);
        // Checking the count as well as each listed pixel also catches stray extra pixels.
        EXPECT_EQ(canvas.Count(kRed), static_cast<int>(c.pixels.size()))
            << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
        for (auto [x, y] : c.pixels)
            EXPECT_EQ(canvas.At(x, y), kRed) << x << "," << y;
    }
}

// Each pattern string is one period of the style at width 1, repeated over 60 pixels. For example,
// PS_DOT's six characters give red at x 0 to 2, a gap at 3 to 5, and red again from 6.
TEST(Lines, StyledPensRepeatTheirPatterns)
{
    struct Case {
        int style;
        const char* pattern; // one period: '#' pen, '-' gap
    } cases[] = {
        { PS_DASH, "##################------" },
        { PS_DOT, "###---" },
        { PS_DASHDOT, "#########------###------" },
        { PS_DASHDOTDOT, "#########---###---###---" },
    };
    for (const Case& c : cases) {
        for (int mode : { OPAQUE, TRANSPARENT }) {
            // The fill 0x00000080 is neither red nor green, so gaps left alone ('b') can be told
            // apart from gaps painted with the green background ('G').
            DibCanvas canvas(60, 1, true, 0x00000080);
            PenHolder pen(CreatePen(c.style, 1, RGB(255, 0, 0)));
            Selection selected(canvas.dc, pen);
            SetBkMode(canvas.dc, mode);
            SetBkColor(canvas.dc, RGB(0, 255, 0));
            MoveToEx(canvas.dc, 0, 0, nullptr);
            // Two 30-pixel segments. For the 24-character patterns a period restarted at x 30
            // would differ from the expected string; at x 48, for example, it would be in a gap
            // instead of at the start of a dash.
            LineTo(canvas.dc, 30, 0);
            // The pattern runs on into the next LineTo.
            LineTo(canvas.dc, 60, 0);
            std::string expected, period = c.pattern;
            for (int x = 0; x < 60; ++x) {
                char ch = period[static_cast<size_t>(x) % period.size()];
                // Pen pixels are red in both modes. Gaps take the background colour only in OPAQUE
                // mode and otherwise keep the canvas fill.
                expected += ch == '#' ? 'R' : (mode == OPAQUE ? 'G' : 'b');
            }
            std::string got;
            for (int x = 0; x < 60; ++x)
                got += canvas.At(x, 0) == kRed ? 'R' : canvas.At(x, 0) == 0x0000FF00u ? 'G' : 'b';
            EXPECT_EQ(got, expected) << "style " << c.style << " mode " << mode;
        }
    }
}

// At width 3, PS_DASH draws a solid band three rows high. Its round ends reach one pixel past both
// end points, so x 1 to 10 are red for a line from 2 to 9, including the end pixel a thin line
// skips.
TEST(Lines, WidePensAreSolidWithRoundEnds)
{
    DibCanvas canvas(12, 9);
    PenHolder pen(CreatePen(PS_DASH, 3, RGB(255, 0, 0)));
    Selection selected(canvas.dc, pen);
    MoveToEx(canvas.dc, 2, 4, nullptr);
    LineTo(canvas.dc, 9, 4);
    EXPECT_EQ(canvas.Row(2, kRed), "............");
    EXPECT_EQ(canvas.Row(3, kRed), ".##########.");
    EXPECT_EQ(canvas.Row(4, kRed), ".##########.");
    EXPECT_EQ(canvas.Row(5, kRed), ".##########.");
    EXPECT_EQ(canvas.Row(6, kRed), "............");
    // An even width takes the pixels above and left of the centre line.
    DibCanvas two(8, 8);
    PenHolder even(CreatePen(PS_SOLID, 2, RGB(255, 0, 0)));
    Selection selectedEven(two.dc, even);
    MoveToEx(two.dc, 4, 1, nullptr);
    LineTo(two.dc, 4, 6);
    // The width-2 line at x 4 covers columns 3 and 4.
    EXPECT_EQ(two.Row(3, kRed), "...##...");
}

// Each case blits one pixel and compares the result with the ROP's boolean formula, applied
// bitwise to the whole 32-bit values S, D and P.
TEST(BitBlt, RasterOperationsCombineSourceDestinationAndBrush)
{
    // P is the brush colour in DIB pixel order: RGB(0x12, 0x34, 0x56) stored as 0x00123456.
    const DWORD S = 0x00F0F0F0 & 0x00CC33AA, D = 0x005A0FF0, P = 0x00123456;
    const COLORREF brushColor = RGB(0x12, 0x34, 0x56);
    struct Case {
        DWORD rop;
        DWORD expected;
    } cases[] = {
        { SRCCOPY, S }, { SRCAND, S & D }, { SRCPAINT, S | D }, { SRCINVERT, S ^ D }, { SRCERASE, (S & ~D) & 0xFFFFFF },
        { NOTSRCCOPY, ~S }, { NOTSRCERASE, ~(S | D) }, { MERGECOPY, P & S }, { MERGEPAINT, (~S | D) }, { PATCOPY, P },
        { PATINVERT, P ^ D }, { DSTINVERT, ~D }, { BLACKNESS, 0 }, { WHITENESS, 0x00FFFFFF },
        { 0x00E20746, (S & P) | (D & ~S) }, // DSPDxax: brush where the source is set
    };
    for (const Case& c : cases) {
        // Both surfaces are filled with S and D everywhere. The brush is selected into the
        // destination DC because the pattern is taken from there.
        DibCanvas src(2, 2, true, S), dst(2, 2, true, D);
        BrushHolder brush(CreateSolidBrush(brushColor));
        Selection selected(dst.dc, brush);
        EXPECT_TRUE(BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, c.rop));
        EXPECT_EQ(dst.At(0, 0), c.expected) << std::hex << "rop " << c.rop;
        // Only the 1x1 area changes, so (1, 1) still holds D.
        EXPECT_EQ(dst.At(1, 1), D) << "outside the blit";
    }
}

TEST(BitBlt, MonochromeAndColourMeetThroughTheDCColours)
{
    // Monochrome to colour: 0 bits take the text colour, 1 bits the background.
    const WORD bits = 0x0040; // 0 1 0 0
    // A 1-bit row 4 pixels wide, read from the word's first byte, whose top bit is pixel 0; only
    // pixel 1 is set.
    BitmapHolder mono(CreateBitmap(4, 1, 1, 1, &bits));
    DcHolder monoDC = DcHolder::Memory();
    Selection selected(monoDC, mono);
    DibCanvas colour(4, 1, true, 0);
    SetTextColor(colour.dc, RGB(255, 0, 0));
    SetBkColor(colour.dc, RGB(0, 0, 255));
    // Pixel 0 (bit 0) takes the destination's text colour, red; pixel 1 (bit 1) takes its
    // background, blue.
    BitBlt(colour.dc, 0, 0, 4, 1, monoDC, 0, 0, SRCCOPY);
    EXPECT_EQ(colour.At(0, 0), kRed);
    EXPECT_EQ(colour.At(1, 0), 0x000000FFu);
    // Colour to monochrome: the source DC's background colour gives 1.
    colour.At(2, 0) = 0x00123456;
    SetBkColor(colour.dc, RGB(0x12, 0x34, 0x56));
    // Pixel 2 matches the source DC's background colour and becomes 1, which reads back as white.
    // Pixels 0 and 1, red and blue, become 0, black.
    BitBlt(monoDC, 0, 0, 4, 1, colour.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(monoDC, 2, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(monoDC, 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(monoDC, 1, 0), RGB(0, 0, 0));
}

TEST(BitBlt, KeepsAlphaBetween32BitSurfacesAndSkipsPixelsOutsideTheSource)
{
    // dst is bottom-up and src top-down, so the copy crosses row orders, and the 0x80 alpha byte
    // still comes through.
    DibCanvas src(2, 2, true, 0x80FF0000), dst(4, 4, false, 0x00000001);
    // A 3x3 blit from a 2x2 source: destination (1, 1) and (2, 2) read source (0, 0) and (1, 1),
    // while (3, 3) would read source (2, 2), which does not exist.
    BitBlt(dst.dc, 1, 1, 3, 3, src.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(dst.At(1, 1), 0x80FF0000u);
    EXPECT_EQ(dst.At(2, 2), 0x80FF0000u);
    EXPECT_EQ(dst.At(3, 3), 0x00000001u) << "no source pixel there";
    // Overlapping blits within one surface read the source first.
    DibCanvas self(5, 1, true, 0);
    for (int x = 0; x < 5; ++x)
        self.At(x, 0) = static_cast<DWORD>(x);
    // Copies x 0 to 3 onto x 1 to 4. Reading first gives 0, 0, 1, 2, 3, so x 4 is 3; copying pixel
    // by pixel from the left would have spread 0 along the row.
    BitBlt(self.dc, 1, 0, 4, 1, self.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(self.At(4, 0), 3u);
}

TEST(StretchBlt, SamplesTheNearestSourcePixelAndMirrors)
{
    DibCanvas src(2, 1, true, 0);
    src.At(0, 0) = 0x000000AA;
    src.At(1, 0) = 0x000000BB;
    DibCanvas dst(4, 2, true, 0);
    // A 2-pixel row stretched to 4x2: each source pixel fills two columns in both rows.
    StretchBlt(dst.dc, 0, 0, 4, 2, src.dc, 0, 0, 2, 1, SRCCOPY);
    const DWORD up[4] = { 0xAA, 0xAA, 0xBB, 0xBB };
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(dst.At(x, 0), up[x]);
        EXPECT_EQ(dst.At(x, 1), up[x]);
    }
    // A negative destination width mirrors the image: starting at x 4 and going left, BB lands at
    // x 0 and AA at x 3. Only row 0 is rewritten.
    StretchBlt(dst.dc, 4, 0, -4, 1, src.dc, 0, 0, 2, 1, SRCCOPY);
    EXPECT_EQ(dst.At(0, 0), 0xBBu);
    EXPECT_EQ(dst.At(3, 0), 0xAAu);
    // Shrinking picks every other pixel.
    DibCanvas wide(4, 1, true, 0);
    for (int x = 0; x < 4; ++x)
        wide.At(x, 0) = static_cast<DWORD>(x + 1);
    DibCanvas narrow(2, 1, true, 0);
    // From 4 pixels to 2: destination 0 samples source 1 (value 2), and destination 1 samples
    // source 3 (value 4).
    StretchBlt(narrow.dc, 0, 0, 2, 1, wide.dc, 0, 0, 4, 1, SRCCOPY);
    EXPECT_EQ(narrow.At(0, 0), 2u);
    EXPECT_EQ(narrow.At(1, 0), 4u);
}

TEST(PatBlt, PaintsWithTheSelectedBrush)
{
    DibCanvas canvas(3, 1, true, 0x000000FF);
    BrushHolder brush(CreateSolidBrush(RGB(255, 0, 0)));
    Selection selected(canvas.dc, brush);
    // PATINVERT XORs the red brush 0x00FF0000 with the blue fill 0x000000FF, giving 0x00FF00FF on
    // x 0 and 1. x 2 lies past the 2-pixel width.
    PatBlt(canvas.dc, 0, 0, 2, 1, PATINVERT);
    EXPECT_EQ(canvas.At(0, 0), 0x00FF00FFu);
    EXPECT_EQ(canvas.At(2, 0), 0x000000FFu);
    EXPECT_FALSE(PatBlt(canvas.dc, 0, 0, 1, 1, SRCCOPY)) << "no source here";
}

TEST(Rectangle, OutlinesWithThePenAndFillsWithTheBrush)
{
    DibCanvas canvas(6, 5);
    PenHolder pen(CreatePen(PS_SOLID, 1, RGB(255, 0, 0)));
    BrushHolder brush(CreateSolidBrush(RGB(0, 0, 255)));
    Selection selectedPen(canvas.dc, pen), selectedBrush(canvas.dc, brush);
    // The outline covers columns 0 to 4 and rows 0 to 3, one short of right and bottom as with
    // FillRect; the blue brush fills only the inside, columns 1 to 3 of rows 1 and 2.
    Rectangle(canvas.dc, 0, 0, 5, 4);
    EXPECT_EQ(canvas.Row(0, kRed), "#####.");
    EXPECT_EQ(canvas.Row(1, kRed), "#...#.");
    EXPECT_EQ(canvas.Row(1, 0x000000FF), ".###..");
    EXPECT_EQ(canvas.Row(3, kRed), "#####.");
    EXPECT_EQ(canvas.Row(4, kRed), "......");
}

} // namespace
