// CPPHtmlRenderer: the entity and tag tables, preparing the text, the
// tokenizer and attribute reader, and the style tags with their stack.
#include <algorithm>

#include "html/Internal.h"

using namespace torvane_html;

namespace
{

// A character in the ANSI code page, or "" when the code page lacks it.
// The conversion gives the code page's default character (or a near
// likeness) for a character it cannot hold, which does not read back as the
// character, so only a round trip tells.
CString InAnsiCodePage(WCHAR c)
{
    const WCHAR wide[1] = { c };
    char bytes[8];
    // Eight bytes hold the longest sequence a single character can take in a multi-byte ANSI code
    // page.
    const int n = WideCharToMultiByte(CP_ACP, 0, wide, 1, bytes, sizeof bytes, nullptr, nullptr);
    if (n > 0) {
        WCHAR back[2] = { 0, 0 };
        // The round trip has to give exactly one wide character, equal to c.
        if (MultiByteToWideChar(CP_ACP, 0, bytes, n, back, 2) == 1 && back[0] == c)
            return CString(bytes, n);
    }
    return CString();
}

// The entities that are no ASCII characters: the character, a likeness to
// try when the code page lacks it (0: none) and plain text for when it
// lacks both.
struct CharacterEntity {
    const char* name;
    WCHAR character;
    WCHAR likeness;
    const char* text;
};

const CharacterEntity kCharacterEntities[] = {
    { "&bull;", 0x2022, 0x00B7, "*" }, // or the middle dot
    { "&copy;", 0x00A9, 0, "(c)" },
    { "&euro;", 0x20AC, 0, "EUR" },
    { "&iquest;", 0x00BF, 0, "?" },
    { "&para;", 0x00B6, 0, "P" },
    { "&pound;", 0x00A3, 0xFFE1, "GBP" }, // or the full-width pound sign
    { "&reg;", 0x00AE, 0, "(R)" },
    { "&trade;", 0x2122, 0, "TM" },
};

} // namespace

// --- tables ------------------------------------------------------------------------------

void CPPHtmlRenderer::FillEntityTable()
{
    m_mapEntities["&amp;"] = "&";
    m_mapEntities["&gt;"] = ">";
    // The tokenizer reads "<<" as one literal '<'.
    m_mapEntities["&lt;"] = "<<";
    // A non-breaking space becomes a plain space, so it counts for justification and may be a wrap
    // point.
    m_mapEntities["&nbsp;"] = " ";
    m_mapEntities["&quot;"] = "\"";
    // The others are characters of the ANSI code page, which a process
    // fixes at its first use.
    for (const CharacterEntity& entity : kCharacterEntities) {
        CString bytes = InAnsiCodePage(entity.character);
        if (bytes.IsEmpty() && entity.likeness)
            bytes = InAnsiCodePage(entity.likeness);
        // Each entity resolves to the character itself, then to its likeness, and last to its
        // text; in a code page without ©, "&copy;" gives "(c)".
        m_mapEntities[entity.name] = bytes.IsEmpty() ? CString(entity.text) : bytes;
    }
}

