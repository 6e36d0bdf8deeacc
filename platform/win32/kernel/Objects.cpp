// Kernel objects, handles, events and waits.
#include <errno.h>
#include <pthread.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <new>
#include <string>

#include "Internal.h"
#include "shared/HandleTable.h"
#include "shared/Trace.h"

TORVANE_TRACE_CHANNEL(sync);

namespace torvane::platform
{

// One mutex guards all kernel object state here: signalled flags, waiter lists and the named-event
// map. It is a function-local static, so it is ready on first use whatever the order of static
// initialisation.
pthread_mutex_t& KernelMutex()
{
    static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    return mutex;
}

namespace
{

// The mutex is a default, non-recursive one, so a thread holding it must not lock it again. A
// named Event's last reference must therefore be dropped with the mutex unlocked.
class KernelLock
{
public:
    KernelLock() { pthread_mutex_lock(&KernelMutex()); }
    ~KernelLock() { pthread_mutex_unlock(&KernelMutex()); }
    KernelLock(const KernelLock&) = delete;
    KernelLock& operator=(const KernelLock&) = delete;
};

// What a kernel handle names in the handle table: one reference to the
// object, dropped when the handle closes. Duplicates are entries of their own.
class HandleEntry final : public HandleObject
{
public:
    explicit HandleEntry(KernelObject* object)
        : m_object(object)
    {
    }
    ~HandleEntry() override { m_object->Release(); }
    KernelObject* Object() const { return m_object; }

private:
    KernelObject* m_object;
};

class Event;
// Allocated and never destroyed, so it still exists for events released during static destruction.
// It maps each name to the event most recently created under it.
std::map<std::string, Event*>& NamedEvents()
{
    static auto* named = new std::map<std::string, Event*>;
    return *named;
}

class Event final : public KernelObject
{
public:
    Event(bool manual, bool initial)
        : m_manual(manual)
        , m_signalled(initial)
    {
    }
    // Erases only its own entry, because a later CreateEventA may have mapped the name to a newer
    // event.
    ~Event() override
    {
        if (!m_name.empty()) {
            KernelLock lock;
            auto found = NamedEvents().find(m_name);
            if (found != NamedEvents().end() && found->second == this)
                NamedEvents().erase(found);
        }
    }
    bool IsSignalled() const override { return m_signalled; }
    // Called when a wait is satisfied: an auto-reset event lets one wait through per Set, while a
    // manual one stays signalled until ResetEvent.
    void Consume() override
    {
        if (!m_manual)
            m_signalled = false;
    }
    void Set()
    {
        m_signalled = true;
        WakeWaiters();
    }
    void Reset() { m_signalled = false; }

