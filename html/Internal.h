// Helpers shared by the renderer's sources: the small scanners of the style
// and markup languages.
#pragma once

#include <torvane/PPHtmlRenderer.h>

namespace torvane_html
{

// Horizontal and vertical alignments of a style record
enum { ALIGN_LEFT = 0, ALIGN_CENTER = 1, ALIGN_RIGHT = 2, ALIGN_JUSTIFY = 3 };
enum { VALIGN_TOP = 0, VALIGN_MIDDLE = 1, VALIGN_BOTTOM = 2, VALIGN_BASELINE = 3 };

inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Where a name starts in the style and attribute languages: an ASCII letter,
// a digit or '.'.
inline bool IsNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '.';
}

// The first position at or after pos holding one of the characters; -1
// when none.
int FindAnyOf(const CString& text, const char* chars, int pos);

// The first position at or after pos where a name starts; -1 when none.
int FindNameStart(const CString& text, int pos);

// The leading decimal number of text, with an optional sign when bSigned
// (0 when there is none); saturates at the int range.
int LeadingDecimal(const char* text, bool bSigned);

// The text read as an unsigned C-style number (decimal, "0x" hexadecimal,
// leading "0" octal; 0 when it is none), as a 32-bit value.
DWORD CNumber(const char* text);

// Keyword tables shared by declarations and attributes; each returns
// current for a keyword it does not know.
int AlignKeyword(const CString& value, int current);
int VAlignKeyword(const CString& value, int current);
int BorderStyleKeyword(const CString& value, int current);
int FontStyleKeyword(const CString& value, int current);
int WeightKeyword(const CString& value);

// The height that "em" (the font's text-metric height) or "ex" (the height
// of "x") stands for in the font selected into the DC.
int TextUnitHeight(HDC hdc, bool bExHeight);

} // namespace torvane_html
