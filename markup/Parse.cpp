// The markup scanner (TokenPos) and the repairing element parser.
//
// The parser makes one pass over the text, node by node, and allocates
// nothing per node: the stack of open start tags holds offsets into the text,
// not copies of the names, and index entries come from the segmented index.
// Ill-formed markup costs no more than a pass either: an end tag is matched
// against the few innermost open tags directly and, past them, through an
// ordered index of the open names; closing unended elements moves each former
// child up once.
#include <string.h>

#include <map>
#include <new>
#include <vector>

#include <torvane/Markup.h>

#include "markup/Guard.h"
#include "markup/Scanner.h"
#include "markup/Tables.h"

using namespace torvane::markup;

namespace
{

inline unsigned char FoldUpper(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
}

// Compares n bytes of a token with a name that may be shorter (it then ends in
// a zero byte, which no token byte equals). Under case folding, once equal
// bytes above 0x7F were met (a multibyte character), later bytes must match
// exactly.
bool TokenBytesEqual(const char* pToken, const char* pName, int n, bool bFold)
{
    if (!bFold)
        return strncmp(pToken, pName, static_cast<size_t>(n)) == 0;
    bool bMultibyte = false;
    for (int i = 0; i < n; ++i) {
        const auto a = static_cast<unsigned char>(pToken[i]);
        const auto b = static_cast<unsigned char>(pName[i]);
        if (a == b) {
            if (a > 0x7F)
                bMultibyte = true;
            continue;
        }
        if (bMultibyte || FoldUpper(a) != FoldUpper(b))
            return false;
    }
    return true;
}

inline bool EndsNameInPath(char c)
{
    return c == '\0' || c == ' ' || c == '=' || c == '/' || c == '[' || c == ']';
}

// The parser's stack of open start tags: each record is where the tag's name
// stands in the parsed text. Slot 0 is never used.
class TagStack
{
public:
    TagStack()
        : m_pRecords(m_inline)
        , m_nRoom(kInline)
    {
    }
    ~TagStack()
    {
        if (m_pRecords != m_inline)
            delete[] m_pRecords;
    }
    TagStack(const TagStack&) = delete;
    TagStack& operator=(const TagStack&) = delete;

    struct Record {
        int nNameStart;
        int nNameLength;
        int nElem; // the element's index entry
    };
    void Push(int nDepth, int nNameStart, int nNameLength, int nElem)
    {
        if (nDepth >= m_nRoom) {
            Record* pNew = new Record[m_nRoom * 2];
            memcpy(pNew, m_pRecords, sizeof(Record) * static_cast<size_t>(m_nRoom));
            if (m_pRecords != m_inline)
                delete[] m_pRecords;
            m_pRecords = pNew;
            m_nRoom *= 2;
        }
        m_pRecords[nDepth] = Record { nNameStart, nNameLength, nElem };
    }
    const Record& At(int nDepth) const { return m_pRecords[nDepth]; }

private:
    enum { kInline = 64 };
    Record m_inline[kInline];
    Record* m_pRecords;
    int m_nRoom;
};

// A name as end-tag matching compares it: n bytes of the text, with ASCII
// letters folded before the first byte above 0x7F when case is ignored (from
// there on the bytes must be equal, as TokenBytesEqual has it). Two names
// match exactly when their keys are equal, so keys can be ordered.
struct NameKey {
    const char* p;
    int n;
    int nFoldEnd; // bytes before it are folded; 0 when case counts

    NameKey(const char* pName, int nLength, bool bFold)
        : p(pName)
        , n(nLength)
        , nFoldEnd(0)
    {
        if (bFold)
            while (nFoldEnd < n && static_cast<unsigned char>(p[nFoldEnd]) <= 0x7F)
                ++nFoldEnd;
    }
    unsigned char At(int i) const
    {
        const auto c = static_cast<unsigned char>(p[i]);
        return i < nFoldEnd ? FoldUpper(c) : c;
    }
    bool operator<(const NameKey& other) const
    {
        const int nCommon = n < other.n ? n : other.n;
        for (int i = 0; i < nCommon; ++i) {
            const unsigned char a = At(i);
            const unsigned char b = other.At(i);
            if (a != b)
                return a < b;
        }
        return n < other.n;
    }
};

// The open start tags by name, for the end tags that the innermost few do not
// match: an end tag finds the innermost open tag it closes in O(log n) steps.
// An end tag closes a stacked name that it equals, or that it begins where the
// stacked name goes on with one of "=[]" (NameEquals); each such beginning is
// kept as a key of its own. Tags are opened and closed in stack order, so the
// keys' records form a stack as well.
class OpenNames
{
public:
    bool Active() const { return m_bActive; }

