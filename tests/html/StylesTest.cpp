// Style records, the class-style sheet, declarations, and the two value
// languages (lengths and colours).
#include <string>

#include "RendererTestUtil.h"

namespace
{

// A new renderer holds this sheet, and SetCssStyles(nullptr) restores it. GetCssStyles must return
// it byte for byte, CR LF line ends included.
const char kDefaultSheet[] = "body {font-size: 10pt; color:black; font-family:Verdana}\r\n"
                             "p {font-size: 10pt; color:black; font-family:Verdana; font-weight:bold}\r\n"
                             "h1 {font-size: 14pt; color:black; font-family:Verdana; font-weight:bold}\r\n"
                             "h2 {font-size: 13pt; color:#ff9900; font-family:Verdana; font-weight:bold}\r\n"
                             "h3 {font-size: 12pt; color:#ff9900; font-family:Arial; font-weight:bold}\r\n"
                             "h4 {font-size: 10pt; color:black; font-family:Verdana; font-weight:bold}\r\n"
                             "h5 {font-size: 9pt; color:#ff9900; font-family:Verdana; font-weight:bold}\r\n"
                             "h6 {font-size: 65%; color:#626262; font-family:Verdana; font-weight:normal}\r\n"
                             "pre {font-size: 9pt; font-family:\"Courier\"; background-color:#fbedbb}\r\n"
                             "code {color:#990000; font-family:Arial}\r\n"
                             "a:link {text-decoration:none; color:blue}\r\n"
                             "a:hover {text-decoration:underline; color:blue}\r\n"
                             "sub {font-size:65%; vertical-align:bottom}\r\n"
                             "sup {font-size:65%; vertical-align:top}\r\n"
                             "big {font-size:125%}\r\n"
                             "small {font-size:75%}\r\n"
                             ".cpp-comment {color:green; font-style:italic}\r\n";

std::string Fixture(const char* name)
{
    // Joins the fixture directory macro with its version subfolder.
    return std::string(TORVANE_FIXTURES) + "/version/" + name;
}

// Points at the screen's DPI: a size given in points, as a cell height.
int Points(int pt)
{
    // Integer division truncates, so at 96 dpi Points(10) is 960/72 = 13.
    return pt * ScreenDpi() / 72;
}

TEST(HtmlStyle, DefaultRecordHoldsTheResetValues)
{
    PPHTML_STYLE s;
    EXPECT_STREQ(s.strName, "");
    EXPECT_EQ(s.nFontSize, 16);
    EXPECT_EQ(s.nWeight, 400);
    EXPECT_EQ(s.bItalic + s.bUnderline + s.bStrikeout + s.bOverline, 0);
    EXPECT_STREQ(s.strFamily, "Verdana");
    EXPECT_EQ(s.clrText, 0x000000u);
    EXPECT_EQ(s.clrBack, 0xFFFFFFu);
    EXPECT_EQ(s.clrBorderLight, 0x000000u);
    EXPECT_EQ(s.clrBorderDark, 0x000000u);
    EXPECT_EQ(s.clrBackMiddle, 0xFFFFFFu);
    EXPECT_EQ(s.clrBackEnd, 0xFFFFFFu);
    EXPECT_EQ(s.nBackMode, TRANSPARENT);
    EXPECT_EQ(s.nBackEffect, PPEFFECT_TRANSPARENT);
    EXPECT_STREQ(s.strBackImage, "");
    EXPECT_EQ(s.nAlign, 0);
    EXPECT_EQ(s.nVAlign, 3);
    EXPECT_EQ(s.nBorderStyle, PPBORDER_NONE);
    EXPECT_EQ(s.nBorderWidth, 0);
    EXPECT_EQ(s.nWidth, 0);
    EXPECT_EQ(s.nHeight, 0);
    EXPECT_EQ(s.nTextTransform, 0);
    EXPECT_EQ(s.nCellPadding, 2);
    EXPECT_EQ(s.nCellSpacing, 0);
    EXPECT_EQ(s.nLinkKind, PPHTML_LINK_NONE);
    EXPECT_STREQ(s.strLinkText, "");

    // The reset leaves a cell's explicit size alone.
    s.nWidth = 40;
    s.nHeight = 30;
    s.nWeight = 700;
    s.strName = "b";
    // ResetStyle is static, so it needs no renderer. It restores the weight and name but keeps
    // nWidth and nHeight.
    TestRenderer::ResetStyle(s);
    EXPECT_EQ(s.nWeight, 400);
    EXPECT_STREQ(s.strName, "");
    EXPECT_EQ(s.nWidth, 40);
    EXPECT_EQ(s.nHeight, 30);
}

TEST(HtmlColors, ValuesByHexNumberAndName)
{
    TestRenderer r;
    // x marks the default: every case that expects x shows that ParseColor returned its second
    // argument unchanged.
    const COLORREF x = 0x123456;
    struct Case {
        const char* value;
        COLORREF expected;
    } cases[] = {
        { "#ff9900", 0x0099FF },
        { "#FF9900", 0x0099FF },
        { "#ff990", x }, // not seven characters
        { "#ff99000", x },
        { "#ff99zz", 0 }, // read as "zz99ff": stops at once
        { "#zz9900", 0x0099 }, // read as "0099zz"
        { "255", 0x0000FF },
        { "0xff0000", 0xFF0000 },
        { "010", 8 },
        { "", x },
        { "red", 0x0000FF },
        { "Red", x }, // names are matched as written
        { "gold", 0x00D7FF },
        { "brown", 0x2A2AA5 },
        { "navy", 0x800000 },
        { "darkseagreen", 0x8BBC8F },
        { "lightgrey", 0xD3D3D3 },
        { "lightgray", x }, // of the alternative spellings only lightgrey
        { "grey", x },
        { "yellowgreen", 0x32CD9A },
        { "aliceblue", 0xFFF8F0 },
    };
    // A '#' value must have exactly seven characters. Its digits are read in the order the case
    // notes show, stopping at the first non-hex digit. A numeric string is read as a C number, so
    // "010" is octal 8. Any other string is looked up by its exact name.
    for (const Case& c : cases)
        EXPECT_EQ(r.ParseColor(c.value, x), c.expected) << c.value;
}

TEST(HtmlColors, TableHoldsTheCssNamesAndTheSystemColours)
{
    TestRenderer r;
    // The 168 entries include the CSS colour names and the system colour names checked below.
    EXPECT_EQ(r.ColorCount(), 168u);
    struct Case {
        const char* name;
        int index;
    } system[] = {
        { "activeborder", COLOR_ACTIVEBORDER },
        { "background", COLOR_BACKGROUND },
        { "buttonface", COLOR_BTNFACE },
        { "infobackground", COLOR_INFOBK },
        { "infotext", COLOR_INFOTEXT },
        { "threeddarkshadow", COLOR_3DDKSHADOW },
        { "threedlightshadow", COLOR_3DLIGHT },
        { "windowtext", COLOR_WINDOWTEXT },
        { "scrollbar", COLOR_SCROLLBAR },
    };
    // Each system name must give what GetSysColor returns for its index when the test runs. No
    // COLORREF from GetSysColor has 0x01 in its high byte, so a missed lookup cannot pass by
    // chance.
    for (const Case& c : system)
        EXPECT_EQ(r.LookupColorName(c.name, 0x01020304), GetSysColor(c.index)) << c.name;
    EXPECT_EQ(r.LookupColorName("nosuchcolour", 0x01020304), 0x01020304u);
}

TEST(HtmlLengths, PercentagesUnitsNumbersAndTheSizeTable)
{
    TestRenderer r;
    const int dpi = ScreenDpi();
    struct Case {
        const char* value;
        int current;
        BOOL sizeTable;
        int expected;
    } cases[] = {
        { "", 5, FALSE, 5 },
        { "50%", 14, FALSE, 7 },
        { "-50%", 14, FALSE, -7 },
        { "33%", 10, FALSE, 3 }, // MulDiv rounds 3.3 to 3
        { "35%", 10, FALSE, 4 }, // and 3.5 away from zero
        { "-3px", 0, FALSE, 3 }, // a sign counts by its magnitude
        { "+12px", 0, TRUE, 12 },
        { "3", 0, TRUE, 12 },
        { "8", 0, TRUE, 8 },
        { "3", 0, FALSE, 3 },
        { "7", 0, TRUE, 36 },
        { "1", 0, TRUE, 8 },
        { "0", 0, TRUE, 0 },
        { "0x10", 0, TRUE, 16 },
        { "010", 0, TRUE, 8 },
        { "-2", 0, TRUE, 10 },
        { "abc", 5, FALSE, 0 },
        { "12zz", 5, FALSE, 12 },
        { "10pt", 0, FALSE, 10 * dpi / 72 },
        { "1in", 0, FALSE, dpi },
        { "2cm", 0, FALSE, static_cast<int>(2 * dpi * 0.39370078740157477) },
        { "25mm", 0, FALSE, static_cast<int>(25 * dpi * 0.03937007874015748) },
        { "12pc", 0, FALSE, 12 * dpi / 6 },
        { "-10pt", 0, FALSE, 10 * dpi / 72 },
    };
    // Percentages scale current through MulDiv with rounding. A sign counts by its magnitude for
    // units. With the size table, 1, 3 and 7 give 8, 12 and 36, while 8, and "010" read as octal
    // 8, pass through unchanged. An unreadable start gives 0, and trailing junk after a number is
    // dropped. Points, inches, centimetres, millimetres and picas convert at the screen's dpi.
    for (const Case& c : cases)
        EXPECT_EQ(r.ParseLength(c.value, c.current, c.sizeTable), c.expected) << c.value;
    // 10pt gives the truncated 960/72 = 13 with the size table too, so units skip the table. The
    // exact number holds only on a 96-dpi screen.
    if (dpi == 96) {
        EXPECT_EQ(r.ParseLength("10pt", 0, TRUE), 13);
    }
}

TEST(HtmlDeclarations, PropertiesAndTheirKeywords)
{
    TestRenderer r;
    struct Case {
        const char* declarations;
        void (*prepare)(PPHTML_STYLE&);
        bool (*check)(const PPHTML_STYLE&);
    };
    // none has no captures, so it converts to the prepare pointer for cases that start from the
    // default record.
    auto none = [](PPHTML_STYLE&) {};
    // prepare lets a check show what a declaration overwrites and what it leaves alone. An unknown
    // weight word gives 0, an empty weight gives 400, an unknown style word leaves italic
    // unchanged, and an empty family keeps Verdana. Property names match in any case, and values
    // are lowered, so "Red" works here and Arial is stored as arial.
    const Case cases[] = {
        { "font-weight: 650", none, [](const PPHTML_STYLE& s) { return s.nWeight == 650; } },
        { "font-weight: heavy", none, [](const PPHTML_STYLE& s) { return s.nWeight == 0; } },
        { "font-weight: bolder", none, [](const PPHTML_STYLE& s) { return s.nWeight == 900; } },
        { "font-weight: lighter", none, [](const PPHTML_STYLE& s) { return s.nWeight == 100; } },
        { "font-weight:", [](PPHTML_STYLE& s) { s.nWeight = 700; },
            [](const PPHTML_STYLE& s) { return s.nWeight == 400; } },
        { "font-style: oblique", none, [](const PPHTML_STYLE& s) { return s.bItalic == 1; } },
        { "font-style: slanted", [](PPHTML_STYLE& s) { s.bItalic = 1; },
            [](const PPHTML_STYLE& s) { return s.bItalic == 1; } },
        { "font-size: 5", none, [](const PPHTML_STYLE& s) { return s.nFontSize == 18; } },
        { "font-size: 50%", none, [](const PPHTML_STYLE& s) { return s.nFontSize == 8; } },
        { "font-family: Arial", none, [](const PPHTML_STYLE& s) { return s.strFamily == "arial"; } },
        { "font-family:", none, [](const PPHTML_STYLE& s) { return s.strFamily == "Verdana"; } },
        { "color: Red", none, [](const PPHTML_STYLE& s) { return s.clrText == 0x0000FF; } },
        { "COLOR: #00FF00", none, [](const PPHTML_STYLE& s) { return s.clrText == 0x00FF00; } },
        { "background-color: #102030", none,
            [](const PPHTML_STYLE& s) { return s.nBackMode == OPAQUE && s.clrBack == 0x302010; } },
        { "background-color: transparent", [](PPHTML_STYLE& s) { s.nBackMode = OPAQUE; },
            [](const PPHTML_STYLE& s) { return s.nBackMode == TRANSPARENT && s.clrBack == 0xFFFFFF; } },
        { "text-align: right", none, [](const PPHTML_STYLE& s) { return s.nAlign == 2; } },
        { "text-align: justify", [](PPHTML_STYLE& s) { s.nAlign = 1; },
            [](const PPHTML_STYLE& s) { return s.nAlign == 1; } },
        { "text-transform: capitalize", none, [](const PPHTML_STYLE& s) { return s.nTextTransform == 3; } },
        { "text-decoration: underline overline", none,
            [](const PPHTML_STYLE& s) { return s.bUnderline && s.bOverline && !s.bStrikeout; } },
        { "text-decoration: line-through,overline", none,
            [](const PPHTML_STYLE& s) { return !s.bUnderline && s.bOverline && s.bStrikeout; } },
        { "text-decoration: underline none", none,
            [](const PPHTML_STYLE& s) { return !s.bUnderline && !s.bOverline && !s.bStrikeout; } },
        { "text-decoration:", [](PPHTML_STYLE& s) { s.bUnderline = s.bStrikeout = s.bOverline = 1; },
            [](const PPHTML_STYLE& s) { return !s.bUnderline && !s.bOverline && !s.bStrikeout; } },
        { "vertical-align: vcenter", none, [](const PPHTML_STYLE& s) { return s.nVAlign == 1; } },
        { "vertical-align: sideways", none, [](const PPHTML_STYLE& s) { return s.nVAlign == 3; } },
        { "border-color: navy", none,
            [](const PPHTML_STYLE& s) { return s.clrBorderLight == 0x800000 && s.clrBorderDark == 0x800000; } },
        { "border-width: thick", [](PPHTML_STYLE& s) { s.nBorderWidth = 4; },
            [](const PPHTML_STYLE& s) { return s.nBorderWidth == 5 && s.nBorderStyle == PPBORDER_SOLID; } },
        { "border-width: thick", [](PPHTML_STYLE& s) { s.nBorderStyle = PPBORDER_DASHED; },
            [](const PPHTML_STYLE& s) { return s.nBorderWidth == 0 && s.nBorderStyle == PPBORDER_NONE; } },
        { "border-width: thin", [](PPHTML_STYLE& s) { s.nBorderWidth = 4; },
            [](const PPHTML_STYLE& s) { return s.nBorderWidth == 3; } },
        { "size: 3", none,
            [](const PPHTML_STYLE& s) { return s.nBorderWidth == 3 && s.nBorderStyle == PPBORDER_SOLID; } },
        { "border-style: double", none,
            [](const PPHTML_STYLE& s) { return s.nBorderStyle == PPBORDER_DOUBLE && s.nBorderWidth == 1; } },
        { "border-style: none",
            [](PPHTML_STYLE& s) {
                // Style 1 with width 2 lets the check show that border-style: none clears the
                // style but keeps the width.
                s.nBorderStyle = 1;
                s.nBorderWidth = 2;
            },
            [](const PPHTML_STYLE& s) { return s.nBorderStyle == PPBORDER_NONE && s.nBorderWidth == 2; } },
        { "margin: 5", none, [](const PPHTML_STYLE& s) { return s.nCellPadding == 5 && s.nCellSpacing == 0; } },
        { "padding: 6", none, [](const PPHTML_STYLE& s) { return s.nCellSpacing == 6 && s.nCellPadding == 2; } },
        { "unknown: 1; color: blue", none, [](const PPHTML_STYLE& s) { return s.clrText == 0xFF0000; } },
        { "color red", none, [](const PPHTML_STYLE& s) { return s.clrText == 0; } },
    };
    // The border width words work from the width in force: thick turns 4 into solid 5, thin turns
    // 4 into 3, and thick on width 0 stays 0 and clears even a dashed style. text-align: justify
    // is not taken, although the <justify> tag gives 3. margin sets cell padding and padding sets
    // cell spacing. An unknown property does not stop the ones after it, and a declaration with no
    // ':' changes nothing.
    for (const Case& c : cases) {
        PPHTML_STYLE style;
        c.prepare(style);
        r.ApplyCssDeclarations(c.declarations, style);
        EXPECT_TRUE(c.check(style)) << c.declarations;
    }
}

TEST(HtmlDeclarations, ValuesEndAtTheirLastNonBlankUnlessQuoted)
{
    TestRenderer r;
    struct Case {
        const char* declarations;
        COLORREF color;
        const char* family;
    } cases[] = {
        { "color: red ;", 0x0000FF, "Verdana" },
        { "color: red   ", 0x0000FF, "Verdana" },
        { "color: red\r\n; font-family: Arial \t", 0x0000FF, "arial" },
        { "font-family: \"Times New Roman \"; color: lime", 0x00FF00, "times new roman " },
        { "font-family: Courier New ", 0, "courier new" },
    };
    // An unquoted value, even one with inner spaces, ends at its last non-blank, including a CR LF
    // before the ';'. A quoted family keeps its trailing space.
    for (const Case& c : cases) {
        PPHTML_STYLE style;
        r.ApplyCssDeclarations(c.declarations, style);
        EXPECT_EQ(style.clrText, c.color) << c.declarations;
        EXPECT_STREQ(style.strFamily, c.family) << c.declarations;
    }
    // A rule written over several lines, as style sheets usually are.
    r.SetCssStyles("h1 {\r\n  color: red\r\n}\r\n.note { font-weight: bold }");
    // A rule body may span lines, and a lookup key keeps its selector text, dot included.
    EXPECT_EQ(r.ClassStyle("h1").clrText, 0x0000FFu);
    EXPECT_EQ(r.ClassStyle(".note").nWeight, 700);
}

TEST(HtmlStyleSheet, DefaultSheetAndItsClasses)
{
    TestRenderer r;
    // The sheet text is kept exactly as given, next to the parsed table.
    EXPECT_STREQ(r.GetCssStyles(), kDefaultSheet);
    const std::vector<std::string> names { ".cpp-comment", "a:hover", "a:link", "big", "body", "code", "h1", "h2", "h3",
        "h4", "h5", "h6", "p", "pre", "small", "sub", "sup" };
    // The names come back sorted, with '.' before letters.
    EXPECT_EQ(r.ClassNames(), names);

    const PPHTML_STYLE body = r.ClassStyle("body");
    // 10pt converts at the screen's dpi, as Points does.
    EXPECT_EQ(body.nFontSize, Points(10));
    EXPECT_EQ(body.clrText, 0u);
    EXPECT_STREQ(body.strFamily, "verdana");
    // Class lookup ignores case, so "H2" finds h2, and #ff9900 comes out as 0x0099FF.
    const PPHTML_STYLE h2 = r.ClassStyle("H2");
    EXPECT_EQ(h2.clrText, 0x0099FFu);
    EXPECT_EQ(h2.nWeight, 700);
    const PPHTML_STYLE pre = r.ClassStyle("pre");
    // The quotes around Courier are dropped and the name is lowered.
    EXPECT_STREQ(pre.strFamily, "courier");
    EXPECT_EQ(pre.nBackMode, OPAQUE);
    EXPECT_EQ(pre.clrBack, 0xBBEDFBu);
    const PPHTML_STYLE comment = r.ClassStyle(".cpp-comment");
    EXPECT_EQ(comment.clrText, 0x008000u);
    EXPECT_EQ(comment.bItalic, 1);
    // ClassStyle starts from a default record, so the sheet's percentage scales that record's 16,
    // not the body size.
    const PPHTML_STYLE sub = r.ClassStyle("sub");
    EXPECT_EQ(sub.nFontSize, 10); // 65% of 16
    EXPECT_EQ(sub.nVAlign, 2);
    const PPHTML_STYLE hover = r.ClassStyle("a:hover");
    EXPECT_EQ(hover.bUnderline, 1);
    EXPECT_EQ(hover.clrText, 0xFF0000u);
}

TEST(HtmlStyleSheet, RulesReplaceTheTableWhole)
{
    TestRenderer r;
    // Keys are lower-cased, so the later "H1" rule replaces "h1" with blue 0xFF0000. GetCssStyles
    // still returns the sheet as written.
    r.SetCssStyles("h1 {color:red} H1 {color:blue}");
    EXPECT_EQ(r.ClassNames(), std::vector<std::string> { "h1" });
    EXPECT_EQ(r.ClassStyle("h1").clrText, 0xFF0000u);
    EXPECT_STREQ(r.GetCssStyles(), "h1 {color:red} H1 {color:blue}");

    // Selectors are whole tokens; empty rules and text without braces add nothing.
    r.SetCssStyles("h1, h2 {color:red} x {} y {  } .a:b{color:lime} junk");
    // Only the token just before '{' becomes a key: "h1, h2" gives "h1,", comma included. "x {}"
    // adds nothing, "y {  }" with blanks inside adds y, and "junk" without braces is ignored.
    EXPECT_EQ(r.ClassNames(), (std::vector<std::string> { ".a:b", "h1,", "y" }));
    EXPECT_EQ(r.ClassDeclarations(".a:b"), "color:lime");
    // Text without braces and an empty string both leave an empty table, and "" is kept as the
    // sheet text.
    r.SetCssStyles("no braces at all");
    EXPECT_TRUE(r.ClassNames().empty());
    r.SetCssStyles("");
    EXPECT_TRUE(r.ClassNames().empty());
    EXPECT_STREQ(r.GetCssStyles(), "");

    // Unlike "", nullptr brings back the default sheet and its 17 classes.
    r.SetCssStyles(nullptr);
    EXPECT_STREQ(r.GetCssStyles(), kDefaultSheet);
    EXPECT_EQ(r.ClassNames().size(), 17u);

    // SetTextStyle adds one class under its lower-cased name and keeps the declarations as given.
    r.SetTextStyle("Warning", "color: red; font-weight: bold");
    EXPECT_EQ(r.ClassDeclarations("warning"), "color: red; font-weight: bold");
    EXPECT_EQ(r.ClassStyle("WARNING").clrText, 0x0000FFu);
    // Rebuilding from the default sheet drops any class added with SetTextStyle.
    r.SetDefaultCssStyles();
    EXPECT_EQ(r.ClassDeclarations("warning"), "<none>");
}

TEST(HtmlStyleSheet, FromStringResources)
{
    TestRenderer r;
    const std::string dll = Fixture("full.dll");
    // A numeric id reads the sheet from the module's string table. Id 17 lies in the second
    // 16-string block. These strings hold no braces, so the table stays empty.
    r.SetCssStyles(1, dll.c_str());
    EXPECT_STREQ(r.GetCssStyles(), "first string");
    EXPECT_TRUE(r.ClassNames().empty());
    r.SetCssStyles(17, dll.c_str());
    EXPECT_STREQ(r.GetCssStyles(), "string in the second block");

    // An absent string gives an empty table, not the default sheet.
    struct Case {
        DWORD id;
        const char* dll;
    } absent[] = { { 5, dll.c_str() }, { 0, dll.c_str() }, { 1, "no-such-module.dll" }, { 1, nullptr } };
    for (const Case& c : absent) {
        r.SetDefaultCssStyles();
        r.SetCssStyles(c.id, c.dll);
        EXPECT_STREQ(r.GetCssStyles(), "") << c.id;
        EXPECT_TRUE(r.ClassNames().empty()) << c.id;
        // With no body class left, ClassStyle returns the record's default 16.
        EXPECT_EQ(r.ClassStyle("body").nFontSize, 16) << c.id;
    }
    // LoadDllString reads one string without touching the sheet. A null module path gives "", and
    // so does LoadResourceString(0).
    EXPECT_STREQ(r.LoadDllString(1, dll.c_str()), "first string");
    EXPECT_STREQ(r.LoadDllString(1, nullptr), "");
    EXPECT_STREQ(r.LoadResourceString(0), "");
}

} // namespace
