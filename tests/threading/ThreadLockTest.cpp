/*
 * Tests CThreadLockHandle over fake locks that only count or observe the calls, then over a real
 * CThreadLock shared by two threads. The handle keeps a count of the takes it holds and releases
 * whatever is still held when it goes out of scope. Nested takes by one thread must not block,
 * while another thread must wait until every take is released.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <torvane/ThreadLock.h>

namespace
{

// Records each Lock and UnLock call, so a test can compare what the handle took with what it gave
// back.
struct CountingLock : IThreadLock {
    int locks = 0;
    int unlocks = 0;
    void Lock() override { ++locks; }
    void UnLock() override { ++unlocks; }
};

TEST(ThreadLockHandle, ReleasesEveryTakeItStillOwes)
{
    struct Case {
        bool autoLock;
        int extraLocks;
        int unlocks;
        int countBeforeEnd;
        int releasedAtEnd;
    } cases[] = {
        { false, 0, 0, 0, 0 }, // never taken: nothing to release
        { true, 1, 0, 2, 2 }, // auto take plus one more: two releases
        { true, 0, 1, 0, 0 }, // released by hand back to zero
        { false, 3, 1, 2, 2 },
    };
    for (const Case& c : cases) {
        CountingLock lock;
        {
            CThreadLockHandle holder(&lock, c.autoLock);
            for (int i = 0; i < c.extraLocks; ++i)
                holder.Lock();
            for (int i = 0; i < c.unlocks; ++i)
                holder.UnLock();
            EXPECT_EQ(holder.GetLockCount(), c.countBeforeEnd);
            EXPECT_EQ(lock.unlocks, c.unlocks);
        }
        EXPECT_EQ(lock.unlocks - c.unlocks, c.releasedAtEnd);
        // Locks counted are the automatic take, if asked for, plus each explicit one.
        EXPECT_EQ(lock.locks, (c.autoLock ? 1 : 0) + c.extraLocks);
    }
}

// The handle must count a take before calling into the lock, so a Lock that blocks or inspects the
// handle already sees 1.
TEST(ThreadLockHandle, CountRisesBeforeTheLockBlocks)
{
    struct ObservingLock : IThreadLock {
        CThreadLockHandle* holder = nullptr;
        int seen = -1;
        void Lock() override { seen = holder ? holder->GetLockCount() : -1; }
        void UnLock() override { }
    } lock;
    CThreadLockHandle holder(&lock, false);
    lock.holder = &holder;
    holder.Lock();
    EXPECT_EQ(lock.seen, 1);
}

// The holder keeps one take after its UnLock, so the other thread must still be waiting 50 ms
// later.
TEST(ThreadLock, SecondThreadWaitsUntilEveryTakeIsReleased)
{
    CThreadLock lock;
    std::atomic<bool> entered { false };
    {
        CThreadLockHandle holder(&lock, true);
        holder.Lock(); // nested take by the same thread does not block
        std::thread other([&] {
            CThreadLockHandle theirs(&lock, true);
            entered = true;
        });
        holder.UnLock();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(entered);
        // The holder's destructor releases the last take.
        other.detach();
    }
    // Waits up to 500 times 10 ms for the other thread to get in.
    for (int i = 0; i < 500 && !entered; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(entered);
    // Make sure the other thread has left before the lock goes away.
    CThreadLockHandle last(&lock, true);
}

TEST(ThreadLock, ExcludesConcurrentUpdates)
{
    CThreadLock lock;
    long counter = 0;
    // Each increment runs under a handle made with only the lock, so that handle is expected to
    // take it; otherwise increments from the two threads would be lost.
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            CThreadLockHandle holder(&lock);
            ++counter;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    // Two threads of 20000 increments each give 40000 only if no increment is lost.
    EXPECT_EQ(counter, 40000);
}

} // namespace
