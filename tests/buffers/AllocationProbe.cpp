/*
 * Replaces every global operator new and delete with malloc- and free-based versions so a test can
 * count allocations and force failures. Each successful or attempted allocation through Allocate
 * bumps one shared atomic counter, which probe::Allocations reads. FailNextArrayAllocations arms a
 * countdown that only the non-throwing array form consults, via ShouldFail, so other allocations
 * keep working while a record buffer's allocation fails.
 */
#include "AllocationProbe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<long> g_allocations { 0 };
std::atomic<int> g_failArrays { 0 };

void* Allocate(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // A zero-byte request asks malloc for one byte, so operator new still returns a distinct
    // non-null pointer as the language requires.
    return std::malloc(size ? size : 1);
}

bool ShouldFail()
{
    int n = g_failArrays.load();
    // Decrements only while the count is positive, so concurrent callers never push it below zero
    // and each armed failure goes to exactly one caller; a failed exchange reloads n and retries.
    while (n > 0) {
        if (g_failArrays.compare_exchange_weak(n, n - 1))
            return true;
    }
    return false;
}
} // namespace

namespace probe
{
long Allocations()
{
    return g_allocations.load();
}
void FailNextArrayAllocations(int n)
{
    // Overwrites any remaining countdown rather than adding to it; zero disarms it.
    g_failArrays = n;
}
} // namespace probe

// The replacements pair malloc with free themselves; the compiler only sees
// operator new's memory reaching free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#define PROBE_EXPORT __attribute__((visibility("default")))

PROBE_EXPORT void* operator new(std::size_t size)
{
    if (void* p = Allocate(size))
        return p;
    throw std::bad_alloc();
}
PROBE_EXPORT void* operator new[](std::size_t size)
{
    if (void* p = Allocate(size))
        return p;
    throw std::bad_alloc();
}
PROBE_EXPORT void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
PROBE_EXPORT void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    // A forced failure skips Allocate, so it is not counted in Allocations.
    return ShouldFail() ? nullptr : Allocate(size);
}
PROBE_EXPORT void operator delete(void* p) noexcept
{
    std::free(p);
}
PROBE_EXPORT void operator delete[](void* p) noexcept
{
    std::free(p);
}
PROBE_EXPORT void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
PROBE_EXPORT void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
PROBE_EXPORT void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
PROBE_EXPORT void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
