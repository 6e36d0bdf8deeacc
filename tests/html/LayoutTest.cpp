// The measuring and drawing passes: lines, wrapping, alignment,
// justification, tabs, rules, and what a pass leaves behind. Expected sizes
// come from the platform's own text measurement in the renderer's fonts.
#include <limits.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>

#include "RendererTestUtil.h"
#include "support/DibCanvas.h"

namespace
{

// A memory DC holding a font made as the renderer makes its fonts.
class FontDC
{
public:
    // Builds a zeroed LOGFONTA with only height, weight, character set and face filled in, so
    // every other field keeps GDI's default. A positive height asks GDI for that cell height,
    // which is how BodySize's value is used. The font stays selected for the object's whole life,
    // and tm is read once here so tests can take heights and ascents without another call.
    explicit FontDC(int height, int weight = 400, const char* face = "verdana")
    {
        LOGFONTA lf;
        memset(&lf, 0, sizeof lf);
        lf.lfHeight = height;
        lf.lfWeight = weight;
        lf.lfCharSet = DEFAULT_CHARSET;
        // The copy stops one short of LF_FACESIZE, so the last byte keeps the zero from memset and
        // a long face name is cut but still terminated.
        strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
        dc = CreateCompatibleDC(nullptr);
        font = CreateFontIndirectA(&lf);
        // The DC's previous font is kept so the destructor can select it back before the font is
        // deleted.
        old = SelectObject(dc, font);
        // Zeroed first so that, if GetTextMetricsA fails, heights and ascents read as 0 rather
        // than as stack contents.
        memset(&tm, 0, sizeof tm);
        GetTextMetricsA(dc, &tm);
    }
    // Order matters: the original font goes back into the DC before DeleteObject, and the DC
    // itself is deleted last.
    ~FontDC()
    {
        SelectObject(dc, old);
        DeleteObject(font);
        DeleteDC(dc);
    }
    // Copies are deleted because two objects would each delete the same font and DC.
    FontDC(const FontDC&) = delete;
    FontDC& operator=(const FontDC&) = delete;

    // Pixel width of the text in this font, as the platform measures it. Size starts at zero, so
    // an empty string or a failed call gives 0.
    int Width(const std::string& text)
    {
        SIZE size = { 0, 0 };
        GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
        return size.cx;
    }

