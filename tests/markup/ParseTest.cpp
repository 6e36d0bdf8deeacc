// The scanner and the repairing parser: structures built and entries written.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "MarkupInternals.h"
#include "markup/Scanner.h"

namespace
{

struct ParseCase {
    const char* text;
    bool wellFormed;
    const char* dump;
    const char* result;
};

TEST(MarkupParse, RepairsAndReports)
{
    // In the dump, each line gives a name, "@" offset, "+" span, the open and close tag sizes in
    // brackets and flags, indented two spaces per level. For "<a><b></a>", the end tag at 6 closes
    // a, so b stays unended with a span equal to its 3-byte open tag and offset2 7, one past the
    // end tag's start. At the end of the text, offset2 is the text length instead, as "<a>text"
    // gives 7. Entries appear in the order they are met, so "<A></a>" reports its lone end tag
    // before the unended A.
    const ParseCase cases[] = {
        { "<a><b></a>", false, "a @0 +10 [3,4] first\n  b @3 +3 [3,0] first unended\n",
            "<unended_start_tag tagname=\"b\" offset=\"3\" offset2=\"7\"/>" },
        { "<a>text", false, "a @0 +3 [3,0] first unended\n",
            "<unended_start_tag tagname=\"a\" offset=\"0\" offset2=\"7\"/>" },
        { "</x><a/>", false, "a @4 +4 [4,0] first\n", "<lone_end_tag tagname=\"x\" offset=\"0\"/>" },
        { "<?xml version='1.0'?><!DOCTYPE r [<!ELEMENT r ANY>]><r/>", true, "r @52 +4 [4,0] first\n", "" },
        { "<a b='>'/>", true, "a @0 +10 [10,0] first\n", "" },
        { "<a b=>", false, "a @0 +6 [6,0] first unended\n",
            "<unended_start_tag tagname=\"a\" offset=\"0\" offset2=\"6\"/>" },
        { "<a x=1/>", false, "a @0 +8 [8,0] first unended\n",
            "<unended_start_tag tagname=\"a\" offset=\"0\" offset2=\"8\"/>" },
        { "<a x='1'/>", true, "a @0 +10 [10,0] first\n", "" },
        { "<a />", true, "a @0 +5 [5,0] first\n", "" },
        { "hello", false, "", "<no_root_element/>" },
        { "<a/><b/>", false, "a @0 +4 [4,0] first\nb @4 +4 [4,0]\n", "<root_has_sibling/>" },
        { "", false, "", "" },
        { "<a><!x><!y></a>", false, "a @0 +15 [3,4] first\n",
            "<exclamation_tag_syntax offset=\"3\"/><exclamation_tag_syntax offset=\"7\"/>" },
        { "<a><b><c></b></a>", false, "a @0 +17 [3,4] first\n  b @3 +10 [3,4] first\n    c @6 +3 [3,0] first unended\n",
            "<unended_start_tag tagname=\"c\" offset=\"6\" offset2=\"10\"/>" },
        { "<a><b><c/></a>", false, "a @0 +14 [3,4] first\n  b @3 +3 [3,0] first unended\n  c @6 +4 [4,0]\n",
            "<unended_start_tag tagname=\"b\" offset=\"3\" offset2=\"11\"/>" },
        { "<A></a>", false, "A @0 +3 [3,0] first unended\n",
            "<lone_end_tag tagname=\"a\" offset=\"3\"/><unended_start_tag tagname=\"A\" offset=\"0\" offset2=\"7\"/>" },
        { "<a>< b></a>", false, "a @0 +11 [3,4] first\n", "<first_tag_syntax offset=\"3\"/>" },
        { "<a><!-x--></a>", false, "a @0 +14 [3,4] first\n", "<comment_tag_syntax offset=\"3\"/>" },
        { "<a><![X[y]]></a>", false, "a @0 +16 [3,4] first\n", "<cdata_section_syntax offset=\"3\"/>" },
        { "<!DOCTYPE r [<!Q>]><r/>", true, "r @19 +4 [4,0] first\n", "" },
        { "<r><!-- <x> --><![CDATA[<y>]]><?p <z>?></r>", true, "r @0 +43 [3,4] first\n", "" },
        { "<r><!-->x</r>", true, "r @0 +13 [3,4] first\n", "" },
        { "<r x=\"a>b\" y='c\"d'>t</r>", true, "r @0 +24 [19,4] first\n", "" },
    };
    // Each case is parsed from scratch, and CheckLinks then runs over the index it built, whatever
    // the well-formedness.
    for (const ParseCase& c : cases) {
        ExposedMarkup doc(c.text);
        EXPECT_EQ(doc.IsWellFormed(), c.wellFormed) << c.text;
        EXPECT_EQ(doc.Dump(), c.dump) << c.text;
        EXPECT_EQ(std::string(doc.GetResult()), c.result) << c.text;
        doc.CheckLinks();
    }
}

// Each text ends inside a construct that opens at offset 4, after a complete root, so the root
// entry stays as it was. A bare "<" is reported only as "tag", and the quoted value in the last
// case swallows its ">", which leaves the start tag open.
TEST(MarkupParse, UnterminatedConstructsNameTheirKind)
{
    struct Case {
        const char* text;
        const char* type;
        int offset;
    } cases[] = {
        { "<r/><a", "start_tag", 4 },
        { "<r/></a", "end_tag", 4 },
        { "<r/><![CDATA[x", "cdata_section", 4 },
        { "<r/><?pi x", "processing_instruction", 4 },
        { "<r/><!-- x", "comment", 4 },
        { "<r/><!DOCTYPE r [", "document_type", 4 },
        { "<r/><", "tag", 4 },
        { "<r/><a x='>", "start_tag", 4 },
    };
    for (const Case& c : cases) {
        ExposedMarkup doc(c.text);
        char expected[128];
        // The longest type name plus the fixed text and a small offset fits well within 128 bytes.
        snprintf(expected, sizeof expected, "<unterminated_tag_syntax type=\"%s\" offset=\"%d\"/>", c.type, c.offset);
        EXPECT_EQ(std::string(doc.GetResult()), expected) << c.text;
        EXPECT_FALSE(doc.IsWellFormed()) << c.text;
        EXPECT_EQ(doc.Dump(), "r @0 +4 [4,0] first\n") << c.text;
    }
}

// An instruction, comment or CDATA section ends the same wherever it stands,
// at the very start of the text as further on.
TEST(MarkupParse, ConstructsEndAlikeAtAnyOffset)
{
    // The prefixes cover an empty start, one space and a line break with indent, so a construct at
    // offset 0 is tested alongside one further on.
    for (const char* szConstruct : { "<?>", "<?x?>", "<!---->", "<!-->", "<![CDATA[]]>" }) {
        for (const char* szBefore : { "", " ", "\r\n  " }) {
            const std::string text = std::string(szBefore) + szConstruct + "<a/>";
            ExposedMarkup doc(text.c_str());
            EXPECT_TRUE(doc.IsWellFormed()) << text;
            EXPECT_EQ(doc.GetResult(), "") << text;
            char expected[64];
            // "<a/>" is always the last 4 bytes, so the expected offset is the text size minus 4;
            // for " " + "<?>" + "<a/>" that is 8 − 4 = 4.
            snprintf(expected, sizeof expected, "a @%d +4 [4,0] first\n", static_cast<int>(text.size()) - 4);
            EXPECT_EQ(doc.Dump(), expected) << text;
        }
    }
}

TEST(MarkupParse, IgnoreCaseClosesMismatchedCase)
{
    CMarkup folded(CMarkup::DocIgnoreCase);
    EXPECT_TRUE(folded.SetDoc("<A></a>"));
    EXPECT_TRUE(folded.GetResult().IsEmpty());
    // With case ignored, a lower-case search name finds the element written as "A".
    EXPECT_TRUE(folded.FindElem("a"));

    // Once a multibyte character matched, later letters must match exactly.
    CMarkup multibyte(CMarkup::DocIgnoreCase);
    EXPECT_TRUE(multibyte.SetDoc("<x\xC3\xA9Y></x\xC3\xA9Y>"));
    // Here the names differ only in "Y" against "y", which comes after the multibyte character, so
    // they are not matched and the document is ill-formed.
    EXPECT_FALSE(multibyte.SetDoc("<x\xC3\xA9Y></x\xC3\xA9y>"));
    // This pair differs only in "X" against "x", before the multibyte character, so case is still
    // folded and they match.
    EXPECT_TRUE(multibyte.SetDoc("<X\xC3\xA9y></x\xC3\xA9y>"));
}

TEST(MarkupParse, EndTagMatchingStopsAtNameDelimiters)
{
    // A stacked name matches an end tag whose name is a prefix ending where
    // a path name would end ("=" here).
    ExposedMarkup doc("<a=b></a>");
    EXPECT_TRUE(doc.IsWellFormed());
    // The open tag "<a=b>" is 5 bytes and "</a>" is 4, so a spans all 9 bytes.
    EXPECT_EQ(doc.Dump(), "a @0 +9 [5,4] first\n");
}

TEST(MarkupParse, DeepNestingAndManyOpenTags)
{
    CString text;
    for (int i = 0; i < 500; ++i)
        text += "<d>";
    CString closed = text;
    for (int i = 0; i < 500; ++i)
        closed += "</d>";
    // 500 start tags, each with its end tag, nest 500 deep, and the repair must still give a
    // well-formed document.
    ExposedMarkup deep(closed);
    EXPECT_TRUE(deep.IsWellFormed());
    deep.CheckLinks();
    ExposedMarkup open(text);
    EXPECT_FALSE(open.IsWellFormed());
    // Every unended element became a sibling of the first.
    EXPECT_EQ(open.Children(0).size(), 500u);
    open.CheckLinks();
}

TEST(MarkupParse, OverLongTagsStayOutOfTheIndex)
{
    // A name this long makes the end tag "</"+name+">" three bytes longer than the close-tag
    // limit, while the start tag still fits.
    CString name('n', ExposedMarkup::MaxCloseTagSize);
    ExposedMarkup doc(CString("<r><") + name + "></" + name + "></r>");
    EXPECT_FALSE(doc.IsWellFormed());
    // The end tag was too long to be indexed: the element stays unended.
    EXPECT_NE(doc.GetResult().Find("<tag_too_long type=\"end_tag\" offset=\"1028\"/>"), -1);
    EXPECT_NE(doc.GetError().Find("tag too long at offset 1028"), -1);
    doc.CheckLinks();

    // The start tag wraps this value in nine more bytes, so it exceeds the open-tag limit and e
    // gets no entry.
    CString attrib('v', ExposedMarkup::MaxOpenTagSize);
    ExposedMarkup big(CString("<r><e a='") + attrib + "'/></r>");
    EXPECT_FALSE(big.IsWellFormed());
    // Only r is indexed, and its span covers the whole text because its own end tag still closes
    // it.
    EXPECT_EQ(big.Dump(), "r @0 +4194319 [3,4] first\n");
    EXPECT_EQ(std::string(big.GetResult()), "<tag_too_long type=\"start_tag\" offset=\"3\"/>");
}

TEST(MarkupParse, ResultTextStopsGrowingPastTheLimit)
{
    // Each of the 200 "</x>" is a lone end tag that would add one entry to the result.
    CString text("<r>");
    for (int i = 0; i < 200; ++i)
        text += "</x>";
    text += "</r>";
    CMarkup doc(text);
    // The result stops growing once it has passed 999 characters. One more entry may cross that
    // mark, which is why the upper bound allows 64 characters beyond it.
    EXPECT_GT(doc.GetResult().GetLength(), 999);
    EXPECT_LT(doc.GetResult().GetLength(), 999 + 64);
}

} // namespace

