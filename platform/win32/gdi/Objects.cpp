// GDI objects: the handle table, pens, brushes, stock objects, and the
// calls that select, query and delete objects of any kind.
#include <string.h>

#include "Internal.h"
#include "shared/Trace.h"

TORVANE_TRACE_CHANNEL(gdi);

namespace torvane::platform::gdi
{

// Recursive, so a thread already holding it can take it again through another call of the area
// without deadlocking.
std::recursive_mutex& GdiMutex()
{
    // Never destroyed: objects may be deleted from static destructors.
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}

// The new handle is stored in the object only when NewHandle gives one. A null return is passed on
// to the Create call as its failure.
void* Register(GdiObject* object)
{
    void* handle = NewHandle(object);
    if (handle)
        object->m_handle = handle;
    return handle;
}

// Release runs only when Remove reports that it took the handle out as a GdiObject, so the table's
// reference is dropped once even if Destroy is reached twice.
void Destroy(GdiObject* object)
{
    if (Handles().Remove(object->Handle(), &IsA<GdiObject>))
        object->Release();
}

// The base kind describes nothing, selects into nothing and cannot be deleted. Each of these fails
// with ERROR_INVALID_HANDLE unless a derived kind overrides it.
int GdiObject::Describe(int, void*) const
{
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}

HGDIOBJ GdiObject::SelectInto(DC&)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

BOOL GdiObject::Delete()
{
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

// A stock object reports success but is never destroyed, and an object with any selection left is
// refused. When this is reached from DeleteObject, GdiMutex() is held, so no SelectObject can
// raise the count between the test and Destroy.
BOOL GdiObject::DeleteUnlessSelected()
{
    if (stock)
        return TRUE;
    if (selections > 0)
        return FALSE;
    Destroy(this);
    return TRUE;
}

void Hold(GdiObject* object)
{
    if (object)
        ++object->selections;
}

void Drop(GdiObject* object)
{
    if (object)
        --object->selections;
}

// GetObjectA's copy of a fixed-size description.
static int CopyDescription(const void* description, int full, int size, void* out)
{
    // With no buffer it returns the full size, which is GetObjectA's size query. Otherwise it
    // copies and returns the smaller of size and full: a 16-byte LOGPEN asked for in 8 bytes gets
    // its first 8, and a size of zero or less gets 0.
    if (!out)
        return full;
    int n = size < full ? size : full;
    if (n <= 0)
        return 0;
    memcpy(out, description, static_cast<size_t>(n));
    return n;
}

int Pen::Describe(int size, void* out) const
{
    // The width goes in lopnWidth.x, and y is left at 0.
    LOGPEN lp { static_cast<UINT>(style), POINT { width, 0 }, color };
    return CopyDescription(&lp, sizeof lp, size, out);
}

HGDIOBJ Pen::SelectInto(DC& dc)
{
    Pen* old = dc.state.pen;
    dc.state.pen = this;
    // Hold comes before Drop, so reselecting the pen already in the DC leaves its count unchanged.
    // The previous pen's handle is returned so the caller can select it back.
    Hold(this);
    Drop(old);
    return HandleOf(old);
}

int Brush::Describe(int size, void* out) const
{
    LOGBRUSH lb { style, color, 0 };
    return CopyDescription(&lb, sizeof lb, size, out);
}

HGDIOBJ Brush::SelectInto(DC& dc)
{
    Brush* old = dc.state.brush;
    dc.state.brush = this;
    Hold(this);
    Drop(old);
    return HandleOf(old);
}

namespace
{

// Laid out by GetStockObject index: brushes[i] is index i from WHITE_BRUSH to NULL_BRUSH, pens[i]
// is WHITE_PEN + i, and sysBrushes[i] is system colour i.
struct StockObjects {
    Brush* brushes[6];
    Pen* pens[3];
    Bitmap* bitmap;
    Brush* sysBrushes[31];
};

Brush* NewStockBrush(UINT style, COLORREF color)
{
    auto* brush = new Brush;
    brush->style = style;
    brush->color = color;
    // Marked stock, so DeleteObject on it succeeds without destroying it.
    brush->stock = true;
    Register(brush);
    return brush;
}

StockObjects& Stock()
{
    // A function-local static: it is built once on first use, even with racing threads, and never
    // freed.
    static StockObjects* stock = [] {
        auto* s = new StockObjects;
        const COLORREF greys[5]
            = { RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128), RGB(64, 64, 64), RGB(0, 0, 0) };
        for (int i = 0; i < 5; ++i)
            s->brushes[i] = NewStockBrush(BS_SOLID, greys[i]);
        s->brushes[5] = NewStockBrush(BS_NULL, 0);
        const int styles[3] = { PS_SOLID, PS_SOLID, PS_NULL };
        const COLORREF colors[3] = { RGB(255, 255, 255), RGB(0, 0, 0), 0 };
        for (int i = 0; i < 3; ++i) {
            auto* pen = new Pen;
            pen->style = styles[i];
            pen->color = colors[i];
            pen->stock = true;
            Register(pen);
            s->pens[i] = pen;
        }
        s->bitmap = new Bitmap;
        s->bitmap->surface = NewSurface(1, 1, 1, true, 2);
        s->bitmap->surface->mono = true;
        s->bitmap->stock = true;
        Register(s->bitmap);
        // Each system colour is read once, when the table is built.
        for (int i = 0; i < 31; ++i)
            s->sysBrushes[i] = NewStockBrush(BS_SOLID, GetSysColor(i));
        return s;
    }();
    return *stock;
}

} // namespace

Bitmap* DefaultBitmap()
{
    return Stock().bitmap;
}

Pen* DefaultPen()
{
    return Stock().pens[1];
}

Brush* DefaultBrush()
{
    return Stock().brushes[0];
}

} // namespace torvane::platform::gdi

