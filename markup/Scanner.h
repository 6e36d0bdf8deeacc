// The element parser's fast path over the plain tags that make up nearly
// every document. It is exact: where it answers, the answer is the one the
// general scanner (TokenPos::ScanNode) gives; every other tag is left to that
// scanner. Kept in a header of its own so that tests can hold the two side by
// side.
#pragma once

#include "markup/Tables.h"

namespace torvane::markup
{

inline unsigned char ByteAt(const char* text, int p)
{
    return static_cast<unsigned char>(text[p]);
}

enum { kNotPlain = -3 }; // the tag is left to ScanNode

// The parser's fast path for the tags that make up nearly every document: an
// end tag, or a start tag whose attributes all have quoted values. It reads the
// tag at token.nScanPos (a "<") and leaves token and node exactly as ScanNode
// would, returning 1 or 0; any other form, and any tag that the text ends in,
// gives kNotPlain and is left to ScanNode, which reports what is wrong.
template <typename Token, typename Node>
TORVANE_MARKUP_INLINE int ScanPlainTag(Token& token, Node& node, int nSelfClosed)
{
    const char* const text = token.pText;
    const int nStart = token.nScanPos;
    int p = nStart + 1;
    if (text[p] == '/') {
        const int nName = p + 1;
        p = nName;
        while (!(ClassOf(ByteAt(text, p)) & kTagNameEnd))
            ++p;
        const int nNameEnd = p;
        if (text[p] != '>')
            p = static_cast<int>(FindByteOrEnd(text + p, '>') - text);
        if (!text[p])
            return kNotPlain;
        token.nTokStart = nName;
        token.nTokEnd = nNameEnd - 1;
        token.nScanPos = p + 1;
        node.nNodeStart = nStart;
        node.nNodeLength = p + 1 - nStart;
        node.nNodeFlags = 0;
        node.nType = 0;
        return 0;
    }
    if (!(ClassOf(ByteAt(text, p)) & kNameStart))
        return kNotPlain;
    const int nName = p++;
    while (!(ClassOf(ByteAt(text, p)) & kTagNameEnd))
        ++p;
    const int nNameEnd = p;
    // The byte before the current one as the scanner tracks it: 0 right after
    // the name, ' ' for any white space, a quote after a value, 'n' after a name.
    unsigned char prev = 0;
    int nFlags = 0;
    for (;;) {
        const unsigned char c = ByteAt(text, p);
        if (c == '>')
            break;
        if (IsSpace(c)) {
            do
                ++p;
            while (IsSpace(ByteAt(text, p)));
            prev = ' ';
            continue;
        }
        if (c == '/') {
            // «/>» ends itself after the name, white space or a quote; after a
            // name it may be the end of an unquoted value.
            if (text[p + 1] != '>' || (prev && prev != ' ' && prev != '"' && prev != '\''))
                return kNotPlain;
            nFlags = nSelfClosed;
            ++p;
            break;
        }
        if (ClassOf(c) & kTagStop)
            return kNotPlain;
        // An attribute name, then "=" and a quoted value, or no value at all.
        do
            ++p;
        while (!(ClassOf(ByteAt(text, p)) & kAttribNameEnd));
        int e = p;
        while (IsSpace(ByteAt(text, e)))
            ++e;
        if (text[e] != '=') {
            prev = 'n';
            continue;
        }
        ++e;
        while (IsSpace(ByteAt(text, e)))
            ++e;
        const char q = text[e];
        if (q != '"' && q != '\'')
            return kNotPlain;
        const char* pEnd = FindByteOrEnd(text + e + 1, q);
        if (!*pEnd)
            return kNotPlain;
        p = static_cast<int>(pEnd - text) + 1;
        prev = static_cast<unsigned char>(q);
    }
    token.nTokStart = nName;
    token.nTokEnd = nNameEnd - 1;
    token.nScanPos = p + 1;
    node.nNodeStart = nStart;
    node.nNodeLength = p + 1 - nStart;
    node.nNodeFlags = nFlags;
    node.nType = 1;
    return 1;
}

// Text and white space, which the parser passes over: on to the next "<" or
// the end of the text. The line breaks and indentation between tags are
// cheaper to step over here than with a library call.
inline int SkipToTag(const char* text, int p)
{
    while (IsSpace(ByteAt(text, p)))
        ++p;
    if (text[p] == '<' || !text[p])
        return p;
    return static_cast<int>(FindByteOrEnd(text + p, '<') - text);
}

// Scans from pos up to the first byte of the class (or the end), stepping over
// the characters of a double-byte ANSI code page whole.
inline int ScanToClass(const char* pText, int nPos, unsigned char cls)
{
    const unsigned char* lead = nullptr;
    for (;;) {
        const auto c = static_cast<unsigned char>(pText[nPos]);
        if (ClassOf(c) & cls)
            return nPos;
        // Lead bytes lie above 0x7F: ASCII needs no look-up.
        if (c < 0x80) {
            ++nPos;
            continue;
        }
        if (!lead)
            lead = LeadBytes();
        nPos += lead[c] && pText[nPos + 1] ? 2 : 1;
    }
}

// SkipSpace for the scanner's own loops, where a call per token shows.
template <typename Token> inline bool SkipSpaceInline(Token& token)
{
    const char* const text = token.pText;
    int p = token.nScanPos;
    while (IsSpace(ByteAt(text, p)))
        ++p;
    token.nScanPos = p;
    token.nTokStart = p;
    token.nTokEnd = p - 1;
    return text[p] != '\0';
}

// SeekAttrib's scan, token by token (see TokenPos::SeekAttrib).
template <typename Token> bool SeekAttribScan(Token& t, const char* szName, int n)
{
    int nPrevScanPos = t.nScanPos;
    int nAttrib = -1;
    int nFoundStart = 0;
    int nFoundEnd = -1;
    bool bFound = false;
    bool bValueMark = false;
    if (!SkipSpaceInline(t))
        return false;
    for (;;) {
        const char c = t.pText[t.nScanPos];
        bool bQuoted = false;
        if (c == '"' || c == '\'') {
            bQuoted = true;
            t.nTokStart = t.nScanPos + 1;
            const char* pEnd = FindByteOrEnd(t.pText + t.nTokStart, c);
            t.nTokEnd = static_cast<int>(pEnd - t.pText) - 1;
            t.nScanPos = *pEnd ? t.nTokEnd + 2 : t.nTokEnd + 1;
            t.nTokFlags |= 0x8000;
        } else {
            t.nTokStart = t.nScanPos;
            t.nScanPos = ScanToClass(t.pText, t.nScanPos, bValueMark ? kValueDelim : kAttribDelim);
            if (t.nScanPos == t.nTokStart)
                ++t.nScanPos;
            t.nTokEnd = t.nScanPos - 1;
            t.nTokFlags &= ~0x8000u;
        }
        if (!bQuoted && !bValueMark) {
            if (c == '=') {
                bValueMark = true;
            } else if (c == '>' || c == '/' || c == '?') {
                t.nScanPos = nPrevScanPos;
                break;
            } else {
                if (bFound) {
                    // The attribute found had no value: its name stands for it.
                    t.nTokStart = nFoundStart;
                    t.nTokEnd = nFoundEnd;
                    return true;
                }
                if (nAttrib != -1) {
                    if (!szName && nAttrib == n)
                        return true;
                    if (szName && t.NameEquals(szName)) {
                        bFound = true;
                        nFoundStart = t.nTokStart;
                        nFoundEnd = t.nTokEnd;
                    }
                }
                ++nAttrib;
            }
        } else {
            if (bFound) {
                if (!bValueMark) {
                    t.nTokStart = nFoundStart;
                    t.nTokEnd = nFoundEnd;
                    t.nTokFlags &= ~0x8000u;
                }
                return true;
            }
            bValueMark = false;
        }
        nPrevScanPos = t.nScanPos;
        if (!SkipSpaceInline(t))
            break;
    }
    if (bFound) {
        t.nTokStart = nFoundStart;
        t.nTokEnd = nFoundEnd;
        t.nTokFlags &= ~0x8000u;
        return true;
    }
    return false;
}

// SeekAttrib's fast path when a name is sought in a plain start tag or
// instruction: names of ASCII bytes, each attribute with "=" and a quoted
// value, or a name alone. Where it answers (1 found, 0 not found) the cursor is
// left as SeekAttribScan leaves it; anything else gives kNotPlain and leaves
// the cursor untouched.
template <typename Token> TORVANE_MARKUP_INLINE int SeekAttribPlain(Token& token, const char* szName)
{
    const char* const text = token.pText;
    int p = token.nScanPos;
    if (!(ClassOf(ByteAt(text, p)) & kNameStart))
        return kNotPlain;
    // The tag name (or instruction target), read as an attribute token is.
    while (!(ClassOf(ByteAt(text, p)) & kAttribDelim)) {
        if (ByteAt(text, p) >= 0x80)
            return kNotPlain;
        ++p;
    }
    int nPrev = p; // where the cursor stands after the last token
    const unsigned nFlags = token.nTokFlags;
    for (;;) {
        while (IsSpace(ByteAt(text, p)))
            ++p;
        const unsigned char c = ByteAt(text, p);
        if (c == '>' || c == '/' || c == '?') {
            token.nTokStart = p;
            token.nTokEnd = p;
            token.nTokFlags = nFlags & ~0x8000u;
            token.nScanPos = nPrev;
            return 0;
        }
        if (ClassOf(c) & kAttribDelim || c == '"' || c == '\'')
            return kNotPlain; // the end of the text, a stray "=" or quote
        const int nName = p;
        while (!(ClassOf(ByteAt(text, p)) & kAttribDelim)) {
            if (ByteAt(text, p) >= 0x80 || text[p] == '"' || text[p] == '\'')
                return kNotPlain;
            ++p;
        }
        token.nTokStart = nName;
        token.nTokEnd = p - 1;
        token.nTokFlags = nFlags & ~0x8000u;
        const bool bFound = token.NameEquals(szName);
        int e = p;
        while (IsSpace(ByteAt(text, e)))
            ++e;
        if (text[e] != '=') {
            if (bFound)
                return kNotPlain; // found without a value
            nPrev = p;
            continue;
        }
        ++e;
        while (IsSpace(ByteAt(text, e)))
            ++e;
        const char q = text[e];
        if (q != '"' && q != '\'')
            return kNotPlain;
        const char* pEnd = FindByteOrEnd(text + e + 1, q);
        if (!*pEnd)
            return kNotPlain;
        p = static_cast<int>(pEnd - text) + 1;
        if (bFound) {
            token.nTokStart = e + 1;
            token.nTokEnd = p - 2;
            token.nTokFlags = nFlags | 0x8000u;
            token.nScanPos = p;
            return 1;
        }
        nPrev = p;
    }
}

} // namespace torvane::markup
