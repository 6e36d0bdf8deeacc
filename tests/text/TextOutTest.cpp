// Drawing text: measurement and drawing agree to the pixel, alignment,
// backgrounds, clipping, justification, the face's lines, qualities and
// surface formats.
#include "TextTestUtil.h"

#include <limits.h>
#include <math.h>

#include <thread>
#include <tuple>

using namespace text_test;

namespace
{

// Google Test cases drive GDI text drawing and measuring through the text_test helpers. Each test
// makes DibCanvas surfaces, selects a font with a scoped UseFont and draws with Draw, ExtTextOutA
// or DrawTextA. It then compares canvases pixel for pixel, or compares pixels against values read
// back from the DC. Measured extents decide where later pieces are drawn, so a measurement must
// see the same font, alignment and justification as the drawing it predicts. The tables here feed
// the loops over fonts and strings, and only the threading test shares a GDI object, one HFONT,
// between threads.
const FontSpec kFonts[] = {
    { "Arial", -17 },
    { "Times New Roman", 23, FW_NORMAL, true },
    { "Courier New", -13, FW_BOLD },
    { "Verdana", -11 },
    { "WenQuanYi Micro Hei", -19, FW_BOLD, true }, // both styles synthesised
    { "Arial", -15, FW_NORMAL, false, NONANTIALIASED_QUALITY },
};
// Letter pairs that fonts often kern, several spaces and bytes above 0x7F, so additivity and split
// drawing are checked where a shaping engine would most likely differ.
const char* const kStrings[] = { "Wavy Tofu, affine fjord!", "AVAVA LT Ty 11.1", "\xC9t\xE9 \x95 na\xEFve" };

TEST(TextOutput, SplitDrawingMatchesWholeDrawingAtMeasuredOffsets)
{
    // No kerning and whole-pixel advances: drawing a string in two pieces,
    // the second at the first's measured extent, gives the same pixels.
    for (const FontSpec& spec : kFonts)
        for (const char* text : kStrings) {
            const std::string s = text;
            SCOPED_TRACE(std::string(spec.face) + ": " + s);
            // The reference drawing, made once per font and string; every split drawing below must
            // match it exactly.
            DibCanvas whole(400, 60);
            UseFont f1(whole.dc, spec);
            SetBkMode(whole.dc, TRANSPARENT);
            Draw(whole.dc, 7, 9, s);
            // Three split points: after the first byte, in the middle and before the last byte, so
            // the second piece runs from a whole string down to one character.
            for (size_t k : { size_t(1), s.size() / 2, s.size() - 1 }) {
                DibCanvas split(400, 60);
                UseFont f2(split.dc, spec);
                SetBkMode(split.dc, TRANSPARENT);
                Draw(split.dc, 7, 9, s.substr(0, k));
                // The second piece starts at the first piece's measured width, measured on the
                // split canvas itself so the DC state matches the drawing.
                Draw(split.dc, 7 + Extent(split.dc, s.substr(0, k)).cx, 9, s.substr(k));
                EXPECT_TRUE(SamePixels(whole, split)) << "split at " << k;
            }
        }
}

TEST(TextOutput, ExtentIsTheSumOfTheCharactersExtents)
{
    // The canvas only supplies a DC to measure with; nothing is drawn on it.
    DibCanvas canvas(10, 10);
    for (const FontSpec& spec : kFonts)
        for (const char* text : kStrings) {
            const std::string s = text;
            SCOPED_TRACE(std::string(spec.face) + ": " + s);
            UseFont font(canvas.dc, spec);
            int sum = 0;
            std::vector<int> dx(s.size());
            int fit = -1;
            SIZE size;
            const int whole = Extent(canvas.dc, s).cx;
            // With a maximum extent of whole / 2, fit counts the leading characters whose running
            // width stays within it, and dx receives running widths, not single advances.
            ASSERT_TRUE(GetTextExtentExPointA(
                canvas.dc, s.data(), static_cast<int>(s.size()), whole / 2, &fit, dx.data(), &size));
            EXPECT_EQ(size.cx, whole);
            // The reported height is the font's full cell height, whatever the string holds.
            EXPECT_EQ(size.cy, Metrics(canvas.dc).tmHeight);
            int expectedFit = 0;
            for (size_t i = 0; i < s.size(); ++i) {
                // The running sum of single-character widths must equal both dx[i] and the width
                // of the prefix, so no pair of characters changes its width when adjacent.
                sum += Extent(canvas.dc, s.substr(i, 1)).cx;
                EXPECT_EQ(dx[i], sum) << i;
                EXPECT_EQ(Extent(canvas.dc, s.substr(0, i + 1)).cx, sum);
                // Mirrors the fit rule: for example, with whole = 101 the limit is 50, and a
                // prefix of exactly 50 pixels still counts as fitting.
                if (sum <= whole / 2)
                    expectedFit = static_cast<int>(i + 1);
            }
            EXPECT_EQ(sum, whole);
            EXPECT_EQ(fit, expectedFit);
        }
}

TEST(TextOutput, TheInkEndsWhereTheExtentSays)
{
    // Right-aligned at the end of the extent draws what left-aligned at the
    // start does, and the current position moves by the extent.
    for (const FontSpec& spec : kFonts) {
        const std::string s = "Measured to the pixel";
        SCOPED_TRACE(spec.face);
        DibCanvas left(300, 60), right(300, 60);
        UseFont f1(left.dc, spec), f2(right.dc, spec);
        Draw(left.dc, 10, 5, s);
        const int cx = Extent(left.dc, s).cx;
        // Right alignment makes the x passed to Draw the end of the text, so placing it at 10 + cx
        // must reproduce the left-aligned picture.
        SetTextAlign(right.dc, TA_RIGHT);
        Draw(right.dc, 10 + cx, 5, s);
        EXPECT_TRUE(SamePixels(left, right));
        // Italic glyphs may lean past their advance, so the ink bounds are checked only for
        // upright fonts.
        if (!spec.italic) {
            // Upright glyphs keep their ink within their advances.
            RECT ink = InkBox(left);
            EXPECT_GE(ink.left, 10);
            EXPECT_LE(ink.right, 10 + cx);
        }

        DibCanvas moving(300, 60);
        UseFont f3(moving.dc, spec);
        SetTextAlign(moving.dc, TA_UPDATECP);
        MoveToEx(moving.dc, 10, 5, nullptr);
        // With TA_UPDATECP the coordinates passed are ignored and drawing starts at the current
        // position, hence the deliberately off-canvas 999s.
        Draw(moving.dc, 999, 999, "Measured ");
        Draw(moving.dc, 999, 999, "to the pixel");
        POINT at;
        GetCurrentPositionEx(moving.dc, &at);
        // The two pieces together advance by the whole string's cx, which holds only because
        // widths add up, as the tests above check.
        EXPECT_EQ(at.x, 10 + cx);
        EXPECT_EQ(at.y, 5);
        EXPECT_TRUE(SamePixels(left, moving));
    }
}

TEST(TextOutput, AlignmentPlacesTheReferencePoint)
{
    const FontSpec spec { "Arial", -20 };
    const std::string s = "Align me";
    DibCanvas probe(10, 10);
    UseFont pf(probe.dc, spec);
    const int cx = Extent(probe.dc, s).cx;
    const TEXTMETRICA tm = Metrics(probe.dc);
    struct Case {
        UINT align;
        // Offsets are chosen so that drawing at (100 - dx, 40 - dy) puts the cell's top-left at
        // (100, 40), where the reference is drawn. For example, TA_RIGHT with dx = -cx draws at
        // 100 + cx, and the text then ends there and starts at 100.
        int dx; // where the cell's top-left corner lies from the point
        int dy;
    } cases[] = {
        { TA_LEFT | TA_TOP, 0, 0 },
        { TA_CENTER | TA_TOP, -cx / 2, 0 },
        { TA_RIGHT | TA_TOP, -cx, 0 },
        { TA_LEFT | TA_BASELINE, 0, -tm.tmAscent },
        { TA_CENTER | TA_BASELINE, -cx / 2, -tm.tmAscent },
        { TA_RIGHT | TA_BOTTOM, -cx, -tm.tmHeight },
        { TA_LEFT | TA_BOTTOM, 0, -tm.tmHeight },
    };
    DibCanvas reference(300, 120);
    UseFont rf(reference.dc, spec);
    Draw(reference.dc, 100, 40, s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.align);
        DibCanvas canvas(300, 120);
        UseFont font(canvas.dc, spec);
        SetTextAlign(canvas.dc, c.align);
        // The alignment flags read back exactly as set, so no bit is dropped or added.
        EXPECT_EQ(GetTextAlign(canvas.dc), c.align);
        Draw(canvas.dc, 100 - c.dx, 40 - c.dy, s);
        EXPECT_TRUE(SamePixels(canvas, reference));
    }
    // With TA_UPDATECP, right-aligned text ends at the current position and
    // moves it to its start; centred text leaves it.
    DibCanvas canvas(300, 120);
    UseFont font(canvas.dc, spec);
    SetTextAlign(canvas.dc, TA_UPDATECP | TA_RIGHT);
    MoveToEx(canvas.dc, 200, 10, nullptr);
    // The point (0, 0) is ignored under TA_UPDATECP. The text ends at x = 200 and the position
    // moves to its start, 200 - cx.
    Draw(canvas.dc, 0, 0, s);
    POINT at;
    GetCurrentPositionEx(canvas.dc, &at);
    EXPECT_EQ(at.x, 200 - cx);
    SetTextAlign(canvas.dc, TA_UPDATECP | TA_CENTER);
    // Centred text is drawn around the current position (200 - cx) and leaves it there, so the
    // expected value does not change.
    Draw(canvas.dc, 0, 0, s);
    GetCurrentPositionEx(canvas.dc, &at);
    EXPECT_EQ(at.x, 200 - cx);
}

