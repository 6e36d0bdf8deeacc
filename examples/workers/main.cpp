// A small worker pool: producers hand numbered jobs to consumers through
// thread messages; consumers add their results to a total guarded by a lock.
#include <stdio.h>

#include <vector>

#include <torvane/torvane.h>

namespace
{

// The job number travels in wParam.
const UINT WM_JOB = WM_USER + 1;

// Shared by every consumer and read by main; lock guards sum and jobs together.
struct Totals {
    CThreadLock lock;
    long long sum = 0;
    int jobs = 0;
};

class Consumer : public CServiceThread
{
public:
    explicit Consumer(Totals& totals)
        : m_totals(totals)
    {
    }
    // The thread is stopped, waiting with INFINITE, before the Consumer and its reference to
    // Totals go away.
    ~Consumer() override { StopThread(INFINITE); }

    bool OnThreadRunEvent() override
    {
        MSG msg;
        // Take what is queued, then give the stop flag a look.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message != WM_JOB)
                continue;
            // The total reaches 72,018,001,000 for jobs 1 to 6000, beyond a 32-bit int, hence long
            // long.
            long long square = static_cast<long long>(msg.wParam) * static_cast<long long>(msg.wParam);
            CThreadLockHandle hold(&m_totals.lock);
            m_totals.sum += square;
            ++m_totals.jobs;
        }
        // Sleep(1) keeps an empty queue from spinning at full speed.
        Sleep(1);
        return true;
    }

private:
    Totals& m_totals;
};

class Producer : public CServiceThread
{
public:
    Producer(std::vector<Consumer*>& consumers, unsigned first, unsigned count)
        : m_consumers(consumers)
        , m_next(first)
        , m_end(first + count)
    {
    }
    ~Producer() override { StopThread(INFINITE); }

    bool OnThreadRunEvent() override
    {
        if (m_next == m_end)
            return false; // all handed out: the thread ends
        // Job n goes to consumer n % 4, spreading the jobs in turn.
        Consumer* target = m_consumers[m_next % m_consumers.size()];
#if defined(TORVANE_CONFIG_UI)
        bool posted = target->PostThreadMessageA(WM_JOB, m_next, 0);
#else
        bool posted = target->PostThreadMessageA(WM_JOB, m_next, 0) == 0;
#endif
        // A post that fails leaves m_next unchanged, so the same job is tried again on the next
        // call.
        if (posted)
            ++m_next;
        return true;
    }

private:
    std::vector<Consumer*>& m_consumers;
    unsigned m_next;
    unsigned m_end;
};

} // namespace

int main()
{
    const unsigned kProducers = 3;
    const unsigned kJobsEach = 2000;
    Totals totals;

    std::vector<Consumer*> consumers;
    for (int i = 0; i < 4; ++i) {
        consumers.push_back(new Consumer(totals));
#if defined(TORVANE_CONFIG_UI)
        consumers.back()->StartThead();
#else
        consumers.back()->StartThread();
#endif
    }
    std::vector<Producer*> producers;
    for (unsigned i = 0; i < kProducers; ++i) {
        // Producer i hands out jobs 1 + 2000 i to 2000 (i + 1), so the three cover 1 to 6000 once
        // each.
        producers.push_back(new Producer(consumers, 1 + i * kJobsEach, kJobsEach));
#if defined(TORVANE_CONFIG_UI)
        producers.back()->StartThead();
#else
        producers.back()->StartThread();
#endif
    }

    for (Producer* producer : producers) {
        while (producer->IsRuning())
            Sleep(5);
        delete producer;
    }
    const int expected = static_cast<int>(kProducers * kJobsEach);
    // Polls for at most 10 seconds in 5 ms steps, releasing the lock before sleeping so consumers
    // can add to the totals.
    for (int waited = 0; waited < 10000; waited += 5) {
        CThreadLockHandle hold(&totals.lock);
        if (totals.jobs == expected)
            break;
        hold.UnLock();
        Sleep(5);
    }
    for (Consumer* consumer : consumers)
        delete consumer;

    const long long n = expected;
    // n(n + 1)(2n + 1) / 6 is the sum of the squares 1 to n: 72,018,001,000 for n = 6000.
    const long long want = n * (n + 1) * (2 * n + 1) / 6;
    printf("workers: %d jobs through %zu consumers, sum of squares %lld (%s)\n", totals.jobs, consumers.size(),
        totals.sum, totals.sum == want ? "correct" : "WRONG");
    return totals.sum == want ? 0 : 1;
}
