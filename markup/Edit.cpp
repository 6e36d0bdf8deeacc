// CMarkup editing: every edit is one splice of the text followed by one walk
// over the index entries behind it. Only sub-documents and element content
// given as text are parsed, on their own, and their entries moved into place.
#include <stdio.h>
#include <string.h>

#include <torvane/Markup.h>

#include "markup/Guard.h"
#include "markup/Limits.h"
#include "markup/Scanner.h"
#include "markup/Tables.h"

using namespace torvane::markup;

namespace
{

CString Decimal(int nValue)
{
    char szValue[28];
    snprintf(szValue, sizeof szValue, "%d", nValue);
    return CString(szValue);
}

inline int SafeLength(const char* sz)
{
    return sz ? static_cast<int>(strlen(sz)) : 0;
}

// The name an end tag must repeat to close the element whose start tag is at
// nOffset: the name as the parser reads it, up to white space, "/" or ">".
// For an XML name this is the tag name; for a start tag such as «<a?b/>»,
// whose tag name stops at the "?", only the whole of it closes the element.
CString EndTagName(const CString& strDoc, int nOffset)
{
    const char* pText = strDoc.GetString();
    int nEnd = nOffset + 1;
    while (!(ClassOf(static_cast<unsigned char>(pText[nEnd])) & kTagNameEnd))
        ++nEnd;
    return CString(pText + nOffset + 1, nEnd - nOffset - 1);
}

// Whether a name given to an edit is a name: a letter, "_", ":" or a
// non-ASCII character, then any of those, digits, "-" and ".". Anything else
// (white space, quotes, "=", "/", "<", ">") would write markup of its own
// into the tag. Characters of a double-byte ANSI code page count whole.
bool IsMarkupName(const char* szName)
{
    if (!szName || !*szName)
        return false;
    const unsigned char* lead = LeadBytes();
    for (const char* p = szName; *p;) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x80) {
            p += lead[c] && p[1] ? 2 : 1;
            continue;
        }
        const bool bStart = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
        if (!bStart && (p == szName || !((c >= '0' && c <= '9') || c == '-' || c == '.')))
            return false;
        ++p;
    }
    return true;
}

} // namespace

// --- placement ----------------------------------------------------------------

// Whether the current non-element node lies where the index leaves room for
// it: inside the parent's content, after the main element and before the next
// one. In a document edited next to broken markup (a stray "<" just before
// inserted tags) a scanned node can run across an element's tags; an edit
// placed by such a node would shift the index wrongly, so it is refused.
bool CMarkup::x_NodeFitsIndex() const
{
    if (m_nNodeType <= NodeElement)
        return true;
    const int nLength = m_strDocText.GetLength();
    const long long nEnd = static_cast<long long>(m_nNodeStart) + m_nNodeLength;
    int nFrom = 0;
    int nTo = nLength;
    if (m_nParentPos) {
        const ElemPos& parent = ELEM(m_nParentPos);
        nFrom = parent.ContentStart();
        nTo = parent.nOffset + parent.nSpan - static_cast<int>(parent.nCloseTagSize);
    }
    int nNext = ELEM(m_nParentPos).nFirstChild;
    if (m_nMainPos) {
        const ElemPos& main = ELEM(m_nMainPos);
        nFrom = main.nOffset + main.nSpan;
        nNext = main.nNextSibling;
    }
    if (nNext && ELEM(nNext).nOffset < nTo)
        nTo = ELEM(nNext).nOffset;
    return m_nNodeLength >= 0 && m_nNodeStart >= nFrom && nEnd <= nTo && nEnd <= nLength;
}

