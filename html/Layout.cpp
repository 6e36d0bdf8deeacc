// CPPHtmlRenderer: the measuring and drawing passes, text chunks, lines,
// word wrapping and the layout tags.
#include <algorithm>

#include "html/Internal.h"

using namespace torvane_html;

namespace
{

int CountSpaces(const CString& text)
{
    int n = 0;
    for (int i = 0; i < text.GetLength(); ++i)
        n += text[i] == ' ';
    return n;
}

// Coordinates are held within +-2^28, as GDI's are within 27 bits, so that
// the sum or difference of two of them is always an int.
const long long kCoordinateLimit = 1 << 28;

int ClampCoordinate(long long v)
{
    return static_cast<int>(std::max(-kCoordinateLimit, std::min(v, kCoordinateLimit)));
}

// Where a run may wrap: after any of these.
const char kBreakCharacters[] = " -.,!:;)}]?";

} // namespace

// --- the passes ---------------------------------------------------------------------------

void CPPHtmlRenderer::Measure(HDC hDC, const char* text, SIZE* size)
{
    SIZE result = { 0, 0 };
    // A null text is read as an empty one. The prepared text stays in m_strText, and a later Draw
    // lays out that same text.
    m_strText = text ? text : "";
    PrepareText();
    // Without a DC nothing can be measured. Emptying the text also makes a later Draw return at
    // once.
    if (!hDC)
        m_strText.Empty();
    if (!m_strText.IsEmpty()) {
        m_hDC = hDC;
        // Justification is switched off so that every width the pass records is the text's natural
        // width.
        SetJustification(0, 0);
        m_nPassKind = PASS_MEASURING;
        // The box is m_nMaxWidth wide and has no height. With m_nMaxWidth 0, PlaceRun never wraps,
        // so each line is as wide as its text.
        const RECT box = { 0, 0, m_nMaxWidth, 0 };
        SIZE extent = RenderHtml(box);
        m_hDC = nullptr;
        // Markup that takes no room at all is treated like empty text, so Draw skips it.
        if (extent.cx == 0 && extent.cy == 0)
            m_strText.Empty();
        if (m_nMaxWidth != 0 && extent.cx > m_nMaxWidth)
            extent.cx = m_nMaxWidth;
        // One pixel is added in each direction; for example, an extent of 120 by 16 is reported as
        // 121 by 17.
        result.cx = extent.cx + 1;
        result.cy = extent.cy + 1;
    }
    if (size)
        *size = result;
}

void CPPHtmlRenderer::Draw(HDC hDC, const RECT* rect)
{
    // Draw relies on the line records that Measure wrote for the same text, so Measure has to run
    // first.
    if (m_strText.IsEmpty() || !hDC || !rect)
        return;
    m_hDC = hDC;
    m_nPassKind = PASS_DRAWING;
    RenderHtml(*rect);
    m_hDC = nullptr;
}

SIZE CPPHtmlRenderer::RenderHtml(const RECT& box)
{
    // Only the measuring pass starts the line records afresh. The drawing pass reads them back one
    // by one, indexed by m_nLineIndex.
    if (m_nPassKind == PASS_MEASURING) {
        m_arrHotAreas.clear();
        m_arrLines.clear();
    }
    m_nLineIndex = 0;
    // The counters start at -1 so that the first opening "<a" gets link id 0 once ProcessTag
    // increments the counter.
    m_nTableCounter = m_nLinkCounter = m_nAnimationCounter = -1;
    m_arrStack.clear();

    // Every pass starts from the default style with the "body" class on top of it, so both passes
    // see the same fonts.
    ResetStyle(m_style);
    ApplyClassStyle("body", m_style);
    // The DC's background mode and colours are saved here and restored after the last chunk.
    m_nOldBkMode = GetBkMode(m_hDC);
    m_clrOldText = GetTextColor(m_hDC);
    m_clrOldBk = GetBkColor(m_hDC);
    m_hFont = nullptr;
    m_hOldFont = nullptr;
    SelectStyleFont();

    SIZE total = { 0, 0 };
    RECT rc = box;
    const CString text = m_strText;
    const int length = text.GetLength();
    int pos = 0;
    while (pos < length) {
        int table = pos;
        // When no table follows, FindTag sets table to the text's length, so the rest of the text
        // becomes the final chunk.
        const BOOL bTable = FindTag(text, table, "table");
        if (table > pos) {
            const SIZE size = RenderText(text.Mid(pos, table - pos), rc);
            total.cx = std::max(total.cx, size.cx);
            // Chunk heights add up while the widest chunk gives the width.
            total.cy = ClampCoordinate(static_cast<long long>(total.cy) + size.cy);
            // Only drawing moves the box down. While measuring, each chunk starts at 0, and
            // RenderText already returns its height relative to that start.
            if (m_nPassKind == PASS_DRAWING)
                rc.top = ClampCoordinate(static_cast<long long>(rc.top) + size.cy);
        }
        if (!bTable)
            break;
        // A table is cut out of the text and takes no room; the text from
        // its "</table" on goes on as the next chunk.
        FindTableEnd(text, table);
        // The next chunk starts at "</table". That tag is then read and ignored, because "table"
        // is not among the names FillTagTable enters.
        pos = table;
    }

    SetBkMode(m_hDC, m_nOldBkMode);
    SetBkColor(m_hDC, m_clrOldBk);
    SetTextColor(m_hDC, m_clrOldText);
    ReleaseStyleFont();
    m_arrStack.clear();
    return total;
}

