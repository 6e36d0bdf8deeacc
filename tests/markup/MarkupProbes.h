// Probes that drive CMarkup with arbitrary bytes and check what it builds:
// a parse followed by a walk over every node and attribute; a sequence of
// navigation and edit operations checked after every step against a fresh
// parse of the text; a file load in every encoding mode. Each probe returns an
// empty string when every check held, else what went wrong.
//
// The fuzz targets (fuzz/markup) call these on the fuzzer's inputs, and the
// corpus test replays the kept inputs through the same probes, so a finding
// stays fixed.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <torvane/Markup.h>

namespace markup_probes
{

class ProbeMarkup : public CMarkup
{
public:
    using CMarkup::CMarkup;
    using CMarkup::PosUnended;
    using CMarkup::x_GetPath;

    int MainPos() const { return m_nMainPos; }
    int ChildPos() const { return m_nChildPos; }
    int ParentPos() const { return m_nParentPos; }
    bool MainIsUnended() const { return m_nMainPos && (ELEM(m_nMainPos).nBits & PosUnended); }
    bool ChildIsUnended() const { return m_nChildPos && (ELEM(m_nChildPos).nBits & PosUnended); }
    // Whether an element of that name (in any case) encloses the parent
    // position, the parent included.
    bool UnderElementNamed(const char* szName) const
    {
        for (int i = m_nParentPos; i; i = ELEM(i).nParent)
            if (x_GetTagName(i).CompareNoCase(szName) == 0)
                return true;
        return false;
    }

    // The element tree as text, one line per element in document order:
    // depth, name, offset, span, tag sizes and the element's own flags.
    std::string Dump() const
    {
        std::string out;
        std::vector<std::pair<int, int>> stack; // entry, depth
        for (int c = LastChild(0); c; c = PrevOf(c))
            stack.emplace_back(c, 0);
        while (!stack.empty()) {
            const auto [i, depth] = stack.back();
            stack.pop_back();
            const ElemPos& e = ELEM(i);
            char line[96];
            snprintf(line, sizeof line, " @%d +%d [%u,%u]%s%s\n", e.nOffset, e.nSpan,
                static_cast<unsigned>(e.nOpenTagSize), static_cast<unsigned>(e.nCloseTagSize),
                (e.nBits & PosFirstChild) ? " first" : "", (e.nBits & PosUnended) ? " unended" : "");
            out.append(static_cast<size_t>(depth), ' ');
            out += x_GetTagName(i).GetString();
            out += line;
            for (int c = LastChild(i); c; c = PrevOf(c))
                stack.emplace_back(c, depth + 1);
        }
        return out;
    }

    // The links and offsets of the index agree with each other and with the
    // text. Returns the number of elements, or -1 with the reason in strError.
    int CheckIndex(std::string& strError) const
    {
        const int nLength = m_strDocText.GetLength();
        const char* pText = m_strDocText.GetString();
        if (ELEM(0).nSpan != nLength)
            return Fail(strError, "document span differs from the text length", 0);
        int nCount = 0;
        std::vector<int> parents { 0 };
        while (!parents.empty()) {
            const int i = parents.back();
            parents.pop_back();
            const ElemPos& parent = ELEM(i);
            const int nFrom = i ? parent.nOffset + static_cast<int>(parent.nOpenTagSize) : 0;
            const int nTo = i ? parent.nOffset + parent.nSpan - static_cast<int>(parent.nCloseTagSize) : nLength;
            const int nFirst = parent.nFirstChild;
            int nPrev = 0;
            int nLast = 0;
            int nEnd = nFrom;
            for (int c = nFirst; c; c = ELEM(c).nNextSibling) {
                if (c <= 0 || c >= m_nNextFreePos)
                    return Fail(strError, "link outside the used index", c);
                if (++nCount > m_nNextFreePos)
                    return Fail(strError, "sibling links run in a circle", c);
                const ElemPos& e = ELEM(c);
                if (e.nParent != i)
                    return Fail(strError, "parent link differs", c);
                if (e.nBits & PosDeleted)
                    return Fail(strError, "released entry still linked", c);
                if (((e.nBits & PosFirstChild) != 0) != (c == nFirst))
                    return Fail(strError, "first-child mark wrong", c);
                if (nPrev && e.nPrevSibling != nPrev)
                    return Fail(strError, "previous-sibling link differs", c);
                if (e.nOffset < nEnd || e.nSpan < static_cast<int>(e.nOpenTagSize) || e.nOpenTagSize < 2
                    || e.nSpan - static_cast<int>(e.nOpenTagSize) < static_cast<int>(e.nCloseTagSize)
                    || e.nOffset + e.nSpan > nTo)
                    return Fail(strError, "offsets out of order or outside the parent", c);
                if (pText[e.nOffset] != '<' || pText[e.nOffset + static_cast<int>(e.nOpenTagSize) - 1] != '>')
                    return Fail(strError, "start tag not where the entry says", c);
                if (e.nCloseTagSize
                    && (pText[e.nOffset + e.nSpan - static_cast<int>(e.nCloseTagSize)] != '<'
                        || pText[e.nOffset + e.nSpan - 1] != '>'))
                    return Fail(strError, "end tag not where the entry says", c);
                if ((e.nBits & PosUnended) && e.nSpan != static_cast<int>(e.nOpenTagSize))
                    return Fail(strError, "unended element with content", c);
                nEnd = e.nOffset + e.nSpan;
                nPrev = c;
                nLast = c;
                parents.push_back(c);
            }
            if (nFirst && ELEM(nFirst).nPrevSibling != nLast)
                return Fail(strError, "first child does not lead to the last", i);
        }
        return nCount;
    }

