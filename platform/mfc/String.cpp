// CString storage and operations.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <limits>
#include <new>

#include <torvane/platform.h>

namespace
{

// The empty string shared by every empty CString: never written to.
struct NilBlock {
    // These fields sit in front of the text the way a real block's header does, so length and
    // capacity read through the shared empty text are 0, and any Reserve above 0 allocates.
    int length = 0;
    int capacity = 0;
    char text[8] = {};
};
// A single instance for the process; a string owns no block exactly when m_pszData equals this
// text.
NilBlock g_nil;

char* NilText()
{
    return g_nil.text;
}

int SafeLength(const char* psz)
{
    if (!psz)
        return 0;
    size_t length = strlen(psz);
    // Lengths near INT_MAX throw bad_alloc, leaving headroom so the int arithmetic on lengths
    // below cannot overflow.
    if (length > static_cast<size_t>(std::numeric_limits<int>::max() - 64))
        throw std::bad_alloc();
    return static_cast<int>(length);
}

} // namespace

static_assert(sizeof(NilBlock::length) + sizeof(NilBlock::capacity) == 8, "header layout");

CString::CString() noexcept
    : m_pszData(NilText())
{
}

CString::CString(const CString& other)
    : m_pszData(NilText())
{
    InitCopy(other.m_pszData, other.GetLength());
}

CString::CString(CString&& other) noexcept
    : m_pszData(other.m_pszData)
{
    // The source is left on the shared empty text, so it stays usable and its destructor frees
    // nothing.
    other.m_pszData = NilText();
}

CString::CString(const char* psz)
    : m_pszData(NilText())
{
    InitCopy(psz, SafeLength(psz));
}

CString::CString(const unsigned char* psz)
    : CString(reinterpret_cast<const char*>(psz))
{
}

CString::CString(const char* pch, int nLength)
    : m_pszData(NilText())
{
    InitCopy(pch, nLength);
}

// A new string is given a block of its own size in one step: one allocation
// and one copy, the commonest way a string comes to be.
void CString::InitCopy(const char* pch, int nLength)
{
    // A null source or a length of 0 or less keeps the shared empty text and allocates nothing.
    if (!pch || nLength <= 0)
        return;
    // The capacity is exactly nLength, and the extra byte holds the terminator.
    auto* block = static_cast<Data*>(malloc(sizeof(Data) + static_cast<size_t>(nLength) + 1));
    if (!block)
        throw std::bad_alloc();
    block->length = nLength;
    block->capacity = nLength;
    memcpy(block->text(), pch, static_cast<size_t>(nLength));
    block->text()[nLength] = '\0';
    m_pszData = block->text();
}

CString::CString(char ch, int nRepeat)
    : m_pszData(NilText())
{
    // Reserve, then fill, then SetLength writes the terminator. CString('x', 3) gets capacity 15
    // from Reserve's minimum and holds "xxx".
    if (nRepeat > 0) {
        Reserve(nRepeat);
        memset(m_pszData, static_cast<unsigned char>(ch), static_cast<size_t>(nRepeat));
        SetLength(nRepeat);
    }
}

CString::~CString()
{
    Release();
}

void CString::Release() noexcept
{
    // Only an owned block is freed; the shared text is never passed to free.
    if (m_pszData != NilText())
        free(Header());
    m_pszData = NilText();
}

CString& CString::operator=(const CString& other)
{
    if (this != &other)
        SetString(other.m_pszData, other.GetLength());
    return *this;
}

CString& CString::operator=(CString&& other) noexcept
{
    if (this != &other) {
        Release();
        m_pszData = other.m_pszData;
        other.m_pszData = NilText();
    }
    return *this;
}

CString& CString::operator=(const char* psz)
{
    SetString(psz, SafeLength(psz));
    return *this;
}

CString& CString::operator=(const unsigned char* psz)
{
    return *this = reinterpret_cast<const char*>(psz);
}