int CMarkup::x_InsertNew(int nParent, int& nBefore, NodePos& node)
{
    ElemPos& parent = ELEM(nParent);
    const int nFlags = node.nNodeFlags;
    const bool bEmpty = nParent && parent.IsEmptyElement();
    const bool bHollow
        = nParent && parent.nSpan - static_cast<int>(parent.nCloseTagSize) == static_cast<int>(parent.nOpenTagSize);
    const bool bUnended = nParent && (parent.nBits & PosUnended);

    // Where the markup goes
    int nOffset;
    if (nBefore && !node.nNodeLength) {
        nOffset = ELEM(nBefore).nOffset;
        if (!(nFlags & AddInsert))
            nOffset += ELEM(nBefore).nSpan;
    } else if (bEmpty) {
        nOffset = parent.ContentStart() - (bUnended ? 0 : 1);
    } else if (node.nNodeLength) {
        nOffset = node.nNodeStart;
        if (!(nFlags & AddInsert))
            nOffset += node.nNodeLength;
    } else if (nFlags & (AddInsert | AddReplace)) {
        nOffset = parent.ContentStart();
    } else {
        nOffset = parent.nOffset + parent.nSpan - static_cast<int>(parent.nCloseTagSize);
    }
    if (!(nFlags & (AddReplace | AddNoLineBreaks)) && !bEmpty) {
        TokenPos token(m_strDocText, m_nDocFlags);
        nOffset = token.SkipSpaceToTag(nOffset);
    }
    const int nChangeOffset = nOffset;

    // The sibling after which a new element is linked
    if (!node.nNodeLength) {
        if (!nBefore && !(nFlags & AddInsert))
            nBefore = parent.nFirstChild ? ELEM(parent.nFirstChild).nPrevSibling : 0;
        else if (nBefore && (nFlags & AddInsert))
            nBefore = (ELEM(nBefore).nBits & PosFirstChild) ? 0 : ELEM(nBefore).nPrevSibling;
    }

    node.nNodeLength = node.strNodeText.GetLength();
    if (!(nFlags & AddNoLineBreaks)) {
        node.strNodeText += "\r\n";
        if (bEmpty || bHollow)
            nOffset += 2;
    }

    int nReplace = 0;
    int nLeft = nChangeOffset;
    int nCloseTagSize = 0;
    if (bEmpty) {
        // «<p/>» or «<p>» becomes «<p>», the markup, «</p>».
        const CString strTagName = EndTagName(m_strDocText, parent.nOffset);
        CString strMarkup((nFlags & AddNoLineBreaks) ? ">" : ">\r\n");
        strMarkup += node.strNodeText;
        strMarkup += "</";
        strMarkup += strTagName;
        node.strNodeText = static_cast<CString&&>(strMarkup);
        nLeft = parent.nOffset + parent.nSpan - (bUnended ? 1 : 2);
        nReplace = bUnended ? 0 : 1;
        nCloseTagSize = strTagName.GetLength() + 3;
    } else if (nFlags & AddReplace) {
        nLeft = parent.ContentStart();
        nReplace = parent.ContentLength();
    } else if (bHollow) {
        if (!(nFlags & AddNoLineBreaks))
            node.strNodeText = "\r\n" + node.strNodeText;
        nLeft = parent.ContentStart();
    }
    // The text changes first: it is the last step that can run out of memory,
    // and the parent's entry follows it.
    x_DocChange(nLeft, nReplace, node.strNodeText);
    if (bEmpty) {
        if (bUnended)
            parent.nBits &= ~static_cast<unsigned>(PosUnended);
        else
            parent.nOpenTagSize = parent.nOpenTagSize - 1;
        parent.nCloseTagSize = static_cast<unsigned>(nCloseTagSize);
    }
    node.nNodeStart = nOffset;
    return nReplace;
}

// Whether the text can take nGrowth more bytes, with room to spare for the
// line breaks and the end tag that placing them may add. Edits ask before
// they change anything, so an edit too large for a document changes nothing.
static bool HasRoomFor(const CString& strDoc, long long nGrowth)
{
    return torvane::markup::DocCanGrow(strDoc.GetLength(), nGrowth + 1100);
}

// Whether an element of that name can receive an end tag in the index.
static bool FitsEndTag(int nNameLength)
{
    return nNameLength + 3 <= 0x3FF;
}

// --- adding elements, nodes and sub-documents ---------------------------------------

