// Private to the gdi area: its stock objects and selection counts. What
// other areas use of it is in the contracts platform/shared/Surface.h,
// Region.h, GdiObject.h and DcTarget.h, included here.
//
// Threads. Timers, window DCs and hosts' worker threads all draw, so every
// call of the area keeps this rule:
// - A call that takes a handle holds a reference to the object behind it
//   until it returns (Reference<T>, a Ref<T>; never a bare LookupAs). A
//   DeleteObject, DeleteDC or ReleaseDC on another thread closes the handle
//   at once, and the object goes when the last call using it returns.
// - Pens, brushes and fonts never change once made: any number of threads
//   may draw with one at a time.
// - A DC belongs to one thread at a time, with everything reached through
//   it (its state, its clip, the bitmap selected into it): its setters and
//   its drawing take no lock. Two threads using one DC, or one bitmap or
//   region while another thread changes it, must take turns themselves, as
//   on Windows.
// - Selection and deletion take GdiMutex(): SelectObject, SaveDC,
//   RestoreDC, CreateCompatibleDC, DeleteObject, DeleteDC, ReleaseDC and a
//   DC's destruction. GdiObject::selections and Bitmap::selectedIn are read
//   and written under it only, so an object selected anywhere is never
//   deleted and a bitmap is never in two DCs.
// - Lock order: the user area's lock, then GdiMutex(), then the font
//   backend's and the screen's locks. Nothing takes GdiMutex() while
//   holding either of those.
#pragma once

#include <torvane/platform.h>
#include <torvane/platform/win32/gdi.h>

#include "shared/DcTarget.h"
#include "shared/GdiObject.h"
#include "shared/HandleTable.h"
#include "shared/Region.h"
#include "shared/Surface.h"

namespace torvane::platform::gdi
{

// The stock objects a new DC starts with.
Bitmap* DefaultBitmap();
Pen* DefaultPen();
Brush* DefaultBrush();
// The system font, which a new DC starts with; the stock font of a
// GetStockObject index, or null.
GdiObject* DefaultFont();
HGDIOBJ StockFont(int index);
// Dots per inch of the screen (TORVANE_DPI, else 96).
int ScreenDpi();

// Holds one more selection of the object / drops it.
void Hold(GdiObject* object);
void Drop(GdiObject* object);

} // namespace torvane::platform::gdi
