/*
 * Exercises the platform's synchronization objects across threads: re-entrant critical sections
 * that only their owner can release, auto- and manual-reset events, events shared by name, timed
 * and multi-object waits, and handles after close and duplication. The cross-thread tests sleep
 * for tens of milliseconds so the other thread is already blocked in its Enter or wait before the
 * main thread changes state. The asserts therefore expect those threads to be scheduled within
 * that time. Each test closes or deletes what it created before it ends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <torvane/platform.h>

namespace
{

using Clock = std::chrono::steady_clock;

// Uses steady_clock so a change of the wall clock cannot shift the measured span, and truncates to
// whole milliseconds.
long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(CriticalSection, OwnerReentersAndOtherThreadWaitsForEveryRelease)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EnterCriticalSection(&section); // re-entry by the owner does not block
    // RecursionCount counts the owner's takes: two Enters give 2, and each Leave lowers it by one.
    EXPECT_EQ(section.RecursionCount, 2);

    std::atomic<bool> entered { false };
    std::thread other([&] {
        EnterCriticalSection(&section);
        entered = true;
        LeaveCriticalSection(&section);
    });
    // Drops the section to one take, so the other thread must stay blocked until the second Leave
    // below.
    LeaveCriticalSection(&section);
    // Gives the other thread time to reach its Enter, so a release after the first Leave would
    // show up as entered.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered) << "one of two takes is still held";
    LeaveCriticalSection(&section);
    other.join();
    EXPECT_TRUE(entered);
    DeleteCriticalSection(&section);
}

TEST(CriticalSection, OnlyTheOwnerCanLeave)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    std::thread([&] {
        LeaveCriticalSection(&section); // not the owner: no effect
        // TryEnter from a non-owner fails while the section is held, which shows that the stray
        // Leave released nothing.
        EXPECT_FALSE(TryEnterCriticalSection(&section));
    }).join();
    EXPECT_EQ(section.RecursionCount, 1);
    LeaveCriticalSection(&section);
    // After the owner's own Leave, a fresh thread can take the section at once.
    std::thread([&] {
        EXPECT_TRUE(TryEnterCriticalSection(&section));
        LeaveCriticalSection(&section);
    }).join();
    DeleteCriticalSection(&section);
}

TEST(Event, AutoResetReleasesOneWaiterAndResets)
{
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    std::atomic<int> released { 0 };
    std::thread a([&] {
        if (WaitForSingleObject(event, 5000) == WAIT_OBJECT_0)
            ++released;
    });
    std::thread b([&] {
        if (WaitForSingleObject(event, 5000) == WAIT_OBJECT_0)
            ++released;
    });
    // Lets both waiters block in their waits before the first SetEvent.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(SetEvent(event));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Auto-reset: one SetEvent lets exactly one of the two blocked waiters through.
    EXPECT_EQ(released, 1);
    // The second signal frees the remaining waiter; its 5000 ms limit bounds the join if the
    // signal never reaches it.
    ASSERT_TRUE(SetEvent(event));
    a.join();
    b.join();
    EXPECT_EQ(released, 2);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "each release reset the event";
    CloseHandle(event);
}

TEST(Event, ManualResetStaysSignalledUntilReset)
{
    HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    // Manual reset: zero-timeout waits keep succeeding because a wait does not consume the signal.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    ResetEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST(Event, SameNameGivesSameEvent)
{
    HANDLE first = CreateEventA(nullptr, TRUE, FALSE, "torvane-test-event");
    HANDLE second = CreateEventA(nullptr, TRUE, FALSE, "torvane-test-event");
    // The second create finds the existing name, still returns a handle, and leaves
    // ERROR_ALREADY_EXISTS; the two handles differ but reach one object, as the SetEvent through
    // first shows.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    ASSERT_NE(first, second);
    SetEvent(first);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
    CloseHandle(first);
    CloseHandle(second);
}

TEST(Wait, TimesOutAfterTheGivenTime)
{
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    auto start = Clock::now();
    EXPECT_EQ(WaitForSingleObject(event, 120), WAIT_TIMEOUT);
    long long elapsed = MillisecondsSince(start);
    // The lower bound of 115 instead of 120 allows for timer granularity; the upper bound only
    // catches a wait that never times out.
    EXPECT_GE(elapsed, 115);
    EXPECT_LT(elapsed, 5000);
    CloseHandle(event);
}

TEST(Wait, InfiniteWaitEndsWhenSignalled)
{
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        SetEvent(event);
    });
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
    setter.join();
    CloseHandle(event);
}

TEST(Wait, MultipleObjectsAnyAndAll)
{
    HANDLE events[2] = { CreateEventA(nullptr, TRUE, FALSE, nullptr), CreateEventA(nullptr, TRUE, FALSE, nullptr) };
    SetEvent(events[1]);
    // Wait-any returns WAIT_OBJECT_0 plus the index of the signalled handle, here 1.
    EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 0), WAIT_OBJECT_0 + 1);
    // Wait-all needs both handles signalled; with events[0] unset it times out after 10 ms.
    EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, 10), WAIT_TIMEOUT);
    SetEvent(events[0]);
    // Both manual-reset events are now set, so wait-all succeeds at once and reports
    // WAIT_OBJECT_0.
    EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, 0), WAIT_OBJECT_0);
    CloseHandle(events[0]);
    CloseHandle(events[1]);
}

TEST(Handle, ClosedOrForeignHandlesAreRefused)
{
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(event));
    // A second close of the same handle fails and leaves ERROR_INVALID_HANDLE.
    EXPECT_FALSE(CloseHandle(event));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
    int notAHandle = 0;
    // A pointer to an ordinary int was never made by the platform, so SetEvent refuses it.
    EXPECT_FALSE(SetEvent(&notAHandle));
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
}

TEST(Handle, DuplicateKeepsTheObjectAlive)
{
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE copy = nullptr;
    ASSERT_TRUE(
        DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
    // Closing the original leaves the event reachable through the duplicate.
    CloseHandle(event);
    EXPECT_TRUE(SetEvent(copy));
    EXPECT_EQ(WaitForSingleObject(copy, 0), WAIT_OBJECT_0);
    CloseHandle(copy);
}

} // namespace
