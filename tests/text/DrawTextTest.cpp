// DrawTextA: line breaks, word wrapping, the rectangle it computes,
// alignment, ellipsis, prefixes and tabs, each checked against TextOutA at
// the places the layer's own measurement gives.
#include "TextTestUtil.h"

using namespace text_test;

namespace
{

// Every Canvas selects this one font, so the probe's widths and the drawn and expected pixels all
// come from the same face and size.
const FontSpec kFont { "Arial", -16 };

// The dib member is declared before font, so it is built first and its dc exists when UseFont
// selects kFont into it.
struct Canvas {
    Canvas()
        : dib(320, 160)
        , font(dib.dc, kFont)
    {
        // With a transparent background neither DrawTextA nor the TextOutA reference paints a
        // background cell, so lines that touch do not erase each other's ink.
        SetBkMode(dib.dc, TRANSPARENT);
    }
    int W(const std::string& s) { return Extent(dib.dc, s).cx; }
    DibCanvas dib;
    UseFont font;
};

// What DrawTextA should show: lines drawn with TextOutA at their left
// edges, one line height apart.
void DrawLines(Canvas& c, int x, int y, const std::vector<std::string>& lines)
{
    // Lines are exactly tmHeight apart; no external leading is added between them.
    const int h = Metrics(c.dib.dc).tmHeight;
    for (size_t i = 0; i < lines.size(); ++i)
        Draw(c.dib.dc, x, y + static_cast<int>(i) * h, lines[i]);
}

TEST(FormattedText, WordBreakWrapsAfterTheLastWordThatFits)
{
    Canvas probe;
    const int h = Metrics(probe.dib.dc).tmHeight;
    // Each case gives the text, the rectangle's width, the lines DrawTextA must produce and extra
    // format flags. For example, width W("abc abc") - 1 has no room for two words, so each "abc"
    // takes a line.
    struct Case {
        const char* text;
        int width;
        std::vector<std::string> lines;
        UINT format;
    } cases[] = {
        { "abc abc abc abc", probe.W("abc abc"), { "abc abc", "abc abc" }, 0 },
        { "abc abc abc abc", probe.W("abc abc") - 1, { "abc", "abc", "abc", "abc" }, 0 },
        { "abc abc abc abc", probe.W("abc abc abc"), { "abc abc abc", "abc" }, 0 },
        // The spaces at a break are not drawn, however many.
        { "abc    abc", probe.W("abc"), { "abc", "abc" }, 0 },
        { "abc abc", probe.W("abc "), { "abc", "abc" }, 0 },
        // A word wider than the line keeps a line of its own...
        { "ab abcdefghijkl ab", probe.W("ab ab"), { "ab", "abcdefghijkl", "ab" }, 0 },
        // ... unless an edit control splits it.
        { "abcdefgh", probe.W("abcd"), { "abcd", "efgh" }, DT_EDITCONTROL },
        // Line breaks, and none after the last line.
        { "abc\r\nabc\nabc\rabc", 300, { "abc", "abc", "abc", "abc" }, 0 },
        { "abc\n", 300, { "abc" }, 0 },
        { "abc\n\nabc", 300, { "abc", "", "abc" }, 0 },
        { "abc abc\nabc abc abc", probe.W("abc abc"), { "abc abc", "abc abc", "abc" }, 0 },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text + std::string(" in ") + std::to_string(k.width));
        Canvas drawn, expected;
        // The rectangle is 150 pixels tall so its height never limits the lines; DT_NOCLIP lets a
        // word wider than the line, such as "abcdefghijkl", show in full.
        RECT rc { 10, 5, 10 + k.width, 150 };
        const UINT format = DT_WORDBREAK | DT_NOCLIP | k.format;
        // DrawTextA returns the height of the text drawn: two lines give 2 * h.
        EXPECT_EQ(DrawTextA(drawn.dib.dc, k.text, -1, &rc, format), h * static_cast<int>(k.lines.size()));
        DrawLines(expected, 10, 5, k.lines);
        EXPECT_TRUE(SamePixels(drawn.dib, expected.dib));
        // DT_CALCRECT gives the lines' box and draws nothing.
        Canvas blank;
        // The bottom is given as 6 on purpose: DT_CALCRECT replaces it, so the result shows the
        // computed height and not the given one.
        RECT calc { 10, 5, 10 + k.width, 6 };
        EXPECT_EQ(
            DrawTextA(blank.dib.dc, k.text, -1, &calc, format | DT_CALCRECT), h * static_cast<int>(k.lines.size()));
        int widest = 0;
        for (const std::string& line : k.lines)
            widest = std::max(widest, probe.W(line));
        EXPECT_EQ(calc.left, 10);
        EXPECT_EQ(calc.top, 5);
        // The computed right edge is the left edge plus the widest line, not the width that was
        // passed in.
        EXPECT_EQ(calc.right, 10 + widest);
        EXPECT_EQ(calc.bottom, 5 + h * static_cast<LONG>(k.lines.size()));
        EXPECT_EQ(InkCount(blank.dib), 0);
    }
}