SIZE CPPHtmlRenderer::RenderText(const CString& chunk, const RECT& box)
{
    m_rcBox = box;
    m_nBoxWidth = box.right - box.left;
    m_nChunkWidth = 0;
    // This is the index of the chunk's first line, so that only its own lines are scanned for
    // percentage widths below.
    const int firstLine = m_nLineIndex;
    m_nY = box.top;
    StartLine();

    // The chunk's own "body" level, opened and closed around its text so
    // that nothing of the text (a '<' without its '>') reaches into it.
    ProcessTag("body");
    const int length = chunk.GetLength();
    int pos = 0;
    CString run, tag;
    while (pos < length) {
        // ReadToken hands back the text before the next tag and the tag's contents without
        // brackets.
        const BOOL bTag = ReadToken(chunk, pos, run, tag);
        if (!run.IsEmpty())
            PlaceRun(run);
        if (bTag)
            ProcessTag(tag);
    }
    ProcessTag("/body");

    // An unfinished last line is closed with bStretch 0, so it is never justified.
    if (m_nX != m_nLineStartX) {
        m_line.bStretch = 0;
        EndLine(1);
    }
    SetJustification(0, 0);

    SIZE size;
    size.cy = m_nY - box.top;
    int width = m_nChunkWidth;
    // The bound keeps the loop within the recorded lines if the drawing pass ran past them.
    const int lines = std::min(m_nLineIndex, static_cast<int>(m_arrLines.size()));
    for (int i = firstLine; i < lines; ++i) {
        const PPHTML_LINE& line = m_arrLines[static_cast<size_t>(i)];
        if (line.nPercent != 0) {
            // A percentage line counts its share of the chunk width plus its fixed part. For
            // example, with width 300, nPercent 100 and nWidth 41, v is 341 and becomes the width,
            // and later lines are scaled against that.
            const int v = ClampCoordinate(static_cast<long long>(MulDiv(line.nPercent, width, 100)) + line.nWidth);
            if (v >= width)
                width = v;
        }
    }
    size.cx = width;
    return size;
}

// --- lines ------------------------------------------------------------------------------------

int CPPHtmlRenderer::BeginLine(int x0)
{
    // While measuring, a zeroed line takes the current alignment and is appended. x stays at x0
    // because the line's width is not known until EndLine.
    if (m_nPassKind == PASS_MEASURING) {
        m_line = PPHTML_LINE { 0, 0, 0, 0, m_style.nAlign, 0, 0 };
        m_arrLines.push_back(m_line);
        return x0;
    }
    // A line the measuring pass did not write (the passes fell out of step)
    // is laid out as an empty left-aligned one.
    if (m_nLineIndex >= 0 && m_nLineIndex < static_cast<int>(m_arrLines.size()))
        m_line = m_arrLines[static_cast<size_t>(m_nLineIndex)];
    else
        m_line = PPHTML_LINE { 0, 0, 0, 0, ALIGN_LEFT, 0, 0 };
    const int available = m_rcBox.right - m_rcBox.left;
    int width = m_line.nWidth;
    // The percentage part is scaled to the box: for available 400, nWidth 41 and nPercent 50,
    // width is 241.
    if (m_line.nPercent != 0)
        width += MulDiv(available, m_line.nPercent, 100);
    // Only a justified line that was broken by wrapping gets stretched. The spare width is spread
    // over the spaces counted for it.
    if (m_line.nAlign == ALIGN_JUSTIFY && m_line.bStretch)
        SetJustification(available - width, m_line.nSpaces);
    else
        SetJustification(0, 0);
    switch (m_line.nAlign) {
    // For example, available 400 and width 241 start the line at left + 79.
    case ALIGN_CENTER: return m_rcBox.left + (available - width) / 2;
    case ALIGN_RIGHT: return m_rcBox.left + available - width;
    default: return x0;
    }
}

