// The repair of ill-formed markup: unended start tags and end tags that close
// elements further down, or nothing. The parser finds an end tag's partner
// and closes unended elements in time linear in the text; here its index and
// result text are compared with those of the plain algorithm, which looks at
// every open tag for every end tag and moves former children up one level at
// a time.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "MarkupInternals.h"
#include "markup/Scanner.h"

namespace
{

// The plain algorithm, as the parser ran it before: the same scanner, the
// same entries, a search of the whole stack and a step-by-step repair.
class PlainRepairMarkup : public ExposedMarkup
{
public:
    using ExposedMarkup::ExposedMarkup;

    // Parse builds the index the way SetDoc does. Entry 0 is the document, with a span of the
    // whole text, and elements are numbered from 1. An empty text yields no entries and no result
    // entries.
    bool Parse(const std::string& text, int nFlags)
    {
        SetDocFlags(nFlags);
        m_strDocText = text.c_str();
        m_strResultText.Empty();
        ResetPos();
        m_nNextFreePos = 1;
        const int nLength = m_strDocText.GetLength();
        // Enough entries are allocated up front for a 64-byte spacing of tags, plus 8 spare.
        x_AllocElemPos(nLength / 64 + 8);
        memset(static_cast<void*>(&ELEM(0)), 0, sizeof(ElemPos));
        if (nLength) {
            TokenPos token(m_strDocText, m_nDocFlags);
            const int nRoot = ParseElem(0, token);
            ELEM(0).nSpan = nLength;
            if (!nRoot) {
                AddResultEntry(m_strResultText, "no_root_element");
            } else {
                ELEM(0).nFirstChild = nRoot;
                if (ELEM(nRoot).nNextSibling)
                    AddResultEntry(m_strResultText, "root_has_sibling");
            }
        }
        // The position is reset again so that navigation starts from the document, not from where
        // the parse left off.
        ResetPos();
        return IsWellFormed();
    }

private:
    // names holds the offset and length of each open element's name. Its size minus one is the
    // depth of nCurrent below nParent, so names[k] belongs to the element k levels down.
    int ParseElem(int nParent, TokenPos& token)
    {
        int nCurrent = nParent;
        int nFirst = 0;
        std::vector<std::pair<int, int>> names(1); // slot 0 unused
        NodePos node;
        token.nScanPos = 0;
        // closeUnended pops every open element deeper than k, innermost first. Each one keeps only
        // its open tag as its span, and its children move up to follow it as siblings. In
        // "<a><b><c/></a>", the end tag closes a at k = 1, so b becomes unended and c moves out of
        // b to follow it under a, with offset2 11.
        auto closeUnended = [&](int k, int nOffset2) {
            int u = nCurrent;
            while (static_cast<int>(names.size()) - 1 > k) {
                ELEM(nParent).nBits |= PosIllFormed;
                ElemPos& elem = ELEM(u);
                elem.nSpan = static_cast<int>(elem.nOpenTagSize);
                elem.nCloseTagSize = 0;
                elem.nBits |= PosUnended;
                const int f = elem.nFirstChild;
                elem.nFirstChild = 0;
                if (f) {
                    // The first child's nPrevSibling always points to the last child, which makes
                    // the tail reachable in one step.
                    const int nLast = ELEM(f).nPrevSibling;
                    for (int c = f; c; c = ELEM(c).nNextSibling)
                        ELEM(c).nParent = elem.nParent;
                    // The moved children take u's place in the sibling chain, and the last of them
                    // inherits u's next sibling.
                    ELEM(nLast).nNextSibling = elem.nNextSibling;
                    elem.nNextSibling = f;
                    ELEM(f).nPrevSibling = u;
                    ELEM(f).nBits &= ~static_cast<unsigned>(PosFirstChild);
                    // An open element is always the last child of its parent, because later
                    // elements nest inside it. The moved run therefore ends the parent's list, and
                    // the parent's first child must point back to nLast.
                    ELEM(ELEM(elem.nParent).nFirstChild).nPrevSibling = nLast;
                }
                AddResultEntry(m_strResultText, "unended_start_tag",
                    CString(token.pText + names.back().first, names.back().second), 0, elem.nOffset, nOffset2);
                names.pop_back();
                u = elem.nParent;
            }
            nCurrent = u;
        };
        for (;;) {
            const char c = token.pText[token.nScanPos];
            // Text between tags is skipped in one step; only "<" and the terminating zero reach
            // the scanners.
            if (c != '<' && c) {
                token.nScanPos = torvane::markup::SkipToTag(token.pText, token.nScanPos);
                continue;
            }
            // The fast path is tried first. At the end of the text, only the general scanner runs,
            // so that it can report the end.
            int t = c ? torvane::markup::ScanPlainTag(token, node, NodeSelfClosed) : torvane::markup::kNotPlain;
            if (t == torvane::markup::kNotPlain) {
                // The node's text is cleared before the full scan because it carries the error
                // text that is appended to the result below.
                node.strNodeText.Empty();
                t = token.ScanNode(node);
            }
            if (t == NodeElement) {
                // A start tag over the limit gets no entry and pushes no name, so what follows it
                // belongs to the current element.
                if (node.nNodeLength > MaxOpenTagSize) {
                    ELEM(nParent).nBits |= PosIllFormed;
                    AddResultEntry(m_strResultText, "tag_too_long", "start_tag", 0x02, node.nNodeStart);
                    continue;
                }
                const int i = x_GetFreePos();
                if (!nFirst)
                    nFirst = i;
                ElemPos& elem = ELEM(i);
                ElemPos& current = ELEM(nCurrent);
                elem.nParent = nCurrent;
                elem.nNextSibling = 0;
                elem.nFirstChild = 0;
                elem.nOffset = node.nNodeStart;
                elem.nOpenTagSize = static_cast<unsigned>(node.nNodeLength);
                // A new element is appended as the last child. An only child has itself as its
                // nPrevSibling, and the new element becomes the target of the first child's back
                // link.
                if (!current.nFirstChild) {
                    current.nFirstChild = i;
                    elem.nPrevSibling = i;
                    elem.nBits = PosFirstChild;
                } else {
                    ElemPos& first = ELEM(current.nFirstChild);
                    ELEM(first.nPrevSibling).nNextSibling = i;
                    elem.nPrevSibling = first.nPrevSibling;
                    first.nPrevSibling = i;
                    elem.nBits = 0;
                }
                if (node.nNodeFlags & NodeSelfClosed) {
                    elem.nCloseTagSize = 0;
                    elem.nSpan = node.nNodeLength;
                } else {
                    // After a start tag, the token is its name, and that name is stacked so that
                    // later end tags can be matched against it.
                    names.emplace_back(token.nTokStart, token.TokenLength());
                    nCurrent = i;
                }
            } else if (t == 0) {
                if (node.nNodeLength > MaxCloseTagSize) {
                    ELEM(nParent).nBits |= PosIllFormed;
                    AddResultEntry(m_strResultText, "tag_too_long", "end_tag", 0x02, node.nNodeStart);
                    continue;
                }
                int e = nCurrent;
                int k = static_cast<int>(names.size()) - 1;
                // The stack is searched from the innermost name outward, and e walks the parent
                // chain in step, so a match at k leaves e on that element. A mismatch at every
                // level costs the whole depth.
                for (; k >= 1; --k) {
                    if (token.NameEquals(token.pText + names[k].first, names[k].second))
                        break;
                    e = ELEM(e).nParent;
                }
                if (k >= 1) {
                    ElemPos& elem = ELEM(e);
                    elem.nSpan = node.nNodeStart + node.nNodeLength - elem.nOffset;
                    elem.nCloseTagSize = static_cast<unsigned>(node.nNodeLength);
                    // Only the elements deeper than the match are closed as unended, and offset2
                    // is one past the "<" of the end tag.
                    closeUnended(k, node.nNodeStart + 1);
                    nCurrent = elem.nParent;
                    names.resize(static_cast<size_t>(k));
                } else {
                    ELEM(nParent).nBits |= PosIllFormed;
                    AddResultEntry(m_strResultText, "lone_end_tag", token.TokenText(), 0, node.nNodeStart);
                }
            } else if (t == -1) {
                ELEM(nParent).nBits |= PosIllFormed;
                // Syntax errors stop adding text once the result is past 999 characters, the same
                // limit the parser keeps.
                if (m_strResultText.GetLength() <= 999)
                    m_strResultText += node.strNodeText;
            } else if (t == -2) {
                // At the end of the text, every element still open is closed as unended, with
                // offset2 at the scan position, which is the text length.
                closeUnended(0, token.nScanPos);
                return nFirst;
            }
        }
    }
};

// Every field of every entry handed out, and the result text.
void ExpectSameParse(const std::string& text, int nFlags)
{
    // Both parsers get the same flags. A mismatch in the number of entries stops the test, because
    // the loop below indexes both arrays.
    ExposedMarkup doc(nFlags);
    const bool bWellFormed = doc.SetDoc(text.c_str());
    PlainRepairMarkup plain(nFlags);
    EXPECT_EQ(plain.Parse(text, nFlags), bWellFormed) << text;
    EXPECT_EQ(std::string(doc.GetResult()), std::string(plain.GetResult())) << text;
    ASSERT_EQ(doc.NextFree(), plain.NextFree()) << text;
    for (int i = 0; i < doc.NextFree(); ++i) {
        const ExposedMarkup::ElemPos& a = doc.Elem(i);
        const ExposedMarkup::ElemPos& b = plain.Elem(i);
        EXPECT_TRUE(a.nOffset == b.nOffset && a.nSpan == b.nSpan && a.nOpenTagSize == b.nOpenTagSize
            && a.nCloseTagSize == b.nCloseTagSize && a.nBits == b.nBits && a.nParent == b.nParent
            && a.nFirstChild == b.nFirstChild && a.nNextSibling == b.nNextSibling && a.nPrevSibling == b.nPrevSibling)
            << "entry " << i << " of " << text;
    }
    doc.CheckLinks();
}

// Small, hand-made cases of each repair, the deep ones past the few open
// tags that are compared one by one.
TEST(MarkupRepair, MatchesThePlainAlgorithm)
{
    auto repeat = [](const char* piece, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += piece;
        return out;
    };
    // The cases cover each repair and stacks deeper than a short search would reach: runs of 20 to
    // 70 start tags, end tags for names that were never opened, and names that share a start.
    const std::string cases[] = {
        "<a><b></a>",
        "<a><b><c></b></a>",
        "<a><b><c/></a>",
        "<r>" + repeat("<a>", 40) + "</r>",
        "<r>" + repeat("<a>", 40) + repeat("</b>", 5) + "</r>",
        "<r><x>" + repeat("<a><b/>t", 30) + "</x>" + repeat("<a>", 20) + "</r>",
        "<r>" + repeat("<a><b></c>", 25) + "</r>",
        "<r>" + repeat("<a>", 20) + "<b>" + repeat("<a>", 20) + "</b>" + repeat("</a>", 3) + "</r>",
        // End tags that close a longer stacked name where it goes on with
        // "=", "[" or "]", deep below.
        "<r><a=b><a[c>" + repeat("<z>", 30) + "</a></a[></r>",
        "<r><x]y>" + repeat("<z>", 30) + "</x></r>",
        "<r><ab>" + repeat("<z>", 30) + "</a></r>",
        repeat("<a>", 70) + repeat("</a>", 35),
        repeat("</q>", 50) + "<r/>",
    };
    // Each text runs both with exact and with ignored case, because the end-tag match depends on
    // the flag.
    for (const std::string& text : cases) {
        ExpectSameParse(text, 0);
        ExpectSameParse(text, CMarkup::DocIgnoreCase);
        if (HasFailure())
            return;
    }
}

TEST(MarkupRepair, IgnoredCaseMatchesThePlainAlgorithm)
{
    std::string deep;
    for (int i = 0; i < 30; ++i)
        deep += "<z>";
    // Some of these names differ in case after a multibyte character, where ignored case no longer
    // folds letters, so both parsers must refuse to match them alike.
    const std::string cases[] = {
        "<r><A>" + deep + "</a></r>",
        "<r><x\xC3\xA9Y>" + deep + "</x\xC3\xA9y></r>",
        "<r><x\xC3\xA9Y>" + deep + "</X\xC3\xA9Y></r>",
        "<r><X\xC3\xA9y>" + deep + "</x\xC3\xA9y></r>",
        "<r><Ab=1>" + deep + "</aB></r>",
    };
    for (const std::string& text : cases) {
        ExpectSameParse(text, 0);
        ExpectSameParse(text, CMarkup::DocIgnoreCase);
    }
}

// Random sequences of start, end and empty tags, deep and shallow, with names
// that differ in case, in bytes above 0x7F and in what follows a common start.
TEST(MarkupRepair, RandomTagSoupMatchesThePlainAlgorithm)
{
    const char* names[] = { "a", "b", "A", "a=1", "a[", "ab", "x\xC3\xA9", "X\xC3\xA9", "b]c", "\xE9t" };
    const int nNames = static_cast<int>(sizeof names / sizeof *names);
    std::mt19937 rng(12);
    for (int round = 0; round < 1500; ++round) {
        std::string text;
        // A text has up to 159 pieces, and one piece may itself be a run of up to 39 start tags.
        const int nPieces = static_cast<int>(rng() % 160);
        for (int i = 0; i < nPieces; ++i) {
            const char* name = names[rng() % static_cast<unsigned>(nNames)];
            // Three in ten pieces are start tags, three in ten end tags, and one each is a run, an
            // empty tag, plain text, or a comment or malformed "< x>".
            switch (rng() % 10) {
            case 0:
            case 1:
            case 2: text += std::string("<") + name + ">"; break;
            case 3:
                // A run of start tags, deeper than the direct comparison.
                for (int d = static_cast<int>(rng() % 40); d > 0; --d)
                    text += std::string("<") + names[rng() % static_cast<unsigned>(nNames)] + ">";
                break;
            case 4:
            case 5:
            case 6: text += std::string("</") + name + ">"; break;
            case 7: text += std::string("<") + name + "/>"; break;
            case 8: text += "t "; break;
            default: text += (rng() & 1) ? "<!--c-->" : "< x>"; break;
            }
        }
        // Rounds alternate between exact and ignored case.
        ExpectSameParse(text, (round & 1) ? CMarkup::DocIgnoreCase : 0);
        if (HasFailure())
            return;
    }
}

// A sub-document runs through the same parser: deep repairs are reported
// the same way (and the ill-formed sub-document is not inserted).
TEST(MarkupRepair, SubDocumentsReportDeepRepairs)
{
    std::string deep;
    for (int i = 0; i < 30; ++i)
        deep += "<z>";
    ExposedMarkup doc("<r/>");
    ASSERT_TRUE(doc.FindElem());
    // The last "<z>" begins at 3 + 29·3 = 90, "</q>" at 93 and "</s>" at 97. The end tag for s
    // therefore leaves z unended with offset2 98, one past its "<", while q matches nothing.
    EXPECT_FALSE(doc.AddChildSubDoc(("<s>" + deep + "</q></s>").c_str()));
    EXPECT_NE(doc.GetResult().Find("<lone_end_tag tagname=\"q\" offset=\"93\"/>"), -1);
    EXPECT_NE(doc.GetResult().Find("<unended_start_tag tagname=\"z\" offset=\"90\" offset2=\"98\"/>"), -1);
    // The refused sub-document leaves the document text as it was.
    EXPECT_EQ(doc.GetDoc(), "<r/>");
}

} // namespace
