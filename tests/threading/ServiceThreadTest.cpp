/*
 * Tests CServiceThread through Worker, a subclass whose start, work and stop routines count their
 * calls and run replaceable std::function bodies. Each test starts the thread, steers it through
 * those bodies, and then checks the object's state: handle, id, IsRuning and the three counters.
 * Terminations are checked against a duplicated handle that outlives the object's own handle.
 * Failed thread creation comes from a pthread_create defined in this file, which forwards to the
 * next definition unless g_failThreadCreation is set. START_THREAD and ON_START_EVENT pick the
 * names each configuration uses.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>

#include <torvane/ServiceThread.h>

// The configurations spell the start operations differently.
#if defined(TORVANE_CONFIG_UI)
#define START_THREAD StartThead
#define ON_START_EVENT OnThreadStratEvent
#else
#define START_THREAD StartThread
#define ON_START_EVENT OnThreadStartEvent
#endif

namespace
{
// Atomic because pthread_create reads it on whatever thread asks for a new thread, while the test
// thread writes it.
std::atomic<bool> g_failThreadCreation { false };
}

// Lets a test make the creation of threads fail.
extern "C" __attribute__((visibility("default"))) int pthread_create(
    pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg)
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    // Resolved once, on the first call, to the next pthread_create in symbol lookup order, so
    // every call not made to fail creates a real thread.
    static auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    // While set, no thread is created and the caller sees EAGAIN, as when the system is out of
    // threads.
    if (g_failThreadCreation)
        return EAGAIN;
    return real(thread, attr, start, arg);
}

namespace
{

// Counts every start, work and stop call so tests can check which routines the base class ran and
// how often.
class Worker : public CServiceThread
{
public:
    // Stops the thread here, while onRun, onStart and the counters that the thread uses still
    // exist; the base destructor runs only after these members are gone.
    ~Worker() override { StopThread(INFINITE); }

    std::function<bool()> onStart = [] { return true; };
    std::function<bool(int)> onRun = [](int) {
        Sleep(1);
        return true;
    };
    std::atomic<int> starts { 0 };
    std::atomic<int> runs { 0 };
    std::atomic<int> stops { 0 };

    // runs is incremented before the call, so onRun receives 1 on the first call; with `call < 3`
    // the calls return true, true, false and runs ends at 3.
    bool OnThreadRunEvent() override { return onRun(++runs); }

private:
    bool ON_START_EVENT() override
    {
        ++starts;
        return onStart();
    }
    bool OnThreadStopEvent() override
    {
        ++stops;
        return true;
    }
};

// Polls every 2 ms until the bound; the check after the loop lets a predicate that turns true at
// the very end still count.
template <typename Predicate> bool WaitFor(Predicate predicate, int milliseconds = 5000)
{
    for (int waited = 0; waited < milliseconds; waited += 2) {
        if (predicate())
            return true;
        Sleep(2);
    }
    return predicate();
}

// With no thread ever started, stop and terminate succeed as no-ops, handle and id stay empty, and
// posting a message returns 0.
TEST(ServiceThread, NeverStartedObjectStopsAndTerminatesTrivially)
{
    Worker worker;
    EXPECT_FALSE(worker.IsRuning());
    EXPECT_TRUE(worker.StopThread(0));
    EXPECT_TRUE(worker.TerminateThread(0));
    EXPECT_EQ(worker.GetThreadHandle(), nullptr);
    EXPECT_EQ(worker.GetThreadID(), 0u);
    EXPECT_EQ(worker.PostThreadMessageA(WM_USER, 0, 0), 0);
}

// The second start must not call the start routine again or replace the running thread, so starts
// stays 1 and the id is unchanged.
TEST(ServiceThread, StartWhileRunningIsRefusedAndLeavesTheThreadAlone)
{
    Worker worker;
    ASSERT_TRUE(worker.START_THREAD());
    unsigned id = worker.GetThreadID();
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(worker.IsRuning());
    EXPECT_FALSE(worker.START_THREAD());
    EXPECT_EQ(worker.GetThreadID(), id);
    EXPECT_EQ(worker.starts, 1);
    EXPECT_TRUE(worker.StopThread(INFINITE));
    EXPECT_EQ(worker.stops, 1);
    EXPECT_EQ(worker.GetThreadHandle(), nullptr);
}

// A start routine that returns false and one that throws are both taken as refusal: no work call,
// one stop call, and handle and id reset.
TEST(ServiceThread, StartRefusedByStartRoutineEndsTheThread)
{
    for (bool throws : { false, true }) {
        Worker worker;
        worker.onStart = [throws]() -> bool {
            if (throws)
                throw std::runtime_error("no");
            return false;
        };
        EXPECT_FALSE(worker.START_THREAD());
        EXPECT_EQ(worker.runs, 0);
        EXPECT_EQ(worker.stops, 1);
        EXPECT_EQ(worker.GetThreadHandle(), nullptr);
        EXPECT_EQ(worker.GetThreadID(), 0u);
    }
}

// A work routine returning false ends the thread on its own; the object can then be started again
// and gets a thread with a new id.
TEST(ServiceThread, WorkRoutineEndingTheThreadThenRestart)
{
    Worker worker;
    worker.onRun = [](int call) { return call < 3; };
    ASSERT_TRUE(worker.START_THREAD());
    ASSERT_TRUE(WaitFor([&] { return !worker.IsRuning(); }));
    EXPECT_EQ(worker.runs, 3);
    EXPECT_EQ(worker.stops, 1);
    // Ended, but the handle is held until something closes it.
    EXPECT_NE(worker.GetThreadHandle(), nullptr);
    unsigned oldId = worker.GetThreadID();
    EXPECT_NE(oldId, 0u);

    worker.onRun = [](int) {
        Sleep(1);
        return true;
    };
    ASSERT_TRUE(worker.START_THREAD());
    EXPECT_NE(worker.GetThreadID(), oldId);
    EXPECT_TRUE(worker.IsRuning());
    EXPECT_TRUE(worker.StopThread(INFINITE));
    EXPECT_EQ(worker.stops, 2);
}

// The thrown int must not end the thread: the loop keeps calling until at least 5 calls are seen,
// and the thread still runs.
TEST(ServiceThread, ThrowingWorkRoutineKeepsBeingCalledUntilStopped)
{
    Worker worker;
    worker.onRun = [](int) -> bool {
        Sleep(1);
        throw 5;
    };
    ASSERT_TRUE(worker.START_THREAD());
    ASSERT_TRUE(WaitFor([&] { return worker.runs >= 5; }));
    EXPECT_TRUE(worker.IsRuning());
    EXPECT_TRUE(worker.StopThread(INFINITE));
    EXPECT_EQ(worker.stops, 1);
}

// The manual-reset event holds the work routine inside its first call, so a zero-bound stop must
// fail and leave handle and state as they were.
TEST(ServiceThread, StopThatTimesOutKeepsTheHandleAndALaterStopSucceeds)
{
    Worker worker;
    std::atomic<bool> inside { false };
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    worker.onRun = [&](int) {
        inside = true;
        WaitForSingleObject(release, 10000);
        return true;
    };
    ASSERT_TRUE(worker.START_THREAD());
    ASSERT_TRUE(WaitFor([&] { return inside.load(); }));
    void* handle = worker.GetThreadHandle();
    EXPECT_FALSE(worker.StopThread(0));
    EXPECT_EQ(worker.GetThreadHandle(), handle);
    EXPECT_TRUE(worker.IsRuning());
    SetEvent(release);
    EXPECT_TRUE(worker.StopThread(5000));
    EXPECT_EQ(worker.runs, 1) << "the cleared flag ends the loop after the busy call";
    EXPECT_EQ(worker.GetThreadHandle(), nullptr);
    CloseHandle(release);
}

// The duplicate keeps the thread observable after TerminateThread clears the object's handle; its
// exit code must be the 77 passed, and the stop routine never runs.
TEST(ServiceThread, TerminateKillsWithoutTheStopRoutine)
{
    Worker worker;
    ASSERT_TRUE(worker.START_THREAD());
    ASSERT_TRUE(WaitFor([&] { return worker.runs > 0; }));
    HANDLE observer = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), worker.GetThreadHandle(), GetCurrentProcess(), &observer, 0, FALSE,
        DUPLICATE_SAME_ACCESS));
    EXPECT_TRUE(worker.TerminateThread(77));
    EXPECT_EQ(worker.GetThreadHandle(), nullptr);
    EXPECT_EQ(worker.GetThreadID(), 0u);
    ASSERT_EQ(WaitForSingleObject(observer, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(observer, &code);
    EXPECT_EQ(code, 77u);
    EXPECT_EQ(worker.stops, 0);
    CloseHandle(observer);
}

HANDLE Observe(void* threadHandle)
{
    HANDLE observer = nullptr;
    DuplicateHandle(GetCurrentProcess(), threadHandle, GetCurrentProcess(), &observer, 0, FALSE, DUPLICATE_SAME_ACCESS);
    return observer;
}

DWORD ExitCode(HANDLE thread)
{
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    return code;
}

// Threads of this process, as the system lists them.
int ThreadCount()
{
    // Counts the entries of /proc/self/task, one per thread, skipping names that begin with a dot;
    // 0 if the folder cannot be opened.
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ++count;
        closedir(dir);
    }
    return count;
}

// Its only point of termination is Sleep(0).
bool YieldOnly(int)
{
    Sleep(0);
    return true;
}

// Sleeps 1 ms per call, so the thread spends most of its time inside Sleep.
bool SleepBriefly(int)
{
    Sleep(1);
    return true;
}

// Both routines are checked: after TerminateThread returns, the observer must already be signalled
// with a zero wait, even for a thread that only yields.
TEST(ServiceThread, TerminateReturnsOnlyOnceTheThreadHasEnded)
{
    // The object is freed right after the terminate; a thread still running
    // would read freed memory.
    const struct {
        const char* name;
        bool (*onRun)(int);
    } routines[] = { { "sleeps", SleepBriefly }, { "only yields", YieldOnly } };
    for (const auto& routine : routines) {
        SCOPED_TRACE(routine.name);
        auto worker = std::make_unique<Worker>();
        worker->onRun = routine.onRun;
        ASSERT_TRUE(worker->START_THREAD());
        ASSERT_TRUE(WaitFor([&] { return worker->runs > 0; }));
        HANDLE observer = Observe(worker->GetThreadHandle());
        ASSERT_NE(observer, nullptr);
        EXPECT_TRUE(worker->TerminateThread(9));
        EXPECT_EQ(WaitForSingleObject(observer, 0), WAIT_OBJECT_0) << "returned while the thread still ran";
        EXPECT_FALSE(worker->IsRuning());
        EXPECT_EQ(worker->GetThreadHandle(), nullptr);
        EXPECT_EQ(worker->stops, 0);
        worker.reset();
        ASSERT_EQ(WaitForSingleObject(observer, 10000), WAIT_OBJECT_0);
        EXPECT_EQ(ExitCode(observer), 9u);
        CloseHandle(observer);
    }
}

// The service thread is subtracted so before counts only the other threads; 200 start and
// terminate cycles must bring the count back to it.
TEST(ServiceThread, StartTerminateCyclesLeaveNoThreadBehind)
{
    Worker worker;
    worker.onRun = YieldOnly;
    // Counted while one service thread runs, so that helper threads a runtime
    // starts with the first thread are in the count.
    ASSERT_TRUE(worker.START_THREAD());
    // Example: if the count is 3 while the service thread runs, before is 2, and after the cycles
    // the count must fall back to 2 or less.
    const int before = ThreadCount() - 1;
    ASSERT_GT(before, 0);
    ASSERT_TRUE(worker.StopThread(10000));
    for (int cycle = 0; cycle < 200; ++cycle) {
        ASSERT_TRUE(worker.START_THREAD()) << "cycle " << cycle;
        ASSERT_TRUE(worker.TerminateThread(0));
        ASSERT_FALSE(worker.IsRuning()) << "cycle " << cycle;
    }
    // A thread's handle is signalled just before the system has taken the
    // thread down, so the count may lag a moment.
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() <= before; }, 10000))
        << ThreadCount() - before << " threads left behind";
}

// The first work call spins on an atomic flag, so the termination cannot act until the spin ends
// and the next Sleep is reached.
TEST(ServiceThread, TerminatedThreadThatReachesNoWaitIsKeptUntilItEnds)
{
    auto worker = std::make_unique<Worker>();
    std::atomic<bool> spinning { false };
    std::atomic<bool> release { false };
    worker->onRun = [&](int call) {
        if (call == 1) {
            spinning = true;
            while (!release) {
                // Computing, with no point where a termination could act.
            }
        }
        Sleep(1);
        return true;
    };
    ASSERT_TRUE(worker->START_THREAD());
    ASSERT_TRUE(WaitFor([&] { return spinning.load(); }));
    HANDLE observer = Observe(worker->GetThreadHandle());
    ASSERT_NE(observer, nullptr);

    EXPECT_TRUE(worker->TerminateThread(12)); // gives up waiting after its bound
    // The thread outlives the terminate's bound, so the object keeps its handle and running state
    // and refuses a new start and a zero-bound stop.
    EXPECT_EQ(WaitForSingleObject(observer, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(worker->IsRuning());
    EXPECT_NE(worker->GetThreadHandle(), nullptr);
    EXPECT_FALSE(worker->START_THREAD()) << "a second thread beside the first";
    EXPECT_FALSE(worker->StopThread(0));

    release = true;
    worker.reset(); // waits for the old thread, which ends in its next Sleep
    EXPECT_EQ(WaitForSingleObject(observer, 0), WAIT_OBJECT_0) << "freed while the thread still ran";
    // The exit code 12 shows that the pending termination, not a normal end, finished the thread
    // once it reached Sleep.
    EXPECT_EQ(ExitCode(observer), 12u);
    CloseHandle(observer);
}

// Two messages with wParam 2 and 3 must add up to 5, and the last lParam must be -6, so both
// arrive and in order.
TEST(ServiceThread, WorkerReadsMessagesPostedToIt)
{
    Worker worker;
    std::atomic<unsigned> received { 0 };
    std::atomic<long> lastParam { 0 };
    worker.onRun = [&](int) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_USER + 7) {
                lastParam = static_cast<long>(msg.lParam);
                received += static_cast<unsigned>(msg.wParam);
            }
        }
        Sleep(1);
        return true;
    };
    ASSERT_TRUE(worker.START_THREAD());
#if defined(TORVANE_CONFIG_UI)
    // In both configurations the messages reach the thread; only the value the post returns
    // differs between them.
    EXPECT_TRUE(worker.PostThreadMessageA(WM_USER + 7, 2, -5));
    EXPECT_TRUE(worker.PostThreadMessageA(WM_USER + 7, 3, -6));
#else
    EXPECT_EQ(worker.PostThreadMessageA(WM_USER + 7, 2, -5), 0);
    EXPECT_EQ(worker.PostThreadMessageA(WM_USER + 7, 3, -6), 0);
#endif
    EXPECT_TRUE(WaitFor([&] { return received == 5u; }));
    EXPECT_EQ(lastParam, -6);
    worker.StopThread(INFINITE);
}

// The work routine draws once and returns false, so the thread ends after one call.
TEST(ServiceThread, EveryServiceThreadSeedsItsOwnGenerator)
{
    Worker worker;
    std::atomic<int> value { -1 };
    worker.onRun = [&](int) {
        value = rand();
        return false;
    };
    // srand(1) is the C default seed, so unseeded is what an unseeded generator would draw; it is
    // only shown in the failure message.
    srand(1);
    int unseeded = rand(); // what a thread that was never seeded would draw
    ASSERT_TRUE(worker.START_THREAD());
    ASSERT_TRUE(WaitFor([&] { return value >= 0; }));
    // Seeding with the current second and the one before covers the clock ticking over between the
    // thread's start and this line.
    srand(static_cast<unsigned>(time(nullptr)));
    int seeded = rand();
    srand(static_cast<unsigned>(time(nullptr)) - 1);
    int seededSecondEarlier = rand();
    EXPECT_TRUE(value == seeded || value == seededSecondEarlier) << value << " vs unseeded " << unseeded;
}

TEST(ServiceThread, ThreadThatCannotBeCreatedDoesNotHangTheStart)
{
    Worker worker;
    // The flag is cleared right after the start, before any expectation, so the later start here
    // and the tests that follow create real threads.
    g_failThreadCreation = true;
    bool started = worker.START_THREAD();
    g_failThreadCreation = false;
    EXPECT_FALSE(started);
    EXPECT_EQ(worker.GetThreadHandle(), nullptr);
    EXPECT_EQ(worker.GetThreadID(), 0u);
    EXPECT_FALSE(worker.IsRuning());
    EXPECT_TRUE(worker.START_THREAD()) << "a later start works";
}

} // namespace