    HDC dc;
    HFONT font;
    HGDIOBJ old;
    TEXTMETRICA tm;
};

// The renderer's body font.
int BodySize()
{
    // A fresh renderer's "body" class style supplies the size, which FontDC then uses as lfHeight
    // for the expected metrics.
    TestRenderer r;
    return r.ClassStyle("body").nFontSize;
}

// Exposes m_nLineIndex, which these tests compare with the number of lines the last measure
// produced.
class LayoutRenderer : public TestRenderer
{
public:
    int LineCount() const { return m_nLineIndex; }
};

// Measures text on a plain memory DC.
SIZE MeasureOn(CPPHtmlRenderer& r, const char* text)
{
    // A memory DC made from nullptr matches the screen. It is deleted before any draw, so a later
    // Draw in these tests works from what Measure recorded.
    HDC dc = CreateCompatibleDC(nullptr);
    // Starts at -1 each way so that a Measure leaving the size untouched cannot pass a check that
    // expects 0 or 1.
    SIZE size = { -1, -1 };
    r.Measure(dc, text, &size);
    DeleteDC(dc);
    return size;
}

// Keeps only the rectangles, in the order the renderer stored its hot areas.
std::vector<RECT> Areas(const LayoutRenderer& r)
{
    std::vector<RECT> areas;
    for (const auto& area : r.HotAreas())
        areas.push_back(area.rcArea);
    return areas;
}

// Empty and null text measure to zero; text that is all tags still gets the extra pixel each way
// that every measured size carries.
TEST(HtmlMeasure, EmptyAndInvisibleTexts)
{
    LayoutRenderer r;
    EXPECT_EQ(MeasureOn(r, "").cx, 0);
    EXPECT_EQ(MeasureOn(r, nullptr).cy, 0);
    // Tags alone show nothing: one pixel each way, and nothing to draw.
    const SIZE size = MeasureOn(r, "<b></b>");
    EXPECT_EQ(size.cx, 1);
    EXPECT_EQ(size.cy, 1);
    DibCanvas canvas(40, 20);
    RECT rc = { 0, 0, 40, 20 };
    r.Draw(canvas.dc, &rc);
    // Every one of the 800 pixels must still read 0xFFFFFF, so nothing was drawn.
    EXPECT_EQ(canvas.Count(0xFFFFFF), 40 * 20);

    // A draw without a measure draws nothing either.
    CPPHtmlRenderer fresh;
    // The same canvas is reused, so this checks that a renderer never measured leaves it white as
    // well.
    fresh.Draw(canvas.dc, &rc);
    EXPECT_EQ(canvas.Count(0xFFFFFF), 40 * 20);
}

// Each case gives the text's width, its height as a multiple of the body line height h, and the
// line count. "a<br=2>b" keeps two lines yet three heights, so the count on a break adds blank
// height without adding a line. The table cases require a table to be dropped whole, nested or
// unclosed, while "a<<table>b" stays literal text because the first '<' is not a tag.
TEST(HtmlMeasure, LinesTheirHeightsAndTheWidestLine)
{
    FontDC body(BodySize());
    const int h = body.tm.tmHeight;
    struct Case {
        const char* text;
        int width;
        int height;
        int lines;
    } cases[] = {
        { "abc<br>de", std::max(body.Width("abc"), body.Width("de")), 2 * h, 2 },
        { "abc\nde", std::max(body.Width("abc"), body.Width("de")), 2 * h, 2 },
        { "abc</br>de", std::max(body.Width("abc"), body.Width("de")), 2 * h, 2 },
        { "a<br=2>b", body.Width("a"), 3 * h, 2 },
        { "<br>", 0, h, 1 },
        { "a long text on one line without a maximum width",
            body.Width("a long text on one line without a maximum width"), h, 1 },
        { "x&lt;y &amp; z", body.Width("x<y & z"), h, 1 },
        // A '<' never reaches past the text it stands in.
        { "a<b", body.Width("ab"), h, 1 },
        { "x<", body.Width("x<"), h, 1 },
        { "a<b c", body.Width("ab c"), h, 1 },
        // A table is cut out: the text after it is a chunk of its own.
        { "a<table><tr><td>wide cell text</td></tr></table>bb", body.Width("bb"), 2 * h, 2 },
        { "<table><table>x</table>y</table>cc", body.Width("cc"), h, 1 },
        { "a<table>never closed", body.Width("a"), h, 1 },
        { "a<<table>b", body.Width("a<table>b"), h, 1 },
    };
    for (const Case& c : cases) {
        LayoutRenderer r;
        const SIZE size = MeasureOn(r, c.text);
        // Every measured size is one pixel wider and taller than the text, so 1 is added here and
        // in later checks.
        EXPECT_EQ(size.cx, c.width + 1) << c.text;
        EXPECT_EQ(size.cy, c.height + 1) << c.text;
        EXPECT_EQ(r.LineCount(), c.lines) << c.text;
    }
}

// Counts of two billion, an eleven-digit count and a negative break count must not wrap. Both
// sizes must stay above 1 << 27 (134217728), and a draw into a 50 by 50 canvas must still show the
// first letter.
TEST(HtmlMeasure, HugeCountsAndWidthsStayInRange)
{
    FontDC body(BodySize());
    LayoutRenderer r;
    const SIZE size = MeasureOn(r, "a<t=2000000000>b<br=2000000000>c<t=99999999999><br=-2000000000>d");
    EXPECT_GT(size.cx, 1 << 27);
    EXPECT_GT(size.cy, 1 << 27);
    DibCanvas canvas(50, 50);
    RECT rc = { 0, 0, 50, 50 };
    r.Draw(canvas.dc, &rc);
    EXPECT_LT(canvas.Count(0xFFFFFF), 50 * 50) << "the \"a\" at the top left";
}

// For example, a big font with ascent 28 and height 36 beside a body font with ascent 11 and
// height 14 gives ascent 28, descent max(8, 3) = 8, and cy = 28 + 8 + 1 = 37.
TEST(HtmlMeasure, LineHeightIsTheLargestAscentPlusTheLargestDescent)
{
    FontDC body(BodySize());
    FontDC big(30);
    LayoutRenderer r;
    const SIZE size = MeasureOn(r, "<font size=30>A</font>b");
    const int ascent = std::max(big.tm.tmAscent, body.tm.tmAscent);
    const int descent = std::max(big.tm.tmHeight - big.tm.tmAscent, body.tm.tmHeight - body.tm.tmAscent);
    EXPECT_EQ(size.cy, ascent + descent + 1);
    ASSERT_EQ(r.LineCount(), 1);
    EXPECT_EQ(r.Lines()[0].nDescent, descent);

    // Drawn on a common baseline: the smaller text moves down by the
    // difference of the ascents.
    r.Measure(body.dc, "<a><font size=30>A</font>b</a>", nullptr);
    DibCanvas canvas(size.cx, size.cy);
    RECT rc = { 0, 0, size.cx, size.cy };
    r.Draw(canvas.dc, &rc);
    const auto areas = Areas(r);
    ASSERT_EQ(areas.size(), 2u);
    // The tallest run's top is 0 when the big font has the larger ascent. The body run starts
    // lower by the difference of the ascents, which puts both on one baseline.
    EXPECT_EQ(areas[0].top, ascent - big.tm.tmAscent);
    EXPECT_EQ(areas[1].top, ascent - body.tm.tmAscent);
    EXPECT_EQ(areas[1].left, big.Width("A"));
}

// Cases pair a maximum width with the lines it must give. The second case is one pixel short of
// "aaa bbb", so the break falls after "aaa". Line widths leave out the spaces at the break, and
// every line but the last is marked to stretch.
TEST(HtmlWrap, BreaksAtTheLastBreakThatFits)
{
    FontDC body(BodySize());
    struct Case {
        const char* text;
        int maxWidth;
        std::vector<std::string> lines;
    } cases[] = {
        { "aaa bbb ccc", body.Width("aaa bbb"), { "aaa bbb", "ccc" } },
        { "aaa bbb c", body.Width("aaa bbb") - 1, { "aaa", "bbb c" } },
        { "aaa   bbb", body.Width("aaa"), { "aaa", "bbb" } }, // no line starts or ends with the spaces
        { "abc-def", body.Width("abc"), { "abc-", "def" } }, // the '-' stays on the first line
        { "one,it", body.Width("one"), { "one,", "it" } },
    };
    for (const Case& c : cases) {
        LayoutRenderer r;
        r.SetMaxWidth(c.maxWidth);
        const SIZE size = MeasureOn(r, c.text);
        ASSERT_EQ(r.LineCount(), static_cast<int>(c.lines.size())) << c.text;
        int widest = 0;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(r.Lines()[i].nWidth, body.Width(c.lines[i])) << c.text << " line " << i;
            EXPECT_EQ(r.Lines()[i].bStretch, i + 1 < c.lines.size() ? 1 : 0) << c.text << " line " << i;
            widest = std::max(widest, body.Width(c.lines[i]));
        }
        // The measured width is the widest line, never more than the maximum, plus the usual extra
        // pixel.
        EXPECT_EQ(size.cx, std::min(widest, c.maxWidth) + 1) << c.text;
        EXPECT_EQ(size.cy, static_cast<int>(c.lines.size()) * body.tm.tmHeight + 1) << c.text;
    }
}

