// Painting and the headless desktop: erase and paint after invalidation,
// z-order and hit testing with regions and hidden windows, and windows
// composited onto the screen with their regions, colour keys and alpha.
#include "UserTestUtil.h"

using namespace usertest;

namespace
{

// Each test runs on a 320 by 240 screen, and the size is restored to 1024 by 768 afterwards, which
// the parking point (1000, 760) used by InputTest needs.
class PaintTest : public UserTest
{
protected:
    void SetUp() override
    {
        UserTest::SetUp();
        // Pumping after the resize lets the new screen settle before the test builds on it.
        ASSERT_TRUE(TvScreenSetSize(320, 240));
        TvPumpMessages();
    }
    void TearDown() override
    {
        UserTest::TearDown();
        TvScreenSetSize(1024, 768);
    }
};

TEST_F(PaintTest, InvalidationBringsEraseThenPaintOnce)
{
    HWND hwnd = Make(WS_POPUP | WS_VISIBLE, RECT { 0, 0, 40, 30 }, nullptr, WS_EX_NOACTIVATE);
    TvPumpMessages();
    Recorder::Get().Forget();

    RECT part { 5, 5, 15, 10 };
    InvalidateRect(hwnd, &part, TRUE);
    RECT update;
    // Before any pump, the update rectangle is exactly the invalidated part (5, 5)..(15, 10).
    ASSERT_TRUE(GetUpdateRect(hwnd, &update, FALSE));
    EXPECT_EQ(update.left, 5);
    EXPECT_EQ(update.bottom, 10);
    TvPumpMessages();
    EXPECT_EQ(
        Recorder::Get().Messages(hwnd, { WM_ERASEBKGND, WM_PAINT }), (std::vector<UINT> { WM_PAINT, WM_ERASEBKGND }));
    // Once painted, the window has no update region left.
    EXPECT_FALSE(GetUpdateRect(hwnd, &update, FALSE));

    // Without erasing, and nothing at all once validated.
    Recorder::Get().Forget();
    // Passing FALSE requests no erase, so only WM_PAINT is expected.
    InvalidateRect(hwnd, nullptr, FALSE);
    TvPumpMessages();
    EXPECT_EQ(Recorder::Get().Messages(hwnd, { WM_ERASEBKGND, WM_PAINT }), (std::vector<UINT> { WM_PAINT }));
    Recorder::Get().Forget();
    InvalidateRect(hwnd, nullptr, TRUE);
    // Validating before the pump empties the update region, so nothing is painted and the pump
    // handles no messages.
    ValidateRect(hwnd, nullptr);
    EXPECT_EQ(TvPumpMessages(), 0);
    EXPECT_TRUE(Recorder::Get().Messages(hwnd, { WM_ERASEBKGND, WM_PAINT }).empty());
}

TEST_F(PaintTest, BeginPaintReportsTheUpdateAndUpdateWindowPaintsAtOnce)
{
    HWND hwnd = Make(WS_POPUP | WS_VISIBLE, RECT { 0, 0, 40, 30 }, nullptr, WS_EX_NOACTIVATE);
    TvPumpMessages();
    RECT painted {};
    BOOL erase = TRUE;
    // The handler captures by reference; painted and erase are read after UpdateWindow returns.
    Recorder::Get().On(WM_PAINT, [&](HWND h, UINT, WPARAM, LPARAM, LRESULT& result) {
        PAINTSTRUCT ps;
        BeginPaint(h, &ps);
        painted = ps.rcPaint;
        erase = ps.fErase;
        EndPaint(h, &ps);
        result = 0;
        return true;
    });
    RECT part { 2, 3, 12, 13 };
    InvalidateRect(hwnd, &part, TRUE);
    UpdateWindow(hwnd); // sends WM_PAINT now, no queue read needed
    EXPECT_EQ(painted.left, 2);
    EXPECT_EQ(painted.top, 3);
    EXPECT_EQ(painted.right, 12);
    EXPECT_EQ(painted.bottom, 13);
    EXPECT_TRUE(erase); // the class has no brush: the background is left to the painter
    // BeginPaint validated the region, so no WM_PAINT is left for the pump.
    EXPECT_EQ(TvPumpMessages(), 0);
}

TEST_F(PaintTest, HiddenWindowsAndRegionsShapeWhatIsUnderAPoint)
{
    // In screen terms, below covers 10..110, above covers 50..150 and the child covers 60..80;
    // (55, 55) is in both top-level windows and (65, 65) is in the child.
    HWND below = Make(WS_POPUP | WS_VISIBLE, RECT { 10, 10, 110, 110 }, nullptr, WS_EX_NOACTIVATE);
    HWND above = Make(WS_POPUP | WS_VISIBLE, RECT { 50, 50, 150, 150 }, nullptr, WS_EX_NOACTIVATE);
    HWND child = Make(WS_CHILD | WS_VISIBLE, RECT { 10, 10, 30, 30 }, above);
    POINT overlap { 55, 55 };
    EXPECT_EQ(WindowFromPoint(overlap), above);
    EXPECT_EQ(WindowFromPoint(POINT { 65, 65 }), child);
    // ChildWindowFromPointEx takes the parent's client coordinates: (15, 15) is inside the child
    // at 10..30, (50, 50) is inside the parent but in no child, so the parent is returned, and
    // (500, 5) is outside the parent, giving null.
    EXPECT_EQ(ChildWindowFromPointEx(above, POINT { 15, 15 }, CWP_ALL), child);
    EXPECT_EQ(ChildWindowFromPointEx(above, POINT { 50, 50 }, CWP_ALL), above);
    EXPECT_EQ(ChildWindowFromPointEx(above, POINT { 500, 5 }, CWP_ALL), nullptr);

    // A region leaves out what lies outside it: the point falls through.
    HRGN shape = CreateRectRgn(20, 20, 100, 100); // window coordinates
    // The region 20..100 in window coordinates is 70..150 on screen, so (55, 55) now misses above
    // while (100, 100) still hits it. Once SetWindowRgn succeeds, the system owns shape, so it is
    // not deleted here.
    ASSERT_TRUE(SetWindowRgn(above, shape, TRUE));
    EXPECT_EQ(WindowFromPoint(overlap), below);
    EXPECT_EQ(WindowFromPoint(POINT { 100, 100 }), above);
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    // GetWindowRgn copies into an existing region; a box left of 20 shows the region is kept in
    // window coordinates.
    ASSERT_EQ(GetWindowRgn(above, copy), SIMPLEREGION);
    RECT box;
    GetRgnBox(copy, &box);
    EXPECT_EQ(box.left, 20);
    DeleteObject(copy);

    // Hidden windows are not there; z-order changes who is on top.
    ShowWindow(above, SW_HIDE);
    EXPECT_EQ(WindowFromPoint(POINT { 100, 100 }), below);
    ShowWindow(above, SW_SHOWNA);
    // With below raised, (100, 100), which lies in both windows, goes to below, while (140, 140),
    // which lies only in above's region, still finds above.
    SetWindowPos(below, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(WindowFromPoint(POINT { 100, 100 }), below);
    EXPECT_EQ(WindowFromPoint(POINT { 140, 140 }), above);
    // A topmost window stays above the others whatever comes to the top.
    SetWindowPos(above, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(below, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(WindowFromPoint(POINT { 100, 100 }), above);
    EXPECT_EQ(GetTopWindow(nullptr), above);
    // (300, 200) is on the screen but under no window.
    EXPECT_EQ(WindowFromPoint(POINT { 300, 200 }), nullptr);
}

TEST_F(PaintTest, TheScreenShowsWindowsInZOrderWithTheirRegions)
{
    HWND back = Make(WS_POPUP | WS_VISIBLE, RECT { 10, 10, 60, 60 }, nullptr, WS_EX_NOACTIVATE);
    HWND front = Make(WS_POPUP | WS_VISIBLE, RECT { 40, 40, 90, 90 }, nullptr, WS_EX_NOACTIVATE);
    FillClient(back, RGB(255, 0, 0));
    FillClient(front, RGB(0, 0, 255));
    // The region keeps only front's 0..30 corner, which is 40..70 on screen.
    SetWindowRgn(front, CreateRectRgn(0, 0, 30, 30), FALSE);
    TvPumpMessages();
    // ScreenPixel yields 0xRRGGBB, so pure red reads 0xFF0000.
    EXPECT_EQ(ScreenPixel(15, 15), 0xFF0000u);
    EXPECT_EQ(ScreenPixel(45, 45), 0x0000FFu); // front covers back
    // (75, 75) is inside front's rectangle but outside its region, and beyond back's 60 edge, so
    // the black desktop shows.
    EXPECT_EQ(ScreenPixel(75, 75), 0x000000u); // outside front's region: the desktop
    EXPECT_EQ(ScreenPixel(55, 75), 0x000000u);

    ShowWindow(front, SW_HIDE);
    TvPumpMessages();
    EXPECT_EQ(ScreenPixel(45, 45), 0xFF0000u);
    // Even with repaint FALSE, the red is expected at the new place after a pump, so the window's
    // content travels with it.
    MoveWindow(back, 100, 100, 50, 50, FALSE);
    TvPumpMessages();
    EXPECT_EQ(ScreenPixel(15, 15), 0x000000u);
    EXPECT_EQ(ScreenPixel(105, 105), 0xFF0000u);

    // A new screen gets the windows at the next pump, and the metrics follow.
    ASSERT_TRUE(TvScreenSetSize(200, 150));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 200);
    RECT work;
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.right, 200);
    EXPECT_EQ(work.bottom, 150);
    // cbSize must be set for GetMonitorInfoA to fill the structure.
    MONITORINFO info { sizeof info, {}, {}, 0 };
    ASSERT_TRUE(GetMonitorInfoA(MonitorFromWindow(back, MONITOR_DEFAULTTONEAREST), &info));
    EXPECT_EQ(info.rcMonitor.bottom, 150);
    EXPECT_EQ(ScreenPixel(105, 105), 0x000000u);
    TvPumpMessages();
    EXPECT_EQ(ScreenPixel(105, 105), 0xFF0000u);
}

TEST_F(PaintTest, LayeredWindowsBlendExactly)
{
    HWND under = Make(WS_POPUP | WS_VISIBLE, RECT { 0, 0, 40, 40 }, nullptr, WS_EX_NOACTIVATE);
    FillClient(under, RGB(200, 100, 0));
    HWND layered = Make(WS_POPUP | WS_VISIBLE, RECT { 10, 10, 50, 50 }, nullptr, WS_EX_LAYERED | WS_EX_NOACTIVATE);
    FillClient(layered, RGB(0, 50, 255));
    HDC hdc = GetDC(layered);
    RECT keyed { 0, 0, 5, 5 };
    HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
    FillRect(hdc, &keyed, magenta);
    DeleteObject(magenta);
    ReleaseDC(layered, hdc);

    // Not shown until its attributes are set.
    TvPumpMessages();
    // 0xC86400 is RGB(200, 100, 0): a layered window with no attributes set is neither drawn nor
    // hit.
    EXPECT_EQ(ScreenPixel(20, 20), 0xC86400u);
    EXPECT_EQ(WindowFromPoint(POINT { 20, 20 }), under);

    struct Case {
        BYTE alpha;
        DWORD flags;
    } cases[] = { { 255, LWA_ALPHA }, { 128, LWA_ALPHA }, { 1, LWA_ALPHA }, { 0, LWA_ALPHA },
        { 77, LWA_ALPHA | LWA_COLORKEY } };
    for (const Case& c : cases) {
        ASSERT_TRUE(SetLayeredWindowAttributes(layered, RGB(255, 0, 255), c.alpha, c.flags));
        TvPumpMessages();
        // The blend rounds to nearest. For alpha 128, red is (0·128 + 200·127 + 127) / 255 = 100,
        // green is (50·128 + 100·127 + 127) / 255 = 75 and blue is (255·128 + 127) / 255 = 128.
        // Alpha 255 yields the source and alpha 0 the destination.
        auto mix = [&](DWORD src, DWORD dst) { return (src * c.alpha + dst * (255u - c.alpha) + 127u) / 255u; };
        DWORD expected = (mix(0, 200) << 16) | (mix(50, 100) << 8) | mix(255, 0);
        EXPECT_EQ(ScreenPixel(20, 20), expected) << int(c.alpha);
        // (45, 45) lies outside under (0..40), so the destination there is the black desktop.
        EXPECT_EQ(ScreenPixel(45, 45), (mix(0, 0) << 16) | (mix(50, 0) << 8) | mix(255, 0)) << int(c.alpha);
        // The colour key lets the window below show through.
        DWORD magenta = (mix(255, 200) << 16) | (mix(0, 100) << 8) | mix(255, 0);
        EXPECT_EQ(ScreenPixel(12, 12), (c.flags & LWA_COLORKEY) ? 0xC86400u : magenta) << int(c.alpha);
    }
    BYTE alpha = 0;
    DWORD flags = 0;
    // The attributes read back are those of the last case: alpha 77 with both flags.
    ASSERT_TRUE(GetLayeredWindowAttributes(layered, nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, 77);
    EXPECT_EQ(flags, static_cast<DWORD>(LWA_ALPHA | LWA_COLORKEY));
    // Layered and transparent: the mouse goes through it.
    SetWindowLongA(layered, GWL_EXSTYLE, WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_NOACTIVATE);
    EXPECT_EQ(WindowFromPoint(POINT { 20, 20 }), under);
}

TEST_F(PaintTest, PngOfTheScreen)
{
    HWND hwnd = Make(WS_POPUP | WS_VISIBLE, RECT { 0, 0, 20, 20 }, nullptr, WS_EX_NOACTIVATE);
    FillClient(hwnd, RGB(0, 255, 0));
    std::string path = std::string(TORVANE_BINARY_DIR) + "/user_screen.png";
    ASSERT_TRUE(TvScreenSavePng(path.c_str()));
    FILE* file = fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    unsigned char signature[8] = {};
    EXPECT_EQ(fread(signature, 1, 8, file), 8u);
    fclose(file);
    // A PNG file begins with the standard 8-byte signature.
    EXPECT_EQ(memcmp(signature, "\x89PNG\r\n\x1a\n", 8), 0);
    remove(path.c_str());
    // A path inside a folder that does not exist cannot be written, and the call is expected to
    // report that with FALSE.
    EXPECT_FALSE(TvScreenSavePng("/nonexistent-folder/screen.png"));
}

} // namespace