    void Open(const char* pText, const TagStack::Record& name, int nDepth, bool bFold)
    {
        m_bActive = true;
        const char* pName = pText + name.nNameStart;
        for (int n = 1; n <= name.nNameLength; ++n) {
            if (n < name.nNameLength && pName[n] != '=' && pName[n] != '[' && pName[n] != ']')
                continue;
            const NameKey key(pName, n, bFold);
            const auto found = m_top.find(key);
            const int nBelow = found == m_top.end() ? -1 : found->second;
            m_records.push_back(Record { key, nDepth, nBelow });
            m_top[key] = static_cast<int>(m_records.size()) - 1;
        }
    }

    // Forgets the tags open above nDepth.
    void CloseAbove(int nDepth)
    {
        while (!m_records.empty() && m_records.back().nDepth > nDepth) {
            const Record& record = m_records.back();
            if (record.nBelow < 0)
                m_top.erase(record.key);
            else
                m_top[record.key] = record.nBelow;
            m_records.pop_back();
        }
    }

    void Clear()
    {
        m_top.clear();
        m_records.clear();
        m_bActive = false;
    }

    // The depth of the innermost open tag that the end tag named pName
    // closes, 0 when none.
    int Find(const char* pName, int nLength, bool bFold) const
    {
        if (nLength <= 0)
            return 0;
        const auto found = m_top.find(NameKey(pName, nLength, bFold));
        return found == m_top.end() ? 0 : m_records[static_cast<size_t>(found->second)].nDepth;
    }

private:
    struct Record {
        NameKey key;
        int nDepth;
        int nBelow; // the record of the same key opened before, -1 when none
    };
    std::map<NameKey, int> m_top; // the innermost record of each key
    std::vector<Record> m_records;
    bool m_bActive = false;
};

// End tags are first compared with this many innermost open tags one by one;
// a match further down is looked up in OpenNames.
constexpr int kDirectMatchDepth = 16;

} // namespace

// --- TokenPos ------------------------------------------------------------------

bool CMarkup::TokenPos::SkipSpace()
{
    return SkipSpaceInline(*this);
}

void CMarkup::TokenPos::ScanUntil(const char* szDelims)
{
    const unsigned char* lead = LeadBytes();
    for (;;) {
        const auto c = static_cast<unsigned char>(pText[nScanPos]);
        if (!c || strchr(szDelims, c))
            return;
        nScanPos += lead[c] && pText[nScanPos + 1] ? 2 : 1;
    }
}

bool CMarkup::TokenPos::ScanName()
{
    if (!SkipSpaceInline(*this))
        return false;
    const int nStart = nScanPos;
    nScanPos = ScanToClass(pText, nScanPos, kNameDelim);
    if (nScanPos == nStart)
        ++nScanPos; // a delimiter character is a token of its own
    nTokEnd = nScanPos - 1;
    return true;
}

bool CMarkup::TokenPos::NameEquals(const char* szName) const
{
    if (!szName)
        return false;
    const int n = TokenLength();
    if (!TokenBytesEqual(pText + nTokStart, szName, n, nTokFlags & DocIgnoreCase))
        return false;
    return EndsNameInPath(szName[n]);
}

bool CMarkup::TokenPos::NameEquals(const char* pName, int nNameLength) const
{
    const int n = TokenLength();
    if (n > nNameLength)
        return false;
    if (n < nNameLength && !EndsNameInPath(pName[n]))
        return false;
    // Both sides hold n bytes here.
    if (!(nTokFlags & DocIgnoreCase))
        return memcmp(pText + nTokStart, pName, static_cast<size_t>(n)) == 0;
    return TokenBytesEqual(pText + nTokStart, pName, n, true);
}

int CMarkup::TokenPos::SkipSpaceToTag(int nPos)
{
    nScanPos = nPos;
    SkipSpace();
    const char c = pText[nScanPos];
    if (c && c != '<') {
        nScanPos = nPos;
        nTokStart = nPos;
        nTokEnd = nPos - 1;
    }
    return nScanPos;
}

