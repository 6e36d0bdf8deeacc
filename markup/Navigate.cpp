// CMarkup navigation: paths, the three cursors, node walking, queries and
// named saved positions.
#include <stdio.h>
#include <string.h>

#include <memory>
#include <new>

#include <torvane/Markup.h>

#include "markup/Guard.h"
#include "markup/Tables.h"

using namespace torvane::markup;

namespace
{

// A name step of a path runs up to one of these.
struct PathNameEnds {
    // Indexed by the byte read as unsigned char; entry 0 is set so that every scan stops at the
    // string's terminator, and the loop over ends also visits the array's own closing NUL.
    bool table[256] = {};
    constexpr PathNameEnds()
    {
        const char ends[] = " =/[]";
        table[0] = true;
        for (const char c : ends)
            table[static_cast<unsigned char>(c)] = true;
    }
};
// Built at compile time by the constexpr constructor, so no table is filled at run time.
constexpr PathNameEnds kPathNameEnds;

inline bool EndsPathName(char c)
{
    return kPathNameEnds.table[static_cast<unsigned char>(c)];
}

// Returns the index of the first ending byte at or after i; it returns i itself when p[i] already
// ends a name, which callers test to reject empty names.
int ScanPathName(const char* p, int i)
{
    while (!EndsPathName(p[i]))
        ++i;
    return i;
}

} // namespace

// --- paths ---------------------------------------------------------------------

int CMarkup::PathPos::ValidPath()
{
    // Returns and stores the path kind: 0 for a null or empty path, 1 with no leading slash, 2
    // with one, 3 with two, and -1 for any syntax the steps below reject.
    nPathPos = 0;
    nAttribAt = 0;
    if (!pPath || !*pPath)
        return nPathKind = 0;
    const char* p = pPath;
    int i = 0;
    if (p[0] == '/') {
        if (p[1] == '/') {
            nPathKind = 3;
            i = 2;
        } else {
            nPathKind = 2;
            i = 1;
        }
    } else {
        nPathKind = 1;
    }
    // nPathPos is the index just past the leading slashes, where the first name begins.
    nPathPos = i;
    {
        // The first name, which the find operations compare tags with.
        bool bPlain = true;
        int n = i;
        for (; !EndsPathName(p[n]); ++n) {
            const auto c = static_cast<unsigned char>(p[n]);
            // A byte of 0x80 or above, or one classed kNameDelim, makes the name not plain, and
            // x_FindElem then always uses the full NameEquals comparison.
            if (c >= 0x80 || (ClassOf(c) & kNameDelim))
                bPlain = false;
        }
        nFirstNameLength = n - i;
        bFirstNamePlain = bPlain;
    }
    // The commonest path of all: one name, nothing else.
    if (nPathKind == 1 && nFirstNameLength && !p[nFirstNameLength])
        return nPathKind;
    // Each pass reads one step: a name, an optional bracketed predicate, then end of string, "/"
    // or a trailing "/@name".
    int nSteps = 0;
    for (;;) {
        // A name
        const int nNameEnd = nSteps ? ScanPathName(p, i) : i + nFirstNameLength;
        // An empty name makes the path invalid; for "a//b" the second pass starts at index 2,
        // which is already '/', so ScanPathName returns 2.
        if (nNameEnd == i)
            return nPathKind = -1;
        i = nNameEnd;
        ++nSteps;
        // An optional predicate
        if (p[i] == '[') {
            ++i;
            // A predicate that starts with 1 to 9 is taken as a number, and its digits run up to
            // the closing bracket; any other start that is not '@' is read as a name.
            if (p[i] >= '1' && p[i] <= '9') {
                while (p[i] >= '0' && p[i] <= '9')
                    ++i;
            } else if (p[i] == '@') {
                ++i;
                const int nAttribEnd = ScanPathName(p, i);
                if (nAttribEnd == i)
                    return nPathKind = -1;
                i = nAttribEnd;
                // A quoted value runs to the matching quote and may hold ']' or '/'; for
                // "a[@id='x]y']" i lands just after the second quote, where ']' must follow.
                if (p[i] == '=') {
                    ++i;
                    const char q = p[i];
                    if (q == '\'' || q == '"') {
                        const char* pEnd = strchr(p + i + 1, q);
                        if (!pEnd)
                            return nPathKind = -1;
                        i = static_cast<int>(pEnd - p) + 1;
                    } else {
                        // An unquoted value runs to ']' or to the end of string; in the second
                        // case the bracket test below fails and the path is invalid.
                        while (p[i] && p[i] != ']')
                            ++i;
                    }
                }
            } else {
                const int nEnd = ScanPathName(p, i);
                if (nEnd == i)
                    return nPathKind = -1;
                i = nEnd;
            }
            // Every predicate form must be closed by ']'.
            if (p[i] != ']')
                return nPathKind = -1;
            ++i;
        }
        if (!p[i])
            break;
        // After a step only the end of string or '/' may follow.
        if (p[i] != '/')
            return nPathKind = -1;
        ++i;
        if (p[i] == '@') {
            // A trailing attribute: "@" and a name, then nothing.
            const int nAttribEnd = ScanPathName(p, i + 1);
            if (nAttribEnd == i + 1 || p[nAttribEnd])
                return nPathKind = -1;
            // nAttribAt indexes the attribute name; for "a/b/@id" it is 5, just past the '@' at
            // index 4.
            nAttribAt = i + 1;
            break;
        }
    }
    // A path with two leading slashes may hold only one step, so "//a" and "//a/@x" are valid but
    // "//a/b" is not.
    if (nPathKind == 3 && nSteps != 1)
        return nPathKind = -1;
    return nPathKind;
}

