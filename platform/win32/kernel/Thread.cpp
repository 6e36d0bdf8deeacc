// Threads over POSIX threads, thread identifiers and thread message queues.
#include <errno.h>
#include <pthread.h>
#include <string.h>
#include <time.h>

#include <unordered_map>

#include "Internal.h"
#include "shared/ThreadMessages.h"
#include "shared/Trace.h"

TORVANE_TRACE_CHANNEL(thread);

namespace torvane::platform
{

namespace
{

class ThreadObject;

// Identifiers are handed out from one counter, multiples of 4 as on Windows;
// never 0.
std::atomic<DWORD>& NextThreadId()
{
    // Each fetch_add(4) hands out the current value and advances the counter, so the first
    // identifiers are 0x1000, 0x1004, 0x1008 and so on.
    static std::atomic<DWORD> next { 0x1000 };
    return next;
}

struct QueueRegistry {
    // The mutex guards the map. The registry owns each queue in it, and UnregisterQueue deletes a
    // queue as it removes it.
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    std::unordered_map<DWORD, MessageQueue*> queues;
};

QueueRegistry& Queues()
{
    // The registry is never freed, so it outlives static destruction and stays reachable from
    // thread-exit destructors such as CurrentThread's.
    static auto* registry = new QueueRegistry;
    return *registry;
}

void RegisterQueue(DWORD id, MessageQueue* queue)
{
    QueueRegistry& registry = Queues();
    pthread_mutex_lock(&registry.mutex);
    // Registering an identifier that is already present replaces the stored pointer.
    registry.queues[id] = queue;
    pthread_mutex_unlock(&registry.mutex);
}

void UnregisterQueue(DWORD id)
{
    QueueRegistry& registry = Queues();
    MessageQueue* queue = nullptr;
    pthread_mutex_lock(&registry.mutex);
    auto found = registry.queues.find(id);
    if (found != registry.queues.end()) {
        queue = found->second;
        registry.queues.erase(found);
    }
    pthread_mutex_unlock(&registry.mutex);
    // The queue is deleted after the registry lock is released, so its destructor, which may close
    // its event, runs outside that lock. An unknown identifier deletes nullptr, which does
    // nothing.
    delete queue;
}

// Per-thread state of the calling thread: its identifier, its queue, and the
// thread object when the platform started it.
struct CurrentThread {
    // 0 means no identifier has been assigned yet; CurrentId assigns one lazily.
    DWORD id = 0;
    // This is true once a queue is registered under id, either by CurrentQueue or, for platform
    // threads, by _beginthreadex.
    bool hasQueue = false;
    // This is non-null only while a thread started by _beginthreadex runs its procedure; ThreadEnd
    // clears it.
    ThreadObject* object = nullptr;
    ~CurrentThread()
    {
        // Threads the platform did not start drop their queue as they end.
        if (hasQueue && !object)
            UnregisterQueue(id);
    }
};

thread_local CurrentThread t_current;

DWORD CurrentId()
{
    if (t_current.id == 0)
        t_current.id = NextThreadId().fetch_add(4);
    return t_current.id;
}

// This kernel object is signalled once its thread has ended. The state it shares with other
// threads (m_suspended, m_ended and the exit code) is read and written under KernelMutex.
class ThreadObject final : public KernelObject
{
public:
    ThreadObject(_beginthreadex_proc_type proc, void* arg, bool suspended)
        : m_proc(proc)
        , m_arg(arg)
        , m_suspended(suspended)
    {
        // The identifier is assigned at construction, so _beginthreadex can register the queue and
        // report the identifier before the thread runs.
        m_id = NextThreadId().fetch_add(4);
        pthread_cond_init(&m_resume, nullptr);
    }
    ~ThreadObject() override { pthread_cond_destroy(&m_resume); }

    bool IsSignalled() const override { return m_ended; }

    static void* Main(void* param);

