// Kernel services: synchronisation, threads, waits, thread message queues,
// error codes, time, and the C runtime's random generator.
//
// Semantics follow the documented Win32 behaviour the library relies on:
// - Critical sections are recursive and owned by the thread that entered them;
//   only the owner may leave, once per entry.
// - Handles name reference-counted kernel objects. A thread handle stays
//   valid after its thread has ended: waits on it succeed at once and
//   GetExitCodeThread reports the exit code, until the last handle is closed.
// - Events are auto-reset (one released waiter resets it) or manual-reset.
// - Every thread has a message queue. Threads started by _beginthreadex get it
//   at creation, so a message posted right after the start is never lost;
//   any other thread gets it on its first GetMessageA/PeekMessageA call, and
//   posting to a thread without one fails with ERROR_INVALID_THREAD_ID.
// - TerminateThread cancels the thread at its next cancellation point (a wait,
//   Sleep, GetMessageA, or a blocking system call). Its handle then reports
//   the exit code given. Code that catches every exception on a thread that
//   can be terminated must let the cancellation through (TORVANE_CATCH_CANCEL).
#pragma once

#include <stdlib.h>

#include <cstdlib>

#include <torvane/platform/win32/types.h>
#include <torvane/platform/win32/winerror.h>

#if !defined(_WIN32)
#include <cxxabi.h>
// Put first in a chain of catch clauses that ends in catch (...) on a thread
// that can be terminated: lets the unwinding of the terminated thread pass.
// The function holding it carries TORVANE_PASSES_CANCEL: that unwinding is
// no C++ object, and the null-reference check must not see its catch.
#define TORVANE_CATCH_CANCEL                                                                                           \
    catch (abi::__forced_unwind&)                                                                                      \
    {                                                                                                                  \
        throw;                                                                                                         \
    }
#define TORVANE_PASSES_CANCEL __attribute__((no_sanitize("null")))
#else
#define TORVANE_CATCH_CANCEL
#define TORVANE_PASSES_CANCEL
#endif

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define STILL_ACTIVE 259u
#define CREATE_SUSPENDED 0x00000004u
#define MAXIMUM_WAIT_OBJECTS 64

// Window message numbers that the kernel's queues know about.
#define WM_NULL 0x0000
#define WM_QUIT 0x0012
#define WM_TIMER 0x0113
#define WM_USER 0x0400
#define WM_APP 0x8000
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// A critical section: a recursive mutex owned by the thread that entered it.
// The storage is opaque; the platform keeps its own mutex inside.
typedef struct _RTL_CRITICAL_SECTION {
    alignas(8) unsigned char Opaque[48];
    LONG RecursionCount;
    DWORD OwningThread;
} CRITICAL_SECTION, *PCRITICAL_SECTION, *LPCRITICAL_SECTION;

extern "C" {

// Critical sections
TORVANE_PLATFORM_API void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
TORVANE_PLATFORM_API BOOL WINAPI InitializeCriticalSectionAndSpinCount(
    LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount);
TORVANE_PLATFORM_API void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
TORVANE_PLATFORM_API void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
TORVANE_PLATFORM_API BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
TORVANE_PLATFORM_API void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

// Events. A name makes the event shared by every creator of that name in this
// process (the second creator gets ERROR_ALREADY_EXISTS from GetLastError).
TORVANE_PLATFORM_API HANDLE WINAPI CreateEventA(
    LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName);
TORVANE_PLATFORM_API BOOL WINAPI SetEvent(HANDLE hEvent);
TORVANE_PLATFORM_API BOOL WINAPI ResetEvent(HANDLE hEvent);

// Waits and handles
TORVANE_PLATFORM_API DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
TORVANE_PLATFORM_API DWORD WINAPI WaitForMultipleObjects(
    DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds);
TORVANE_PLATFORM_API BOOL WINAPI CloseHandle(HANDLE hObject);
TORVANE_PLATFORM_API BOOL WINAPI DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle,
    HANDLE hTargetProcessHandle, LPHANDLE lpTargetHandle, DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwOptions);
#define DUPLICATE_SAME_ACCESS 0x00000002
TORVANE_PLATFORM_API HANDLE WINAPI GetCurrentProcess(void);
TORVANE_PLATFORM_API DWORD WINAPI GetCurrentProcessId(void);