// A walk over siblings asks for the next ones soon: the next sibling's start
// tag and the entry of the one after it are fetched while the caller reads
// this element (the next entry itself was asked for one step earlier), so a
// walk over a document larger than the caches waits less for memory. Inlined:
// as a call of its own, a routine that only prefetches is one the compiler
// sees no effect of and may drop.
TORVANE_MARKUP_INLINE void CMarkup::x_PrefetchAfter(const ElemPos& elem) const
{
    if (const int nNext = elem.nNextSibling) {
        const ElemPos& next = ELEM(nNext);
        __builtin_prefetch(m_strDocText.GetString() + next.nOffset);
        if (next.nNextSibling)
            __builtin_prefetch(&ELEM(next.nNextSibling));
    }
}

int CMarkup::x_FindElem(int nParent, int i, PathPos& path) const
{
    // i == 0 starts at the parent's first child; otherwise the search starts after i, so repeated
    // calls walk on through the siblings. A result of 0 means no match.
    int nCandidate = i ? ELEM(i).nNextSibling : ELEM(nParent).nFirstChild;
    switch (path.nPathKind) {
    // An empty path matches the very next element, whatever its name.
    case 0:
        if (nCandidate)
            x_PrefetchAfter(ELEM(nCandidate));
        return nCandidate;
    case 1: break;
    default: return 0; // absolute, anywhere and invalid paths find nothing
    }
    // The token is used only when the in-place test below cannot decide.
    TokenPos token(m_strDocText, m_nDocFlags);
    const char* szName = path.FirstName();
    // A name of plain ASCII bytes, compared case by case, is matched in place:
    // the tag's name must hold those bytes and end right after them. Where
    // the tag name goes on with "[" or "]", which a path name cannot hold but
    // NameEquals reads past, the full comparison decides.
    const int nNameLength = path.nFirstNameLength;
    // In-place matching compares bytes exactly, so it is used only when the document does not
    // ignore case.
    const bool bInPlace = path.bFirstNamePlain && !(m_nDocFlags & DocIgnoreCase);
    const char* pText = m_strDocText.GetString();
    while (nCandidate) {
        const ElemPos& candidate = ELEM(nCandidate);
        int nMatch = -1; // unknown
        if (bInPlace && nNameLength) {
            const char* pTag = pText + candidate.nOffset + 1;
            // A tag whose first byte is a space or a name delimiter skips the in-place test, and
            // NameEquals decides.
            if (!(ClassOf(static_cast<unsigned char>(pTag[0])) & (kSpace | kNameDelim))) {
                int k = 0;
                // The loop is bounded by the length, because szName can go on past the first name
                // (with '/' in "a/b"). If all bytes agree, a following kNameDelim byte ends the
                // tag name and matches, '[' or ']' leaves the case to NameEquals, and any other
                // byte means the tag name is longer, such as "items" against "item".
                while (k < nNameLength && pTag[k] == szName[k])
                    ++k;
                const char cNext = pTag[k];
                if (k < nNameLength)
                    nMatch = 0;
                else if (ClassOf(static_cast<unsigned char>(cNext)) & kNameDelim)
                    nMatch = 1;
                else if (cNext != '[' && cNext != ']')
                    nMatch = 0;
            }
        }
        // nMatch is still -1 when the in-place test was skipped or could not decide.
        if (nMatch < 0) {
            token.nScanPos = candidate.nOffset + 1;
            token.ScanName();
            nMatch = token.NameEquals(szName) ? 1 : 0;
        }
        if (nMatch) {
            x_PrefetchAfter(candidate);
            return nCandidate;
        }
        nCandidate = candidate.nNextSibling;
    }
    return 0;
}

