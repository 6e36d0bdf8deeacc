// GDI objects: the handle table, pens, brushes, stock objects, and the
// calls that select, query and delete objects of any kind.
#include <string.h>

#include <unordered_set>

#include "Internal.h"

namespace torvane::platform::gdi
{

std::recursive_mutex& GdiMutex()
{
    // Never destroyed: objects may be deleted from static destructors.
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}

static std::unordered_set<const void*>& LiveObjects()
{
    static auto* live = new std::unordered_set<const void*>;
    return *live;
}

void* Register(GdiObject* object)
{
    std::lock_guard<std::recursive_mutex> lock(GdiMutex());
    LiveObjects().insert(object);
    return object;
}

GdiObject* LookupAny(const void* handle)
{
    if (handle) {
        std::lock_guard<std::recursive_mutex> lock(GdiMutex());
        if (LiveObjects().count(handle))
            return static_cast<GdiObject*>(const_cast<void*>(handle));
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

GdiObject* Lookup(const void* handle, Kind kind)
{
    GdiObject* object = LookupAny(handle);
    if (object && object->GetKind() != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return object;
}

void Destroy(GdiObject* object)
{
    {
        std::lock_guard<std::recursive_mutex> lock(GdiMutex());
        LiveObjects().erase(object);
    }
    delete object;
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

namespace
{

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
    brush->stock = true;
    Register(brush);
    return brush;
}

StockObjects& Stock()
{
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
    return nullptr;
}

HBRUSH WINAPI GetSysColorBrush(int nIndex)
{
    if (nIndex < 0 || nIndex > 30)
        return nullptr;
    return static_cast<HBRUSH>(Stock().sysBrushes[nIndex]->Handle());
}

HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color)
{
    int style = iStyle & PS_STYLE_MASK;
    if (style > PS_INSIDEFRAME) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* pen = new Pen;
    pen->style = style;
    pen->width = cWidth < 0 ? -cWidth : cWidth;
    pen->color = color & 0xFFFFFF;
    return static_cast<HPEN>(Register(pen));
}

HPEN WINAPI CreatePenIndirect(const LOGPEN* plpen)
{
    if (!plpen) {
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
    if (!plbrush || (plbrush->lbStyle != BS_SOLID && plbrush->lbStyle != BS_NULL)) {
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
    std::lock_guard<std::recursive_mutex> lock(GdiMutex());
    GdiObject* object = LookupAny(ho);
    if (!object)
        return FALSE;
    switch (object->GetKind()) {
    case Kind::Pen:
    case Kind::Brush:
    case Kind::Bitmap:
    case Kind::Region: break;
    default: SetLastError(ERROR_INVALID_HANDLE); return FALSE;
    }
    if (object->stock)
        return TRUE;
    if (object->selections > 0)
        return FALSE;
    Destroy(object);
    return TRUE;
}

DWORD WINAPI GetObjectType(HGDIOBJ h)
{
    GdiObject* object = LookupAny(h);
    if (!object)
        return 0;
    switch (object->GetKind()) {
    case Kind::Pen: return OBJ_PEN;
    case Kind::Brush: return OBJ_BRUSH;
    case Kind::Bitmap: return OBJ_BITMAP;
    case Kind::Region: return OBJ_REGION;
    case Kind::DC: return static_cast<DC*>(object)->type == DC::Type::Memory ? OBJ_MEMDC : OBJ_DC;
    default: SetLastError(ERROR_INVALID_HANDLE); return 0;
    }
}

int WINAPI GetObjectA(HANDLE h, int c, LPVOID pv)
{
    GdiObject* object = LookupAny(h);
    if (!object)
        return 0;
    switch (object->GetKind()) {
    case Kind::Pen: {
        auto* pen = static_cast<Pen*>(object);
        LOGPEN lp { static_cast<UINT>(pen->style), POINT { pen->width, 0 }, pen->color };
        if (!pv)
            return sizeof lp;
        int n = c < static_cast<int>(sizeof lp) ? c : static_cast<int>(sizeof lp);
        if (n <= 0)
            return 0;
        memcpy(pv, &lp, static_cast<size_t>(n));
        return n;
    }
    case Kind::Brush: {
        auto* brush = static_cast<Brush*>(object);
        LOGBRUSH lb { brush->style, brush->color, 0 };
        if (!pv)
            return sizeof lb;
        int n = c < static_cast<int>(sizeof lb) ? c : static_cast<int>(sizeof lb);
        if (n <= 0)
            return 0;
        memcpy(pv, &lb, static_cast<size_t>(n));
        return n;
    }
    case Kind::Bitmap: {
        const Surface& s = *static_cast<Bitmap*>(object)->surface;
        DIBSECTION ds {};
        ds.dsBm.bmType = 0;
        ds.dsBm.bmWidth = s.width;
        ds.dsBm.bmHeight = s.height;
        ds.dsBm.bmPlanes = 1;
        ds.dsBm.bmBitsPixel = static_cast<WORD>(s.bpp);
        if (s.dib) {
            ds.dsBm.bmWidthBytes = s.stride;
            ds.dsBm.bmBits = s.bits;
            ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
            ds.dsBmih.biWidth = s.width;
            ds.dsBmih.biHeight = s.topDown ? -s.height : s.height;
            ds.dsBmih.biPlanes = 1;
            ds.dsBmih.biBitCount = static_cast<WORD>(s.bpp);
            ds.dsBmih.biCompression = BI_RGB;
            ds.dsBmih.biSizeImage = static_cast<DWORD>(s.stride) * static_cast<DWORD>(s.height);
            ds.dsBmih.biClrUsed = s.bpp <= 8 ? static_cast<DWORD>(s.palette.size()) : 0;
        } else {
            // Rows of a device-dependent bitmap are padded to 16 bits.
            ds.dsBm.bmWidthBytes = ((s.width * s.bpp + 15) / 16) * 2;
        }
        int full = s.dib ? static_cast<int>(sizeof(DIBSECTION)) : static_cast<int>(sizeof(BITMAP));
        if (!pv)
            return full;
        int n = c >= static_cast<int>(sizeof(DIBSECTION)) && s.dib ? full : static_cast<int>(sizeof(BITMAP));
        if (c < n)
            n = c;
        if (n <= 0)
            return 0;
        memcpy(pv, &ds, static_cast<size_t>(n));
        return n;
    }
    default: SetLastError(ERROR_INVALID_HANDLE); return 0;
    }
}

} // extern "C"
