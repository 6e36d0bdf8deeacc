// CPPHtmlRenderer: style records, the class-style sheet, declarations and
// lengths.
#include <ctype.h>
#include <limits.h>

#include "html/Internal.h"

using namespace torvane_html;

namespace
{

// Each rule ends with a carriage return and a line feed.
const char kDefaultCssStyles[] = "body {font-size: 10pt; color:black; font-family:Verdana}\r\n"
                                 "p {font-size: 10pt; color:black; font-family:Verdana; font-weight:bold}\r\n"
                                 "h1 {font-size: 14pt; color:black; font-family:Verdana; font-weight:bold}\r\n"
                                 "h2 {font-size: 13pt; color:#ff9900; font-family:Verdana; font-weight:bold}\r\n"
                                 "h3 {font-size: 12pt; color:#ff9900; font-family:Arial; font-weight:bold}\r\n"
                                 "h4 {font-size: 10pt; color:black; font-family:Verdana; font-weight:bold}\r\n"
                                 "h5 {font-size: 9pt; color:#ff9900; font-family:Verdana; font-weight:bold}\r\n"
                                 "h6 {font-size: 65%; color:#626262; font-family:Verdana; font-weight:normal}\r\n"
                                 "pre {font-size: 9pt; font-family:\"Courier\"; background-color:#fbedbb}\r\n"
                                 "code {color:#990000; font-family:Arial}\r\n"
                                 "a:link {text-decoration:none; color:blue}\r\n"
                                 "a:hover {text-decoration:underline; color:blue}\r\n"
                                 "sub {font-size:65%; vertical-align:bottom}\r\n"
                                 "sup {font-size:65%; vertical-align:top}\r\n"
                                 "big {font-size:125%}\r\n"
                                 "small {font-size:75%}\r\n"
                                 ".cpp-comment {color:green; font-style:italic}\r\n";

// HTML font sizes 1 ... 7
const int kSizeTable[7] = { 8, 10, 12, 14, 18, 24, 36 };

// Saturates a 64-bit intermediate into int range: 3000000000 becomes INT_MAX.
int ClampToInt(long long v)
{
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

} // namespace

namespace torvane_html
{

// Returns the first index at or after pos (a negative pos counts as 0) holding any character of
// chars, or -1. The '\0' test is needed because strchr would match the terminator of chars.
int FindAnyOf(const CString& text, const char* chars, int pos)
{
    for (int i = pos < 0 ? 0 : pos; i < text.GetLength(); ++i)
        if (text[i] != '\0' && strchr(chars, text[i]))
            return i;
    return -1;
}

// Returns the first index at or after pos that IsNameStart accepts, or -1.
int FindNameStart(const CString& text, int pos)
{
    for (int i = pos < 0 ? 0 : pos; i < text.GetLength(); ++i)
        if (IsNameStart(text[i]))
            return i;
    return -1;
}

// Skips whitespace, takes a sign only when bSigned, then reads digits up to the first non-digit,
// so trailing units are ignored. "-12px" gives -12 when signed and 0 when unsigned.
int LeadingDecimal(const char* text, bool bSigned)
{
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (bSigned && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    long long v = 0;
    for (; IsDigit(*p); ++p)
        if (v <= INT_MAX)
            v = v * 10 + (*p - '0');
    return ClampToInt(negative ? -v : v);
}

// Reads an unsigned number with strtoul's base rules: "0x1F" is 31, "010" is octal 8, and anything
// else is decimal. A "0x" with no hex digit after it is read as octal and stops at the x, giving
// 0.
DWORD CNumber(const char* text)
{
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    unsigned base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && isxdigit(static_cast<unsigned char>(p[2]))) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    unsigned long long v = 0;
    bool overflow = false;
    for (;; ++p) {
        unsigned digit;
        if (IsDigit(*p))
            digit = static_cast<unsigned>(*p - '0');
        else if (*p >= 'a' && *p <= 'f')
            digit = static_cast<unsigned>(*p - 'a' + 10);
        else if (*p >= 'A' && *p <= 'F')
            digit = static_cast<unsigned>(*p - 'A' + 10);
        else
            break;
        // A digit or letter outside the base ends the number, so "09" reads as 0 and "12ab" reads
        // as 12.
        if (digit >= base)
            break;
        v = v * base + digit;
        // Capping v at the 32-bit maximum keeps v * base + digit from overflowing 64 bits on long
        // inputs.
        if (v > 0xFFFFFFFFull) {
            overflow = true;
            v = 0xFFFFFFFFull;
        }
    }
    // As the 32-bit strtoul: out of range gives the largest value, a minus
    // sign negates modulo 2^32.
    if (overflow)
        return 0xFFFFFFFFu;
    DWORD result = static_cast<DWORD>(v);
    return negative ? static_cast<DWORD>(0u - result) : result;
}

// This and the keyword readers below share one rule: an empty value gives the initial keyword's
// result, and an unknown keyword returns current unchanged.
int AlignKeyword(const CString& value, int current)
{
    if (value.IsEmpty() || value == "left")
        return ALIGN_LEFT;
    if (value == "center")
        return ALIGN_CENTER;
    if (value == "right")
        return ALIGN_RIGHT;
    return current;
}

int VAlignKeyword(const CString& value, int current)
{
    if (value.IsEmpty() || value == "baseline")
        return VALIGN_BASELINE;
    // "vcenter" is accepted as a synonym of "middle".
    if (value == "middle" || value == "vcenter")
        return VALIGN_MIDDLE;
    if (value == "top")
        return VALIGN_TOP;
    if (value == "bottom")
        return VALIGN_BOTTOM;
    return current;
}

int BorderStyleKeyword(const CString& value, int current)
{
    if (value.IsEmpty() || value == "none")
        return PPBORDER_NONE;
    if (value == "solid")
        return PPBORDER_SOLID;
    if (value == "dotted")
        return PPBORDER_DOTTED;
    if (value == "dashed")
        return PPBORDER_DASHED;
    if (value == "double")
        return PPBORDER_DOUBLE;
    return current;
}

int FontStyleKeyword(const CString& value, int current)
{
    if (value.IsEmpty() || value == "normal")
        return 0;
    if (value == "italic" || value == "oblique")
        return 1;
    return current;
}

// There is no current value to fall back on here. Unknown text is read as a number, so "600" gives
// 600 and "heavy" gives 0.
int WeightKeyword(const CString& value)
{
    if (value.IsEmpty() || value == "normal")
        return 400;
    if (value == "bold")
        return 700;
    if (value == "bolder")
        return 900;
    if (value == "lighter")
        return 100;
    return LeadingDecimal(value, false);
}

} // namespace torvane_html

// --- style records -------------------------------------------------------------------

void CPPHtmlRenderer::ResetStyle(PPHTML_STYLE& style)
{
    // Width and height survive the reset; every other field returns to its default-constructed
    // value.
    const int width = style.nWidth;
    const int height = style.nHeight;
    style = PPHTML_STYLE();
    style.nWidth = width;
    style.nHeight = height;
}

// --- the style sheet ------------------------------------------------------------------

void CPPHtmlRenderer::SetCssStyles(const char* text)
{
    // The map is cleared before parsing, so a new sheet replaces every earlier rule, including
    // those added through SetTextStyle.
    m_mapClassStyles.clear();
    // Null restores the built-in sheet, which calls back here with non-null text.
    if (!text) {
        SetDefaultCssStyles();
        return;
    }
    // The sheet is kept exactly as given so that GetCssStyles can return it unparsed.
    m_strCssStyles = text;
    const CString& css = m_strCssStyles;
    int pos = 0;
    while (pos < css.GetLength()) {
        pos = FindNameStart(css, pos);
        if (pos < 0)
            break;
        // A selector runs from its first name character to the first space or '{', and its
        // declarations lie between that '{' and the next '}'. For example, "h1 {font-size: 14pt}"
        // stores "h1" mapped to "font-size: 14pt".
        const int end = FindAnyOf(css, " {", pos);
        if (end < 0)
            break;
        const int open = css.Find('{', end);
        // Any missing delimiter stops parsing, and the rules already read stay in the map.
        if (open < 0)
            break;
        const int close = css.Find('}', open + 1);
        if (close < 0)
            break;
        // An empty body such as "p {}" stores nothing, and a repeated selector overwrites the
        // earlier rule.
        if (close > open + 1)
            SetTextStyle(css.Mid(pos, end - pos), css.Mid(open + 1, close - open - 1));
        pos = close + 1;
    }
}

void CPPHtmlRenderer::SetCssStyles(DWORD dwIdString, const char* pszDll)
{
    // A failed load yields an empty string rather than null, so the map ends up empty instead of
    // falling back to the defaults.
    const CString text = pszDll ? LoadDllString(dwIdString, pszDll) : LoadResourceString(dwIdString);
    SetCssStyles(text.GetString());
}

const char* CPPHtmlRenderer::GetCssStyles()
{
    // The pointer stays valid only until the next SetCssStyles replaces the stored text.
    return m_strCssStyles;
}

void CPPHtmlRenderer::SetTextStyle(const char* name, const char* declarations)
{
    if (!name)
        return;
    CString key(name);
    // Keys are lowercased here and in ApplyClassStyle, so lookups ignore case. Null declarations
    // are stored as an empty rule.
    key.MakeLower();
    m_mapClassStyles[key] = declarations ? declarations : "";
}

void CPPHtmlRenderer::SetDefaultCssStyles()
{
    SetCssStyles(kDefaultCssStyles);
}

void CPPHtmlRenderer::ApplyClassStyle(const CString& name, PPHTML_STYLE& style)
{
    CString key(name);
    key.MakeLower();
    // An unknown name leaves style untouched.
    auto found = m_mapClassStyles.find(key);
    if (found != m_mapClassStyles.end())
        ApplyCssDeclarations(found->second, style);
}

// --- declarations ----------------------------------------------------------------------

void CPPHtmlRenderer::ApplyCssDeclarations(const CString& declarations, PPHTML_STYLE& style)
{
    CString text(declarations);
    // The whole text is lowercased, values included, so a quoted font family is also stored in
    // lower case.
    text.MakeLower();
    const int length = text.GetLength();
    int pos = 0;
    while (pos < length) {
        pos = FindNameStart(text, pos);
        if (pos < 0)
            break;
        // The property name ends at the first space or ':'. A name followed by neither stops the
        // loop.
        const int end = FindAnyOf(text, " :", pos);
        if (end < 0)
            break;
        const CString property = text.Mid(pos, end - pos);
        pos = end;
        while (pos < length && text[pos] == ' ')
            ++pos;
        CString value;
        // A property without a colon keeps an empty value, which most branches below treat as
        // their reset keyword; for example, font-weight becomes 400.
        if (pos < length && text[pos] == ':') {
            ++pos;
            while (pos < length && (text[pos] == ' ' || text[pos] == ';'))
                ++pos;
            // A quoted value runs to the next quote and may contain ';'. An unclosed quote ends
            // the scan, leaving the value empty.
            if (pos < length && text[pos] == '"') {
                const int close = text.Find('"', pos + 1);
                if (close < 0) {
                    pos = length;
                } else {
                    value = text.Mid(pos + 1, close - pos - 1);
                    pos = close + 1;
                }
            } else {
                // An unquoted value runs to the next ';' or to the end of the text.
                int close = text.Find(';', pos);
                if (close < 0)
                    close = length;
                value = text.Mid(pos, close - pos);
                // A value ends at its last non-blank character: "red " and
                // "red\r\n" (a rule written over several lines) name red.
                value.TrimRight(" \t\r\n");
                pos = close;
            }
        }

        // Properties not named below are parsed and then ignored.
        if (property == "font-size") {
            // With the size table, a bare "3" means HTML font size 3, while units and percentages
            // are resolved against the current size.
            style.nFontSize = ParseLength(value, style.nFontSize, TRUE);
        } else if (property == "font-family") {
            if (!value.IsEmpty())
                style.strFamily = value;
        } else if (property == "font-style") {
            style.bItalic = FontStyleKeyword(value, style.bItalic);
        } else if (property == "font-weight") {
            style.nWeight = WeightKeyword(value);
        } else if (property == "text-align") {
            style.nAlign = AlignKeyword(value, style.nAlign);
        } else if (property == "text-transform") {
            if (value.IsEmpty() || value == "none")
                style.nTextTransform = 0;
            else if (value == "uppercase")
                style.nTextTransform = 1;
            else if (value == "lowercase")
                style.nTextTransform = 2;
            else if (value == "capitalize")
                style.nTextTransform = 3;
        } else if (property == "color") {
            style.clrText = ParseColor(value, style.clrText);
        } else if (property == "background-color") {
            // "transparent" only switches the background mode; the stored color is kept for a
            // later opaque value.
            if (value.IsEmpty() || value == "transparent") {
                style.nBackMode = TRANSPARENT;
            } else {
                style.nBackMode = OPAQUE;
                style.clrBack = ParseColor(value, style.clrBack);
            }
        } else if (property == "text-decoration") {
            if (value.IsEmpty())
                value = "none";
            int at = 0;
            // Tokenize sets at to -1 after the last word. Words apply in order, so "none
            // underline" leaves only underline set.
            for (CString word = value.Tokenize(" ,", at); at >= 0; word = value.Tokenize(" ,", at)) {
                if (word == "none")
                    style.bUnderline = style.bStrikeout = style.bOverline = 0;
                else if (word == "underline")
                    style.bUnderline = 1;
                else if (word == "line-through")
                    style.bStrikeout = 1;
                else if (word == "overline")
                    style.bOverline = 1;
            }
        } else if (property == "vertical-align") {
            style.nVAlign = VAlignKeyword(value, style.nVAlign);
        } else if (property == "border-color") {
            // One color sets both border shades; an unparsable value keeps the light shade's color
            // for both.
            style.clrBorderLight = style.clrBorderDark = ParseColor(value, style.clrBorderLight);
        } else if (property == "border-width" || property == "size") {
            // "thin" and "thick" scale the current width: from 4, thin gives 3 and thick gives 5.
            // "medium" keeps the width as it is.
            if (value == "thin")
                style.nBorderWidth = MulDiv(75, style.nBorderWidth, 100);
            else if (value == "thick")
                style.nBorderWidth = MulDiv(125, style.nBorderWidth, 100);
            else if (value != "medium")
                style.nBorderWidth = ParseLength(value, style.nBorderWidth, FALSE);
            // Width and style are kept consistent: zero width turns the border off, and a positive
            // width on a borderless style makes it solid.
            if (style.nBorderWidth == 0)
                style.nBorderStyle = PPBORDER_NONE;
            else if (style.nBorderStyle == PPBORDER_NONE)
                style.nBorderStyle = PPBORDER_SOLID;
        } else if (property == "border-style") {
            style.nBorderStyle = BorderStyleKeyword(value, style.nBorderStyle);
            // Likewise, a visible style on a zero-width border gets width 1.
            if (style.nBorderStyle != PPBORDER_NONE && style.nBorderWidth == 0)
                style.nBorderWidth = 1;
        } else if (property == "margin") {
            style.nCellPadding = ParseLength(value, style.nCellPadding, FALSE);
        } else if (property == "padding") {
            style.nCellSpacing = ParseLength(value, style.nCellSpacing, FALSE);
        }
    }
}

// --- lengths -----------------------------------------------------------------------------

int CPPHtmlRenderer::ParseLength(const CString& value, int current, BOOL bSizeTable)
{
    // An empty value keeps current.
    if (value.IsEmpty())
        return current;
    int length = value.GetLength();
    const char* text = value;
    // A trailing '%' scales current, so 65% of 20 gives 13.
    if (text[length - 1] == '%')
        return MulDiv(current, LeadingDecimal(text, true), 100);
    if (*text == '+' || *text == '-') {
        ++text;
        --length;
    }
    const long long n = LeadingDecimal(text, false);
    if (length >= 2) {
        // The unit is the last two characters, so a one-character value never has one.
        const CString unit(text + length - 2, 2);
        if (unit == "px")
            return static_cast<int>(n);
        const bool ex = unit == "ex", em = unit == "em";
        const bool physical = unit == "in" || unit == "cm" || unit == "mm" || unit == "pt" || unit == "pc";
        if (ex || em || physical) {
            // The DC of the pass; outside a pass, the screen's.
            HDC hdc = m_hDC ? m_hDC : GetDC(nullptr);
            long long result = 0;
            if (ex || em) {
                // em and ex multiply by a height measured from the font currently selected in that
                // DC.
                result = n * TextUnitHeight(hdc, ex);
            } else {
                // Physical units start from dots per inch. For example, "10pt" at 96 dpi gives 960
                // / 72 = 13, truncated. pc divides by 6, and cm and mm scale the per-inch value
                // down.
                const long long v = n * GetDeviceCaps(hdc, LOGPIXELSY);
                if (unit == "in")
                    result = v;
                else if (unit == "cm")
                    result = static_cast<long long>(static_cast<double>(v) * 0.39370078740157477);
                else if (unit == "mm")
                    result = static_cast<long long>(static_cast<double>(v) * 0.03937007874015748);
                else if (unit == "pt")
                    result = v / 72;
                else
                    result = v / 6;
            }
            if (!m_hDC)
                ReleaseDC(nullptr, hdc);
            return ClampToInt(result);
        }
    }
    // Without a recognised unit the text is read by CNumber, so "12" gives 12 and "0x10" gives 16.
    const int result = static_cast<int>(CNumber(text));
    // Only callers passing bSizeTable map 1 to 7 through the size table, so "3" becomes 12.
    if (bSizeTable && result >= 1 && result <= 7)
        return kSizeTable[result - 1];
    return result;
}