// --- cursors ---------------------------------------------------------------------

bool CMarkup::FindElem(MCD_CSTR szPath)
{
    // The path is parsed on every call, and the search starts after the current main position;
    // when nothing matches, the position stays as it was.
    PathPos path(szPath);
    path.ValidPath();
    const int i = x_FindElem(m_nParentPos, m_nMainPos, path);
    if (!i)
        return false;
    x_SetPos(m_nParentPos, i, 0);
    return true;
}

bool CMarkup::FindChildElem(MCD_CSTR szPath)
{
    // With no main position, the first element at this level becomes main before its children are
    // searched.
    if (!m_nMainPos)
        FindElem();
    if (!m_nMainPos)
        return false;
    PathPos path(szPath);
    path.ValidPath();
    // Children are searched after the current child, so repeated calls step through the main
    // element's matching children.
    const int i = x_FindElem(m_nMainPos, m_nChildPos, path);
    if (!i)
        return false;
    x_SetPos(m_nParentPos, m_nMainPos, i);
    return true;
}

bool CMarkup::IntoElem()
{
    // Only an element node can be entered; it becomes the parent, its current child becomes main,
    // and no child is selected.
    if (!m_nMainPos || m_nNodeType != NodeElement)
        return false;
    x_SetPos(m_nMainPos, m_nChildPos, 0);
    return true;
}

bool CMarkup::OutOfElem()
{
    if (!m_nParentPos)
        return false;
    // Each cursor moves up one level: the grandparent becomes the parent, the parent becomes main,
    // and the old main becomes the child.
    x_SetPos(ELEM(m_nParentPos).nParent, m_nParentPos, m_nMainPos);
    return true;
}

int CMarkup::FindNode(int nType)
{
    // (The scan notes syntax errors as it goes: memory running out there finds
    // nothing and moves nothing.)
    return Guarded(0, [&]() -> int {
        // The scan starts after the current non-element node, after the current element, at the
        // parent's content, or at the start of the document, in that order of preference.
        int nOffset;
        if (m_nNodeType > NodeElement) {
            nOffset = m_nNodeStart + m_nNodeLength;
        } else if (m_nMainPos) {
            nOffset = ELEM(m_nMainPos).nOffset + ELEM(m_nMainPos).nSpan;
        } else if (m_nParentPos) {
            const ElemPos& parent = ELEM(m_nParentPos);
            // An empty parent element has no content, so there is no node to find inside it.
            if (parent.IsEmptyElement())
                return 0;
            nOffset = parent.ContentStart();
        } else {
            nOffset = 0;
        }
        // nRef tracks the last element passed, so that each element the scan meets is mapped to
        // the next entry in the sibling chain rather than parsed again.
        int nRef = m_nMainPos;
        TokenPos token(m_strDocText, m_nDocFlags, nOffset);
        NodePos node;
        for (;;) {
            // The node buffer is reused across iterations, and it is cleared only when it holds
            // text.
            if (!node.strNodeText.IsEmpty())
                node.strNodeText.Empty();
            int t = token.ScanNode(node);
            // An end tag that sits exactly at the parent's close tag ends the parent's content, so
            // nothing more is found; any other end tag is reported as a lone end tag.
            if (t == 0) {
                if (m_nParentPos) {
                    const ElemPos& parent = ELEM(m_nParentPos);
                    if (node.nNodeStart == parent.nOffset + parent.nSpan - static_cast<int>(parent.nCloseTagSize))
                        return 0;
                }
                t = NodeLoneEndTag;
            } else if (t == -2) {
                // A result of -2 from ScanNode ends the search with nothing found, and -1 is
                // reported as a NodeError node.
                return 0;
            } else if (t == -1) {
                t = NodeError;
            } else if (t == NodeElement) {
                nRef = nRef ? ELEM(nRef).nNextSibling : ELEM(m_nParentPos).nFirstChild;
                if (!nRef)
                    return 0;
                // nType is a bit mask, and 0 accepts any node type.
                if (!nType || (nType & NodeElement)) {
                    x_SetPos(m_nParentPos, nRef, 0);
                    return NodeElement;
                }
                // On past the element; never back (a document edited next to
                // broken markup can hold an element the scan has passed).
                const int nAfter = ELEM(nRef).nOffset + ELEM(nRef).nSpan;
                if (nAfter > token.nScanPos)
                    token.nScanPos = nAfter;
                continue;
            }
            if (!nType || (nType & t)) {
                // For a node that is not an element, main is left at the last element passed, so a
                // later FindElem goes on from there.
                m_nMainPos = nRef;
                m_nChildPos = 0;
                m_nNodeType = t;
                m_nNodeStart = node.nNodeStart;
                m_nNodeLength = node.nNodeLength;
                return t;
            }
        }
    });
}