TEST(FormattedText, SingleLineIgnoresBreaksAndPlacesTheLine)
{
    Canvas probe;
    const int h = Metrics(probe.dib.dc).tmHeight;
    const std::string s = "One line only";
    const int w = probe.W(s);
    // The box is 280 wide and 100 tall. Centring puts x at 20 + (280 - w) / 2, and DT_VCENTER
    // returns the bottom of the line measured from the box top, (100 - h) / 2 + h. With DT_BOTTOM
    // the line ends at 110 and the result is 100.
    RECT box { 20, 10, 300, 110 };
    struct Case {
        UINT format;
        int x;
        int y;
        int result;
    } cases[] = {
        { DT_LEFT | DT_TOP, 20, 10, h },
        { DT_CENTER, 20 + (280 - w) / 2, 10, h },
        { DT_RIGHT, 300 - w, 10, h },
        { DT_VCENTER, 20, 10 + (100 - h) / 2, (100 - h) / 2 + h },
        { DT_BOTTOM | DT_RIGHT, 300 - w, 110 - h, 100 },
        { DT_WORDBREAK, 20, 10, h },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Canvas drawn, expected;
        RECT rc = box;
        EXPECT_EQ(DrawTextA(drawn.dib.dc, s.c_str(), -1, &rc, c.format | DT_SINGLELINE), c.result);
        Draw(expected.dib.dc, c.x, c.y, s);
        EXPECT_TRUE(SamePixels(drawn.dib, expected.dib));
    }
    // Centred and right-aligned lines of a wrapped paragraph.
    Canvas drawn, expected;
    // The width fits exactly "wide line here", so "x" wraps and is centred on its own line, at an
    // offset of (width - W("x")) / 2.
    RECT rc { 10, 5, 10 + probe.W("wide line here"), 150 };
    DrawTextA(drawn.dib.dc, "wide line here x", -1, &rc, DT_WORDBREAK | DT_CENTER);
    Draw(expected.dib.dc, 10, 5, "wide line here");
    Draw(expected.dib.dc, 10 + (rc.right - rc.left - probe.W("x")) / 2, 5 + h, "x");
    EXPECT_TRUE(SamePixels(drawn.dib, expected.dib));
}

TEST(FormattedText, TextIsClippedToTheRectangleUnlessNoClip)
{
    Canvas clipped, unclipped;
    RECT rc { 10, 10, 40, 20 };
    RECT again = rc;
    DrawTextA(clipped.dib.dc, "Overflowing text", -1, &rc, DT_SINGLELINE);
    DrawTextA(unclipped.dib.dc, "Overflowing text", -1, &again, DT_SINGLELINE | DT_NOCLIP);
    // The clipped ink must stay inside the 30 by 10 rectangle, while the unclipped run reaches
    // well past it.
    RECT ink = InkBox(clipped.dib);
    EXPECT_GE(ink.left, 10);
    EXPECT_LE(ink.right, 40);
    EXPECT_LE(ink.bottom, 20);
    EXPECT_GT(InkBox(unclipped.dib).right, 60);
}

TEST(FormattedText, EndEllipsisKeepsWhatFitsBeforeTheDots)
{
    Canvas probe;
    const std::string s = "abcdefghijklmnop";
    // The three widths are: exactly seven letters, three letters plus a few pixels, and only the
    // dots, where nothing before them fits.
    for (int width : { probe.W("abcdefg"), probe.W("abc") + 3, probe.W("...") }) {
        SCOPED_TRACE(width);
        // The longest beginning that fits with the dots.
        size_t keep = 0;
        // keep grows while the next longer beginning plus the dots still fits. At width W("...")
        // the first letter already overflows, so keep stays 0 and only the dots are drawn.
        while (keep < s.size() && probe.W(s.substr(0, keep + 1)) + probe.W("...") <= width)
            ++keep;
        Canvas drawn, expected;
        RECT rc { 10, 10, 10 + width, 60 };
        DrawTextA(drawn.dib.dc, s.c_str(), -1, &rc, DT_SINGLELINE | DT_END_ELLIPSIS);
        Draw(expected.dib.dc, 10, 10, s.substr(0, keep));
        Draw(expected.dib.dc, 10 + probe.W(s.substr(0, keep)), 10, "...");
        EXPECT_TRUE(SamePixels(drawn.dib, expected.dib));
        RECT calc { 10, 10, 10 + width, 60 };
        DrawTextA(drawn.dib.dc, s.c_str(), -1, &calc, DT_SINGLELINE | DT_END_ELLIPSIS | DT_CALCRECT);
        // DT_CALCRECT with an ellipsis reports the width of the shortened text plus the dots, not
        // the full string.
        EXPECT_EQ(calc.right, 10 + probe.W(s.substr(0, keep) + "..."));
    }
    // Text that fits is left alone.
    Canvas drawn, expected;
    // At exactly the string's width nothing is cut, so no dots appear.
    RECT rc { 10, 10, 10 + probe.W(s), 60 };
    DrawTextA(drawn.dib.dc, s.c_str(), -1, &rc, DT_SINGLELINE | DT_END_ELLIPSIS);
    Draw(expected.dib.dc, 10, 10, s);
    EXPECT_TRUE(SamePixels(drawn.dib, expected.dib));
}

