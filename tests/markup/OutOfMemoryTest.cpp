// Memory running out inside CMarkup, with an allocator that fails on purpose:
// every operation is run once for each allocation it makes, that allocation
// failing (and, in the second mode, every later one too). No exception may
// leave the operation; it either does all it does without memory trouble or
// fails in its documented form, and an edit that fails leaves text, index,
// positions and saved positions exactly as they were.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FailingAllocator.h"
#include "MarkupInternals.h"

namespace
{

using failing_allocator::Mode;

// Checks that CMarkup survives running out of memory. The failing allocator is armed so that one
// chosen allocation of a run fails, and ForEachAllocation repeats an operation once for each
// allocation a clean run made, in both kModes. Setup builds a shared document, places the cursor
// and saved positions with OnItem, OnGroup and SaveAround, and StateOf turns a document into text
// so two states can be compared. Edits, saved positions and assignment must end either in the
// clean result or in the untouched state. Queries and text helpers must give the whole answer or
// an empty one, and SetDoc, construction, Load and Save must leave an empty usable document or the
// old file unchanged.
const Mode kModes[] = { Mode::Once, Mode::FromThen };

// Gives the trace label for each run, so a failed expectation names the mode it failed under.
const char* ModeName(Mode mode)
{
    return mode == Mode::Once ? "one allocation fails" : "every allocation from then on fails";
}

// What an edit that fails must leave as it was: the text, the index (a walk
// of it, and the next entry to hand out), the positions and the saved
// positions (as RestorePos finds them, and which maps exist).
std::string StateOf(const ExposedMarkup& doc)
{
    // GetNodeType is asked of a copy, so building the snapshot never touches doc itself.
    ExposedMarkup probe(doc);
    std::ostringstream out;
    out << "text[" << doc.GetDoc().GetString() << "]\nindex\n"
        << doc.Dump() << "next " << doc.NextFree() << "\npositions " << doc.ParentPos() << ' ' << doc.MainPos() << ' '
        << doc.ChildPos() << ' ' << probe.GetNodeType() << ' ' << doc.NodeStart() << ' ' << doc.NodeLength()
        << "\nsaved";
    // Probes three maps with six names, including names that only other tests save. A hit adds,
    // for example, " 0main@p,m,c", so both where a record points and which map holds it enter the
    // comparison.
    for (int nMap = 0; nMap < 3; ++nMap) {
        for (const char* name : { "main", "child", "gone", "ab", "ba", "\x06" }) {
            // Each probe uses a fresh copy because RestorePos moves the positions and can create
            // the map it looks in; otherwise earlier probes would change later ones.
            ExposedMarkup restore(doc);
            if (restore.RestorePos(name, nMap))
                out << ' ' << nMap << name << '@' << restore.ParentPos() << ',' << restore.MainPos() << ','
                    << restore.ChildPos();
        }
    }
    // SetMapSize creates a map only where none was (with any missing below
    // it): asked from map 0 up, it tells which maps exist.
    out << "\nmaps";
    // One copy is used for all four calls, so a map made for map 2 is already there when map 3 is
    // asked for. With maps 0 and 1 present the line reads " + + - -".
    ExposedMarkup maps(doc);
    for (int nMap = 0; nMap < 4; ++nMap)
        out << ' ' << (maps.SetMapSize(5, nMap) ? '-' : '+');
    return out.str();
}

// A document of a few hundred elements with every kind of node, written the
// way hosts write them.
std::string MidSizeDocument()
{
    // Opens with a declaration, a comment and the root, with CRLF line ends.
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- a catalog -->\r\n<catalog id=\"c\">\r\n";
    for (int i = 0; i < 120; ++i) {
        // Item i has id i and kind 'k&amp;' followed by i % 7, so GetAttrib("kind") on item 3 must
        // decode a reference.
        text += "<item id=\"" + std::to_string(i) + "\" kind='k&amp;" + std::to_string(i % 7) + "'>";
        // Items whose number divides by 3 hold CDATA and the others hold escaped text. For
        // example, item 3 holds "raw <3>" in CDATA and item 4 holds "text &lt;4&gt;".
        text += i % 3 ? "text &lt;" + std::to_string(i) + "&gt;" : "<![CDATA[raw <" + std::to_string(i) + ">]]>";
        text += "</item>\r\n";
        // Groups follow items 1, 41 and 81, so there are three in all, and the first is the first
        // group after item 0 that OnGroup finds.
        if (i % 40 == 1)
            text += "<group><leaf n=\"1\"/><leaf n=\"2\">two</leaf><empty/></group>\r\n";
    }
    // After item 119 come a piece of ill-formed markup, a comment and an instruction with two
    // attributes. These are the nodes that FindNode reaches from OnItem(d, 119).
    text += "<!junk><!-- after junk --><?pi first=\"1\" second='2'?>\r\n<tail/>\r\n</catalog>\r\n";
    return text;
}

const std::string& Document()
{
    // The text is built once, on the first call. Later calls hand back the same string and
    // allocate nothing.
    static const std::string text = MidSizeDocument();
    return text;
}

// Runs op on a fresh object for each allocation that one clean run makes,
// that allocation failing; check(object, failed) judges each run (failed
// tells whether the operation reported failure). Returns how many runs
// failed, so that a caller can tell the operation was reached at all.
template <typename Make, typename Op, typename Check> int ForEachAllocation(Mode mode, Make make, Op op, Check check)
{
    // Counts the allocations of an unarmed run. Only that count decides how many failing runs
    // follow.
    long nAllocations;
    {
        auto object = make();
        // Arm(0) counts allocations without failing any. Disarm hands back the count.
        failing_allocator::Arm(0);
        const bool bDone = op(*object);
        nAllocations = failing_allocator::Disarm();
        EXPECT_TRUE(bDone) << "the operation fails without memory trouble";
        EXPECT_GT(nAllocations, 0) << "the operation allocates nothing: the test shows nothing";
    }
    int nFailed = 0;
    // For each n from 1 to the count, a run fails allocation n. With a count of 3 in FromThen
    // mode, the runs fail allocations 1 to 3, 2 to 3, and 3 only.
    for (long n = 1; n <= nAllocations; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(nAllocations) + ", " + ModeName(mode));
        // The object is made before arming, so its setup neither counts nor fails.
        auto object = make();
        bool bDone = false;
        bool bThrew = false;
        failing_allocator::Arm(n, mode);
        try {
            bDone = op(*object);
        } catch (...) {
            bThrew = true;
        }
        // Disarming comes before any expectation, so gtest's own allocations never fail.
        failing_allocator::Disarm();
        EXPECT_FALSE(bThrew) << "an exception left the operation";
        // After an exception the state can't be judged, so check is skipped for that run.
        if (bThrew)
            continue;
        if (!bDone)
            ++nFailed;
        // check runs unarmed, so it may allocate freely.
        check(*object, !bDone);
    }
    return nFailed;
}

