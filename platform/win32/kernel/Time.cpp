// The platform clock, Sleep and the atomic counters.
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <mutex>
#include <vector>

#include <torvane/platform/extension.h>

#include "Internal.h"

namespace torvane::platform
{

namespace
{

struct ManualClock {
    std::atomic<bool> manual { false };
    std::atomic<ULONGLONG> now { 0 };
    std::mutex listenersMutex;
    std::vector<void (*)()> listeners;
};

ManualClock& Clock()
{
    static auto* clock = new ManualClock;
    return *clock;
}

ULONGLONG RealNow()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<ULONGLONG>(ts.tv_sec) * 1000u + static_cast<ULONGLONG>(ts.tv_nsec / 1000000);
}

// A sleep is a timed wait on a condition nobody signals rather than
// nanosleep: a thread terminated in it unwinds the same way as from any other
// wait, and ThreadSanitizer follows that unwinding (it loses a thread's locks
// when the thread is cancelled inside nanosleep or pause). The mutex is held
// again when the wait is cancelled; the destructor lets it go.
struct SleepWait {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond;
    SleepWait()
    {
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        pthread_cond_init(&cond, &attr);
        pthread_condattr_destroy(&attr);
        pthread_mutex_lock(&mutex);
    }
    ~SleepWait()
    {
        pthread_mutex_unlock(&mutex);
        pthread_cond_destroy(&cond);
        pthread_mutex_destroy(&mutex);
    }
    SleepWait(const SleepWait&) = delete;
    SleepWait& operator=(const SleepWait&) = delete;
};

} // namespace

ULONGLONG ClockNow()
{
    ManualClock& clock = Clock();
    if (clock.manual.load(std::memory_order_acquire))
        return clock.now.load(std::memory_order_acquire);
    return RealNow();
}

void AddClockListener(void (*listener)())
{
    ManualClock& clock = Clock();
    std::lock_guard<std::mutex> lock(clock.listenersMutex);
    clock.listeners.push_back(listener);
}

} // namespace torvane::platform

using namespace torvane::platform;

extern "C" {

DWORD WINAPI GetTickCount(void)
{
    return static_cast<DWORD>(ClockNow());
}

ULONGLONG WINAPI GetTickCount64(void)
{
    return ClockNow();
}

void WINAPI Sleep(DWORD dwMilliseconds)
{
    // Every sleep is a point where TerminateThread takes effect; sched_yield
    // alone is not one, and a routine that only yields would never end.
    pthread_testcancel();
    if (dwMilliseconds == 0) {
        sched_yield();
        return;
    }
    SleepWait wait;
    if (dwMilliseconds == INFINITE) {
        for (;;)
            pthread_cond_wait(&wait.cond, &wait.mutex);
    }
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(dwMilliseconds / 1000);
    deadline.tv_nsec += static_cast<long>(dwMilliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    while (pthread_cond_timedwait(&wait.cond, &wait.mutex, &deadline) == 0) {
        // Woken for nothing: nobody signals this condition.
    }
}

LONG WINAPI InterlockedIncrement(LONG volatile* Addend)
{
    return __atomic_add_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}

LONG WINAPI InterlockedDecrement(LONG volatile* Addend)
{
    return __atomic_sub_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}

LONG WINAPI InterlockedExchange(LONG volatile* Target, LONG Value)
{
    return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}

LONG WINAPI InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comperand)
{
    __atomic_compare_exchange_n(Destination, &Comperand, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return Comperand;
}

LONG WINAPI InterlockedExchangeAdd(LONG volatile* Addend, LONG Value)
{
    return __atomic_fetch_add(Addend, Value, __ATOMIC_SEQ_CST);
}

void TvClockSetManual(BOOL bManual)
{
    ManualClock& clock = Clock();
    if (bManual && !clock.manual.load()) {
        clock.now.store(RealNow());
        clock.manual.store(true, std::memory_order_release);
    } else if (!bManual) {
        clock.manual.store(false, std::memory_order_release);
    }
}

BOOL TvClockIsManual(void)
{
    return Clock().manual.load() ? TRUE : FALSE;
}

void TvClockAdvance(DWORD dwMilliseconds)
{
    ManualClock& clock = Clock();
    if (!clock.manual.load())
        return;
    clock.now.fetch_add(dwMilliseconds);
    std::vector<void (*)()> listeners;
    {
        std::lock_guard<std::mutex> lock(clock.listenersMutex);
        listeners = clock.listeners;
    }
    for (auto listener : listeners)
        listener();
}

} // extern "C"
