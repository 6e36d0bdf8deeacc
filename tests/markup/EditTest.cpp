// Editing: every add, insert, set and remove operation, and the index kept
// equal to what a fresh parse of the edited text builds.
#include <gtest/gtest.h>

#include <random>

#include "MarkupInternals.h"

namespace
{

// The index after an edit must be the one a parse of the new text builds.
void ExpectIndexMatchesParse(const ExposedMarkup& doc, const char* what = "")
{
    doc.CheckLinks();
    // Reparses the edited text into a second document so that the two index dumps can be compared.
    // On a mismatch the message also prints the document text.
    ExposedMarkup fresh(doc.GetDoc());
    EXPECT_EQ(doc.Dump(), fresh.Dump()) << what << "\n" << doc.GetDoc().GetString();
}

TEST(MarkupEdit, AddElementsToAnEmptyDocument)
{
    ExposedMarkup doc;
    ASSERT_TRUE(doc.AddElem("r"));
    // Each added element is followed by CRLF unless AddNoLineBreaks is given.
    EXPECT_EQ(doc.GetDoc(), "<r/>\r\n");
    ASSERT_TRUE(doc.AddChildElem("c", "1"));
    EXPECT_EQ(doc.GetDoc(), "<r>\r\n<c>1</c>\r\n</r>\r\n");
    // The index records "<r>" as 3 bytes and "</r>" as 4 once r has content.
    EXPECT_EQ(doc.Elem(doc.MainPos()).nOpenTagSize, 3u);
    EXPECT_EQ(doc.Elem(doc.MainPos()).nCloseTagSize, 4u);
    EXPECT_EQ(doc.GetChildTagName(), "c");
    ExpectIndexMatchesParse(doc);
    // Integer values are written in decimal, so 42 becomes the text "42".
    ASSERT_TRUE(doc.AddChildElem("d", 42));
    EXPECT_EQ(doc.GetDoc(), "<r>\r\n<c>1</c>\r\n<d>42</d>\r\n</r>\r\n");
    // Inserts before the current child d, and b becomes the child position.
    ASSERT_TRUE(doc.InsertChildElem("b"));
    EXPECT_EQ(doc.GetDoc(), "<r>\r\n<c>1</c>\r\n<b/>\r\n<d>42</d>\r\n</r>\r\n");
    // IntoElem makes the child b the main position, so InsertElem next places a before b.
    ASSERT_TRUE(doc.IntoElem());
    EXPECT_EQ(doc.GetTagName(), "b");
    ASSERT_TRUE(doc.InsertElem("a", -7));
    EXPECT_EQ(doc.GetDoc(), "<r>\r\n<c>1</c>\r\n<a>-7</a>\r\n<b/>\r\n<d>42</d>\r\n</r>\r\n");
    ExpectIndexMatchesParse(doc);
}

TEST(MarkupEdit, ChildrenOfEmptyHollowAndUnendedParents)
{
    struct Case {
        const char* doc;
        int flags;
        const char* result;
    } cases[] = {
        { "<r/>", CMarkup::AddNoLineBreaks, "<r><c/></r>" },
        { "<r></r>", CMarkup::AddNoLineBreaks, "<r><c/></r>" },
        { "<r />", CMarkup::AddNoLineBreaks, "<r ><c/></r>" },
        { "<r></r>", 0, "<r>\r\n<c/>\r\n</r>" },
        { "<r>\r\n</r>", 0, "<r>\r\n<c/>\r\n</r>" },
        { "<r>text</r>", 0, "<r>text<c/>\r\n</r>" },
        { "<r><br></r>", 0, "<r><br>\r\n<c/>\r\n</br></r>" },
        // The end tag repeats the start tag's name as the parser reads it.
        { "<a?b/>", CMarkup::AddNoLineBreaks, "<a?b><c/></a?b>" },
        { "<r><a=1></r>", CMarkup::AddNoLineBreaks, "<r><a=1><c/></a=1></r>" },
    };
    // Each case takes the first element, or its first child when it has one, and adds a child c
    // with the given flags.
    for (const Case& c : cases) {
        ExposedMarkup doc(c.doc);
        doc.FindElem();
        // When the first element has a child, that child gets c; this is how the unended br gains
        // an end tag.
        if (doc.FindChildElem())
            doc.IntoElem();
        ASSERT_TRUE(doc.AddChildElem("c", nullptr, c.flags)) << c.doc;
        EXPECT_EQ(doc.GetDoc(), c.result) << c.doc;
        ExpectIndexMatchesParse(doc, c.doc);
    }

    ExposedMarkup br;
    // AddNoEndTag writes "<br>" with no end tag, and the index marks the element PosUnended.
    br.AddElem("br", "", CMarkup::AddNoEndTag);
    EXPECT_EQ(br.GetDoc(), "<br>\r\n");
    EXPECT_TRUE(br.Elem(br.MainPos()).nBits & ExposedMarkup::PosUnended);
    br.AddChildElem("i");
    EXPECT_EQ(br.GetDoc(), "<br>\r\n<i/>\r\n</br>\r\n");
    // Adding a child writes the missing end tag, so the element is no longer unended.
    EXPECT_FALSE(br.Elem(br.MainPos()).nBits & ExposedMarkup::PosUnended);
    ExpectIndexMatchesParse(br);
    EXPECT_FALSE(br.AddElem("x", "value", CMarkup::AddNoEndTag));
    // A document with no main position has no parent for a child.
    EXPECT_FALSE(CMarkup().AddChildElem("x"));
}

TEST(MarkupEdit, ValuesAreEscapedOrPutInCData)
{
    struct Case {
        const char* value;
        int flags;
        const char* markup;
    } cases[] = {
        { "a<b&c", 0, "<e>a&lt;b&amp;c</e>" },
        { "a<b&c", CMarkup::AddCData, "<e><![CDATA[a<b&c]]></e>" },
        { "x]]>y", CMarkup::AddCData, "<e><![CDATA[x]]]]><![CDATA[>y]]></e>" },
        { "&amp;&", CMarkup::AddKeepRefs, "<e>&amp;&amp;</e>" },
        { "", CMarkup::AddSpaceSlash, "<e />" },
        { "", 0, "<e/>" },
    };
    for (const Case& c : cases) {
        ExposedMarkup doc;
        // AddNoLineBreaks is added to every case, so the expected markup has no trailing CRLF.
        ASSERT_TRUE(doc.AddElem("e", c.value, c.flags | CMarkup::AddNoLineBreaks));
        EXPECT_EQ(doc.GetDoc(), c.markup) << c.value;
        // GetData decodes references, so with AddKeepRefs the stored "&amp;&amp;" reads back as
        // "&&"; every other value reads back unchanged.
        EXPECT_EQ(doc.GetData(), c.flags & CMarkup::AddKeepRefs ? "&&" : c.value) << c.value;
        ExpectIndexMatchesParse(doc);
    }
}

TEST(MarkupEdit, InsertBeforeTheFirstChild)
{
    ExposedMarkup doc("<r><b/><c/></r>");
    doc.FindElem();
    doc.IntoElem();
    doc.FindElem("b");
    // Inserting before the first child makes the new element the first child, and the index marks
    // it PosFirstChild.
    ASSERT_TRUE(doc.InsertElem("a"));
    // The line break comes after the inserted element, not before it.
    EXPECT_EQ(doc.GetDoc(), "<r><a/>\r\n<b/><c/></r>");
    EXPECT_TRUE(doc.Elem(doc.MainPos()).nBits & ExposedMarkup::PosFirstChild);
    ExpectIndexMatchesParse(doc);
    doc.ResetMainPos();
    ASSERT_TRUE(doc.InsertElem("first")); // no main position: before everything
    EXPECT_EQ(doc.GetDoc(), "<r><first/>\r\n<a/>\r\n<b/><c/></r>");
    ExpectIndexMatchesParse(doc);
}

TEST(MarkupEdit, Attributes)
{
    struct Case {
        const char* doc;
        const char* name;
        const char* value;
        const char* result;
    } cases[] = {
        { "<a/>", "x", "1", "<a x=\"1\"/>" },
        { "<a x='9'/>", "x", "1", "<a x=\"1\"/>" },
        { "<a x=9 y='2'>t</a>", "x", "1", "<a x=\"1\" y='2'>t</a>" },
        { "<a y='2' />", "x", "q\"'<&", "<a y='2' x=\"q&quot;&apos;&lt;&amp;\" />" },
        { "<a x/>", "x", "1", "<a x=\"1\"/>" },
        { "<a x y/>", "x", "1", "<a x=\"1\" y/>" },
        { "<a x=>", "x", "1", "<a x=\"1\">" },
        { "<a x = 'v'></a>", "x", "", "<a x = \"\"></a>" },
        // Self-closed as the scanner reads it: the "/" stays out of the value.
        { "<a x=0'0'/>", "x", "1", "<a x=\"1\"/>" },
        { "<a x=1/>", "x", "2", "<a x=\"2\">" }, // not self-closed: the "/" was the value's
        { "<a x=0''/>", "y", "1", "<a x=0'' y=\"1\"/>" },
    };
    for (const Case& c : cases) {
        ExposedMarkup doc(c.doc);
        doc.FindElem();
        // An existing attribute of that name gets its value replaced in place in double quotes;
        // otherwise the attribute is appended after the last one.
        ASSERT_TRUE(doc.SetAttrib(c.name, c.value)) << c.doc;
        EXPECT_EQ(doc.GetDoc(), c.result) << c.doc;
        // GetAttrib decodes the escaped value, so the read-back equals the value that was set.
        EXPECT_EQ(doc.GetAttrib(c.name), c.value) << c.doc;
        ExposedMarkup fresh(doc.GetDoc());
        EXPECT_EQ(doc.Dump(), fresh.Dump()) << c.doc;
    }
    // Stray bytes in a tag: «<a?8</>» ends itself only while its name runs on
    // into them. An attribute after the name would leave it without an end,
    // so none is added and nothing changes.
    ExposedMarkup stray("<a?8</>");
    ASSERT_TRUE(stray.FindElem());
    EXPECT_FALSE(stray.SetAttrib("b", "x"));
    EXPECT_EQ(stray.GetDoc(), "<a?8</>");
    ExpectIndexMatchesParse(stray);

    ExposedMarkup doc("<r><c/></r>");
    doc.FindChildElem();
    // The child attribute calls act on c, the child position, while AddAttrib and SetAttrib act on
    // r.
    ASSERT_TRUE(doc.AddChildAttrib("n", 5));
    // AddKeepRefs keeps references, but the lone "&" here starts none and is written as "&amp;".
    ASSERT_TRUE(doc.SetChildAttrib("m", "x&y", CMarkup::AddKeepRefs));
    ASSERT_TRUE(doc.AddAttrib("v", "w"));
    // SetAttrib on an existing name rewrites its value, so v changes from "w" to "-1".
    ASSERT_TRUE(doc.SetAttrib("v", -1));
    EXPECT_EQ(doc.GetDoc(), "<r v=\"-1\"><c n=\"5\" m=\"x&amp;y\"/></r>");
    ExpectIndexMatchesParse(doc);
    // An empty name fails, and after ResetPos the lack of a main element makes the next SetAttrib
    // fail too.
    EXPECT_FALSE(doc.SetAttrib("", "x"));
    doc.ResetPos();
    EXPECT_FALSE(doc.SetAttrib("x", "1"));

    // Pseudo-attributes of the current instruction.
    ExposedMarkup pi("<?xml version='1.0'?>\r\n<r/>");
    ASSERT_EQ(pi.FindNode(), CMarkup::NodeInstruction);
    // On an instruction, SetAttrib appends a pseudo-attribute before the closing "?>".
    ASSERT_TRUE(pi.SetAttrib("encoding", "UTF-8"));
    EXPECT_EQ(pi.GetDoc(), "<?xml version='1.0' encoding=\"UTF-8\"?>\r\n<r/>");
    // The data of an instruction is the text between "<?" and "?>".
    EXPECT_EQ(pi.GetData(), "xml version='1.0' encoding=\"UTF-8\"");
    ExpectIndexMatchesParse(pi);
}

TEST(MarkupEdit, SetData)
{
    struct Case {
        const char* doc;
        const char* data;
        int flags;
        bool ok;
        const char* result;
    } cases[] = {
        { "<a/>", "t", 0, true, "<a>t</a>" },
        { "<a><b/></a>", "t", 0, false, "<a><b/></a>" },
        { "<a>old</a>", "n<w", 0, true, "<a>n&lt;w</a>" },
        { "<a>old</a>", "", 0, true, "<a></a>" },
        { "<a>old</a>", "c]]>d", CMarkup::AddCData, true, "<a><![CDATA[c]]]]><![CDATA[>d]]></a>" },
        { "<r><br></r>", "x", 0, true, "<r><br>x</br></r>" },
    };
    // When the root is r, its first child is edited; otherwise the root itself is.
    for (const Case& c : cases) {
        ExposedMarkup doc(c.doc);
        doc.FindElem();
        if (doc.GetTagName() == "r") {
            doc.IntoElem();
            doc.FindElem();
        }
        // An element with child elements takes no data, so "<a><b/></a>" fails unchanged; the
        // unended br gains an end tag around its new text.
        EXPECT_EQ(doc.SetData(c.data, c.flags), c.ok) << c.doc;
        EXPECT_EQ(doc.GetDoc(), c.result) << c.doc;
        ExpectIndexMatchesParse(doc, c.doc);
    }
    ExposedMarkup doc("<r><c>1</c></r>");
    doc.FindChildElem();
    // SetChildData writes the integer as the text "12".
    ASSERT_TRUE(doc.SetChildData(12));
    EXPECT_EQ(doc.GetChildData(), "12");
    ASSERT_TRUE(doc.SetChildData("<x>", CMarkup::AddCData));
    EXPECT_EQ(doc.GetDoc(), "<r><c><![CDATA[<x>]]></c></r>");
    ExpectIndexMatchesParse(doc);

    // Data of the current node rewrites the node.
    ExposedMarkup nodes("<r><!--c--><?p a?>t</r>");
    nodes.FindElem();
    nodes.IntoElem();
    ASSERT_EQ(nodes.FindNode(), CMarkup::NodeComment);
    // On a node that is not an element, SetData rewrites the node's own text, and the text node
    // below gets its markup escaped.
    ASSERT_TRUE(nodes.SetData("comment"));
    ASSERT_EQ(nodes.FindNode(), CMarkup::NodeInstruction);
    ASSERT_TRUE(nodes.SetData("q b"));
    ASSERT_EQ(nodes.FindNode(), CMarkup::NodeText);
    ASSERT_TRUE(nodes.SetData("<t>"));
    EXPECT_EQ(nodes.GetDoc(), "<r><!--comment--><?q b?>&lt;t&gt;</r>");
    ExpectIndexMatchesParse(nodes);
}

TEST(MarkupEdit, SetElemContent)
{
    ExposedMarkup doc("<r><m><old><deep/></old></m><n/></r>");
    doc.FindElem();
    doc.IntoElem();
    doc.FindElem("m");
    doc.FindChildElem();
    // Saves a position on the child old, which SetElemContent then removes along with the rest of
    // m's content.
    doc.SavePos("old");
    // The new content replaces everything inside m and is parsed into the index, giving m two
    // child elements, x and y.
    ASSERT_TRUE(doc.SetElemContent("<x/>text<y/>"));
    EXPECT_EQ(doc.GetDoc(), "<r><m><x/>text<y/></m><n/></r>");
    EXPECT_EQ(doc.Children(doc.MainPos()).size(), 2u);
    EXPECT_FALSE(doc.RestorePos("old")); // pointed into the removed content
    ExpectIndexMatchesParse(doc);
    ASSERT_TRUE(doc.SetElemContent("text"));
    EXPECT_EQ(doc.Children(doc.MainPos()).size(), 0u);
    // Plain-text content leaves m with no child elements and does not mark the document
    // ill-formed.
    EXPECT_FALSE(doc.Elem(0).nBits & ExposedMarkup::PosIllFormed);
    ExpectIndexMatchesParse(doc);
    // Ill-formed content is refused and changes nothing; the result says why.
    EXPECT_FALSE(doc.SetElemContent("<a>"));
    EXPECT_EQ(doc.GetDoc(), "<r><m>text</m><n/></r>");
    EXPECT_NE(doc.GetResult().Find("unended_start_tag"), -1);
    // The main position stays on m after the refusal.
    EXPECT_EQ(doc.GetTagName(), "m");
    ExpectIndexMatchesParse(doc);

    ExposedMarkup empty("<e/>");
    empty.FindElem();
    ASSERT_TRUE(empty.SetElemContent("<c/>"));
    EXPECT_EQ(empty.GetDoc(), "<e><c/></e>");
    ExpectIndexMatchesParse(empty);
    EXPECT_FALSE(CMarkup("<e/>").SetElemContent("x")); // no main position
}

TEST(MarkupEdit, SubDocuments)
{
    ExposedMarkup doc("<r><a/><z/></r>");
    doc.FindElem();
    doc.IntoElem();
    doc.FindElem("a");
    // The surrounding spaces are dropped, the sub-document goes after a, and a CRLF follows it.
    ASSERT_TRUE(doc.AddSubDoc(" <b x='1'><c/></b> "));
    EXPECT_EQ(doc.GetDoc(), "<r><a/><b x='1'><c/></b>\r\n<z/></r>");
    // The added element becomes the main position.
    EXPECT_EQ(doc.GetTagName(), "b");
    ExpectIndexMatchesParse(doc);

    // Anything but one well-formed element is refused and changes nothing.
    EXPECT_FALSE(doc.AddSubDoc("<p/><q/>"));
    EXPECT_EQ(doc.GetDoc(), "<r><a/><b x='1'><c/></b>\r\n<z/></r>");
    // Each refusal leaves its reason in GetResult.
    EXPECT_EQ(std::string(doc.GetResult()), "<root_has_sibling/>");
    EXPECT_EQ(doc.GetTagName(), "b");
    EXPECT_FALSE(doc.InsertSubDoc("junk"));
    EXPECT_EQ(std::string(doc.GetResult()), "<no_root_element/>");
    EXPECT_FALSE(doc.AddSubDoc("<u></v>"));
    EXPECT_NE(doc.GetResult().Find("lone_end_tag"), -1);
    EXPECT_EQ(doc.GetDoc(), "<r><a/><b x='1'><c/></b>\r\n<z/></r>");
    EXPECT_EQ(doc.GetTagName(), "b");
    ExpectIndexMatchesParse(doc);
    EXPECT_TRUE(doc.FindElem("z"));
    EXPECT_EQ(doc.GetSubDoc(), "<z/>");

    ExposedMarkup child("<r/>");
    child.FindElem();
    ASSERT_TRUE(child.AddChildSubDoc("<s>1</s>"));
    ASSERT_TRUE(child.InsertChildSubDoc("<t/>"));
    // InsertChildSubDoc places t before s, the current child, and t becomes the child position.
    EXPECT_EQ(child.GetDoc(), "<r>\r\n<t/>\r\n<s>1</s>\r\n</r>");
    EXPECT_EQ(child.GetChildTagName(), "t");
    ExpectIndexMatchesParse(child);
    EXPECT_FALSE(CMarkup().AddChildSubDoc("<x/>"));
}

// A removal checks every saved position; a bucket with every slot in use keeps
// what still exists and drops what was removed.
TEST(MarkupEdit, RemovalKeepsSavedPositionsOfAFullBucket)
{
    // Runs once with 2 saved names and once with 14, all of them in the single bucket.
    for (const int nSaved : { 2, 14 }) {
        ExposedMarkup doc("<r><a/><b/><c/></r>");
        ASSERT_TRUE(doc.SetMapSize(1)); // one bucket for every name
        doc.FindElem();
        doc.IntoElem();
        doc.FindElem("b");
        for (int n = 0; n < nSaved; ++n)
            ASSERT_TRUE(doc.SavePos(CString('p', n + 1)));
        doc.ResetMainPos();
        doc.FindElem("c");
        // Removing c must leave every saved position on b in place.
        ASSERT_TRUE(doc.RemoveElem());
        for (int n = 0; n < nSaved; ++n) {
            ASSERT_TRUE(doc.RestorePos(CString('p', n + 1))) << nSaved << " " << n;
            EXPECT_EQ(doc.GetTagName(), "b");
        }
        ASSERT_TRUE(doc.RemoveElem()); // b
        // Every saved name pointed at the removed b, so none of them restores.
        for (int n = 0; n < nSaved; ++n)
            EXPECT_FALSE(doc.RestorePos(CString('p', n + 1))) << nSaved << " " << n;
    }
}

// Attributes go into an instruction before its "?>"; «<?>» has none to take.
TEST(MarkupEdit, InstructionAttributes)
{
    // FindNode with a type skips ahead to the first node of that type.
    ExposedMarkup doc("<?pi?><a/>");
    ASSERT_EQ(doc.FindNode(CMarkup::NodeInstruction), CMarkup::NodeInstruction);
    ASSERT_TRUE(doc.SetAttrib("x", "1"));
    EXPECT_EQ(doc.GetDoc(), "<?pi x=\"1\"?><a/>");
    ExpectIndexMatchesParse(doc);
    ExposedMarkup bare("<?><a/>");
    ASSERT_EQ(bare.FindNode(CMarkup::NodeInstruction), CMarkup::NodeInstruction);
    EXPECT_FALSE(bare.SetAttrib("x", "1"));
    EXPECT_EQ(bare.GetDoc(), "<?><a/>");
}

TEST(MarkupEdit, RemoveElements)
{
    ExposedMarkup doc("<r>\r\n<a/>\r\n<b/>\r\n</r>");
    doc.FindElem();
    doc.IntoElem();
    doc.FindElem("b");
    doc.SavePos("b");
    // No zzz exists, and the failed find leaves the main position on b.
    doc.FindElem("zzz");
    ASSERT_TRUE(doc.RemoveElem());
    EXPECT_EQ(doc.GetDoc(), "<r>\r\n<a/>\r\n</r>");
    // After the removal the main position moves to the previous sibling, a.
    EXPECT_EQ(doc.GetTagName(), "a");
    // The position saved on b was dropped with it.
    EXPECT_FALSE(doc.RestorePos("b"));
    ExpectIndexMatchesParse(doc);
    ASSERT_TRUE(doc.RemoveElem());
    EXPECT_EQ(doc.GetDoc(), "<r>\r\n</r>");
    // With no sibling left, the main position becomes 0 and there is nothing more to remove.
    EXPECT_EQ(doc.MainPos(), 0);
    EXPECT_FALSE(doc.RemoveElem());
    ExpectIndexMatchesParse(doc);

    ExposedMarkup kids("<r><a><x/></a><b/></r>");
    kids.FindElem();
    // FindChildElem at r selects b and skips a.
    kids.FindChildElem("b");
    ASSERT_TRUE(kids.RemoveChildElem());
    // The child position moves back to a; removing a then leaves 0 and an empty r.
    EXPECT_EQ(kids.GetChildTagName(), "a");
    ASSERT_TRUE(kids.RemoveChildElem());
    EXPECT_EQ(kids.ChildPos(), 0);
    EXPECT_FALSE(kids.RemoveChildElem());
    EXPECT_EQ(kids.GetDoc(), "<r></r>");
    ExpectIndexMatchesParse(kids);
}

TEST(MarkupEdit, Nodes)
{
    ExposedMarkup doc;
    ASSERT_TRUE(doc.AddNode(CMarkup::NodeComment, "x"));
    EXPECT_EQ(doc.GetDoc(), "<!--x-->\r\n");
    EXPECT_EQ(doc.GetNodeType(), CMarkup::NodeComment);
    // In CDATA, "]]>" would close the section inside the text.
    EXPECT_FALSE(doc.AddNode(CMarkup::NodeCData, "a]]>b"));
    // Nor any node whose text would end it early, which would not read back
    // as one node.
    const CString strBefore = doc.GetDoc();
    EXPECT_FALSE(doc.AddNode(CMarkup::NodeComment, "a-->b"));
    EXPECT_FALSE(doc.AddNode(CMarkup::NodeInstruction, "x?>y"));
    EXPECT_FALSE(doc.AddNode(CMarkup::NodeInstruction, ">x"));
    EXPECT_FALSE(doc.AddNode(CMarkup::NodeLoneEndTag, "a>b"));
    EXPECT_FALSE(doc.AddNode(CMarkup::NodeElement, "a><b"));
    // An element node takes a name only, and text with a space in it is no name.
    EXPECT_FALSE(doc.AddNode(CMarkup::NodeElement, "a b='1'"));
    EXPECT_FALSE(doc.AddNode(CMarkup::NodeDocType, "<!DOCTYPE r><a/>"));
    EXPECT_EQ(doc.GetDoc(), strBefore);
    CMarkup other;
    // None of these texts contains the closing sequence of its own node, so each is written as it
    // stands.
    EXPECT_TRUE(other.AddNode(CMarkup::NodeComment, "a->b"));
    EXPECT_TRUE(other.AddNode(CMarkup::NodeInstruction, "x a='?'"));
    EXPECT_TRUE(other.AddNode(CMarkup::NodeDocType, "<!DOCTYPE r [<!ELEMENT r ANY>]>"));
    EXPECT_EQ(other.GetDoc(), "<!--a->b-->\r\n<?x a='?'?>\r\n<!DOCTYPE r [<!ELEMENT r ANY>]>\r\n");
    EXPECT_FALSE(doc.AddNode(3, "x"));
    ASSERT_TRUE(doc.AddNode(CMarkup::NodeElement, "r"));
    EXPECT_EQ(doc.GetDoc(), "<!--x--><r/>\r\n"); // elements and text get no line breaks
    ASSERT_TRUE(doc.IntoElem());
    ASSERT_TRUE(doc.AddNode(CMarkup::NodeText, "a<b"));
    ASSERT_TRUE(doc.AddNode(CMarkup::NodeCData, "<c>"));
    // InsertNode goes before the current node, which is the CDATA just added, and the instruction
    // gets a CRLF after it.
    ASSERT_TRUE(doc.InsertNode(CMarkup::NodeInstruction, "pi"));
    EXPECT_EQ(doc.GetDoc(), "<!--x--><r>a&lt;b<?pi?>\r\n<![CDATA[<c>]]></r>\r\n");
    ExpectIndexMatchesParse(doc);
    ASSERT_TRUE(doc.OutOfElem());
    // Back at the top level the current node is r, so the doctype goes before it.
    ASSERT_TRUE(doc.InsertNode(CMarkup::NodeDocType, "<!DOCTYPE r>"));
    // The current node is now the doctype, so the CRLF lands between the comment and it.
    ASSERT_TRUE(doc.InsertNode(CMarkup::NodeWhitespace, "\r\n"));
    EXPECT_EQ(doc.GetDoc(), "<!--x-->\r\n<!DOCTYPE r>\r\n<r>a&lt;b<?pi?>\r\n<![CDATA[<c>]]></r>\r\n");
    ExpectIndexMatchesParse(doc);
}

TEST(MarkupEdit, RemoveNodes)
{
    ExposedMarkup doc("<r>t<!--c--><e/>u</r>");
    doc.FindElem();
    doc.IntoElem();
    ASSERT_EQ(doc.FindNode(), CMarkup::NodeText);
    ASSERT_EQ(doc.FindNode(), CMarkup::NodeComment);
    ASSERT_TRUE(doc.RemoveNode());
    EXPECT_EQ(doc.GetDoc(), "<r>t<e/>u</r>");
    // After the removal the current node is the node before the removed one.
    EXPECT_EQ(doc.GetNodeType(), CMarkup::NodeText); // the node before it
    EXPECT_EQ(doc.GetData(), "t");
    ExpectIndexMatchesParse(doc);
    ASSERT_EQ(doc.FindNode(), CMarkup::NodeElement);
    // Removing e leaves the texts t and u next to each other; the current node is still t.
    ASSERT_TRUE(doc.RemoveNode());
    EXPECT_EQ(doc.GetDoc(), "<r>tu</r>");
    EXPECT_EQ(doc.GetNodeType(), CMarkup::NodeText);
    ExpectIndexMatchesParse(doc);
    // Removing t leaves no node before u, so the node type reads 0.
    ASSERT_TRUE(doc.RemoveNode());
    EXPECT_EQ(doc.GetDoc(), "<r>u</r>");
    EXPECT_EQ(doc.GetNodeType(), 0);
    EXPECT_FALSE(doc.RemoveNode());
    ExpectIndexMatchesParse(doc);

    ExposedMarkup after("<r><a/><!--c--></r>");
    after.FindElem();
    after.IntoElem();
    after.FindNode(CMarkup::NodeComment);
    // The comment's previous node is the element a, which becomes current.
    ASSERT_TRUE(after.RemoveNode());
    EXPECT_EQ(after.GetNodeType(), CMarkup::NodeElement);
    EXPECT_EQ(after.GetTagName(), "a");
    ExpectIndexMatchesParse(after);
}

TEST(MarkupEdit, TagsTooLongForTheIndexAreRefused)
{
    // The end tag "</" + name + ">" is three bytes longer than MaxCloseTagSize, so only forms that
    // need no end tag can be written.
    const CString longName('n', ExposedMarkup::MaxCloseTagSize);
    ExposedMarkup doc("<r/>");
    doc.FindElem();
    EXPECT_FALSE(doc.AddChildElem(longName, "value"));
    EXPECT_TRUE(doc.AddChildElem(longName)); // no end tag needed
    EXPECT_FALSE(doc.SetChildData("x")); // would need one
    // Adding a child would also need an end tag for the long name, so this fails.
    EXPECT_FALSE(doc.IntoElem() && doc.AddChildElem("c"));
    ExpectIndexMatchesParse(doc);
    ExposedMarkup attr("<r/>");
    attr.FindElem();
    // A value of MaxOpenTagSize bytes makes the start tag too long for the index, and the document
    // stays as it was.
    EXPECT_FALSE(attr.SetAttrib("a", CString('v', ExposedMarkup::MaxOpenTagSize)));
    EXPECT_EQ(attr.GetDoc(), "<r/>");
}

// After every edit of a random sequence, the live index equals the index a
// parse of the same text builds: names, offsets, spans, tag sizes, links and
// flags.
TEST(MarkupEdit, RandomEditsKeepTheIndexEqualToAFreshParse)
{
    const char* names[] = { "a", "b", "item", "x" };
    const char* values[] = { "", "v", "a<b&c>", "\"q\"", "x]]>y" };
    const char* subdocs[] = { "<s/>", "<s a='1'><t>x</t><t/></s>", " <s>\r\n<u/></s>\r\n", "<p/><q>1</q>" };
    const char* contents[] = { "", "text", "<c/>", "<c><d/></c>tail<c/>", "a &amp; b" };
    // Forty fixed seeds make every run the same; the message built below names the seed, step and
    // op of a failure.
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        ExposedMarkup doc("<root>\r\n<a x='1'>t</a>\r\n<b/>\r\n</root>\r\n");
        for (int step = 0; step < 60; ++step) {
            // Move somewhere, never into an element written without an end
            // tag ("br"), whose content would parse differently.
            switch (pick(7)) {
            case 0: doc.ResetPos(); break;
            case 1: doc.FindElem(); break;
            case 2:
                if (doc.GetTagName() != "br")
                    doc.IntoElem();
                break;
            case 3: doc.OutOfElem(); break;
            case 4: doc.FindNode(); break;
            case 5: doc.FindChildElem(); break;
            default: doc.ResetMainPos(); break;
            }
            // When br is the main element or the child, the edits that would put content into or
            // under it are skipped.
            const bool inBr = doc.GetTagName() == "br" || doc.GetChildTagName() == "br";
            const int op = pick(16);
            const char* name = names[pick(4)];
            const char* value = values[pick(5)];
            // About one draw in three adds AddNoLineBreaks, and one in four adds AddCData.
            int flags = (pick(3) == 0 ? CMarkup::AddNoLineBreaks : 0) | (pick(4) == 0 ? CMarkup::AddCData : 0);
            std::string what
                = "seed " + std::to_string(seed) + " step " + std::to_string(step) + " op " + std::to_string(op);
            switch (op) {
            case 0: doc.AddElem(name, value, flags); break;
            case 1: doc.InsertElem(name, value, flags); break;
            case 2:
                if (!inBr)
                    doc.AddChildElem(name, value, flags);
                break;
            case 3:
                if (!inBr)
                    doc.InsertChildElem(name, value, flags | CMarkup::AddSpaceSlash);
                break;
            case 4: doc.SetAttrib(name, value); break;
            case 5: doc.SetChildAttrib(name, pick(100)); break;
            case 6: doc.SetData(value, flags); break;
            case 7: doc.SetChildData(value, flags); break;
            case 8:
                if (!inBr)
                    doc.SetElemContent(contents[pick(5)]);
                break;
            case 9: doc.AddSubDoc(subdocs[pick(4)]); break;
            case 10:
                if (!inBr)
                    doc.InsertChildSubDoc(subdocs[pick(4)]);
                break;
            case 11: doc.RemoveElem(); break;
            case 12: doc.RemoveChildElem(); break;
            case 13: doc.RemoveNode(); break;
            case 14: {
                static const int types[] = { CMarkup::NodeText, CMarkup::NodeComment, CMarkup::NodeCData,
                    CMarkup::NodeInstruction, CMarkup::NodeElement, CMarkup::NodeWhitespace };
                const int type = types[pick(6)];
                // Whitespace nodes get CRLF and element nodes a name; other types get a value, and
                // values holding "]]>" or markup can be refused.
                const char* text = type == CMarkup::NodeWhitespace ? "\r\n"
                    : type == CMarkup::NodeElement                 ? name
                                                                   : value;
                if (pick(2))
                    doc.AddNode(type, text);
                else
                    doc.InsertNode(type, text);
                break;
            }
            default:
                // Op 15 adds an unended br, unless br is already the main element or the child.
                if (doc.GetTagName() != "br" && !inBr)
                    doc.AddElem("br", "", CMarkup::AddNoEndTag);
                break;
            }
            ExpectIndexMatchesParse(doc, what.c_str());
            // Stops at the first mismatch, so later steps do not repeat a failure caused earlier.
            if (HasFailure())
                return;
        }
    }
}

} // namespace