// --- reading ---------------------------------------------------------------------

CString CMarkup::GetTagName() const
{
    return GuardedText([&]() -> CString {
        // This branch covers element nodes and node types at or below NodeElement; with no main
        // element the name is empty.
        if (m_nNodeType <= NodeElement) {
            // (x_GetTagName's work, written out: a call of another guarded
            // operation costs more here than the name.)
            if (!m_nMainPos)
                return CString();
            TokenPos token(m_strDocText, m_nDocFlags, ELEM(m_nMainPos).nOffset + 1);
            token.ScanName();
            return token.TokenText();
        }
        switch (m_nNodeType) {
        case NodeText:
        case NodeWhitespace: return "#text";
        case NodeCData: return "#cdata-section";
        case NodeComment: return "#comment";
        case NodeInstruction:
        case NodeLoneEndTag:
        case NodeDocType: {
            // Skipping two bytes passes "<?", "</" or "<!"; for a DOCTYPE node the first ScanName
            // reads the keyword itself.
            TokenPos token(m_strDocText, m_nDocFlags, m_nNodeStart + 2);
            token.ScanName();
            if (m_nNodeType == NodeDocType)
                token.ScanName(); // the name after "DOCTYPE"
            return token.TokenText();
        }
        default: return CString();
        }
    });
}

CString CMarkup::x_GetTagName(int i) const
{
    return GuardedText([&]() -> CString {
        if (!i)
            return CString();
        TokenPos token(m_strDocText, m_nDocFlags, ELEM(i).nOffset + 1);
        token.ScanName();
        return token.TokenText();
    });
}

CString CMarkup::x_GetAttrib(int i, const char* szName) const
{
    return GuardedText([&]() -> CString {
        int nStart;
        // An attribute is read from element i's start tag, or from the current instruction node
        // when i is main; the value comes back unescaped.
        if (i && m_nNodeType == NodeElement)
            nStart = ELEM(i).nOffset + 1;
        else if (i == m_nMainPos && m_nNodeType == NodeInstruction)
            nStart = m_nNodeStart + 2;
        else
            return CString();
        TokenPos token(m_strDocText, m_nDocFlags, nStart);
        if (szName && token.SeekAttrib(szName, 0))
            return UnescapeText(token.pText + token.nTokStart, token.TokenLength());
        return CString();
    });
}

CString CMarkup::GetAttribName(int nAttrib) const
{
    return GuardedText([&]() -> CString {
        int nStart;
        if (m_nMainPos && m_nNodeType == NodeElement)
            nStart = ELEM(m_nMainPos).nOffset + 1;
        else if (m_nNodeType == NodeInstruction)
            nStart = m_nNodeStart + 2;
        else
            return CString();
        TokenPos token(m_strDocText, m_nDocFlags, nStart);
        // Attributes are selected here by index rather than by name, and the name is returned
        // exactly as written.
        if (token.SeekAttrib(nullptr, nAttrib))
            return token.TokenText();
        return CString();
    });
}

