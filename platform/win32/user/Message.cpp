// Messages: sending (across threads too), posting, reading a thread's queue
// with its windows' messages, input, paints and timers, dispatching, and
// the per-thread records behind them.
#include <time.h>

#include <map>

#include <torvane/platform/extension.h>

#include "Internal.h"
#include "shared/MessageQueue.h"
#include "shared/Trace.h"

TORVANE_TRACE_CHANNEL(user);

namespace torvane::platform::user
{

namespace
{

std::map<DWORD, std::unique_ptr<ThreadState>>& States()
{
    // The map is allocated once and never freed. Thread-exit destructors that run late in process
    // teardown can still reach it.
    static auto* states = new std::map<DWORD, std::unique_ptr<ThreadState>>;
    return *states;
}

// Sent messages handled by this thread, for TvPumpMessages' count.
thread_local int t_sentHandled = 0;

// When a thread ends its windows go, and whoever waits on a message sent to
// it gets 0.
void EndThread(DWORD id)
{
    // Windows go before the record is dropped. DestroyThreadWindows is called without the lock, as
    // its contract requires.
    DestroyThreadWindows(id);
    std::deque<std::shared_ptr<SentMessage>> orphans;
    {
        // Each message still queued for the dying thread is marked done with result 0. The queue
        // is swapped out under the lock so the waiting senders are woken only after the lock is
        // released.
        Lock lock(UserMutex());
        auto found = States().find(id);
        if (found == States().end())
            return;
        orphans.swap(found->second->sent);
        States().erase(found);
        for (auto& sent : orphans) {
            sent->result = 0;
            sent->done = true;
        }
    }
    for (auto& sent : orphans)
        WakeThread(sent->sender);
}

// The thread_local destructor runs when a thread ends. Its id is set only by CurrentThreadState,
// so only threads that made a record clean up.
struct ThreadExit {
    DWORD id = 0;
    ~ThreadExit()
    {
        if (id)
            EndThread(id);
    }
};
thread_local ThreadExit t_exit;

ULONGLONG RealMilliseconds()
{
    // Reads CLOCK_MONOTONIC directly rather than GetTickCount64, so the timeout of
    // MsgWaitForMultipleObjects is measured in real milliseconds.
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<ULONGLONG>(ts.tv_sec) * 1000u + static_cast<ULONGLONG>(ts.tv_nsec / 1000000);
}

bool InRange(UINT msg, UINT minMsg, UINT maxMsg)
{
    // A filter of 0 and 0 accepts every message. Otherwise the bounds are inclusive, so WM_PAINT
    // passes the filter WM_PAINT..WM_PAINT.
    return (minMsg == 0 && maxMsg == 0) || (msg >= minMsg && msg <= maxMsg);
}

// How long a wait may last before a timer of the thread falls due: under
// the manual clock only an advance makes one due, and it wakes the thread.
DWORD TimerWait(DWORD threadId)
{
    ULONGLONG due = NextTimerDue(threadId);
    if (due == ~0ull || TvClockIsManual())
        return INFINITE;
    ULONGLONG now = GetTickCount64();
    if (due <= now)
        return 0;
    // The wait is clamped to 0x7FFFFFFE so it never equals INFINITE. For example, a timer due at
    // 5000 with the tick count at 4200 gives a wait of 800.
    return due - now > 0x7FFFFFFEull ? 0x7FFFFFFEu : static_cast<DWORD>(due - now);
}

void Remember(const MSG& msg)
{
    Lock lock(UserMutex());
    ThreadState& state = CurrentThreadState();
    state.lastPos = msg.pt;
    state.lastTime = msg.time;
}

// The common body of GetMessageA, PeekMessageA and WaitMessage.
bool Fetch(MSG* msg, HWND filter, UINT minMsg, UINT maxMsg, UINT flags, bool wait)
{
    {
        // Creating the record arms the thread-exit cleanup. It also lets other threads queue sent
        // messages to this one.
        Lock lock(UserMutex());
        CurrentThreadState();
    }
    MessageQueue* queue = CurrentQueue();
    const DWORD self = GetCurrentThreadId();
    const bool remove = (flags & PM_REMOVE) != 0;
    for (;;) {
        // The change count is taken before anything is checked. A post or wake that lands after
        // the checks but before the wait still ends the wait.
        unsigned seen = queue->Changes();
        HandleSentMessages();
        FlushDisplay();
        // Sent messages come first. Then the queue is tried, then raw input, then the queue again
        // with a different final flag. Only then do paints and timers get a turn.
        if (queue->Take(msg, filter, minMsg, maxMsg, remove, false, false)
            || TakeInput(msg, filter, minMsg, maxMsg, remove)
            || queue->Take(msg, filter, minMsg, maxMsg, remove, false, true)) {
            Remember(*msg);
            return true;
        }
        if (InRange(WM_PAINT, minMsg, maxMsg)) {
            Lock lock(UserMutex());
            // WM_PAINT is made from the update region, not taken from a queue, so it is never
            // removed here. It also does not update the thread's last message position and time.
            if (Window* window = WindowToPaint(self, filter)) {
                *msg = MSG {};
                msg->hwnd = window->hwnd;
                msg->message = WM_PAINT;
                msg->time = GetTickCount();
                msg->pt = Input().cursor;
                return true;
            }
        }
        if (TakeTimer(msg, filter, minMsg, maxMsg, remove)) {
            Remember(*msg);
            return true;
        }
        if (!wait)
            return false;
        {
            // A message sent after HandleSentMessages ran is handled at once instead of after a
            // wait.
            Lock lock(UserMutex());
            ThreadState* state = FindThreadState(self);
            if (state && !state->sent.empty())
                continue;
        }
        queue->WaitForChange(seen, TimerWait(self));
    }
}

BOOL HookGetMessage(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax)
{
    Fetch(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, PM_REMOVE, true);
    // Fetch only returns when it waited and found a message, so the result is ignored. WM_QUIT
    // alone makes GetMessageA return FALSE.
    return lpMsg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL HookPeekMessage(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg)
{
    return Fetch(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg, false) ? TRUE : FALSE;
}

BOOL HookWaitMessage()
{
    MSG msg;
    // With PM_NOREMOVE, whatever ends the wait stays queued for the next read.
    Fetch(&msg, nullptr, 0, 0, PM_NOREMOVE, true);
    return TRUE;
}

// Whether the calling thread has something of the kinds in mask.
bool QueueHolds(MessageQueue* queue, DWORD mask)
{
    const DWORD self = GetCurrentThreadId();
    {
        Lock lock(UserMutex());
        ThreadState* state = FindThreadState(self);
        if ((mask & QS_SENDMESSAGE) && state && !state->sent.empty())
            return true;
        if ((mask & QS_INPUT) && HasInput(self))
            return true;
        if ((mask & QS_PAINT) && WindowToPaint(self, nullptr))
            return true;
        // The ~0ull returned when the thread has no timer is never at or below the tick count, so
        // this check only fires for a real timer.
        if ((mask & QS_TIMER) && NextTimerDue(self) <= GetTickCount64())
            return true;
    }
    MSG msg;
    // Posted messages are checked by peeking without removing, so the queue is left as it was.
    return (mask & QS_POSTMESSAGE) && queue->Take(&msg, nullptr, 0, 0, false, false, true);
}

const MessageHooks kHooks = { &HookGetMessage, &HookPeekMessage, &HookWaitMessage };

struct Install {
    // Runs at static initialisation, so the message hooks and the input sink are in place before
    // any message call.
    Install()
    {
        SetMessageHooks(&kHooks);
        InstallInputSink();
    }
} g_install;

} // namespace

ThreadState* FindThreadState(DWORD threadId)
{
    auto found = States().find(threadId);
    return found == States().end() ? nullptr : found->second.get();
}

ThreadState& CurrentThreadState()
{
    DWORD self = GetCurrentThreadId();
    // operator[] inserts an empty slot for a thread without a record, which is then filled here.
    // The caller must hold the lock.
    auto& slot = States()[self];
    if (!slot) {
        slot = std::make_unique<ThreadState>();
        slot->id = self;
        t_exit.id = self;
    }
    return *slot;
}

bool HandleSentMessages()
{
    const DWORD self = GetCurrentThreadId();
    bool any = false;
    for (;;) {
        std::shared_ptr<SentMessage> sent;
        {
            // Messages are taken one at a time and the lock is released before the procedure runs.
            // A procedure that sends back to this thread therefore nests safely, and inSend stays
            // above 0 for InSendMessage.
            Lock lock(UserMutex());
            ThreadState* state = FindThreadState(self);
            if (!state || state->sent.empty())
                break;
            sent = state->sent.front();
            state->sent.pop_front();
            ++state->inSend;
        }
        LRESULT result = CallProc(sent->hwnd, sent->msg, sent->wParam, sent->lParam);
        {
            Lock lock(UserMutex());
            sent->result = result;
            sent->done = true;
            if (ThreadState* state = FindThreadState(self))
                --state->inSend;
        }
        // done and result are set under the lock before the sender is woken, so its wait loop sees
        // them.
        WakeThread(sent->sender);
        ++t_sentHandled;
        any = true;
    }
    return any;
}

} // namespace torvane::platform::user

using namespace torvane::platform;
using namespace torvane::platform::user;

extern "C" {

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    // Each top-level window that is not message-only gets the message in turn. Their results are
    // discarded and the call returns 0.
    if (hWnd == HWND_BROADCAST) {
        std::vector<HWND> tops;
        {
            Lock lock(UserMutex());
            for (Window* top : Desktop()->children)
                if (!top->messageOnly)
                    tops.push_back(top->hwnd);
        }
        for (HWND top : tops)
            SendMessageA(top, Msg, wParam, lParam);
        return 0;
    }
    DWORD owner;
    {
        Lock lock(UserMutex());
        Window* window = LookupWindow(hWnd);
        if (!window)
            return 0;
        owner = window->threadId;
    }
    const DWORD self = GetCurrentThreadId();
    // Windows of the calling thread, or with thread id 0, get a direct call on this thread.
    if (owner == self || owner == 0)
        return CallProc(hWnd, Msg, wParam, lParam);

    std::shared_ptr<SentMessage> sent;
    try {
        sent = std::make_shared<SentMessage>(SentMessage { hWnd, Msg, wParam, lParam, self });
        Lock lock(UserMutex());
        CurrentThreadState();
        // The owning thread must have a record. Without one there is no queue to reach, and the
        // call fails with ERROR_INVALID_WINDOW_HANDLE.
        ThreadState* target = FindThreadState(owner);
        if (!target) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        target->sent.push_back(sent);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    WakeThread(owner);
    // Messages sent to this thread meanwhile are answered while it waits.
    MessageQueue* queue = CurrentQueue();
    for (;;) {
        // The sender keeps answering messages sent to it. Two threads that send to each other
        // therefore both make progress instead of blocking.
        unsigned seen = queue->Changes();
        {
            Lock lock(UserMutex());
            if (sent->done)
                return sent->result;
        }
        if (HandleSentMessages())
            continue;
        queue->WaitForChange(seen, INFINITE);
    }
}

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    // A null window posts to the calling thread's own queue as a thread message.
    if (!hWnd)
        return PostThreadMessageA(GetCurrentThreadId(), Msg, wParam, lParam);
    MSG msg {};
    msg.hwnd = hWnd;
    msg.message = Msg;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = GetTickCount();
    std::vector<std::pair<HWND, DWORD>> targets;
    {
        Lock lock(UserMutex());
        msg.pt = Input().cursor;
        if (hWnd == HWND_BROADCAST) {
            for (Window* top : Desktop()->children)
                if (!top->messageOnly)
                    targets.emplace_back(top->hwnd, top->threadId);
        } else {
            Window* window = LookupWindow(hWnd);
            if (!window)
                return FALSE;
            targets.emplace_back(hWnd, window->threadId);
        }
    }
    for (const auto& target : targets) {
        msg.hwnd = target.first;
        // In a broadcast a thread that cannot take the post is skipped. A single target's failure
        // fails the call.
        if (!PostToThread(target.second, msg) && hWnd != HWND_BROADCAST) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
    }
    return TRUE;
}

BOOL WINAPI TranslateMessage(const MSG* lpMsg)
{
    if (!lpMsg)
        return FALSE;
    UINT message = lpMsg->message;
    if (message != WM_KEYDOWN && message != WM_KEYUP && message != WM_SYSKEYDOWN && message != WM_SYSKEYUP)
        return FALSE;
    // Key-up messages count as translated but post nothing.
    if (message == WM_KEYUP || message == WM_SYSKEYUP)
        return TRUE;
    UINT vk = static_cast<UINT>(lpMsg->wParam);
    bool shift = GetKeyState(VK_SHIFT) < 0;
    bool caps = (GetKeyState(VK_CAPITAL) & 1) != 0;
    int ch = -1;
    if (vk >= 'A' && vk <= 'Z')
        ch = (shift != caps) ? static_cast<int>(vk) : static_cast<int>(vk - 'A' + 'a');
    else if (vk >= '0' && vk <= '9')
        ch = shift ? ")!@#$%^&*("[vk - '0'] : static_cast<int>(vk);
    else if (vk == VK_SPACE)
        ch = ' ';
    else if (vk == VK_RETURN)
        ch = '\r';
    else if (vk == VK_BACK)
        ch = '\b';
    else if (vk == VK_TAB)
        ch = '\t';
    else if (vk == VK_ESCAPE)
        ch = 0x1B;
    if (ch >= 0)
        PostMessageA(
            lpMsg->hwnd, message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, static_cast<WPARAM>(ch), lpMsg->lParam);
    return TRUE;
}

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg)
{
    if (!lpMsg)
        return 0;
    // For WM_TIMER, lParam holds the timer procedure. It is checked against the live timers before
    // being called, and such a message never reaches the window procedure.
    if (lpMsg->message == WM_TIMER && lpMsg->lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(lpMsg->lParam);
        // Only the procedure of a live timer is called.
        if (IsTimerProc(lpMsg->hwnd, lpMsg->wParam, proc))
            proc(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, GetTickCount());
        return 0;
    }
    if (!lpMsg->hwnd)
        return 0;
    {
        Lock lock(UserMutex());
        Window* window = LookupWindow(lpMsg->hwnd);
        if (!window)
            return 0;
        if (window->threadId != GetCurrentThreadId()) {
            SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
            return 0;
        }
    }
    LRESULT result = CallProc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
    if (lpMsg->message == WM_PAINT) {
        // A handler that painted nothing is not asked again until the window
        // is invalidated again.
        Lock lock(UserMutex());
        // Validating after WM_PAINT keeps WindowToPaint from offering the same window again on
        // every read.
        if (Window* window = LookupWindow(lpMsg->hwnd))
            Validate(window, nullptr);
    }
    return result;
}