bool CMarkup::x_AddElem(const char* szName, const char* szValue, int nFlags)
{
    // Everything that can run out of memory (the markup, index room, the text
    // change) comes before the index changes: an add that fails adds nothing.
    return Guarded(false, [&] {
        if (!IsMarkupName(szName))
            return false;
        if ((nFlags & AddChild) && !m_nMainPos)
            return false;
        if ((nFlags & AddNoEndTag) && szValue && *szValue)
            return false;
        if (!(nFlags & AddChild) && !x_NodeFitsIndex())
            return false;
        const int nParent = (nFlags & AddChild) ? m_nMainPos : m_nParentPos;
        const int nNameLength = SafeLength(szName);
        const bool bValue = szValue && *szValue;
        // The index has room for tags of limited size only.
        if (nNameLength + 4 > MaxOpenTagSize || (bValue && !FitsEndTag(nNameLength)))
            return false;
        if (nParent && ELEM(nParent).IsEmptyElement()
            && !FitsEndTag(EndTagName(m_strDocText, ELEM(nParent).nOffset).GetLength()))
            return false;

        NodePos node(nFlags);
        int nBefore;
        if (nFlags & AddChild) {
            nBefore = m_nChildPos;
        } else {
            nBefore = m_nMainPos;
            node.nNodeStart = m_nNodeStart;
            node.nNodeLength = m_nNodeLength;
        }
        int nSpan, nOpenTagSize, nCloseTagSize;
        if (bValue) {
            const CString strValue = (nFlags & AddCData) ? x_EncodeCDATASection(szValue) : EscapeText(szValue, nFlags);
            CString& strMarkup = node.strNodeText;
            strMarkup.Preallocate(2 * nNameLength + 5 + strValue.GetLength());
            strMarkup += '<';
            strMarkup += szName;
            strMarkup += '>';
            strMarkup += strValue;
            strMarkup += "</";
            strMarkup += szName;
            strMarkup += '>';
            nSpan = strMarkup.GetLength();
            nOpenTagSize = nNameLength + 2;
            nCloseTagSize = nNameLength + 3;
        } else {
            node.strNodeText = "<";
            node.strNodeText += szName;
            if (nFlags & AddNoEndTag)
                node.strNodeText += ">";
            else if (nFlags & AddSpaceSlash)
                node.strNodeText += " />";
            else
                node.strNodeText += "/>";
            nSpan = nOpenTagSize = node.strNodeText.GetLength();
            nCloseTagSize = 0;
        }
        if (!HasRoomFor(m_strDocText, node.strNodeText.GetLength()))
            return false;
        x_ReserveElemPos(1);
        const int nReplace = x_InsertNew(nParent, nBefore, node);
        const int i = x_GetFreePos();
        ElemPos& elem = ELEM(i);
        elem.nOffset = node.nNodeStart;
        elem.nSpan = nSpan;
        elem.nOpenTagSize = static_cast<unsigned>(nOpenTagSize);
        elem.nCloseTagSize = static_cast<unsigned>(nCloseTagSize);
        elem.nFirstChild = 0;
        elem.nBits = (nFlags & AddNoEndTag) ? PosUnended : 0;
        x_LinkElem(nParent, nBefore, i);
        x_Adjust(i, node.strNodeText.GetLength() - nReplace, false);
        if (nFlags & AddChild)
            x_SetPos(m_nParentPos, nParent, i);
        else
            x_SetPos(nParent, i, 0);
        return true;
    });
}

bool CMarkup::x_AddElem(const char* szName, int nValue, int nFlags)
{
    return Guarded(false, [&] { return x_AddElem(szName, Decimal(nValue), nFlags); });
}

bool CMarkup::x_CreateNode(CString& strNode, int nType, const char* szText)
{
    return Guarded(false, [&] {
        if (!szText)
            szText = "";
        // A text that would end its construct early (a comment holding "-->",
        // an instruction holding "?>" or starting with ">", an end tag or empty
        // element holding a tag's brackets) would not read back as one node: such
        // a node is refused, as a CDATA section holding "]]>" is.
        switch (nType) {
        case NodeElement:
            if (!IsMarkupName(szText))
                return false;
            strNode = CString("<") + szText + "/>";
            return true;
        case NodeText:
        case NodeWhitespace: strNode = EscapeText(szText, 0); return true;
        case NodeCData:
            if (strstr(szText, "]]>"))
                return false;
            strNode = CString("<![CDATA[") + szText + "]]>";
            return true;
        case NodeInstruction:
            if (strstr(szText, "?>") || szText[0] == '>')
                return false;
            strNode = CString("<?") + szText + "?>";
            return true;
        case NodeComment:
            if (strstr(szText, "-->"))
                return false;
            strNode = CString("<!--") + szText + "-->";
            return true;
        case NodeDocType: {
            // Taken as written, so it must read back as one declaration.
            strNode = szText;
            if (!*szText)
                return true;
            TokenPos token(strNode, 0);
            NodePos node;
            return token.ScanNode(node) == NodeDocType && node.nNodeLength == strNode.GetLength();
        }
        case NodeLoneEndTag:
            if (!IsMarkupName(szText))
                return false;
            strNode = CString("</") + szText + ">";
            return true;
        default: return false; // no markup form
        }
    });
}

