// DrawTextA: formatted text in a rectangle. On Windows this is user32's,
// drawn through the GDI's text calls; it uses nothing else here either.
#include <string.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include <torvane/platform.h>

#include "shared/Trace.h"

TORVANE_TRACE_CHANNEL(font);

namespace
{

// Bytes of the character at text[i] (whole characters of the ANSI code page).
int CharLength(const std::string& text, size_t i)
{
    const auto b = static_cast<unsigned char>(text[i]);
    const size_t left = text.size() - i;
    if (GetACP() == CP_UTF8) {
        int need = b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xC2 && b <= 0xDF ? 1 : 0;
        int k = 1;
        while (k <= need && static_cast<size_t>(k) < left && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80)
            ++k;
        return k;
    }
    return IsDBCSLeadByte(b) && left > 1 ? 2 : 1;
}

class Formatter
{
public:
    Formatter(HDC hdc, UINT format, const TEXTMETRICA& tm)
        : m_hdc(hdc)
        , m_format(format)
        , m_tabWidth(std::max(1, 8 * static_cast<int>(tm.tmAveCharWidth)))
    {
    }

    // The width of text[a, b) drawn from a line start (tabs expanded from it).
    int Width(const std::string& text, size_t a, size_t b) const
    {
        int x = 0;
        ForEachSegment(text, a, b, [&](size_t from, size_t to, int at) { x = at + Extent(text, from, to); });
        return x;
    }

    // Calls f(from, to, x) for each run of text[a, b) between tabs, with its
    // offset from the line start.
    template <typename F> void ForEachSegment(const std::string& text, size_t a, size_t b, F f) const
    {
        int x = 0;
        size_t from = a;
        for (size_t i = a; i < b; ++i) {
            if (text[i] != '\t' || !(m_format & DT_EXPANDTABS))
                continue;
            f(from, i, x);
            x += Extent(text, from, i);
            x = (x / m_tabWidth + 1) * m_tabWidth;
            from = i + 1;
        }
        f(from, b, x);
    }

    int Extent(const std::string& text, size_t a, size_t b) const
    {
        SIZE size { 0, 0 };
        if (b > a)
            GetTextExtentPoint32A(m_hdc, text.data() + a, static_cast<int>(b - a), &size);
        return size.cx;
    }

    // The end of the longest run of whole characters from a that fits in width.
    size_t Fit(const std::string& text, size_t a, size_t b, int width) const
    {
        if (!(m_format & DT_EXPANDTABS) || text.find('\t', a) >= b) {
            int fit = 0;
            SIZE size { 0, 0 };
            if (b > a
                && GetTextExtentExPointA(m_hdc, text.data() + a, static_cast<int>(b - a), width, &fit, nullptr, &size))
                return a + static_cast<size_t>(fit);
            return a;
        }
        size_t end = a;
        for (size_t i = a; i < b;) {
            size_t next = i + static_cast<size_t>(CharLength(text, i));
            if (Width(text, a, next) > width)
                break;
            end = i = next;
        }
        return end;
    }

private:
    HDC m_hdc;
    UINT m_format;
    int m_tabWidth;
};

struct Line {
    size_t begin;
    size_t end;
    bool ellipsis;
    size_t cut; // with an ellipsis: where the text stops before it
};

} // namespace

