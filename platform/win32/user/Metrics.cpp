// System colours and metrics.
#include <torvane/platform.h>

#include "shared/DcTarget.h"
#include "shared/Surface.h"
#include "shared/Trace.h"

TORVANE_TRACE_CHANNEL(user);

using namespace torvane::platform::gdi;

extern "C" {

// Screen sizes are read from the live screen surface on each call, and every other metric is a
// fixed constant. An unknown index logs and returns 0, which is also the answer when no screen
// surface exists.
int WINAPI GetSystemMetrics(int nIndex)
{
    switch (nIndex) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
    case SM_CXVIRTUALSCREEN: {
        auto screen = ScreenSurface();
        return screen ? screen->width : 0;
    }
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN: {
        auto screen = ScreenSurface();
        return screen ? screen->height : 0;
    }
    case SM_CYFULLSCREEN: {
        auto screen = ScreenSurface();
        // Subtracts 23, the same value returned for SM_CYCAPTION, so one caption bar is left out;
        // for example, a 768-pixel-high screen yields 745.
        return screen ? screen->height - 23 : 0;
    }
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 17;
    case SM_CYCAPTION: return 23;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CYMENU: return 20;
    case SM_MOUSEPRESENT: return 1;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CMONITORS: return 1;
    default: TORVANE_FIXME("metric %d unknown: 0", nIndex); return 0;
    }
}

DWORD WINAPI GetSysColor(int nIndex)
{
    // Indexed directly by the COLOR_* value, so entry order must match the constants 0 to 30. The
    // filler at slot 25 keeps the later entries aligned.
    static const COLORREF colors[31] = {
        RGB(200, 200, 200), // COLOR_SCROLLBAR
        RGB(0, 0, 0), // COLOR_BACKGROUND
        RGB(153, 180, 209), // COLOR_ACTIVECAPTION
        RGB(191, 205, 219), // COLOR_INACTIVECAPTION
        RGB(240, 240, 240), // COLOR_MENU
        RGB(255, 255, 255), // COLOR_WINDOW
        RGB(100, 100, 100), // COLOR_WINDOWFRAME
        RGB(0, 0, 0), // COLOR_MENUTEXT
        RGB(0, 0, 0), // COLOR_WINDOWTEXT
        RGB(0, 0, 0), // COLOR_CAPTIONTEXT
        RGB(180, 180, 180), // COLOR_ACTIVEBORDER
        RGB(244, 247, 252), // COLOR_INACTIVEBORDER
        RGB(171, 171, 171), // COLOR_APPWORKSPACE
        RGB(0, 120, 215), // COLOR_HIGHLIGHT
        RGB(255, 255, 255), // COLOR_HIGHLIGHTTEXT
        RGB(240, 240, 240), // COLOR_BTNFACE
        RGB(160, 160, 160), // COLOR_BTNSHADOW
        RGB(109, 109, 109), // COLOR_GRAYTEXT
        RGB(0, 0, 0), // COLOR_BTNTEXT
        RGB(0, 0, 0), // COLOR_INACTIVECAPTIONTEXT
        RGB(255, 255, 255), // COLOR_BTNHIGHLIGHT
        RGB(105, 105, 105), // COLOR_3DDKSHADOW
        RGB(227, 227, 227), // COLOR_3DLIGHT
        RGB(0, 0, 0), // COLOR_INFOTEXT
        RGB(255, 255, 225), // COLOR_INFOBK
        RGB(0, 0, 0), // 25, unused
        RGB(0, 102, 204), // COLOR_HOTLIGHT
        RGB(185, 209, 234), // COLOR_GRADIENTACTIVECAPTION
        RGB(215, 228, 242), // COLOR_GRADIENTINACTIVECAPTION
        RGB(0, 120, 215), // COLOR_MENUHILIGHT
        RGB(240, 240, 240), // COLOR_MENUBAR
    };
    // The bounds match the table's 31 entries. An out-of-range index returns 0, which is the same
    // value as black, so callers cannot tell it apart from a real colour.
    if (nIndex < 0 || nIndex > 30) {
        TORVANE_WARN("colour %d unknown", nIndex);
        return 0;
    }
    return colors[nIndex];
}

} // extern "C"