CString& CString::operator=(char ch)
{
    // The char needs no terminator, because SetString copies by length.
    SetString(&ch, 1);
    return *this;
}

void CString::Reserve(int nLength)
{
    if (nLength < 0)
        nLength = 0;
    // Enough capacity returns at once; otherwise the contents and length are carried over into a
    // new block.
    if (nLength <= Header()->capacity)
        return;
    const int oldLength = GetLength();
    // Grow by half again at least, so that repeated appends stay linear.
    long long capacity = Header()->capacity + Header()->capacity / 2;
    // Growth example: capacity 20 needing 21 becomes 30; capacity 0 needing 3 becomes 15, the
    // minimum.
    if (capacity < nLength)
        capacity = nLength;
    if (capacity < 15)
        capacity = 15;
    // Near the int limit, growth falls back to exactly the request so the capacity still fits an
    // int.
    if (capacity > std::numeric_limits<int>::max() - 64)
        capacity = nLength;
    auto* block = static_cast<Data*>(malloc(sizeof(Data) + static_cast<size_t>(capacity) + 1));
    if (!block)
        throw std::bad_alloc();
    block->length = oldLength;
    block->capacity = static_cast<int>(capacity);
    // Copies oldLength+1 bytes, terminator included; from the shared text that is just its zero
    // byte.
    memcpy(block->text(), m_pszData, static_cast<size_t>(oldLength) + 1);
    // The old block is freed only after the copy has read from it.
    Release();
    m_pszData = block->text();
}

void CString::SetLength(int nLength)
{
    if (m_pszData == NilText())
        return; // only an empty string has no block
    // Callers must already have capacity for nLength, since the terminator is written at nLength.
    Header()->length = nLength;
    m_pszData[nLength] = '\0';
}

void CString::Empty() noexcept
{
    // Emptying frees the block instead of keeping its capacity.
    Release();
}

void CString::SetAt(int nIndex, char ch)
{
    if (nIndex >= 0 && nIndex < GetLength())
        m_pszData[nIndex] = ch;
}

void CString::SetString(const char* pch, int nLength)
{
    // A null or empty source keeps any owned block and only sets its length to 0.
    if (!pch || nLength <= 0) {
        if (m_pszData != NilText())
            SetLength(0);
        return;
    }
    // The source may lie inside this string's own buffer.
    if (pch >= m_pszData && pch <= m_pszData + GetLength()) {
        // The copy is made before this buffer is touched, so the source bytes are still valid
        // while they are read.
        CString copy(pch, nLength);
        *this = static_cast<CString&&>(copy);
        return;
    }
    // Frees before reserving, so the old contents, which are about to be overwritten, are not
    // copied; the new capacity is at least 15.
    if (nLength > Header()->capacity) {
        Release();
        Reserve(nLength);
    }
    memcpy(m_pszData, pch, static_cast<size_t>(nLength));
    SetLength(nLength);
}

void CString::SetString(const char* psz)
{
    SetString(psz, SafeLength(psz));
}

int CString::Compare(const char* psz) const noexcept
{
    // Compares bytes with strcmp; a null argument compares as empty.
    return strcmp(m_pszData, psz ? psz : "");
}