namespace
{

// An element added right after a stray "<" is read by a scan as part of one
// piece of broken markup; a node found that way runs across the element's
// tags, and edits placed by it are refused instead of shifting the index off
// the text.
TEST(MarkupEdit, NodesRunningAcrossElementsPlaceNoEdits)
{
    // The trailing "<" leaves r unended, and AddElem writes item right after it.
    ExposedMarkup doc("<r><a/><");
    ASSERT_TRUE(doc.AddElem("item", "x"));
    EXPECT_EQ(doc.GetDoc(), "<r><a/><<item>x</item>\r\n");
    doc.ResetPos(); // r is unended: a and item stand beside it
    // The text x is the current node, and every edit below would be placed relative to it.
    ASSERT_EQ(doc.FindNode(CMarkup::NodeText), CMarkup::NodeText);
    EXPECT_EQ(doc.GetData(), "x");
    const CString strBefore = doc.GetDoc();
    const std::string strIndex = doc.Dump();
    EXPECT_FALSE(doc.InsertNode(CMarkup::NodeCData, "y"));
    EXPECT_FALSE(doc.AddNode(CMarkup::NodeComment, "y"));
    EXPECT_FALSE(doc.AddElem("z"));
    EXPECT_FALSE(doc.SetData("y"));
    EXPECT_FALSE(doc.RemoveNode());
    EXPECT_EQ(doc.GetDoc(), strBefore);
    // Both the index and the text are untouched, and the links still check.
    EXPECT_EQ(doc.Dump(), strIndex);
    doc.CheckLinks();
}

} // namespace