    // The weaker promise of a document edited next to broken markup: every
    // linked entry still lies inside the text.
    bool OffsetsInsideText(std::string& strError) const
    {
        const int nLength = m_strDocText.GetLength();
        std::vector<int> parents { 0 };
        int nCount = 0;
        while (!parents.empty()) {
            const int i = parents.back();
            parents.pop_back();
            for (int c = ELEM(i).nFirstChild; c; c = ELEM(c).nNextSibling) {
                if (c <= 0 || c >= m_nNextFreePos || ++nCount > m_nNextFreePos)
                    return Fail(strError, "links outside the used index or in a circle", c) == 0;
                const ElemPos& e = ELEM(c);
                if (e.nOffset < 0 || e.nSpan < 0 || e.nOffset + static_cast<long long>(e.nSpan) > nLength)
                    return Fail(strError, "entry outside the text", c) == 0;
                parents.push_back(c);
            }
        }
        return true;
    }

private:
    int LastChild(int i) const { return ELEM(i).nFirstChild ? ELEM(ELEM(i).nFirstChild).nPrevSibling : 0; }
    int PrevOf(int c) const { return (ELEM(c).nBits & PosFirstChild) ? 0 : ELEM(c).nPrevSibling; }
    static int Fail(std::string& strError, const char* szWhat, int i)
    {
        strError = std::string(szWhat) + " at entry " + std::to_string(i);
        return -1;
    }
};

// Reads the input a byte at a time; past the end every read gives 0.
class ByteReader
{
public:
    ByteReader(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool AtEnd() const { return m_pos >= m_size; }
    unsigned Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    // A string of up to 255 bytes, length first; a zero byte ends it early.
    std::string Chunk()
    {
        const size_t n = Byte();
        std::string out;
        for (size_t k = 0; k < n && m_pos < m_size; ++k) {
            const char c = static_cast<char>(m_data[m_pos++]);
            if (c)
                out += c;
        }
        return out;
    }
    // The bytes up to a zero byte (or the end), the zero byte passed over.
    std::string UpToZero()
    {
        std::string out;
        while (m_pos < m_size && m_data[m_pos])
            out += static_cast<char>(m_data[m_pos++]);
        ++m_pos;
        return out;
    }
    std::string Rest()
    {
        std::string out;
        if (m_pos < m_size)
            out.assign(reinterpret_cast<const char*>(m_data + m_pos), m_size - m_pos);
        m_pos = m_size;
        return out;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Walks every node of the document with FindNode, into every element, and
// reads what a caller can read at each: names, every attribute, data,
// content, sub-documents and, for the first elements, their paths. Every
// element of the index must be met exactly once.
inline std::string WalkEveryNode(ProbeMarkup& doc, int nElements)
{
    const int nLimit = 8 * doc.GetDoc().GetLength() + 64;
    int nSteps = 0;
    int nDepth = 0;
    int nMet = 0;
    doc.ResetPos();
    for (;;) {
        if (++nSteps > nLimit)
            return "the node walk does not end";
        const int nType = doc.FindNode();
        if (!nType) {
            if (!nDepth)
                break;
            if (!doc.OutOfElem())
                return "OutOfElem failed inside an element";
            --nDepth;
            continue;
        }
        if (nType != doc.GetNodeType())
            return "FindNode and GetNodeType differ";
        doc.GetTagName();
        doc.GetData();
        if (nType != CMarkup::NodeElement) {
            if (nType == CMarkup::NodeInstruction)
                doc.GetAttribName(0);
            continue;
        }
        ++nMet;
        for (int a = 0; a < 4096; ++a) {
            const CString strName = doc.GetAttribName(a);
            if (strName.IsEmpty())
                break;
            doc.GetAttrib(strName);
        }
        doc.GetElemContent();
        doc.GetSubDoc();
        if (nMet <= 32)
            doc.x_GetPath(doc.MainPos());
        if (nMet % 7 == 1) {
            // A saved position comes back as it was.
            const int nMain = doc.MainPos();
            const int nParent = doc.ParentPos();
            if (!doc.SavePos("walk") || !doc.RestorePos("walk") || doc.MainPos() != nMain || doc.ParentPos() != nParent)
                return "a saved position did not come back";
        }
        if (!doc.IntoElem())
            return "IntoElem failed on an element";
        ++nDepth;
    }
    if (nMet != nElements)
        return "the node walk met " + std::to_string(nMet) + " elements, the index holds " + std::to_string(nElements);
    // Finding by name, and children, over the top level.
    doc.ResetPos();
    for (int n = 0; n < nLimit && doc.FindElem(); ++n) {
        const CString strName = doc.GetTagName();
        while (doc.FindChildElem()) {
            doc.GetChildTagName();
            doc.GetChildData();
            doc.GetChildAttrib("id");
            doc.GetChildSubDoc();
        }
        // Names that a path cannot spell (holding " =/[]") are not looked up.
        if (n < 16 && !strName.IsEmpty() && strName.FindOneOf(" =/[]") < 0) {
            // From the first element on, its own name finds it again (or an
            // earlier namesake); the walk then goes on from there.
            const int nMain = doc.MainPos();
            doc.ResetMainPos();
            if (!doc.FindElem(strName))
                return "FindElem by its own name failed";
            while (doc.MainPos() != nMain)
                if (!doc.FindElem(strName))
                    return "FindElem by its own name missed the element";
        }
    }
    return std::string();
}

// SetDoc of arbitrary bytes, then the index check and the walk. The first byte
// chooses the document flags and whether the text goes in as a CString (zero
// bytes and all) or as a zero-terminated string.
inline std::string ProbeParse(const uint8_t* data, size_t size)
{
    ByteReader in(data, size);
    const unsigned nMode = in.Byte();
    const std::string text = in.Rest();
    ProbeMarkup doc((nMode & 1) ? CMarkup::DocIgnoreCase : 0);
    if (nMode & 2)
        doc.SetDoc(CString(text.data(), static_cast<int>(text.size())));
    else
        doc.SetDoc(text.c_str());
    std::string strError;
    const int nElements = doc.CheckIndex(strError);
    if (nElements < 0)
        return "after the parse: " + strError;
    strError = WalkEveryNode(doc, nElements);
    if (!strError.empty())
        return strError;
    doc.GetError();
    const ProbeMarkup copy(doc);
    if (copy.Dump() != doc.Dump())
        return "a copy indexes differently";
    return std::string();
}

// A sequence of navigation and edit operations on a document. While the oracle
// applies, after every step the index must hold together and equal what a
// fresh parse of the text builds. The oracle applies to a well-formed start.
// Content and sub-documents that are refused (ill-formed markup) must leave
// the text and the index exactly as they were.
inline std::string ProbeEdits(const uint8_t* data, size_t size)
{
    static const char* const kNames[] = { "a", "b", "item", "x", "A", "ns:y", "_z", "br" };
    static const char* const kNodeTexts[] = { "t", "x y", "1 &lt; 2", "pi a='1'", "" };
    static const int kNodeTypes[] = { CMarkup::NodeElement, CMarkup::NodeText, CMarkup::NodeWhitespace,
        CMarkup::NodeCData, CMarkup::NodeInstruction, CMarkup::NodeComment };
    ByteReader in(data, size);
    const unsigned nMode = in.Byte();
    const std::string text = in.UpToZero();
    ProbeMarkup doc((nMode & 1) ? CMarkup::DocIgnoreCase : 0);
    bool bOracle = doc.SetDoc(text.c_str());
    // MARKUP_PROBE_TRACE=1 shows every step, for reading a finding.
    static const bool bTrace = getenv("MARKUP_PROBE_TRACE") != nullptr;
    std::string strError;
    for (int nStep = 0; !in.AtEnd() && nStep < 256; ++nStep) {
        const unsigned nOp = in.Byte() % 26;
        const char* szName = kNames[in.Byte() % 8];
        const unsigned nFlagByte = in.Byte();
        int nFlags = 0;
        if (nFlagByte & 1)
            nFlags |= CMarkup::AddNoLineBreaks;
        if (nFlagByte & 2)
            nFlags |= CMarkup::AddCData;
        if (nFlagByte & 4)
            nFlags |= CMarkup::AddSpaceSlash;
        if (nFlagByte & 8)
            nFlags |= CMarkup::AddKeepRefs;
        // Node texts are kept valid for their node type; element values and
        // attribute values may be anything, since they are escaped.
        const bool bOnNode = doc.GetNodeType() > CMarkup::NodeElement;
        bool bRefused = false;
        const CString strBefore = (nOp >= 16 && nOp <= 18) ? doc.GetDoc() : CString();
        const std::string strIndexBefore = (nOp >= 16 && nOp <= 18) ? doc.Dump() : std::string();
        switch (nOp) {
        case 0: doc.ResetPos(); break;
        case 1: doc.FindElem(); break;
        case 2: doc.IntoElem(); break;
        case 3: doc.OutOfElem(); break;
        case 4: doc.FindNode(static_cast<int>(nFlagByte)); break;
        case 5: doc.FindChildElem(); break;
        case 6: doc.ResetMainPos(); break;
        case 7: doc.FindElem(szName); break;
        case 8: doc.AddElem(szName, in.Chunk().c_str(), nFlags); break;
        case 9: doc.InsertElem(szName, in.Chunk().c_str(), nFlags); break;
        case 10: doc.AddChildElem(szName, in.Chunk().c_str(), nFlags); break;
        case 11: doc.InsertChildElem(szName, in.Chunk().c_str(), nFlags); break;
        case 12: doc.SetAttrib(szName, in.Chunk().c_str(), nFlags & CMarkup::AddKeepRefs); break;
        case 13: doc.SetChildAttrib(szName, static_cast<int>(nFlagByte) - 100); break;
        case 14:
            if (bOnNode)
                doc.SetData(kNodeTexts[nFlagByte % 5]);
            else
                doc.SetData(in.Chunk().c_str(), nFlags);
            break;
        case 15: doc.SetChildData(in.Chunk().c_str(), nFlags); break;
        case 16: bRefused = !doc.SetElemContent(in.Chunk().c_str()); break;
        case 17: bRefused = !doc.AddSubDoc(in.Chunk().c_str()); break;
        case 18: bRefused = !doc.InsertChildSubDoc(in.Chunk().c_str()); break;
        case 19: doc.RemoveElem(); break;
        case 20: doc.RemoveChildElem(); break;
        case 21: doc.RemoveNode(); break;
        case 22:
        case 23: {
            const int nType = kNodeTypes[nFlagByte % 6];
            const char* szText = nType == CMarkup::NodeElement ? szName
                : nType == CMarkup::NodeWhitespace             ? "\r\n"
                                                               : kNodeTexts[(nFlagByte >> 3) % 5];
            if (nOp == 22)
                doc.AddNode(nType, szText);
            else
                doc.InsertNode(nType, szText);
            break;
        }
        case 24:
            // An element without end tag, such as HTML's «<br>», is read back
            // the same only where no enclosing element's end tag has its name
            // (the parser closes the innermost start tag of a name).
            if (!doc.UnderElementNamed("br"))
                doc.AddElem("br", "", CMarkup::AddNoEndTag | (nFlags & CMarkup::AddNoLineBreaks));
            break;
        default:
            if (nFlagByte & 1)
                doc.SavePos(szName);
            else
                doc.RestorePos(szName);
            break;
        }
        if (bTrace)
            fprintf(stderr, "step %d op %u name %s flags %#x -> main %d child %d node %d\n%s\n", nStep, nOp, szName,
                nFlagByte, doc.MainPos(), doc.ChildPos(), doc.GetNodeType(), doc.GetDoc().GetString());
        // In a document that was ill-formed to begin with, an edit next to
        // broken markup (a stray "<") may build what a parse reads otherwise:
        // there the entries need only stay inside the text.
        if (bOracle ? doc.CheckIndex(strError) < 0 : !doc.OffsetsInsideText(strError))
            return "step " + std::to_string(nStep) + " op " + std::to_string(nOp) + ": " + strError;
        if (bRefused && (doc.GetDoc() != strBefore || doc.Dump() != strIndexBefore))
            return "step " + std::to_string(nStep) + " op " + std::to_string(nOp)
                + ": a refused edit changed the document";
        if (bOracle) {
            ProbeMarkup fresh(doc.GetDocFlags());
            fresh.SetDoc(doc.GetDoc());
            if (fresh.Dump() != doc.Dump())
                return "step " + std::to_string(nStep) + " op " + std::to_string(nOp)
                    + ": the index differs from a fresh parse of\n" + doc.GetDoc().GetString();
        }
    }
    return std::string();
}

// A file of arbitrary bytes loaded in every encoding mode: without a mark, with
// each byte-order mark, and with a declared encoding; read again with an
// encoding the caller names; then saved and read back in the same mode.
inline std::string ProbeLoad(const uint8_t* data, size_t size)
{
    static const char* const kEncodings[] = { "UTF-8", "ISO-8859-1", "windows-1252", "Shift_JIS", "GB2312", "EUC-KR",
        "Big5", "UTF-16", "UTF-16BE", "UTF-32", "KOI8-R", "ISO-2022-JP", "UTF-7", "klingon", "", "cp1256 " };
    static const char* const kMarks[] = { "", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF" };
    ByteReader in(data, size);
    const unsigned nMode = in.Byte();
    const std::string strBody = in.Rest();
    std::string strFile = kMarks[nMode & 3];
    const char* szEncoding = kEncodings[(nMode >> 2) % 16];
    if (nMode & 0x40)
        strFile += std::string("<?xml version=\"1.0\" encoding=\"") + szEncoding + "\"?>";
    strFile += strBody;

    char szPath[64];
    snprintf(szPath, sizeof szPath, "/tmp/markup-probe-%d.xml", static_cast<int>(getpid()));
    char szSaved[80];
    snprintf(szSaved, sizeof szSaved, "%s.saved", szPath);
    FILE* pFile = fopen(szPath, "wb");
    if (!pFile)
        return "cannot write the probe file";
    const bool bWritten = fwrite(strFile.data(), 1, strFile.size(), pFile) == strFile.size();
    fclose(pFile);
    if (!bWritten)
        return "cannot write the probe file";

    std::string strError;
    {
        ProbeMarkup doc((nMode & 0x80) ? CMarkup::DocIgnoreCase : 0);
        doc.Load(szPath);
        const int nElements = doc.CheckIndex(strError);
        if (nElements < 0)
            strError = "after Load: " + strError;
        else
            strError = WalkEveryNode(doc, nElements);
        doc.GetError();
        if (strError.empty()) {
            CString strText;
            CString strResult;
            int nFlags = 0;
            CString strAsked(kEncodings[(nMode >> 3) % 16]);
            CMarkup::ReadTextFile(szPath, strText, &strResult, &nFlags, &strAsked);
            // Saved in the mode it was read in, and read back.
            const int nDocFlags = doc.GetDocFlags();
            doc.Save(szSaved);
            ProbeMarkup again;
            again.SetDocFlags(nDocFlags);
            again.Load(szSaved);
            if (again.CheckIndex(strError) < 0)
                strError = "after saving and loading again: " + strError;
            else
                strError.clear();
            nFlags = nDocFlags | CMarkup::DocModeAppend;
            CMarkup::WriteTextFile(szSaved, doc.GetDoc(), &strResult, &nFlags, nullptr);
        }
    }
    unlink(szPath);
    unlink(szSaved);
    return strError;
}

} // namespace markup_probes