// The pieces an over-wide word is split into: as many characters as fit,
// at least one.
std::vector<std::string> SplitWord(FontDC& font, const std::string& word, int width)
{
    // Greedy: a piece grows while the next longer prefix still fits. The first character is always
    // taken, so with a width of 1 each character is its own piece.
    std::vector<std::string> pieces;
    std::string rest = word;
    while (!rest.empty()) {
        size_t n = 1;
        while (n < rest.size() && font.Width(rest.substr(0, n + 1)) <= width)
            ++n;
        pieces.push_back(rest.substr(0, n));
        rest = rest.substr(n);
    }
    return pieces;
}

TEST(HtmlWrap, AWordWiderThanTheBoxIsSplitBetweenCharacters)
{
    FontDC body(BodySize());
    const std::string word = "WWWWWWWWWWWWMMMMMMMMiiii";
    // The widths cover 1 pixel, just over two W's and exactly five W's, so pieces of one, two and
    // several characters all occur.
    for (int maxWidth : { 1, body.Width("WW") + 1, body.Width("WWWWW") }) {
        LayoutRenderer r;
        r.SetMaxWidth(maxWidth);
        const SIZE size = MeasureOn(r, word.c_str());
        const auto pieces = SplitWord(body, word, maxWidth);
        ASSERT_EQ(r.LineCount(), static_cast<int>(pieces.size())) << maxWidth;
        for (size_t i = 0; i < pieces.size(); ++i)
            EXPECT_EQ(r.Lines()[i].nWidth, body.Width(pieces[i])) << maxWidth << " piece " << i;
        EXPECT_LE(size.cx, maxWidth + 1) << "the measured width never exceeds the maximum";
    }
}

