// Test access to CMarkup's index and cursors, and a structural dump of the
// index that two documents can be compared by.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <torvane/Markup.h>

class ExposedMarkup : public CMarkup
{
public:
    using CMarkup::AddResultEntry;
    using CMarkup::CMarkup;
    using CMarkup::ElemPos;
    using CMarkup::MaxCloseTagSize;
    using CMarkup::MaxOpenTagSize;
    using CMarkup::NodePos;
    using CMarkup::PosDeleted;
    using CMarkup::PosFirstChild;
    using CMarkup::PosIllFormed;
    using CMarkup::PosUnended;
    using CMarkup::TokenPos;
    using CMarkup::x_AllocElemPos;
    using CMarkup::x_GetFreePos;
    using CMarkup::x_GetPath;
    using CMarkup::x_LinkElem;

    const ElemPos& Elem(int i) const { return ELEM(i); }
    ElemPos& MutableElem(int i) { return ELEM(i); }
    int IndexSize() const { return m_pPosIndex->nSize; }
    int NextFree() const { return m_nNextFreePos; }
    int ParentPos() const { return m_nParentPos; }
    int MainPos() const { return m_nMainPos; }
    int ChildPos() const { return m_nChildPos; }
    int NodeStart() const { return m_nNodeStart; }
    int NodeLength() const { return m_nNodeLength; }
    int Root() const { return ELEM(0).nFirstChild; }
    void SetNextFree(int n) { m_nNextFreePos = n; }
    CString TagName(int i) const { return x_GetTagName(i); }

    // Children of entry i in sibling order.
    std::vector<int> Children(int i) const
    {
        std::vector<int> out;
        for (int c = ELEM(i).nFirstChild; c; c = ELEM(c).nNextSibling)
            out.push_back(c);
        return out;
    }

    // One line per element in document order: depth, name, offset, span, tag
    // sizes and the flags that describe the element (not the parse).
    std::string Dump() const
    {
        std::string out;
        DumpChildren(0, 0, out);
        return out;
    }

    // Checks that the links of the index are consistent and that every
    // element's text starts where its entry says.
    void CheckLinks() const
    {
        CheckChildren(0);
        EXPECT_EQ(ELEM(0).nSpan, m_strDocText.GetLength());
    }

private:
    void DumpChildren(int i, int depth, std::string& out) const
    {
        for (int c = ELEM(i).nFirstChild; c; c = ELEM(c).nNextSibling) {
            const ElemPos& e = ELEM(c);
            char line[160];
            snprintf(line, sizeof line, "%*s%s @%d +%d [%u,%u]%s%s\n", depth * 2, "", x_GetTagName(c).GetString(),
                e.nOffset, e.nSpan, static_cast<unsigned>(e.nOpenTagSize), static_cast<unsigned>(e.nCloseTagSize),
                (e.nBits & PosFirstChild) ? " first" : "", (e.nBits & PosUnended) ? " unended" : "");
            out += line;
            DumpChildren(c, depth + 1, out);
        }
    }

    void CheckChildren(int i) const
    {
        const int first = ELEM(i).nFirstChild;
        if (!first)
            return;
        int last = first;
        int prev = 0;
        for (int c = first; c; c = ELEM(c).nNextSibling) {
            const ElemPos& e = ELEM(c);
            EXPECT_EQ(e.nParent, i) << "entry " << c;
            EXPECT_FALSE(e.nBits & PosDeleted) << "entry " << c;
            EXPECT_EQ((e.nBits & PosFirstChild) != 0, c == first) << "entry " << c;
            if (prev) {
                EXPECT_EQ(e.nPrevSibling, prev) << "entry " << c;
                EXPECT_GE(e.nOffset, ELEM(prev).nOffset + ELEM(prev).nSpan) << "entry " << c;
            }
            EXPECT_EQ(m_strDocText[e.nOffset], '<') << "entry " << c;
            EXPECT_LE(e.nOffset + e.nSpan, i ? ELEM(i).nOffset + ELEM(i).nSpan : m_strDocText.GetLength());
            CheckChildren(c);
            prev = c;
            last = c;
        }
        EXPECT_EQ(ELEM(first).nPrevSibling, last) << "first child of " << i;
    }
};