namespace
{

// Random markup-like bytes: whatever the text, the parser builds a consistent
// index and a walk over every node ends.
TEST(MarkupParse, AnyTextGivesAConsistentIndex)
{
    // The pieces mix tag syntax, quotes, markup declarations, entity text and bytes above 0x7F.
    const char* pieces[] = { "<", ">", "/", "a", "b", "='", "'", "\"", "=", "!", "--", "-->", "<![CDATA[", "]]>", "?",
        "<!DOCTYPE", "[", "]", " ", "\r\n", "&lt;", "&", "\xE9", "\x83\x5C", "<a>", "</a>", "<b/>", "<?x?>" };
    // A fixed seed makes every round repeatable, so a failing text can be printed and run again.
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int n = static_cast<int>(rng() % 40);
        for (int i = 0; i < n; ++i)
            text += pieces[rng() % (sizeof pieces / sizeof *pieces)];
        ExposedMarkup doc(text.c_str());
        doc.CheckLinks();
        int nodes = 0;
        // A text has at most 39 pieces, so an honest walk ends long before 1000 nodes, and the cap
        // only stops an endless loop.
        while (doc.FindNode() && nodes < 1000)
            ++nodes;
        EXPECT_LT(nodes, 1000) << text;
        doc.GetError();
        // The first failing round prints its text and stops, so one bug does not flood the output.
        if (HasFailure()) {
            ADD_FAILURE() << text;
            return;
        }
    }
}

} // namespace

