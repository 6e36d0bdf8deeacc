// Icons: made from a mask and a colour bitmap, copied, queried and drawn.
// Their images live in GDI's icon objects and draw through its engine.
#include <memory>

#include <torvane/platform.h>

#include "shared/DcTarget.h"
#include "shared/GdiObject.h"
#include "shared/HandleTable.h"
#include "shared/Surface.h"
#include "shared/Trace.h"

TORVANE_TRACE_CHANNEL(user);

using namespace torvane::platform::gdi;

namespace
{

// Resolves a handle to its icon object, or an empty Ref when the handle is unknown.
Ref<Icon> GetIcon(HICON hIcon)
{
    return Reference<Icon>(hIcon);
}

// Returns a new bitmap handle over a converted copy (1-bit mask or 32-bit colour). The caller owns
// it, and deleting it leaves the icon untouched.
HBITMAP BitmapOf(const Surface& surface, bool mono)
{
    auto copy = ConvertSurface(surface, mono ? 1 : 32, mono);
    if (!copy)
        return nullptr;
    auto* bitmap = new Bitmap;
    bitmap->surface = copy;
    return static_cast<HBITMAP>(Register(bitmap));
}

} // namespace

extern "C" {

HICON WINAPI CreateIconIndirect(PICONINFO piconinfo)
{
    if (!piconinfo) {
        TORVANE_WARN("no ICONINFO");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The mask is required. The colour bitmap is optional, and without it the mask holds both
    // halves of the image.
    auto maskBitmap = Reference<Bitmap>(piconinfo->hbmMask);
    if (!maskBitmap)
        return nullptr;
    Ref<Bitmap> colorBitmap;
    if (piconinfo->hbmColor) {
        colorBitmap = Reference<Bitmap>(piconinfo->hbmColor);
        if (!colorBitmap)
            return nullptr;
    }
    // The unique_ptr frees the icon on each early return until release hands it to the handle
    // table.
    auto icon = std::make_unique<Icon>();
    icon->mask = ConvertSurface(*maskBitmap->surface, 1, true);
    if (colorBitmap)
        icon->color = ConvertSurface(*colorBitmap->surface, 32, false);
    if (!icon->mask || (colorBitmap && !icon->color)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    int width = icon->mask->width;
    // With no colour bitmap the two halves are stacked in the mask, so the image is half its
    // height. For example, a 32x64 mask gives a 32x32 icon.
    int height = colorBitmap ? icon->color->height : icon->mask->height / 2;
    icon->fIcon = piconinfo->fIcon ? TRUE : FALSE;
    // Icons always get the centre as their hot spot: a 32x32 icon gets (16, 16). Cursors keep the
    // hot spot they were given.
    if (icon->fIcon) {
        icon->xHotspot = static_cast<DWORD>(width / 2);
        icon->yHotspot = static_cast<DWORD>(height / 2);
    } else {
        icon->xHotspot = piconinfo->xHotspot;
        icon->yHotspot = piconinfo->yHotspot;
    }
    return static_cast<HICON>(Register(icon.release()));
}

BOOL WINAPI GetIconInfo(HICON hIcon, PICONINFO piconinfo)
{
    auto icon = GetIcon(hIcon);
    if (!icon)
        return FALSE;
    if (!piconinfo) {
        TORVANE_WARN("no ICONINFO");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Each call makes fresh copies, and the caller owns both bitmaps it receives.
    HBITMAP mask = BitmapOf(*icon->mask, true);
    HBITMAP color = icon->color ? BitmapOf(*icon->color, false) : nullptr;
    // On a partial failure, whichever bitmap was made is deleted so that none leaks.
    if (!mask || (icon->color && !color)) {
        if (mask)
            DeleteObject(mask);
        if (color)
            DeleteObject(color);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    piconinfo->fIcon = icon->fIcon;
    piconinfo->xHotspot = icon->xHotspot;
    piconinfo->yHotspot = icon->yHotspot;
    piconinfo->hbmMask = mask;
    piconinfo->hbmColor = color;
    return TRUE;
}

HICON WINAPI CopyIcon(HICON hIcon)
{
    auto icon = GetIcon(hIcon);
    if (!icon)
        return nullptr;
    auto copy = std::make_unique<Icon>();
    copy->fIcon = icon->fIcon;
    copy->xHotspot = icon->xHotspot;
    copy->yHotspot = icon->yHotspot;
    // A deep copy with its own surfaces, so destroying either icon leaves the other whole.
    copy->mask = ConvertSurface(*icon->mask, 1, true);
    if (icon->color)
        copy->color = ConvertSurface(*icon->color, 32, false);
    if (!copy->mask || (icon->color && !copy->color)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return static_cast<HICON>(Register(copy.release()));
}

BOOL WINAPI DestroyIcon(HICON hIcon)
{
    auto icon = GetIcon(hIcon);
    if (!icon)
        return FALSE;
    Destroy(icon.get());
    return TRUE;
}

BOOL WINAPI DrawIconEx(
    HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth, UINT, HBRUSH hbrFlicker, UINT diFlags)
{
    auto dc = Reference<DC>(hdc);
    auto icon = GetIcon(hIcon);
    if (!dc || !icon)
        return FALSE;
    // Needs at least one of the image and mask bits; negative sizes are refused.
    if (!(diFlags & DI_NORMAL) || cxWidth < 0 || cyWidth < 0) {
        TORVANE_WARN("flags %#x, %d x %d refused", diFlags, cxWidth, cyWidth);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int width = icon->mask->width;
    // The same half-height rule as in CreateIconIndirect applies when there is no colour image.
    int height = icon->color ? icon->color->height : icon->mask->height / 2;
    // A zero size becomes the system icon size with DI_DEFAULTSIZE, else the icon's own size.
    // DrawIcon always passes DI_DEFAULTSIZE.
    if (cxWidth == 0)
        cxWidth = (diFlags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CXICON) : width;
    if (cyWidth == 0)
        cyWidth = (diFlags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CYICON) : height;
    // Converted once, so the brush fill and the icon cover the same rectangle.
    int x = dc->SurfaceX(xLeft), y = dc->SurfaceY(yTop);
    if (hbrFlicker) {
        // The icon is drawn over the brush, as with an off-screen buffer.
        auto brush = Reference<Brush>(hbrFlicker);
        if (!brush)
            return FALSE;
        FillWithBrush(*dc, RECT { x, y, x + cxWidth, y + cyWidth }, brush.get());
    }
    DrawIconSurfaces(*dc, x, y, cxWidth, cyWidth, *icon, diFlags);
    return TRUE;
}

// Draws at the system icon size with the mask and image, and no brush.
BOOL WINAPI DrawIcon(HDC hDC, int X, int Y, HICON hIcon)
{
    return DrawIconEx(hDC, X, Y, hIcon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
}

} // extern "C"
