/*
 * Tests the platform's threads and per-thread message queues. Threads started with _beginthreadex
 * stay waitable after they end, and tests read exit codes set by a return, by _endthreadex and by
 * TerminateThread. Other tests cover suspended starts and thread identifiers. The termination
 * tests hand each thread a flag or a SpinnerRun that lives in the test's stack frame, which
 * outlives the thread because the test waits on it before returning. The queue tests post with
 * PostThreadMessageA and read with GetMessageA and PeekMessageA, checking order, filters, the quit
 * message and failure for threads that have no queue.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <torvane/platform.h>

namespace
{

unsigned __stdcall ReturnArgument(void* arg)
{
    // The argument pointer carries a small number, so the exit code equals the value passed at
    // creation, such as 7.
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(arg));
}

unsigned __stdcall EndThroughEndthreadex(void*)
{
    // _endthreadex ends the thread here, so control never reaches the end of the function.
    _endthreadex(42);
}

unsigned __stdcall SleepForever(void* arg)
{
    // Tells the test that the thread is running before it enters the endless sleep loop.
    static_cast<std::atomic<bool>*>(arg)->store(true);
    for (;;)
        Sleep(10);
}

struct Unwound {
    std::atomic<bool>* flag;
    // Runs only if the thread's stack is unwound, which TerminateUnwindsAWaitingThread checks
    // through the flag.
    ~Unwound() { flag->store(true); }
};

unsigned __stdcall WaitForeverWithCleanup(void* arg)
{
    Unwound cleanup { static_cast<std::atomic<bool>*>(arg) };
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    WaitForSingleObject(never, INFINITE);
    CloseHandle(never);
    return 0;
}

TEST(Thread, HandleOfEndedThreadStaysWaitableWithExitCode)
{
    unsigned id = 0;
    HANDLE thread
        = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ReturnArgument, reinterpret_cast<void*>(7), 0, &id));
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "an ended thread stays signalled";
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 7u);
    // The id from the handle matches the one _beginthreadex wrote into id.
    EXPECT_EQ(GetThreadId(thread), id);
    EXPECT_TRUE(CloseHandle(thread));
}

TEST(Thread, EndthreadexSetsTheExitCode)
{
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, EndThroughEndthreadex, nullptr, 0, nullptr));
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 42u);
    CloseHandle(thread);
}

TEST(Thread, SuspendedThreadRunsAfterResume)
{
    HANDLE thread = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, ReturnArgument, reinterpret_cast<void*>(3), CREATE_SUSPENDED, nullptr));
    // CREATE_SUSPENDED keeps the thread from running, so the 50 ms wait times out and the exit
    // code still reads STILL_ACTIVE.
    EXPECT_EQ(WaitForSingleObject(thread, 50), WAIT_TIMEOUT);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, STILL_ACTIVE);
    // ResumeThread returns the suspend count before the call; 1 means that this resume lets the
    // thread run.
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    CloseHandle(thread);
}

TEST(Thread, TerminateEndsASleepingThreadWithTheGivenCode)
{
    std::atomic<bool> started { false };
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, SleepForever, &started, 0, nullptr));
    // Waiting for the flag makes TerminateThread hit the thread inside its Sleep loop, not before
    // it starts.
    while (!started)
        Sleep(1);
    EXPECT_TRUE(TerminateThread(thread, 99));
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 99u);
    CloseHandle(thread);
}

TEST(Thread, TerminateUnwindsAWaitingThread)
{
    std::atomic<bool> unwound { false };
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, WaitForeverWithCleanup, &unwound, 0, nullptr));
    // Gives the thread time to reach its infinite wait, since nothing else reports when it gets
    // there.
    Sleep(30);
    TerminateThread(thread, 5);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    // The Unwound destructor ran, so termination unwound the stack out of the blocked wait.
    EXPECT_TRUE(unwound);
    CloseHandle(thread);
}

// A thread that loops on one platform call and nothing else: TerminateThread
// must end it there, also when the call has no need to block.
struct Spinner {
    const char* name;
    // prepare runs once before the loop, and step runs again and again until the thread is ended.
    void (*prepare)(HANDLE event);
    void (*step)(HANDLE event);
};

struct SpinnerRun {
    const Spinner* spinner = nullptr;
    HANDLE event = nullptr;
    // Set only after prepare, so the test terminates the thread once it is inside its loop.
    std::atomic<bool> spinning { false };
};

unsigned __stdcall Spin(void* arg)
{
    auto* run = static_cast<SpinnerRun*>(arg);
    run->spinner->prepare(run->event);
    run->spinning = true;
    for (;;)
        run->spinner->step(run->event);
}

void Nothing(HANDLE) { }

void Signal(HANDLE event)
{
    SetEvent(event);
}

void PostToSelf(HANDLE)
{
    PostThreadMessageA(GetCurrentThreadId(), WM_USER, 0, 0);
}

// No step ever has to block. Sleep(0) and zero time-outs return at once, Signal leaves the
// manual-reset event set for the waits, and PostToSelf keeps a message queued for the message
// calls.
const Spinner kSpinners[] = {
    { "Sleep(0)", Nothing, [](HANDLE) { Sleep(0); } },
    { "wait with time-out 0", Nothing, [](HANDLE event) { WaitForSingleObject(event, 0); } },
    { "wait on a signalled object", Signal, [](HANDLE event) { WaitForSingleObject(event, INFINITE); } },
    { "wait for all of signalled objects", Signal,
        [](HANDLE event) { WaitForMultipleObjects(1, &event, TRUE, 1000); } },
    { "PeekMessageA", Nothing,
        [](HANDLE) {
            MSG msg;
            PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
        } },
    { "GetMessageA with a message waiting", PostToSelf,
        [](HANDLE) {
            MSG msg;
            GetMessageA(&msg, nullptr, 0, 0);
            // Posts again so that the next GetMessageA also finds a message and returns without
            // waiting.
            PostToSelf(nullptr);
        } },
    { "WaitMessage with a message waiting", PostToSelf, [](HANDLE) { WaitMessage(); } },
};

TEST(Thread, TerminateEndsAThreadInAnyWaitOrSleepEvenOneThatNeedNotBlock)
{
    for (const Spinner& spinner : kSpinners) {
        SCOPED_TRACE(spinner.name);
        SpinnerRun run;
        run.spinner = &spinner;
        run.event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Spin, &run, 0, nullptr));
        ASSERT_NE(thread, nullptr);
        // Polls up to 5000 times with 1 ms sleeps, so a thread that never starts fails the assert
        // below instead of hanging the test.
        for (int waited = 0; !run.spinning && waited < 5000; ++waited)
            Sleep(1);
        ASSERT_TRUE(run.spinning);
        EXPECT_TRUE(TerminateThread(thread, 31));
        // The 10 s limit turns a thread that keeps spinning after TerminateThread into a failure
        // instead of a hang.
        ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0) << "still spinning";
        DWORD code = 0;
        GetExitCodeThread(thread, &code);
        EXPECT_EQ(code, 31u);
        CloseHandle(thread);
        CloseHandle(run.event);
    }
}

TEST(Thread, IdentifiersAreDistinctAndStable)
{
    DWORD mine = GetCurrentThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(GetCurrentThreadId(), mine);
    DWORD other = 0;
    std::thread([&] { other = GetCurrentThreadId(); }).join();
    EXPECT_NE(other, mine);
}

// --- message queues -----------------------------------------------------------

struct QueueReader {
    // Holds the reader back until the test has posted, so every message goes into a queue that
    // nobody has read yet.
    std::atomic<bool> go { false };
    // Room for eight messages; the reading loop stops after eight.
    UINT messages[8] = {};
    WPARAM params[8] = {};
    int count = 0;
    // Stays -1 unless a quit message is read; it then holds the code passed to PostQuitMessage.
    int quitCode = -1;
};

unsigned __stdcall ReadQueueUntilQuit(void* arg)
{
    auto* reader = static_cast<QueueReader*>(arg);
    while (!reader->go)
        Sleep(1);
    MSG msg;
    BOOL result;
    // GetMessageA returns 0 for the quit message and -1 on error, so the loop body runs only for
    // real messages.
    while ((result = GetMessageA(&msg, nullptr, 0, 0)) > 0 && reader->count < 8) {
        reader->messages[reader->count] = msg.message;
        reader->params[reader->count++] = msg.wParam;
        // WM_USER + 9 triggers PostQuitMessage(17), so the next GetMessageA returns 0 with wParam
        // 17.
        if (msg.message == WM_USER + 9)
            PostQuitMessage(17);
    }
    // result is 0 only when the loop ended on the quit message, not on a full array or an error.
    if (result == 0)
        reader->quitCode = static_cast<int>(msg.wParam);
    return 0;
}

TEST(MessageQueue, MessagesPostedBeforeTheThreadReadsArriveInOrder)
{
    QueueReader reader;
    unsigned id = 0;
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ReadQueueUntilQuit, &reader, 0, &id));
    // The queue exists from the start: nothing posted early is lost.
    EXPECT_TRUE(PostThreadMessageA(id, WM_USER + 1, 10, 0));
    EXPECT_TRUE(PostThreadMessageA(id, WM_USER + 2, 20, 0));
    EXPECT_TRUE(PostThreadMessageA(id, WM_USER + 9, 30, 0));
    reader.go = true;
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    // Three messages are recorded; the quit message is not, because the loop ends on it.
    ASSERT_EQ(reader.count, 3);
    EXPECT_EQ(reader.messages[0], static_cast<UINT>(WM_USER + 1));
    EXPECT_EQ(reader.params[1], 20u);
    EXPECT_EQ(reader.messages[2], static_cast<UINT>(WM_USER + 9));
    EXPECT_EQ(reader.quitCode, 17);
    CloseHandle(thread);
    // The thread is gone and so is its queue.
    EXPECT_FALSE(PostThreadMessageA(id, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
}

TEST(MessageQueue, PeekFiltersAndLeavesOrRemoves)
{
    MSG msg;
    // A thread's first Peek gives it a queue.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    DWORD me = GetCurrentThreadId();
    ASSERT_TRUE(PostThreadMessageA(me, WM_USER + 5, 1, 2));
    ASSERT_TRUE(PostThreadMessageA(me, WM_APP + 1, 3, 4));
    // The range covers only WM_APP + 1, so the earlier WM_USER + 5 is skipped; PM_NOREMOVE leaves
    // the match queued.
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_APP, WM_APP + 10, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_APP + 1));
    // Takes the same message again, this time removing it from the queue.
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_APP, WM_APP + 10, PM_REMOVE));
    EXPECT_EQ(msg.lParam, 4);
    // Nothing is left in the range, even though WM_USER + 5 is still queued.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_APP, WM_APP + 10, PM_REMOVE));
    // A 0,0 range means no filter, so the remaining WM_USER + 5 comes out.
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 5));
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST(MessageQueue, PostingToAThreadWithoutQueueFails)
{
    DWORD id = 0;
    // This std::thread never calls a message function and has already ended when its id is used.
    std::thread([&] { id = GetCurrentThreadId(); }).join();
    EXPECT_FALSE(PostThreadMessageA(id, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
}

} // namespace