CString CMarkup::x_GetData(int i)
{
    return GuardedText([&]() -> CString {
        // The node's own data is returned when i is main and the current node is not an element.
        // The delimiters are trimmed by length: "<![CDATA[" and "]]>" make 12, "<?" and "?>" make
        // 4, "<!--" and "-->" make 7. For "<!--hi-->" (9 bytes) the data starts 4 bytes in and is
        // 2 bytes long.
        if (i == m_nMainPos && m_nNodeType > NodeElement) {
            int nStart = m_nNodeStart;
            int nLength = m_nNodeLength;
            switch (m_nNodeType) {
            // Only text nodes are unescaped; the other node kinds are returned raw.
            case NodeText: return UnescapeText(m_strDocText.GetString() + nStart, nLength);
            case NodeCData:
                nStart += 9;
                nLength -= 12;
                break;
            case NodeInstruction:
                nStart += 2;
                nLength -= 4;
                break;
            case NodeComment:
                nStart += 4;
                nLength -= 7;
                break;
            case NodeLoneEndTag:
                nStart += 2;
                nLength -= 3;
                break;
            default: break;
            }
            // A node too short for its delimiters yields an empty string.
            if (nLength <= 0)
                return CString();
            return m_strDocText.Mid(nStart, nLength);
        }
        if (!i)
            return CString();
        const ElemPos& elem = ELEM(i);
        // An empty element, or one with child elements, has no data.
        if (elem.IsEmptyElement() || elem.nFirstChild)
            return CString();
        const int nContent = elem.ContentStart();
        const int nLength = elem.ContentLength();
        if (nLength <= 0)
            return CString();
        const char* pDoc = m_strDocText.GetString();
        // Content with no '<' at all is a single text run and is unescaped whole.
        if (!memchr(pDoc + nContent, '<', static_cast<size_t>(nLength)))
            return UnescapeText(pDoc + nContent, nLength);
        // Mixed content without elements: text and CDATA sections make the data.
        CString strData;
        // For content like "a<![CDATA[<b>]]>c" the loop collects "a", "<b>" and "c" into "a<b>c";
        // comments and instructions are skipped.
        const int nEnd = nContent + nLength;
        TokenPos token(pDoc, m_nDocFlags, nContent);
        NodePos node;
        while (token.nScanPos < nEnd) {
            if (!node.strNodeText.IsEmpty())
                node.strNodeText.Empty();
            const int t = token.ScanNode(node);
            if (t == -2)
                break;
            int nNodeLength = node.nNodeLength;
            // A node that runs past the content end is cut back to it.
            if (node.nNodeStart + nNodeLength > nEnd)
                nNodeLength = nEnd - node.nNodeStart;
            if (t == NodeText)
                strData += UnescapeText(pDoc + node.nNodeStart, nNodeLength);
            else if (t == NodeCData && nNodeLength >= 12)
                strData.Append(pDoc + node.nNodeStart + 9, nNodeLength - 12);
        }
        return strData;
    });
}

CString CMarkup::x_GetElemContent(int i) const
{
    return GuardedText([&]() -> CString {
        if (!i)
            return CString();
        const ElemPos& elem = ELEM(i);
        // The content is returned raw, with markup and escapes as they stand.
        const int nLength = elem.ContentLength();
        if (nLength <= 0)
            return CString();
        return m_strDocText.Mid(elem.ContentStart(), nLength);
    });
}

CString CMarkup::x_GetSubDoc(int i)
{
    return GuardedText([&]() -> CString {
        if (!i)
            return CString();
        const ElemPos& elem = ELEM(i);
        TokenPos token(m_strDocText, m_nDocFlags);
        // The end is taken from SkipSpaceToTag, starting from where the element's span ends.
        const int nEnd = token.SkipSpaceToTag(elem.nOffset + elem.nSpan);
        return m_strDocText.Mid(elem.nOffset, nEnd - elem.nOffset);
    });
}

