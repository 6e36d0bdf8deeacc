// CPPHtmlRenderer: fonts and text in the device context of a pass.
#include <string.h>

#include "html/Internal.h"

using namespace torvane_html;

int torvane_html::TextUnitHeight(HDC hdc, bool bExHeight)
{
    // ex is the height of the extent of "x" and em is the font's tmHeight. The zeroed structures
    // make a failed GDI call return 0.
    if (bExHeight) {
        SIZE size = { 0, 0 };
        GetTextExtentPoint32A(hdc, "x", 1, &size);
        return size.cy;
    }
    TEXTMETRICA tm;
    memset(&tm, 0, sizeof tm);
    GetTextMetricsA(hdc, &tm);
    return tm.tmHeight;
}

void CPPHtmlRenderer::SelectStyleFont()
{
    // Outside a pass a tag changes the style alone.
    if (!m_hDC)
        return;
    // The font is built from the current style. The face name is copied at most LF_FACESIZE - 1
    // bytes into zeroed memory, so it stays terminated.
    LOGFONTA lf;
    memset(&lf, 0, sizeof lf);
    lf.lfHeight = m_style.nFontSize;
    lf.lfWeight = m_style.nWeight;
    lf.lfItalic = m_style.bItalic ? 1 : 0;
    lf.lfUnderline = m_style.bUnderline ? 1 : 0;
    lf.lfStrikeOut = m_style.bStrikeout ? 1 : 0;
    lf.lfCharSet = DEFAULT_CHARSET;
    strncpy(lf.lfFaceName, m_style.strFamily, LF_FACESIZE - 1);
    HFONT font = CreateFontIndirectA(&lf);
    // If creation fails, the previous font stays selected and its metrics are read below.
    if (font) {
        // The new font is selected before the old one is deleted, because a font still selected in
        // a DC must not be deleted. Only the first selection records the DC's own font for
        // ReleaseStyleFont.
        HGDIOBJ previous = SelectObject(m_hDC, font);
        if (m_hFont)
            DeleteObject(m_hFont);
        else
            m_hOldFont = previous;
        m_hFont = font;
    }
    TEXTMETRICA tm;
    memset(&tm, 0, sizeof tm);
    GetTextMetricsA(m_hDC, &tm);
    // Height and ascent are cached for line layout.
    m_nFontHeight = tm.tmHeight;
    m_nFontAscent = tm.tmAscent;
    SetBkMode(m_hDC, m_style.nBackMode);
    SetTextColor(m_hDC, m_style.clrText);
    SetBkColor(m_hDC, m_style.clrBack);
}

void CPPHtmlRenderer::ReleaseStyleFont()
{
    if (m_hFont) {
        // The DC's original font is restored before ours is deleted, so this must run while m_hDC
        // is still valid.
        SelectObject(m_hDC, m_hOldFont);
        DeleteObject(m_hFont);
    }
    m_hFont = nullptr;
    m_hOldFont = nullptr;
}

SIZE CPPHtmlRenderer::MeasureText(const CString& text)
{
    SIZE size = { 0, 0 };
    // Empty text gives 0 by 0 without a GDI call.
    if (!text.IsEmpty())
        GetTextExtentPoint32A(m_hDC, text, text.GetLength(), &size);
    return size;
}

void CPPHtmlRenderer::SetJustification(int nExtra, int nBreaks)
{
    // The extra pixels are spread over break characters in later text calls on this DC until reset
    // with zero.
    SetTextJustification(m_hDC, nExtra, nBreaks);
}

void CPPHtmlRenderer::DrawRun(int x, int y, const CString& text)
{
    TextOutA(m_hDC, x, y, text, text.GetLength());
}