// Measures and draws the text into a canvas of the measured size (or of
// the width given), recording the hot areas of its links.
struct Drawn {
    // Measures on a throwaway DC, then draws into a canvas of the given width or, for 0, the
    // measured width. Each side is at least one pixel, so an empty measure still gets a canvas.
    explicit Drawn(LayoutRenderer& r, const char* text, int width = 0)
    {
        HDC dc = CreateCompatibleDC(nullptr);
        r.Measure(dc, text, &size);
        DeleteDC(dc);
        const int w = width ? width : std::max<int>(size.cx, 1);
        canvas.reset(new DibCanvas(w, std::max<int>(size.cy, 1)));
        // Kept so a test can read the available width and draw again into the same rectangle.
        rect = RECT { 0, 0, w, std::max<int>(size.cy, 1) };
        r.Draw(canvas->dc, &rect);
        areas = Areas(r);
    }
    SIZE size;
    RECT rect;
    std::unique_ptr<DibCanvas> canvas;
    std::vector<RECT> areas;
};

// No width is passed to Drawn, so the available width is the measured width. Each piece's area
// must sit at (available - w) / 2 when centred, or at available - w when right-aligned, with its
// top at i line heights.
TEST(HtmlWrap, ACentredWordWiderThanTheBoxIsDrawnOnTheLinesItWasMeasuredOn)
{
    FontDC body(BodySize());
    const std::string word = "WWWWWWWWWWWWMMMMMMMMiiii";
    for (const char* align : { "center", "right" }) {
        for (int maxWidth : { body.Width("WWW") + 2, body.Width("WWWWW") - 1 }) {
            SCOPED_TRACE(std::string(align) + " " + std::to_string(maxWidth));
            LayoutRenderer r;
            r.SetMaxWidth(maxWidth);
            const std::string text = std::string("<") + align + "><a>" + word + "</a></" + align + ">";
            Drawn drawn(r, text.c_str());
            const auto pieces = SplitWord(body, word, maxWidth);
            ASSERT_EQ(r.LineCount(), static_cast<int>(pieces.size()));
            // One area per measured line, each at its line's place.
            ASSERT_EQ(drawn.areas.size(), pieces.size());
            const int available = drawn.rect.right;
            for (size_t i = 0; i < pieces.size(); ++i) {
                const int w = body.Width(pieces[i]);
                const int left = align[0] == 'c' ? (available - w) / 2 : available - w;
                EXPECT_EQ(drawn.areas[i].left, left) << i;
                EXPECT_EQ(drawn.areas[i].right, left + w) << i;
                EXPECT_EQ(drawn.areas[i].top, static_cast<int>(i) * body.tm.tmHeight) << i;
            }
        }
    }
}

// A 200-pixel box. In "<a>abc</a><center><br>", centring starts after the line's last text, so the
// line stays left. A lone justified line is also a last line and is not stretched.
TEST(HtmlAlign, LinesTakeTheAlignmentOfTheirLastContent)
{
    FontDC body(BodySize());
    const int box = 200;
    const int abc = body.Width("abc");
    struct Case {
        const char* text;
        int left;
    } cases[] = {
        { "<a>abc</a>", 0 },
        { "<center><a>abc</a></center>", (box - abc) / 2 },
        { "<right><a>abc</a></right>", box - abc },
        { "<a>abc</a><center><br>", 0 }, // the alignment at the line's last text
        { "<justify><a>abc</a></justify>", 0 },
    };
    for (const Case& c : cases) {
        LayoutRenderer r;
        Drawn drawn(r, c.text, box);
        ASSERT_EQ(drawn.areas.size(), 1u) << c.text;
        EXPECT_EQ(drawn.areas[0].left, c.left) << c.text;
        EXPECT_EQ(drawn.areas[0].right, c.left + abc) << c.text;
    }
}

