// Private to the kernel area: kernel objects and their handles, the wait
// machinery, file times and attributes. What other areas use of it is in
// the contracts platform/shared/Clock.h, MessageQueue.h, Errors.h, Path.h
// and Module.h, included here.
#pragma once

#include <pthread.h>
#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <torvane/platform.h>

#include "shared/Clock.h"
#include "shared/Errors.h"
#include "shared/MessageQueue.h"
#include "shared/Module.h"
#include "shared/Path.h"

namespace torvane::platform
{

// --- kernel objects and handles --------------------------------------------

// Every state change of a waitable object happens under this mutex; a waiter
// sleeps on its own condition variable, registered with each object it waits
// for. It is a plain pthread mutex so that a wait is a cancellation point
// that unwinds cleanly.
pthread_mutex_t& KernelMutex();

struct Waiter {
    pthread_cond_t cond;
};

class KernelObject
{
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
    virtual void Consume() { }

    // Wakes every waiter of this object; call with the kernel mutex held
    // after the object became signalled.
    void WakeWaiters();

    std::vector<Waiter*> m_waiters;

private:
    std::atomic<int> m_refs { 1 };
};

// A new handle to the object; takes over one reference.
HANDLE MakeHandle(KernelObject* object);
// The object behind a handle with a new reference, or null (and
// ERROR_INVALID_HANDLE) when the handle is not a live kernel handle.
KernelObject* ReferenceHandle(HANDLE handle);

// The object behind a handle as a T, with a new reference; null (and
// ERROR_INVALID_HANDLE) when the handle is not a live handle to a T.
template <typename T> T* ReferenceHandleAs(HANDLE handle)
{
    KernelObject* object = ReferenceHandle(handle);
    if (!object)
        return nullptr;
    auto* typed = dynamic_cast<T*>(object);
    if (!typed) {
        object->Release();
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return typed;
}

// Holds the reference ReferenceHandleAs took for the length of a call.
template <typename T> class HandleRef
{
public:
    explicit HandleRef(HANDLE handle)
        : m_object(ReferenceHandleAs<T>(handle))
    {
    }
    ~HandleRef()
    {
        if (m_object)
            m_object->Release();
    }
    HandleRef(const HandleRef&) = delete;
    HandleRef& operator=(const HandleRef&) = delete;
    T* operator->() const { return m_object; }
    T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object;
};

// --- file times ------------------------------------------------------------------

ULONGLONG FileTimeValue(const FILETIME& ft);
FILETIME MakeFileTime(ULONGLONG value);
FILETIME FileTimeFromTimespec(const timespec& ts);
timespec TimespecFromFileTime(const FILETIME& ft);

// --- files ------------------------------------------------------------------------

// Win32 attributes of a host file: DIRECTORY or ARCHIVE, READONLY without the
// owner's write permission, HIDDEN for names starting with a dot.
DWORD AttributesOf(const struct stat& st, const char* name);
// True when the file exists and carries the read-only attribute: Windows
// refuses to write or delete such a file whoever asks (root included here).
bool IsReadOnlyFile(const std::string& nativePath);

} // namespace torvane::platform
