// Input on the headless desktop: mouse messages queued on the window's
// thread with WM_NCHITTEST and WM_SETCURSOR on the way, activation by a
// click, capture, focus and keys, the cursor.
#include <thread>

#include "UserTestUtil.h"

using namespace usertest;

namespace
{

class InputTest : public UserTest
{
protected:
    void SetUp() override
    {
        UserTest::SetUp();
        // The point (1000, 760) lies outside every rectangle these tests create, the farthest of
        // which reaches (350, 350), so no test window sits under the pointer when a test begins.
        TvInputMouseMove(1000, 760); // away from the windows of the tests
        TvPumpMessages();
        // Pumping first lets the parking move deliver its hit test and cursor messages, and Forget
        // then drops them, so each test's assertions see only messages caused by the test itself.
        Recorder::Get().Forget();
    }
};

TEST_F(InputTest, AMoveIsQueuedAndReadWithHitTestAndCursor)
{
    // WS_EX_NOACTIVATE keeps the window from being activated when shown, which keeps activation
    // traffic out of the records this test compares.
    HWND hwnd = Make(WS_POPUP | WS_VISIBLE, RECT { 100, 100, 200, 160 }, nullptr, WS_EX_NOACTIVATE);
    TvPumpMessages();
    Recorder::Get().Forget();
    // The window covers screen x 100..200 and y 100..160, so (130, 120) is inside it and maps to
    // client (30, 20), the values checked in lParam below.
    ASSERT_TRUE(TvInputMouseMove(130, 120));
    // Nothing happens before the thread reads its queue.
    EXPECT_TRUE(Recorder::Get().Records().empty());
    MSG msg;
    // Reading the queued move is what triggers hit testing: WM_NCHITTEST and WM_SETCURSOR are
    // expected to be sent during this call, while WM_MOUSEMOVE is only returned and never
    // dispatched, so it is absent from the records.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, hwnd);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_MOUSEMOVE));
    EXPECT_EQ(LOWORD(msg.lParam), 30); // client coordinates
    EXPECT_EQ(HIWORD(msg.lParam), 20);
    EXPECT_EQ(msg.pt.x, 130);
    EXPECT_EQ(Recorder::Get().Messages(hwnd, { WM_NCHITTEST, WM_SETCURSOR, WM_MOUSEMOVE }),
        (std::vector<UINT> { WM_NCHITTEST, WM_SETCURSOR }));
    auto cursor = Recorder::Get().Of(hwnd, WM_SETCURSOR);
    // WM_SETCURSOR carries the hit code in the low word of lParam and the mouse message that
    // caused it in the high word.
    EXPECT_EQ(LOWORD(cursor[0].lParam), HTCLIENT);
    EXPECT_EQ(HIWORD(cursor[0].lParam), WM_MOUSEMOVE);
    EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_ARROW)); // the class cursor
    POINT pt;
    GetCursorPos(&pt);
    EXPECT_EQ(pt.x, 130);
}

TEST_F(InputTest, HitCodesChooseClientOrNonClientMessages)
{
    // A window that says its top 10 pixels are a caption.
    Recorder::Get().On(WM_NCHITTEST, [](HWND hwnd, UINT, WPARAM, LPARAM lParam, LRESULT& result) {
        RECT rc;
        GetWindowRect(hwnd, &rc);
        // The y coordinate is cast to SHORT because screen coordinates in lParam are signed. With
        // top 100, y 105 gives 105 < 110 and so HTCAPTION.
        result = static_cast<SHORT>(HIWORD(lParam)) < rc.top + 10 ? HTCAPTION : HTCLIENT;
        return true;
    });
    HWND hwnd = Make(WS_POPUP | WS_VISIBLE, RECT { 100, 100, 200, 160 }, nullptr, WS_EX_NOACTIVATE);
    TvPumpMessages();
    Recorder::Get().Forget();
    TvInputMouseMove(150, 105);
    TvPumpMessages();
    // A caption hit turns the move into WM_NCMOUSEMOVE, with the hit code in wParam and screen
    // rather than client coordinates in lParam.
    auto nc = Recorder::Get().Of(hwnd, WM_NCMOUSEMOVE);
    ASSERT_EQ(nc.size(), 1u);
    EXPECT_EQ(nc[0].wParam, static_cast<WPARAM>(HTCAPTION));
    EXPECT_EQ(LOWORD(nc[0].lParam), 150); // screen coordinates
    auto cursor = Recorder::Get().Of(hwnd, WM_SETCURSOR);
    ASSERT_EQ(cursor.size(), 1u);
    EXPECT_EQ(LOWORD(cursor[0].lParam), HTCAPTION);
    EXPECT_TRUE(Recorder::Get().Of(hwnd, WM_MOUSEMOVE).empty());
}