TEST(TextOutput, OpaqueModeFillsTheCellTransparentModeLeavesIt)
{
    const FontSpec spec { "Arial", -20 };
    const std::string s = "Back ground";
    // RGB() stores red in the low byte, but these DIB pixels read back with red in bits 16 to 23,
    // so RGB(0, 255, 0) reads as 0x00FF00 and RGB(255, 0, 0) reads as 0xFF0000.
    const DWORD fill = 0x123456, back = 0x00FF00, fore = 0xFF0000; // pixels are 0xRRGGBB
    for (int mode : { OPAQUE, TRANSPARENT }) {
        SCOPED_TRACE(mode);
        DibCanvas canvas(200, 60, true, fill);
        UseFont font(canvas.dc, spec);
        SetBkMode(canvas.dc, mode);
        SetBkColor(canvas.dc, RGB(0, 255, 0));
        SetTextColor(canvas.dc, RGB(255, 0, 0));
        Draw(canvas.dc, 20, 10, s);
        const int cx = Extent(canvas.dc, s).cx, cy = Metrics(canvas.dc).tmHeight;
        int backCount = 0, fillInside = 0, changedOutside = 0;
        for (int y = 0; y < canvas.height; ++y)
            for (int x = 0; x < canvas.width; ++x) {
                DWORD p = canvas.At(x, y) & 0xFFFFFF;
                // The text cell is cx wide and tmHeight high from the top-left point (20, 10);
                // only pixels inside it may change.
                bool inside = x >= 20 && x < 20 + cx && y >= 10 && y < 10 + cy;
                backCount += p == back;
                if (inside)
                    fillInside += p == fill;
                else
                    changedOutside += p != fill;
            }
        EXPECT_EQ(changedOutside, 0);
        if (mode == OPAQUE) {
            EXPECT_EQ(fillInside, 0);
            // Under OPAQUE no pixel of the cell keeps the fill colour, and background colour
            // covers over half of it. Under TRANSPARENT no background colour appears at all.
            EXPECT_GT(backCount, cx * cy / 2);
        } else {
            EXPECT_EQ(backCount, 0);
            EXPECT_GT(fillInside, cx * cy / 2);
        }
        // Foreground pixels must appear in both modes, so the text itself was drawn.
        EXPECT_GT(canvas.Count(fore), 10);
    }
}