CString CMarkup::x_EncodeCDATASection(const char* szData)
{
    return GuardedText([&]() -> CString {
        CString strData(szData);
        strData.Replace("]]>", "]]]]><![CDATA[>");
        return "<![CDATA[" + strData + "]]>";
    });
}

bool CMarkup::x_AddNode(int nType, const char* szText, int nFlags)
{
    return Guarded(false, [&] {
        if (!x_NodeFitsIndex())
            return false;
        if (nType != NodeInstruction && nType != NodeComment && nType != NodeDocType)
            nFlags |= AddNoLineBreaks;
        NodePos node(nFlags);
        if (!x_CreateNode(node.strNodeText, nType, szText) || !HasRoomFor(m_strDocText, node.strNodeText.GetLength()))
            return false;
        if (nType == NodeElement) {
            if (node.strNodeText.GetLength() > MaxOpenTagSize)
                return false;
            if (m_nParentPos && ELEM(m_nParentPos).IsEmptyElement()
                && !FitsEndTag(EndTagName(m_strDocText, ELEM(m_nParentPos).nOffset).GetLength()))
                return false;
        }
        node.nNodeStart = m_nNodeStart;
        node.nNodeLength = m_nNodeLength;
        // Room for the entry of an element, and an index of the document's own
        // for the shift of any node.
        x_ReserveElemPos(1);
        int nBefore = m_nMainPos;
        const int nReplace = x_InsertNew(m_nParentPos, nBefore, node);
        const int nShift = node.strNodeText.GetLength() - nReplace;
        int nRef = nBefore;
        int nNodeStart = node.nNodeStart;
        int nNodeLength = node.nNodeLength;
        if (nType == NodeElement) {
            const int i = x_GetFreePos();
            ElemPos& elem = ELEM(i);
            elem.nOffset = node.nNodeStart;
            elem.nSpan = node.nNodeLength;
            elem.nOpenTagSize = static_cast<unsigned>(node.nNodeLength);
            elem.nCloseTagSize = 0;
            elem.nFirstChild = 0;
            elem.nBits = 0;
            x_LinkElem(m_nParentPos, nBefore, i);
            nRef = i;
            nNodeStart = 0;
            nNodeLength = 0;
        }
        x_AdjustForNode(m_nParentPos, nRef, nShift);
        m_nMainPos = nRef;
        m_nChildPos = 0;
        m_nNodeType = nType;
        m_nNodeStart = nNodeStart;
        m_nNodeLength = nNodeLength;
        return true;
    });
}

