// Image lists of the common controls: cells of one size with their masks.
#include <torvane/platform/win32/commctrl.h>

#include "shared/DcTarget.h"
#include "shared/GdiObject.h"
#include "shared/Surface.h"
#include "shared/Trace.h"

// The channel that the TORVANE_* trace macros of this file write to.
TORVANE_TRACE_CHANNEL(comctl);

namespace torvane::platform::comctl
{

using namespace gdi;

namespace
{

// A handle object holding images and masks as parallel vectors of cx by cy cells. masks stays
// empty when the list was created without ILC_MASK; otherwise masks[i] belongs to images[i].
class ImageList final : public GdiObject
{
public:
    int cx = 0;
    int cy = 0;
    UINT flags = 0;
    std::vector<std::shared_ptr<Surface>> images; // 32-bit
    std::vector<std::shared_ptr<Surface>> masks; // monochrome, 1 = transparent
};

// A null Ref when the handle names no image list.
Ref<ImageList> GetList(HIMAGELIST himl)
{
    return Reference<ImageList>(himl);
}

// The cells of the strip's top row as 32-bit surfaces.
std::vector<std::shared_ptr<Surface>> Cells(const ImageList& list, const Surface& strip, int bpp, bool mono)
{
    // The cell count is strip.width / cx, and leftover columns are dropped: a strip 50 wide with
    // cx 16 gives 3 cells. A strip narrower than one cell gives none, which the callers treat as
    // failure, and so is any failed allocation.
    std::vector<std::shared_ptr<Surface>> cells;
    int count = strip.width / list.cx;
    BlitColors colors;
    for (int i = 0; i < count; ++i) {
        auto cell = NewSurface(list.cx, list.cy, bpp, true);
        if (!cell)
            return {};
        cell->mono = mono;
        // The SRCCOPY blit converts the strip's format into the cell's depth; only the strip's top
        // cy rows are read.
        Blit(*cell, nullptr, 0, 0, list.cx, list.cy, &strip, i * list.cx, 0, list.cx, list.cy, SRCCOPY, colors);
        cells.push_back(cell);
    }
    return cells;
}

} // namespace

} // namespace torvane::platform::comctl

using namespace torvane::platform::comctl;