void CPPHtmlRenderer::FillTagTable()
{
    struct Row {
        const char* name;
        int id;
        const char* style;
    };
    // Tags with the same style name close each other's levels, because PopStyle compares names.
    // For example, "<i>x</em>" ends the italic.
    static const Row rows[] = {
        { "b", TAG_BOLD, "bold" },
        { "i", TAG_ITALIC, "italic" },
        { "em", TAG_ITALIC, "italic" },
        { "u", TAG_UNDERLINE, "underline" },
        { "s", TAG_STRIKEOUT, "strikeout" },
        { "strike", TAG_STRIKEOUT, "strikeout" },
        { "font", TAG_FONT, "font" },
        { "hr", TAG_HLINE, "" },
        { "br", TAG_NEWLINE, "" },
        { "\n", TAG_NEWLINE, "" },
        { "t", TAG_TABULATION, "" },
        { "\t", TAG_TABULATION, "" },
        { "left", TAG_LEFT, "left" },
        { "center", TAG_CENTER, "center" },
        { "right", TAG_RIGHT, "right" },
        { "justify", TAG_JUSTIFY, "justify" },
        { "baseline", TAG_BASELINE, "baseline" },
        { "top", TAG_TOP, "top" },
        { "vcenter", TAG_VCENTER, "vcenter" },
        { "middle", TAG_VCENTER, "vcenter" },
        // Shares its style name with vcenter, so each closes the other.
        { "bottom", TAG_BOTTOM, "vcenter" },
        { "bmp", TAG_BITMAP, "" },
        { "icon", TAG_ICON, "" },
        { "ilst", TAG_IMAGELIST, "" },
        { "string", TAG_STRING, "" },
        { "body", TAG_CLASS, "body" },
        { "h1", TAG_CLASS, "h1" },
        { "h2", TAG_CLASS, "h2" },
        { "h3", TAG_CLASS, "h3" },
        { "h4", TAG_CLASS, "h4" },
        { "h5", TAG_CLASS, "h5" },
        { "h6", TAG_CLASS, "h6" },
        { "code", TAG_CLASS, "code" },
        { "pre", TAG_CLASS, "pre" },
        { "big", TAG_CLASS, "big" },
        { "small", TAG_CLASS, "small" },
        { "sub", TAG_CLASS, "sub" },
        { "sup", TAG_CLASS, "sup" },
        { "span", TAG_SPAN, "span" },
        { "a", TAG_HYPERLINK, "link" },
    };
    // The assertion fails the build if the table's row count changes without this line being
    // updated.
    static_assert(sizeof(rows) / sizeof(rows[0]) == 40, "40 tag names");
    for (const Row& row : rows)
        m_mapTags[row.name] = PPHTML_TAG { row.id, row.style };
}

// --- the text ------------------------------------------------------------------------------

void CPPHtmlRenderer::PrepareText()
{
    // In key order, so "&amp;lt;" becomes "&lt;" and then "<<".
    for (const auto& entity : m_mapEntities)
        m_strText.Replace(entity.first, entity.second);
    // Carriage returns are always dropped. Newlines and tabs then either become tags or are
    // dropped too.
    m_strText.Remove('\r');
    if (m_nEnableEscapes) {
        m_strText.Replace("\n", "<br>");
        m_strText.Replace("\t", "<t>");
    } else {
        m_strText.Remove('\n');
        m_strText.Remove('\t');
    }
}

BOOL CPPHtmlRenderer::ReadToken(const CString& text, int& pos, CString& run, CString& tag)
{
    run.Empty();
    tag.Empty();
    const int length = text.GetLength();
    if (pos >= length) {
        pos = length;
        return FALSE;
    }
    const int open = text.Find('<', pos);
    if (open < 0) {
        run = text.Mid(pos);
        pos = length;
        return FALSE;
    }
    run = text.Mid(pos, open - pos);
    // "<<" or a '<' at the very end is added to the run as a literal '<'. "a<<b" gives the run
    // "a<" and resumes at 'b'.
    if (open + 1 >= length || text[open + 1] == '<') {
        run += '<';
        pos = open + 2 < length ? open + 2 : length;
        return FALSE;
    }
    const int close = text.Find('>', open + 1);
    if (close < 0 || close == open + 1) {
        // The '<' is dropped; what follows it reads as text.
        pos = open + 1;
        return FALSE;
    }
    // The tag is kept without its brackets, for example "font color=red".
    tag = text.Mid(open + 1, close - open - 1);
    pos = close + 1;
    return TRUE;
}

void CPPHtmlRenderer::SplitTag(const CString& tag, CString& name, CString& attributes, BOOL& bClosing)
{
    // The name ends at the first space or '='. "br=2" gives the name "br" and the attributes "=2".
    const int end = FindAnyOf(tag, " =", 0);
    if (end < 0) {
        name = tag;
        attributes.Empty();
    } else {
        name = tag.Left(end);
        attributes = tag.Mid(end);
        attributes.TrimLeft(' ');
    }
    bClosing = !name.IsEmpty() && name[0] == '/';
    if (bClosing)
        name = name.Mid(1);
}

