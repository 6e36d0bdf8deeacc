// Cursors, paths, node walks, queries and saved positions.
#include <gtest/gtest.h>

#include "MarkupInternals.h"

namespace
{

TEST(MarkupNavigate, FindElemStepsThroughSiblings)
{
    // FindElem with a name only moves forward through siblings. ResetMainPos makes the next search
    // start again from the first child of the parent.
    ExposedMarkup doc("<r><a/><b x='1'/><a/></r>");
    ASSERT_TRUE(doc.FindElem("r"));
    ASSERT_TRUE(doc.IntoElem());
    ASSERT_TRUE(doc.FindElem("a"));
    const int first = doc.MainPos();
    ASSERT_TRUE(doc.FindElem("a"));
    const int second = doc.MainPos();
    EXPECT_NE(first, second);
    // A failed search leaves the main position on the second "a".
    EXPECT_FALSE(doc.FindElem("a"));
    EXPECT_EQ(doc.MainPos(), second);
    doc.ResetMainPos();
    ASSERT_TRUE(doc.FindElem());
    EXPECT_EQ(doc.MainPos(), first);
    EXPECT_TRUE(doc.FindElem("b"));
    EXPECT_EQ(doc.GetAttrib("x"), "1");
    // OutOfElem makes the old parent r the main element and the old main element b its child.
    EXPECT_TRUE(doc.OutOfElem());
    EXPECT_EQ(doc.GetTagName(), "r");
    EXPECT_EQ(doc.GetChildTagName(), "b");
    // At the top level there is no enclosing element, so OutOfElem returns false.
    EXPECT_FALSE(doc.OutOfElem());
}

TEST(MarkupNavigate, PathsMatchTheFirstNameOnly)
{
    struct Case {
        const char* path;
        bool found;
        const char* tag;
    } cases[] = {
        { "a[2]", true, "a" },
        { "a[@x]", true, "a" },
        { "a[@x='1]']", true, "a" },
        { "a[@x=1]", true, "a" },
        { "a[c]", true, "a" },
        { "a/c", true, "a" },
        { "a/@x", true, "a" },
        { "/r", false, "" },
        { "//a", false, "" },
        { "a b", false, "" },
        { "a/", false, "" },
        { "a[", false, "" },
        { "a[0]", true, "a" },
        { "a[2", false, "" },
        { "a/@x/b", false, "" },
        { "a[@]", false, "" },
        { "", true, "a" },
        { "b", true, "b" },
        { "c", false, "" },
        { "a]", false, "" },
    };
    for (const Case& c : cases) {
        CMarkup doc("<r><a/><b/></r>");
        doc.FindElem();
        doc.IntoElem();
        // A well-formed path that begins with a name finds the first "a", whatever index,
        // attribute test or child step follows. Malformed predicates, trailing or dangling steps,
        // absolute or "//" paths and names with a space fail. The empty path finds any element,
        // and a fresh document per case leaves no main element after a failure.
        EXPECT_EQ(doc.FindElem(c.path), c.found) << c.path;
        EXPECT_EQ(doc.GetTagName(), c.tag) << c.path;
    }
}

// A path's name matches a tag's name as the scanner reads it: up to a name
// delimiter such as "?", and past "[" or "]", which a path cannot hold.
TEST(MarkupNavigate, NamesMatchAsTheScannerReadsThem)
{
    const struct {
        const char* path;
        int flags;
        const char* found; // the element's markup, empty for none
    } cases[] = {
        { "a", 0, "<a?b/>" }, // its name reads "a"
        { "a[1]", 0, "<a[1]/>" }, // "a[1]" read whole, as the tag's name
        { "ab", 0, "<ab/>" },
        { "A", 0, "<A/>" },
        { "A", CMarkup::DocIgnoreCase, "<a?b/>" }, // any case: the first name reading "a"
        { "a?b", 0, "" },
        { "x", 0, "" },
    };
    for (const auto& c : cases) {
        CMarkup doc;
        doc.SetDocFlags(c.flags);
        doc.SetDoc("<r><a[1]/><ab/><a?b/><A/></r>");
        doc.FindElem();
        doc.IntoElem();
        // An empty found string means the search must fail, and GetSubDoc of the missing main
        // element is then empty too.
        EXPECT_EQ(doc.FindElem(c.path), *c.found != 0) << c.path;
        EXPECT_EQ(doc.GetSubDoc(), c.found) << c.path;
    }
}

TEST(MarkupNavigate, FindChildElemNeedsChildren)
{
    CMarkup doc("<r><e/></r>");
    ASSERT_TRUE(doc.FindChildElem("e")); // finds r first
    EXPECT_EQ(doc.GetTagName(), "r");
    EXPECT_EQ(doc.GetChildTagName(), "e");
    ASSERT_TRUE(doc.IntoElem());
    ASSERT_TRUE(doc.IntoElem()); // into e, which has no children
    // Inside e there is no element to own children, so the search fails and the main position
    // stays empty.
    EXPECT_FALSE(doc.FindChildElem());
    EXPECT_EQ(doc.GetTagName(), "");
    EXPECT_TRUE(doc.OutOfElem());
    EXPECT_EQ(doc.GetTagName(), "e");
}

TEST(MarkupNavigate, FindNodeWalksEveryKindOfNode)
{
    CMarkup doc("<r>t<!--c--><e/></r>");
    ASSERT_TRUE(doc.FindElem());
    ASSERT_TRUE(doc.IntoElem());
    EXPECT_EQ(doc.FindNode(), CMarkup::NodeText);
    EXPECT_EQ(doc.GetData(), "t");
    EXPECT_EQ(doc.GetTagName(), "#text");
    EXPECT_EQ(doc.FindNode(), CMarkup::NodeComment);
    EXPECT_EQ(doc.GetData(), "c");
    EXPECT_EQ(doc.GetTagName(), "#comment");
    EXPECT_EQ(doc.FindNode(), CMarkup::NodeElement);
    EXPECT_EQ(doc.GetTagName(), "e");
    // At the end of the siblings FindNode returns 0 but keeps the last node current, so the tag
    // name is still "e".
    EXPECT_EQ(doc.FindNode(), 0);
    EXPECT_EQ(doc.GetTagName(), "e");

    // Outside the root, the instruction's data is its text between "<?" and "?>". The doctype's
    // tag name is "r" and its data is the whole "<!DOCTYPE r>" markup.
    CMarkup mixed("<?xml version='1.0'?>\r\n<!DOCTYPE r>\r\n<r><![CDATA[<x>]]></q><a>1</a>x &lt; y<!x></r>");
    struct Step {
        int type;
        const char* name;
        const char* data;
    } steps[] = {
        { CMarkup::NodeInstruction, "xml", "xml version='1.0'" },
        { CMarkup::NodeWhitespace, "#text", "\r\n" },
        { CMarkup::NodeDocType, "r", "<!DOCTYPE r>" },
        { CMarkup::NodeWhitespace, "#text", "\r\n" },
        { CMarkup::NodeElement, "r", "" },
    };
    for (const Step& s : steps) {
        EXPECT_EQ(mixed.FindNode(), s.type) << s.name;
        EXPECT_EQ(mixed.GetTagName(), s.name);
        EXPECT_EQ(mixed.GetData(), s.data) << s.name;
    }
    // The main node is now the element r, which has no attributes, so the instruction's "version"
    // is not read here.
    EXPECT_EQ(mixed.GetAttrib("version"), "");
    ASSERT_TRUE(mixed.IntoElem());
    // Inside r, CDATA gives its raw text and the stray "</q>" is a lone end tag named "q". The
    // text is decoded to "x < y", and "<!x>" is an error node with no name.
    Step inner[] = {
        { CMarkup::NodeCData, "#cdata-section", "<x>" },
        { CMarkup::NodeLoneEndTag, "q", "q" },
        { CMarkup::NodeElement, "a", "1" },
        { CMarkup::NodeText, "#text", "x < y" },
        { CMarkup::NodeError, "", "<!x>" },
    };
    for (const Step& s : inner) {
        EXPECT_EQ(mixed.FindNode(), s.type) << s.name;
        EXPECT_EQ(mixed.GetTagName(), s.name);
        EXPECT_EQ(mixed.GetData(), s.data) << s.name;
    }
    EXPECT_EQ(mixed.FindNode(), 0);

    // A mask skips other nodes; an element skipped is passed over whole.
    CMarkup masked("<r><a><!--in--></a><!--out--><b/></r>");
    masked.FindElem();
    masked.IntoElem();
    // The "in" comment lies inside a, which the comment mask passes over whole, so the first
    // comment met is "out".
    EXPECT_EQ(masked.FindNode(CMarkup::NodeComment), CMarkup::NodeComment);
    EXPECT_EQ(masked.GetData(), "out");
    EXPECT_EQ(masked.GetTagName(), "#comment");
    EXPECT_EQ(masked.FindNode(CMarkup::NodeElement), CMarkup::NodeElement);
    EXPECT_EQ(masked.GetTagName(), "b");
}

TEST(MarkupNavigate, InstructionAttributesAreReadable)
{
    CMarkup doc("<?xml version=\"1.0\" encoding='UTF-8'?><r/>");
    // An instruction's attributes read like an element's, with either quote style. An index past
    // the last attribute gives "".
    EXPECT_EQ(doc.FindNode(CMarkup::NodeInstruction), CMarkup::NodeInstruction);
    EXPECT_EQ(doc.GetAttrib("encoding"), "UTF-8");
    EXPECT_EQ(doc.GetAttribName(0), "version");
    EXPECT_EQ(doc.GetAttribName(1), "encoding");
    EXPECT_EQ(doc.GetAttribName(2), "");
}

TEST(MarkupNavigate, AttributesAreDecoded)
{
    // z has no value and reads as its own name. w's unquoted value runs on to "v/", taking the
    // slash. Both still count as attributes, since z is at index 2 and w at 3.
    CMarkup doc("<b x='1&amp;2' y=\"&quot;\" z w = v/>");
    ASSERT_TRUE(doc.FindElem());
    EXPECT_EQ(doc.GetAttrib("x"), "1&2");
    EXPECT_EQ(doc.GetAttrib("y"), "\"");
    EXPECT_EQ(doc.GetAttrib("z"), "z");
    EXPECT_EQ(doc.GetAttrib("w"), "v/");
    EXPECT_EQ(doc.GetAttrib("q"), "");
    EXPECT_EQ(doc.GetAttribName(0), "x");
    EXPECT_EQ(doc.GetAttribName(2), "z");
    EXPECT_EQ(doc.GetAttribName(3), "w");
    CMarkup bare("<b x/>");
    bare.FindElem();
    EXPECT_EQ(bare.GetAttrib("x"), "x");
    EXPECT_EQ(bare.GetAttribName(0), "x");

    // DocIgnoreCase folds attribute names as well as tag names, so "x" finds "X".
    CMarkup folded(CMarkup::DocIgnoreCase);
    folded.SetDoc("<B X='1'/>");
    folded.FindElem("b");
    EXPECT_EQ(folded.GetAttrib("x"), "1");
}

TEST(MarkupNavigate, DataContentAndSubDocuments)
{
    struct Case {
        const char* doc;
        const char* data;
        const char* content;
        const char* subdoc;
    } cases[] = {
        { "<a>1<!--c--><![CDATA[<2>]]>3</a>", "1<2>3", "1<!--c--><![CDATA[<2>]]>3",
            "<a>1<!--c--><![CDATA[<2>]]>3</a>" },
        { "<a><b/></a>", "", "<b/>", "<a><b/></a>" },
        { "<a>x &lt; y</a>", "x < y", "x &lt; y", "<a>x &lt; y</a>" },
        { "<a/>  <b/>", "", "", "<a/>  " },
        { "<a/>  x<b/>", "", "", "<a/>" },
        { "<a>t</a>\r\n", "t", "t", "<a>t</a>\r\n" },
        { "<a></a>", "", "", "<a></a>" },
        { "<br>", "", "", "<br>" },
    };
    for (const Case& c : cases) {
        CMarkup doc(c.doc);
        ASSERT_TRUE(doc.FindElem()) << c.doc;
        EXPECT_EQ(doc.GetData(), c.data) << c.doc;
        EXPECT_EQ(doc.GetElemContent(), c.content) << c.doc;
        EXPECT_EQ(doc.GetSubDoc(), c.subdoc) << c.doc;
    }
    CMarkup doc("<r><c>v</c></r>");
    // The child getters read c while r stays the main element. A missing child attribute gives "".
    doc.FindChildElem();
    EXPECT_EQ(doc.GetChildData(), "v");
    EXPECT_EQ(doc.GetChildSubDoc(), "<c>v</c>");
    EXPECT_EQ(doc.GetChildAttrib("x"), "");
}

TEST(MarkupNavigate, PathsOfElements)
{
    ExposedMarkup doc("<r><a/><b/><a><c/></a><x[1 /><x[1 /></r>");
    doc.FindElem();
    doc.IntoElem();
    doc.FindElem("a");
    // The first "a" gets no index, and the second is counted among its namesakes as "a[2]".
    EXPECT_EQ(doc.x_GetPath(doc.MainPos()), "/r/a");
    doc.FindElem("a");
    EXPECT_EQ(doc.x_GetPath(doc.MainPos()), "/r/a[2]");
    doc.FindChildElem("c");
    EXPECT_EQ(doc.x_GetPath(doc.ChildPos()), "/r/a[2]/c");
    // Names that are no path step are counted by name.
    doc.ResetMainPos();
    // The loop leaves the main position on the last element, the second one named "x[1".
    while (doc.FindElem())
        ;
    EXPECT_EQ(doc.x_GetPath(doc.MainPos()), "/r/x[1[2]");
}

TEST(MarkupNavigate, SavedPositionsRestoreEachKind)
{
    CMarkup doc("<r><a><b/></a></r>");
    doc.FindElem();
    doc.FindChildElem();
    // Each saved position records which cursors were set. "child" has r as main and a as child,
    // "main" has a as main and no child, and "parent" has only the parent a, after ResetMainPos.
    ASSERT_TRUE(doc.SavePos("child"));
    doc.IntoElem();
    ASSERT_TRUE(doc.SavePos("main"));
    doc.FindChildElem();
    doc.IntoElem();
    doc.ResetMainPos();
    ASSERT_TRUE(doc.SavePos("parent"));
    ASSERT_TRUE(doc.SavePos("main", 1)); // another map, another meaning

    doc.ResetPos();
    ASSERT_TRUE(doc.RestorePos("child"));
    EXPECT_EQ(doc.GetTagName(), "r");
    EXPECT_EQ(doc.GetChildTagName(), "a");
    ASSERT_TRUE(doc.RestorePos("main"));
    EXPECT_EQ(doc.GetTagName(), "a");
    EXPECT_EQ(doc.GetChildTagName(), "");
    ASSERT_TRUE(doc.RestorePos("parent"));
    // After restoring "parent" there is no main node, so the node type is 0, and OutOfElem still
    // climbs to a.
    EXPECT_EQ(doc.GetTagName(), "");
    EXPECT_EQ(doc.GetNodeType(), 0);
    EXPECT_TRUE(doc.OutOfElem());
    EXPECT_EQ(doc.GetTagName(), "a");
    // Map 1's "main" holds the parent-only position, not map 0's "main".
    ASSERT_TRUE(doc.RestorePos("main", 1));
    EXPECT_EQ(doc.GetTagName(), "");
    // An unknown name and a null name both fail.
    EXPECT_FALSE(doc.RestorePos("nothing"));
    EXPECT_FALSE(doc.RestorePos(nullptr));
    EXPECT_FALSE(doc.SavePos(nullptr));

    // A new parse forgets every saved position and map.
    doc.SetDoc("<r/>");
    EXPECT_FALSE(doc.RestorePos("main"));
}

class BucketMarkup : public CMarkup
{
public:
    using CMarkup::CMarkup;
    // Records of the bucket that a name falls into in map 0.
    int BucketRecords(const char* name) const
    {
        // The bucket is found as the sum of the name's bytes modulo the map size. The slots are
        // counted up to the one that carries SavedLastSlot, empty slots included.
        SavedPosMap* map = m_pSavedPosMaps->pMaps[0];
        unsigned sum = 0;
        for (const char* p = name; *p; ++p)
            sum += static_cast<unsigned>(static_cast<int>(static_cast<signed char>(*p)));
        const SavedPos* bucket = map->pTable[sum % static_cast<unsigned>(map->nMapSize)];
        int n = 1;
        while (!(bucket[n - 1].nKind & SavedLastSlot))
            ++n;
        return n;
    }
    int MapSize(int map) const { return m_pSavedPosMaps->pMaps[map]->nMapSize; }
};

TEST(MarkupNavigate, SavedPositionBucketsGrow)
{
    BucketMarkup doc("<r/>");
    doc.FindElem();
    // "a", "h" and "o" share a bucket of 7 (97, 104, 111).
    ASSERT_TRUE(doc.SavePos("a"));
    // One name gives its bucket two slots, the second name still fits, and the third grows the
    // bucket to 14 slots.
    EXPECT_EQ(doc.BucketRecords("a"), 2);
    ASSERT_TRUE(doc.SavePos("h"));
    EXPECT_EQ(doc.BucketRecords("a"), 2);
    ASSERT_TRUE(doc.SavePos("o"));
    EXPECT_EQ(doc.BucketRecords("a"), 14);
    // Saving under an existing name reuses its record, so the bucket keeps 14 slots and all three
    // names still restore.
    ASSERT_TRUE(doc.SavePos("h")); // overwritten, not added
    for (const char* name : { "a", "h", "o" })
        EXPECT_TRUE(doc.RestorePos(name)) << name;
    // The default map has 7 buckets.
    EXPECT_EQ(doc.MapSize(0), 7);
    // Names with bytes above 0x7F hash as signed bytes.
    ASSERT_TRUE(doc.SavePos("\xE9"));
    EXPECT_TRUE(doc.RestorePos("\xE9"));
}

TEST(MarkupNavigate, SetMapSizeCreatesMissingMaps)
{
    BucketMarkup doc("<r/>");
    // Maps 0 to 2 are all created with 31 buckets. Asking again, or for a different size of an
    // existing map, returns false and leaves the size alone.
    EXPECT_TRUE(doc.SetMapSize(31, 2));
    EXPECT_EQ(doc.MapSize(0), 31);
    EXPECT_EQ(doc.MapSize(1), 31);
    EXPECT_EQ(doc.MapSize(2), 31);
    EXPECT_FALSE(doc.SetMapSize(31, 2));
    EXPECT_FALSE(doc.SetMapSize(5, 1));
    EXPECT_EQ(doc.MapSize(1), 31);
    // A map without buckets or with a negative number cannot exist.
    EXPECT_FALSE(doc.SetMapSize(0, 3));
    EXPECT_FALSE(doc.SetMapSize(-4, 3));
    EXPECT_FALSE(doc.SetMapSize(3, -1));
    // A negative map index is refused by SavePos too.
    EXPECT_FALSE(doc.SavePos("x", -1));
    // SavePos into map 3, which does not exist yet, creates it with the default 7 buckets.
    EXPECT_TRUE(doc.SavePos("x", 3));
    EXPECT_EQ(doc.MapSize(3), 7);
}

} // namespace