CString CMarkup::x_GetPath(int i) const
{
    return GuardedText([&]() -> CString {
        CString strPath;
        // Steps are added from i upward, each one prepended, until a parent index of 0 is reached.
        while (i) {
            const CString strName = x_GetTagName(i);
            const int nParent = ELEM(i).nParent;
            int nCount = 0;
            PathPos path(strName);
            // A name that forms a valid relative path is counted with x_FindElem, one call per
            // matching sibling, until i is reached.
            if (path.ValidPath() == 1) {
                int j = 0;
                do {
                    j = x_FindElem(nParent, j, path);
                    ++nCount;
                } while (j && j != i);
            } else {
                // The name is no valid path step: count the siblings by name.
                for (int j = ELEM(nParent).nFirstChild; j; j = ELEM(j).nNextSibling) {
                    const CString strSibling = x_GetTagName(j);
                    // The comparison follows the document's case flag, as the find operations do.
                    if ((m_nDocFlags & DocIgnoreCase) ? strSibling.CompareNoCase(strName) == 0 : strSibling == strName)
                        ++nCount;
                    if (j == i)
                        break;
                }
            }
            CString strStep = "/" + strName;
            // An index is written only from the second same-named sibling on; for example, the
            // third "item" under "list" under "doc" gives "/doc/list/item[3]".
            if (nCount >= 2)
                strStep.AppendFormat("[%d]", nCount);
            strPath = strStep + strPath;
            i = nParent;
        }
        return strPath;
    });
}

// --- saved positions -----------------------------------------------------------------

namespace
{

unsigned SavedPosBucket(const char* szName, int nMapSize)
{
    // The result is always below nMapSize, which SetMapSize keeps at 1 or more.
    return ByteSum(szName, strlen(szName)) % static_cast<unsigned>(nMapSize);
}

} // namespace

CMarkup::SavedPosMap::SavedPosMap(int nSize)
    : pTable(new SavedPos*[nSize])
    , nMapSize(nSize)
{
    // Buckets start out null. A bucket, once made, is an array of records whose last record
    // carries SavedLastSlot.
    for (int b = 0; b < nSize; ++b)
        pTable[b] = nullptr;
}

CMarkup::SavedPosMap::~SavedPosMap()
{
    for (int b = 0; b < nMapSize; ++b)
        delete[] pTable[b];
    delete[] pTable;
}

void CMarkup::SavedPosMaps::ReleaseMaps()
{
    if (!pMaps)
        return;
    // pMaps is a null-terminated array of maps.
    for (SavedPosMap** p = pMaps; *p; ++p)
        delete *p;
    delete[] pMaps;
    pMaps = nullptr;
}

bool CMarkup::SavedPosMaps::GetMap(SavedPosMap*& pMap, int nMap, int nSize)
{
    // GetMap returns false when map nMap already exists (nSize is then ignored), and true when it
    // created the map.
    int nCount = 0;
    if (pMaps)
        while (pMaps[nCount])
            ++nCount;
    if (nMap < nCount) {
        pMap = pMaps[nMap];
        return false;
    }
    // The new array and maps are made before the old array goes: memory
    // running out on the way leaves the maps as they were.
    std::unique_ptr<SavedPosMap*[]> pNew(new SavedPosMap*[static_cast<size_t>(nMap) + 2]());
    try {
        for (int m = nCount; m <= nMap; ++m)
            pNew[m] = new SavedPosMap(nSize);
    } catch (...) {
        // Entries that were not made yet are still null, and deleting null does nothing.
        for (int m = nCount; m <= nMap; ++m)
            delete pNew[m];
        throw;
    }
    for (int m = 0; m < nCount; ++m)
        pNew[m] = pMaps[m];
    delete[] pMaps;
    pMaps = pNew.release();
    pMap = pMaps[nMap];
    return true;
}

CMarkup::SavedPosMaps& CMarkup::x_SavedPosMaps()
{
    // The maps object is created on first use.
    if (!m_pSavedPosMaps)
        m_pSavedPosMaps = new SavedPosMaps;
    return *m_pSavedPosMaps;
}

