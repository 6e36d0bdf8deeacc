// A screen of another density (TORVANE_DPI, read once per process): the
// dots per inch reported, and the sizes that follow them.
#include "TextTestUtil.h"

#include <stdlib.h>

using namespace text_test;

namespace
{

struct UseDpi {
    UseDpi() { setenv("TORVANE_DPI", "144", 1); }
} g_useDpi;

TEST(ScreenDensity, IsReportedAndScalesTheDefaultSizes)
{
    DibCanvas canvas(10, 10);
    EXPECT_EQ(GetDeviceCaps(canvas.dc, LOGPIXELSX), 144);
    EXPECT_EQ(GetDeviceCaps(canvas.dc, LOGPIXELSY), 144);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 144);
    ReleaseDC(nullptr, screen);
    // The system font (a new DC's) and the zero height are 16 pixels at 96.
    EXPECT_EQ(Metrics(canvas.dc).tmHeight, 24);
    LOGFONTA lf;
    GetObjectA(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
    EXPECT_EQ(lf.lfHeight, 24);
    GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    EXPECT_EQ(lf.lfHeight, -17);
    UseFont font(canvas.dc, { "Arial", 0 });
    EXPECT_EQ(Metrics(canvas.dc).tmHeight, 24);
    EXPECT_EQ(Metrics(canvas.dc).tmDigitizedAspectY, 144);
    // A point size in pixels follows the density.
    UseFont points(canvas.dc, { "Arial", -MulDiv(10, GetDeviceCaps(canvas.dc, LOGPIXELSY), 72) });
    EXPECT_EQ(Metrics(canvas.dc).tmHeight - Metrics(canvas.dc).tmInternalLeading, 20);
}

} // namespace
