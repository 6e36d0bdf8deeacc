// MFC's small geometry classes: CPoint, CSize and CRect, each layout-equal
// to its Win32 structure so that it can be passed where one is expected.
#pragma once

#include <torvane/platform/win32/types.h>

// Derives from the Win32 SIZE structure and adds no fields, so a CSize can be passed wherever a
// SIZE or a pointer to one is expected.
class CSize : public tagSIZE
{
public:
    CSize() noexcept { cx = cy = 0; }
    CSize(int initCX, int initCY) noexcept
    {
        cx = initCX;
        cy = initCY;
    }
    CSize(SIZE initSize) noexcept
        : tagSIZE(initSize)
    {
    }
    bool operator==(SIZE size) const noexcept { return cx == size.cx && cy == size.cy; }
    bool operator!=(SIZE size) const noexcept { return !(*this == size); }
    CSize operator+(SIZE size) const noexcept { return CSize(cx + size.cx, cy + size.cy); }
    CSize operator-(SIZE size) const noexcept { return CSize(cx - size.cx, cy - size.cy); }
};

class CPoint : public tagPOINT
{
public:
    CPoint() noexcept { x = y = 0; }
    CPoint(int initX, int initY) noexcept
    {
        x = initX;
        y = initY;
    }
    CPoint(POINT initPt) noexcept
        : tagPOINT(initPt)
    {
    }
    void Offset(int xOffset, int yOffset) noexcept
    {
        x += xOffset;
        y += yOffset;
    }
    bool operator==(POINT point) const noexcept { return x == point.x && y == point.y; }
    bool operator!=(POINT point) const noexcept { return !(*this == point); }
    CPoint operator+(SIZE size) const noexcept { return CPoint(x + size.cx, y + size.cy); }
    CPoint operator-(SIZE size) const noexcept { return CPoint(x - size.cx, y - size.cy); }
    // Subtracting two points gives the offset between them as a size. For example, (5,7) minus
    // (2,3) gives (3,4).
    CSize operator-(POINT point) const noexcept { return CSize(x - point.x, y - point.y); }
};

class CRect : public tagRECT
{
public:
    CRect() noexcept { left = top = right = bottom = 0; }
    CRect(int l, int t, int r, int b) noexcept
    {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    CRect(const RECT& srcRect) noexcept
        : tagRECT(srcRect)
    {
    }
    // The point is the top-left corner and the size is added to it. For example, point (10,20)
    // with size (30,40) gives the rectangle (10,20,40,60).
    CRect(POINT point, SIZE size) noexcept
        : CRect(point.x, point.y, point.x + size.cx, point.y + size.cy)
    {
    }

    // Returns right minus left without normalizing, so a reversed rectangle gives a negative
    // width.
    int Width() const noexcept { return right - left; }
    int Height() const noexcept { return bottom - top; }
    CSize Size() const noexcept { return CSize(Width(), Height()); }
    CPoint TopLeft() const noexcept { return CPoint(left, top); }
    CPoint BottomRight() const noexcept { return CPoint(right, bottom); }
    // Uses integer division, which truncates toward zero. For example, left 0 and right 5 give x
    // 2, and left -3 and right 0 give x -1.
    CPoint CenterPoint() const noexcept { return CPoint((left + right) / 2, (top + bottom) / 2); }
    // A zero or negative width or height counts as empty, so a reversed rectangle stays empty
    // until NormalizeRect swaps its edges.
    bool IsRectEmpty() const noexcept { return right <= left || bottom <= top; }
    bool IsRectNull() const noexcept { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    bool PtInRect(POINT point) const noexcept
    {
        // The rectangle is half-open: the left and top edges are inside, but the right and bottom
        // edges are outside. For (0,0,10,10), the point (10,5) is outside.
        return point.x >= left && point.x < right && point.y >= top && point.y < bottom;
    }
    void SetRect(int l, int t, int r, int b) noexcept { *this = CRect(l, t, r, b); }
    void SetRectEmpty() noexcept { *this = CRect(); }
    void OffsetRect(int x, int y) noexcept
    {
        left += x;
        right += x;
        top += y;
        bottom += y;
    }
    // Moves each edge outward, so the width grows by 2x and the height by 2y. Negative values
    // shrink the rectangle instead.
    void InflateRect(int x, int y) noexcept
    {
        left -= x;
        right += x;
        top -= y;
        bottom += y;
    }
    void DeflateRect(int x, int y) noexcept { InflateRect(-x, -y); }
    void NormalizeRect() noexcept
    {
        if (left > right) {
            LONG t = left;
            left = right;
            right = t;
        }
        if (top > bottom) {
            LONG t = top;
            top = bottom;
            bottom = t;
        }
    }
    operator LPRECT() noexcept { return this; }
    operator LPCRECT() const noexcept { return this; }
    // Compares the four coordinates one by one, so two empty rectangles at different places are
    // unequal.
    bool operator==(const RECT& rect) const noexcept
    {
        return left == rect.left && top == rect.top && right == rect.right && bottom == rect.bottom;
    }
    bool operator!=(const RECT& rect) const noexcept { return !(*this == rect); }
};