bool CMarkup::TokenPos::SeekAttrib(const char* szName, int n)
{
    if (szName) {
        const int nFound = SeekAttribPlain(*this, szName);
        if (nFound != kNotPlain)
            return nFound != 0;
    }
    return SeekAttribScan(*this, szName, n);
}

// One node from nScanPos: a character-by-character state machine, with the
// long runs (text, quoted values, comment bodies) passed over by byte search.
// Trail bytes of the double-byte code pages lie at 0x40 and above, so no trail
// byte can be taken for a byte this scanner reacts to; the machine may
// therefore step byte by byte.
int CMarkup::TokenPos::ScanNode(NodePos& node)
{
    enum : unsigned {
        kLt = 0x01, // after "<"
        kBang = 0x02, // after "<!"
        kBangDash = 0x04, // after "<!-"
        kBangBracket = 0x08, // after "<!["
        kLeadSpace = 0x10, // in a run of leading white space
        kDocType = 0x20, // inside a document type declaration
        kInApos = 0x40, // inside an apostrophe-quoted value
        kInQuote = 0x80, // inside a double-quoted value
        kAfterEq = 0x100, // after "=" in a tag, before the value
    };
    const char* const text = pText;
    node.nNodeStart = nScanPos;
    node.nNodeFlags = 0;
    unsigned state = 0;
    int t = -1;
    const char* delim = nullptr;
    int nDelimLen = 0;
    int nNameStart = 0;
    unsigned char last = 0;
    unsigned char beforeLast = 0;
    int p = nScanPos;
    for (;; ++p) {
        auto c = static_cast<unsigned char>(text[p]);
        if (nNameStart) {
            while (!(ClassOf(c) & kTagNameEnd))
                c = static_cast<unsigned char>(text[++p]);
            if (c) {
                nTokStart = nNameStart;
                nTokEnd = p - 1;
                nNameStart = 0;
                last = 0;
                beforeLast = 0;
            }
        }
        if (!c) {
            nScanPos = p;
            if (p == node.nNodeStart) {
                node.nType = 0;
                node.nNodeLength = 0;
                return -2;
            }
            if (t != NodeText && t != NodeWhitespace) {
                const char* szType = "tag";
                if ((state & kDocType) || t == NodeDocType)
                    szType = "document_type";
                else if (t == NodeElement)
                    szType = "start_tag";
                else if (t == 0)
                    szType = "end_tag";
                else if (t == NodeCData)
                    szType = "cdata_section";
                else if (t == NodeInstruction)
                    szType = "processing_instruction";
                else if (t == NodeComment)
                    szType = "comment";
                AddResultEntry(node.strNodeText, "unterminated_tag_syntax", szType, 0x02, node.nNodeStart);
                t = -1;
            }
            break;
        }
        if (delim) {
            if (c == '>' && !(state & (kInApos | kInQuote))) {
                nScanPos = p + 1;
                if (nDelimLen == 1) {
                    if (*delim == '>') {
                        if (t == NodeElement && last == '/'
                            && (!beforeLast || IsSpace(beforeLast) || beforeLast == '\'' || beforeLast == '"'))
                            node.nNodeFlags |= NodeSelfClosed;
                        delim = nullptr;
                        if (!(state & kDocType))
                            break;
                    }
                } else if (p >= nDelimLen - 1 && memcmp(text + p - (nDelimLen - 1), delim, nDelimLen - 1) == 0) {
                    // (Bounded by the text's start only, so that a construct
                    // ends the same wherever it stands: «<?>» at offset 0
                    // as well as further on.)
                    delim = nullptr;
                    if (!(state & kDocType))
                        break;
                } else {
                    // Not the end yet: on to the next ">".
                    p = static_cast<int>(FindByteOrEnd(text + p + 1, '>') - text) - 1;
                }
                continue;
            }
            if (c == '<' && (t == NodeText || t == -1)) {
                nScanPos = p;
                break;
            }
            if (t & 1) {
                // A start tag (or ill-formed markup): track quoted values so
                // that a ">" inside one does not end the tag.
                if (state & (kInApos | kInQuote)) {
                    if ((c == '"' && (state & kInQuote)) || (c == '\'' && (state & kInApos)))
                        state &= ~(kInApos | kInQuote);
                } else if ((c == '"' || c == '\'') && (state & kAfterEq)) {
                    state = (state & ~kAfterEq) | (c == '"' ? kInQuote : kInApos);
                    beforeLast = last;
                    last = c;
                    if (t == NodeElement) {
                        // Pass over the value up to its closing quote.
                        const int q = static_cast<int>(FindByteOrEnd(text + p + 1, static_cast<char>(c)) - text);
                        if (q > p + 1) {
                            beforeLast = static_cast<unsigned char>(text[q - 2]);
                            last = static_cast<unsigned char>(text[q - 1]);
                        }
                        p = q - 1;
                    }
                    continue;
                } else if (c == '=' && last != '=') {
                    state |= kAfterEq;
                } else if (!IsSpace(c)) {
                    state &= ~kAfterEq;
                }
                beforeLast = last;
                last = c;
                if (t == NodeElement && !(state & (kInApos | kInQuote))) {
                    // The bytes up to the next one that can end the tag, open
                    // a value or mark one (>"'= and the zero byte) only move
                    // the last two bytes and, unless white space, end an "=".
                    for (;;) {
                        const auto n = static_cast<unsigned char>(text[p + 1]);
                        const unsigned char cls = ClassOf(n);
                        if (cls & kTagStop)
                            break;
                        if (!(cls & kSpace))
                            state &= ~kAfterEq;
                        beforeLast = last;
                        last = n;
                        ++p;
                    }
                }
            } else if (t == NodeDocType) {
                if (c == '"' && !(state & kInApos))
                    state ^= kInQuote;
                else if (c == '\'' && !(state & kInQuote))
                    state ^= kInApos;
            } else if (t == NodeText) {
                p = static_cast<int>(FindByteOrEnd(text + p + 1, '<') - text) - 1;
            } else if (nDelimLen > 1) {
                p = static_cast<int>(FindByteOrEnd(text + p + 1, '>') - text) - 1;
            }
            continue;
        }
        const unsigned bits = state & (kLt | kBang | kBangDash | kBangBracket | kLeadSpace | kDocType);
        if (!bits) {
            if (c == '<') {
                state |= kLt;
            } else {
                t = NodeWhitespace;
                if (IsSpace(c)) {
                    state |= kLeadSpace;
                    while (IsSpace(static_cast<unsigned char>(text[p + 1])))
                        ++p;
                } else {
                    delim = "<";
                    nDelimLen = 1;
                    t = NodeText;
                    p = static_cast<int>(FindByteOrEnd(text + p + 1, '<') - text) - 1;
                }
            }
        } else if (bits & kLeadSpace) {
            if (c == '<') {
                nScanPos = p;
                t = NodeWhitespace;
                break;
            }
            if (!IsSpace(c)) {
                state &= ~kLeadSpace;
                delim = "<";
                nDelimLen = 1;
                t = NodeText;
                p = static_cast<int>(FindByteOrEnd(text + p + 1, '<') - text) - 1;
            }
        } else if (bits & kLt) {
            state &= ~kLt;
            if (ClassOf(c) & kNameStart) {
                nNameStart = p;
                delim = ">";
                nDelimLen = 1;
                t = NodeElement;
            } else if (c == '/') {
                nNameStart = p + 1;
                delim = ">";
                nDelimLen = 1;
                t = 0;
            } else if (c == '!') {
                state |= kBang;
            } else if (c == '?') {
                nNameStart = p + 1;
                delim = "?>";
                nDelimLen = 2;
                t = NodeInstruction;
            } else {
                AddResultEntry(node.strNodeText, "first_tag_syntax", nullptr, 0, node.nNodeStart);
                delim = ">";
                nDelimLen = 1;
                t = -1;
            }
        } else if (bits & kBang) {
            state &= ~kBang;
            if (c == '-') {
                state |= kBangDash;
            } else if (state & kDocType) {
                delim = ">";
                nDelimLen = 1;
                if (c == 'E' || c == 'A' || c == 'N') {
                    t = NodeDocType;
                } else {
                    AddResultEntry(node.strNodeText, "doctype_tag_syntax", nullptr, 0, node.nNodeStart);
                    t = -1;
                }
            } else if (c == '[') {
                state |= kBangBracket;
            } else if (c == 'D') {
                state |= kDocType;
            } else {
                AddResultEntry(node.strNodeText, "exclamation_tag_syntax", nullptr, 0, node.nNodeStart);
                delim = ">";
                nDelimLen = 1;
                t = -1;
            }
        } else if (bits & kBangDash) {
            state &= ~kBangDash;
            if (c == '-') {
                delim = "-->";
                nDelimLen = 3;
                t = NodeComment;
            } else {
                AddResultEntry(node.strNodeText, "comment_tag_syntax", nullptr, 0, node.nNodeStart);
                delim = ">";
                nDelimLen = 1;
                t = -1;
            }
        } else if (bits & kBangBracket) {
            state &= ~kBangBracket;
            if (c == 'C') {
                delim = "]]>";
                nDelimLen = 3;
                t = NodeCData;
            } else {
                AddResultEntry(node.strNodeText, "cdata_section_syntax", nullptr, 0, node.nNodeStart);
                delim = ">";
                nDelimLen = 1;
                t = -1;
            }
        } else { // kDocType
            if (c == '<') {
                state |= kLt;
            } else if (c == '>') {
                nScanPos = p + 1;
                t = NodeDocType;
                break;
            }
        }
    }
    node.nNodeLength = nScanPos - node.nNodeStart;
    node.nType = t;
    return t;
}