TEST_F(InputTest, ChildrenAskTheirParentAboutTheCursorFirst)
{
    HWND parent = Make(WS_POPUP | WS_VISIBLE, RECT { 100, 100, 200, 160 }, nullptr, WS_EX_NOACTIVATE);
    HWND child = Make(WS_CHILD | WS_VISIBLE, RECT { 10, 10, 50, 50 }, parent);
    TvPumpMessages();
    Recorder::Get().Forget();
    // The child covers screen 110..150 on both axes (parent origin 100 plus 10..50), so (120, 120)
    // hits the child and not the parent.
    TvInputMouseMove(120, 120);
    TvPumpMessages();
    auto toParent = Recorder::Get().Of(parent, WM_SETCURSOR);
    ASSERT_EQ(toParent.size(), 1u);
    // The parent is asked first: its WM_SETCURSOR names the child in wParam, and the child is
    // still expected to receive the move itself.
    EXPECT_EQ(reinterpret_cast<HWND>(toParent[0].wParam), child);
    EXPECT_EQ(LOWORD(toParent[0].lParam), HTCLIENT);
    EXPECT_EQ(Recorder::Get().Of(child, WM_MOUSEMOVE).size(), 1u);
}

TEST_F(InputTest, ClickActivatesThroughMouseActivate)
{
    HWND first = Make(WS_POPUP | WS_VISIBLE, RECT { 0, 0, 50, 50 });
    HWND second = Make(WS_POPUP | WS_VISIBLE, RECT { 100, 100, 150, 150 });
    TvPumpMessages();
    // The window made last becomes active, so a click on the first one must switch activation.
    EXPECT_EQ(GetActiveWindow(), second);
    Recorder::Get().Forget();
    TvInputMouseMove(10, 10);
    TvInputMouseButton(0, TRUE);
    TvInputMouseButton(0, FALSE);
    TvPumpMessages();
    // Expected order: the move sends WM_SETCURSOR; the press goes through WM_MOUSEACTIVATE,
    // WM_ACTIVATE, a second WM_SETCURSOR and WM_LBUTTONDOWN; the release sends WM_SETCURSOR before
    // WM_LBUTTONUP.
    EXPECT_EQ(
        Recorder::Get().Messages(first, { WM_MOUSEACTIVATE, WM_ACTIVATE, WM_SETCURSOR, WM_LBUTTONDOWN, WM_LBUTTONUP }),
        (std::vector<UINT> {
            WM_SETCURSOR, WM_MOUSEACTIVATE, WM_ACTIVATE, WM_SETCURSOR, WM_LBUTTONDOWN, WM_SETCURSOR, WM_LBUTTONUP }));
    auto activate = Recorder::Get().Of(first, WM_ACTIVATE);
    ASSERT_EQ(activate.size(), 1u);
    // WA_CLICKACTIVE in the low word marks activation by a mouse click rather than by other means.
    EXPECT_EQ(LOWORD(activate[0].wParam), WA_CLICKACTIVE);
    EXPECT_EQ(GetActiveWindow(), first);
    EXPECT_EQ(GetForegroundWindow(), first);
    EXPECT_EQ(GetFocus(), first);
    EXPECT_EQ(GetTopWindow(nullptr), first);

    // MA_NOACTIVATEANDEAT: no activation and no button message.
    Recorder::Get().On(WM_MOUSEACTIVATE, [](HWND, UINT, WPARAM, LPARAM, LRESULT& result) {
        result = MA_NOACTIVATEANDEAT;
        return true;
    });
    Recorder::Get().Forget();
    // (110, 110) lies inside the second window, which now answers MA_NOACTIVATEANDEAT. Only the
    // press is eaten, so the release is still expected to arrive.
    TvInputMouseMove(110, 110);
    TvInputMouseButton(0, TRUE);
    TvInputMouseButton(0, FALSE);
    TvPumpMessages();
    EXPECT_EQ(GetActiveWindow(), first);
    EXPECT_TRUE(Recorder::Get().Of(second, WM_LBUTTONDOWN).empty());
    EXPECT_EQ(Recorder::Get().Of(second, WM_LBUTTONUP).size(), 1u);
}