bool CMarkup::x_AddSubDoc(const char* szSubDoc, int nFlags)
{
    return GuardedWith(
        [&] {
            m_strResultText.Empty();
            if ((nFlags & AddChild) && !m_nMainPos)
                return false;
            if (!(nFlags & AddChild) && !x_NodeFitsIndex())
                return false;
            if (!szSubDoc)
                szSubDoc = "";
            if (!HasRoomFor(m_strDocText, static_cast<long long>(strlen(szSubDoc))))
                return false;
            NodePos node(nFlags);
            int nParent, nBefore;
            if (nFlags & AddChild) {
                nParent = m_nMainPos;
                nBefore = m_nChildPos;
            } else {
                nParent = m_nParentPos;
                nBefore = m_nMainPos;
                node.nNodeStart = m_nNodeStart;
                node.nNodeLength = m_nNodeLength;
            }
            if (nParent && ELEM(nParent).IsEmptyElement()
                && !FitsEndTag(EndTagName(m_strDocText, ELEM(nParent).nOffset).GetLength()))
                return false;

            // The sub-document is parsed on its own under a scratch entry. Only one
            // well-formed element goes in: anything else could close or open
            // elements around the insertion point, so it changes nothing.
            const int nFreeBefore = m_nNextFreePos;
            int s = 0, f = 0, nExtractStart = 0, nReplace = 0;
            try {
                s = x_GetFreePos();
                memset(static_cast<void*>(&ELEM(s)), 0, sizeof(ElemPos));
                TokenPos token(szSubDoc, m_nDocFlags);
                f = x_ParseElem(s, token);
                if (!f)
                    AddResultEntry(m_strResultText, "no_root_element");
                else if (ELEM(f).nNextSibling)
                    AddResultEntry(m_strResultText, "root_has_sibling");
                if (!f || ELEM(f).nNextSibling || (ELEM(s).nBits & PosIllFormed)) {
                    x_ReleaseSubDoc(s);
                    return false;
                }
                nExtractStart = ELEM(f).nOffset;
                node.strNodeText.SetString(szSubDoc + nExtractStart, ELEM(f).nSpan);
                nReplace = x_InsertNew(nParent, nBefore, node);
            } catch (...) {
                // Memory ran out before the text changed: the entries the scratch
                // parse took are linked nowhere and are handed out again.
                m_nNextFreePos = nFreeBefore;
                throw;
            }

            const int nDiff = node.nNodeStart - nExtractStart;
            if (nDiff) {
                ELEM(f).nOffset += nDiff;
                x_Adjust(f, nDiff, false);
            }
            x_LinkElem(nParent, nBefore, f);
            x_ReleasePos(s);

            x_Adjust(f, node.strNodeText.GetLength() - nReplace, true);
            if (nFlags & AddChild)
                x_SetPos(m_nParentPos, nParent, f);
            else
                x_SetPos(nParent, f, 0);
            return true;
        },
        [this] {
            x_OutOfMemoryResult();
            return false;
        });
}

// --- attributes, data, content ---------------------------------------------------------