// The maximum width comes from the body font, but "c dddd" is bold, so the tests do not assume
// where lines break. They only require that every line but the last fills 0 to maxWidth exactly.
TEST(HtmlAlign, JustifiedLinesFillTheBoxExactlyButTheLast)
{
    FontDC body(BodySize());
    FontDC bold(BodySize(), 800);
    const char* text = "<justify><a>aaa bb <b>c dddd</b> ee f ggg hh i jjjj kk llll m nnn oo pppp q</a></justify>";
    const int maxWidth = body.Width("aaa bb c dddd ee");
    LayoutRenderer r;
    r.SetMaxWidth(maxWidth);
    Drawn drawn(r, text, maxWidth);
    ASSERT_GE(r.LineCount(), 3);
    const int lines = r.LineCount();
    int top = 0;
    for (int line = 0; line < lines; ++line) {
        const int bottom = top + r.Lines()[line].nHeight;
        // If no area falls in a line's band, left stays INT_MAX and the check below fails.
        int left = INT_MAX, right = 0;
        // An area belongs to a line when its top lies in that line's band of nHeight pixels,
        // counted down from the previous lines.
        for (const RECT& a : drawn.areas)
            if (a.top >= top && a.top < bottom) {
                left = std::min<int>(left, a.left);
                right = std::max<int>(right, a.right);
            }
        EXPECT_EQ(left, 0) << line;
        if (line + 1 < lines) {
            EXPECT_EQ(right, maxWidth) << "stretched line " << line;
            EXPECT_EQ(r.Lines()[line].bStretch, 1) << line;
        } else {
            EXPECT_EQ(right, r.Lines()[line].nWidth) << "the last line keeps its natural width";
        }
        top = bottom;
    }
}

// Tab stops are multiples of 32 from the box's left edge. A count of 0 acts as one stop. After
// text of width wide, the next stop is strictly past it: for example, 90 gives 96 and 64 gives 96.
// The assertion keeps the wide case past the first stop.
TEST(HtmlTabs, StopsEveryThirtyTwoPixelsFromTheBoxEdge)
{
    FontDC body(BodySize());
    const int wide = body.Width("abcdefghijklm");
    ASSERT_GT(wide, 32);
    struct Case {
        const char* text;
        int left; // of the second area
    } cases[] = {
        { "<a>a</a><t><a>b</a>", 32 },
        { "<a>a</a>\t<a>b</a>", 32 },
        { "<a></a><t=2><a>b</a>", 64 },
        { "<a></a><t=0><a>b</a>", 32 },
        { "<a>a</a><t=2><a>b</a>", 64 },
        { "<a>abcdefghijklm</a><t><a>b</a>", (wide / 32 + 1) * 32 },
    };
    for (const Case& c : cases) {
        LayoutRenderer r;
        Drawn drawn(r, c.text, 300);
        ASSERT_FALSE(drawn.areas.empty()) << c.text;
        EXPECT_EQ(drawn.areas.back().left, c.left) << c.text;
    }
}