namespace
{

using torvane::markup::kNotPlain;
using torvane::markup::ScanPlainTag;

// Scans the tag at p with the parser's fast path and, when it answers, with
// the general scanner: both must leave node and cursor the same. Returns
// whether the fast path answered.
bool ExpectFastPathAgrees(const char* text, int p)
{
    // The cursor starts at p with no document flags, so case is never ignored here.
    ExposedMarkup::TokenPos fast(text, 0, p);
    ExposedMarkup::NodePos fastNode;
    const int t = ScanPlainTag(fast, fastNode, CMarkup::NodeSelfClosed);
    // When the fast path declines, there is nothing to compare; the caller counts only the
    // answers.
    if (t == kNotPlain)
        return false;
    ExposedMarkup::TokenPos slow(text, 0, p);
    ExposedMarkup::NodePos slowNode;
    EXPECT_EQ(slow.ScanNode(slowNode), t) << text << " at " << p;
    EXPECT_EQ(fastNode.nType, slowNode.nType) << text << " at " << p;
    EXPECT_EQ(fastNode.nNodeStart, slowNode.nNodeStart) << text << " at " << p;
    EXPECT_EQ(fastNode.nNodeLength, slowNode.nNodeLength) << text << " at " << p;
    EXPECT_EQ(fastNode.nNodeFlags, slowNode.nNodeFlags) << text << " at " << p;
    EXPECT_EQ(fast.nScanPos, slow.nScanPos) << text << " at " << p;
    EXPECT_EQ(fast.nTokStart, slow.nTokStart) << text << " at " << p;
    EXPECT_EQ(fast.nTokEnd, slow.nTokEnd) << text << " at " << p;
    // The general scanner puts no error text on a node for the plain forms that the fast path
    // accepts.
    EXPECT_TRUE(slowNode.strNodeText.IsEmpty()) << text << " at " << p;
    return true;
}

// The fast path takes the plain forms and leaves the rest to the scanner.
TEST(MarkupParse, FastPathTakesPlainTagsOnly)
{
    const struct {
        const char* text;
        bool plain;
    } cases[] = {
        { "<a>", true },
        { "<a/>", true },
        { "<a />", true },
        { "<rec id=\"1\" k='x>y'>", true },
        { "<a x = \"1\"\r\n\ty='2'/>", true },
        { "<a x=\"\"/>", true },
        { "<a x y=\"1\">", true },
        { "<a x=\"1\"y=\"2\">", true },
        { "</a>", true },
        { "</a  junk>", true },
        { "</>", true },
        { "<a x/>", false }, // may be an unquoted value's end
        { "<a x=1>", false },
        { "<a x=>", false },
        { "<a \"x\">", false },
        { "<a x=\"1>", false }, // unterminated value
        { "<a", false },
        { "</a", false },
        { "<!-- c -->", false },
        { "<?pi?>", false },
        { "<1>", false },
    };
    // Every case starts at offset 0, and the expected flag says whether the fast path must answer
    // at all.
    for (const auto& c : cases)
        EXPECT_EQ(ExpectFastPathAgrees(c.text, 0), c.plain) << c.text;
}

// Wherever a "<" stands in random markup, the fast path, when it answers,
// answers what the scanner does.
TEST(MarkupParse, FastPathAgreesWithTheScanner)
{
    const char* pieces[] = { "<", ">", "/", "/>", "a", "b", "=", "'", "\"", " ", "\t", "\r\n", "x=\"1\"", "y='2'", "?",
        "!", "--", "\xE9", "\x83\x5C", "</", "[", "]", "<a", "<b ", "</a>", "&amp;" };
    std::mt19937 rng(11);
    int answered = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const int n = static_cast<int>(rng() % 24);
        for (int i = 0; i < n; ++i)
            text += pieces[rng() % (sizeof pieces / sizeof *pieces)];
        // Each "<" in the text is tried as a tag start, including ones in the middle of other
        // pieces.
        for (size_t p = 0; p < text.size(); ++p)
            if (text[p] == '<')
                answered += ExpectFastPathAgrees(text.c_str(), static_cast<int>(p));
        if (HasFailure())
            return;
    }
    // This requires over 1000 answers in total, so a fast path that declined almost everything
    // would fail even though it agreed.
    EXPECT_GT(answered, 1000);
}

} // namespace

