// Preparing the text, the tokenizer, tags and attributes, and the style
// stack that the style tags drive.
#include <string>
#include <utility>

#include "RendererTestUtil.h"

namespace
{

// What the text shows: its runs put together.
std::string Shown(const std::vector<TestRenderer::Piece>& pieces)
{
    // Joins the runs in order and drops the tags between them, so only the visible characters
    // remain for the WhatTheTextShows cases to compare.
    std::string text;
    for (const auto& piece : pieces)
        text += piece.text;
    return text;
}

// The tokens of a text: "run|tag" per step ("|" without a tag when the step
// read none).
std::vector<std::string> Tokens(const char* text)
{
    std::vector<std::string> tokens;
    const CString source(text);
    int pos = 0;
    CString run, tag;
    while (pos < source.GetLength()) {
        const BOOL bTag = TestRenderer::ReadToken(source, pos, run, tag);
        // Each step records the run before the tag, then the tag in angle brackets, so "a<b>c"
        // gives "a|<b>" then "c|"; a step that read no tag ends in a bare "|". The loop ends only
        // because ReadToken moves pos forward.
        tokens.push_back(std::string(run.GetString()) + (bTag ? "|<" + std::string(tag.GetString()) + ">" : "|"));
    }
    return tokens;
}

TEST(HtmlPrepare, EntitiesCarriageReturnsAndEscapes)
{
    TestRenderer r;
    // The expected bytes for entities such as &euro; belong to code page 1252, so the test stops
    // here on a machine with any other ANSI code page.
    ASSERT_EQ(GetACP(), 1252u);
    struct Case {
        const char* text;
        const char* prepared;
    } cases[] = {
        { "a&lt;b", "a<<b" },
        { "a&amp;lt;b", "a<<b" }, // &amp; first, then the &lt; it made
        { "&gt;&quot;&nbsp;&amp;", ">\" &" },
        { "&bull;&copy;&para;&pound;&iquest;&reg;&trade;", "\x95\xA9\xB6\xA3\xBF\xAE\x99" },
        { "5&euro;", "5\x80" }, // the euro sign of code page 1252
        { "&EURO;&unknown;", "&EURO;&unknown;" },
        { "<a href=\"x?a=1&amp;b=2\">", "<a href=\"x?a=1&b=2\">" },
        { "a\r\nb\tc", "a<br>b<t>c" },
        { "\r", "" },
    };
    // &amp; is replaced before the other entities, so "a&amp;lt;b" becomes "a&lt;b" and then
    // "a<<b". A prepared '<' is doubled so the tokenizer reads it as text. Entity names not known
    // in exactly that case stay as written. CR is dropped, LF becomes <br> and a tab becomes <t>.
    for (const Case& c : cases)
        EXPECT_EQ(r.Prepared(c.text), c.prepared) << c.text;
    // With escape sequences off, CR, LF and tab are removed instead of being turned into tags.
    r.EnableEscapeSequences(FALSE);
    EXPECT_EQ(r.Prepared("a\r\nb\tc"), "abc");
    // Called with no argument, EnableEscapeSequences turns them back on, and a lone LF again gives
    // <br>.
    r.EnableEscapeSequences();
    EXPECT_EQ(r.Prepared("a\nb"), "a<br>b");
}

TEST(HtmlTokens, RunsTagsAndLiteralBrackets)
{
    struct Case {
        const char* text;
        std::vector<std::string> tokens;
    } cases[] = {
        { "plain", { "plain|" } },
        { "a<b>c", { "a|<b>", "c|" } },
        { "a<<b", { "a<|", "b|" } },
        { "x<", { "x<|" } },
        { "a<b", { "a|", "b|" } }, // a '<' without '>' is dropped
        { "a<>b", { "a|", ">b|" } }, // "<>" is no tag; its '>' is text
        { "<b><i>", { "|<b>", "|<i>" } },
        { "<font color='a>b'>x", { "|<font color='a>", "b'>x|" } },
        { "<<<b>", { "<|", "|<b>" } },
    };
    // "<<" is a literal '<' and ends the run. A '<' at the very end is kept. A '<' with no later
    // '>' is dropped and what follows starts a new run. The first '>' closes a tag even inside
    // quotes, which is why the font case splits after "a>".
    for (const Case& c : cases)
        EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

TEST(HtmlTokens, TagNamesAndAttributeText)
{
    struct Case {
        const char* tag;
        const char* name;
        const char* attributes;
        BOOL closing;
    } cases[] = {
        { "br", "br", "", FALSE },
        { "br=2", "br", "=2", FALSE },
        { "br 3", "br", "3", FALSE },
        { "font   color=red size=3", "font", "color=red size=3", FALSE },
        { "/font", "font", "", TRUE },
        { "/br", "br", "", TRUE },
        { "br/", "br/", "", FALSE },
        { "", "", "", FALSE },
    };
    // The name ends at the first space or '='. An '=' stays at the front of the attribute text,
    // and the spaces before the attributes are dropped. A leading '/' sets closing and is cut from
    // the name, but a trailing '/' stays part of it.
    for (const Case& c : cases) {
        CString name, attributes;
        // Starting at 2, which is neither TRUE nor FALSE, proves that SplitTag writes the flag in
        // every case.
        BOOL closing = 2;
        TestRenderer::SplitTag(c.tag, name, attributes, closing);
        EXPECT_STREQ(name, c.name) << c.tag;
        EXPECT_STREQ(attributes, c.attributes) << c.tag;
        EXPECT_EQ(closing, c.closing) << c.tag;
    }
}

TEST(HtmlTokens, AttributesInTheOrderWritten)
{
    struct Case {
        const char* attributes;
        std::vector<std::pair<std::string, std::string>> expected;
    } cases[] = {
        { "face=Arial size=5 color=#ff0000", { { "face", "Arial" }, { "size", "5" }, { "color", "#ff0000" } } },
        { "a = 'x y' b=\"q\" c", { { "a", "x y" }, { "b", "q" }, { "c", "" } } },
        { "Href=X&Y", { { "Href", "X&Y" } } },
        { "flag other=1", { { "flag", "" }, { "other", "1" } } },
        { "v=\"unterminated", { { "v", "unterminated" } } },
        { "=2", { { "2", "" } } },
        { "face= size=3", { { "face", "size=3" } } }, // spaces after '=' are skipped
        { "  ", {} },
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::string>> read;
        const CString attributes(c.attributes);
        int pos = 0;
        CString name, value;
        // ReadAttribute advances pos and returns FALSE once nothing is left. Quotes are removed
        // from values, a bare name gets an empty value, an unterminated quote runs to the end, and
        // a lone leading '=' is skipped, so "=2" reads as the name "2".
        while (TestRenderer::ReadAttribute(attributes, pos, name, value))
            read.emplace_back(name.GetString(), value.GetString());
        EXPECT_EQ(read, c.expected) << c.attributes;
    }
}

TEST(HtmlTokens, CountsOfBreaksAndTabs)
{
    TestRenderer r;
    // Only the attribute text is read. No count gives 1, "=3" gives 3, a count after a space gives
    // 1, and the value parses as a C number, so "0x2" is 2.
    EXPECT_EQ(r.ParseCountOf("br"), 1);
    EXPECT_EQ(r.ParseCountOf("br=3"), 3);
    EXPECT_EQ(r.ParseCountOf("br 3"), 1);
    EXPECT_EQ(r.ParseCountOf("t=0x2"), 2);
}

TEST(HtmlStyleStack, ClosingTagsCloseOnlyTheTopLevel)
{
    TestRenderer r;
    // </b> does not close the <i> opened after it: "y" stays bold and italic
    // until </i>, after which only bold remains.
    auto pieces = r.Styled("<b><i>x</b>y</i>z");
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].style.nWeight, 800);
    EXPECT_EQ(pieces[0].style.bItalic, 1);
    EXPECT_EQ(pieces[1].style.nWeight, 800);
    EXPECT_EQ(pieces[1].style.bItalic, 1);
    EXPECT_EQ(pieces[2].style.nWeight, 800);
    EXPECT_EQ(pieces[2].style.bItalic, 0);