// Threads. The handle returned by _beginthreadex is a thread handle (0 on
// failure, with errno and GetLastError set).
typedef unsigned(__stdcall* _beginthreadex_proc_type)(void*);
TORVANE_PLATFORM_API uintptr_t _beginthreadex(void* security, unsigned stack_size,
    _beginthreadex_proc_type start_address, void* arglist, unsigned initflag, unsigned* thrdaddr);
[[noreturn]] TORVANE_PLATFORM_API void _endthreadex(unsigned retval);
TORVANE_PLATFORM_API DWORD WINAPI ResumeThread(HANDLE hThread);
TORVANE_PLATFORM_API BOOL WINAPI TerminateThread(HANDLE hThread, DWORD dwExitCode);
TORVANE_PLATFORM_API BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
TORVANE_PLATFORM_API DWORD WINAPI GetCurrentThreadId(void);
TORVANE_PLATFORM_API DWORD WINAPI GetThreadId(HANDLE hThread);

// Thread message queues. GetMessageA returns 0 for WM_QUIT, -1 on a bad
// argument, non-zero otherwise; hWnd and the range filter as documented.
TORVANE_PLATFORM_API BOOL WINAPI PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
TORVANE_PLATFORM_API BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
TORVANE_PLATFORM_API BOOL WINAPI PeekMessageA(
    LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
TORVANE_PLATFORM_API void WINAPI PostQuitMessage(int nExitCode);
TORVANE_PLATFORM_API BOOL WINAPI WaitMessage(void);

// Errors
TORVANE_PLATFORM_API DWORD WINAPI GetLastError(void);
TORVANE_PLATFORM_API void WINAPI SetLastError(DWORD dwErrCode);

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF
#define LANG_NEUTRAL 0x00
#define LANG_ENGLISH 0x09
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_ENGLISH_US 0x01
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))

// System error texts, in English, ending in CR LF as the system's do. Only
// FORMAT_MESSAGE_FROM_SYSTEM is supported; inserts are never expanded.
// With FORMAT_MESSAGE_ALLOCATE_BUFFER, lpBuffer receives a LocalAlloc'ed
// pointer. Returns the number of characters stored (0 when the code is
// unknown: ERROR_MR_MID_NOT_FOUND).
TORVANE_PLATFORM_API DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
    LPSTR lpBuffer, DWORD nSize, void* Arguments);
#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
TORVANE_PLATFORM_API HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes);
TORVANE_PLATFORM_API HLOCAL WINAPI LocalFree(HLOCAL hMem);

// Time. GetTickCount reads the platform clock: real time since start-up, or
// the manual clock of the extension API when a test has switched it on.
TORVANE_PLATFORM_API DWORD WINAPI GetTickCount(void);
TORVANE_PLATFORM_API ULONGLONG WINAPI GetTickCount64(void);
TORVANE_PLATFORM_API void WINAPI Sleep(DWORD dwMilliseconds);

// nNumber * nNumerator / nDenominator with a 64-bit product, rounded to the
// nearest integer, halves away from zero. -1 when the denominator is 0 or
// the result does not fit in an int.
TORVANE_PLATFORM_API int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator);

// Atomic counters
TORVANE_PLATFORM_API LONG WINAPI InterlockedIncrement(LONG volatile* Addend);
TORVANE_PLATFORM_API LONG WINAPI InterlockedDecrement(LONG volatile* Addend);
TORVANE_PLATFORM_API LONG WINAPI InterlockedExchange(LONG volatile* Target, LONG Value);
TORVANE_PLATFORM_API LONG WINAPI InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comperand);
TORVANE_PLATFORM_API LONG WINAPI InterlockedExchangeAdd(LONG volatile* Addend, LONG Value);

// Length of a zero-terminated 8-bit string in bytes; 0 for a null pointer.
TORVANE_PLATFORM_API int WINAPI lstrlenA(LPCSTR lpString);

// The C runtime's generator as the Windows runtime has it: per-thread state
// starting at seed 1, x = x * 214013 + 2531011, values (x >> 16) & 0x7FFF.
TORVANE_PLATFORM_API int torvane_rand(void);
TORVANE_PLATFORM_API void torvane_srand(unsigned int seed);

} // extern "C"

#if !defined(_WIN32)
// Library code and hosts that include the platform get the runtime's
// generator under its usual names (glibc's has one process-wide state and
// 31-bit values).
namespace std
{
using ::torvane_rand;
using ::torvane_srand;
} // namespace std
#undef RAND_MAX
#define RAND_MAX 0x7FFF
#define rand() torvane_rand()
#define srand(seed) torvane_srand(seed)
#endif