namespace
{

using torvane::markup::SeekAttribPlain;
using torvane::markup::SeekAttribScan;

// Where the attribute search's fast path answers, it answers what the full
// token-by-token search does, cursor and all.
TEST(MarkupParse, AttributeFastPathAgreesWithTheFullSearch)
{
    const char* pieces[] = { "<a", "<?x", " ", "\t", "x", "y", "X", "=", "\"", "'", "\"v\"", "'w'", "x=\"1\"",
        "y = '2'", "/", ">", "?", "/>", "\xE9", "&amp;", "z" };
    const char* names[] = { "x", "y", "X", "xy" };
    std::mt19937 rng(5);
    int answered = 0;
    for (int round = 0; round < 6000; ++round) {
        std::string text;
        const int n = 1 + static_cast<int>(rng() % 14);
        for (int i = 0; i < n; ++i)
            text += pieces[rng() % (sizeof pieces / sizeof *pieces)];
        // The search starts after "<", or after "<?" for an instruction. A one-byte text reads its
        // terminating zero at index 1, so it starts at 1.
        const int nStart = text[1] == '?' ? 2 : 1;
        // Odd rounds ignore case, so "X" can match the name "x" only in those rounds.
        const int nFlags = (round & 1) ? CMarkup::DocIgnoreCase : 0;
        const char* szName = names[rng() % 4];
        ExposedMarkup::TokenPos fast(text.c_str(), nFlags, nStart);
        const int nFast = SeekAttribPlain(fast, szName);
        if (nFast == torvane::markup::kNotPlain) {
            // A fast path that declines must leave the cursor where it was, because the full
            // search then starts from that same place.
            EXPECT_EQ(fast.nScanPos, nStart) << text;
            continue;
        }
        ++answered;
        ExposedMarkup::TokenPos full(text.c_str(), nFlags, nStart);
        const bool bFull = SeekAttribScan(full, szName, 0);
        // A nonzero fast answer means the attribute was found, and it must agree with the full
        // search's verdict.
        EXPECT_EQ(nFast != 0, bFull) << text << " " << szName;
        EXPECT_EQ(fast.nScanPos, full.nScanPos) << text << " " << szName;
        EXPECT_EQ(fast.nTokStart, full.nTokStart) << text << " " << szName;
        EXPECT_EQ(fast.nTokEnd, full.nTokEnd) << text << " " << szName;
        EXPECT_EQ(fast.nTokFlags, full.nTokFlags) << text << " " << szName;
        if (HasFailure())
            return;
    }
    EXPECT_GT(answered, 500);
}

} // namespace