// A rule's line is its thickness plus 8, so the default rule gives 9 with its middle row at 4. For
// 50% of 200, exactly 100 pixels are expected. For size=4 and 10%, 20 pixels grow to at most 22
// through the pen's round ends.
TEST(HtmlRules, WidthsThicknessAndTheirLine)
{
    const int box = 200;
    struct Case {
        const char* text;
        int height; // of its line: thickness + 8
        int row; // the rule's middle row
        int shortest, longest; // pixels of the rule colour on that row
        COLORREF color;
    } cases[] = {
        { "<hr>", 9, 4, box, box, 0x000000 }, { "<hr width=50%>", 9, 4, 100, 100, 0x000000 },
        { "<hr width=30 color=red>", 9, 4, 30, 30, 0x0000FF },
        { "<hr size=4 width=10%>", 12, 6, 20, 22, 0x000000 }, // a wide pen's round end
    };
    for (const Case& c : cases) {
        LayoutRenderer r;
        Drawn drawn(r, c.text, box);
        // A COLORREF holds 0x00BBGGRR while a canvas pixel reads 0x00RRGGBB, so red and blue swap:
        // 0x0000FF becomes 0xFF0000.
        const DWORD pixel = ((c.color & 0xFF) << 16) | (c.color & 0xFF00) | ((c.color >> 16) & 0xFF);
        int length = 0;
        for (int x = 0; x < box; ++x)
            length += (drawn.canvas->At(x, c.row) & 0xFFFFFF) == pixel;
        EXPECT_GE(length, c.shortest) << c.text;
        EXPECT_LE(length, c.longest) << c.text;
        ASSERT_EQ(r.LineCount(), 1) << c.text;
        EXPECT_EQ(r.Lines()[0].nHeight, c.height) << c.text;
    }

    // A percentage rule counts one pixel when measured; a centred line
    // holding it is centred by its drawn width.
    FontDC body(BodySize());
    LayoutRenderer r;
    Drawn drawn(r, "<center><hr width=50%><a>x</a></center>", box);
    ASSERT_EQ(r.LineCount(), 1);
    EXPECT_EQ(r.Lines()[0].nWidth, 1 + body.Width("x"));
    EXPECT_EQ(r.Lines()[0].nPercent, 50);
    const int w = 1 + body.Width("x") + MulDiv(box, 50, 100);
    ASSERT_EQ(drawn.areas.size(), 1u);
    EXPECT_EQ(drawn.areas[0].left, (box - w) / 2 + MulDiv(box, 50, 100));
}

// The line's width keeps the trailing spaces, but the run's area and its opaque red background
// stop after "abc".
TEST(HtmlDraw, RunsEndingALineLoseTheirTrailingSpaces)
{
    FontDC body(BodySize());
    LayoutRenderer r;
    Drawn drawn(r, "<a><font bkgnd=red>abc   </font></a><br>x", 200);
    ASSERT_EQ(drawn.areas.size(), 1u);
    EXPECT_EQ(drawn.areas[0].right - drawn.areas[0].left, body.Width("abc"));
    EXPECT_EQ(r.Lines()[0].nWidth, body.Width("abc   "));
    // The opaque background covers the text and not the spaces.
    for (int y = 0; y < body.tm.tmHeight; ++y)
        for (int x = body.Width("abc"); x < 200; ++x)
            ASSERT_NE(drawn.canvas->At(x, y) & 0xFFFFFF, 0xFF0000u) << x << "," << y;
    // Red as COLORREF reads as 0xFF0000 in the canvas, so the top-left pixel shows the background
    // was drawn.
    EXPECT_EQ(drawn.canvas->At(0, 0) & 0xFFFFFF, 0xFF0000u);
}

// Looks at four rows around the top of the second line, with x from 2 to 19. A row counts only if
// all 18 pixels are black. An overline gives one such row, bold with overline two, and plain text
// none.
TEST(HtmlDraw, OverlineAlongTheTopOfTheRun)
{
    FontDC body(BodySize());
    const int line = body.tm.tmHeight;
    struct Case {
        const char* text;
        int rows; // full rows of black at the top edge of the run
    } cases[] = {
        { "a<br><font style=o>xxx</font>", 1 },
        { "a<br><font style=bo>xxx</font>", 2 },
        { "a<br>xxx", 0 },
    };
    for (const Case& c : cases) {
        LayoutRenderer r;
        Drawn drawn(r, c.text, 100);
        int rows = 0;
        for (int y = line - 2; y <= line + 1; ++y) {
            int black = 0;
            for (int x = 2; x < 20; ++x)
                black += (drawn.canvas->At(x, y) & 0xFFFFFF) == 0;
            rows += black == 18;
        }
        EXPECT_EQ(rows, c.rows) << c.text;
    }
}

