// Timers on the manual clock: due times, several per window, a second
// SetTimer with the same id starting over, timer procedures, KillTimer.
#include <algorithm>
#include <thread>

#include "UserTestUtil.h"

using namespace usertest;

namespace
{

class TimerTest : public UserTest
{
protected:
    std::vector<UINT_PTR> Fired(HWND hwnd)
    {
        std::vector<UINT_PTR> ids;
        for (const Record& r : Recorder::Get().Of(hwnd, WM_TIMER))
            ids.push_back(r.wParam);
        return ids;
    }
};

TEST_F(TimerTest, TimersFireWhenTheClockReachesThem)
{
    HWND hwnd = Make(WS_POPUP, RECT { 0, 0, 10, 10 });
    ASSERT_EQ(SetTimer(hwnd, 1, 100, nullptr), 1u);
    ASSERT_EQ(SetTimer(hwnd, 2, 250, nullptr), 2u);
    TvPumpMessages();
    EXPECT_TRUE(Fired(hwnd).empty());

    TvClockAdvance(99);
    TvPumpMessages();
    EXPECT_TRUE(Fired(hwnd).empty());
    TvClockAdvance(1);
    EXPECT_EQ(TvPumpMessages(), 1);
    EXPECT_EQ(Fired(hwnd), (std::vector<UINT_PTR> { 1 }));

    // However far the clock jumps, each due timer fires once.
    Recorder::Get().Forget();
    TvClockAdvance(1000);
    EXPECT_EQ(TvPumpMessages(), 2);
    auto fired = Fired(hwnd);
    std::sort(fired.begin(), fired.end());
    EXPECT_EQ(fired, (std::vector<UINT_PTR> { 1, 2 }));

    // Starting over from the latest reading.
    Recorder::Get().Forget();
    TvClockAdvance(100);
    TvPumpMessages();
    EXPECT_EQ(Fired(hwnd), (std::vector<UINT_PTR> { 1 }));
    EXPECT_TRUE(KillTimer(hwnd, 1));
    EXPECT_FALSE(KillTimer(hwnd, 1));
    Recorder::Get().Forget();
    TvClockAdvance(500);
    TvPumpMessages();
    EXPECT_EQ(Fired(hwnd), (std::vector<UINT_PTR> { 2 }));
}

TEST_F(TimerTest, ASecondSetTimerWithTheSameIdStartsOver)
{
    HWND hwnd = Make(WS_POPUP, RECT { 0, 0, 10, 10 });
    SetTimer(hwnd, 7, 100, nullptr);
    TvClockAdvance(80);
    SetTimer(hwnd, 7, 100, nullptr);
    TvClockAdvance(80);
    TvPumpMessages();
    EXPECT_TRUE(Fired(hwnd).empty());
    TvClockAdvance(20);
    TvPumpMessages();
    EXPECT_EQ(Fired(hwnd), (std::vector<UINT_PTR> { 7 }));

    // The same id on another window is another timer.
    HWND other = Make(WS_POPUP, RECT { 0, 0, 10, 10 });
    SetTimer(other, 7, 50, nullptr);
    Recorder::Get().Forget();
    TvClockAdvance(50);
    TvPumpMessages();
    EXPECT_EQ(Fired(other), (std::vector<UINT_PTR> { 7 }));
    EXPECT_TRUE(Fired(hwnd).empty());
    // Timers go with their window.
    DestroyWindow(other);
    TvClockAdvance(1000);
    TvPumpMessages();
    EXPECT_EQ(Fired(hwnd), (std::vector<UINT_PTR> { 7 }));
}

std::vector<std::pair<HWND, UINT_PTR>> g_procCalls;

void CALLBACK TimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD)
{
    EXPECT_EQ(msg, static_cast<UINT>(WM_TIMER));
    g_procCalls.emplace_back(hwnd, id);
}

TEST_F(TimerTest, TimerProceduresRunInPlaceOfTheWindow)
{
    g_procCalls.clear();
    HWND hwnd = Make(WS_POPUP, RECT { 0, 0, 10, 10 });
    SetTimer(hwnd, 3, 40, &TimerProc);
    UINT_PTR threadTimer = SetTimer(nullptr, 0, 60, &TimerProc);
    ASSERT_NE(threadTimer, 0u);
    TvClockAdvance(60);
    TvPumpMessages();
    EXPECT_TRUE(Fired(hwnd).empty());
    ASSERT_EQ(g_procCalls.size(), 2u);
    EXPECT_EQ(g_procCalls[0], std::make_pair(hwnd, static_cast<UINT_PTR>(3))); // the earlier one first
    EXPECT_EQ(g_procCalls[1], std::make_pair(static_cast<HWND>(nullptr), threadTimer));
    EXPECT_TRUE(KillTimer(nullptr, threadTimer));

    // A WM_TIMER naming a procedure of no live timer calls nothing.
    g_procCalls.clear();
    MSG forged {};
    forged.message = WM_TIMER;
    forged.wParam = 99;
    forged.lParam = reinterpret_cast<LPARAM>(&TimerProc);
    DispatchMessageA(&forged);
    EXPECT_TRUE(g_procCalls.empty());
}

TEST_F(TimerTest, GetMessageWakesWhenTheClockMakesATimerDue)
{
    HWND hwnd = Make(WS_POPUP, RECT { 0, 0, 10, 10 });
    SetTimer(hwnd, 5, 100, nullptr);
    std::thread advancer([] {
        // The pause only makes it likely that GetMessageA is asleep by then;
        // if not, the timer is due when it looks, and the outcome is the same.
        Sleep(20);
        TvClockAdvance(100);
    });
    MSG msg;
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    advancer.join();
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(msg.wParam, 5u);
}

} // namespace