bool CMarkup::SavePos(MCD_CSTR szName, int nMap)
{
    // A null name or a negative map number saves nothing.
    if (!szName.pcsz || nMap < 0)
        return false;
    // What a save needs is made before anything changes (the name's copy, a
    // bucket array, a larger one): a save that memory runs out for saves
    // nothing, and creates no map either.
    return Guarded(false, [&] {
        CString strName(szName.pcsz);
        SavedPosMaps& maps = x_SavedPosMaps();
        // If map nMap does not exist yet, its new bucket array is allocated before GetMap creates
        // the map.
        bool bMapExists = maps.pMaps != nullptr;
        for (int m = 0; bMapExists && m <= nMap; ++m)
            bMapExists = maps.pMaps[m] != nullptr;
        std::unique_ptr<SavedPos[]> pNewBucket;
        if (!bMapExists)
            pNewBucket.reset(new SavedPos[2]);
        SavedPosMap* pMap;
        maps.GetMap(pMap, nMap);
        // The deepest set cursor is saved with its kind; kind 0 means only a parent position was
        // set.
        int nPos = m_nParentPos;
        int nKind = 0;
        if (m_nChildPos) {
            nPos = m_nChildPos;
            nKind = SavedKindChild;
        } else if (m_nMainPos) {
            nPos = m_nMainPos;
            nKind = SavedKindMain;
        }
        // The reference lets a new or grown bucket replace the table entry in place.
        SavedPos*& pBucket = pMap->pTable[SavedPosBucket(strName, pMap->nMapSize)];
        int nSlot = 0;
        if (!pBucket) {
            if (!pNewBucket)
                pNewBucket.reset(new SavedPos[2]);
            pNewBucket[1].nKind = SavedLastSlot;
            pBucket = pNewBucket.release();
        } else {
            // Used records are packed at the front of a bucket, so the scan stops at the first
            // free slot or at a record with the same name, which is then overwritten.
            for (;; ++nSlot) {
                SavedPos& rec = pBucket[nSlot];
                if (!(rec.nKind & SavedUsed) || rec.strName == strName)
                    break;
                if (rec.nKind & SavedLastSlot) {
                    // Full: a new array of 2k + 12 records, the mark on its last.
                    const int nNewSize = 2 * nSlot + 12;
                    SavedPos* pGrown = new SavedPos[nNewSize];
                    for (int r = 0; r <= nSlot; ++r) {
                        pGrown[r].strName = static_cast<CString&&>(pBucket[r].strName);
                        pGrown[r].nPos = pBucket[r].nPos;
                        pGrown[r].nKind = pBucket[r].nKind & ~SavedLastSlot;
                    }
                    pGrown[nNewSize - 1].nKind = SavedLastSlot;
                    delete[] pBucket;
                    pBucket = pGrown;
                    ++nSlot;
                    break;
                }
            }
        }
        SavedPos& rec = pBucket[nSlot];
        rec.strName = static_cast<CString&&>(strName);
        rec.nPos = nPos;
        // The slot keeps its own last mark while its used and kind bits are set.
        rec.nKind = nKind | SavedUsed | (rec.nKind & SavedLastSlot);
        return true;
    });
}

bool CMarkup::RestorePos(MCD_CSTR szName, int nMap)
{
    if (!szName.pcsz || nMap < 0)
        return false;
    return Guarded(false, [&] {
        SavedPosMap* pMap;
        // GetMap creates map nMap if it is missing, so a restore from an unknown map can allocate.
        x_SavedPosMaps().GetMap(pMap, nMap);
        const SavedPos* pBucket = pMap->pTable[SavedPosBucket(szName, pMap->nMapSize)];
        if (!pBucket)
            return false;
        for (int nSlot = 0;; ++nSlot) {
            const SavedPos& rec = pBucket[nSlot];
            // The first free slot ends the search, since used records are packed at the front.
            if (!(rec.nKind & SavedUsed))
                return false;
            if (rec.strName == szName.pcsz) {
                const int i = rec.nPos;
                // A child record restores all three levels from the element's parent links; a main
                // record restores two levels; a parent-only record sets just the parent.
                if (rec.nKind & SavedKindChild)
                    x_SetPos(ELEM(ELEM(i).nParent).nParent, ELEM(i).nParent, i);
                else if (rec.nKind & SavedKindMain)
                    x_SetPos(ELEM(i).nParent, i, 0);
                else
                    x_SetPos(i, 0, 0);
                return true;
            }
            if (rec.nKind & SavedLastSlot)
                return false;
        }
    });
}

