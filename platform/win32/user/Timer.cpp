// Timers on the platform clock: WM_TIMER is made when a timer is due and the
// queue holds nothing else; under the manual clock an advance wakes the
// threads whose timers it made due.
#include <vector>

#include "Internal.h"
#include "shared/Clock.h"
#include "shared/Trace.h"

TORVANE_TRACE_CHANNEL(user);

namespace torvane::platform::user
{

namespace
{

// One timer. hwnd is null for a thread timer. due is an absolute time on ClockNow, and proc
// travels in WM_TIMER's lParam.
struct Timer {
    HWND hwnd;
    UINT_PTR id;
    DWORD threadId;
    UINT interval;
    ULONGLONG due;
    TIMERPROC proc;
};

// Lock held for both.
std::vector<Timer>& Timers()
{
    static auto* timers = new std::vector<Timer>;
    return *timers;
}

// Source of ids for thread timers. SetTimer pre-increments it and skips 0 and any id a thread
// timer already uses.
UINT_PTR& NextThreadTimerId()
{
    static UINT_PTR next = 0x7FFE;
    return next;
}

// Windows keeps intervals between these bounds.
UINT ClampInterval(UINT elapse)
{
    // For example, an elapse of 0 or 5 becomes 10, and values above 0x7FFFFFFF are cut down to it.
    const UINT minimum = 10, maximum = 0x7FFFFFFF;
    return elapse < minimum ? minimum : elapse > maximum ? maximum : elapse;
}

// Collects the ids of threads with a due timer while holding the lock, then wakes them after
// releasing it, so WakeThread never runs under UserMutex. A thread with two due timers is listed
// twice and woken twice.
void OnClockAdvance()
{
    std::vector<DWORD> threads;
    {
        Lock lock(UserMutex());
        ULONGLONG now = ClockNow();
        for (const Timer& timer : Timers())
            if (timer.due <= now)
                threads.push_back(timer.threadId);
    }
    for (DWORD thread : threads)
        WakeThread(thread);
}

// Its constructor runs during static initialisation and registers the clock listener before any
// timer exists.
struct Install {
    Install() { AddClockListener(&OnClockAdvance); }
} g_install;

} // namespace

// A range of 0,0 accepts every message; any other range must contain WM_TIMER. Among the calling
// thread's due timers, optionally limited to one window, the earliest due wins. With remove false
// the timer is only peeked and keeps its due time.
bool TakeTimer(MSG* msg, HWND filter, UINT minMsg, UINT maxMsg, bool remove)
{
    if (!(minMsg == 0 && maxMsg == 0) && (WM_TIMER < minMsg || WM_TIMER > maxMsg))
        return false;
    Lock lock(UserMutex());
    const DWORD self = GetCurrentThreadId();
    const ULONGLONG now = ClockNow();
    Timer* first = nullptr;
    for (Timer& timer : Timers()) {
        if (timer.threadId != self || timer.due > now || (filter && timer.hwnd != filter))
            continue;
        if (!first || timer.due < first->due)
            first = &timer;
    }
    if (!first)
        return false;
    *msg = MSG {};
    msg->hwnd = first->hwnd;
    msg->message = WM_TIMER;
    msg->wParam = first->id;
    // The callback rides in lParam, and IsTimerProc checks it against this table.
    msg->lParam = reinterpret_cast<LPARAM>(first->proc);
    msg->time = static_cast<DWORD>(now);
    msg->pt = Input().cursor;
    // However late it is read, a timer makes one message and starts over.
    if (remove)
        first->due = now + first->interval;
    return true;
}

ULONGLONG NextTimerDue(DWORD threadId)
{
    Lock lock(UserMutex());
    // ~0 stands for "no timer", which is what a thread without timers gets back.
    ULONGLONG next = ~0ull;
    for (const Timer& timer : Timers())
        if (timer.threadId == threadId && timer.due < next)
            next = timer.due;
    return next;
}

// True only when all four values match a timer of the calling thread, so a WM_TIMER lParam can be
// checked against this table.
bool IsTimerProc(HWND hwnd, UINT_PTR id, TIMERPROC proc)
{
    Lock lock(UserMutex());
    const DWORD self = GetCurrentThreadId();
    for (const Timer& timer : Timers())
        if (timer.hwnd == hwnd && timer.id == id && timer.proc == proc && timer.threadId == self)
            return true;
    return false;
}

// Walks backwards so that each erase shifts only elements already visited. Free calls it with the
// lock held.
void KillWindowTimers(HWND hwnd)
{
    auto& timers = Timers();
    for (size_t i = timers.size(); i-- > 0;)
        if (timers[i].hwnd == hwnd)
            timers.erase(timers.begin() + static_cast<long>(i));
}

// Uses the same backward erase. DestroyThreadWindows calls it with the lock held, after freeing
// the thread's windows.
void KillThreadTimers(DWORD threadId)
{
    auto& timers = Timers();
    for (size_t i = timers.size(); i-- > 0;)
        if (timers[i].threadId == threadId)
            timers.erase(timers.begin() + static_cast<long>(i));
}

} // namespace torvane::platform::user

using namespace torvane::platform;
using namespace torvane::platform::user;

extern "C" {

UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc)
{
    Lock lock(UserMutex());
    const DWORD self = GetCurrentThreadId();
    // A window timer can only be set on a window that belongs to the calling thread.
    if (hWnd) {
        Window* window = LookupWindow(hWnd);
        if (!window)
            return 0;
        if (window->threadId != self) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
    }
    try {
        CurrentThreadState();
        auto& timers = Timers();
        Timer* timer = nullptr;
        // A window timer matches by window and id. A thread timer also needs the same thread and a
        // nonzero id, so SetTimer(NULL, 0, ...) always creates a new timer.
        for (Timer& t : timers)
            if (t.hwnd == hWnd && t.id == nIDEvent && (hWnd || t.threadId == self) && (hWnd || nIDEvent))
                timer = &t;
        if (!timer) {
            UINT_PTR id = nIDEvent;
            if (!hWnd) {
                // A thread timer gets an id of its own.
                bool used;
                do {
                    id = ++NextThreadTimerId();
                    used = false;
                    for (const Timer& t : timers)
                        used = used || (!t.hwnd && t.id == id);
                } while (used || id == 0);
            }
            // Interval, due time and callback are filled in below, the same way as when an
            // existing timer is reset.
            timers.push_back(Timer { hWnd, id, self, 0, 0, nullptr });
            timer = &timers.back();
        }
        timer->interval = ClampInterval(uElapse);
        timer->due = ClockNow() + timer->interval;
        timer->proc = lpTimerFunc;
        // A window timer with id 0 reports 1, so that a successful call never returns 0.
        return hWnd ? (timer->id ? timer->id : 1) : timer->id;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent)
{
    Lock lock(UserMutex());
    if (hWnd && !LookupWindow(hWnd))
        return FALSE;
    const DWORD self = GetCurrentThreadId();
    auto& timers = Timers();
    for (auto it = timers.begin(); it != timers.end(); ++it) {
        // Thread timers can be killed only by their own thread. The first match is erased, and a
        // miss warns and fails.
        if (it->hwnd == hWnd && it->id == uIDEvent && (hWnd || it->threadId == self)) {
            timers.erase(it);
            return TRUE;
        }
    }
    TORVANE_WARN("no timer %lu of %p", static_cast<unsigned long>(uIDEvent), static_cast<void*>(hWnd));
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

} // extern "C"
