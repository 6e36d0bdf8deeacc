// CPPHtmlRenderer: measures and draws the small HTML-like markup of tooltip
// texts in two passes over the same text, a measuring pass (Measure) and a
// drawing pass (Draw). Every run of text takes its look from a style record,
// PPHTML_STYLE, changed by tags, by class styles (a small style sheet) and by
// CSS-like declarations.
//
// The markup: text with tags in angle brackets ("<<" is a literal '<'), the
// entities &amp; &bull; &copy; &euro; &gt; &iquest; &lt; &nbsp; &para;
// &pound; &quot; &reg; &trade;, and, when escape sequences are on, newlines
// and tabs as line breaks and tabs. Style tags: b, i/em, u, s/strike, font,
// left, center, right, justify, baseline, top, vcenter/middle, bottom, body,
// h1 ... h6, code, pre, big, small, sub, sup, span, a. Layout tags: hr, br
// and t (with a count: <br=2>, <t=3>).
//
// Where the rules leave a case open, these are the choices:
// - A value in a declaration loses the blanks at its end ("color: red ;"
//   is red); a quoted value stays as written.
// - The entities stand for their characters in the ANSI code page (under
//   1252 "&euro;" is 0x80 and "&bull;" 0x95; under 65001 they are UTF-8). A
//   character the code page lacks becomes a likeness it has ("&bull;" the
//   middle dot, "&pound;" the full-width pound sign), else plain text:
//   "*", "(c)", "EUR", "?", "P", "GBP", "(R)", "TM".
// - Each text chunk opens and closes its "body" level around its own text:
//   a '<' in the text never reaches into that level ("a<b" shows "ab", "x<"
//   shows "x<").
// - The drawing pass keeps in step with the measuring pass by treating a line
//   on which nothing has been placed yet as standing at the box's left edge,
//   so a word wider than the box is split by characters there whatever the
//   line's alignment; and it never reads a line record the measuring pass did
//   not write (a line beyond them is laid out as an empty left-aligned one).
// - A table found in the text is cut out of the chunk it stands in and takes
//   no room yet; the text after it continues as a new chunk.
// - Units that need a device context ("pt", "ex", "em", ...) use the DC of the
//   pass, and outside a pass the screen DC.
#pragma once

#include <map>
#include <vector>

#include <torvane/PPDrawEffects.h>
#include <torvane/platform.h>

// Link kinds of a style record
#define PPHTML_LINK_NONE 0
#define PPHTML_LINK_HREF 1
#define PPHTML_LINK_MSG 2

// One level of text style. The default constructor gives the values a pass
// starts from (width and height 0).
struct PPHTML_STYLE {
    PPHTML_STYLE()
        : nFontSize(16)
        , nWeight(400)
        , bItalic(0)
        , bUnderline(0)
        , bStrikeout(0)
        , bOverline(0)
        , strFamily("Verdana")
        , clrText(0x000000)
        , clrBack(0xFFFFFF)
        , clrBorderLight(0x000000)
        , clrBorderDark(0x000000)
        , clrBackMiddle(0xFFFFFF)
        , clrBackEnd(0xFFFFFF)
        , nBackMode(1)
        , nBackEffect(-1)
        , nAlign(0)
        , nVAlign(3)
        , nBorderStyle(0)
        , nBorderWidth(0)
        , nWidth(0)
        , nHeight(0)
        , nTextTransform(0)
        , nCellPadding(2)
        , nCellSpacing(0)
        , nLinkKind(PPHTML_LINK_NONE)
    {
    }

    CString strName; // style name of the tag that opened the level
    int nFontSize; // font cell height, logical units
    int nWeight; // 100 ... 900
    int bItalic;
    int bUnderline;
    int bStrikeout;
    int bOverline; // a line along the top of each text run
    CString strFamily; // face name
    COLORREF clrText;
    COLORREF clrBack; // opaque text background; begin colour of a background effect
    COLORREF clrBorderLight;
    COLORREF clrBorderDark;
    COLORREF clrBackMiddle;
    COLORREF clrBackEnd;
    int nBackMode; // 1 transparent, 2 opaque
    int nBackEffect; // PPEFFECT_* (-1 ... 15)
    CString strBackImage;
    int nAlign; // 0 left, 1 center, 2 right, 3 justify
    int nVAlign; // 0 top, 1 middle, 2 bottom, 3 baseline
    int nBorderStyle; // PPBORDER_*
    int nBorderWidth;
    int nWidth; // explicit cell size, 0 = none
    int nHeight;
    int nTextTransform; // 0 none, 1 upper, 2 lower, 3 capitalise
    int nCellPadding;
    int nCellSpacing;
    int nLinkKind; // PPHTML_LINK_*
    CString strLinkText; // target of the link
};

// An entry of the tag table.
struct PPHTML_TAG {
    int nId; // what the tag does
    CString strStyleName; // empty for the object tags (rules, breaks, tabs, images)
};