// The first link's plain and bold parts make two areas sharing link id 0, and its href arrives
// with "&amp;" decoded. " c " lies outside any link, so the msg link's area follows it with id 1.
TEST(HtmlDraw, HotAreasOfLinksInDrawingOrder)
{
    FontDC body(BodySize());
    FontDC bold(BodySize(), 800);
    LayoutRenderer r;
    Drawn drawn(r, "<a href='x&amp;y'>a<b>b</b></a> c <a msg=m>d</a>", 200);
    const auto& areas = r.HotAreas();
    ASSERT_EQ(areas.size(), 3u);
    EXPECT_EQ(areas[0].nLinkKind, PPHTML_LINK_HREF);
    EXPECT_STREQ(areas[0].strLinkText, "x&y");
    EXPECT_EQ(areas[0].nLinkId, 0);
    EXPECT_EQ(areas[1].nLinkId, 0);
    EXPECT_EQ(areas[1].rcArea.left, body.Width("a"));
    EXPECT_EQ(areas[1].rcArea.right, body.Width("a") + bold.Width("b"));
    EXPECT_EQ(areas[2].nLinkKind, PPHTML_LINK_MSG);
    EXPECT_STREQ(areas[2].strLinkText, "m");
    EXPECT_EQ(areas[2].nLinkId, 1);
    EXPECT_EQ(areas[2].rcArea.left, body.Width("a") + bold.Width("b") + body.Width(" c "));

    // Another drawing pass appends the same areas; a measure starts afresh.
    RECT rc = drawn.rect;
    r.Draw(drawn.canvas->dc, &rc);
    ASSERT_EQ(r.HotAreas().size(), 6u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(memcmp(&r.HotAreas()[i].rcArea, &r.HotAreas()[i + 3].rcArea, sizeof(RECT)), 0) << i;
    MeasureOn(r, "<a>z</a>");
    EXPECT_TRUE(r.HotAreas().empty());
}

// Class styles set with SetTextStyle reach the measured width: capitalize turns "hELLO wide world"
// into "Hello Wide World", and uppercase turns "abc" into "ABC".
TEST(HtmlDraw, TransformsAndClassStylesReachTheText)
{
    FontDC body(BodySize());
    LayoutRenderer r;
    r.SetTextStyle(".up", "text-transform: capitalize");
    EXPECT_EQ(MeasureOn(r, "<span class=up>hELLO wide world</span>").cx, body.Width("Hello Wide World") + 1);
    r.SetTextStyle(".up", "text-transform: uppercase");
    EXPECT_EQ(MeasureOn(r, "<span class=up>abc</span>").cx, body.Width("ABC") + 1);
}

// After a draw that changes colour, background and font, the text colour, background colour,
// background mode and selected font must all be back as set here.
TEST(HtmlDraw, LeavesTheDeviceContextAsItFoundIt)
{
    DibCanvas canvas(100, 40);
    SetTextColor(canvas.dc, RGB(1, 2, 3));
    SetBkColor(canvas.dc, RGB(4, 5, 6));
    SetBkMode(canvas.dc, OPAQUE);
    HGDIOBJ font = GetCurrentObject(canvas.dc, OBJ_FONT);
    LayoutRenderer r;
    SIZE size;
    r.Measure(canvas.dc, "<font color=red bkgnd=blue face=Arial size=20>x</font><b>y</b>", &size);
    RECT rc = { 0, 0, 100, 40 };
    r.Draw(canvas.dc, &rc);
    EXPECT_EQ(GetTextColor(canvas.dc), RGB(1, 2, 3));
    EXPECT_EQ(GetBkColor(canvas.dc), RGB(4, 5, 6));
    EXPECT_EQ(GetBkMode(canvas.dc), OPAQUE);
    EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_FONT), font);
    EXPECT_LT(canvas.Count(0xFFFFFF), 100 * 40) << "something was drawn";
}

// Outside a pass, em and ex come from the screen DC's current font: em is tmHeight and ex is the
// height of "x". For example, a tmHeight of 16 makes "2em" 32.
TEST(HtmlLengths, FontRelativeUnitsOutsideAPass)
{
    HDC screen = GetDC(nullptr);
    TEXTMETRICA tm;
    memset(&tm, 0, sizeof tm);
    GetTextMetricsA(screen, &tm);
    SIZE x = { 0, 0 };
    GetTextExtentPoint32A(screen, "x", 1, &x);
    ReleaseDC(nullptr, screen);
    ASSERT_GT(tm.tmHeight, 0);
    TestRenderer r;
    EXPECT_EQ(r.ParseLength("2em", 0, FALSE), 2 * tm.tmHeight);
    EXPECT_EQ(r.ParseLength("3ex", 0, FALSE), 3 * x.cy);
}

} // namespace