TEST_F(InputTest, CaptureTakesTheMouseWithoutCursorMessages)
{
    HWND hwnd = Make(WS_POPUP | WS_VISIBLE, RECT { 0, 0, 50, 50 }, nullptr, WS_EX_NOACTIVATE);
    HWND other = Make(WS_POPUP | WS_VISIBLE, RECT { 100, 0, 150, 50 }, nullptr, WS_EX_NOACTIVATE);
    TvPumpMessages();
    // SetCapture returns the window that held capture before, which is nullptr because none was
    // set.
    EXPECT_EQ(SetCapture(hwnd), nullptr);
    EXPECT_EQ(GetCapture(), hwnd);
    Recorder::Get().Forget();
    TvInputMouseMove(120, 20); // over the other window
    TvInputMouseMove(300, 300); // over nothing
    TvPumpMessages();
    auto moves = Recorder::Get().Of(hwnd, WM_MOUSEMOVE);
    // Both moves are queued before any read, so they are expected to merge into a single
    // WM_MOUSEMOVE carrying the later position. The cast to SHORT keeps coordinates outside the
    // client area signed.
    ASSERT_EQ(moves.size(), 1u); // merged while unread
    EXPECT_EQ(static_cast<SHORT>(LOWORD(moves[0].lParam)), 300);
    EXPECT_TRUE(Recorder::Get().Of(hwnd, WM_SETCURSOR).empty());
    EXPECT_TRUE(Recorder::Get().Of(other, WM_MOUSEMOVE).empty());

    ASSERT_TRUE(ReleaseCapture());
    EXPECT_EQ(GetCapture(), nullptr);
    auto changed = Recorder::Get().Of(hwnd, WM_CAPTURECHANGED);
    ASSERT_EQ(changed.size(), 1u);
    // lParam names the window gaining capture; zero means no window takes it.
    EXPECT_EQ(changed[0].lParam, 0);
    Recorder::Get().Forget();
    // The same point that was captured before now reaches the window under it, which shows that
    // capture no longer redirects moves.
    TvInputMouseMove(120, 20);
    TvPumpMessages();
    EXPECT_EQ(Recorder::Get().Of(other, WM_MOUSEMOVE).size(), 1u);
}