using namespace torvane::platform::gdi;

extern "C" {

// DC_BRUSH and DC_PEN give the stock white brush and black pen. Any other index, known or not,
// goes to StockFont.
HGDIOBJ WINAPI GetStockObject(int i)
{
    StockObjects& s = Stock();
    if (i >= WHITE_BRUSH && i <= NULL_BRUSH)
        return s.brushes[i]->Handle();
    if (i >= WHITE_PEN && i <= NULL_PEN)
        return s.pens[i - WHITE_PEN]->Handle();
    if (i == DC_BRUSH)
        return s.brushes[0]->Handle();
    if (i == DC_PEN)
        return s.pens[1]->Handle();
    return StockFont(i);
}

HBRUSH WINAPI GetSysColorBrush(int nIndex)
{
    // The 31 system brushes cover colours 0 to 30 only.
    if (nIndex < 0 || nIndex > 30) {
        TORVANE_WARN("colour %d unknown", nIndex);
        return nullptr;
    }
    return static_cast<HBRUSH>(Stock().sysBrushes[nIndex]->Handle());
}

HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color)
{
    int style = iStyle & PS_STYLE_MASK;
    if (style > PS_INSIDEFRAME) {
        TORVANE_FIXME("style %d not supported", style);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Geometric pens, end caps and joins are ExtCreatePen's.
    if (iStyle & ~PS_STYLE_MASK)
        TORVANE_FIXME("style bits %#x ignored", static_cast<unsigned>(iStyle & ~PS_STYLE_MASK));
    auto* pen = new Pen;
    pen->style = style;
    // A negative width is taken as its size (-3 gives 3). The colour keeps only its low 24 bits,
    // so 0x010000FF becomes 0x0000FF.
    pen->width = cWidth < 0 ? -cWidth : cWidth;
    pen->color = color & 0xFFFFFF;
    return static_cast<HPEN>(Register(pen));
}

HPEN WINAPI CreatePenIndirect(const LOGPEN* plpen)
{
    if (!plpen) {
        TORVANE_WARN("no LOGPEN");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreatePen(static_cast<int>(plpen->lopnStyle), plpen->lopnWidth.x, plpen->lopnColor);
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color)
{
    auto* brush = new Brush;
    brush->color = color & 0xFFFFFF;
    return static_cast<HBRUSH>(Register(brush));
}

HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* plbrush)
{
    // Only solid and null brushes are made; every other style fails.
    if (!plbrush || (plbrush->lbStyle != BS_SOLID && plbrush->lbStyle != BS_NULL)) {
        if (plbrush)
            TORVANE_FIXME("brush style %u not supported", plbrush->lbStyle);
        else
            TORVANE_WARN("no LOGBRUSH");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* brush = new Brush;
    brush->style = plbrush->lbStyle;
    brush->color = plbrush->lbColor & 0xFFFFFF;
    return static_cast<HBRUSH>(Register(brush));
}

BOOL WINAPI DeleteObject(HGDIOBJ ho)
{
    // The lock makes the selection test and the destruction one step against SelectObject on other
    // threads. The reference keeps the object alive through Delete after Destroy drops the table's
    // reference.
    std::lock_guard<std::recursive_mutex> lock(GdiMutex());
    auto object = Reference<GdiObject>(ho);
    return object ? object->Delete() : FALSE;
}

DWORD WINAPI GetObjectType(HGDIOBJ h)
{
    auto object = Reference<GdiObject>(h);
    if (!object)
        return 0;
    // An object reporting no type fails as an invalid handle.
    DWORD type = object->ObjectType();
    if (!type)
        SetLastError(ERROR_INVALID_HANDLE);
    return type;
}

int WINAPI GetObjectA(HANDLE h, int c, LPVOID pv)
{
    auto object = Reference<GdiObject>(h);
    return object ? object->Describe(c, pv) : 0;
}

} // extern "C"