extern "C" {

// Only cx, cy and flags are kept; a non-positive size is refused.
HIMAGELIST WINAPI ImageList_Create(int cx, int cy, UINT flags, int, int)
{
    if (cx <= 0 || cy <= 0) {
        TORVANE_WARN("images of %d x %d refused", cx, cy);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Register turns the object into the handle that the other calls look up with GetList.
    auto* list = new ImageList;
    list->cx = cx;
    list->cy = cy;
    list->flags = flags;
    return static_cast<HIMAGELIST>(Register(list));
}

BOOL WINAPI ImageList_Destroy(HIMAGELIST himl)
{
    auto list = GetList(himl);
    if (!list)
        return FALSE;
    Destroy(list.get());
    return TRUE;
}

// Returns the index of the first added image, or -1. Under ILC_MASK the masks are cut from
// hbmMask, which must give at least as many cells (extras are dropped), or are all-zero cells,
// fully opaque because 1 means transparent. Nothing is appended until every cell exists, so a
// failure leaves the list unchanged.
int WINAPI ImageList_Add(HIMAGELIST himl, HBITMAP hbmImage, HBITMAP hbmMask)
{
    auto list = GetList(himl);
    auto image = Reference<Bitmap>(hbmImage);
    if (!list || !image)
        return -1;
    auto images = Cells(*list, *image->surface, 32, false);
    if (images.empty())
        return -1;
    std::vector<std::shared_ptr<Surface>> masks;
    if (list->flags & ILC_MASK) {
        if (hbmMask) {
            auto mask = Reference<Bitmap>(hbmMask);
            if (!mask)
                return -1;
            masks = Cells(*list, *mask->surface, 1, true);
            if (masks.size() < images.size())
                return -1;
            masks.resize(images.size());
        } else {
            for (size_t i = 0; i < images.size(); ++i) {
                auto mask = NewSurface(list->cx, list->cy, 1, true);
                if (!mask)
                    return -1;
                mask->mono = true;
                masks.push_back(mask);
            }
        }
    }
    // The new images follow the old ones: a list of 3 that gets 2 more holds them at 3 and 4, and
    // the call returns 3.
    int first = static_cast<int>(list->images.size());
    list->images.insert(list->images.end(), images.begin(), images.end());
    list->masks.insert(list->masks.end(), masks.begin(), masks.end());
    return first;
}

// Pixels of crMask's colour become transparent: mask bit 1 and image pixel 0, black. Without
// ILC_MASK the colour is ignored and the images go in unchanged.
int WINAPI ImageList_AddMasked(HIMAGELIST himl, HBITMAP hbmImage, COLORREF crMask)
{
    auto list = GetList(himl);
    auto image = Reference<Bitmap>(hbmImage);
    if (!list || !image)
        return -1;
    const Surface& strip = *image->surface;
    // CLR_DEFAULT takes the colour of the strip's top-left pixel.
    if (crMask == CLR_DEFAULT)
        crMask = ValueToColor(strip, ReadValue(strip, 0, 0));
    // Clears the top byte so that the key compares equal to the plain RGB that ValueToColor gives.
    crMask &= 0xFFFFFF;
    auto images = Cells(*list, strip, 32, false);
    if (images.empty())
        return -1;
    std::vector<std::shared_ptr<Surface>> masks;
    if (list->flags & ILC_MASK) {
        for (size_t i = 0; i < images.size(); ++i) {
            auto mask = NewSurface(list->cx, list->cy, 1, true);
            if (!mask)
                return -1;
            mask->mono = true;
            Surface& cell = *images[i];
            // The cell's first column in the strip: with cx 16, cell 2 reads columns 32 to 47.
            int x0 = static_cast<int>(i) * list->cx;
            // Rows below the strip's height are left as the blit made them.
            for (int y = 0; y < list->cy && y < strip.height; ++y)
                for (int x = 0; x < list->cx; ++x) {
                    if (ValueToColor(strip, ReadValue(strip, x0 + x, y)) != crMask)
                        continue;
                    WriteValue(*mask, x, y, 1);
                    WriteValue(cell, x, y, 0);
                }
            masks.push_back(mask);
        }
    }
    int first = static_cast<int>(list->images.size());
    list->images.insert(list->images.end(), images.begin(), images.end());
    list->masks.insert(list->masks.end(), masks.begin(), masks.end());
    return first;
}

// An invalid handle counts as 0 images.
int WINAPI ImageList_GetImageCount(HIMAGELIST himl)
{
    auto list = GetList(himl);
    return list ? static_cast<int>(list->images.size()) : 0;
}

BOOL WINAPI ImageList_GetIconSize(HIMAGELIST himl, int* cx, int* cy)
{
    auto list = GetList(himl);
    if (!list || !cx || !cy)
        return FALSE;
    *cx = list->cx;
    *cy = list->cy;
    return TRUE;
}

// -1 empties the list. Otherwise a mask is removed along with its image, but only when the list
// keeps masks, which keeps the two vectors aligned.
BOOL WINAPI ImageList_Remove(HIMAGELIST himl, int i)
{
    auto list = GetList(himl);
    if (!list)
        return FALSE;
    if (i == -1) {
        list->images.clear();
        list->masks.clear();
        return TRUE;
    }
    if (i < 0 || i >= static_cast<int>(list->images.size()))
        return FALSE;
    list->images.erase(list->images.begin() + i);
    if (!list->masks.empty())
        list->masks.erase(list->masks.begin() + i);
    return TRUE;
}

// Copies the cell into a new icon, so later changes to the list do not reach it. A list without
// masks gives an all-zero, opaque mask. The hotspot is the cell's centre: 8, 8 for 16 by 16.
HICON WINAPI ImageList_GetIcon(HIMAGELIST himl, int i, UINT)
{
    auto list = GetList(himl);
    if (!list || i < 0 || i >= static_cast<int>(list->images.size()))
        return nullptr;
    auto icon = std::make_unique<Icon>();
    icon->color = ConvertSurface(*list->images[static_cast<size_t>(i)], 32, false);
    if (!list->masks.empty()) {
        icon->mask = ConvertSurface(*list->masks[static_cast<size_t>(i)], 1, true);
    } else {
        icon->mask = NewSurface(list->cx, list->cy, 1, true);
        if (icon->mask)
            icon->mask->mono = true;
    }
    if (!icon->color || !icon->mask) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    icon->xHotspot = static_cast<DWORD>(list->cx / 2);
    icon->yHotspot = static_cast<DWORD>(list->cy / 2);
    return static_cast<HICON>(Register(icon.release()));
}

// Wraps the cell in a local Icon that shares the list's surfaces without copying them, and draws
// it at the DC's surface coordinates.
BOOL WINAPI ImageList_Draw(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, UINT fStyle)
{
    auto list = GetList(himl);
    auto dc = Reference<DC>(hdcDst);
    if (!list || !dc || i < 0 || i >= static_cast<int>(list->images.size()))
        return FALSE;
    Icon icon;
    icon.color = list->images[static_cast<size_t>(i)];
    if (!list->masks.empty()) {
        icon.mask = list->masks[static_cast<size_t>(i)];
    } else {
        icon.mask = NewSurface(list->cx, list->cy, 1, true);
        if (!icon.mask)
            return FALSE;
        icon.mask->mono = true;
    }
    // Only ILD_TRANSPARENT, ILD_MASK and ILD_IMAGE are honoured; other bits are traced, and
    // drawing goes on without them.
    if (fStyle & ~static_cast<UINT>(ILD_TRANSPARENT | ILD_MASK | ILD_IMAGE))
        TORVANE_FIXME("style %#x: blending and overlays not supported", fStyle);
    // ILD_MASK draws the mask alone. ILD_IMAGE, or a list without masks, draws the image alone.
    // Anything else draws the mask and then the image, as DI_NORMAL does; ILD_TRANSPARENT itself
    // changes nothing here.
    UINT flags = DI_NORMAL;
    if (fStyle & ILD_MASK)
        flags = DI_MASK;
    else if (list->masks.empty() || (fStyle & ILD_IMAGE))
        flags = DI_IMAGE;
    DrawIconSurfaces(*dc, dc->SurfaceX(x), dc->SurfaceY(y), list->cx, list->cy, icon, flags);
    return TRUE;
}

} // extern "C"