TEST(TextOutput, ClippedTextStaysInItsRectangleAndTheClipRegion)
{
    // An italic face with descenders and brackets makes ink spill beyond a tight rectangle, so
    // clipping is actually needed.
    const FontSpec spec { "Times New Roman", -30, FW_NORMAL, true };
    const std::string s = "Clip {jQy}";
    DibCanvas full(240, 70);
    UseFont ff(full.dc, spec);
    Draw(full.dc, 10, 10, s);
    RECT rc { 40, 18, 120, 35 };
    auto inside = [&](int x, int y) { return x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom; };
    // Counts pixels that break the rule: inside rc a pixel must equal the unclipped drawing, and
    // outside it must be the given colour.
    auto check = [&](DibCanvas& canvas, DWORD outsideColour) {
        int wrong = 0;
        for (int y = 0; y < canvas.height; ++y)
            for (int x = 0; x < canvas.width; ++x) {
                DWORD p = canvas.At(x, y) & 0xFFFFFF;
                wrong += inside(x, y) ? p != (full.At(x, y) & 0xFFFFFF) : p != outsideColour;
            }
        return wrong;
    };
    {
        DibCanvas canvas(240, 70);
        UseFont font(canvas.dc, spec);
        EXPECT_TRUE(ExtTextOutA(canvas.dc, 10, 10, ETO_CLIPPED, &rc, s.data(), static_cast<UINT>(s.size()), nullptr));
        EXPECT_EQ(check(canvas, kWhite), 0);
    }
    {
        // The same limits from the DC's clip region, with the viewport moved.
        DibCanvas canvas(240, 70);
        UseFont font(canvas.dc, spec);
        // The viewport origin (5, 3) adds that offset to every logical point. The logical clip
        // rect rc minus (5, 3) therefore lands on rc in device pixels, and drawing at logical (5,
        // 7) lands on device (10, 10), like the full drawing.
        SetViewportOrgEx(canvas.dc, 5, 3, nullptr);
        IntersectClipRect(canvas.dc, rc.left - 5, rc.top - 3, rc.right - 5, rc.bottom - 3);
        Draw(canvas.dc, 5, 7, s);
        EXPECT_EQ(check(canvas, kWhite), 0);
    }
    {
        // ETO_OPAQUE fills the rectangle even without text.
        DibCanvas canvas(240, 70);
        SetBkColor(canvas.dc, RGB(1, 2, 3));
        // A null string with count 0 is valid with ETO_OPAQUE, and only the background fill
        // happens.
        EXPECT_TRUE(ExtTextOutA(canvas.dc, 0, 0, ETO_OPAQUE, &rc, nullptr, 0, nullptr));
        // Exactly the rectangle's area is filled (80 × 17 = 1360 pixels), so the right and bottom
        // edges are excluded.
        EXPECT_EQ(canvas.Count(0x010203), (rc.right - rc.left) * (rc.bottom - rc.top));
        // The left and top edges are included.
        EXPECT_EQ((canvas.At(rc.left, rc.top) & 0xFFFFFF), 0x010203u);
    }
}