int CString::CompareNoCase(const char* psz) const noexcept
{
    const unsigned char* a = reinterpret_cast<const unsigned char*>(m_pszData);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(psz ? psz : "");
    // Only ASCII A-Z is folded to lower case, and the result is the difference of the first
    // unequal folded bytes: "abc" against "ABD" gives 'c' - 'd' = -1.
    for (;; ++a, ++b) {
        int ca = (*a >= 'A' && *a <= 'Z') ? *a + 32 : *a;
        int cb = (*b >= 'A' && *b <= 'Z') ? *b + 32 : *b;
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

CString CString::Mid(int nFirst) const
{
    // A negative start counts from 0 when working out how many characters remain.
    return Mid(nFirst, GetLength() - (nFirst < 0 ? 0 : nFirst));
}

CString CString::Mid(int nFirst, int nCount) const
{
    // Out-of-range arguments are clamped, never rejected: "hello".Mid(3, 10) gives "lo", and
    // Mid(9, 1) gives an empty string.
    if (nFirst < 0)
        nFirst = 0;
    if (nCount < 0)
        nCount = 0;
    const int length = GetLength();
    if (nFirst > length)
        nFirst = length;
    if (nCount > length - nFirst)
        nCount = length - nFirst;
    return CString(m_pszData + nFirst, nCount);
}

CString CString::Left(int nCount) const
{
    return Mid(0, nCount);
}

CString CString::Right(int nCount) const
{
    if (nCount < 0)
        nCount = 0;
    const int length = GetLength();
    if (nCount > length)
        nCount = length;
    // "hello".Right(3) copies from index 2 and gives "llo".
    return CString(m_pszData + length - nCount, nCount);
}

CString CString::SpanIncluding(const char* pszCharSet) const
{
    // strspn counts the leading bytes that are all in the set, so "123ab" with the digits gives
    // "123"; SpanExcluding below uses strcspn the same way.
    return Left(static_cast<int>(strspn(m_pszData, pszCharSet ? pszCharSet : "")));
}

CString CString::SpanExcluding(const char* pszCharSet) const
{
    return Left(static_cast<int>(strcspn(m_pszData, pszCharSet ? pszCharSet : "")));
}

CString CString::Tokenize(const char* pszTokens, int& iStart) const
{
    const int length = GetLength();
    if (iStart < 0 || iStart > length || !pszTokens || !*pszTokens) {
        // With no delimiters, the rest from iStart is a single token, and iStart moves past the
        // end so the next call finishes.
        if (!pszTokens || !*pszTokens) {
            if (iStart >= 0 && iStart < length) {
                CString rest = Mid(iStart);
                iStart = length + 1;
                return rest;
            }
        }
        // iStart of -1 tells the caller there are no more tokens.
        iStart = -1;
        return CString();
    }
    const char* start = m_pszData + iStart;
    // Leading delimiters are skipped, so delimiters at the end produce no empty final token.
    start += strspn(start, pszTokens);
    if (start >= m_pszData + length) {
        iStart = -1;
        return CString();
    }
    size_t tokenLength = strcspn(start, pszTokens);
    int first = static_cast<int>(start - m_pszData);
    // The next search begins one past the delimiter that ended the token. For "a,,b" with ",", the
    // first call gives "a" and iStart 2; the next skips to 3, gives "b" and sets iStart to 5, one
    // past the length; the call after that returns empty with -1.
    iStart = first + static_cast<int>(tokenLength) + 1;
    return Mid(first, static_cast<int>(tokenLength));
}

int CString::Find(char ch, int nStart) const noexcept
{
    const int length = GetLength();
    if (nStart < 0)
        nStart = 0;
    if (nStart >= length)
        return -1;
    const void* found
        = memchr(m_pszData + nStart, static_cast<unsigned char>(ch), static_cast<size_t>(length - nStart));
    return found ? static_cast<int>(static_cast<const char*>(found) - m_pszData) : -1;
}

int CString::Find(const char* pszSub, int nStart) const noexcept
{
    const int length = GetLength();
    if (!pszSub)
        return -1;
    if (nStart < 0)
        nStart = 0;
    if (nStart > length)
        return -1;
    // strstr stops at the first NUL; a start equal to the length searches the empty tail.
    const char* found = strstr(m_pszData + nStart, pszSub);
    return found ? static_cast<int>(found - m_pszData) : -1;
}

int CString::ReverseFind(char ch) const noexcept
{
    for (int i = GetLength() - 1; i >= 0; --i)
        if (m_pszData[i] == ch)
            return i;
    return -1;
}

int CString::FindOneOf(const char* pszCharSet) const noexcept
{
    if (!pszCharSet || !*pszCharSet)
        return -1;
    size_t position = strcspn(m_pszData, pszCharSet);
    // When nothing matches, strcspn lands on the terminator, which reads as 0.
    return m_pszData[position] ? static_cast<int>(position) : -1;
}

int CString::Replace(char chOld, char chNew)
{
    int count = 0;
    const int length = GetLength();
    for (int i = 0; i < length; ++i) {
        if (m_pszData[i] == chOld) {
            m_pszData[i] = chNew;
            ++count;
        }
    }
    return count;
}

int CString::Replace(const char* pszOld, const char* pszNew)
{
    const int oldLength = SafeLength(pszOld);
    if (oldLength == 0)
        return 0;
    const int newLength = SafeLength(pszNew);
    int count = 0;
    // A first pass counts non-overlapping matches so the result can be sized once; "aaa" with "aa"
    // counts 1.
    for (const char* p = strstr(m_pszData, pszOld); p; p = strstr(p + oldLength, pszOld))
        ++count;
    if (count == 0)
        return 0;
    CString result;
    // The final length exactly: "a.b.c" replacing "." with "--" reserves 5 + 2 * (2 - 1) = 7.
    result.Reserve(GetLength() + count * (newLength - oldLength));
    const char* from = m_pszData;
    for (const char* p = strstr(from, pszOld); p; p = strstr(from, pszOld)) {
        result.Append(from, static_cast<int>(p - from));
        result.Append(pszNew, newLength);
        from = p + oldLength;
    }
    result.Append(from, static_cast<int>(m_pszData + GetLength() - from));
    *this = static_cast<CString&&>(result);
    return count;
}

int CString::Remove(char ch)
{
    const int length = GetLength();
    int kept = 0;
    for (int i = 0; i < length; ++i)
        if (m_pszData[i] != ch)
            m_pszData[kept++] = m_pszData[i];
    const int removed = length - kept;
    if (removed)
        SetLength(kept);
    return removed;
}

int CString::Insert(int nIndex, char ch)
{
    return Insert(nIndex, CString(ch).GetString());
}

int CString::Insert(int nIndex, const char* psz)
{
    const int length = GetLength();
    if (nIndex < 0)
        nIndex = 0;
    if (nIndex > length)
        nIndex = length;
    const int insertLength = SafeLength(psz);
    if (insertLength == 0)
        return length;
    CString insert(psz, insertLength); // psz may point into this string
    // Reserve may move the buffer, which is why the inserted text was copied first.
    Reserve(length + insertLength);
    // memmove, because the tail moves up within its own overlapping range.
    memmove(m_pszData + nIndex + insertLength, m_pszData + nIndex, static_cast<size_t>(length - nIndex));
    memcpy(m_pszData + nIndex, insert.m_pszData, static_cast<size_t>(insertLength));
    SetLength(length + insertLength);
    return GetLength();
}

int CString::Delete(int nIndex, int nCount)
{
    const int length = GetLength();
    if (nIndex < 0)
        nIndex = 0;
    // Nothing to delete returns the current length unchanged.
    if (nCount <= 0 || nIndex >= length)
        return length;
    if (nCount > length - nIndex)
        nCount = length - nIndex;
    // "abcdef".Delete(1, 2) moves "def" down to index 1, leaving "adef".
    memmove(m_pszData + nIndex, m_pszData + nIndex + nCount, static_cast<size_t>(length - nIndex - nCount));
    SetLength(length - nCount);
    return GetLength();
}

CString& CString::MakeLower()
{
    CharLowerBuffA(m_pszData, static_cast<DWORD>(GetLength()));
    return *this;
}

CString& CString::MakeUpper()
{
    CharUpperBuffA(m_pszData, static_cast<DWORD>(GetLength()));
    return *this;
}

CString& CString::MakeReverse()
{
    const int length = GetLength();
    // Swaps bytes from both ends toward the middle, so multibyte characters come out with their
    // bytes reversed.
    for (int i = 0, j = length - 1; i < j; ++i, --j) {
        char c = m_pszData[i];
        m_pszData[i] = m_pszData[j];
        m_pszData[j] = c;
    }
    return *this;
}

namespace
{
bool IsTrimSpace(char c)
{
    // The six whitespace bytes of the C locale, tested without any locale lookup.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
} // namespace

CString& CString::TrimRight()
{
    int length = GetLength();
    while (length > 0 && IsTrimSpace(m_pszData[length - 1]))
        --length;
    if (length != GetLength())
        SetLength(length);
    return *this;
}

CString& CString::TrimRight(char chTarget)
{
    int length = GetLength();
    while (length > 0 && m_pszData[length - 1] == chTarget)
        --length;
    if (length != GetLength())
        SetLength(length);
    return *this;
}

CString& CString::TrimRight(const char* pszTargets)
{
    if (!pszTargets || !*pszTargets)
        return *this;
    int length = GetLength();
    while (length > 0 && strchr(pszTargets, m_pszData[length - 1]))
        --length;
    if (length != GetLength())
        SetLength(length);
    return *this;
}

CString& CString::TrimLeft()
{
    int skip = 0;
    while (skip < GetLength() && IsTrimSpace(m_pszData[skip]))
        ++skip;
    // All the leading bytes go in a single Delete, so the remainder moves once.
    return skip ? (Delete(0, skip), *this) : *this;
}

CString& CString::TrimLeft(char chTarget)
{
    int skip = 0;
    while (skip < GetLength() && m_pszData[skip] == chTarget)
        ++skip;
    return skip ? (Delete(0, skip), *this) : *this;
}

CString& CString::TrimLeft(const char* pszTargets)
{
    if (!pszTargets || !*pszTargets)
        return *this;
    int skip = 0;
    while (skip < GetLength() && strchr(pszTargets, m_pszData[skip]))
        ++skip;
    return skip ? (Delete(0, skip), *this) : *this;
}

CString& CString::Trim()
{
    // Trimming the right first means the left trim moves fewer bytes.
    return TrimRight().TrimLeft();
}

CString& CString::Trim(char chTarget)
{
    return TrimRight(chTarget).TrimLeft(chTarget);
}

CString& CString::Trim(const char* pszTargets)
{
    return TrimRight(pszTargets).TrimLeft(pszTargets);
}

void CString::Truncate(int nNewLength)
{
    // Only shortens; a negative or larger length is ignored.
    if (nNewLength >= 0 && nNewLength < GetLength())
        SetLength(nNewLength);
}

void CString::Append(const char* psz)
{
    Append(psz, SafeLength(psz));
}

void CString::Append(const char* pch, int nLength)
{
    if (!pch || nLength <= 0)
        return;
    const int length = GetLength();
    // A source inside this string is copied out first only when growth is due, since Reserve would
    // free the block the source points into; without growth it is appended in place.
    if (length + nLength > Header()->capacity && pch >= m_pszData && pch <= m_pszData + length) {
        CString copy(pch, nLength); // the source would move with the buffer
        Append(copy.m_pszData, nLength);
        return;
    }
    Reserve(length + nLength);
    // memmove, because the source may lie inside this same buffer.
    memmove(m_pszData + length, pch, static_cast<size_t>(nLength));
    SetLength(length + nLength);
}

void CString::Append(const CString& str)
{
    Append(str.m_pszData, str.GetLength());
}

void CString::AppendChar(char ch)
{
    const int length = GetLength();
    // Reserve's growth by half keeps a long run of single-character appends linear overall.
    Reserve(length + 1);
    m_pszData[length] = ch;
    SetLength(length + 1);
}

CString& CString::operator+=(const CString& str)
{
    Append(str);
    return *this;
}

CString& CString::operator+=(const char* psz)
{
    Append(psz);
    return *this;
}

CString& CString::operator+=(char ch)
{
    AppendChar(ch);
    return *this;
}

CString& CString::operator+=(unsigned char ch)
{
    AppendChar(static_cast<char>(ch));
    return *this;
}

void CString::Format(const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    FormatV(pszFormat, args);
    va_end(args);
}

void CString::AppendFormat(const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    AppendFormatV(pszFormat, args);
    va_end(args);
}

void CString::FormatV(const char* pszFormat, va_list args)
{
    CString result;
    // The text is built in a fresh string and then moved in, so arguments that point into this
    // string stay readable while formatting runs.
    result.AppendFormatV(pszFormat, args);
    *this = static_cast<CString&&>(result);
}

void CString::AppendFormatV(const char* pszFormat, va_list args)
{
    if (!pszFormat)
        return;
    va_list copy;
    va_copy(copy, args);
    // Measures with a copy, since a va_list cannot be reused once vsnprintf has consumed it.
    int needed = vsnprintf(nullptr, 0, pszFormat, copy);
    va_end(copy);
    // An error or empty output leaves the string unchanged.
    if (needed <= 0)
        return;
    const int length = GetLength();
    Reserve(length + needed);
    // needed+1 leaves room for vsnprintf's terminator, which fits in Reserve's extra byte.
    vsnprintf(m_pszData + length, static_cast<size_t>(needed) + 1, pszFormat, args);
    SetLength(length + needed);
}

char* CString::GetBuffer()
{
    return GetBuffer(GetLength());
}

char* CString::GetBuffer(int nMinBufferLength)
{
    // Always hand out a block of our own, even for an empty string.
    Reserve(nMinBufferLength < 1 ? 1 : nMinBufferLength);
    // An empty string asking for 0 bytes still gets capacity 15, so callers never write into the
    // shared empty text.
    return m_pszData;
}

char* CString::GetBufferSetLength(int nLength)
{
    if (nLength < 0)
        nLength = 0;
    // Old contents are kept; bytes between the old length and nLength are whatever the block held
    // until the caller writes them.
    GetBuffer(nLength);
    SetLength(nLength);
    return m_pszData;
}

void CString::ReleaseBuffer(int nNewLength)
{
    // Still on the shared text means no buffer was handed out, so there is nothing to settle.
    if (m_pszData == NilText())
        return;
    if (nNewLength < 0) {
        // A negative length is taken from the first NUL within the capacity+1 bytes, or is the
        // full capacity when there is none.
        const void* end = memchr(m_pszData, 0, static_cast<size_t>(Header()->capacity) + 1);
        nNewLength = end ? static_cast<int>(static_cast<const char*>(end) - m_pszData) : Header()->capacity;
    }
    if (nNewLength > Header()->capacity)
        nNewLength = Header()->capacity;
    SetLength(nNewLength);
}

void CString::ReleaseBufferSetLength(int nNewLength)
{
    ReleaseBuffer(nNewLength < 0 ? 0 : nNewLength);
}

void CString::Preallocate(int nLength)
{
    Reserve(nLength);
}

void CString::FreeExtra()
{
    if (m_pszData != NilText() && Header()->capacity > GetLength()) {
        // The copy's capacity equals its length, and moving it in frees the larger block.
        CString copy(m_pszData, GetLength());
        *this = static_cast<CString&&>(copy);
    }
}

CString operator+(const CString& a, const CString& b)
{
    CString result;
    // Sized up front so both appends fit in one allocation.
    result.Preallocate(a.GetLength() + b.GetLength());
    result.Append(a);
    result.Append(b);
    return result;
}

CString operator+(const CString& a, const char* b)
{
    CString result(a);
    result.Append(b);
    return result;
}

CString operator+(const char* a, const CString& b)
{
    CString result(a);
    result.Append(b);
    return result;
}

CString operator+(const CString& a, char b)
{
    CString result(a);
    result.AppendChar(b);
    return result;
}

CString operator+(char a, const CString& b)
{
    CString result(a);
    result.Append(b);
    return result;
}