void CPPHtmlRenderer::StartLine()
{
    m_nX = BeginLine(m_rcBox.left);
    m_nLineStartX = m_nX;
    // m_nRemaining and m_nRemainingSpaces count down as pieces are drawn, so PlaceRun can tell
    // which piece completes the line. Both are 0 while measuring.
    m_nRemaining = m_line.nWidth;
    m_nRemainingSpaces = m_line.nSpaces;
}

void CPPHtmlRenderer::EndLine(int count)
{
    if (m_nPassKind == PASS_MEASURING) {
        // An empty line, such as a second "<br>", still takes one font height.
        if (m_line.nHeight == 0)
            m_line.nHeight = m_nFontHeight;
        const int width = m_nX - m_rcBox.left;
        m_nChunkWidth = std::max(m_nChunkWidth, width);
        m_line.nWidth = width;
        // The recorded height is the tallest ascent plus the deepest descent; PlaceText and
        // PlaceObject in the drawing pass rely on that split.
        m_line.nHeight += m_line.nDescent;
        if (m_nLineIndex < static_cast<int>(m_arrLines.size()))
            m_arrLines[static_cast<size_t>(m_nLineIndex)] = m_line;
    }
    ++m_nLineIndex;
    // The pen moves down count lines of this height, for example 3 times 16 for "<br=3>". A count
    // below 1 counts as 1.
    m_nY = ClampCoordinate(m_nY + static_cast<long long>(std::max(count, 1)) * m_line.nHeight);
    StartLine();
}

int CPPHtmlRenderer::PlaceText(int y, int height)
{
    if (m_nPassKind == PASS_MEASURING) {
        // The descent is the part of a run below its font's ascent; a height of 16 with an ascent
        // of 13 gives 3.
        m_line.nDescent = std::max(m_line.nDescent, height - m_nFontAscent);
        m_line.nHeight = std::max(m_line.nHeight, m_nFontAscent);
        return y;
    }
    switch (m_style.nVAlign) {
    case VALIGN_TOP: return y;
    case VALIGN_MIDDLE: return y + (m_line.nHeight - m_nFontHeight) / 2;
    case VALIGN_BOTTOM: return y + m_line.nHeight - m_nFontAscent;
    // Baseline alignment puts the run's baseline on the line's baseline. For nHeight 19 (descent
    // 4) and ascent 13, the run starts at y + 2, so its baseline lies at y + 15.
    default: return y + m_line.nHeight - m_nFontAscent - m_line.nDescent;
    }
}

int CPPHtmlRenderer::PlaceObject(int y, int height)
{
    if (m_nPassKind == PASS_MEASURING) {
        // An object counts entirely above the baseline, so it raises only the height and not the
        // descent.
        m_line.nHeight = std::max(m_line.nHeight, height);
        return y;
    }
    switch (m_style.nVAlign) {
    case VALIGN_TOP: return y;
    case VALIGN_MIDDLE: return y + (m_line.nHeight - height) / 2;
    case VALIGN_BOTTOM: return y + m_line.nHeight - height;
    // By default the object's bottom edge sits on the line's baseline.
    default: return y + m_line.nHeight - m_line.nDescent - height;
    }
}

// --- text runs ------------------------------------------------------------------------------

