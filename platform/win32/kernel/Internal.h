// What the platform's areas share of the kernel: handles to kernel objects,
// the wait machinery, thread message queues, error mapping and the clock.
// Nothing outside platform/ includes this header.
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

// The object behind a handle as a T, with a new reference; null (and
// ERROR_INVALID_HANDLE) when the handle is not a live handle to a T.
template <typename T>
T* ReferenceHandleAs(HANDLE handle)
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
template <typename T>
class HandleRef {
public:
    explicit HandleRef(HANDLE handle) : m_object(ReferenceHandleAs<T>(handle)) {}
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

// --- errors ------------------------------------------------------------------

// The Win32 error code for a C library errno value.
DWORD ErrorFromErrno(int err);
// Sets the last error from errno; for ENOENT on a path whose folder is
// missing it reports ERROR_PATH_NOT_FOUND, as the system does.
void SetLastErrorFromErrno(int err, const char* nativePath = nullptr);

// --- paths --------------------------------------------------------------------

// Turns a path as the library writes it (ANSI code page, either separator,
// optional drive letter) into a host path (UTF-8, the file system's
// encoding). "X:" maps to the folder in TORVANE_DRIVE_X; C: defaults to "/".
// Returns false (and sets ERROR_PATH_NOT_FOUND) for a drive that maps
// nowhere, and ERROR_INVALID_NAME for bytes that are no text in the ANSI
// code page.
bool NativePath(const char* path, std::string& out);
// The inverse for absolute host paths: "C:\..." (or the drive whose mapped
// folder is the longest prefix) with backslashes, in the ANSI code page.
// Relative paths only get their separators turned and their encoding.
std::string WindowsPath(const std::string& native);
// A host name (UTF-8) in the ANSI code page. Characters the code page lacks
// (and bytes that are no UTF-8) become "?", as Windows' ANSI calls give them.
std::string AnsiName(const std::string& native);

// --- modules --------------------------------------------------------------------

// A module that LoadLibraryA/LoadLibraryExA hands out and that is not a shared
// object of the process: one of the platform's built-in system modules, or a
// module file opened by a loader that an area registers (image files).
class LibraryModule {
public:
    virtual ~LibraryModule() = default;
    // An export by name, or by ordinal when the upper bits of lpProcName are
    // 0; null when there is none.
    virtual FARPROC Export(LPCSTR lpProcName) = 0;
    // The module's full path in the library's path form.
    virtual std::string FileName() const = 0;
};

struct BuiltinExport {
    const char* name;
    FARPROC proc;
};
// Declares a built-in system module (file name such as "NetApi32.dll") and
// its exports; areas call it from a static initialiser. The table must live
// as long as the process.
void RegisterBuiltinModule(const char* fileName, const BuiltinExport* exports, size_t count);

// A loader for module files: given the host path of an existing file, its
// path in the library's form and the LoadLibraryExA flags, it returns the
// opened module, or null when the file is not of its kind.
using ModuleLoader = std::unique_ptr<LibraryModule> (*)(const std::string& nativePath, const std::string& windowsPath,
                                                        DWORD flags);
// Loaders are asked in the order they were registered.
void RegisterModuleLoader(ModuleLoader loader);

// The module behind a handle from LoadLibraryA/LoadLibraryExA, or null. The
// pointer stays valid until the module's last FreeLibrary.
LibraryModule* FindLibraryModule(HMODULE module);
// A loaded library module by file name (as GetModuleHandleA compares it).
HMODULE FindLibraryModuleByName(const std::string& name);

// The host path of a shared object of the process (or of the program, with
// isProgram set) given its handle; false when the handle names none.
bool SharedObjectPath(HMODULE module, std::string& path, bool& isProgram);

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

}  // namespace torvane::platform
