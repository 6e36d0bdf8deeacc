// The thread message queues as the kernel keeps them, and what the user area
// adds to them. The queues live in the kernel, because the utility
// configuration's threads post and read thread messages without any window;
// when the user area is linked (the UI configuration), it installs its
// message calls at load, and the kernel's GetMessageA, PeekMessageA and
// WaitMessage hand over to them (sent messages, window messages, input,
// paints and timers).
// Nothing outside platform/ includes this header.
#pragma once

#include <torvane/platform.h>

namespace torvane::platform
{

struct MessageHooks {
    // Called after the kernel has checked lpMsg and passed its cancellation
    // point; the same results as the Win32 calls.
    BOOL (*getMessage)(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
    BOOL (*peekMessage)(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
    BOOL (*waitMessage)();
};
// Installs the hooks (a table that lives as long as the process); call from
// a static initialiser, before any thread reads its queue.
void SetMessageHooks(const MessageHooks* hooks);

// Posts to the queue of a thread, or wakes its wait for a change, under the
// lock that keeps the queue from ending meanwhile; false when the thread has
// no queue.
bool PostToThread(DWORD threadId, const MSG& msg);
bool WakeThread(DWORD threadId);

} // namespace torvane::platform