void CPPHtmlRenderer::PlaceRun(CString run)
{
    // Transform 1 gives upper case and 2 gives lower case. Transform 3 capitalises each letter at
    // the start or after a space, so "hello wORLD" becomes "Hello World".
    switch (m_style.nTextTransform) {
    case 1: run.MakeUpper(); break;
    case 2: run.MakeLower(); break;
    case 3:
        run.MakeLower();
        for (int i = 0; i < run.GetLength(); ++i)
            if (run[i] >= 'a' && run[i] <= 'z' && (i == 0 || run[i - 1] == ' '))
                run.SetAt(i, static_cast<char>(run[i] - 'a' + 'A'));
        break;
    default: break;
    }

    // Each round places one piece. Whatever did not fit is retried at the start of a new line.
    while (!run.IsEmpty()) {
        SetJustification(0, 0);
        SIZE size = MeasureText(run);
        const int y = PlaceText(m_nY, size.cy);
        int cx = size.cx;
        const int space = m_rcBox.left + m_nBoxWidth - m_nX;
        CString part;
        // Wrapping happens only with a maximum width set and a box that has some width.
        if (m_nMaxWidth != 0 && m_nBoxWidth != 0 && cx > space) {
            part = FitRun(run, m_nBoxWidth, space, cx);
        } else {
            part = run;
            run.Empty();
        }

        if (m_nPassKind == PASS_MEASURING) {
            // While measuring, the alignment of the line's last run is the one recorded for the
            // whole line.
            m_line.nAlign = m_style.nAlign;
            m_line.nSpaces += CountSpaces(part);
        } else if (cx != 0) {
            // The piece that completes a line is drawn without its trailing
            // spaces (they are not filled in an opaque background either).
            if (cx == m_nRemaining && part[part.GetLength() - 1] == ' ') {
                CString trimmed(part);
                trimmed.TrimRight(' ');
                const int removed = cx - MeasureText(trimmed).cx;
                part = trimmed;
                cx -= removed;
                m_nRemaining -= removed;
                m_nRemainingSpaces = CountSpaces(part);
            }
            if (m_line.nAlign == ALIGN_JUSTIFY && m_line.bStretch)
                SetJustification(m_rcBox.left + m_nBoxWidth - m_nX - m_nRemaining, m_nRemainingSpaces);
            m_nRemaining -= cx;
            // The piece is measured again with justification on, so the pen advances by its
            // stretched width.
            size = MeasureText(part);
            cx = size.cx;
            if (!part.IsEmpty()) {
                AddHotArea(m_nX, y, m_nX + cx, y + size.cy);
                DrawRun(m_nX, y, part);
                m_nRemainingSpaces -= CountSpaces(part);
                if (m_style.bOverline)
                    m_drawEffects.DrawLine(
                        m_hDC, m_nX, y, m_nX + cx, y, m_style.clrText, PPBORDER_SOLID, m_style.nWeight >= 700 ? 2 : 1);
            }
        }
        m_nX = ClampCoordinate(static_cast<long long>(m_nX) + cx);

        // Text left over means the line was broken by wrapping, so it may be justified. When
        // FitRun returned nothing, cx is 0 and the word simply moves to the next line.
        if (!run.IsEmpty()) {
            m_line.bStretch = 1;
            EndLine(1);
        }
    }
}

CString CPPHtmlRenderer::FitRun(CString& run, int nBoxWidth, int nSpace, int& width)
{
    const int length = run.GetLength();
    // width returns the pixel width of the piece that is handed back, or 0 when no piece is.
    width = 0;

    // The last break whose text before it still fits.
    int c = 0;
    // With no room left (nSpace negative), no break can fit and c stays 0.
    if (nSpace >= 0) {
        for (;;) {
            // The search starts at c + 1 so that a break at position 0 is never chosen and each
            // round moves on. For "one two three" where "one two three" is too wide, c reaches 7,
            // the piece is "one two" and the run becomes "three".
            int b = FindAnyOf(run, kBreakCharacters, c + 1);
            const bool found = b >= 0;
            if (!found)
                b = length;
            if (MeasureText(run.Left(b)).cx > nSpace)
                break;
            c = b;
            if (!found)
                break;
        }
    }
    // The whole run fits, so it is returned as one piece.
    if (c >= length) {
        CString part = run;
        run.Empty();
        width = MeasureText(part).cx;
        return part;
    }
    if (c > 0) {
        CString part = run.Left(c + 1);
        part.TrimRight(' ');
        run = run.Mid(c + 1);
        run.TrimLeft(' ');
        width = MeasureText(part).cx;
        return part;
    }

    // A word that fits nowhere is split between characters where nothing
    // stands on the line yet. That is judged by the line itself rather than
    // by nSpace == nBoxWidth, which holds only for a line starting at the
    // box's left edge: a centred or right-aligned line of the drawing pass
    // starts further right and would otherwise push the word down line after
    // line, past the lines the measuring pass recorded.
    (void)nBoxWidth;
    // At least one character is taken even if it is too wide, so a line that has nothing on it
    // always advances. With nSpace 30 and characters 12 pixels wide, n is 2.
    if (m_nX == m_nLineStartX) {
        int n = 1;
        while (n < length && MeasureText(run.Left(n + 1)).cx <= nSpace)
            ++n;
        CString part = run.Left(n);
        run = run.Mid(n);
        width = MeasureText(part).cx;
        return part;
    }
    // The empty piece makes PlaceRun end the line and try the word again on the next one.
    return CString();
}

// --- layout tags ------------------------------------------------------------------------------