TEST(TextOutput, PerByteAdvancesPlaceTheCharacters)
{
    const FontSpec spec { "Arial", -18 };
    DibCanvas spaced(300, 50), pieces(300, 50);
    UseFont f1(spaced.dc, spec), f2(pieces.dc, spec);
    const INT dx[] = { 30, 5, 40, 12 };
    // Each dx entry is the distance from one character's origin to the next, so W, i, M and o
    // start at x = 10, 40, 45 and 85.
    EXPECT_TRUE(ExtTextOutA(spaced.dc, 10, 10, 0, nullptr, "WiMo", 4, dx));
    int x = 10;
    for (int i = 0; i < 4; ++i) {
        // Drawing single characters at those running positions must give the same pixels as the
        // spaced call.
        Draw(pieces.dc, x, 10, std::string(1, "WiMo"[i]));
        x += dx[i];
    }
    EXPECT_TRUE(SamePixels(spaced, pieces));
}

TEST(TextOutput, ExtremeCoordinatesAndAdvancesAreHarmless)
{
    // Nothing overflows (the sanitizers would stop here) and nothing is
    // drawn out of place.
    DibCanvas canvas(100, 40);
    UseFont font(canvas.dc, { "Arial", -16 });
    // Advances that would overflow when added up, sent together with a start point at the edge of
    // the int range.
    const INT huge[] = { INT_MAX, INT_MAX, INT_MIN, INT_MAX };
    EXPECT_TRUE(ExtTextOutA(canvas.dc, INT_MAX - 5, INT_MIN + 5, 0, nullptr, "abcd", 4, huge));
    SetTextAlign(canvas.dc, TA_RIGHT | TA_BOTTOM | TA_UPDATECP);
    MoveToEx(canvas.dc, INT_MIN + 3, INT_MAX - 3, nullptr);
    Draw(canvas.dc, 0, 0, "abcd");
    SetTextAlign(canvas.dc, TA_CENTER | TA_BASELINE);
    // INT_MAX extra pixels spread over one break, on top of centring and a start point at the
    // extreme corner.
    SetTextJustification(canvas.dc, INT_MAX, 1);
    Draw(canvas.dc, INT_MIN, INT_MAX, "a b c");
    SIZE size;
    EXPECT_TRUE(GetTextExtentPoint32A(canvas.dc, "a b c", 5, &size));
    RECT far { INT_MAX - 10, INT_MAX - 10, INT_MAX, INT_MAX };
    // A rectangle at the far corner, where computing its size or offsets in int arithmetic is
    // close to overflow.
    EXPECT_TRUE(ExtTextOutA(canvas.dc, 0, 0, ETO_OPAQUE | ETO_CLIPPED, &far, "a", 1, nullptr));
    SetTextJustification(canvas.dc, 0, 0);
    SetTextAlign(canvas.dc, TA_LEFT | TA_TOP);
    RECT all { INT_MIN, INT_MIN, INT_MAX, INT_MAX };
    // A rectangle spanning the whole int range, with centring, so halving its width must not
    // overflow.
    DrawTextA(canvas.dc, "wrap these words", -1, &all, DT_WORDBREAK | DT_CENTER);
    RECT inverted { 50, 30, 10, 5 };
    // An inverted rectangle still lays text out and returns a positive height.
    EXPECT_GT(DrawTextA(canvas.dc, "wrap these words", -1, &inverted, DT_WORDBREAK), 0);
    // Every call above must leave the 100 × 40 canvas without ink.
    EXPECT_EQ(InkCount(canvas), 0);
}