    _beginthreadex_proc_type m_proc;
    void* m_arg;
    DWORD m_id;
    pthread_t m_thread {};
    pthread_cond_t m_resume;
    bool m_suspended;
    bool m_ended = false;
    // The first exit code recorded wins, whether it comes from TerminateThread, _endthreadex or
    // the procedure's return.
    bool m_exitCodeSet = false;
    DWORD m_exitCode = STILL_ACTIVE;
};

// Runs when the thread leaves its procedure in any way: return,
// _endthreadex, or cancellation by TerminateThread.
struct ThreadEnd {
    ThreadObject* self;
    ~ThreadEnd()
    {
        // The queue is removed first; then, under KernelMutex, the thread is marked ended and its
        // waiters are woken. The thread's own reference is dropped last, since that may destroy
        // self.
        UnregisterQueue(self->m_id);
        t_current.hasQueue = false;
        pthread_mutex_lock(&KernelMutex());
        self->m_ended = true;
        // If no path recorded a code, the thread reports exit code 0.
        if (!self->m_exitCodeSet)
            self->m_exitCode = 0;
        self->WakeWaiters();
        pthread_mutex_unlock(&KernelMutex());
        // The pointer is cleared before Release, because Release may free the object it points to.
        t_current.object = nullptr;
        self->Release(); // the running thread's own reference
    }
};

// A thread ended by TerminateThread unwinds through this frame. AddressSanitizer's
// hook before the cleanup's resume reads the signal stack through one of its
// own checked calls, which trips over the redzones of the frames being
// unwound (a false report): this frame is left uninstrumented.
__attribute__((no_sanitize("address"))) void* ThreadObject::Main(void* param)
{
    auto* self = static_cast<ThreadObject*>(param);
    // These are set before the procedure runs, so GetCurrentThreadId and _endthreadex on this
    // thread see its own identifier and object. The queue already exists because _beginthreadex
    // registered it.
    t_current.id = self->m_id;
    t_current.object = self;
    t_current.hasQueue = true;
    // end is declared before the suspension wait, so a thread terminated while still suspended is
    // also marked ended and released.
    ThreadEnd end { self };

    {
        // The guard also unlocks when TerminateThread cancels the wait.
        struct Guard {
            Guard() { pthread_mutex_lock(&KernelMutex()); }
            ~Guard() { pthread_mutex_unlock(&KernelMutex()); }
        } guard;
        // ResumeThread and TerminateThread clear m_suspended and signal m_resume under the same
        // mutex. The loop rechecks the flag after spurious wakeups.
        while (self->m_suspended)
            pthread_cond_wait(&self->m_resume, &KernelMutex());
    }

    // The procedure runs without KernelMutex held.
    unsigned code = self->m_proc(self->m_arg);
    pthread_mutex_lock(&KernelMutex());
    // A code already set by TerminateThread or _endthreadex takes precedence over the returned
    // value.
    if (!self->m_exitCodeSet) {
        self->m_exitCode = code;
        self->m_exitCodeSet = true;
    }
    pthread_mutex_unlock(&KernelMutex());
    return nullptr;
}

} // namespace

MessageQueue* FindQueue(DWORD threadId)
{
    QueueRegistry& registry = Queues();
    pthread_mutex_lock(&registry.mutex);
    auto found = registry.queues.find(threadId);
    MessageQueue* queue = found == registry.queues.end() ? nullptr : found->second;
    pthread_mutex_unlock(&registry.mutex);
    return queue;
}

bool PostToThread(DWORD threadId, const MSG& msg)
{
    QueueRegistry& registry = Queues();
    pthread_mutex_lock(&registry.mutex);
    auto found = registry.queues.find(threadId);
    bool posted = found != registry.queues.end();
    if (posted)
        found->second->Post(msg);
    pthread_mutex_unlock(&registry.mutex);
    return posted;
}

bool WakeThread(DWORD threadId)
{
    QueueRegistry& registry = Queues();
    pthread_mutex_lock(&registry.mutex);
    auto found = registry.queues.find(threadId);
    bool woken = found != registry.queues.end();
    if (woken)
        found->second->Wake();
    pthread_mutex_unlock(&registry.mutex);
    return woken;
}

namespace
{
// When hooks are installed, GetMessageA, PeekMessageA and WaitMessage hand the whole call to them
// instead of the queue here.
std::atomic<const MessageHooks*> g_hooks { nullptr };
} // namespace

void SetMessageHooks(const MessageHooks* hooks)
{
    // The release store pairs with the acquire loads in the message calls. The hooks object must
    // stay valid for as long as it is installed.
    g_hooks.store(hooks, std::memory_order_release);
}

MessageQueue* CurrentQueue()
{
    DWORD id = CurrentId();
    // A thread not started by _beginthreadex gets its queue on its first message call.
    // CurrentThread's destructor removes that queue when the thread ends.
    if (!t_current.hasQueue) {
        RegisterQueue(id, new MessageQueue);
        t_current.hasQueue = true;
    }
    return FindQueue(id);
}

// --- message queues ---------------------------------------------------------

MessageQueue::MessageQueue()
{
    pthread_mutex_init(&m_mutex, nullptr);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // The monotonic clock keeps WaitForChange's deadlines unaffected by changes to the wall clock.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&m_cond, &attr);
    pthread_condattr_destroy(&attr);
}

MessageQueue::~MessageQueue()
{
    // The event exists only if Signal was called; the queue owns it and closes it here.
    if (m_signal)
        CloseHandle(m_signal);
    pthread_cond_destroy(&m_cond);
    pthread_mutex_destroy(&m_mutex);
}

void MessageQueue::Changed()
{
    // The caller holds m_mutex. Every change bumps the counter, and waiters compare it with a
    // snapshot taken earlier, so a change made between the snapshot and the wait is not lost.
    ++m_wakeups;
    pthread_cond_broadcast(&m_cond);
    if (m_signal)
        SetEvent(m_signal);
}

void MessageQueue::Post(const MSG& msg)
{
    pthread_mutex_lock(&m_mutex);
    m_messages.push_back(msg);
    Changed();
    pthread_mutex_unlock(&m_mutex);
}

void MessageQueue::PostQuit(int code)
{
    pthread_mutex_lock(&m_mutex);
    // Only one quit is pending at a time; a second PostQuit before delivery replaces the code.
    m_quit = true;
    m_quitCode = code;
    Changed();
    pthread_mutex_unlock(&m_mutex);
}

void MessageQueue::Wake()
{
    pthread_mutex_lock(&m_mutex);
    // Wake adds no message; it only bumps the counter, so waiters return and look again.
    Changed();
    pthread_mutex_unlock(&m_mutex);
}

unsigned MessageQueue::Changes()
{
    pthread_mutex_lock(&m_mutex);
    unsigned changes = m_wakeups;
    pthread_mutex_unlock(&m_mutex);
    return changes;
}

void MessageQueue::WaitForChange(unsigned seen, DWORD timeoutMs)
{
    struct Unlock {
        pthread_mutex_t* m;
        ~Unlock() { pthread_mutex_unlock(m); }
    };
    // The deadline is computed before locking, from the moment of the call.
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // For 2500 ms the deadline gains 2 s and 500,000,000 ns. If tv_nsec was 700,000,000 it would
    // reach 1,200,000,000, so it carries into 1 more second and 200,000,000 ns.
    if (timeoutMs != INFINITE) {
        deadline.tv_sec += static_cast<time_t>(timeoutMs / 1000);
        deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
    }
    pthread_mutex_lock(&m_mutex);
    Unlock unlock { &m_mutex };
    // The loop absorbs spurious wakeups. If the counter already differs from seen, the wait
    // returns at once.
    while (m_wakeups == seen) {
        if (timeoutMs == INFINITE)
            pthread_cond_wait(&m_cond, &m_mutex);
        else if (pthread_cond_timedwait(&m_cond, &m_mutex, &deadline) == ETIMEDOUT)
            return;
    }
}

HANDLE MessageQueue::Signal()
{
    pthread_mutex_lock(&m_mutex);
    // This is an auto-reset event created unsignalled on first request, and every later change
    // sets it. If creation fails, null is returned and the next call tries again.
    if (!m_signal)
        m_signal = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE signal = m_signal;
    pthread_mutex_unlock(&m_mutex);
    return signal;
}

bool MessageQueue::Matches(const MSG& msg, HWND hWnd, UINT minMsg, UINT maxMsg)
{
    // hWnd (HWND)-1 selects thread messages only.
    if (hWnd == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) {
        if (msg.hwnd)
            return false;
    } else if (hWnd && msg.hwnd != hWnd) {
        return false;
    }
    // Both bounds 0 disable the filter; otherwise the range is inclusive, so a min above max
    // matches nothing.
    if (minMsg == 0 && maxMsg == 0)
        return true;
    return msg.message >= minMsg && msg.message <= maxMsg;
}

bool MessageQueue::Take(MSG* msg, HWND hWnd, UINT minMsg, UINT maxMsg, bool remove, bool wait, bool quit)
{
    struct Unlock {
        pthread_mutex_t* m;
        ~Unlock() { pthread_mutex_unlock(m); }
    };
    pthread_mutex_lock(&m_mutex);
    Unlock unlock { &m_mutex };
    for (;;) {
        // The scan runs oldest first, and the first message that passes the filter is the one
        // returned.
        for (auto it = m_messages.begin(); it != m_messages.end(); ++it) {
            if (Matches(*it, hWnd, minMsg, maxMsg)) {
                *msg = *it;
                if (remove)
                    m_messages.erase(it);
                return true;
            }
        }
        // WM_QUIT is delivered once the queue holds nothing else that passes.
        if (m_quit && quit) {
            memset(msg, 0, sizeof *msg);
            msg->message = WM_QUIT;
            msg->wParam = static_cast<WPARAM>(m_quitCode);
            msg->time = static_cast<DWORD>(ClockNow());
            // Without remove, the quit stays pending, so a peek leaves it for a later GetMessage.
            if (remove)
                m_quit = false;
            return true;
        }
        if (!wait)
            return false;
        // After a wakeup with the counter unchanged (a spurious one), the loop scans again. A
        // changed counter makes Take return false, and GetMessageA and WaitMessage loop on that
        // false.
        unsigned wakeups = m_wakeups;
        pthread_cond_wait(&m_cond, &m_mutex);
        if (wakeups != m_wakeups)
            return false; // woken for another reason: let the caller look again
    }
}

} // namespace torvane::platform