namespace
{

// What an edit operation does with a name, on a document with a main and a
// child position; the name is the only thing that varies.
struct NamedEdit {
    const char* what;
    bool (*edit)(CMarkup& doc, const char* szName);
};

// Each entry passes the name to one edit on the document from DocumentToEdit; the other arguments
// are fixed, so only the name can make an edit fail.
const NamedEdit kNamedEdits[] = {
    { "AddElem", [](CMarkup& d, const char* n) { return d.AddElem(n, "v"); } },
    { "AddElem without value", [](CMarkup& d, const char* n) { return d.AddElem(n); } },
    { "InsertElem", [](CMarkup& d, const char* n) { return d.InsertElem(n, 7); } },
    { "AddChildElem", [](CMarkup& d, const char* n) { return d.AddChildElem(n, "v"); } },
    { "InsertChildElem", [](CMarkup& d, const char* n) { return d.InsertChildElem(n); } },
    { "AddElem without end tag", [](CMarkup& d, const char* n) { return d.AddElem(n, "", CMarkup::AddNoEndTag); } },
    { "SetAttrib", [](CMarkup& d, const char* n) { return d.SetAttrib(n, "v"); } },
    { "AddAttrib", [](CMarkup& d, const char* n) { return d.AddAttrib(n, 3); } },
    { "SetChildAttrib", [](CMarkup& d, const char* n) { return d.SetChildAttrib(n, "v"); } },
    { "AddChildAttrib", [](CMarkup& d, const char* n) { return d.AddChildAttrib(n, "v"); } },
    { "AddNode element", [](CMarkup& d, const char* n) { return d.AddNode(CMarkup::NodeElement, n); } },
    { "InsertNode element", [](CMarkup& d, const char* n) { return d.InsertNode(CMarkup::NodeElement, n); } },
    { "AddNode end tag", [](CMarkup& d, const char* n) { return d.AddNode(CMarkup::NodeLoneEndTag, n); } },
};

ExposedMarkup DocumentToEdit()
{
    // Main position on a and child position on c, so every edit in kNamedEdits has a target.
    ExposedMarkup doc("<r><a x='1'><c/></a><b/></r>");
    doc.FindElem();
    doc.IntoElem();
    doc.FindElem("a");
    doc.FindChildElem("c");
    return doc;
}

// A name must be a name: markup, white space, quotes, "=" or "/" in it would
// write tags or attributes of its own. Such an edit returns false and
// changes nothing.
TEST(MarkupEdit, NamesThatAreNoNamesAreRefused)
{
    // The list covers markup and quote characters, white space, "=", "/", a leading digit, "-" or
    // ".", characters such as "&", ";", "?", "!" and "[", the empty string, and a control byte.
    const char* const notNames[] = { "a><evil/><a", "a b", "a\tb", "a=\"1\"", "a/", "/a", "a>", "<a", "a'", "a\"", "",
        "1a", "-a", ".a", "a&b", "a;b", "a?b", "a!b", "a[1]", "\x01a" };
    for (const NamedEdit& op : kNamedEdits) {
        for (const char* szName : notNames) {
            ExposedMarkup doc = DocumentToEdit();
            const std::string strIndex = doc.Dump();
            const int nMain = doc.MainPos();
            const int nChild = doc.ChildPos();
            // Besides the false return, the text, the index, and the main and child positions must
            // all be unchanged.
            EXPECT_FALSE(op.edit(doc, szName)) << op.what << " " << szName;
            EXPECT_EQ(doc.GetDoc(), "<r><a x='1'><c/></a><b/></r>") << op.what << " " << szName;
            EXPECT_EQ(doc.Dump(), strIndex) << op.what << " " << szName;
            EXPECT_EQ(doc.MainPos(), nMain) << op.what << " " << szName;
            EXPECT_EQ(doc.ChildPos(), nChild) << op.what << " " << szName;
        }
        ExposedMarkup doc = DocumentToEdit();
        // A null name is refused the same way.
        EXPECT_FALSE(op.edit(doc, nullptr)) << op.what;
        EXPECT_EQ(doc.GetDoc(), "<r><a x='1'><c/></a><b/></r>") << op.what;
    }
}

TEST(MarkupEdit, NamesAreTaken)
{
    // Letters, digits after the first character, "_", ":", "-", ".", and
    // characters beyond ASCII (here "é" of code page 1252).
    const char* const names[] = { "a", "_a", "ns:a", "a-b.c9", ":", "\xE9t\xE9", "A1" };
    for (const NamedEdit& op : kNamedEdits) {
        for (const char* szName : names) {
            ExposedMarkup doc = DocumentToEdit();
            EXPECT_TRUE(op.edit(doc, szName)) << op.what << " " << szName;
            // The name appears verbatim in the text, so it was written without escaping.
            EXPECT_NE(doc.GetDoc().Find(szName), -1) << op.what << " " << szName;
            // Here only the links are checked; the index is not compared with a fresh parse.
            doc.CheckLinks();
        }
    }
}

// A failed SetElemContent or sub-document operation leaves text, index and
// positions exactly as they were, whatever made it fail.
TEST(MarkupEdit, FailedContentAndSubDocumentsChangeNothing)
{
    // The list mixes end tags that would close outer elements, unended and mismatched tags,
    // several roots, plain text and the empty string.
    const char* const illFormed[]
        = { "</a><evil>", "<x>", "</r>", "<p/><q/>", "junk", "", "<u></v>", "<p><q></p>", "<p/></a><a>" };
    const struct {
        const char* what;
        bool (*edit)(CMarkup& doc, const char* szText);
        bool bContent;
    } ops[] = {
        { "SetElemContent", [](CMarkup& d, const char* t) { return d.SetElemContent(t); }, true },
        { "AddSubDoc", [](CMarkup& d, const char* t) { return d.AddSubDoc(t); }, false },
        { "InsertSubDoc", [](CMarkup& d, const char* t) { return d.InsertSubDoc(t); }, false },
        { "AddChildSubDoc", [](CMarkup& d, const char* t) { return d.AddChildSubDoc(t); }, false },
        { "InsertChildSubDoc", [](CMarkup& d, const char* t) { return d.InsertChildSubDoc(t); }, false },
    };
    for (const auto& op : ops) {
        for (const char* szText : illFormed) {
            ExposedMarkup doc = DocumentToEdit();
            ASSERT_TRUE(doc.SavePos("c"));
            const std::string strIndex = doc.Dump();
            const int nMain = doc.MainPos();
            const int nChild = doc.ChildPos();
            // Content may be text alone, nothing, or several elements.
            const bool bTakes
                = op.bContent && (strcmp(szText, "junk") == 0 || !*szText || strcmp(szText, "<p/><q/>") == 0);
            // Successful cases change the document, so only the failing ones are compared with the
            // saved state.
            EXPECT_EQ(op.edit(doc, szText), bTakes) << op.what << " " << szText;
            if (bTakes)
                continue;
            EXPECT_EQ(doc.GetDoc(), "<r><a x='1'><c/></a><b/></r>") << op.what << " " << szText;
            EXPECT_EQ(doc.Dump(), strIndex) << op.what << " " << szText;
            EXPECT_EQ(doc.MainPos(), nMain) << op.what << " " << szText;
            EXPECT_EQ(doc.ChildPos(), nChild) << op.what << " " << szText;
            // A failure always leaves its reason in GetResult.
            EXPECT_FALSE(doc.GetResult().IsEmpty()) << op.what << " " << szText;
            // The position saved on c still restores after the failed edit.
            EXPECT_TRUE(doc.RestorePos("c")) << op.what << " " << szText;
            EXPECT_EQ(doc.GetChildTagName(), "c");
        }
    }
}

} // namespace