TEST(TextOutput, JustificationSpreadsExtraPixelsOverTheBreaks)
{
    const FontSpec spec { "Arial", -16 };
    const std::string s = "a b c d"; // three breaks
    DibCanvas canvas(300, 40);
    UseFont font(canvas.dc, spec);
    const int space = Extent(canvas.dc, " ").cx;
    const int letters[4] = { Extent(canvas.dc, "a").cx, Extent(canvas.dc, "b").cx, Extent(canvas.dc, "c").cx,
        Extent(canvas.dc, "d").cx };
    const int plain = Extent(canvas.dc, s).cx;
    struct Case {
        int extra;
        int count;
        // The expected advance of each space after justification.
        int spaces[3]; // each break's advance
    } cases[] = {
        { 7, 3, { space + 3, space + 2, space + 2 } },
        { 8, 3, { space + 3, space + 3, space + 2 } },
        { 6, 3, { space + 2, space + 2, space + 2 } },
        { 2, 3, { space + 1, space + 1, space } },
        { -4, 3, { space - 2, space - 1, space - 1 } },
        // Counted for two breaks: every break still gets its share.
        { 5, 2, { space + 3, space + 2, space + 2 } },
        { 9, 0, { space, space, space } },
        { 0, 3, { space, space, space } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.extra) + " over " + std::to_string(c.count));
        EXPECT_TRUE(SetTextJustification(canvas.dc, c.extra, c.count));
        std::vector<int> dx(s.size());
        SIZE size;
        // A maximum extent of 0 with no fit output asks only for the running widths in dx and the
        // total in size.
        ASSERT_TRUE(GetTextExtentExPointA(canvas.dc, s.data(), 7, 0, nullptr, dx.data(), &size));
        EXPECT_EQ(size.cx, plain + (c.spaces[0] + c.spaces[1] + c.spaces[2] - 3 * space));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(dx[2 * i + 1] - dx[2 * i], c.spaces[i]) << i;
        // Drawn where measured: each letter at its place.
        DibCanvas drawn(300, 40), placed(300, 40);
        UseFont d1(drawn.dc, spec), d2(placed.dc, spec);
        SetTextJustification(drawn.dc, c.extra, c.count);
        Draw(drawn.dc, 10, 5, s);
        int x = 10;
        for (int i = 0; i < 4; ++i) {
            const std::string letter(1, s[2 * i]);
            Draw(placed.dc, x, 5, letter);
            // Each letter keeps its plain width, and only the spaces after the first three letters
            // carry the justified extra.
            x += letters[i] + (i < 3 ? c.spaces[i] : 0);
        }
        EXPECT_TRUE(SamePixels(drawn, placed));
    }
    // Each string starts its own distribution.
    SetTextJustification(canvas.dc, 1, 2);
    // With 1 extra over 2 breaks, the first break takes the leftover pixel. Measuring " "
    // afterwards gets +1 again, showing the leftover is not carried from one call to the next.
    EXPECT_EQ(Extent(canvas.dc, "a b").cx, letters[0] + space + 1 + letters[1]);
    EXPECT_EQ(Extent(canvas.dc, " ").cx, space + 1);
    SetTextJustification(canvas.dc, 0, 0);
    // Setting 0 over 0 restores plain widths.
    EXPECT_EQ(Extent(canvas.dc, s).cx, plain);
}