bool CMarkup::x_SetAttrib(int i, const char* szName, const char* szValue, int nFlags)
{
    return Guarded(false, [&] {
        int nStart;
        bool bInstruction = false;
        if (i && m_nNodeType == NodeElement) {
            nStart = ELEM(i).nOffset + 1;
        } else if (i == m_nMainPos && m_nNodeType == NodeInstruction && m_nNodeLength >= 4 && x_NodeFitsIndex()) {
            // (An instruction «<?>», whose "?" both opens and closes it, has no
            // place for an attribute.)
            nStart = m_nNodeStart + 2;
            bInstruction = true;
        } else {
            return false;
        }
        if (!IsMarkupName(szName))
            return false;
        const CString strValue = EscapeText(szValue, nFlags | EscQuotes);
        TokenPos token(m_strDocText, m_nDocFlags, nStart);
        CString strInsert;
        int nInsertAt;
        int nReplace = 0;
        if (token.SeekAttrib(szName, 0)) {
            const char* pDoc = m_strDocText.GetString();
            const bool bQuoted = token.nTokFlags & 0x8000;
            int nBefore = token.nTokStart - 1;
            if (bQuoted)
                --nBefore;
            while (nBefore >= nStart && IsSpace(static_cast<unsigned char>(pDoc[nBefore])))
                --nBefore;
            const bool bIsValue = bQuoted || (nBefore >= nStart && pDoc[nBefore] == '=');
            if (!bIsValue) {
                // Written without a value: the value goes after the name.
                strInsert = "=\"" + strValue + "\"";
                nInsertAt = token.nTokEnd + 1;
            } else if (!bQuoted && token.TokenLength() == 1 && pDoc[token.nTokStart] == '>') {
                // «x=>»: the ">" ends the tag and stays.
                strInsert = "\"" + strValue + "\"";
                nInsertAt = token.nTokStart;
            } else {
                strInsert = "\"" + strValue + "\"";
                nInsertAt = bQuoted ? token.nTokStart - 1 : token.nTokStart;
                int nEnd = bQuoted && pDoc[token.nTokEnd + 1] ? token.nTokEnd + 2 : token.nTokEnd + 1;
                // An unquoted value read up to the "/>" of a tag that ends itself
                // («<a x=0'0'/>», which the scanner reads as self-closed) keeps
                // the "/": the tag must still end itself afterwards.
                if (!bQuoted && !bInstruction && nEnd - 1 > nInsertAt && pDoc[nEnd - 1] == '/'
                    && nEnd == ELEM(i).nOffset + static_cast<int>(ELEM(i).nOpenTagSize) - 1 && ELEM(i).IsEmptyElement()
                    && !(ELEM(i).nBits & PosUnended))
                    --nEnd;
                nReplace = nEnd - nInsertAt;
            }
        } else {
            strInsert = " ";
            strInsert += szName;
            strInsert += "=\"";
            strInsert += strValue;
            strInsert += "\"";
            nInsertAt = token.nScanPos;
            // After an unquoted value read up to the "/>" of a tag that ends
            // itself («<a x=0''/>»), the new attribute goes before the "/".
            if (!bInstruction && nInsertAt > nStart && m_strDocText[nInsertAt - 1] == '/'
                && nInsertAt == ELEM(i).nOffset + static_cast<int>(ELEM(i).nOpenTagSize) - 1 && ELEM(i).IsEmptyElement()
                && !(ELEM(i).nBits & PosUnended))
                --nInsertAt;
        }
        // The change stays inside the tag as the index has it, before its ">" (or
        // the instruction's "?>"): in a tag edited next to broken markup the
        // attribute scan can read a value past where the tag was found to end.
        const int nTagEnd = bInstruction ? m_nNodeStart + m_nNodeLength - 2
                                         : ELEM(i).nOffset + static_cast<int>(ELEM(i).nOpenTagSize) - 1;
        if (nInsertAt < nStart || nInsertAt + static_cast<long long>(nReplace) > nTagEnd)
            return false;
        const int nShift = strInsert.GetLength() - nReplace;
        if (!bInstruction && static_cast<int>(ELEM(i).nOpenTagSize) + nShift > MaxOpenTagSize)
            return false;
        if (!HasRoomFor(m_strDocText, nShift))
            return false;
        const CString strReplaced = m_strDocText.Mid(nInsertAt, nReplace);
        x_DocChange(nInsertAt, nReplace, strInsert);
        // The changed tag is read again before the index follows it. A scan may
        // note syntax errors, so memory can run out here: the change is then
        // taken back (to the old length, which needs no memory).
        bool bEndsItself = false;
        try {
            if (!bInstruction && !(ELEM(i).nBits & PosUnended)) {
                // The changed tag must read back as the index keeps it: one start
                // tag up to the same ">", ending itself exactly when the element has
                // no end tag. In a tag holding stray bytes («<a?8</>») a new
                // attribute can change how the bytes around the "/" are read; such
                // a change is taken back.
                const ElemPos& elem = ELEM(i);
                TokenPos tag(m_strDocText, m_nDocFlags, elem.nOffset);
                NodePos node;
                int t = ScanPlainTag(tag, node, NodeSelfClosed);
                if (t == kNotPlain)
                    t = tag.ScanNode(node);
                if (t != NodeElement || node.nNodeLength != static_cast<int>(elem.nOpenTagSize) + nShift
                    || ((node.nNodeFlags & NodeSelfClosed) != 0) != elem.IsEmptyElement()) {
                    x_DocChange(nInsertAt, strInsert.GetLength(), strReplaced);
                    return false;
                }
            } else if (!bInstruction) {
                // «<a x/>» has no end and no "/>": with a value given to x it
                // becomes «<a x="1"/>», which ends itself.
                TokenPos tag(m_strDocText, m_nDocFlags, ELEM(i).nOffset);
                NodePos node;
                bEndsItself = tag.ScanNode(node) == NodeElement && (node.nNodeFlags & NodeSelfClosed);
            }
        } catch (...) {
            x_DocChange(nInsertAt, strInsert.GetLength(), strReplaced);
            throw;
        }
        if (bInstruction) {
            x_AdjustForNode(m_nParentPos, m_nMainPos, nShift);
            m_nNodeLength += nShift;
        } else {
            ElemPos& elem = ELEM(i);
            elem.nOpenTagSize = static_cast<unsigned>(static_cast<int>(elem.nOpenTagSize) + nShift);
            elem.nSpan += nShift;
            x_Adjust(i, nShift, false);
            if (bEndsItself)
                elem.nBits &= ~static_cast<unsigned>(PosUnended);
        }
        return true;
    });
}