using namespace torvane::platform;

extern "C" {

uintptr_t _beginthreadex(void*, unsigned stack_size, _beginthreadex_proc_type start_address, void* arglist,
    unsigned initflag, unsigned* thrdaddr)
{
    if (!start_address) {
        TORVANE_WARN("no start address");
        errno = EINVAL;
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Flags other than CREATE_SUSPENDED are logged and ignored.
    if (initflag & ~static_cast<unsigned>(CREATE_SUSPENDED))
        TORVANE_FIXME("flags %#x: only CREATE_SUSPENDED is followed", initflag);
    auto* thread = new ThreadObject(start_address, arglist, (initflag & CREATE_SUSPENDED) != 0);
    // The queue exists before the creator can learn the identifier.
    RegisterQueue(thread->m_id, new MessageQueue);

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // The thread is detached and nothing joins it; the object's lifetime rests on its references.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stack_size) {
        if (stack_size < PTHREAD_STACK_MIN)
            TORVANE_TRACE("a stack of %u bytes raised to %zu", stack_size, static_cast<size_t>(PTHREAD_STACK_MIN));
        // A nonzero size below PTHREAD_STACK_MIN is raised to that minimum; a size of 0 keeps the
        // default stack.
        pthread_attr_setstacksize(&attr, stack_size < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : stack_size);
    }
    // After this the thread holds its own reference, which ThreadEnd drops; the handle made next
    // stands for the other.
    thread->AddRef(); // the running thread's reference
    HANDLE handle = MakeHandle(thread);
    // pthread_create runs under KernelMutex, so m_thread is stored before Main's guard or
    // TerminateThread can read it under that mutex.
    pthread_mutex_lock(&KernelMutex());
    int rc = pthread_create(&thread->m_thread, &attr, &ThreadObject::Main, thread);
    pthread_mutex_unlock(&KernelMutex());
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        TORVANE_ERR("no thread: %s", strerror(rc));
        // On failure everything set up above is undone (queue, the thread's reference, handle),
        // and both errno and the last error report the pthread error.
        UnregisterQueue(thread->m_id);
        thread->Release();
        CloseHandle(handle);
        errno = rc;
        SetLastErrorFromErrno(rc);
        return 0;
    }
    if (thrdaddr)
        *thrdaddr = thread->m_id;
    return reinterpret_cast<uintptr_t>(handle);
}