TEST(TextOutput, UnderlineAndStrikeoutUseTheFacesLines)
{
    for (const char* face : { "Arial", "Times New Roman", "Courier New", "Verdana" }) {
        SCOPED_TRACE(face);
        const int em = 40;
        DibCanvas canvas(400, 80);
        // The two trailing true fields ask for underline and strikeout, going by the expected rows
        // below.
        UseFont font(canvas.dc, { face, -em, FW_NORMAL, false, DEFAULT_QUALITY, true, true });
        // Spaces: nothing but the lines.
        const std::string s = "        ";
        Draw(canvas.dc, 10, 10, s);
        const TEXTMETRICA tm = Metrics(canvas.dc);
        const int cx = Extent(canvas.dc, s).cx;
        const std::vector<BYTE> post = FontTable(canvas.dc, "post"), os2 = FontTable(canvas.dc, "OS/2"),
                                head = FontTable(canvas.dc, "head");
        // Converts font design units to pixels through the units-per-em value in the head table.
        // For example, if the table gave 2048, a 150-unit thickness would become lround(150 × 40 /
        // 2048) = lround(2.93) = 3 rows.
        const double scale = static_cast<double>(em) / U16(head, 18);
        const int underThick = std::max(1, static_cast<int>(lround(S16(post, 10) * scale)));
        // The table measures up from the baseline while rows grow downward, hence the negation.
        const int underTop = static_cast<int>(lround(-S16(post, 8) * scale));
        const int strikeThick = std::max(1, static_cast<int>(lround(S16(os2, 26) * scale)));
        const int strikeTop = -static_cast<int>(lround(S16(os2, 28) * scale));
        const int baseline = 10 + tm.tmAscent;
        std::string rows;
        for (int y = 0; y < canvas.height; ++y) {
            // A row counts as a line only when it is inked exactly from x = 10 to 10 + cx and
            // nowhere else.
            bool line = canvas.Row(y, kBlack)
                == std::string(10, '.') + std::string(cx, '#') + std::string(400 - 10 - cx, '.');
            // Rows with some ink that is not exactly such a line are marked '?', so a line that is
            // too short, too long or partial fails the string comparison.
            rows += line ? '#' : (canvas.Row(y, kBlack).find('#') != std::string::npos ? '?' : '.');
        }
        std::string expected(canvas.height, '.');
        // The expected string holds one character per row: the underline's rows begin at baseline
        // + underTop and the strikeout's at baseline + strikeTop.
        for (int i = 0; i < underThick; ++i)
            expected[baseline + underTop + i] = '#';
        for (int i = 0; i < strikeThick; ++i)
            expected[baseline + strikeTop + i] = '#';
        EXPECT_EQ(rows, expected);
    }
}

TEST(TextOutput, QualitiesGiveGreyOrBilevelEdges)
{
    auto colours = [](BYTE quality) {
        DibCanvas canvas(200, 50);
        UseFont font(canvas.dc, { "Times New Roman", -24, FW_NORMAL, true, quality });
        Draw(canvas.dc, 5, 5, "Grey edges &c");
        int grey = 0, black = 0, alpha = 0;
        for (int y = 0; y < canvas.height; ++y)
            for (int x = 0; x < canvas.width; ++x) {
                DWORD p = canvas.At(x, y);
                grey += (p & 0xFFFFFF) != kWhite && (p & 0xFFFFFF) != kBlack;
                black += (p & 0xFFFFFF) == kBlack;
                // Counts pixels other than white whose top byte is non-zero; text drawing must
                // leave that byte at zero.
                alpha += p != kWhite && (p >> 24) != 0;
            }
        return std::make_tuple(grey, black, alpha);
    };
    auto [grey, black, alpha] = colours(DEFAULT_QUALITY);
    EXPECT_GT(grey, 50);
    EXPECT_GT(black, 10);
    // Default quality must produce intermediate colours at glyph edges.
    EXPECT_EQ(alpha, 0);
    auto [monoGrey, monoBlack, monoAlpha] = colours(NONANTIALIASED_QUALITY);
    // Non-antialiased quality must produce only pure black and white.
    EXPECT_EQ(monoGrey, 0);
    EXPECT_GT(monoBlack, 50);
    EXPECT_EQ(monoAlpha, 0);
}

