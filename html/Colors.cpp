// CPPHtmlRenderer: the colour table and colour values.
#include <ctype.h>

#include "html/Internal.h"

using namespace torvane_html;

namespace
{

// The rgb value is turned into a COLORREF by FromRgb before it goes into the colour map.
struct NamedColor {
    const char* name;
    DWORD rgb; // 0xRRGGBB as written in CSS
};

// The CSS extended colour keywords in table order. Of the alternative
// spellings only "lightgrey" is present, and "darkseagreen" keeps the value
// the renderer has always drawn it with.
const NamedColor kCssColors[] = {
    { "aqua", 0x00FFFF },
    { "black", 0x000000 },
    { "blue", 0x0000FF },
    { "brown", 0xA52A2A },
    { "cyan", 0x00FFFF },
    { "gold", 0xFFD700 },
    { "gray", 0x808080 },
    { "green", 0x008000 },
    { "magenta", 0xFF00FF },
    { "maroon", 0x800000 },
    { "navy", 0x000080 },
    { "olive", 0x808000 },
    { "orange", 0xFFA500 },
    { "pink", 0xFFC0CB },
    { "purple", 0x800080 },
    { "red", 0xFF0000 },
    { "silver", 0xC0C0C0 },
    { "snow", 0xFFFAFA },
    { "violet", 0xEE82EE },
    { "white", 0xFFFFFF },
    { "yellow", 0xFFFF00 },
    { "aliceblue", 0xF0F8FF },
    { "antiquewhite", 0xFAEBD7 },
    { "aquamarine", 0x7FFFD4 },
    { "azure", 0xF0FFFF },
    { "beige", 0xF5F5DC },
    { "bisque", 0xFFE4C4 },
    { "blanchedalmond", 0xFFEBCD },
    { "blueviolet", 0x8A2BE2 },
    { "burlywood", 0xDEB887 },
    { "cadetblue", 0x5F9EA0 },
    { "chartreuse", 0x7FFF00 },
    { "chocolate", 0xD2691E },
    { "coral", 0xFF7F50 },
    { "cornflowerblue", 0x6495ED },
    { "cornsilk", 0xFFF8DC },
    { "crimson", 0xDC143C },
    { "darkblue", 0x00008B },
    { "darkcyan", 0x008B8B },
    { "darkgoldenrod", 0xB8860B },
    { "darkgray", 0xA9A9A9 },
    { "darkgreen", 0x006400 },
    { "darkkhaki", 0xBDB76B },
    { "darkmagenta", 0x8B008B },
    { "darkolivegreen", 0x556B2F },
    { "darkorange", 0xFF8C00 },
    { "darkorchid", 0x9932CC },
    { "darkred", 0x8B0000 },
    { "darksalmon", 0xE9967A },
    { "darkseagreen", 0x8FBC8B },
    { "darkslateblue", 0x483D8B },
    { "darkslategray", 0x2F4F4F },
    { "darkturquoise", 0x00CED1 },
    { "darkviolet", 0x9400D3 },
    { "deeppink", 0xFF1493 },
    { "deepskyblue", 0x00BFFF },
    { "dimgray", 0x696969 },
    { "dodgerblue", 0x1E90FF },
    { "firebrick", 0xB22222 },
    { "floralwhite", 0xFFFAF0 },
    { "forestgreen", 0x228B22 },
    { "fuchsia", 0xFF00FF },
    { "gainsboro", 0xDCDCDC },
    { "ghostwhite", 0xF8F8FF },
    { "goldenrod", 0xDAA520 },
    { "greenyellow", 0xADFF2F },
    { "honeydew", 0xF0FFF0 },
    { "hotpink", 0xFF69B4 },
    { "indianred", 0xCD5C5C },
    { "indigo", 0x4B0082 },
    { "ivory", 0xFFFFF0 },
    { "khaki", 0xF0E68C },
    { "lavender", 0xE6E6FA },
    { "lavenderblush", 0xFFF0F5 },
    { "lawngreen", 0x7CFC00 },
    { "lemonchiffon", 0xFFFACD },
    { "lightblue", 0xADD8E6 },
    { "lightcoral", 0xF08080 },
    { "lightcyan", 0xE0FFFF },
    { "lightgoldenrodyellow", 0xFAFAD2 },
    { "lightgreen", 0x90EE90 },
    { "lightgrey", 0xD3D3D3 },
    { "lightpink", 0xFFB6C1 },
    { "lightsalmon", 0xFFA07A },
    { "lightseagreen", 0x20B2AA },
    { "lightskyblue", 0x87CEFA },
    { "lightslategray", 0x778899 },
    { "lightsteelblue", 0xB0C4DE },
    { "lightyellow", 0xFFFFE0 },
    { "lime", 0x00FF00 },
    { "limegreen", 0x32CD32 },
    { "linen", 0xFAF0E6 },
    { "mediumaquamarine", 0x66CDAA },
    { "mediumblue", 0x0000CD },
    { "mediumorchid", 0xBA55D3 },
    { "mediumpurple", 0x9370DB },
    { "mediumseagreen", 0x3CB371 },
    { "mediumslateblue", 0x7B68EE },
    { "mediumspringgreen", 0x00FA9A },
    { "mediumturquoise", 0x48D1CC },
    { "mediumvioletred", 0xC71585 },
    { "midnightblue", 0x191970 },
    { "mintcream", 0xF5FFFA },
    { "mistyrose", 0xFFE4E1 },
    { "moccasin", 0xFFE4B5 },
    { "navajowhite", 0xFFDEAD },
    { "oldlace", 0xFDF5E6 },
    { "olivedrab", 0x6B8E23 },
    { "orangered", 0xFF4500 },
    { "orchid", 0xDA70D6 },
    { "palegoldenrod", 0xEEE8AA },
    { "palegreen", 0x98FB98 },
    { "paleturquoise", 0xAFEEEE },
    { "palevioletred", 0xDB7093 },
    { "papayawhip", 0xFFEFD5 },
    { "peachpuff", 0xFFDAB9 },
    { "peru", 0xCD853F },
    { "plum", 0xDDA0DD },
    { "powderblue", 0xB0E0E6 },
    { "rosybrown", 0xBC8F8F },
    { "royalblue", 0x4169E1 },
    { "saddlebrown", 0x8B4513 },
    { "salmon", 0xFA8072 },
    { "sandybrown", 0xF4A460 },
    { "seagreen", 0x2E8B57 },
    { "seashell", 0xFFF5EE },
    { "sienna", 0xA0522D },
    { "skyblue", 0x87CEEB },
    { "slateblue", 0x6A5ACD },
    { "slategray", 0x708090 },
    { "springgreen", 0x00FF7F },
    { "steelblue", 0x4682B4 },
    { "tan", 0xD2B48C },
    { "teal", 0x008080 },
    { "thistle", 0xD8BFD8 },
    { "tomato", 0xFF6347 },
    { "turquoise", 0x40E0D0 },
    { "wheat", 0xF5DEB3 },
    { "whitesmoke", 0xF5F5F5 },
    { "yellowgreen", 0x9ACD32 },
};
// Adding or dropping a name breaks the build until this count is changed too.
static_assert(sizeof(kCssColors) / sizeof(kCssColors[0]) == 140, "140 CSS colour names");

// Each name maps to a GetSysColor index instead of a fixed value.
struct SystemColor {
    const char* name;
    int index;
};

// Names bound to the system colours of the moment the renderer is made.
const SystemColor kSystemColors[] = {
    { "activeborder", COLOR_ACTIVEBORDER },
    { "activecaption", COLOR_ACTIVECAPTION },
    { "appworkspace", COLOR_APPWORKSPACE },
    { "background", COLOR_BACKGROUND },
    { "buttonface", COLOR_BTNFACE },
    { "buttonhighlight", COLOR_BTNHIGHLIGHT },
    { "buttonshadow", COLOR_BTNSHADOW },
    { "buttontext", COLOR_BTNTEXT },
    { "captiontext", COLOR_CAPTIONTEXT },
    { "graytext", COLOR_GRAYTEXT },
    { "highlight", COLOR_HIGHLIGHT },
    { "highlighttext", COLOR_HIGHLIGHTTEXT },
    { "window", COLOR_WINDOW },
    { "windowframe", COLOR_WINDOWFRAME },
    { "inactiveborder", COLOR_INACTIVEBORDER },
    { "inactivecaption", COLOR_INACTIVECAPTION },
    { "inactivecaptiontext", COLOR_INACTIVECAPTIONTEXT },
    { "infobackground", COLOR_INFOBK },
    { "infotext", COLOR_INFOTEXT },
    { "menu", COLOR_MENU },
    { "menutext", COLOR_MENUTEXT },
    { "scrollbar", COLOR_SCROLLBAR },
    { "threeddarkshadow", COLOR_3DDKSHADOW },
    { "threedface", COLOR_3DFACE },
    { "threedhighlight", COLOR_3DHIGHLIGHT },
    { "threedlightshadow", COLOR_3DLIGHT },
    { "threedshadow", COLOR_3DSHADOW },
    { "windowtext", COLOR_WINDOWTEXT },
};
static_assert(sizeof(kSystemColors) / sizeof(kSystemColors[0]) == 28, "28 system colour names");

inline COLORREF FromRgb(DWORD rgb)
{
    // Swaps the byte order: orange 0xFFA500 becomes RGB(0xFF, 0xA5, 0x00), the COLORREF
    // 0x0000A5FF.
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

} // namespace

// CSS names go in first and system names after; the two tables share no name, so neither
// overwrites the other. The system colours are read when this runs, so a later change of one is
// not seen until it runs again.
void CPPHtmlRenderer::FillColorTable()
{
    for (const NamedColor& c : kCssColors)
        m_mapColors[c.name] = FromRgb(c.rgb);
    for (const SystemColor& c : kSystemColors)
        m_mapColors[c.name] = GetSysColor(c.index);
}

COLORREF CPPHtmlRenderer::LookupColorName(const CString& name, COLORREF def)
{
    // A name missing from the map returns def unchanged.
    auto found = m_mapColors.find(name);
    return found != m_mapColors.end() ? found->second : def;
}

// An empty value or a # form of the wrong length keeps current; a leading digit goes to CNumber;
// anything else is looked up as a name, with unknown names keeping current too.
COLORREF CPPHtmlRenderer::ParseColor(const CString& value, COLORREF current)
{
    if (value.IsEmpty())
        return current;
    if (value[0] == '#') {
        // Only the seven-character #rrggbb form is read; #fff and #ff990000 both keep current.
        if (value.GetLength() != 7)
            return current;
        // "#rrggbb" read as the number bbggrr, up to the first character
        // that is no hexadecimal digit.
        const char swapped[7] = { value[5], value[6], value[3], value[4], value[1], value[2], '\0' };
        // A partial read is returned as it stands, not current: #ff9900 gives 0x0099FF, RGB(0xFF,
        // 0x99, 0x00); #12345g gives 5, RGB(5, 0, 0); #ff99zz gives 0, black.
        DWORD clr = 0;
        for (const char* p = swapped; isxdigit(static_cast<unsigned char>(*p)); ++p)
            clr = clr * 16 + static_cast<DWORD>(IsDigit(*p) ? *p - '0' : (*p | 0x20) - 'a' + 10);
        return clr;
    }
    if (IsDigit(value[0]))
        return CNumber(value);
    return LookupColorName(value, current);
}
