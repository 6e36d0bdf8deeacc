// Windows: the messages of creation and destruction in Windows' order, the
// errors of the window calls, the window tree and window data.
#include <thread>

#include "UserTestUtil.h"

using namespace usertest;

namespace
{

// Messages filters records down to this list, so paint, activation and other traffic do not
// disturb the order comparisons.
const std::vector<UINT> kLifeMessages = { WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE,
    WM_PARENTNOTIFY, WM_SHOWWINDOW, WM_DESTROY, WM_NCDESTROY };

class WindowTest : public UserTest
{
};

// A hidden top-level popup gets WM_GETMINMAXINFO first and no WM_SHOWWINDOW; a visible child skips
// WM_GETMINMAXINFO, hears WM_SHOWWINDOW, and gets WM_MOVE before WM_SIZE, the reverse of the
// popup.
TEST_F(WindowTest, CreationMessagesComeInWindowsOrder)
{
    HWND popup = Make(WS_POPUP, RECT { 10, 20, 110, 70 }, nullptr, WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
    EXPECT_EQ(Recorder::Get().Messages(popup, kLifeMessages),
        (std::vector<UINT> { WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE }));

    // Forgetting here makes the child's messages and the parent's WM_PARENTNOTIFY come only from
    // the child's creation.
    Recorder::Get().Forget();
    HWND child = Make(WS_CHILD | WS_VISIBLE, RECT { 5, 5, 25, 25 }, popup);
    EXPECT_EQ(Recorder::Get().Messages(child, kLifeMessages),
        (std::vector<UINT> { WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SHOWWINDOW, WM_MOVE, WM_SIZE }));
    auto notes = Recorder::Get().Of(popup, WM_PARENTNOTIFY);
    ASSERT_EQ(notes.size(), 1u);
    // The low word names the event, WM_CREATE, and lParam carries the new child's handle.
    EXPECT_EQ(LOWORD(notes[0].wParam), WM_CREATE);
    EXPECT_EQ(reinterpret_cast<HWND>(notes[0].lParam), child);
}

// WM_DESTROY goes down the tree from top to grandchild, and WM_NCDESTROY comes back up from
// grandchild to top.
TEST_F(WindowTest, DestructionSendsDestroyParentsFirstAndNcDestroyChildrenFirst)
{
    HWND top = Make(WS_POPUP, RECT { 0, 0, 100, 100 });
    HWND child = Make(WS_CHILD, RECT { 0, 0, 50, 50 }, top);
    HWND grandchild = Make(WS_CHILD, RECT { 0, 0, 10, 10 }, child);
    Recorder::Get().Forget();
    ASSERT_TRUE(DestroyWindow(top));

    std::vector<std::pair<HWND, UINT>> seen;
    for (const Record& r : Recorder::Get().Records())
        if (r.msg == WM_DESTROY || r.msg == WM_NCDESTROY)
            seen.emplace_back(r.hwnd, r.msg);
    std::vector<std::pair<HWND, UINT>> expected = { { top, WM_DESTROY }, { child, WM_DESTROY },
        { grandchild, WM_DESTROY }, { grandchild, WM_NCDESTROY }, { child, WM_NCDESTROY }, { top, WM_NCDESTROY } };
    EXPECT_EQ(seen, expected);
    for (HWND hwnd : { top, child, grandchild })
        EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(WindowTest, DestroyingAChildTellsItsParent)
{
    HWND top = Make(WS_POPUP, RECT { 0, 0, 100, 100 });
    HWND child = Make(WS_CHILD, RECT { 0, 0, 50, 50 }, top);
    Recorder::Get().Forget();
    ASSERT_TRUE(DestroyWindow(child));
    auto notes = Recorder::Get().Of(top, WM_PARENTNOTIFY);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(LOWORD(notes[0].wParam), WM_DESTROY);
    // Told before the child hears of its end.
    auto records = Recorder::Get().Records();
    // Each index keeps the last position of its message; with exactly one notice asserted above,
    // note is its only position.
    size_t note = 0, destroy = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].msg == WM_PARENTNOTIFY)
            note = i;
        if (records[i].msg == WM_DESTROY && records[i].hwnd == child)
            destroy = i;
    }
    EXPECT_LT(note, destroy);
    // The destroyed child is also unlinked from its parent's child list.
    EXPECT_EQ(GetWindow(top, GW_CHILD), nullptr);
}