// One laid-out line, recorded by the measuring pass and read back by the
// drawing pass.
struct PPHTML_LINE {
    int nWidth; // natural width: x at the line's end minus the box's left edge
    int nHeight; // while measuring the largest ascent; stored, ascent + descent
    int nDescent; // largest descent of the line's text
    int nPercent; // sum of the percentage widths of the rules on the line
    int nAlign; // horizontal alignment that governs the line
    int nSpaces; // spaces in the line's text runs
    int bStretch; // 1 when the line ended by wrapping
};

// A rectangle drawn as part of a link, in the order drawn.
struct PPHTML_HOTAREA {
    RECT rcArea; // edges included
    int nLinkKind; // PPHTML_LINK_*
    int nLinkId; // number of the link in the text, from 0
    CString strLinkText;
};

class TORVANE_API CPPHtmlRenderer
{
public:
    CPPHtmlRenderer();
    virtual ~CPPHtmlRenderer();
    CPPHtmlRenderer(const CPPHtmlRenderer&) = delete;
    CPPHtmlRenderer& operator=(const CPPHtmlRenderer&) = delete;

    // --- style sheet -------------------------------------------------------------

    // Replaces all class styles by the rules of the text ("selector
    // {declarations}" ...); null loads the default style sheet.
    void SetCssStyles(const char* text = NULL);
    // The same with string resource dwIdString of the module pszDll, or of
    // the library's own string table when pszDll is null. A string that
    // cannot be loaded leaves no class styles at all.
    void SetCssStyles(DWORD dwIdString, const char* pszDll = NULL);
    // The text last given to SetCssStyles (valid until the next call).
    const char* GetCssStyles();
    // Adds or replaces one class style (the name is kept in lower case).
    void SetTextStyle(const char* name, const char* declarations);
    void SetDefaultCssStyles();

    // --- layout settings -------------------------------------------------------------

    // Newlines and tabs of the text as line breaks and tabs (on by default);
    // off, they are removed. Takes effect at the next Measure.
    void EnableEscapeSequences(BOOL bEnable = TRUE);
    // Width at which text wraps; 0 (the default) never wraps. Takes effect at
    // the next Measure.
    void SetMaxWidth(int nWidth);
    int GetMaxWidth() const { return m_nMaxWidth; }

    // --- passes ------------------------------------------------------------------------

    // Lays the text out and gives its size plus one pixel in each direction
    // (the width limited to the maximum width), or (0, 0) for a text that
    // shows nothing.
    void Measure(HDC hDC, const char* text, SIZE* size);
    // Draws the text of the last Measure laid out in the rectangle, which
    // should be at least as large as the measured size.
    void Draw(HDC hDC, const RECT* rect);
    CPPDrawEffects* GetDrawEffects() { return &m_drawEffects; }

    // --- value languages -------------------------------------------------------------

    // "#rrggbb", a C-style number (the COLORREF itself) or a colour name;
    // current when empty or not understood.
    COLORREF ParseColor(const CString& value, COLORREF current);
    // A length: "n%" of current, n with a unit (px, ex, em, in, cm, mm, pt,
    // pc) or a C-style number; with bSizeTable, 1 ... 7 are the HTML font
    // sizes (8, 10, 12, 14, 18, 24, 36).
    int ParseLength(const CString& value, int current, BOOL bSizeTable);
    // The colour of exactly that name (case counts), or def.
    COLORREF LookupColorName(const CString& name, COLORREF def);
    // Applies "property: value; ..." (lower-cased first) to the style.
    void ApplyCssDeclarations(const CString& declarations, PPHTML_STYLE& style);
    // Applies the class style of that name (any case), when there is one.
    void ApplyClassStyle(const CString& name, PPHTML_STYLE& style);

    // --- string resources --------------------------------------------------------------

    // String id of the library's own string table; "" for id 0 or a string
    // that is not there.
    CString LoadResourceString(UINT nID);
    // String id of the module pszDll (loaded for the call); "" for id 0, a
    // null or unloadable module, or a string that is not there.
    CString LoadDllString(UINT nID, const char* pszDll);

protected:
    // Tag ids
    enum {
        TAG_NONE = 0,
        TAG_BOLD = 1,
        TAG_ITALIC = 2,
        TAG_UNDERLINE = 3,
        TAG_STRIKEOUT = 4,
        TAG_FONT = 5,
        TAG_HLINE = 6,
        TAG_NEWLINE = 7,
        TAG_TABULATION = 8,
        TAG_LEFT = 9,
        TAG_CENTER = 10,
        TAG_RIGHT = 11,
        TAG_JUSTIFY = 12,
        TAG_BASELINE = 13,
        TAG_TOP = 14,
        TAG_VCENTER = 15,
        TAG_BOTTOM = 16,
        TAG_BITMAP = 17,
        TAG_ICON = 18,
        TAG_IMAGELIST = 19,
        TAG_STRING = 20,
        TAG_CLASS = 21,
        TAG_SPAN = 22,
        TAG_HYPERLINK = 23
    };
    // Pass kinds
    enum { PASS_DRAWING = 0, PASS_MEASURING = 1 };