// --- the element parser ------------------------------------------------------------

int CMarkup::x_ParseElem(int nParent, TokenPos& token)
{
    int nCurrent = nParent;
    int nDepth = 0;
    int nFirst = 0;
    token.nScanPos = 0;
    TagStack stack;
    OpenNames names;
    NodePos node;
    const bool bFold = token.nTokFlags & DocIgnoreCase;

    // Closes the elements open above depth k as unended: each keeps its start
    // tag only, and its former children become its following siblings. All
    // of them end up as children of the element open at depth k, so each
    // former child is given that parent once, when its own parent closes.
    auto closeUnended = [&](int k, int nOffset2) {
        if (nDepth <= k)
            return;
        ELEM(nParent).nBits |= PosIllFormed;
        const int nTarget = k ? stack.At(k).nElem : nParent;
        int nInner = 0; // closed just before: the last of its parent's own children
        for (; nDepth > k; --nDepth) {
            const TagStack::Record& name = stack.At(nDepth);
            const int u = name.nElem;
            ElemPos& elem = ELEM(u);
            elem.nSpan = static_cast<int>(elem.nOpenTagSize);
            elem.nCloseTagSize = 0;
            elem.nBits |= PosUnended;
            const int f = elem.nFirstChild;
            elem.nFirstChild = 0;
            if (f) {
                ElemPos& first = ELEM(f);
                const int nLast = first.nPrevSibling;
                // Its own children run up to the element closed before; what
                // follows that one moved up already.
                for (int c = f; c; c = ELEM(c).nNextSibling) {
                    ELEM(c).nParent = nTarget;
                    if (c == nInner)
                        break;
                }
                ELEM(nLast).nNextSibling = elem.nNextSibling;
                elem.nNextSibling = f;
                first.nPrevSibling = u;
                first.nBits &= ~static_cast<unsigned>(PosFirstChild);
                ELEM(ELEM(elem.nParent).nFirstChild).nPrevSibling = nLast;
            }
            if (m_strResultText.GetLength() <= 999)
                AddResultEntry(m_strResultText, "unended_start_tag",
                    CString(token.pText + name.nNameStart, name.nNameLength), 0, elem.nOffset, nOffset2);
            nInner = u;
        }
        nCurrent = nTarget;
    };

    for (;;) {
        int t;
        const char c = token.pText[token.nScanPos];
        if (c != '<' && c) {
            token.nScanPos = SkipToTag(token.pText, token.nScanPos);
            continue;
        }
        t = c ? ScanPlainTag(token, node, NodeSelfClosed) : kNotPlain;
        if (t == kNotPlain) {
            if (!node.strNodeText.IsEmpty())
                node.strNodeText.Empty();
            t = token.ScanNode(node);
        }
        if (t == NodeElement) {
            if (node.nNodeLength > MaxOpenTagSize) {
                ELEM(nParent).nBits |= PosIllFormed;
                AddResultEntry(m_strResultText, "tag_too_long", "start_tag", 0x02, node.nNodeStart);
                continue;
            }
            const int i = m_nNextFreePos < m_pPosIndex->nSize ? m_nNextFreePos++ : x_GetFreePos();
            if (!nFirst)
                nFirst = i;
            ElemPos& elem = ELEM(i);
            ElemPos& current = ELEM(nCurrent);
            elem.nParent = nCurrent;
            elem.nNextSibling = 0;
            elem.nFirstChild = 0;
            elem.nOffset = node.nNodeStart;
            elem.nOpenTagSize = static_cast<unsigned>(node.nNodeLength);
            if (!current.nFirstChild) {
                current.nFirstChild = i;
                elem.nPrevSibling = i;
                elem.nBits = PosFirstChild;
            } else {
                ElemPos& first = ELEM(current.nFirstChild);
                const int nLast = first.nPrevSibling;
                ELEM(nLast).nNextSibling = i;
                elem.nPrevSibling = nLast;
                first.nPrevSibling = i;
                elem.nBits = 0;
            }
            if (node.nNodeFlags & NodeSelfClosed) {
                elem.nCloseTagSize = 0;
                elem.nSpan = node.nNodeLength;
            } else {
                ++nDepth;
                stack.Push(nDepth, token.nTokStart, token.TokenLength(), i);
                if (names.Active())
                    names.Open(token.pText, stack.At(nDepth), nDepth, bFold);
                nCurrent = i;
            }
        } else if (t == 0) {
            if (node.nNodeLength > MaxCloseTagSize) {
                ELEM(nParent).nBits |= PosIllFormed;
                AddResultEntry(m_strResultText, "tag_too_long", "end_tag", 0x02, node.nNodeStart);
                continue;
            }
            // The innermost open start tag of that name.
            int k = 0;
            if (names.Active()) {
                k = names.Find(token.pText + token.nTokStart, token.TokenLength(), bFold);
            } else {
                const int nDirect = nDepth > kDirectMatchDepth ? nDepth - kDirectMatchDepth : 0;
                for (int d = nDepth; d > nDirect && !k; --d) {
                    const TagStack::Record& name = stack.At(d);
                    if (token.NameEquals(token.pText + name.nNameStart, name.nNameLength))
                        k = d;
                }
                if (!k && nDirect) {
                    for (int d = 1; d <= nDepth; ++d)
                        names.Open(token.pText, stack.At(d), d, bFold);
                    k = names.Find(token.pText + token.nTokStart, token.TokenLength(), bFold);
                }
            }
            if (k) {
                ElemPos& elem = ELEM(stack.At(k).nElem);
                elem.nSpan = node.nNodeStart + node.nNodeLength - elem.nOffset;
                elem.nCloseTagSize = static_cast<unsigned>(node.nNodeLength);
                closeUnended(k, node.nNodeStart + 1);
                nCurrent = elem.nParent;
                nDepth = k - 1;
                if (names.Active()) {
                    // Back to direct matching once few tags are open.
                    if (nDepth <= kDirectMatchDepth)
                        names.Clear();
                    else
                        names.CloseAbove(nDepth);
                }
            } else {
                ELEM(nParent).nBits |= PosIllFormed;
                if (m_strResultText.GetLength() <= 999)
                    AddResultEntry(m_strResultText, "lone_end_tag", token.TokenText(), 0, node.nNodeStart);
            }
        } else if (t == -1) {
            ELEM(nParent).nBits |= PosIllFormed;
            if (m_strResultText.GetLength() <= 999)
                m_strResultText += node.strNodeText;
        } else if (t == -2) {
            closeUnended(0, token.nScanPos);
            return nFirst;
        }
    }
}