bool CMarkup::x_SetAttrib(int i, const char* szName, int nValue, int nFlags)
{
    return Guarded(false, [&] { return x_SetAttrib(i, szName, Decimal(nValue), nFlags); });
}

bool CMarkup::x_SetData(int i, const char* szData, int nFlags)
{
    return Guarded(false, [&] {
        if (i == m_nMainPos && m_nNodeType > NodeElement) {
            if (!x_NodeFitsIndex())
                return false;
            CString strNode;
            if (!x_CreateNode(strNode, m_nNodeType, szData) || !HasRoomFor(m_strDocText, strNode.GetLength()))
                return false;
            x_DocChange(m_nNodeStart, m_nNodeLength, strNode);
            x_AdjustForNode(m_nParentPos, i, strNode.GetLength() - m_nNodeLength);
            m_nNodeLength = strNode.GetLength();
            return true;
        }
        if (!i || ELEM(i).nFirstChild)
            return false;
        if (ELEM(i).IsEmptyElement() && !FitsEndTag(EndTagName(m_strDocText, ELEM(i).nOffset).GetLength()))
            return false;
        NodePos node(AddReplace | AddNoLineBreaks);
        node.strNodeText
            = (nFlags & AddCData) ? x_EncodeCDATASection(szData ? szData : "") : EscapeText(szData, nFlags);
        if (!HasRoomFor(m_strDocText, node.strNodeText.GetLength()))
            return false;
        int nBefore = 0;
        const int nReplace = x_InsertNew(i, nBefore, node);
        const int nShift = node.strNodeText.GetLength() - nReplace;
        x_Adjust(i, nShift, false);
        ELEM(i).nSpan += nShift;
        return true;
    });
}

bool CMarkup::x_SetData(int i, int nValue)
{
    return Guarded(false, [&] { return x_SetData(i, Decimal(nValue), 0); });
}

bool CMarkup::x_SetElemContent(const char* szContent)
{
    return GuardedWith(
        [&] {
            m_strResultText.Empty();
            if (!m_nMainPos || m_nNodeType != NodeElement)
                return false;
            const int m = m_nMainPos;
            if (ELEM(m).IsEmptyElement() && !FitsEndTag(EndTagName(m_strDocText, ELEM(m).nOffset).GetLength()))
                return false;
            if (!szContent)
                szContent = "";
            if (!HasRoomFor(m_strDocText, static_cast<long long>(strlen(szContent))))
                return false;
            // The content is parsed on its own first: ill-formed content (an end tag
            // without its start, a start tag without its end) would change the
            // elements around it, so it changes nothing.
            const int nFreeBefore = m_nNextFreePos;
            int s = 0, f = 0, nReplace = 0;
            NodePos node(AddReplace | AddNoLineBreaks);
            try {
                s = x_GetFreePos();
                memset(static_cast<void*>(&ELEM(s)), 0, sizeof(ElemPos));
                TokenPos token(szContent, m_nDocFlags);
                f = x_ParseElem(s, token);
                if (ELEM(s).nBits & PosIllFormed) {
                    x_ReleaseSubDoc(s);
                    return false;
                }
                node.strNodeText = szContent;
                int nBefore = 0;
                nReplace = x_InsertNew(m, nBefore, node);
            } catch (...) {
                // Memory ran out before the text changed: the entries the scratch
                // parse took are linked nowhere and are handed out again.
                m_nNextFreePos = nFreeBefore;
                throw;
            }
            // The former children go once the text holds the new content.
            if (int c = ELEM(m).nFirstChild) {
                while (c)
                    c = x_ReleaseSubDoc(c);
                ELEM(m).nFirstChild = 0;
                x_CheckSavedPos();
            }
            if (f) {
                ELEM(f).nOffset += node.nNodeStart;
                x_Adjust(f, node.nNodeStart, false);
                ELEM(m).nFirstChild = f;
                for (int e = f; e; e = ELEM(e).nNextSibling)
                    ELEM(e).nParent = m;
            }
            x_ReleasePos(s);
            const int nShift = node.strNodeText.GetLength() - nReplace;
            x_Adjust(m, nShift, true);
            ELEM(m).nSpan += nShift;
            x_SetPos(m_nParentPos, m, 0);
            return true;
        },
        [this] {
            x_OutOfMemoryResult();
            return false;
        });
}