DWORD WINAPI MsgWaitForMultipleObjects(
    DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds, DWORD dwWakeMask)
{
    // One slot of the handle array is kept for the queue's signal, so at most MAXIMUM_WAIT_OBJECTS
    // minus 1 handles are accepted.
    if (nCount >= MAXIMUM_WAIT_OBJECTS || (nCount && !pHandles)) {
        TORVANE_WARN("%lu handles at %p refused (at most %d)", static_cast<unsigned long>(nCount),
            static_cast<const void*>(pHandles), MAXIMUM_WAIT_OBJECTS - 1);
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    {
        Lock lock(UserMutex());
        CurrentThreadState();
    }
    MessageQueue* queue = CurrentQueue();
    HANDLE signal = queue->Signal();
    if (!signal)
        return WAIT_FAILED;
    HANDLE handles[MAXIMUM_WAIT_OBJECTS];
    for (DWORD i = 0; i < nCount; ++i)
        handles[i] = pHandles[i];
    handles[nCount] = signal;
    const ULONGLONG start = RealMilliseconds();
    for (;;) {
        if (QueueHolds(queue, dwWakeMask))
            return WAIT_OBJECT_0 + nCount;
        DWORD wait = dwMilliseconds;
        if (wait != INFINITE) {
            ULONGLONG spent = RealMilliseconds() - start;
            // The remaining time is recomputed on every pass, so repeated wakes still end the call
            // at the original timeout.
            wait = spent >= dwMilliseconds ? 0 : static_cast<DWORD>(dwMilliseconds - spent);
        }
        DWORD timers = (dwWakeMask & QS_TIMER) ? TimerWait(GetCurrentThreadId()) : INFINITE;
        // When a timer falls due before the caller's timeout, the wait is cut short. The loop then
        // runs again and reports the timer through QueueHolds.
        bool timerFirst = timers < wait;
        if (timerFirst)
            wait = timers;
        DWORD result;
        // In wait-all mode only the caller's handles are waited on. The queue signal is not part
        // of that set.
        if (fWaitAll && nCount) {
            result = WaitForMultipleObjects(nCount, handles, TRUE, wait);
            if (result == WAIT_OBJECT_0)
                return WAIT_OBJECT_0;
        } else {
            result = WaitForMultipleObjects(nCount + 1, handles, FALSE, wait);
            // Results below WAIT_OBJECT_0 plus nCount are the caller's own handles. A signal from
            // the queue loops back to QueueHolds, since waking alone does not prove the mask
            // matches.
            if (result < WAIT_OBJECT_0 + nCount)
                return result;
        }
        if (result == WAIT_FAILED)
            return WAIT_FAILED;
        if (result == WAIT_TIMEOUT && !timerFirst)
            return QueueHolds(queue, dwWakeMask) ? WAIT_OBJECT_0 + nCount : WAIT_TIMEOUT;
    }
}

DWORD WINAPI GetMessagePos(void)
{
    Lock lock(UserMutex());
    POINT pt = CurrentThreadState().lastPos;
    // Each coordinate is cut to 16 bits. An x of -5 becomes 0xFFFB in the low word.
    return static_cast<DWORD>(MAKELONG(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)));
}

LONG WINAPI GetMessageTime(void)
{
    Lock lock(UserMutex());
    return static_cast<LONG>(CurrentThreadState().lastTime);
}

BOOL WINAPI InSendMessage(void)
{
    Lock lock(UserMutex());
    return CurrentThreadState().inSend > 0 ? TRUE : FALSE;
}

int TvPumpMessages(void)
{
    // Bounded, so that a handler that posts to itself cannot hold a test.
    const int limit = 1 << 20;
    int sentBefore = t_sentHandled;
    int count = 0;
    MSG msg;
    while (count < limit && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Left for the host's own loop.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        ++count;
    }
    FlushDisplay();
    // The count includes messages sent from other threads and handled inside the Peek and Dispatch
    // calls above.
    return count + (t_sentHandled - sentBefore);
}

} // extern "C"