// --- edits --------------------------------------------------------------------

struct EditCase {
    const char* name;
    std::function<void(CMarkup&)> prepare; // where the edit happens, what is saved
    // Returns whether the edit reports success. It runs once cleanly and then once in every
    // failing run.
    std::function<bool(CMarkup&)> edit;
    bool bReportsReasons; // the result text tells why it failed
};

// The main position on the n-th item of the catalog (0 = the first).
void OnItem(CMarkup& doc, int n)
{
    // ResetPos first, so positions left by earlier steps don't matter. An ASSERT failure here
    // returns only from OnItem, and gtest still records it.
    doc.ResetPos();
    ASSERT_TRUE(doc.FindElem("catalog"));
    ASSERT_TRUE(doc.IntoElem());
    // The loop finds n + 1 items. OnItem(d, 0) makes one FindElem call.
    for (int i = 0; i <= n; ++i)
        ASSERT_TRUE(doc.FindElem("item"));
}

// Saved positions that the edits must keep, or drop only when they succeed:
// one on a child of the main element, one on the main element, one in a
// second map.
void SaveAround(CMarkup& doc)
{
    // "main" records the main element with no child position.
    ASSERT_TRUE(doc.SavePos("main", 0));
    // Item elements hold only text or CDATA, so only a group gets a "child" record, on its first
    // leaf.
    if (doc.FindChildElem()) {
        ASSERT_TRUE(doc.SavePos("child", 0));
        // Clears the child position again, so the edit starts with the main element alone
        // selected.
        doc.ResetChildPos();
    }
    // A record in map 1 makes StateOf show map 1 as existing, so an edit that dropped or created
    // maps would change the snapshot.
    ASSERT_TRUE(doc.SavePos("gone", 1));
}

// Places the main position on the group after item 1 and saves "main", "child" and "gone" around
// it.
void OnGroup(CMarkup& doc)
{
    OnItem(doc, 0);
    ASSERT_TRUE(doc.FindElem("group"));
    SaveAround(doc);
}