TEST_F(InputTest, KeysGoToTheFocusWindowAndKeepTheirState)
{
    HWND hwnd = Make(WS_POPUP | WS_VISIBLE, RECT { 0, 0, 50, 50 });
    HWND edit = Make(WS_CHILD | WS_VISIBLE, RECT { 0, 0, 20, 20 }, hwnd);
    TvPumpMessages();
    // Focus goes to the child, so keyboard messages are expected there and not at the top-level
    // window, as the final check confirms.
    SetFocus(edit);
    EXPECT_EQ(GetFocus(), edit);
    Recorder::Get().Forget();
    TvInputKey(VK_SHIFT, TRUE);
    TvInputKey('A', TRUE);
    EXPECT_LT(GetAsyncKeyState('A'), 0);
    // GetAsyncKeyState reflects injected input at once, whereas GetKeyState follows only the
    // messages this thread has read, so 'A' does not yet read as down here.
    EXPECT_GE(GetKeyState('A'), 0); // the thread has not read it yet
    TvInputKey('A', FALSE);
    TvInputKey(VK_SHIFT, FALSE);
    MSG msg;
    int chars = 0;
    // The queue is drained by hand rather than with TvPumpMessages so key state can be checked at
    // the moment each message is read: Shift must already read as down when the 'A' key-down
    // arrives.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_KEYDOWN && msg.wParam == 'A') {
            EXPECT_LT(GetKeyState(VK_SHIFT), 0);
        }
        if (msg.message == WM_CHAR) {
            EXPECT_EQ(msg.wParam, static_cast<WPARAM>('A'));
            ++chars;
        }
        // TranslateMessage turns the 'A' key-down into a WM_CHAR that this same loop reads next;
        // with Shift held, the character is an uppercase 'A'.
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    EXPECT_EQ(chars, 1);
    // Expected order: Shift down, A down, the character, A up, Shift up.
    EXPECT_EQ(Recorder::Get().Messages(edit, { WM_KEYDOWN, WM_KEYUP, WM_CHAR }),
        (std::vector<UINT> { WM_KEYDOWN, WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_KEYUP }));
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    EXPECT_TRUE(Recorder::Get().Of(hwnd, WM_KEYDOWN).empty());
}

TEST_F(InputTest, InputForAnotherThreadWaitsInItsQueue)
{
    HWND hwnd = nullptr;
    HANDLE made = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE moved = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    MSG got {};
    DWORD thread = 0;
    // The window belongs to this thread, so the move lands in this thread's queue. The events make
    // the thread read only after the main thread has injected the move.
    std::thread owner([&] {
        hwnd = CreateWindowExA(WS_EX_NOACTIVATE, RecordingClass(), "", WS_POPUP | WS_VISIBLE, 300, 300, 50, 50, nullptr,
            nullptr, nullptr, nullptr);
        thread = GetCurrentThreadId();
        SetEvent(made);
        WaitForSingleObject(moved, 30000);
        // GetMessageA blocks until a mouse message arrives, and the hit test for it runs here on
        // the owning thread.
        GetMessageA(&got, nullptr, WM_MOUSEFIRST, WM_MOUSELAST);
        DestroyWindow(hwnd);
    });
    ASSERT_EQ(WaitForSingleObject(made, 30000), WAIT_OBJECT_0);
    TvInputMouseMove(310, 320);
    SetEvent(moved);
    owner.join();
    EXPECT_EQ(got.message, static_cast<UINT>(WM_MOUSEMOVE));
    EXPECT_EQ(got.hwnd, hwnd);
    auto hits = Recorder::Get().Of(hwnd, WM_NCHITTEST);
    ASSERT_FALSE(hits.empty());
    // The recorded thread id shows that the hit test ran on the window's thread, not on the thread
    // that injected the move.
    EXPECT_EQ(hits[0].thread, thread);
    CloseHandle(made);
    CloseHandle(moved);
}

TEST_F(InputTest, SystemCursors)
{
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    HCURSOR hand = LoadCursorA(nullptr, IDC_HAND);
    ASSERT_NE(arrow, nullptr);
    ASSERT_NE(hand, nullptr);
    EXPECT_NE(arrow, hand);
    EXPECT_EQ(LoadCursorA(nullptr, IDC_ARROW), arrow); // shared
    ICONINFO info {};
    // GetIconInfo creates bitmaps that the caller must delete. hbmColor can be null, hence the
    // check, and a FALSE fIcon marks a cursor rather than an icon.
    ASSERT_TRUE(GetIconInfo(hand, &info));
    EXPECT_FALSE(info.fIcon);
    DeleteObject(info.hbmMask);
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    SetCursor(hand);
    // SetCursor returns the cursor it replaces.
    EXPECT_EQ(SetCursor(arrow), hand);
    // ShowCursor keeps a display counter that starts at 0: hiding drops it to -1 and showing
    // brings it back to 0.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    // Resource id 1 is not one of the system cursors here, so loading it yields null.
    EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(1)), nullptr);
}

} // namespace
