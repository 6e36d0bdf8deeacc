// The document object, its element index and the index primitives.
#include <gtest/gtest.h>

#include "MarkupInternals.h"

namespace
{

// Two routes lead to the same empty state: default construction, and a null SetDoc over a parsed
// document. Both leave an index of eight entries, no root, an empty result and a document that is
// not well-formed.
TEST(MarkupModel, EmptyDocumentHasEightEntriesAndNoRoot)
{
    ExposedMarkup empty;
    EXPECT_TRUE(empty.GetDoc().IsEmpty());
    EXPECT_EQ(empty.IndexSize(), 8);
    EXPECT_EQ(empty.Root(), 0);
    EXPECT_FALSE(empty.IsWellFormed());
    EXPECT_TRUE(empty.GetResult().IsEmpty());

    // The constructor parses "<a/>" first, so the null SetDoc must also drop an existing root and
    // its result.
    ExposedMarkup doc("<a/>");
    doc.SetDoc(static_cast<const char*>(nullptr));
    EXPECT_TRUE(doc.GetDoc().IsEmpty());
    EXPECT_EQ(doc.IndexSize(), 8);
    EXPECT_FALSE(doc.IsWellFormed());
    EXPECT_TRUE(doc.GetResult().IsEmpty());
}

TEST(MarkupModel, SetDocWithEmptyStringKeepsTheIndexStorage)
{
    // 2000 "<e/>" children under r need far more than eight entries. The index grows, and a later
    // empty SetDoc returns false and clears the root but keeps that larger storage.
    CString big;
    for (int i = 0; i < 2000; ++i)
        big += "<e/>";
    ExposedMarkup doc(CString("<r>") + big + "</r>");
    const int size = doc.IndexSize();
    ASSERT_GT(size, 8);
    EXPECT_FALSE(doc.SetDoc(""));
    EXPECT_EQ(doc.IndexSize(), size);
    EXPECT_TRUE(doc.GetResult().IsEmpty());
    EXPECT_EQ(doc.Root(), 0);
}

TEST(MarkupModel, FlagsDropTheFileModeBits)
{
    // 0xFF comes back as 0x8F and 0x38 as 0x08. Both the setter and the constructor clear bits
    // 0x10, 0x20 and 0x40 and keep the rest.
    CMarkup doc;
    doc.SetDocFlags(0xFF);
    EXPECT_EQ(doc.GetDocFlags(), 0x8F);
    CMarkup flagged(0x38);
    EXPECT_EQ(flagged.GetDocFlags(), 0x08);
    EXPECT_TRUE(flagged.GetDoc().IsEmpty());
}

TEST(MarkupModel, TwoTopLevelElementsAreNotWellFormed)
{
    // The first top-level element still becomes the root. The second one only makes the document
    // not well-formed and sets the result.
    ExposedMarkup doc("<a/><b/>");
    EXPECT_FALSE(doc.IsWellFormed());
    ASSERT_NE(doc.Root(), 0);
    EXPECT_EQ(doc.TagName(doc.Root()), "a");
    EXPECT_EQ(doc.GetResult(), "<root_has_sibling/>");
}

TEST(MarkupModel, EntryZeroDescribesTheDocument)
{
    // Entry zero spans the whole 15-character text (2 spaces, 11 for the root, 2 spaces) with no
    // tag sizes. The root "r" begins at offset 2, and its span is "<r>" (3) plus "<a/>" (4) plus
    // "</r>" (4) = 11.
    ExposedMarkup doc("  <r><a/></r>  ");
    const auto& zero = doc.Elem(0);
    EXPECT_EQ(zero.nOffset, 0);
    EXPECT_EQ(zero.nSpan, 15);
    EXPECT_EQ(zero.nOpenTagSize, 0u);
    EXPECT_EQ(zero.nCloseTagSize, 0u);
    EXPECT_EQ(zero.nBits, 0u);
    EXPECT_EQ(doc.TagName(zero.nFirstChild), "r");
    const auto& r = doc.Elem(zero.nFirstChild);
    EXPECT_EQ(r.nOffset, 2);
    EXPECT_EQ(r.nSpan, 11);
    EXPECT_EQ(r.nOpenTagSize, 3u);
    EXPECT_EQ(r.nCloseTagSize, 4u);
    EXPECT_EQ(r.nPrevSibling, zero.nFirstChild); // an only child points to itself
    doc.CheckLinks();
}

TEST(MarkupModel, LinkingAFirstChildKeepsTheSiblingRing)
{
    // Linking with a previous sibling of 0 makes the new entry the first child. The first-child
    // bit moves to it, its nPrevSibling points to the last child to close the ring, and the old
    // first child points back to it.
    ExposedMarkup doc("<r><c1/><c2/></r>");
    const int r = doc.Root();
    const std::vector<int> before = doc.Children(r);
    ASSERT_EQ(before.size(), 2u);
    const int i = doc.x_GetFreePos();
    auto& elem = doc.MutableElem(i);
    // Copying another entry gives valid sizes. Clearing nBits and nFirstChild keeps stale flags or
    // children from leaking into the links being tested.
    elem = doc.Elem(before[0]); // any element's sizes; only the links matter here
    elem.nBits = 0;
    elem.nFirstChild = 0;
    doc.x_LinkElem(r, 0, i);
    EXPECT_EQ(doc.Children(r), (std::vector<int> { i, before[0], before[1] }));
    EXPECT_TRUE(doc.Elem(i).nBits & ExposedMarkup::PosFirstChild);
    EXPECT_FALSE(doc.Elem(before[0]).nBits & ExposedMarkup::PosFirstChild);
    EXPECT_EQ(doc.Elem(i).nPrevSibling, before[1]);
    EXPECT_EQ(doc.Elem(before[0]).nPrevSibling, i);
}

TEST(MarkupModel, IndexGrowsByAtMostOneSegmentPerCall)
{
    ExposedMarkup doc;
    // A request of 65536 is met exactly. A request of 200000 only adds one more 65536 segment,
    // giving 131072.
    doc.x_AllocElemPos(65536);
    EXPECT_EQ(doc.IndexSize(), 65536);
    doc.x_AllocElemPos(200000);
    EXPECT_EQ(doc.IndexSize(), 131072);
    // Smaller requests leave it alone.
    doc.x_AllocElemPos(100);
    EXPECT_EQ(doc.IndexSize(), 131072);
    // Growth within the last segment keeps the entries.
    ExposedMarkup small("<r><a/><b/><c/></r>");
    const std::string dump = small.Dump();
    // 60000 still fits in the first segment, so the existing entries survive the reallocation
    // unchanged.
    small.x_AllocElemPos(60000);
    EXPECT_EQ(small.IndexSize(), 60000);
    EXPECT_EQ(small.Dump(), dump);
    // Default growth: half again the next free position.
    small.SetNextFree(60000);
    small.x_AllocElemPos();
    EXPECT_EQ(small.IndexSize(), 90000);
    EXPECT_EQ(small.Dump(), dump);
}

TEST(MarkupModel, LargeDocumentsSpanSeveralSegments)
{
    CString text("<r>");
    for (int i = 0; i < 150000; ++i)
        text += "<e/>";
    text += "</r>";
    ExposedMarkup doc(text);
    EXPECT_TRUE(doc.IsWellFormed());
    // 150000 children plus the root plus entry zero need at least 150002 entries.
    EXPECT_GE(doc.IndexSize(), 150002);
    EXPECT_EQ(doc.Children(doc.Root()).size(), 150000u);
    const std::vector<int> children = doc.Children(doc.Root());
    // "<r>" takes 3 characters and each "<e/>" takes 4, so child k starts at 3 + 4k; the last
    // child is k = 149999.
    EXPECT_EQ(doc.Elem(children.back()).nOffset, 3 + 4 * 149999);
}

TEST(MarkupModel, CopiesAreDeepAndKeepCursorsAndSavedPositions)
{
    ExposedMarkup doc("<r><a/><b x='1'/></r>");
    ASSERT_TRUE(doc.FindElem("r"));
    ASSERT_TRUE(doc.FindChildElem("b"));
    ASSERT_TRUE(doc.SavePos("here"));
    // SetMapSize(3, 2) creates maps up to index 2, so "other" can be saved in map 2, while "here"
    // stays in map 0.
    doc.SetMapSize(3, 2);
    ASSERT_TRUE(doc.SavePos("other", 2));

    ExposedMarkup copy(doc);
    EXPECT_EQ(copy.GetDoc(), doc.GetDoc());
    EXPECT_EQ(copy.Dump(), doc.Dump());
    EXPECT_EQ(copy.GetChildAttrib("x"), "1");
    copy.ResetPos();
    ASSERT_TRUE(copy.RestorePos("here"));
    EXPECT_EQ(copy.GetChildTagName(), "b");
    EXPECT_EQ(copy.GetTagName(), "r");
    copy.ResetPos();
    EXPECT_TRUE(copy.RestorePos("other", 2));
    EXPECT_FALSE(copy.SetMapSize(3, 2)); // the map came along

    // Editing the copy leaves the original alone.
    copy.AddChildElem("c");
    EXPECT_NE(copy.GetDoc(), doc.GetDoc());
    EXPECT_EQ(doc.GetDoc(), "<r><a/><b x='1'/></r>");
    doc.CheckLinks();
    copy.CheckLinks();

    CMarkup assigned;
    // Assignment to a plain CMarkup carries the saved positions as well as the text.
    assigned = copy;
    EXPECT_EQ(assigned.GetDoc(), copy.GetDoc());
    EXPECT_TRUE(assigned.RestorePos("here"));
}

} // namespace