TEST(MarkupOutOfMemory, EditsFailWholeOrNotAtAll)
{
    // Without the failing allocator no allocation fails, and every expectation below would hold
    // vacuously.
    ASSERT_TRUE(failing_allocator::Installed());
    const EditCase cases[] = {
        { "AddElem with an escaped value",
            [](CMarkup& d) {
                OnItem(d, 5);
                SaveAround(d);
            },
            [](CMarkup& d) { return d.AddElem("new", "a<b&c>\"d'"); }, false },
        { "InsertElem before the first", [](CMarkup& d) { OnItem(d, 0); },
            [](CMarkup& d) { return d.InsertElem("first", 7); }, false },
        { "AddElem of CDATA", [](CMarkup& d) { OnItem(d, 60); },
            [](CMarkup& d) { return d.AddElem("c", "x]]>y", CMarkup::AddCData); }, false },
        { "AddChildElem into an empty element",
            [](CMarkup& d) {
                OnGroup(d);
                ASSERT_TRUE(d.IntoElem());
                ASSERT_TRUE(d.FindElem("empty"));
            },
            [](CMarkup& d) { return d.AddChildElem("c", "1"); }, false },
        { "AddChildElem into an unended element",
            [](CMarkup& d) {
                OnItem(d, 3);
                // Adds an element without an end tag, so the child edit must cope with one that
                // has no end tag.
                ASSERT_TRUE(d.AddElem("br", "", CMarkup::AddNoEndTag));
            },
            [](CMarkup& d) { return d.AddChildElem("i"); }, false },
        { "InsertChildElem",
            [](CMarkup& d) {
                OnGroup(d);
                ASSERT_TRUE(d.FindChildElem("empty"));
            },
            [](CMarkup& d) { return d.InsertChildElem("x", "y"); }, false },
        { "AddElem into an empty document", [](CMarkup& d) { d.SetDoc(static_cast<const char*>(nullptr)); },
            [](CMarkup& d) { return d.AddElem("root"); }, false },
        { "SetAttrib adding one",
            [](CMarkup& d) {
                OnItem(d, 10);
                SaveAround(d);
            },
            [](CMarkup& d) { return d.SetAttrib("new", "<&\">"); }, false },
        { "SetAttrib replacing one", [](CMarkup& d) { OnItem(d, 11); },
            [](CMarkup& d) { return d.SetAttrib("kind", 12345); }, false },
        { "SetAttrib of an unended element",
            [](CMarkup& d) {
                OnItem(d, 2);
                ASSERT_TRUE(d.AddElem("a", "", CMarkup::AddNoEndTag));
            },
            [](CMarkup& d) { return d.SetAttrib("x", "2"); }, false },
        { "SetChildAttrib",
            [](CMarkup& d) {
                OnGroup(d);
                ASSERT_TRUE(d.FindChildElem("leaf"));
            },
            [](CMarkup& d) { return d.SetChildAttrib("n", "one"); }, false },
        { "SetAttrib of an instruction",
            [](CMarkup& d) {
                OnItem(d, 119);
                // From item 119, FindNode passes the ill-formed markup and the comment to reach
                // the instruction.
                ASSERT_EQ(d.FindNode(CMarkup::NodeInstruction), CMarkup::NodeInstruction);
            },
            [](CMarkup& d) { return d.SetAttrib("third", "3"); }, false },
        { "SetData of an element",
            [](CMarkup& d) {
                OnItem(d, 4);
                SaveAround(d);
            },
            [](CMarkup& d) { return d.SetData("new & <data>"); }, false },
        { "SetData as CDATA of an empty element",
            [](CMarkup& d) {
                OnGroup(d);
                ASSERT_TRUE(d.IntoElem());
                ASSERT_TRUE(d.FindElem("empty"));
            },
            [](CMarkup& d) { return d.SetData("a]]>b", CMarkup::AddCData); }, false },
        { "SetData of a comment",
            [](CMarkup& d) {
                OnItem(d, 119);
                ASSERT_EQ(d.FindNode(CMarkup::NodeComment), CMarkup::NodeComment);
            },
            [](CMarkup& d) { return d.SetData("new comment"); }, false },
        { "SetChildData",
            [](CMarkup& d) {
                OnGroup(d);
                ASSERT_TRUE(d.FindChildElem("leaf"));
            },
            [](CMarkup& d) { return d.SetChildData(99); }, false },
        { "SetElemContent replacing children", OnGroup,
            [](CMarkup& d) { return d.SetElemContent("<x a='1'>t</x>text<y/>"); }, true },
        { "AddSubDoc",
            [](CMarkup& d) {
                OnItem(d, 7);
                SaveAround(d);
            },
            [](CMarkup& d) { return d.AddSubDoc("<sub a=\"1\"><s1/><s2>x</s2></sub>"); }, true },
        { "AddChildSubDoc", OnGroup, [](CMarkup& d) { return d.AddChildSubDoc("<sub><deep><deeper/></deep></sub>"); },
            true },
        { "InsertSubDoc", [](CMarkup& d) { OnItem(d, 0); }, [](CMarkup& d) { return d.InsertSubDoc("<sub/>"); }, true },
        { "AddNode of a comment", [](CMarkup& d) { OnItem(d, 8); },
            [](CMarkup& d) { return d.AddNode(CMarkup::NodeComment, "note"); }, false },
        { "AddNode of an element", [](CMarkup& d) { OnItem(d, 8); },
            [](CMarkup& d) { return d.AddNode(CMarkup::NodeElement, "elem"); }, false },
        { "InsertNode of text into an empty document", [](CMarkup& d) { d.SetDoc(static_cast<const char*>(nullptr)); },
            [](CMarkup& d) { return d.InsertNode(CMarkup::NodeText, "a < b"); }, false },
        { "RemoveNode after ill-formed markup",
            [](CMarkup& d) {
                OnItem(d, 119);
                ASSERT_EQ(d.FindNode(CMarkup::NodeComment), CMarkup::NodeComment);
            },
            [](CMarkup& d) { return d.RemoveNode(); }, false },
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every run gets its own document from the shared text, prepared while unarmed.
        auto make = [&] {
            auto doc = std::make_unique<ExposedMarkup>(Document().c_str());
            c.prepare(*doc);
            return doc;
        };
        // The document a clean run leaves.
        auto clean = make();
        const std::string before = StateOf(*clean);
        // The clean edit must succeed and change the snapshot. If before equalled after, a failed
        // run that did nothing would pass as a success.
        ASSERT_TRUE(c.edit(*clean));
        const std::string after = StateOf(*clean);
        ASSERT_NE(before, after);
        for (Mode mode : kModes) {
            const int nFailed = ForEachAllocation(mode, make, c.edit, [&](ExposedMarkup& doc, bool bFailed) {
                // A run that reports failure must match the state before the edit exactly. A run
                // that reports success must match the clean result.
                EXPECT_EQ(StateOf(doc), bFailed ? before : after);
                doc.CheckLinks();
                // The reason is checked only in Once mode, where allocations after the failing one
                // succeed. In FromThen mode even recording it may fail.
                if (bFailed && c.bReportsReasons && mode == Mode::Once) {
                    EXPECT_EQ(doc.GetResult(), "<out_of_memory/>");
                }
                if (bFailed) {
                    // Nothing is left half done: the edit goes through now.
                    EXPECT_TRUE(c.edit(doc));
                    EXPECT_EQ(StateOf(doc), after);
                }
            });
            // At least one run must report failure, so the failure path is known to have been
            // taken.
            EXPECT_GT(nFailed, 0);
        }
    }
}