    std::string m_name;

private:
    bool m_manual;
    bool m_signalled;
};

// Releases the references a wait took, whatever way the wait ends.
struct ObjectRefs {
    // Filled in order, and count covers only the slots that hold a reference, so a wait that fails
    // at handle i releases just the i taken before it.
    KernelObject* objects[MAXIMUM_WAIT_OBJECTS] = {};
    DWORD count = 0;
    ~ObjectRefs()
    {
        for (DWORD i = 0; i < count; ++i)
            if (objects[i])
                objects[i]->Release();
    }
};

// Registers a waiter with objects for the time of one sleep; unregisters on
// every exit, cancellation included (the mutex is held again by then).
struct WaitRegistration {
    Waiter waiter;
    ObjectRefs& refs;
    explicit WaitRegistration(ObjectRefs& r)
        : refs(r)
    {
        // Uses the monotonic clock, like DeadlineAfter, so changing the wall clock neither
        // shortens nor stretches a timed wait.
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        pthread_cond_init(&waiter.cond, &attr);
        pthread_condattr_destroy(&attr);
        // KernelMutex must be held here, because Set walks these lists under it.
        for (DWORD i = 0; i < refs.count; ++i)
            refs.objects[i]->m_waiters.push_back(&waiter);
    }
    ~WaitRegistration()
    {
        for (DWORD i = 0; i < refs.count; ++i) {
            auto& list = refs.objects[i]->m_waiters;
            for (size_t k = 0; k < list.size(); ++k) {
                if (list[k] == &waiter) {
                    list.erase(list.begin() + static_cast<long>(k));
                    break;
                }
            }
        }
        pthread_cond_destroy(&waiter.cond);
    }
    WaitRegistration(const WaitRegistration&) = delete;
    WaitRegistration& operator=(const WaitRegistration&) = delete;
};

struct KernelMutexHolder {
    KernelMutexHolder() { pthread_mutex_lock(&KernelMutex()); }
    ~KernelMutexHolder() { pthread_mutex_unlock(&KernelMutex()); }
    KernelMutexHolder(const KernelMutexHolder&) = delete;
    KernelMutexHolder& operator=(const KernelMutexHolder&) = delete;
};

// Gives an absolute monotonic time. For example, 1500 ms with tv_nsec at 700000000 adds 1 to
// tv_sec and makes tv_nsec 1200000000, which carries to tv_sec +2 and tv_nsec 200000000.
timespec DeadlineAfter(DWORD ms)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

} // namespace

void KernelObject::Release()
{
    // fetch_sub returns the count before the decrement, so 1 means this call dropped the last
    // reference. acq_rel makes other threads' writes visible to the thread that deletes.
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

// Every registered waiter wakes and rechecks all of its objects.
void KernelObject::WakeWaiters()
{
    for (Waiter* waiter : m_waiters)
        pthread_cond_signal(&waiter->cond);
}

// Takes over the caller's reference: on success the entry holds it, and on any failure it is
// released, so callers never release it after this call.
HANDLE MakeHandle(KernelObject* object)
{
    HandleEntry* entry;
    try {
        entry = new HandleEntry(object);
    } catch (const std::bad_alloc&) {
        object->Release();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return NewHandle(entry); // on failure the entry goes, and the object's reference with it
}

// Returns a new reference that the caller must Release, or null when ReferenceAs finds no
// HandleEntry.
KernelObject* ReferenceHandle(HANDLE handle)
{
    // The entry's reference keeps the object alive until it takes its own.
    HandleEntry* entry = ReferenceAs<HandleEntry>(handle);
    if (!entry)
        return nullptr;
    KernelObject* object = entry->Object();
    object->AddRef();
    entry->Release();
    return object;
}

} // namespace torvane::platform

using namespace torvane::platform;

extern "C" {

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName)
{
    if (lpName && *lpName) {
        KernelObject* existing = nullptr;
        {
            KernelLock lock;
            auto found = NamedEvents().find(lpName);
            // The map can still list an event whose last reference is gone, until its destructor
            // erases it. Only an event that takes a new reference is reused; otherwise a new event
            // replaces it in the map.
            if (found != NamedEvents().end() && found->second->TryAddRef())
                existing = found->second;
        }
        // An existing event keeps its own manual and initial settings; the arguments apply only to
        // a new one.
        if (existing) {
            HANDLE handle = MakeHandle(existing);
            SetLastError(ERROR_ALREADY_EXISTS);
            return handle;
        }
    }
    auto* event = new Event(bManualReset != FALSE, bInitialState != FALSE);
    if (lpName && *lpName) {
        TORVANE_FIXME("event \"%s\" is named within this process only", lpName);
        KernelLock lock;
        event->m_name = lpName;
        NamedEvents()[lpName] = event;
    }
    // Set before MakeHandle, so that a failing MakeHandle can replace it with its own error.
    SetLastError(ERROR_SUCCESS);
    return MakeHandle(event);
}

BOOL WINAPI SetEvent(HANDLE hEvent)
{
    HandleRef<Event> event(hEvent);
    if (!event)
        return FALSE;
    KernelLock lock;
    event->Set();
    return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE hEvent)
{
    HandleRef<Event> event(hEvent);
    if (!event)
        return FALSE;
    KernelLock lock;
    event->Reset();
    return TRUE;
}

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds)
{
    // A wait is where TerminateThread takes effect, also one that would not
    // block (a time-out of 0, or an object already signalled).
    pthread_testcancel();
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) {
        TORVANE_WARN("%lu handles at %p refused (1 to %d wanted)", static_cast<unsigned long>(nCount),
            static_cast<const void*>(lpHandles), MAXIMUM_WAIT_OBJECTS);
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // Declared before the lock holder, so it is destroyed after the mutex is released, since
    // dropping a named event's last reference locks the mutex.
    ObjectRefs refs;
    for (DWORD i = 0; i < nCount; ++i) {
        refs.objects[i] = ReferenceHandle(lpHandles[i]);
        if (!refs.objects[i])
            return WAIT_FAILED; // ERROR_INVALID_HANDLE is set
        refs.count = i + 1;
    }

    // Fixed once before the loop, so a sleep after an empty wakeup only uses the time that is
    // left. It goes unused for INFINITE.
    const timespec deadline = DeadlineAfter(dwMilliseconds == INFINITE ? 0 : dwMilliseconds);
    KernelMutexHolder hold;
    for (;;) {
        // Consumes nothing until every object is signalled at once, so a partly satisfied wait
        // takes no auto-reset signal.
        if (bWaitAll) {
            bool all = true;
            for (DWORD i = 0; i < nCount && all; ++i)
                all = refs.objects[i]->IsSignalled();
            if (all) {
                for (DWORD i = 0; i < nCount; ++i)
                    refs.objects[i]->Consume();
                return WAIT_OBJECT_0;
            }
        } else {
            // The lowest index wins: with objects 0 and 2 signalled, only object 0 is consumed and
            // WAIT_OBJECT_0 is returned.
            for (DWORD i = 0; i < nCount; ++i) {
                if (refs.objects[i]->IsSignalled()) {
                    refs.objects[i]->Consume();
                    return WAIT_OBJECT_0 + i;
                }
            }
        }
        if (dwMilliseconds == 0)
            return WAIT_TIMEOUT;

        // Registers while the mutex is still held from the checks above, and SetEvent needs that
        // mutex, so no Set can fall unseen between the check and the sleep.
        WaitRegistration registration(refs);
        int rc = 0;
        if (dwMilliseconds == INFINITE)
            rc = pthread_cond_wait(&registration.waiter.cond, &KernelMutex());
        else
            rc = pthread_cond_timedwait(&registration.waiter.cond, &KernelMutex(), &deadline);
        if (rc == ETIMEDOUT) {
            // A last look: the object may have been signalled as time ran out.
            dwMilliseconds = 0;
        }
    }
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

BOOL WINAPI CloseHandle(HANDLE hObject)
{
    // Taken out of the table first, so no later lookup finds it. The entry's destructor drops its
    // object reference, and the object lives on while other handles or waits hold one.
    HandleEntry* entry = RemoveAs<HandleEntry>(hObject);
    if (!entry)
        return FALSE;
    entry->Release();
    return TRUE;
}

HANDLE WINAPI GetCurrentProcess(void)
{
    // A constant pseudo-handle that is never entered in the handle table.
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
}

DWORD WINAPI GetCurrentProcessId(void)
{
    return static_cast<DWORD>(getpid());
}

BOOL WINAPI DuplicateHandle(HANDLE, HANDLE hSourceHandle, HANDLE, LPHANDLE lpTargetHandle, DWORD, BOOL, DWORD dwOptions)
{
    if (!lpTargetHandle) {
        TORVANE_WARN("no target for %p", hSourceHandle);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Its reference passes to MakeHandle, which gives the duplicate an entry of its own; the
    // process handles are ignored.
    KernelObject* object = ReferenceHandle(hSourceHandle);
    if (!object)
        return FALSE;
    // Every duplicate has the access of its source; the source stays open.
    if (dwOptions & ~static_cast<DWORD>(DUPLICATE_SAME_ACCESS))
        TORVANE_FIXME("options %#lx ignored", static_cast<unsigned long>(dwOptions));
    *lpTargetHandle = MakeHandle(object);
    // On failure the target holds null and the last error is the one MakeHandle set.
    return *lpTargetHandle != nullptr;
}

} // extern "C"