BOOL CPPHtmlRenderer::ReadAttribute(const CString& attributes, int& pos, CString& name, CString& value)
{
    name.Empty();
    value.Empty();
    const int length = attributes.GetLength();
    // Characters that cannot start a name, such as quotes, are skipped.
    pos = FindNameStart(attributes, pos);
    if (pos < 0) {
        pos = length;
        return FALSE;
    }
    int end = FindAnyOf(attributes, " =", pos);
    if (end < 0)
        end = length;
    name = attributes.Mid(pos, end - pos);
    pos = end;
    while (pos < length && attributes[pos] == ' ')
        ++pos;
    // An attribute without '=' is returned with an empty value.
    if (pos >= length || attributes[pos] != '=')
        return TRUE;
    while (pos < length && (attributes[pos] == ' ' || attributes[pos] == '='))
        ++pos;
    // A quoted value may hold spaces, and an unclosed quote runs to the end. For face = "Arial
    // Black" size=12 the reader yields face with Arial Black, then size with 12.
    if (pos < length && (attributes[pos] == '"' || attributes[pos] == '\'')) {
        const char quote = attributes[pos++];
        int close = attributes.Find(quote, pos);
        if (close < 0)
            close = length;
        value = attributes.Mid(pos, close - pos);
        pos = close < length ? close + 1 : length;
    } else {
        int close = attributes.Find(' ', pos);
        if (close < 0)
            close = length;
        value = attributes.Mid(pos, close - pos);
        pos = close;
    }
    return TRUE;
}

int CPPHtmlRenderer::ParseCount(const CString& attributes)
{
    // The count stands right after the name: "br=2" leaves "=2".
    return ParseLength(attributes.Mid(1), 1, FALSE);
}

// --- tags ----------------------------------------------------------------------------------

void CPPHtmlRenderer::PushStyle()
{
    // The pushed copy carries the style name ProcessTag set for the opening tag, and PopStyle
    // matches against that name.
    m_arrStack.push_back(m_style);
}

BOOL CPPHtmlRenderer::PopStyle()
{
    BOOL bPopped = FALSE;
    // Only the innermost level can be closed; in "<b><i></b>", the "</b>" changes nothing.
    if (!m_arrStack.empty() && m_arrStack.back().strName == m_style.strName) {
        m_style = m_arrStack.back();
        m_arrStack.pop_back();
        bPopped = TRUE;
    }
    // The name is cleared in either case, so it does not carry over into the next tag.
    m_style.strName.Empty();
    return bPopped;
}

