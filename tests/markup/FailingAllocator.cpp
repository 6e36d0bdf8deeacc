// The replacement allocator of FailingAllocator.h.
//
// Allocations are passed on to the allocator that would have served them:
// AddressSanitizer's when the program is built with it (its entry points stay
// reachable under their own names, so its checks and leak report still cover
// every block), else the C library's. free() is not replaced, and operator
// delete frees with it, so every block goes back the way it came.
#include "FailingAllocator.h"

#include <errno.h>
#include <stddef.h>
#include <stdlib.h>

#include <new>

extern "C" {
void* __interceptor_malloc(size_t nSize) __attribute__((weak));
void* __interceptor_calloc(size_t nCount, size_t nSize) __attribute__((weak));
void* __interceptor_realloc(void* p, size_t nSize) __attribute__((weak));
void* __libc_malloc(size_t nSize);
void* __libc_calloc(size_t nCount, size_t nSize);
void* __libc_realloc(void* p, size_t nSize);
}

// Not instrumented: malloc is called while AddressSanitizer itself starts,
// before its shadow memory exists, and these read thread-local data.
#define UNCHECKED __attribute__((no_sanitize("address")))

namespace
{

// Per thread, and plain data: read inside malloc itself, where nothing may
// allocate.
__thread bool t_bArmed;
__thread bool t_bFromThen;
__thread long t_nCount;
__thread long t_nFailAt;
__thread bool t_bSeen;

UNCHECKED bool FailThisOne()
{
    t_bSeen = true;
    if (!t_bArmed)
        return false;
    ++t_nCount;
    return t_nFailAt && (t_nCount == t_nFailAt || (t_bFromThen && t_nCount > t_nFailAt));
}

UNCHECKED void* Refused()
{
    errno = ENOMEM;
    return nullptr;
}

} // namespace

namespace failing_allocator
{

void Arm(long nFailAt, Mode mode)
{
    t_nCount = 0;
    t_nFailAt = nFailAt;
    t_bFromThen = mode == Mode::FromThen;
    t_bArmed = true;
}

long Disarm()
{
    t_bArmed = false;
    return t_nCount;
}

bool Installed()
{
    t_bSeen = false;
    free(malloc(1));
    return t_bSeen;
}

} // namespace failing_allocator

// Visible outside the program (the build hides symbols by default), so that
// the library's calls reach them too.
#define REPLACEMENT __attribute__((visibility("default"))) UNCHECKED

extern "C" {

REPLACEMENT void* malloc(size_t nSize) noexcept
{
    if (FailThisOne())
        return Refused();
    return __interceptor_malloc ? __interceptor_malloc(nSize) : __libc_malloc(nSize);
}

REPLACEMENT void* calloc(size_t nCount, size_t nSize) noexcept
{
    if (FailThisOne())
        return Refused();
    return __interceptor_calloc ? __interceptor_calloc(nCount, nSize) : __libc_calloc(nCount, nSize);
}

REPLACEMENT void* realloc(void* p, size_t nSize) noexcept
{
    if (FailThisOne())
        return Refused();
    return __interceptor_realloc ? __interceptor_realloc(p, nSize) : __libc_realloc(p, nSize);
}

} // extern "C"

void* operator new(size_t nSize)
{
    if (void* p = malloc(nSize ? nSize : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new[](size_t nSize)
{
    if (void* p = malloc(nSize ? nSize : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new(size_t nSize, const std::nothrow_t&) noexcept
{
    return malloc(nSize ? nSize : 1);
}

void* operator new[](size_t nSize, const std::nothrow_t&) noexcept
{
    return malloc(nSize ? nSize : 1);
}

void operator delete(void* p) noexcept
{
    free(p);
}

void operator delete[](void* p) noexcept
{
    free(p);
}

void operator delete(void* p, size_t) noexcept
{
    free(p);
}

void operator delete[](void* p, size_t) noexcept
{
    free(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    free(p);
}
