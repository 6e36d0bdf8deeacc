// Contract of the kernel area: the per-thread message queues that
// PostThreadMessageA fills and an area with windows reads from.
// Nothing outside platform/ includes this header.
#pragma once

#include <pthread.h>

#include <deque>

#include <torvane/platform.h>

namespace torvane::platform
{

class MessageQueue
{
public:
    MessageQueue();
    ~MessageQueue();
    void Post(const MSG& msg);
    void PostQuit(int code);
    // Takes the first message that passes the filter (WM_QUIT too, once
    // nothing else passes, unless quit is false). With bWait, blocks until
    // one arrives (a cancellation point).
    bool Take(MSG* msg, HWND hWnd, UINT minMsg, UINT maxMsg, bool remove, bool wait, bool quit = true);
    void Wake();
    // Counts posts, quits and wake-ups; WaitForChange blocks (a cancellation
    // point) until the count differs from seen or timeoutMs of real time
    // pass, so a caller that looked at the queue and found nothing to do
    // misses nothing that came meanwhile.
    unsigned Changes();
    void WaitForChange(unsigned seen, DWORD timeoutMs);
    // An auto-reset event set at every change, for waits that combine the
    // queue with kernel objects; created on first use, closed with the queue.
    HANDLE Signal();

private:
    static bool Matches(const MSG& msg, HWND hWnd, UINT minMsg, UINT maxMsg);
    void Changed(); // with m_mutex held
    pthread_mutex_t m_mutex;
    pthread_cond_t m_cond;
    std::deque<MSG> m_messages;
    bool m_quit = false;
    int m_quitCode = 0;
    unsigned m_wakeups = 0;
    HANDLE m_signal = nullptr;
};

// The queue of a thread by identifier, with a new reference held by the
// returned pointer's owner through ReleaseQueue; null when the thread has no
// queue.
MessageQueue* FindQueue(DWORD threadId);
// The calling thread's queue, created when missing.
MessageQueue* CurrentQueue();

} // namespace torvane::platform