void CPPHtmlRenderer::PlaceRule(const CString& attributes)
{
    // The "hr" class is applied to a copy of the style and used only for the default colour, so it
    // does not change the current style.
    PPHTML_STYLE rule = m_style;
    ApplyClassStyle("hr", rule);
    COLORREF clr = rule.clrText;
    int thickness = 1;
    int width = 100;
    bool percent = true;
    int pos = 0;
    CString name, value;
    while (ReadAttribute(attributes, pos, name, value)) {
        if (name == "width") {
            // A width is a percentage only when it ends in '%'. Without a width attribute the rule
            // spans 100% of the box.
            percent = !value.IsEmpty() && value[value.GetLength() - 1] == '%';
            width = ParseLength(value, 100, FALSE);
        } else if (name == "size") {
            thickness = ParseLength(value, thickness, FALSE);
        } else if (name == "color") {
            clr = ParseColor(value, clr);
        }
    }

    width = ClampCoordinate(width);
    thickness = ClampCoordinate(thickness);
    if (m_nPassKind == PASS_MEASURING) {
        // A percentage counts one pixel here; the line widens by its share
        // of the box when it is drawn.
        if (percent)
            m_line.nPercent = ClampCoordinate(static_cast<long long>(m_line.nPercent) + width);
        // The line is at least four pixels taller than the rule on each side, and the drawing pass
        // centres the rule on half the line's height.
        m_line.nHeight = std::max(m_line.nHeight, thickness + 8);
        m_line.nAlign = m_style.nAlign;
        m_nX = ClampCoordinate(static_cast<long long>(m_nX) + (percent ? 1 : width));
    } else {
        // For example, a box 400 wide with width 50% draws a rule 200 pixels long.
        const int w = ClampCoordinate(percent ? MulDiv(m_nBoxWidth, width, 100) : width);
        const int y = m_nY + m_line.nHeight / 2;
        m_drawEffects.DrawLine(m_hDC, m_nX, y, m_nX + w, y, clr, PPBORDER_SOLID, thickness);
        m_nX = ClampCoordinate(static_cast<long long>(m_nX) + w);
    }
}

void CPPHtmlRenderer::PlaceTab(int count)
{
    if (count <= 0)
        count = 1;
    const int tab = m_nTabWidth;
    // The offset is measured from the box's left edge and kept non-negative. With a tab width of
    // 32 and x 40 pixels in, the first step is 24, reaching 64, and each further count adds a full
    // tab.
    int offset = (m_nX - m_rcBox.left) % tab;
    if (offset < 0)
        offset += tab;
    long long x = m_nX;
    if (offset != 0) {
        x += tab - offset;
        --count;
    }
    // The count is capped so that the product cannot overflow before it is clamped.
    m_nX = ClampCoordinate(x + static_cast<long long>(std::min<long long>(count, kCoordinateLimit)) * tab);
}

void CPPHtmlRenderer::AddHotArea(int left, int top, int right, int bottom)
{
    // Areas are recorded only inside a link. A link drawn across several lines gets one area per
    // piece, all with the same id.
    if (m_style.nLinkKind == PPHTML_LINK_NONE)
        return;
    PPHTML_HOTAREA area;
    area.rcArea = RECT { left, top, right, bottom };
    area.nLinkKind = m_style.nLinkKind;
    area.nLinkId = m_nLinkCounter;
    area.strLinkText = m_style.strLinkText;
    m_arrHotAreas.push_back(area);
}

// --- finding tables -------------------------------------------------------------------------

BOOL CPPHtmlRenderer::FindTag(const CString& text, int& pos, const char* name)
{
    // The match is case-sensitive and also finds longer names that start with the given one.
    const CString needle = CString("<") + name;
    int at = pos < 0 ? 0 : pos;
    for (;;) {
        at = text.Find(needle, at);
        if (at < 0) {
            pos = text.GetLength();
            return FALSE;
        }
        // "<<" is an escaped '<', not a tag.
        if (at > 0 && text[at - 1] == '<') {
            at += 2;
            continue;
        }
        pos = at;
        return TRUE;
    }
}

void CPPHtmlRenderer::FindTableEnd(const CString& text, int& pos)
{
    // The searches for inner openings and closings advance separately. Each step takes whichever
    // comes first, and depth counts the nesting.
    int open = pos + 7;
    int close = pos + 7;
    int depth = 1;
    bool closed = false;
    while (depth > 0) {
        int nextOpen = open, nextClose = close;
        const BOOL bOpen = FindTag(text, nextOpen, "table");
        const BOOL bClose = FindTag(text, nextClose, "/table");
        if (!bOpen && !bClose)
            break;
        if (bOpen && (!bClose || nextOpen < nextClose)) {
            ++depth;
            open = nextOpen + 7;
        } else {
            --depth;
            close = nextClose + 8;
            closed = true;
        }
    }
    // A table that is never closed runs to the end of the text.
    pos = closed ? close - 8 : text.GetLength();
}