bool CMarkup::x_ParseDoc()
{
    return GuardedWith(
        [this] {
            try {
                ResetPos();
                if (m_pSavedPosMaps)
                    m_pSavedPosMaps->ReleaseMaps();
                m_nNextFreePos = 1;
                const int nLength = m_strDocText.GetLength();
                if (!x_AllocElemPos(nLength / 64 + 8))
                    throw std::bad_alloc();
                ElemPos& doc = ELEM(0);
                memset(static_cast<void*>(&doc), 0, sizeof(ElemPos));
                if (nLength) {
                    TokenPos token(m_strDocText, m_nDocFlags);
                    const int nRoot = x_ParseElem(0, token);
                    ElemPos& root = ELEM(0);
                    root.nSpan = nLength;
                    if (!nRoot) {
                        AddResultEntry(m_strResultText, "no_root_element");
                    } else {
                        root.nFirstChild = nRoot;
                        if (ELEM(nRoot).nNextSibling)
                            AddResultEntry(m_strResultText, "root_has_sibling");
                    }
                }
                ResetPos();
                return IsWellFormed();
            } catch (...) {
                // A text indexed in part is no document: it is dropped.
                x_EmptyDoc();
                throw;
            }
        },
        [this] {
            x_OutOfMemoryResult();
            return false;
        });
}
