// A host of either configuration: a worker thread that counts under a lock.
#include <stdio.h>

#include <torvane/torvane.h>

namespace
{

class Counter : public CServiceThread
{
public:
    // The destructor stops the thread, waiting without limit, before lock and count are destroyed.
    ~Counter() override { StopThread(INFINITE); }
    bool OnThreadRunEvent() override
    {
        CThreadLockHandle hold(&lock);
        // Returns false once count reaches 100. main relies on this to see the thread stop with
        // count exactly 100.
        return ++count < 100;
    }
    CThreadLock lock;
    int count = 0;
};

} // namespace

int main()
{
    Counter counter;
#if defined(TORVANE_CONFIG_UI)
    const char* name = "ui";
    bool started = counter.StartThead();
#else
    const char* name = "utility";
    bool started = counter.StartThread();
#endif
    while (started && counter.IsRuning())
        Sleep(1);
    // The lock is taken before count is read, so the check matches the worker's locked increments.
    CThreadLockHandle hold(&counter.lock);
    bool ok = started && counter.count == 100;
    printf("consumer %s: %s\n", name, ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