TEST(FormattedText, PrefixUnderlinesTheMarkedCharacter)
{
    Canvas probe;
    const TEXTMETRICA tm = Metrics(probe.dib.dc);
    {
        Canvas drawn, expected;
        RECT rc { 10, 10, 300, 60 };
        // "&A" underlines A and "&&" draws a single ampersand. The underline is a one-pixel row
        // one below the baseline, spanning A's advance, from W("Save ") to W("Save A").
        DrawTextA(drawn.dib.dc, "Save &As && more", -1, &rc, DT_SINGLELINE);
        Draw(expected.dib.dc, 10, 10, "Save As & more");
        RECT mark { 10 + probe.W("Save "), 10 + tm.tmAscent + 1, 10 + probe.W("Save A"), 10 + tm.tmAscent + 2 };
        FillRect(expected.dib.dc, &mark, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        EXPECT_TRUE(SamePixels(drawn.dib, expected.dib));
    }
    // DT_NOPREFIX draws the ampersand as it is. DT_HIDEPREFIX drops it but draws no underline.
    for (UINT format : { UINT(DT_NOPREFIX), UINT(DT_HIDEPREFIX) }) {
        Canvas drawn, expected;
        RECT rc { 10, 10, 300, 60 };
        DrawTextA(drawn.dib.dc, "Save &As", -1, &rc, DT_SINGLELINE | format);
        Draw(expected.dib.dc, 10, 10, format == DT_NOPREFIX ? "Save &As" : "Save As");
        EXPECT_TRUE(SamePixels(drawn.dib, expected.dib)) << format;
    }
}

TEST(FormattedText, TabsExpandToEightAverageCharacters)
{
    Canvas probe;
    // Tab stops are every eight average character widths from the rectangle's left edge, so "b"
    // starts one stop after the left edge and "c" starts two stops after it, whatever the width of
    // "a".
    const int stop = 8 * Metrics(probe.dib.dc).tmAveCharWidth;
    Canvas drawn, expected;
    RECT rc { 10, 10, 310, 60 };
    DrawTextA(drawn.dib.dc, "a\tb\tc", -1, &rc, DT_SINGLELINE | DT_EXPANDTABS);
    Draw(expected.dib.dc, 10, 10, "a");
    Draw(expected.dib.dc, 10 + stop, 10, "b");
    Draw(expected.dib.dc, 10 + 2 * stop, 10, "c");
    EXPECT_TRUE(SamePixels(drawn.dib, expected.dib));
    RECT calc = rc;
    DrawTextA(drawn.dib.dc, "a\tbb", -1, &calc, DT_SINGLELINE | DT_EXPANDTABS | DT_CALCRECT);
    // The computed width of "a\tbb" is one full stop plus "bb", because the tab takes "a"'s place
    // up to the stop.
    EXPECT_EQ(calc.right, 10 + stop + probe.W("bb"));
}

TEST(FormattedText, EmptyTextIsOneEmptyLine)
{
    Canvas c;
    const int h = Metrics(c.dib.dc).tmHeight;
    RECT rc { 10, 10, 100, 100 };
    // Empty text still counts as one line: the height is h and the right edge stays at the left.
    EXPECT_EQ(DrawTextA(c.dib.dc, "", -1, &rc, DT_CALCRECT), h);
    EXPECT_EQ(rc.right, 10);
    EXPECT_EQ(rc.bottom, 10 + h);
    // A count of 0 draws nothing but still reports one line's height; a null rectangle gives 0.
    EXPECT_EQ(DrawTextA(c.dib.dc, "abc", 0, &rc, 0), h);
    EXPECT_EQ(InkCount(c.dib), 0);
    EXPECT_EQ(DrawTextA(c.dib.dc, "abc", 3, nullptr, 0), 0);
}

TEST(FormattedText, KeepsTheDCsAlignment)
{
    Canvas drawn, expected;
    // DrawTextA lays out as if the alignment were left and top, whatever the DC holds, and the
    // DC's own setting is left unchanged afterwards.
    SetTextAlign(drawn.dib.dc, TA_RIGHT | TA_BOTTOM);
    RECT rc { 10, 10, 300, 60 };
    DrawTextA(drawn.dib.dc, "Aligned", -1, &rc, DT_SINGLELINE);
    Draw(expected.dib.dc, 10, 10, "Aligned");
    EXPECT_TRUE(SamePixels(drawn.dib, expected.dib));
    EXPECT_EQ(GetTextAlign(drawn.dib.dc), static_cast<UINT>(TA_RIGHT | TA_BOTTOM));
}

} // namespace