bool CMarkup::SetMapSize(int nSize, int nMap)
{
    if (nSize < 1 || nMap < 0)
        return false;
    return Guarded(false, [&] {
        SavedPosMap* pMap;
        // The result is true only when the map was created now; an existing map keeps its size and
        // the call returns false.
        return x_SavedPosMaps().GetMap(pMap, nMap, nSize);
    });
}

void CMarkup::x_CheckSavedPos()
{
    if (!m_pSavedPosMaps)
        return;
    SavedPosMap** pMaps = m_pSavedPosMaps->pMaps;
    if (!pMaps)
        return;
    for (; *pMaps; ++pMaps) {
        SavedPosMap* pMap = *pMaps;
        for (int b = 0; b < pMap->nMapSize; ++b) {
            SavedPos* pBucket = pMap->pTable[b];
            if (!pBucket)
                continue;
            // Records whose element carries PosDeleted are dropped and the rest are packed to the
            // front, while each slot keeps its own last mark. For example, with [A deleted, B
            // last], B moves to slot 0 and slot 1 keeps the mark but loses its used bit.
            int nKeep = 0;
            int nSlots = 0;
            for (int nSlot = 0;; ++nSlot) {
                SavedPos& rec = pBucket[nSlot];
                const bool bLast = rec.nKind & SavedLastSlot;
                // nSlots ends up as the bucket's record count.
                nSlots = nSlot + 1;
                if (rec.nKind & SavedUsed) {
                    if (!(ELEM(rec.nPos).nBits & PosDeleted)) {
                        if (nKeep != nSlot) {
                            // Moved, not copied: the edits that call this have
                            // changed the document already and cannot fail.
                            SavedPos& keep = pBucket[nKeep];
                            keep.strName = static_cast<CString&&>(rec.strName);
                            keep.nPos = rec.nPos;
                            keep.nKind = (rec.nKind & ~SavedLastSlot) | (keep.nKind & SavedLastSlot);
                        }
                        ++nKeep;
                    }
                }
                if (bLast)
                    break;
            }
            // A bucket whose every slot is kept has nothing left to clear.
            for (int nSlot = nKeep; nSlot < nSlots; ++nSlot)
                pBucket[nSlot].nKind &= ~SavedUsed;
        }
    }
}

CMarkup::SavedPosMaps* CMarkup::x_NewSavedPosMapsCopy(const SavedPosMaps* pSource)
{
    if (!pSource || !pSource->pMaps)
        return nullptr;
    std::unique_ptr<SavedPosMaps> pCopy(new SavedPosMaps);
    int nCount = 0;
    while (pSource->pMaps[nCount])
        ++nCount;
    for (int m = 0; m < nCount; ++m) {
        const SavedPosMap* pFrom = pSource->pMaps[m];
        SavedPosMap* pTo;
        // Maps are created in order, one per call, each with its source's size.
        pCopy->GetMap(pTo, m, pFrom->nMapSize);
        for (int b = 0; b < pFrom->nMapSize; ++b) {
            const SavedPos* pBucket = pFrom->pTable[b];
            if (!pBucket)
                continue;
            int nUsed = 0;
            // The count of used records stops at the first free slot or at the last slot.
            for (int nSlot = 0;; ++nSlot) {
                if (pBucket[nSlot].nKind & SavedUsed)
                    ++nUsed;
                else
                    break;
                if (pBucket[nSlot].nKind & SavedLastSlot)
                    break;
            }
            if (!nUsed)
                continue;
            // The copy holds exactly the used records, with the last mark moved onto its final
            // one; buckets with no used records stay null.
            std::unique_ptr<SavedPos[]> pRecords(new SavedPos[nUsed]);
            for (int r = 0; r < nUsed; ++r) {
                pRecords[r].strName = pBucket[r].strName;
                pRecords[r].nPos = pBucket[r].nPos;
                pRecords[r].nKind = pBucket[r].nKind & ~SavedLastSlot;
            }
            pRecords[nUsed - 1].nKind |= SavedLastSlot;
            pTo->pTable[b] = pRecords.release();
        }
    }
    return pCopy.release();
}