// --- removing ---------------------------------------------------------------------------

// Removing needs no memory: the text only shrinks inside its buffer, and
// the saved positions that survive are moved within their buckets.
int CMarkup::x_RemoveElem(int i)
{
    const int nStart = ELEM(i).nOffset;
    TokenPos token(m_strDocText, m_nDocFlags);
    const int nEnd = token.SkipSpaceToTag(nStart + ELEM(i).nSpan);
    const int nLength = nEnd - nStart;
    x_DocChange(nStart, nLength, CString());
    x_Adjust(i, -nLength, true);
    const int nPrev = x_UnlinkElem(i);
    x_CheckSavedPos();
    return nPrev;
}

bool CMarkup::RemoveElem()
{
    if (!m_nMainPos || m_nNodeType != NodeElement)
        return false;
    const int nPrev = x_RemoveElem(m_nMainPos);
    x_SetPos(m_nParentPos, nPrev, 0);
    return true;
}

bool CMarkup::RemoveChildElem()
{
    if (!m_nChildPos)
        return false;
    const int nPrev = x_RemoveElem(m_nChildPos);
    x_SetPos(m_nParentPos, m_nMainPos, nPrev);
    return true;
}

bool CMarkup::RemoveNode()
{
    return Guarded(false, [&] {
        if ((!m_nMainPos && m_nNodeType <= NodeElement) || !x_NodeFitsIndex())
            return false;
        x_RemoveNode(m_nParentPos, m_nMainPos, m_nNodeType, m_nNodeStart, m_nNodeLength);
        m_nChildPos = 0;
        return true;
    });
}

void CMarkup::x_RemoveNode(int nParent, int& nMain, int& nNodeType, int& nNodeStart, int& nNodeLength)
{
    Guarded(false, [&] {
        int nRef = nMain;
        int nRemoveStart, nRemoveLength;
        const bool bElement = nNodeType == NodeElement;
        if (bElement) {
            nRemoveStart = ELEM(nMain).nOffset;
            nRemoveLength = ELEM(nMain).nSpan;
            // Its previous sibling, as unlinking it will tell.
            nRef = (ELEM(nMain).nBits & PosFirstChild) ? 0 : ELEM(nMain).nPrevSibling;
        } else {
            nRemoveStart = nNodeStart;
            nRemoveLength = nNodeLength;
        }

        // The node before the range. The scan notes syntax errors as it goes, so
        // it may run out of memory: it comes before any change.
        int nScan;
        if (nRef)
            nScan = ELEM(nRef).nOffset + ELEM(nRef).nSpan;
        else if (nParent)
            nScan = ELEM(nParent).ContentStart();
        else
            nScan = 0;
        int nPrevType = nRef ? NodeElement : 0;
        int nPrevStart = 0;
        int nPrevLength = 0;
        TokenPos token(m_strDocText, m_nDocFlags, nScan);
        NodePos node;
        while (token.nScanPos < nRemoveStart) {
            if (!node.strNodeText.IsEmpty())
                node.strNodeText.Empty();
            int t = token.ScanNode(node);
            if (t == -2 || node.nNodeStart + node.nNodeLength > nRemoveStart)
                break;
            if (t == 0)
                t = NodeLoneEndTag;
            else if (t == -1)
                t = NodeError;
            nPrevType = t;
            nPrevStart = node.nNodeStart;
            nPrevLength = node.nNodeLength;
        }

        if (bElement) {
            x_UnlinkElem(nMain);
            x_CheckSavedPos();
        }
        x_DocChange(nRemoveStart, nRemoveLength, CString());
        x_AdjustForNode(nParent, nRef, -nRemoveLength);
        nMain = nRef;
        nNodeType = nPrevType;
        nNodeStart = nPrevStart;
        nNodeLength = nPrevLength;
        if (nPrevType == NodeElement) {
            // A position on an element is the element's entry, with no node
            // range. (Next to broken markup the scan can read a start tag that
            // the index does not hold as an element: the position stays on the
            // element before it.)
            nNodeType = nRef ? NodeElement : 0;
            nNodeStart = 0;
            nNodeLength = 0;
        }
        return true;
    });
}