    // </em> ends the italic that <i> opened, and </strike> ends the strikeout that <s> opened.
    pieces = r.Styled("<i>x</em>y<s>z</strike>w");
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0].style.bItalic, 1);
    EXPECT_EQ(pieces[1].style.bItalic, 0);
    EXPECT_EQ(pieces[2].style.bStrikeout, 1);
    EXPECT_EQ(pieces[3].style.bStrikeout, 0);

    // <vcenter> sets 1 and </bottom> ends it, back to 3. <bottom> sets 2 and </middle> ends it,
    // back to 3.
    pieces = r.Styled("<vcenter>a</bottom>b<bottom>c</middle>d");
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0].style.nVAlign, 1);
    EXPECT_EQ(pieces[1].style.nVAlign, 3);
    EXPECT_EQ(pieces[2].style.nVAlign, 2);
    EXPECT_EQ(pieces[3].style.nVAlign, 3);

    // An opening that was never made is ignored when it closes: "x" keeps the body weight 400, and
    // the </b> inside <u> leaves "z" underlined.
    pieces = r.Styled("</b>x<u>y</b>z</u>w");
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0].style.nWeight, 400);
    EXPECT_EQ(pieces[2].style.bUnderline, 1) << "an unmatched closing tag changes nothing";
    EXPECT_EQ(pieces[3].style.bUnderline, 0);
}

