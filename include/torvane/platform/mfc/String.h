// CString: MFC's 8-bit string.
//
// Offsets and lengths count bytes; text in the ANSI code page or any other
// 8-bit encoding is kept byte for byte (embedded zero bytes included, where
// an operation takes a length). Positions out of range are clamped as MFC
// clamps them: Mid/Left/Right never fail, Find returns -1.
//
// The object holds one pointer to its zero-terminated text, so a CString is
// as small as a `const char*`. Copies are deep (no shared buffers), which
// makes a CString safe to hand to another thread.
#pragma once

#include <stdarg.h>
#include <string.h>

#include <torvane/platform/win32/types.h>

class TORVANE_PLATFORM_API CString
{
public:
    CString() noexcept;
    CString(const CString& other);
    CString(CString&& other) noexcept;
    CString(const char* psz); // null gives an empty string
    CString(const unsigned char* psz);
    CString(const char* pch, int nLength);
    explicit CString(char ch, int nRepeat = 1);
    ~CString();

    CString& operator=(const CString& other);
    CString& operator=(CString&& other) noexcept;
    CString& operator=(const char* psz);
    CString& operator=(const unsigned char* psz);
    CString& operator=(char ch);

    // Length and content
    int GetLength() const noexcept { return Header()->length; }
    bool IsEmpty() const noexcept { return GetLength() == 0; }
    void Empty() noexcept;
    const char* GetString() const noexcept { return m_pszData; }
    operator const char*() const noexcept { return m_pszData; }
    char GetAt(int nIndex) const { return m_pszData[nIndex]; }
    char operator[](int nIndex) const { return m_pszData[nIndex]; }
    void SetAt(int nIndex, char ch);
    void SetString(const char* pch, int nLength);
    void SetString(const char* psz);

    // Comparison: exact bytes (unsigned), or without ASCII case.
    int Compare(const char* psz) const noexcept;
    int CompareNoCase(const char* psz) const noexcept;

    // Substrings
    CString Mid(int nFirst) const;
    CString Mid(int nFirst, int nCount) const;
    CString Left(int nCount) const;
    CString Right(int nCount) const;
    CString SpanIncluding(const char* pszCharSet) const;
    CString SpanExcluding(const char* pszCharSet) const;
    CString Tokenize(const char* pszTokens, int& iStart) const;

    // Searching: byte offsets, -1 when not found.
    int Find(char ch, int nStart = 0) const noexcept;
    int Find(const char* pszSub, int nStart = 0) const noexcept;
    int ReverseFind(char ch) const noexcept;
    int FindOneOf(const char* pszCharSet) const noexcept;

    // Editing; each returns what MFC's does (counts, new length or *this).
    int Replace(char chOld, char chNew);
    int Replace(const char* pszOld, const char* pszNew);
    int Remove(char ch);
    int Insert(int nIndex, char ch);
    int Insert(int nIndex, const char* psz);
    int Delete(int nIndex, int nCount = 1);
    CString& MakeLower();
    CString& MakeUpper();
    CString& MakeReverse();
    CString& Trim();
    CString& Trim(char chTarget);
    CString& Trim(const char* pszTargets);
    CString& TrimLeft();
    CString& TrimLeft(char chTarget);
    CString& TrimLeft(const char* pszTargets);
    CString& TrimRight();
    CString& TrimRight(char chTarget);
    CString& TrimRight(const char* pszTargets);
    void Truncate(int nNewLength);

    // Appending
    void Append(const char* psz);
    void Append(const char* pch, int nLength);
    void Append(const CString& str);
    void AppendChar(char ch);
    CString& operator+=(const CString& str);
    CString& operator+=(const char* psz);
    CString& operator+=(char ch);
    CString& operator+=(unsigned char ch);

    // Formatted output (printf conventions)
    void Format(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
    void AppendFormat(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* pszFormat, va_list args);
    void AppendFormatV(const char* pszFormat, va_list args);

    // Direct buffer access. GetBuffer(n) gives room for at least n bytes plus
    // the terminator, keeping the text; after writing, ReleaseBuffer sets the
    // length (-1: up to the first zero byte within the buffer).
    char* GetBuffer();
    char* GetBuffer(int nMinBufferLength);
    char* GetBufferSetLength(int nLength);
    void ReleaseBuffer(int nNewLength = -1);
    void ReleaseBufferSetLength(int nNewLength);
    void Preallocate(int nLength);
    void FreeExtra();
    int GetAllocLength() const noexcept { return Header()->capacity; }

private:
    struct Data {
        int length;
        int capacity;
        char* text() { return reinterpret_cast<char*>(this + 1); }
    };
    Data* Header() const noexcept { return reinterpret_cast<Data*>(m_pszData) - 1; }
    // Makes room for nLength bytes (plus terminator), keeping the text.
    void Reserve(int nLength);
    void SetLength(int nLength);
    void Release() noexcept;
    // Takes a block holding exactly nLength bytes copied from pch (this
    // string must be empty and have no block).
    void InitCopy(const char* pch, int nLength);

    char* m_pszData;
};

TORVANE_PLATFORM_API CString operator+(const CString& a, const CString& b);
TORVANE_PLATFORM_API CString operator+(const CString& a, const char* b);
TORVANE_PLATFORM_API CString operator+(const char* a, const CString& b);
TORVANE_PLATFORM_API CString operator+(const CString& a, char b);
TORVANE_PLATFORM_API CString operator+(char a, const CString& b);

inline bool operator==(const CString& a, const CString& b)
{
    return a.GetLength() == b.GetLength()
        && memcmp(a.GetString(), b.GetString(), static_cast<size_t>(a.GetLength())) == 0;
}
inline bool operator==(const CString& a, const char* b)
{
    return a.Compare(b) == 0;
}
inline bool operator==(const char* a, const CString& b)
{
    return b.Compare(a) == 0;
}
inline bool operator!=(const CString& a, const CString& b)
{
    return !(a == b);
}
inline bool operator!=(const CString& a, const char* b)
{
    return !(a == b);
}
inline bool operator!=(const char* a, const CString& b)
{
    return !(a == b);
}
inline bool operator<(const CString& a, const CString& b)
{
    return a.Compare(b) < 0;
}
inline bool operator<(const CString& a, const char* b)
{
    return a.Compare(b) < 0;
}
inline bool operator<(const char* a, const CString& b)
{
    return b.Compare(a) > 0;
}
inline bool operator>(const CString& a, const CString& b)
{
    return a.Compare(b) > 0;
}
inline bool operator>(const CString& a, const char* b)
{
    return a.Compare(b) > 0;
}
inline bool operator>(const char* a, const CString& b)
{
    return b.Compare(a) < 0;
}
inline bool operator<=(const CString& a, const CString& b)
{
    return a.Compare(b) <= 0;
}
inline bool operator<=(const CString& a, const char* b)
{
    return a.Compare(b) <= 0;
}
inline bool operator<=(const char* a, const CString& b)
{
    return b.Compare(a) >= 0;
}
inline bool operator>=(const CString& a, const CString& b)
{
    return a.Compare(b) >= 0;
}
inline bool operator>=(const CString& a, const char* b)
{
    return a.Compare(b) >= 0;
}
inline bool operator>=(const char* a, const CString& b)
{
    return b.Compare(a) <= 0;
}
