// What the platform's areas share of the kernel: handles to kernel objects,
// the wait machinery, thread message queues, error mapping and the clock.
// Nothing outside platform/ includes this header.
#pragma once

#include <pthread.h>

#include <atomic>
#include <deque>
#include <string>
#include <vector>

#include <torvane/platform.h>

namespace torvane::platform {

// --- kernel objects and handles --------------------------------------------

// Every state change of a waitable object happens under this mutex; a waiter
// sleeps on its own condition variable, registered with each object it waits
// for. It is a plain pthread mutex so that a wait is a cancellation point
// that unwinds cleanly.
pthread_mutex_t& KernelMutex();

struct Waiter {
    pthread_cond_t cond;
};

class KernelObject {
public:
    KernelObject() = default;
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;
    virtual ~KernelObject() = default;

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    // AddRef unless the object is already on its way out (for lookups in
    // tables that do not own a reference).
    bool TryAddRef()
    {
        int refs = m_refs.load(std::memory_order_relaxed);
        while (refs > 0)
            if (m_refs.compare_exchange_weak(refs, refs + 1, std::memory_order_acq_rel))
                return true;
        return false;
    }
    void Release();

    // Called with the kernel mutex held.
    virtual bool IsSignalled() const = 0;
    // Takes the signal for a waiter that was released (auto-reset events
    // reset); called with the kernel mutex held.
    virtual void Consume() {}

    // Wakes every waiter of this object; call with the kernel mutex held
    // after the object became signalled.
    void WakeWaiters();

    std::vector<Waiter*> m_waiters;

private:
    std::atomic<int> m_refs{1};
};

// A new handle to the object; takes over one reference.
HANDLE MakeHandle(KernelObject* object);
// The object behind a handle with a new reference, or null (and
// ERROR_INVALID_HANDLE) when the handle is not a live kernel handle.
KernelObject* ReferenceHandle(HANDLE handle);

// Milliseconds of the platform clock (see GetTickCount).
ULONGLONG ClockNow();
// Called (without locks held) whenever the manual clock advances.
void AddClockListener(void (*listener)());

// --- threads and message queues ---------------------------------------------

class MessageQueue {
public:
    MessageQueue();
    ~MessageQueue();
    void Post(const MSG& msg);
    void PostQuit(int code);
    // Takes the first message that passes the filter. With bWait, blocks
    // until one arrives (a cancellation point).
    bool Take(MSG* msg, HWND hWnd, UINT minMsg, UINT maxMsg, bool remove, bool wait);
    void Wake();

private:
    static bool Matches(const MSG& msg, HWND hWnd, UINT minMsg, UINT maxMsg);
    pthread_mutex_t m_mutex;
    pthread_cond_t m_cond;
    std::deque<MSG> m_messages;
    bool m_quit = false;
    int m_quitCode = 0;
    unsigned m_wakeups = 0;
};

// The queue of a thread by identifier, with a new reference held by the
// returned pointer's owner through ReleaseQueue; null when the thread has no
// queue.
MessageQueue* FindQueue(DWORD threadId);
// The calling thread's queue, created when missing.
MessageQueue* CurrentQueue();

// --- errors ------------------------------------------------------------------

// The Win32 error code for a C library errno value.
DWORD ErrorFromErrno(int err);
// Sets the last error from errno; for ENOENT on a path whose folder is
// missing it reports ERROR_PATH_NOT_FOUND, as the system does.
void SetLastErrorFromErrno(int err, const char* nativePath = nullptr);

// --- paths --------------------------------------------------------------------

// Turns a path as the library writes it (either separator, optional drive
// letter) into a host path. "X:" maps to the folder in TORVANE_DRIVE_X; C:
// defaults to "/". Returns false (and sets ERROR_PATH_NOT_FOUND) for a
// drive that maps nowhere.
bool NativePath(const char* path, std::string& out);
// The inverse for absolute host paths: "C:\..." (or the drive whose mapped
// folder is the longest prefix) with backslashes. Relative paths only get
// their separators turned.
std::string WindowsPath(const std::string& native);

}  // namespace torvane::platform
