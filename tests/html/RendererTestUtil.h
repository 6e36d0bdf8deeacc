// A renderer that lets tests reach its protected steps: the prepared text,
// the tokenizer and tags outside a pass, the tables and the records of the
// last passes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <torvane/PPHtmlRenderer.h>

class TestRenderer : public CPPHtmlRenderer
{
public:
    using CPPHtmlRenderer::FindTableEnd;
    using CPPHtmlRenderer::FindTag;
    using CPPHtmlRenderer::ReadAttribute;
    using CPPHtmlRenderer::ReadToken;
    using CPPHtmlRenderer::ResetStyle;
    using CPPHtmlRenderer::SplitTag;

    // A run of text with the style it is shown in.
    struct Piece {
        std::string text;
        PPHTML_STYLE style;
    };

    std::string Prepared(const char* text)
    {
        m_strText = text;
        PrepareText();
        return std::string(m_strText.GetString(), static_cast<size_t>(m_strText.GetLength()));
    }

    // The text's runs and the styles its tags give them, outside a pass
    // (no fonts), starting from the body style.
    std::vector<Piece> Styled(const char* text)
    {
        Prepared(text);
        m_arrStack.clear();
        ResetStyle(m_style);
        ApplyClassStyle("body", m_style);
        std::vector<Piece> pieces;
        int pos = 0;
        CString run, tag;
        while (pos < m_strText.GetLength()) {
            const BOOL bTag = ReadToken(m_strText, pos, run, tag);
            if (!run.IsEmpty())
                pieces.push_back(Piece { std::string(run.GetString()), m_style });
            if (bTag)
                ProcessTag(tag);
        }
        return pieces;
    }

    // The style a class name gives the body style.
    PPHTML_STYLE ClassStyle(const char* name)
    {
        PPHTML_STYLE style;
        ApplyClassStyle(name, style);
        return style;
    }

    int ParseCountOf(const char* tag)
    {
        CString name, attributes;
        BOOL bClosing = FALSE;
        SplitTag(tag, name, attributes, bClosing);
        return ParseCount(attributes);
    }

    size_t ColorCount() const { return m_mapColors.size(); }
    std::vector<std::string> ClassNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : m_mapClassStyles)
            names.push_back(entry.first.GetString());
        return names;
    }
    std::string ClassDeclarations(const char* name) const
    {
        auto found = m_mapClassStyles.find(name);
        return found == m_mapClassStyles.end() ? "<none>" : found->second.GetString();
    }
    const std::vector<PPHTML_LINE>& Lines() const { return m_arrLines; }
    const std::vector<PPHTML_HOTAREA>& HotAreas() const { return m_arrHotAreas; }
    const CString& Text() const { return m_strText; }
};

// The screen's vertical dots per inch, which the physical units follow.
inline int ScreenDpi()
{
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}