TEST(HtmlStyleStack, StyleTagsAndWhatTheyChange)
{
    TestRenderer r;
    // Tags match only in lower case, so <B> leaves weight 400. A second <b> raises 800 to 900, but
    // a second <u> switches underline off again. Font sizes go through the size table, so size=5
    // gives 18. A colour name not in the table, such as Red, keeps the colour already in force.
    struct Case {
        const char* text;
        bool (*check)(const PPHTML_STYLE&);
    } cases[] = {
        { "<b>x", [](const PPHTML_STYLE& s) { return s.nWeight == 800; } },
        { "<b><b>x", [](const PPHTML_STYLE& s) { return s.nWeight == 900; } },
        { "<B>x", [](const PPHTML_STYLE& s) { return s.nWeight == 400; } },
        { "<u><u>x", [](const PPHTML_STYLE& s) { return s.bUnderline == 0; } },
        { "<font face=Arial size=5 color=#ff0000>x",
            [](const PPHTML_STYLE& s) {
                return s.strFamily == "Arial" && s.nFontSize == 18 && s.clrText == 0x0000FF;
            } },
        { "<font face=\"\" size=+12px color=Red>x",
            [](const PPHTML_STYLE& s) { return s.strFamily == "verdana" && s.nFontSize == 12 && s.clrText == 0; } },
        { "<font style=\"-b+u\">x", [](const PPHTML_STYLE& s) { return s.nWeight == 400 && s.bUnderline == 1; } },
        { "<font style=b-iu>x",
            [](const PPHTML_STYLE& s) { return s.nWeight == 700 && s.bItalic == 0 && s.bUnderline == 1; } },
        { "<i><font style=\"-x i o\">x", [](const PPHTML_STYLE& s) { return s.bItalic == 0 && s.bOverline == 1; } },
        { "<font weight=bold bkgnd=yellow>x",
            [](const PPHTML_STYLE& s) { return s.nWeight == 700 && s.nBackMode == OPAQUE && s.clrBack == 0x00FFFF; } },
        { "<font bkgnd=transparent>x", [](const PPHTML_STYLE& s) { return s.nBackMode == TRANSPARENT; } },
        { "<center>x", [](const PPHTML_STYLE& s) { return s.nAlign == 1; } },
        { "<justify>x", [](const PPHTML_STYLE& s) { return s.nAlign == 3; } },
        { "<right><left>x", [](const PPHTML_STYLE& s) { return s.nAlign == 0; } },
        { "<top>x", [](const PPHTML_STYLE& s) { return s.nVAlign == 0; } },
        { "<h2>x", [](const PPHTML_STYLE& s) { return s.clrText == 0x0099FF && s.nWeight == 700; } },
        { "<sup>x", [](const PPHTML_STYLE& s) { return s.nVAlign == 0; } },
        { "<span class=cpp-comment>x", [](const PPHTML_STYLE& s) { return s.clrText == 0x008000 && s.bItalic == 1; } },
        { "<span class=\"nosuch\">x", [](const PPHTML_STYLE& s) { return s.clrText == 0 && !s.bItalic; } },
        { "<a href=\"http://x/?a&amp;b\">x",
            [](const PPHTML_STYLE& s) {
                // The href arrives with &amp; already turned into '&' by PrepareText. The link
                // gets blue 0xFF0000 with no underline, matching the default a:link rule.
                return s.nLinkKind == PPHTML_LINK_HREF && s.strLinkText == "http://x/?a&b" && s.clrText == 0xFF0000
                    && !s.bUnderline;
            } },
        { "<a>x", [](const PPHTML_STYLE& s) { return s.nLinkKind == PPHTML_LINK_MSG && s.strLinkText.IsEmpty(); } },
        { "<a href=x msg=y>x",
            [](const PPHTML_STYLE& s) { return s.nLinkKind == PPHTML_LINK_MSG && s.strLinkText == "y"; } },
    };
    for (const Case& c : cases) {
        const auto pieces = r.Styled(c.text);
        ASSERT_EQ(pieces.size(), 1u) << c.text;
        EXPECT_EQ(pieces[0].text, "x") << c.text;
        EXPECT_TRUE(pieces[0].style.nFontSize > 0 && c.check(pieces[0].style)) << c.text;
    }

    // Percentages of the size in force: the body's.
    EXPECT_EQ(r.Styled("<sup>x")[0].style.nFontSize, MulDiv(r.ClassStyle("body").nFontSize, 65, 100));
    // <big> scales the body size by 125 percent through MulDiv, with the same rounding as the
    // <sup> check above.
    EXPECT_EQ(r.Styled("<big>x")[0].style.nFontSize, MulDiv(r.ClassStyle("body").nFontSize, 125, 100));

    // Closing restores everything the opening changed.
    const auto pieces = r.Styled("<span class=cpp-comment><font size=7 face=Arial>x</font></span>y");
    // The font's size 7 becomes 36 through the size table. After both tags close, "y" is back to
    // the body's size, family and black.
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].style.nFontSize, 36);
    EXPECT_EQ(pieces[1].style.nFontSize, r.ClassStyle("body").nFontSize);
    EXPECT_STREQ(pieces[1].style.strFamily, "verdana");
    EXPECT_EQ(pieces[1].style.clrText, 0u);
}

TEST(HtmlStyleStack, WhatTheTextShows)
{
    TestRenderer r;
    struct Case {
        const char* text;
        const char* shown;
    } cases[] = {
        { "a<<b", "a<b" },
        { "a&lt;b", "a<b" },
        { "x<", "x<" },
        { "a<b", "ab" },
        { "<B>x</B>", "x" },
        { "<nosuch attr=1>x</nosuch>", "x" },
        { "a&amp;b", "a&b" },
    };
    // Every tag is removed from what is shown, including unknown tags and <B>, which change no
    // style. Both "<<" and &lt; show as a single '<'.
    for (const Case& c : cases)
        EXPECT_EQ(Shown(r.Styled(c.text)), c.shown) << c.text;
}

} // namespace