TEST(TextOutput, BlendsTheTextColourOverWhatIsThere)
{
    // Every pixel lies on the way from the colour under it to the text
    // colour, each channel by the same share (the glyph's coverage).
    DibCanvas canvas(200, 50, true, 0x204080);
    UseFont font(canvas.dc, { "Arial", -24 });
    SetBkMode(canvas.dc, TRANSPARENT);
    SetTextColor(canvas.dc, RGB(0xF0, 0xC0, 0x10)); // 0xF0C010 as a pixel
    Draw(canvas.dc, 5, 5, "Blend");
    int between = 0, full = 0;
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x) {
            DWORD p = canvas.At(x, y) & 0xFFFFFF;
            // Each channel's distance from the background, measured in the direction toward the
            // text colour. Blue falls from 0x80 to 0x10, so it is measured as 0x80 minus the
            // value.
            double r = ((p >> 16) & 0xFF) - 0x20, g = ((p >> 8) & 0xFF) - 0x40, b = 0x80 - double(p & 0xFF);
            // Coverage is read from red. For example, red 0x88 gives 0x68 / 0xD0 = 0.5, and then
            // green must be near 0x80 and blue near 0x48.
            double share = r / (0xF0 - 0x20);
            // The tolerance allows about 1.5 levels of rounding in the channel being compared.
            EXPECT_NEAR(g / (0xC0 - 0x40), share, 1.5 / 0x80) << std::hex << p;
            EXPECT_NEAR(b / (0x80 - 0x10), share, 1.5 / 0x70) << std::hex << p;
            EXPECT_GE(share, 0.0);
            EXPECT_LE(share, 1.0);
            // Some pixels must be partial blends and some fully covered, so both ends of the blend
            // are exercised.
            between += p != 0x204080 && p != 0xF0C010;
            full += p == 0xF0C010;
        }
    EXPECT_GT(between, 20);
    EXPECT_GT(full, 20);
}

TEST(TextOutput, DrawsOnEveryDibFormat)
{
    // Black bi-level text on white: the same pixels at every depth.
    auto draw = [](int bpp) {
        struct {
            BITMAPINFOHEADER header;
            RGBQUAD colors[256];
        } info {};
        info.header.biSize = sizeof(BITMAPINFOHEADER);
        info.header.biWidth = 120;
        // A positive height makes the DIB bottom-up, so formats whose rows are stored in reverse
        // order are covered too.
        info.header.biHeight = 40;
        info.header.biPlanes = 1;
        info.header.biBitCount = static_cast<WORD>(bpp);
        if (bpp <= 8) {
            // RGBQUAD fields run blue, green, red, reserved; entry 0 is black and entry 1 is
            // white, enough for bi-level text.
            info.colors[0] = RGBQUAD { 0, 0, 0, 0 };
            info.colors[1] = RGBQUAD { 255, 255, 255, 0 };
            info.header.biClrUsed = 2;
        }
        void* bits = nullptr;
        HBITMAP dib
            = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, dib);
        RECT all { 0, 0, 120, 40 };
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        std::string pixels;
        {
            UseFont font(dc, { "Arial", -20, FW_NORMAL, false, NONANTIALIASED_QUALITY });
            Draw(dc, 3, 3, "Depths");
        }
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 120; ++x)
                pixels += GetPixel(dc, x, y) == 0 ? '#' : '.';
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(dib);
        return pixels;
    };
    const std::string reference = draw(32);
    // The 32-bit reference must contain real ink, or the equality checks below would pass on empty
    // pictures.
    EXPECT_GT(std::count(reference.begin(), reference.end(), '#'), 50);
    for (int bpp : { 1, 4, 8, 24 })
        EXPECT_EQ(draw(bpp), reference) << bpp;
    // Anti-aliased text on 24 bits gives the colours of 32 bits.
    auto grey = [](int bpp) {
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = 100;
        // A negative height makes this DIB top-down.
        info.bmiHeader.biHeight = -30;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = static_cast<WORD>(bpp);
        void* bits = nullptr;
        HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, dib);
        RECT all { 0, 0, 100, 30 };
        // A mid-grey background, so anti-aliased edges blend between two non-trivial colours.
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
        std::vector<COLORREF> out;
        {
            UseFont font(dc, { "Arial", -18 });
            SetTextColor(dc, RGB(200, 0, 100));
            SetBkMode(dc, TRANSPARENT);
            Draw(dc, 2, 2, "Greys");
        }
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 100; ++x)
                out.push_back(GetPixel(dc, x, y));
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(dib);
        return out;
    };
    // Blending on 24 bits must give exactly the same COLORREFs as on 32 bits.
    EXPECT_EQ(grey(24), grey(32));
}

