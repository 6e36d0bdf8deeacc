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
#if defined(__GNUC__)
#define TORVANE_MARKUP_INLINE inline __attribute__((always_inline))
#else
#define TORVANE_MARKUP_INLINE inline
#endif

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

} // namespace torvane::markup
