// Critical sections: recursive POSIX mutexes owned by the entering thread.
#include <pthread.h>

#include <new>

#include "Internal.h"
#include "shared/Trace.h"

// Implements Windows critical sections on a recursive pthread mutex built inside the
// CRITICAL_SECTION's Opaque storage. InitializeCriticalSection must run before use and
// DeleteCriticalSection after it. Entering records the owning thread and a recursion count, which
// LeaveCriticalSection checks before it unlocks.
TORVANE_TRACE_CHANNEL(sync);

// The mutex is built in Opaque with placement new, so the storage must be large enough and
// suitably aligned.
static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::Opaque), "critical section storage too small");
static_assert(alignof(pthread_mutex_t) <= 8, "critical section storage misaligned");

namespace
{

pthread_mutex_t* MutexOf(LPCRITICAL_SECTION section)
{
    return reinterpret_cast<pthread_mutex_t*>(section->Opaque);
}

} // namespace

extern "C" {

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    // Recursive, so the owning thread may enter again; each entry is matched by the RecursionCount
    // kept beside the mutex.
    pthread_mutex_init(new (lpCriticalSection->Opaque) pthread_mutex_t, &attr);
    pthread_mutexattr_destroy(&attr);
    lpCriticalSection->RecursionCount = 0;
    lpCriticalSection->OwningThread = 0;
}

// The spin count is ignored, and TRUE is returned because initialization reports no failure.
BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD)
{
    InitializeCriticalSection(lpCriticalSection);
    return TRUE;
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    pthread_mutex_destroy(MutexOf(lpCriticalSection));
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    pthread_mutex_lock(MutexOf(lpCriticalSection));
    // Owner and count are written only while the lock is held, so only the holding thread changes
    // them.
    lpCriticalSection->OwningThread = GetCurrentThreadId();
    ++lpCriticalSection->RecursionCount;
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    // The recursive mutex lets the owner try-enter again, which adds to the count like a nested
    // enter.
    if (pthread_mutex_trylock(MutexOf(lpCriticalSection)) != 0)
        return FALSE;
    lpCriticalSection->OwningThread = GetCurrentThreadId();
    ++lpCriticalSection->RecursionCount;
    return TRUE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection)
{
    // Only the owner leaves; a stray leave from another thread changes nothing.
    if (lpCriticalSection->OwningThread != GetCurrentThreadId() || lpCriticalSection->RecursionCount <= 0) {
        TORVANE_WARN("%p is not held by this thread", static_cast<void*>(lpCriticalSection));
        return;
    }
    // The owner is cleared while the mutex is still held, before another thread can take it.
    if (--lpCriticalSection->RecursionCount == 0)
        lpCriticalSection->OwningThread = 0;
    pthread_mutex_unlock(MutexOf(lpCriticalSection));
}

} // extern "C"