TEST(MarkupOutOfMemory, NavigatingAndRemovingNeedNoMemory)
{
    // So neither can fail: the cursors move over the index, and a removal
    // shrinks the text inside its buffer and moves the saved positions that
    // survive within their buckets.
    ASSERT_TRUE(failing_allocator::Installed());
    // Built while unarmed. Only the navigation chain and ResetPos below are counted.
    ExposedMarkup doc(Document().c_str());
    failing_allocator::Arm(0);
    // The whole chain must hold, including the three steps expected to find nothing, and any wrong
    // answer makes bFound false.
    const bool bFound = doc.FindElem("catalog") && doc.FindChildElem("group") && doc.IntoElem()
        && doc.FindChildElem("leaf") && doc.FindChildElem("leaf") && doc.OutOfElem() && !doc.FindElem("/catalog")
        && doc.IntoElem() && doc.FindElem("item") && doc.FindElem("tail") && !doc.FindElem("tail");
    doc.ResetPos();
    const long nNavigating = failing_allocator::Disarm();
    EXPECT_TRUE(bFound);
    // Zero allocations across every step, not merely no failures.
    EXPECT_EQ(nNavigating, 0);

    OnGroup(doc);
    // One bucket: first a position that goes with the child, then one that
    // stays (on the catalog) and moves up in its bucket.
    ASSERT_TRUE(doc.FindChildElem("leaf"));
    // This record holds the group as main and its first leaf as child.
    ASSERT_TRUE(doc.SavePos("\x06"));
    doc.ResetMainPos();
    // "ab" is saved with no main position under the catalog, which is why its tag name is empty
    // below.
    ASSERT_TRUE(doc.SavePos("ab"));
    // Back on the group and leaf, so the child removal takes the first leaf and the main removal
    // takes the group.
    ASSERT_TRUE(doc.RestorePos("\x06"));
    failing_allocator::Arm(0);
    const bool bChild = doc.RemoveChildElem();
    const bool bMain = doc.RemoveElem();
    EXPECT_EQ(failing_allocator::Disarm(), 0);
    EXPECT_TRUE(bChild);
    EXPECT_TRUE(bMain);
    // Counts non-overlapping matches by searching again one byte past each hit. The shared
    // document gives 3, so 2 are expected after the removal.
    auto groups = [](const std::string& text) {
        int n = 0;
        for (size_t at = text.find("<group>"); at != std::string::npos; at = text.find("<group>", at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(groups(doc.GetDoc().GetString()), groups(Document()) - 1);
    // Both "\x06" and "main" pointed at the removed group, so neither record survives.
    EXPECT_FALSE(doc.RestorePos("\x06"));
    EXPECT_FALSE(doc.RestorePos("main"));
    ASSERT_TRUE(doc.RestorePos("ab"));
    EXPECT_EQ(doc.GetTagName(), "");
    // The surviving record still has the catalog as its parent.
    EXPECT_EQ(doc.x_GetPath(doc.ParentPos()), "/catalog");
    doc.CheckLinks();
}

// --- queries -------------------------------------------------------------------

struct QueryCase {
    const char* name;
    std::function<void(CMarkup&)> prepare;
    // Returns the answer as text. An empty text stands for failure in the runs below.
    std::function<CString(ExposedMarkup&)> query;
};

TEST(MarkupOutOfMemory, QueriesGiveEmptyResults)
{
    ASSERT_TRUE(failing_allocator::Installed());
    const QueryCase cases[] = {
        { "GetAttrib decoding references", [](CMarkup& d) { OnItem(d, 3); },
            [](ExposedMarkup& d) { return (d.GetAttrib("kind")); } },
        { "GetChildAttrib",
            [](CMarkup& d) {
                OnGroup(d);
                ASSERT_TRUE(d.FindChildElem("leaf"));
            },
            [](ExposedMarkup& d) { return (d.GetChildAttrib("n")); } },
        { "GetAttribName", [](CMarkup& d) { OnItem(d, 3); }, [](ExposedMarkup& d) { return (d.GetAttribName(1)); } },
        { "GetAttrib of an instruction",
            [](CMarkup& d) {
                OnItem(d, 119);
                ASSERT_EQ(d.FindNode(CMarkup::NodeInstruction), CMarkup::NodeInstruction);
            },
            [](ExposedMarkup& d) { return (d.GetAttrib("second")); } },
        { "GetData of text", [](CMarkup& d) { OnItem(d, 4); }, [](ExposedMarkup& d) { return (d.GetData()); } },
        { "GetData of CDATA", [](CMarkup& d) { OnItem(d, 3); }, [](ExposedMarkup& d) { return (d.GetData()); } },
        { "GetChildData",
            [](CMarkup& d) {
                OnGroup(d);
                ASSERT_TRUE(d.FindChildElem("leaf"));
                ASSERT_TRUE(d.FindChildElem("leaf"));
            },
            [](ExposedMarkup& d) { return (d.GetChildData()); } },
        { "GetTagName", [](CMarkup& d) { OnItem(d, 3); }, [](ExposedMarkup& d) { return (d.GetTagName()); } },
        { "GetTagName of an instruction",
            [](CMarkup& d) {
                OnItem(d, 119);
                ASSERT_EQ(d.FindNode(CMarkup::NodeInstruction), CMarkup::NodeInstruction);
            },
            [](ExposedMarkup& d) { return (d.GetTagName()); } },
        { "GetChildTagName",
            [](CMarkup& d) {
                OnGroup(d);
                ASSERT_TRUE(d.FindChildElem());
            },
            [](ExposedMarkup& d) { return (d.GetChildTagName()); } },
        { "GetElemContent", [](CMarkup& d) { OnGroup(d); }, [](ExposedMarkup& d) { return (d.GetElemContent()); } },
        { "GetSubDoc", [](CMarkup& d) { OnGroup(d); }, [](ExposedMarkup& d) { return (d.GetSubDoc()); } },
        { "GetChildSubDoc",
            [](CMarkup& d) {
                OnGroup(d);
                ASSERT_TRUE(d.FindChildElem("leaf"));
            },
            [](ExposedMarkup& d) { return (d.GetChildSubDoc()); } },
        { "x_GetPath",
            [](CMarkup& d) {
                OnGroup(d);
                ASSERT_TRUE(d.IntoElem());
                ASSERT_TRUE(d.FindElem("leaf"));
                ASSERT_TRUE(d.FindElem("leaf"));
            },
            [](ExposedMarkup& d) { return (d.x_GetPath(d.MainPos())); } },
        { "GetError", [](CMarkup& d) { d.SetDoc("<a><b></a></c><d>"); },
            [](ExposedMarkup& d) { return (d.GetError()); } },
    };
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto make = [&] {
            auto doc = std::make_unique<ExposedMarkup>(Document().c_str());
            c.prepare(*doc);
            return doc;
        };
        auto clean = make();
        const std::string before = StateOf(*clean);
        const CString answer = c.query(*clean);
        const std::string after = StateOf(*clean);
        // A nonempty answer is needed because failure is recognised only as an empty result.
        ASSERT_FALSE(answer.IsEmpty());
        for (Mode mode : kModes) {
            // (The test itself allocates nothing while the query runs.)
            CString result;
            const int nFailed = ForEachAllocation(
                mode, make,
                [&](ExposedMarkup& doc) {
                    // result is shared across runs and written by each one, so a success is
                    // compared with the answer produced in that same run.
                    result = c.query(doc);
                    return !result.IsEmpty();
                },
                [&](ExposedMarkup& doc, bool bFailed) {
                    // The whole answer or none (no part of one), the document
                    // as the query leaves it.
                    if (!bFailed) {
                        EXPECT_EQ(result, answer);
                    }
                    // A query may change the snapshot, as after shows, but a failed one must leave
                    // the state as before.
                    EXPECT_EQ(StateOf(doc), bFailed ? before : after);
                });
            EXPECT_GT(nFailed, 0);
        }
    }

    // FindNode notes the ill-formed markup it passes: finding nothing for want
    // of memory, it moves nothing.
    auto make = [] {
        auto doc = std::make_unique<ExposedMarkup>(Document().c_str());
        OnItem(*doc, 119);
        return doc;
    };
    auto clean = make();
    const std::string before = StateOf(*clean);
    ASSERT_EQ(clean->FindNode(CMarkup::NodeComment), CMarkup::NodeComment);
    const std::string after = StateOf(*clean);
    for (Mode mode : kModes) {
        const int nFailed = ForEachAllocation(
            mode, make, [](ExposedMarkup& doc) { return doc.FindNode(CMarkup::NodeComment) == CMarkup::NodeComment; },
            [&](ExposedMarkup& doc, bool bFailed) { EXPECT_EQ(StateOf(doc), bFailed ? before : after); });
        EXPECT_GT(nFailed, 0);
    }
}

TEST(MarkupOutOfMemory, TextHelpersGiveEmptyResults)
{
    ASSERT_TRUE(failing_allocator::Installed());
    // The helpers are static, so each case holds only a label and a call.
    const struct {
        const char* name;
        std::function<CString()> helper;
    } cases[] = {
        { "EscapeText", [] { return CMarkup::EscapeText("a<b&c>'\"&amp; and more text", CMarkup::EscQuotes); } },
        { "EscapeText keeping references",
            [] { return CMarkup::EscapeText("&amp; &x; & &#65; <", CMarkup::AddKeepRefs); } },
        { "UnescapeText", [] { return CMarkup::UnescapeText("&lt;&#65;&#x42;&eacute;&bogus;&amp;", -1); } },
        { "UTF8ToA", [] { return CMarkup::UTF8ToA("abc \xC3\xA9 def"); } },
        { "AToUTF8", [] { return CMarkup::AToUTF8("caf\xE9 cr\xE8me"); } },
        { "GetDeclaredEncoding of a declaration",
            [] { return CMarkup::GetDeclaredEncoding("<?xml version='1.0' encoding='GB2312'?><r/>"); } },
        { "GetDeclaredEncoding of an HTML head",
            [] {
                return CMarkup::GetDeclaredEncoding("<html><head><meta http-equiv=\"Content-Type\" "
                                                    "content=\"text/html; charset=utf-8\"></head></html>");
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CString answer = c.helper();
        // A nonempty answer is needed, as for the queries, because failure shows only as an empty
        // result.
        ASSERT_FALSE(answer.IsEmpty());
        for (Mode mode : kModes) {
            CString result;
            // A placeholder object for ForEachAllocation, which always makes something to pass to
            // op and check.
            struct Nothing {
            };
            const int nFailed = ForEachAllocation(
                mode, [] { return std::make_unique<Nothing>(); },
                [&](Nothing&) {
                    result = c.helper();
                    return !result.IsEmpty();
                },
                [&](Nothing&, bool bFailed) {
                    if (!bFailed) {
                        EXPECT_EQ(result, answer);
                    }
                });
            EXPECT_GT(nFailed, 0);
        }
    }
}

// --- whole documents -------------------------------------------------------------

// A document that fills the result text and the parser's ordered index of
// open names: deep nesting with stray end tags, unended tags, syntax errors.
std::string IllFormedDocument()
{
    std::string text = Document();
    std::string deep;
    // Opens 24 nested elements, d0 to d23.
    for (int i = 0; i < 24; ++i)
        deep += "<d" + std::to_string(i) + ">";
    // Then a stray end tag, an unended d3x, an end tag for an element further out, and a syntax
    // error, before the nesting closes from d23 down to d0.
    deep += "</nowhere><d3x></d5><!x>";
    for (int i = 23; i >= 0; --i)
        deep += "</d" + std::to_string(i) + ">";
    // Inserted before the tail, so it stays inside the catalog.
    return text.insert(text.find("<tail/>"), deep);
}

TEST(MarkupOutOfMemory, SetDocLeavesAnEmptyUsableDocument)
{
    ASSERT_TRUE(failing_allocator::Installed());
    const std::string texts[] = { Document(), IllFormedDocument() };
    for (const std::string& text : texts) {
        // Parsed while unarmed. Its text, index and result are what a successful run must
        // reproduce.
        ExposedMarkup reference(text.c_str());
        for (const bool bFromCString : { false, true }) {
            SCOPED_TRACE(bFromCString ? "SetDoc(const CString&)" : "SetDoc(const char*)");
            // Built before the runs, so its allocation is neither counted nor failed.
            const CString strText(text.c_str());
            // The old document has a saved position, so a failed run can be checked to keep
            // nothing of it.
            auto make = [] {
                auto doc = std::make_unique<ExposedMarkup>("<old><a/></old>");
                EXPECT_TRUE(doc->FindElem());
                EXPECT_TRUE(doc->SavePos("main"));
                return doc;
            };
            auto setDoc = [&](ExposedMarkup& doc) {
                const bool bWellFormed = bFromCString ? doc.SetDoc(strText) : doc.SetDoc(text.c_str());
                // The ill-formed text makes SetDoc return false even when nothing failed. A run
                // therefore counts as failed only if it also leaves the text empty.
                return bWellFormed || !doc.GetDoc().IsEmpty();
            };
            for (Mode mode : kModes) {
                const int nFailed = ForEachAllocation(mode, make, setDoc, [&](ExposedMarkup& doc, bool bFailed) {
                    if (!bFailed) {
                        EXPECT_EQ(doc.GetDoc(), reference.GetDoc());
                        EXPECT_EQ(doc.Dump(), reference.Dump());
                        EXPECT_EQ(doc.GetResult(), reference.GetResult());
                        return;
                    }
                    // Empty, with nothing of the old document left, and usable.
                    EXPECT_TRUE(doc.GetDoc().IsEmpty());
                    EXPECT_FALSE(doc.IsWellFormed());
                    EXPECT_EQ(doc.Dump(), "");
                    EXPECT_FALSE(doc.FindElem());
                    EXPECT_FALSE(doc.RestorePos("main"));
                    if (mode == Mode::Once) {
                        EXPECT_EQ(doc.GetResult(), "<out_of_memory/>");
                        EXPECT_EQ(doc.GetError(), "out of memory");
                    }
                    EXPECT_TRUE(doc.AddElem("x"));
                    EXPECT_TRUE(doc.AddChildElem("y", "1"));
                    // The expected text shows the CRLF line ends and child indentation that an
                    // empty document gets when built up by edits.
                    EXPECT_EQ(doc.GetDoc(), "<x>\r\n<y>1</y>\r\n</x>\r\n");
                    doc.CheckLinks();
                    // Parsing again while unarmed must give the reference index, so the failure
                    // left nothing behind.
                    doc.SetDoc(text.c_str());
                    EXPECT_EQ(doc.Dump(), reference.Dump());
                });
                EXPECT_GT(nFailed, 0);
            }
        }
    }
}

TEST(MarkupOutOfMemory, ConstructionAndCopyLeaveUsableDocuments)
{
    ASSERT_TRUE(failing_allocator::Installed());
    // An ill-formed source with a record in map 2, so the copy constructor and assignment carry a
    // result text and a third map.
    ExposedMarkup source(IllFormedDocument().c_str());
    ASSERT_TRUE(source.FindElem());
    ASSERT_TRUE(source.SavePos("main", 2));
    const std::string sourceState = StateOf(source);
    const struct {
        const char* name;
        std::function<void(std::optional<ExposedMarkup>&)> construct;
    } constructors[] = {
        { "CMarkup()", [](std::optional<ExposedMarkup>& d) { d.emplace(); } },
        { "CMarkup(int)", [](std::optional<ExposedMarkup>& d) { d.emplace(CMarkup::DocIgnoreCase); } },
        { "CMarkup(szDoc)", [](std::optional<ExposedMarkup>& d) { d.emplace(Document().c_str()); } },
        { "CMarkup(const CMarkup&)", [&](std::optional<ExposedMarkup>& d) { d.emplace(source); } },
    };
    for (const auto& c : constructors) {
        SCOPED_TRACE(c.name);
        std::optional<ExposedMarkup> clean;
        c.construct(clean);
        const std::string full = StateOf(*clean);
        const CString strFullResult = clean->GetResult();
        for (Mode mode : kModes) {
            int nEmpty = 0;
            // The number of failing runs returned here is unused, because construction reports
            // nothing. Runs that differ from the clean one are counted in nEmpty instead.
            ForEachAllocation(
                mode, [] { return std::make_unique<std::optional<ExposedMarkup>>(); },
                [&](std::optional<ExposedMarkup>& doc) {
                    c.construct(doc);
                    // Always true, so every run reaches the check.
                    return true;
                },
                [&](std::optional<ExposedMarkup>& doc, bool) {
                    // The whole document, or an empty one (that says why, when
                    // there was room for it); either works.
                    if (StateOf(*doc) != full || doc->GetResult() != strFullResult) {
                        ++nEmpty;
                        EXPECT_TRUE(doc->GetDoc().IsEmpty());
                        EXPECT_EQ(doc->Dump(), "");
                        EXPECT_TRUE(doc->GetResult().IsEmpty() || doc->GetResult() == "<out_of_memory/>")
                            << doc->GetResult().GetString();
                    }
                    // Whichever way construction went, the object must take edits and a new text.
                    EXPECT_TRUE(doc->AddElem("x"));
                    EXPECT_TRUE(doc->SetDoc("<r/>"));
                    EXPECT_TRUE(doc->FindElem());
                    EXPECT_TRUE(doc->AddChildElem("c"));
                    doc->CheckLinks();
                });
            // (Memory left out of an empty document can leave it as it is.)
            if (mode == Mode::Once || clean->GetDoc().GetLength()) {
                EXPECT_GT(nEmpty, 0);
            }
        }
    }

    // An assignment that fails leaves its target as it was.
    for (Mode mode : kModes) {
        auto make = [] {
            auto doc = std::make_unique<ExposedMarkup>("<target><t/></target>");
            EXPECT_TRUE(doc->FindElem());
            // The saved "ab" in the target lets a failed assignment be checked to keep its saved
            // positions.
            EXPECT_TRUE(doc->SavePos("ab"));
            return doc;
        };
        const std::string targetState = StateOf(*make());
        const int nFailed = ForEachAllocation(
            mode, make,
            [&](ExposedMarkup& doc) {
                doc = source;
                // Success is judged by the text alone. The check then compares the whole state.
                return doc.GetDoc() == source.GetDoc();
            },
            [&](ExposedMarkup& doc, bool bFailed) {
                EXPECT_EQ(StateOf(doc), bFailed ? targetState : sourceState);
                // A failed assignment leaves an empty result text. A successful one copies the
                // source's.
                EXPECT_EQ(doc.GetResult(), bFailed ? CString() : source.GetResult());
            });
        EXPECT_GT(nFailed, 0);
    }
}

TEST(MarkupOutOfMemory, SavedPositionsAreSavedOrLeftAsTheyWere)
{
    ASSERT_TRUE(failing_allocator::Installed());
    const struct {
        const char* name;
        std::function<bool(CMarkup&)> op;
    } cases[] = {
        { "SavePos into a new map", [](CMarkup& d) { return d.SavePos("ab", 2); } },
        { "SavePos growing a full bucket", [](CMarkup& d) { return d.SavePos("ba", 0); } },
        { "SavePos over a saved name", [](CMarkup& d) { return d.SavePos("main", 0); } },
        { "SetMapSize", [](CMarkup& d) { return d.SetMapSize(31, 2); } },
    };
    // With 7 buckets, "ab", "ba" and "\x06" share one (byte sums 195, 195 and
    // 6): two records fill a new bucket, a third grows it.
    auto make = [] {
        auto doc = std::make_unique<ExposedMarkup>(Document().c_str());
        OnGroup(*doc);
        // "ab" with the group as main and no child, then "\x06" with the group's first child.
        EXPECT_TRUE(doc->SavePos("ab", 0));
        EXPECT_TRUE(doc->FindChildElem());
        EXPECT_TRUE(doc->SavePos("\x06", 0));
        return doc;
    };
    const std::string before = StateOf(*make());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto clean = make();
        // The clean call must succeed and change the snapshot. For example, re-saving "main" now
        // records a child position that SaveAround's record lacked.
        ASSERT_TRUE(c.op(*clean));
        const std::string after = StateOf(*clean);
        ASSERT_NE(before, after);
        for (Mode mode : kModes) {
            const int nFailed = ForEachAllocation(mode, make, c.op,
                [&](ExposedMarkup& doc, bool bFailed) { EXPECT_EQ(StateOf(doc), bFailed ? before : after); });
            EXPECT_GT(nFailed, 0);
        }
    }

    // RestorePos creates the map it looks in, and answers false for a name
    // it does not hold: running out of memory, it answers false and leaves no
    // map behind.
    auto clean = make();
    // False for a name map 2 doesn't hold, yet map 2 now exists, so created differs from before.
    ASSERT_FALSE(clean->RestorePos("main", 2));
    const std::string created = StateOf(*clean);
    ASSERT_NE(before, created);
    for (Mode mode : kModes) {
        int nLeft = 0;
        ForEachAllocation(
            mode, make, [](ExposedMarkup& doc) { return !doc.RestorePos("main", 2); },
            [&](ExposedMarkup& doc, bool) {
                const std::string state = StateOf(doc);
                EXPECT_TRUE(state == before || state == created) << state;
                // Counts runs that left no map behind. At least one such run shows that a failed
                // creation is undone.
                nLeft += state == before;
            });
        EXPECT_GT(nLeft, 0);
    }
}

// --- files ------------------------------------------------------------------------

class MarkupOutOfMemoryFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so folder holds the real name afterwards.
        char folder[] = "/tmp/markup-oom-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
    }
    void TearDown() override
    {
        // Removes whatever the test left, listed by Names, so rmdir can then remove the empty
        // folder.
        for (const std::string& name : Names())
            unlink((m_folder + "/" + name).c_str());
        rmdir(m_folder.c_str());
    }
    std::string Path(const char* name) const { return m_folder + "/" + name; }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        if (DIR* dir = opendir(m_folder.c_str())) {
            while (const dirent* entry = readdir(dir))
                if (entry->d_name[0] != '.' || (entry->d_name[1] && entry->d_name[1] != '.'))
                    names.push_back(entry->d_name);
            closedir(dir);
        }
        return names;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        // Reads the whole file as bytes. A missing file gives an empty string.
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void Write(const std::string& path, const std::string& bytes)
    {
        // The temporary stream is flushed and closed at the end of the statement, before the next
        // read.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::string m_folder;
};

TEST_F(MarkupOutOfMemoryFiles, SaveLeavesTheOldFile)
{
    ASSERT_TRUE(failing_allocator::Installed());
    const std::string path = Path("doc.xml");
    const std::string old = "<old>kept</old>\r\n";
    // UTF-8 and UTF-16BE saves, so the conversion to UTF-16 is covered as well.
    for (const int nFlags : { 0, static_cast<int>(CMarkup::DocUtf16Be) }) {
        SCOPED_TRACE(nFlags ? "UTF-16BE" : "UTF-8");
        ExposedMarkup clean(Document().c_str());
        clean.SetDocFlags(nFlags);
        ASSERT_TRUE(clean.Save(path.c_str()));
        // The bytes a clean save writes, which every successful run must reproduce.
        const std::string written = Read(path);
        for (Mode mode : kModes) {
            auto make = [&] {
                // The old file is written again before each run, so every run starts from it.
                Write(path, old);
                auto doc = std::make_unique<ExposedMarkup>(Document().c_str());
                doc->SetDocFlags(nFlags);
                return doc;
            };
            const int nFailed = ForEachAllocation(
                mode, make, [&](ExposedMarkup& doc) { return doc.Save(path.c_str()); },
                [&](ExposedMarkup& doc, bool bFailed) {
                    EXPECT_EQ(Read(path), bFailed ? old : written);
                    // Any other entry in the folder, such as a temporary file, fails here.
                    EXPECT_EQ(Names(), std::vector<std::string> { "doc.xml" }) << "a file left behind";
                    if (bFailed && mode == Mode::Once) {
                        EXPECT_NE(doc.GetResult().Find("<file_error "), -1) << doc.GetResult().GetString();
                    }
                    // Saving must not change the document text, whether it succeeds or fails.
                    EXPECT_EQ(doc.GetDoc().GetString(), Document());
                });
            EXPECT_GT(nFailed, 0);
        }
    }
}

TEST_F(MarkupOutOfMemoryFiles, LoadGivesTheDocumentOrAnEmptyOne)
{
    ASSERT_TRUE(failing_allocator::Installed());
    const std::string path = Path("doc.xml");
    // UTF-8 with a mark and characters beyond ASCII: read, then converted
    // (where the ANSI code page is not UTF-8 itself).
    Write(path, "\xEF\xBB\xBF" + Document() + "<!-- caf\xC3\xA9 -->\r\n");
    ExposedMarkup reference;
    // Loading may return false for the document's own reasons. As with SetDoc, success is judged
    // by the text not being empty.
    ASSERT_TRUE(reference.Load(path.c_str()) || !reference.GetDoc().IsEmpty());
    for (Mode mode : kModes) {
        auto make = [] { return std::make_unique<ExposedMarkup>("<old/>"); };
        const int nFailed = ForEachAllocation(
            mode, make, [&](ExposedMarkup& doc) { return doc.Load(path.c_str()) || !doc.GetDoc().IsEmpty(); },
            [&](ExposedMarkup& doc, bool bFailed) {
                if (!bFailed) {
                    EXPECT_EQ(doc.GetDoc(), reference.GetDoc());
                    EXPECT_EQ(doc.Dump(), reference.Dump());
                    return;
                }
                // A failed load leaves no index at all. The next lines show the document still
                // takes edits.
                EXPECT_EQ(doc.Dump(), "");
                if (mode == Mode::Once) {
                    EXPECT_NE(doc.GetResult().Find("<file_error "), -1) << doc.GetResult().GetString();
                }
                EXPECT_TRUE(doc.AddElem("x"));
                doc.CheckLinks();
            });
        EXPECT_GT(nFailed, 0);
    }
    // A file without mark or declaration whose encoding is found by testing
    // for UTF-8 (the report's "read" entry is then rewritten).
    const std::string detected = Path("detected.xml");
    Write(detected, "\r\n<r>caf\xC3\xA9</r>\r\n");
    ExposedMarkup detectedReference;
    ASSERT_TRUE(detectedReference.Load(detected.c_str()));
    // The reference result must name the detection, so the successful runs compare a result that
    // has been rewritten.
    ASSERT_NE(detectedReference.GetResult().Find("utf8_detection"), -1);
    for (Mode mode : kModes) {
        const int nFailed = ForEachAllocation(
            mode, [] { return std::make_unique<ExposedMarkup>(); },
            [&](ExposedMarkup& doc) { return doc.Load(detected.c_str()); },
            [&](ExposedMarkup& doc, bool bFailed) {
                // A failed load leaves an empty text. A successful one leaves the same text and
                // the same report as the reference.
                EXPECT_EQ(doc.GetDoc(), bFailed ? CString() : detectedReference.GetDoc());
                if (!bFailed) {
                    EXPECT_EQ(doc.GetResult(), detectedReference.GetResult());
                }
            });
        EXPECT_GT(nFailed, 0);
    }
    // The static reader the same way.
    for (Mode mode : kModes) {
        // strDoc is shared across all runs of a mode, so a failed read must empty it rather than
        // keep the text from the run before.
        CString strDoc;
        const int nFailed = ForEachAllocation(
            mode, [] { return std::make_unique<CString>("stale"); },
            [&](CString& strResult) { return CMarkup::ReadTextFile(path.c_str(), strDoc, &strResult); },
            [&](CString&, bool bFailed) { EXPECT_EQ(strDoc, bFailed ? CString() : reference.GetDoc()); });
        EXPECT_GT(nFailed, 0);
    }
}

TEST(FailingAllocator, FailsTheAllocationAskedFor)
{
    // The harness itself: the n-th allocation of the armed thread fails, in
    // malloc and in operator new alike, and in the second mode every later one.
    ASSERT_TRUE(failing_allocator::Installed());
    failing_allocator::Arm(2, Mode::Once);
    // Three allocations with the second one failing. The count of 3 shows that the failed call is
    // counted too.
    void* p1 = malloc(8);
    void* p2 = malloc(8);
    void* p3 = malloc(8);
    const long nCounted = failing_allocator::Disarm();
    EXPECT_NE(p1, nullptr);
    EXPECT_EQ(p2, nullptr);
    EXPECT_NE(p3, nullptr);
    EXPECT_EQ(nCounted, 3);
    free(p1);
    free(p3);

    bool bThrew = false;
    // From the first allocation on, everything fails. The CString must throw bad_alloc, which is
    // why ForEachAllocation catches exceptions.
    failing_allocator::Arm(1, Mode::FromThen);
    try {
        CString str("a string of its own");
    } catch (const std::bad_alloc&) {
        bThrew = true;
    }
    // Still armed after the catch, so this allocation fails too. No free is needed for a null
    // pointer.
    void* p4 = malloc(8);
    failing_allocator::Disarm();
    EXPECT_TRUE(bThrew);
    EXPECT_EQ(p4, nullptr);
}

} // namespace
