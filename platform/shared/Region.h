// Contract of the gdi area: regions as bands of spans, the shape behind
// HRGN objects, clipping, window shapes and update areas.
// Nothing outside platform/ includes this header.
#pragma once

#include <vector>

#include <torvane/platform.h>
#include <torvane/platform/win32/gdi.h>

namespace torvane::platform::gdi
{

// A region: horizontal bands, top to bottom, each with sorted disjoint
// spans [x1, x2). Adjacent bands with equal spans are merged, so equal
// regions have equal representations.
class Region
{
public:
    struct Band {
        int top;
        int bottom;
        std::vector<int> xs; // x1, x2, x1, x2, ...
    };
    Region() = default;
    explicit Region(const RECT& rc) { SetRect(rc); }

    void SetRect(const RECT& rc);
    void SetEmpty() { m_bands.clear(); }
    bool Empty() const { return m_bands.empty(); }
    int Type() const;
    RECT Box() const;
    bool Contains(int x, int y) const;
    void Offset(int dx, int dy);
    bool operator==(const Region& other) const;

    static Region Combine(const Region& a, const Region& b, int mode);
    static Region RoundRect(int left, int top, int right, int bottom, int w, int h);
    static Region Polygon(const POINT* points, int count, int mode);

    // The region's rectangles that meet rc, clipped to it.
    template <typename F> void ForEachRect(const RECT& rc, F f) const
    {
        for (const Band& band : m_bands) {
            if (band.bottom <= rc.top)
                continue;
            if (band.top >= rc.bottom)
                break;
            int top = band.top > rc.top ? band.top : rc.top;
            int bottom = band.bottom < rc.bottom ? band.bottom : rc.bottom;
            for (size_t i = 0; i < band.xs.size(); i += 2) {
                int left = band.xs[i] > rc.left ? band.xs[i] : rc.left;
                int right = band.xs[i + 1] < rc.right ? band.xs[i + 1] : rc.right;
                if (left < right)
                    f(RECT { left, top, right, bottom });
            }
        }
    }
    const std::vector<Band>& Bands() const { return m_bands; }
    // Builds from per-row spans of rows top .. top + rows.size() - 1.
    static Region FromRows(int top, const std::vector<std::vector<int>>& rows);

private:
    std::vector<Band> m_bands;
};

} // namespace torvane::platform::gdi