void CPPHtmlRenderer::ProcessTag(const CString& tag)
{
    CString name, attributes;
    BOOL bClosing = FALSE;
    SplitTag(tag, name, attributes, bClosing);
    // Clearing here means an unknown tag, ignored below, leaves no name behind.
    m_style.strName.Empty();
    const auto found = m_mapTags.find(name);
    if (found == m_mapTags.end())
        return;
    const PPHTML_TAG& entry = found->second;

    if (entry.strStyleName.IsEmpty()) {
        // Layout and image tags; a leading '/' means nothing to them.
        switch (entry.nId) {
        case TAG_HLINE: PlaceRule(attributes); break;
        case TAG_NEWLINE:
            m_line.bStretch = 0;
            // The line broken by a newline is not justified. "<br=2>" moves down two line heights.
            EndLine(ParseCount(attributes));
            break;
        case TAG_TABULATION: PlaceTab(ParseCount(attributes)); break;
        default: break;
        }
        return;
    }

    m_style.strName = entry.strStyleName;
    if (bClosing) {
        // The font is selected again only when a level was actually restored.
        if (PopStyle())
            SelectStyleFont();
        return;
    }
    PushStyle();
    switch (entry.nId) {
    // Bold doubles the weight up to 900, so 400 becomes 800 and a nested bold gives 900.
    case TAG_BOLD: m_style.nWeight = static_cast<int>(std::min(2LL * m_style.nWeight, 900LL)); break;
    // These flags toggle, so a nested "<i>" inside "<i>" turns italic off again.
    case TAG_ITALIC: m_style.bItalic = !m_style.bItalic; break;
    case TAG_UNDERLINE: m_style.bUnderline = !m_style.bUnderline; break;
    case TAG_STRIKEOUT: m_style.bStrikeout = !m_style.bStrikeout; break;
    case TAG_FONT: ApplyFontAttributes(attributes); break;
    case TAG_LEFT: m_style.nAlign = ALIGN_LEFT; break;
    case TAG_CENTER: m_style.nAlign = ALIGN_CENTER; break;
    case TAG_RIGHT: m_style.nAlign = ALIGN_RIGHT; break;
    case TAG_JUSTIFY: m_style.nAlign = ALIGN_JUSTIFY; break;
    case TAG_BASELINE: m_style.nVAlign = VALIGN_BASELINE; break;
    case TAG_TOP: m_style.nVAlign = VALIGN_TOP; break;
    case TAG_VCENTER: m_style.nVAlign = VALIGN_MIDDLE; break;
    case TAG_BOTTOM: m_style.nVAlign = VALIGN_BOTTOM; break;
    case TAG_CLASS: ApplyClassStyle(name, m_style); break;
    case TAG_SPAN: {
        int pos = 0;
        CString attribute, value;
        while (ReadAttribute(attributes, pos, attribute, value))
            if (attribute == "class")
                ApplyClassStyle("." + value, m_style);
        break;
    }
    // A link with neither href nor msg is a message link with empty text. Of several such
    // attributes, the last one wins.
    case TAG_HYPERLINK: {
        m_style.nLinkKind = PPHTML_LINK_MSG;
        m_style.strLinkText.Empty();
        int pos = 0;
        CString attribute, value;
        while (ReadAttribute(attributes, pos, attribute, value)) {
            if (attribute == "href") {
                m_style.nLinkKind = PPHTML_LINK_HREF;
                m_style.strLinkText = value;
            } else if (attribute == "msg") {
                m_style.nLinkKind = PPHTML_LINK_MSG;
                m_style.strLinkText = value;
            }
        }
        ++m_nLinkCounter;
        // m_nLinkCounter counts the links opened in this pass, so the one whose number equals
        // m_nHoverLink gets the hover class.
        ApplyClassStyle(m_nLinkCounter == m_nHoverLink ? "a:hover" : "a:link", m_style);
        break;
    }
    default: break;
    }
    SelectStyleFont();
}

void CPPHtmlRenderer::ApplyFontAttributes(const CString& attributes)
{
    int pos = 0;
    CString name, value;
    while (ReadAttribute(attributes, pos, name, value)) {
        if (name == "face") {
            if (!value.IsEmpty())
                m_style.strFamily = value;
        } else if (name == "size") {
            m_style.nFontSize = ParseLength(value, m_style.nFontSize, TRUE);
        } else if (name == "color") {
            m_style.clrText = ParseColor(value, m_style.clrText);
        } else if (name == "style") {
            ApplyFontStyleLetters(value);
        } else if (name == "weight") {
            m_style.nWeight = WeightKeyword(value);
        } else if (name == "bkgnd") {
            // An empty or "transparent" background leaves the text background unfilled.
            if (value.IsEmpty() || value == "transparent") {
                m_style.nBackMode = TRANSPARENT;
            } else {
                m_style.nBackMode = OPAQUE;
                m_style.clrBack = ParseColor(value, m_style.clrBack);
            }
        }
    }
}

void CPPHtmlRenderer::ApplyFontStyleLetters(const CString& letters)
{
    // A '-' clears only the next known letter, after which letters set again; "b-iu" turns bold
    // on, italic off and underline on. Unknown letters keep a pending '-', so "-xb" turns bold
    // off.
    bool set = true;
    for (int i = 0; i < letters.GetLength(); ++i) {
        switch (letters[i]) {
        case '-': set = false; continue;
        case '+': set = true; continue;
        case 'b': m_style.nWeight = set ? 700 : 400; break;
        case 'i': m_style.bItalic = set; break;
        case 'u': m_style.bUnderline = set; break;
        case 's': m_style.bStrikeout = set; break;
        case 'o': m_style.bOverline = set; break;
        default: continue;
        }
        set = true;
    }
}