void _endthreadex(unsigned retval)
{
    // Only threads started by _beginthreadex record a code; any other thread simply exits.
    if (ThreadObject* self = t_current.object) {
        pthread_mutex_lock(&KernelMutex());
        if (!self->m_exitCodeSet) {
            self->m_exitCode = retval;
            self->m_exitCodeSet = true;
        }
        pthread_mutex_unlock(&KernelMutex());
    }
    pthread_exit(nullptr);
}

DWORD WINAPI ResumeThread(HANDLE hThread)
{
    // An invalid handle, or one that is not a thread, returns (DWORD)-1.
    HandleRef<ThreadObject> thread(hThread);
    if (!thread)
        return static_cast<DWORD>(-1);
    pthread_mutex_lock(&KernelMutex());
    // The suspend count is only ever 0 or 1 here: 1 if the thread was suspended, and 0 for a
    // thread already running.
    DWORD previous = thread->m_suspended ? 1 : 0;
    thread->m_suspended = false;
    pthread_cond_signal(&thread->m_resume);
    pthread_mutex_unlock(&KernelMutex());
    return previous;
}

BOOL WINAPI TerminateThread(HANDLE hThread, DWORD dwExitCode)
{
    HandleRef<ThreadObject> thread(hThread);
    if (!thread)
        return FALSE;
    bool self = false;
    pthread_mutex_lock(&KernelMutex());
    // For a thread that has already ended, nothing changes and TRUE is still returned.
    if (!thread->m_ended) {
        if (!thread->m_exitCodeSet) {
            thread->m_exitCode = dwExitCode;
            thread->m_exitCodeSet = true;
        }
        // Still inside its procedure (ThreadEnd takes this mutex before it
        // marks the end), so the POSIX thread exists.
        self = pthread_equal(thread->m_thread, pthread_self()) != 0;
        TORVANE_FIXME(
            "thread %04lx ends at its next wait, sleep or blocking call", static_cast<unsigned long>(thread->m_id));
        pthread_cancel(thread->m_thread);
        // A suspended thread is also released from its wait, which is a cancellation point.
        thread->m_suspended = false;
        pthread_cond_signal(&thread->m_resume);
    }
    pthread_mutex_unlock(&KernelMutex());
    // The caller's own cancellation is acted on only after the unlock, because ThreadEnd locks
    // KernelMutex again during the unwind.
    if (self)
        pthread_testcancel();
    return TRUE;
}

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode)
{
    if (!lpExitCode) {
        TORVANE_WARN("no place for the exit code");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HandleRef<ThreadObject> thread(hThread);
    if (!thread)
        return FALSE;
    pthread_mutex_lock(&KernelMutex());
    *lpExitCode = thread->m_ended ? thread->m_exitCode : STILL_ACTIVE;
    pthread_mutex_unlock(&KernelMutex());
    return TRUE;
}

DWORD WINAPI GetCurrentThreadId(void)
{
    return CurrentId();
}

DWORD WINAPI GetThreadId(HANDLE hThread)
{
    HandleRef<ThreadObject> thread(hThread);
    if (!thread)
        return 0;
    return thread->m_id;
}

BOOL WINAPI PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    // A null hwnd makes this a thread message, which the (HWND)-1 filter in Matches selects.
    MSG msg {};
    msg.message = Msg;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = static_cast<DWORD>(ClockNow());
    // This fails for identifiers with no registered queue, such as a thread that has never called
    // a message function.
    if (!PostToThread(idThread, msg)) {
        TORVANE_WARN("thread %04lx has no queue", static_cast<unsigned long>(idThread));
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return TRUE;
}

// The message calls read thread messages here; the user area, when linked,
// serves them with windows (see shared/ThreadMessages.h).
BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax)
{
    if (!lpMsg) {
        TORVANE_WARN("no MSG");
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    // TerminateThread takes effect here even when a message is waiting.
    pthread_testcancel();
    // Installed hooks take over the whole call, and the queue below is bypassed.
    if (const MessageHooks* hooks = g_hooks.load(std::memory_order_acquire))
        return hooks->getMessage(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax);
    MessageQueue* queue = CurrentQueue();
    // Take returns false after any change that did not produce a match, so the loop waits again
    // until a message or WM_QUIT arrives.
    while (!queue->Take(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true, true)) { }
    return lpMsg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg)
{
    if (!lpMsg) {
        TORVANE_WARN("no MSG");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A thread that only polls its queue can still be terminated.
    pthread_testcancel();
    if (const MessageHooks* hooks = g_hooks.load(std::memory_order_acquire))
        return hooks->peekMessage(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg);
    // Flags other than PM_REMOVE and PM_NOYIELD are logged and ignored.
    if (wRemoveMsg & ~static_cast<UINT>(PM_REMOVE | PM_NOYIELD))
        TORVANE_FIXME("flags %#x: no filter by kind of message", wRemoveMsg);
    // The peek never waits and removes the message only with PM_REMOVE.
    return CurrentQueue()->Take(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0, false)
        ? TRUE
        : FALSE;
}

void WINAPI PostQuitMessage(int nExitCode)
{
    // The queue is created if the thread has none yet.
    CurrentQueue()->PostQuit(nExitCode);
}

BOOL WINAPI WaitMessage(void)
{
    pthread_testcancel();
    if (const MessageHooks* hooks = g_hooks.load(std::memory_order_acquire))
        return hooks->waitMessage();
    MSG msg;
    MessageQueue* queue = CurrentQueue();
    // The peek leaves the queue unchanged and returns once any message, or a pending quit that
    // Take delivers, is present.
    while (!queue->Take(&msg, nullptr, 0, 0, false, true)) { }
    return TRUE;
}

} // extern "C"