extern "C" {

int WINAPI DrawTextA(HDC hdc, LPCSTR lpchText, int cchText, LPRECT lprc, UINT format)
{
    TEXTMETRICA tm;
    if (!lprc || (!lpchText && cchText != 0) || !GetTextMetricsA(hdc, &tm))
        return 0;
    // Tab stops other than every eight characters, path and word ellipses,
    // right-to-left reading and prefix-only drawing.
    const UINT unsupported
        = DT_TABSTOP | DT_PATH_ELLIPSIS | DT_MODIFYSTRING | DT_RTLREADING | DT_WORD_ELLIPSIS | DT_PREFIXONLY;
    if (format & unsupported)
        TORVANE_FIXME("format %#x: %#x not supported", format, format & unsupported);
    try {
        const size_t count = cchText < 0 ? strlen(lpchText) : static_cast<size_t>(cchText);
        const int lineHeight = tm.tmHeight + ((format & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);
        const int boxWidth = static_cast<int>(
            std::max(0LL, std::min<long long>(INT_MAX / 4, static_cast<long long>(lprc->right) - lprc->left)));
        const bool single = (format & DT_SINGLELINE) != 0;
        const bool wrap = (format & DT_WORDBREAK) && !single;
        Formatter formatter(hdc, format, tm);

        // The text without its prefix marks; the character after a lone '&'
        // is underlined.
        std::string text;
        text.reserve(count);
        size_t prefix = std::string::npos;
        for (size_t i = 0; i < count; ++i) {
            char ch = lpchText[i];
            if (ch == '&' && !(format & DT_NOPREFIX)) {
                if (i + 1 < count && lpchText[i + 1] == '&') {
                    text += '&';
                    ++i;
                    continue;
                }
                if (i + 1 < count)
                    prefix = text.size();
                continue;
            }
            text += ch;
            if (IsDBCSLeadByte(static_cast<BYTE>(ch)) && i + 1 < count)
                text += lpchText[++i];
        }
        if (format & DT_HIDEPREFIX)
            prefix = std::string::npos;

        // Lines: at line breaks, then (with DT_WORDBREAK) between words.
        std::vector<Line> lines;
        size_t pos = 0;
        while (pos < text.size() || lines.empty()) {
            size_t stop = text.size();
            size_t next = stop;
            if (!single) {
                for (size_t i = pos; i < text.size(); ++i)
                    if (text[i] == '\r' || text[i] == '\n') {
                        stop = i;
                        next = i + (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1);
                        break;
                    }
            }
            size_t a = pos;
            while (wrap && a < stop && formatter.Width(text, a, stop) > boxWidth) {
                size_t fit = formatter.Fit(text, a, stop, boxWidth);
                // The last space at or before the first character that does
                // not fit ends the line; the spaces themselves are not drawn.
                size_t brk = std::string::npos;
                for (size_t i = std::min(fit, stop - 1) + 1; i-- > a;)
                    if (text[i] == ' ') {
                        brk = i;
                        break;
                    }
                size_t end = brk;
                while (end != std::string::npos && end > a && text[end - 1] == ' ')
                    --end;
                if (brk == std::string::npos || end == a) {
                    // No break in the part that fits: the word stays whole
                    // and overflows, unless an edit control splits it.
                    if (format & DT_EDITCONTROL) {
                        end = std::max(fit, a + static_cast<size_t>(CharLength(text, a)));
                    } else {
                        end = fit;
                        while (end < stop && text[end] != ' ')
                            ++end;
                    }
                    brk = end;
                }
                lines.push_back(Line { a, end, false, end });
                a = brk;
                while (a < stop && text[a] == ' ')
                    ++a;
            }
            if (a < stop || a == pos)
                lines.push_back(Line { a, stop, false, stop });
            pos = next;
            if (next == text.size() && stop == text.size())
                break;
        }

        // Ends of lines too wide for the rectangle give way to "...".
        static const char kEllipsis[] = "...";
        int maxWidth = 0;
        std::vector<int> widths;
        widths.reserve(lines.size());
        for (Line& line : lines) {
            int w = formatter.Width(text, line.begin, line.end);
            if ((format & DT_END_ELLIPSIS) && w > boxWidth) {
                int dots = formatter.Extent(kEllipsis, 0, 3);
                line.ellipsis = true;
                line.cut = formatter.Fit(text, line.begin, line.end, std::max(0, boxWidth - dots));
                w = formatter.Width(text, line.begin, line.cut) + dots;
            }
            widths.push_back(w);
            maxWidth = std::max(maxWidth, w);
        }

        const int total = lineHeight * static_cast<int>(lines.size());
        int y = lprc->top;
        if (single && (format & DT_VCENTER))
            y = lprc->top + (lprc->bottom - lprc->top - lineHeight) / 2;
        else if (single && (format & DT_BOTTOM))
            y = lprc->bottom - lineHeight;
        const int result = single && (format & (DT_VCENTER | DT_BOTTOM)) ? y - lprc->top + lineHeight : total;
        if (format & DT_CALCRECT) {
            lprc->right = lprc->left + maxWidth;
            lprc->bottom = lprc->top + total;
            return result;
        }

        const UINT oldAlign = SetTextAlign(hdc, TA_LEFT | TA_TOP);
        const UINT options = (format & DT_NOCLIP) ? 0 : ETO_CLIPPED;
        for (size_t n = 0; n < lines.size(); ++n, y += lineHeight) {
            const Line& line = lines[n];
            int x = lprc->left;
            if (format & DT_CENTER)
                x = lprc->left + (boxWidth - widths[n]) / 2;
            else if (format & DT_RIGHT)
                x = lprc->right - widths[n];
            const size_t end = line.ellipsis ? line.cut : line.end;
            formatter.ForEachSegment(text, line.begin, end, [&](size_t from, size_t to, int at) {
                if (to > from)
                    ExtTextOutA(
                        hdc, x + at, y, options, lprc, text.data() + from, static_cast<UINT>(to - from), nullptr);
            });
            if (line.ellipsis)
                ExtTextOutA(hdc, x + formatter.Width(text, line.begin, end), y, options, lprc, kEllipsis, 3, nullptr);
            if (prefix != std::string::npos && prefix >= line.begin && prefix < end) {
                // The underline of the prefixed character, one pixel under
                // the baseline.
                const int from = x + formatter.Width(text, line.begin, prefix);
                const int to = x + formatter.Width(text, line.begin, prefix + CharLength(text, prefix));
                RECT mark { from, y + tm.tmAscent + 1, to, y + tm.tmAscent + 2 };
                if (!(format & DT_NOCLIP)) {
                    mark.left = std::max(mark.left, lprc->left);
                    mark.right = std::min(mark.right, lprc->right);
                    mark.top = std::max(mark.top, lprc->top);
                    mark.bottom = std::min(mark.bottom, lprc->bottom);
                }
                if (mark.left < mark.right && mark.top < mark.bottom) {
                    HBRUSH brush = CreateSolidBrush(GetTextColor(hdc));
                    FillRect(hdc, &mark, brush);
                    DeleteObject(brush);
                }
            }
        }
        SetTextAlign(hdc, oldAlign);
        return result;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

} // extern "C"