TEST_F(WindowTest, CreateRefusedByTheWindowLeavesNoWindow)
{
    // A WM_CREATE answer of -1 makes CreateWindowExA fail; the handler stays set for the rest of
    // this test and is dropped by TearDown's Clear.
    Recorder::Get().On(WM_CREATE, [](HWND, UINT, WPARAM, LPARAM, LRESULT& result) {
        result = -1;
        return true;
    });
    HWND hwnd = CreateWindowExA(0, RecordingClass(), "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(hwnd, nullptr);
    auto records = Recorder::Get().Records();
    ASSERT_FALSE(records.empty());
    // No handle comes back, so the half-made window is found through the first message it
    // received.
    HWND made = records.front().hwnd;
    EXPECT_FALSE(IsWindow(made));
    // A refused window still gets WM_DESTROY and WM_NCDESTROY after WM_CREATE.
    EXPECT_EQ(Recorder::Get().Messages(made, { WM_CREATE, WM_DESTROY, WM_NCDESTROY }),
        (std::vector<UINT> { WM_CREATE, WM_DESTROY, WM_NCDESTROY }));
}

TEST_F(WindowTest, CallsFailWithWindowsErrors)
{
    HWND parent = Make(WS_POPUP, RECT { 0, 0, 10, 10 });
    HWND stale = Make(WS_POPUP, RECT { 0, 0, 10, 10 });
    ASSERT_TRUE(DestroyWindow(stale));
    // A new window never takes the value of one that is gone.
    HWND fresh = Make(WS_POPUP, RECT { 0, 0, 10, 10 });
    EXPECT_NE(fresh, stale);

    // call returns true when the operation failed the expected way, and error is what GetLastError
    // must then hold.
    struct Case {
        const char* what;
        std::function<bool()> call;
        DWORD error;
    } cases[] = {
        { "unknown class",
            [] {
                return CreateWindowExA(0, "NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr)
                    == nullptr;
            },
            ERROR_CANNOT_FIND_WND_CLASS },
        { "child without parent",
            [] {
                return CreateWindowExA(
                           0, RecordingClass(), "", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr)
                    == nullptr;
            },
            ERROR_TLW_WITH_WSCHILD },
        { "stale parent",
            [&] {
                return CreateWindowExA(0, RecordingClass(), "", WS_CHILD, 0, 0, 1, 1, stale, nullptr, nullptr, nullptr)
                    == nullptr;
            },
            ERROR_INVALID_WINDOW_HANDLE },
        { "class registered twice",
            [] {
                WNDCLASSA wc {};
                wc.lpfnWndProc = DefWindowProcA;
                // Registering the lower-case spelling collides with TvRecording.
                wc.lpszClassName = "tvrecording"; // names compare without case
                return RegisterClassA(&wc) == 0;
            },
            ERROR_CLASS_ALREADY_EXISTS },
        { "unregister a class in use", [] { return !UnregisterClassA(RecordingClass(), nullptr); },
            ERROR_CLASS_HAS_WINDOWS },
        { "DestroyWindow of a stale handle", [&] { return !DestroyWindow(stale); }, ERROR_INVALID_WINDOW_HANDLE },
        { "SendMessageA to a stale handle", [&] { return SendMessageA(stale, WM_USER, 0, 0) == 0; },
            ERROR_INVALID_WINDOW_HANDLE },
        { "PostMessageA to a stale handle", [&] { return !PostMessageA(stale, WM_USER, 0, 0); },
            ERROR_INVALID_WINDOW_HANDLE },
        { "SetWindowPos of a stale handle", [&] { return !SetWindowPos(stale, nullptr, 0, 0, 1, 1, 0); },
            ERROR_INVALID_WINDOW_HANDLE },
        { "GetWindowRect of a stale handle",
            [&] {
                RECT rc;
                return !GetWindowRect(stale, &rc);
            },
            ERROR_INVALID_WINDOW_HANDLE },
        { "SetTimer on a stale handle", [&] { return SetTimer(stale, 1, 10, nullptr) == 0; },
            ERROR_INVALID_WINDOW_HANDLE },
        { "GetDC of a stale handle", [&] { return GetDC(stale) == nullptr; }, ERROR_INVALID_WINDOW_HANDLE },
        { "a window index out of range", [&] { return GetWindowLongPtrA(parent, 64) == 0; }, ERROR_INVALID_INDEX },
    };
    for (const Case& c : cases) {
        // Resetting the error before each call keeps a code left by an earlier case from passing
        // this one.
        SetLastError(0);
        EXPECT_TRUE(c.call()) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    EXPECT_FALSE(IsWindow(stale));
}

TEST_F(WindowTest, AnotherThreadCannotDestroyAWindow)
{
    HWND hwnd = Make(WS_POPUP, RECT { 0, 0, 10, 10 });
    BOOL result = TRUE;
    DWORD error = 0;
    std::thread other([&] {
        // DestroyWindow from a thread other than the creator's is refused with ERROR_ACCESS_DENIED
        // and leaves the window alive.
        result = DestroyWindow(hwnd);
        error = GetLastError();
    });
    other.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(IsWindow(hwnd));
}

TEST_F(WindowTest, WindowsOfAThreadThatEndsGo)
{
    HWND hwnd = nullptr;
    std::thread other([&] {
        // This window is never put in m_windows; it must go when its thread ends, and join makes
        // hwnd visible here.
        hwnd = CreateWindowExA(0, RecordingClass(), "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    });
    other.join();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(WindowTest, TreeQueries)
{
    HWND owner = Make(WS_OVERLAPPEDWINDOW, RECT { 0, 0, 200, 200 });
    HWND popup = Make(WS_POPUP, RECT { 0, 0, 50, 50 }, owner);
    HWND first = Make(WS_CHILD, RECT { 0, 0, 10, 10 }, owner);
    HWND second = Make(WS_CHILD, RECT { 10, 0, 20, 10 }, owner);
    HWND inner = Make(WS_CHILD, RECT { 0, 0, 5, 5 }, second);

    EXPECT_EQ(GetParent(first), owner);
    // For a popup, GetParent answers the owner, while IsChild below treats it as no child.
    EXPECT_EQ(GetParent(popup), owner); // a popup's owner
    EXPECT_EQ(GetParent(owner), nullptr);
    EXPECT_EQ(GetWindow(popup, GW_OWNER), owner);
    EXPECT_EQ(GetWindow(owner, GW_CHILD), first); // children in the order they came
    EXPECT_EQ(GetWindow(first, GW_HWNDNEXT), second);
    EXPECT_EQ(GetWindow(second, GW_HWNDPREV), first);
    EXPECT_EQ(GetAncestor(inner, GA_PARENT), second);
    EXPECT_EQ(GetAncestor(inner, GA_ROOT), owner);
    EXPECT_EQ(GetAncestor(popup, GA_ROOTOWNER), owner);
    EXPECT_EQ(GetAncestor(owner, GA_PARENT), GetDesktopWindow());
    EXPECT_TRUE(IsChild(owner, inner));
    EXPECT_FALSE(IsChild(owner, popup));

    std::vector<HWND> children;
    // A lambda with no captures converts to the callback pointer, and lParam carries the vector;
    // the walk reaches grandchildren too, giving inner after second.
    EnumChildWindows(
        owner,
        [](HWND hwnd, LPARAM lParam) {
            reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    EXPECT_EQ(children, (std::vector<HWND> { first, second, inner }));

    ASSERT_TRUE(SetWindowTextA(owner, "Main frame"));
    char text[32];
    // The count excludes the terminator: "Main frame" is 10 characters, and a 5-byte buffer holds
    // 4 plus the null.
    EXPECT_EQ(GetWindowTextA(owner, text, sizeof text), 10);
    EXPECT_STREQ(text, "Main frame");
    EXPECT_EQ(GetWindowTextA(owner, text, 5), 4);
    EXPECT_STREQ(text, "Main");
    EXPECT_EQ(FindWindowA(RecordingClass(), "Main frame"), owner);
    // 11 is the length of "TvRecording".
    EXPECT_EQ(GetClassNameA(owner, text, sizeof text), 11);
    EXPECT_STREQ(text, "TvRecording");

    // Disabling goes down to what a window holds, not up.
    EXPECT_FALSE(EnableWindow(second, FALSE));
    EXPECT_FALSE(IsWindowEnabled(second));
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_TRUE(EnableWindow(second, TRUE));
    EXPECT_EQ(Recorder::Get().Of(second, WM_ENABLE).size(), 2u);
}

TEST_F(WindowTest, WindowDataAndStyles)
{
    WNDCLASSA wc {};
    wc.lpfnWndProc = &Recorder::Proc;
    // Two LONG_PTR slots of window data; offset sizeof(LONG_PTR) below is the second one.
    wc.cbWndExtra = 2 * sizeof(LONG_PTR);
    wc.lpszClassName = "TvWithExtra";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND hwnd = Make(WS_POPUP, RECT { 0, 0, 10, 10 }, nullptr, 0, "TvWithExtra");
    // Each set returns the previous value, which is 0 for a fresh window.
    EXPECT_EQ(SetWindowLongPtrA(hwnd, GWLP_USERDATA, 1234), 0);
    EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_USERDATA), 1234);
    EXPECT_EQ(SetWindowLongPtrA(hwnd, sizeof(LONG_PTR), -7), 0);
    EXPECT_EQ(GetWindowLongPtrA(hwnd, sizeof(LONG_PTR)), -7);
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(hwnd, GWLP_WNDPROC)), &Recorder::Proc);
    LONG style = GetWindowLongA(hwnd, GWL_STYLE);
    EXPECT_EQ(static_cast<DWORD>(style) & WS_POPUP, static_cast<DWORD>(WS_POPUP));
    Recorder::Get().Forget();
    // Setting WS_DISABLED through the style disables the window and sends WM_STYLECHANGING then
    // WM_STYLECHANGED.
    SetWindowLongA(hwnd, GWL_STYLE, style | WS_DISABLED);
    EXPECT_FALSE(IsWindowEnabled(hwnd));
    EXPECT_EQ(Recorder::Get().Messages(hwnd, { WM_STYLECHANGING, WM_STYLECHANGED }),
        (std::vector<UINT> { WM_STYLECHANGING, WM_STYLECHANGED }));

    WNDCLASSA info {};
    ASSERT_TRUE(GetClassInfoA(nullptr, "TvWithExtra", &info));
    EXPECT_EQ(info.cbWndExtra, static_cast<int>(2 * sizeof(LONG_PTR)));
    DestroyWindow(hwnd);
    // Unregistering works only after the last window of the class is gone; afterwards the class
    // cannot be found.
    EXPECT_TRUE(UnregisterClassA("TvWithExtra", nullptr));
    EXPECT_FALSE(GetClassInfoA(nullptr, "TvWithExtra", &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
}

} // namespace