    // The values every pass starts from; width and height are left alone.
    static void ResetStyle(PPHTML_STYLE& style);
    // The tables filled once by the constructor.
    void FillColorTable();
    void FillEntityTable();
    void FillTagTable();

    // --- markup (Markup.cpp) ------------------------------------------------------------

    // Entities replaced, carriage returns removed, newlines and tabs made
    // tags or removed; in place on m_strText.
    void PrepareText();
    // One step over text from pos: the text run before the next tag and the
    // tag's content (between '<' and '>'). FALSE when the step read no tag.
    static BOOL ReadToken(const CString& text, int& pos, CString& run, CString& tag);
    // Name (without a leading '/', bClosing set then) and attribute text.
    static void SplitTag(const CString& tag, CString& name, CString& attributes, BOOL& bClosing);
    // The next attribute from pos; FALSE when there is none.
    static BOOL ReadAttribute(const CString& attributes, int& pos, CString& name, CString& value);
    // Runs a tag: style tags change the style through the stack, layout tags
    // act on the line.
    void ProcessTag(const CString& tag);
    void PushStyle();
    BOOL PopStyle();
    // The count of <br=n> and <t=n> (1 by default).
    int ParseCount(const CString& attributes);
    // Changes of the opening style tags.
    void ApplyFontAttributes(const CString& attributes);
    void ApplyFontStyleLetters(const CString& letters);

    // --- text in the DC (Text.cpp) -------------------------------------------------------

    // Creates the font of the current style, selects it (deleting the last
    // one), reads its metrics and sets the DC's colours and background mode.
    void SelectStyleFont();
    // Selects the font the DC had before the pass and deletes the pass's.
    void ReleaseStyleFont();
    // Extent of the text in the current font (0 x 0 for an empty text).
    SIZE MeasureText(const CString& text);
    // Extra pixels over the break characters of the next runs (0, 0: none).
    void SetJustification(int nExtra, int nBreaks);
    void DrawRun(int x, int y, const CString& text);

    // --- layout and drawing (Layout.cpp) -------------------------------------------------

    SIZE RenderHtml(const RECT& box);
    SIZE RenderText(const CString& chunk, const RECT& box);
    int BeginLine(int x0);
    void EndLine(int count);
    // Cuts from the front of run the part that fits in nSpace (nBoxWidth the
    // whole line) and gives its width; "" when the run belongs on the next line.
    CString FitRun(CString& run, int nBoxWidth, int nSpace, int& width);
    int PlaceText(int y, int height);
    int PlaceObject(int y, int height);
    void AddHotArea(int left, int top, int right, int bottom);
    void PlaceRule(const CString& attributes);
    void PlaceTab(int count);
    void PlaceRun(CString run);
    // BeginLine at the box's left edge, and the drawing pass's counts of
    // what the line still holds.
    void StartLine();
    // "<" + name from pos, skipping escaped "<<"; pos is left on the '<' (or
    // at the end of the text when there is none).
    static BOOL FindTag(const CString& text, int& pos, const char* name);
    // From the "<table" at pos to the start of its matching "</table" (the
    // end of the text when it has none).
    static void FindTableEnd(const CString& text, int& pos);

    // --- members --------------------------------------------------------------------------

    CPPDrawEffects m_drawEffects;

    // text
    CString m_strText; // the prepared text of the last Measure
    int m_nEnableEscapes; // newlines and tabs as tags
    int m_nMaxWidth; // 0: no wrapping
    int m_nTabWidth; // distance of the tab stops

    // pass
    HDC m_hDC;
    int m_nPassKind;
    RECT m_rcBox; // box of the chunk being laid out
    int m_nBoxWidth;
    int m_nLineIndex; // lines begun so far in the pass
    PPHTML_LINE m_line; // the current line
    int m_nX;
    int m_nY;
    int m_nLineStartX; // x where the current line began
    int m_nRemaining; // drawing: width of the line still to be drawn
    int m_nRemainingSpaces; // drawing: spaces of the line still to be drawn
    int m_nChunkWidth; // widest line of the chunk
    int m_nTableCounter;
    int m_nLinkCounter;
    int m_nAnimationCounter;

    // style
    PPHTML_STYLE m_style;
    std::vector<PPHTML_STYLE> m_arrStack;
    std::map<CString, CString> m_mapClassStyles; // lower-case name -> declarations
    std::map<CString, COLORREF> m_mapColors;
    CString m_strCssStyles;
    std::map<CString, PPHTML_TAG> m_mapTags;
    std::map<CString, CString> m_mapEntities;

    // font of the pass
    HFONT m_hFont;
    HGDIOBJ m_hOldFont;
    int m_nOldBkMode;
    COLORREF m_clrOldText;
    COLORREF m_clrOldBk;
    int m_nFontHeight; // text metrics of the current font
    int m_nFontAscent;

    // records
    std::vector<PPHTML_LINE> m_arrLines;
    std::vector<PPHTML_HOTAREA> m_arrHotAreas;
    int m_nHoverLink; // -2: none
};