TEST(TextOutput, AnsiBytesAreCodePageCharacters)
{
    // Under 1252, 0x95 is a bullet and 0x80 the euro sign, not the C1
    // controls, which draw the face's missing-glyph shape.
    ASSERT_EQ(GetACP(), 1252u);
    const FontSpec spec { "Arial", -30 };
    // Reference picture for a byte that has no character in the code page.
    const auto missing = Picture(spec, "\x81");
    const auto bullet = Picture(spec, "\x95");
    EXPECT_EQ(Picture(spec, "\x8D"), missing);
    EXPECT_NE(bullet, missing);
    EXPECT_NE(Picture(spec, "\x80"), missing);
    // A bullet is a round dot, as wide as it is high, above the baseline.
    DibCanvas canvas(100, 60);
    UseFont font(canvas.dc, spec);
    Draw(canvas.dc, 10, 10, "\x95");
    RECT box = InkBox(canvas);
    // Round means width and height agree within one pixel.
    EXPECT_NEAR(box.right - box.left, box.bottom - box.top, 1);
    // Stays above the baseline, which lies at 10 + tmAscent.
    EXPECT_LT(box.bottom, 10 + Metrics(canvas.dc).tmAscent);
    EXPECT_GT(box.right - box.left, 3);
}

TEST(TextOutput, ThreadsDrawWithSharedFontsAsOneThreadDoes)
{
    // One font object selected into a DC of each thread, glyphs rendered
    // on first use by whichever thread comes first, fonts of new sizes
    // made and deleted meanwhile: every thread draws what one thread alone
    // draws.
    const std::string s = "Shared \x95 fonts, many threads";
    const FontSpec spec { "Times New Roman", -19, FW_BOLD, true };
    HFONT shared = MakeFont(spec);
    std::vector<std::vector<DWORD>> pictures(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < pictures.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                DibCanvas canvas(300, 50);
                // Every thread selects the same HFONT, so glyphs may be rendered on first use by
                // any of them.
                HGDIOBJ old = SelectObject(canvas.dc, shared);
                SetBkMode(canvas.dc, TRANSPARENT);
                TextOutA(canvas.dc, 10, 10, s.data(), static_cast<int>(s.size()));
                SelectObject(canvas.dc, old);
                // A font of its own, of a size no other thread uses.
                HFONT own = MakeFont({ "Arial", -(10 + static_cast<int>(t) * 20 + round) });
                old = SelectObject(canvas.dc, own);
                SIZE size;
                GetTextExtentPoint32A(canvas.dc, s.data(), static_cast<int>(s.size()), &size);
                // The shared font is no longer selected here. Measuring with the thread's own font
                // draws nothing, so the canvas still holds the shared-font text when it is
                // captured.
                SelectObject(canvas.dc, old);
                DeleteObject(own);
                // Only round 0 is kept, when all threads are most likely rendering their first
                // glyphs at once; the later rounds add concurrent font creation and deletion.
                if (round == 0)
                    for (int y = 0; y < 50; ++y)
                        for (int x = 0; x < 300; ++x)
                            pictures[t].push_back(canvas.At(x, y) & 0xFFFFFF);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // The single-threaded reference is drawn after all threads have joined.
    const auto reference = Picture(spec, s, 300, 50);
    for (const auto& picture : pictures)
        EXPECT_EQ(picture, reference);
    // The delete succeeds only if the shared font is no longer selected into any DC, so it fails
    // if a thread left it selected.
    EXPECT_TRUE(DeleteObject(shared));
}

} // namespace
