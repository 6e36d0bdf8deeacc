// Helpers of the text tests: fonts selected for the length of a scope, the
// face's own tables, and comparisons of what two canvases show.
#pragma once

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <torvane/platform.h>

#include "support/DibCanvas.h"
#include "support/GdiHolder.h"

namespace text_test
{

constexpr DWORD kWhite = 0xFFFFFF;
constexpr DWORD kBlack = 0x000000;

struct FontSpec {
    const char* face;
    int height;
    int weight = FW_NORMAL;
    bool italic = false;
    BYTE quality = DEFAULT_QUALITY;
    bool underline = false;
    bool strikeout = false;
};

inline HFONT MakeFont(const FontSpec& spec)
{
    LOGFONTA lf;
    memset(&lf, 0, sizeof lf);
    lf.lfHeight = spec.height;
    lf.lfWeight = spec.weight;
    lf.lfItalic = spec.italic;
    lf.lfUnderline = spec.underline;
    lf.lfStrikeOut = spec.strikeout;
    lf.lfQuality = spec.quality;
    lf.lfCharSet = DEFAULT_CHARSET;
    strncpy(lf.lfFaceName, spec.face, LF_FACESIZE - 1);
    return CreateFontIndirectA(&lf);
}

// A font selected into a DC until the end of the scope, then deleted.
class UseFont
{
public:
    UseFont(HDC dc, const FontSpec& spec)
        : m_font(MakeFont(spec))
        , m_selected(dc, m_font)
    {
        EXPECT_NE(m_font.Get(), nullptr);
    }
    HFONT font() const { return m_font; }

private:
    // Deselected before it is deleted: members end in reverse order.
    torvane::test::FontHolder m_font;
    torvane::test::Selection m_selected;
};

inline SIZE Extent(HDC dc, const std::string& s)
{
    SIZE size { -1, -1 };
    EXPECT_TRUE(GetTextExtentPoint32A(dc, s.data(), static_cast<int>(s.size()), &size));
    return size;
}

inline TEXTMETRICA Metrics(HDC dc)
{
    TEXTMETRICA tm;
    memset(&tm, 0, sizeof tm);
    EXPECT_TRUE(GetTextMetricsA(dc, &tm));
    return tm;
}

inline std::string FaceName(HDC dc)
{
    char name[LF_FACESIZE * 4] = {};
    GetTextFaceA(dc, sizeof name, name);
    return name;
}

inline void Draw(HDC dc, int x, int y, const std::string& s)
{
    EXPECT_TRUE(TextOutA(dc, x, y, s.data(), static_cast<int>(s.size())));
}

// A table of the face the DC's font uses.
inline std::vector<BYTE> FontTable(HDC dc, const char tag[5])
{
    DWORD t = static_cast<DWORD>(static_cast<BYTE>(tag[0])) | static_cast<DWORD>(static_cast<BYTE>(tag[1])) << 8
        | static_cast<DWORD>(static_cast<BYTE>(tag[2])) << 16 | static_cast<DWORD>(static_cast<BYTE>(tag[3])) << 24;
    DWORD size = GetFontData(dc, t, 0, nullptr, 0);
    if (size == GDI_ERROR)
        return {};
    std::vector<BYTE> data(size);
    EXPECT_EQ(GetFontData(dc, t, 0, data.data(), size), size);
    return data;
}

inline int U16(const std::vector<BYTE>& d, size_t at)
{
    return at + 2 <= d.size() ? (d[at] << 8) | d[at + 1] : -1;
}
inline int S16(const std::vector<BYTE>& d, size_t at)
{
    return static_cast<int16_t>(static_cast<uint16_t>(U16(d, at)));
}

// Whether two canvases of one size show the same colours.
inline bool SamePixels(DibCanvas& a, DibCanvas& b)
{
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if ((a.At(x, y) & 0xFFFFFF) != (b.At(x, y) & 0xFFFFFF))
                return false;
    return true;
}

// The box of the pixels that are not the background; empty when none.
inline RECT InkBox(DibCanvas& c, DWORD background = kWhite)
{
    RECT r { c.width, c.height, 0, 0 };
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            if ((c.At(x, y) & 0xFFFFFF) != background) {
                r.left = std::min<LONG>(r.left, x);
                r.top = std::min<LONG>(r.top, y);
                r.right = std::max<LONG>(r.right, x + 1);
                r.bottom = std::max<LONG>(r.bottom, y + 1);
            }
    if (r.left >= r.right)
        r = RECT { 0, 0, 0, 0 };
    return r;
}

inline int InkCount(DibCanvas& c, DWORD background = kWhite)
{
    return c.width * c.height - c.Count(background);
}

// The ink of one string drawn at (x, y) in a font, alone on a white canvas,
// as rows of pixels: for comparing what two ways of drawing give.
inline std::vector<DWORD> Picture(const FontSpec& spec, const std::string& s, int width = 200, int height = 80)
{
    DibCanvas canvas(width, height);
    UseFont font(canvas.dc, spec);
    SetBkMode(canvas.dc, TRANSPARENT);
    Draw(canvas.dc, 10, 10, s);
    std::vector<DWORD> out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out.push_back(canvas.At(x, y) & 0xFFFFFF);
    return out;
}

} // namespace text_test
