// An allocator that fails on purpose, for the one test program that links
// FailingAllocator.cpp: it replaces malloc, calloc, realloc and operator new
// for the whole process (the library's CString, the standard containers and
// the platform's conversions alike). Armed on one thread, it counts the
// allocations made there and fails the n-th, or the n-th and every one after
// it; other threads, and the thread while disarmed, allocate as usual.
#pragma once

namespace failing_allocator
{

enum class Mode {
    Once, // only the n-th allocation fails
    FromThen, // the n-th and every later one fail: memory stays exhausted
};

// Starts counting on this thread; nFailAt 0 only counts.
void Arm(long nFailAt, Mode mode = Mode::Once);

// Stops counting and returns the allocations counted since Arm.
long Disarm();

// Whether the allocator of this program is the replacement (a test that sees
// nothing fail proves nothing).
bool Installed();

} // namespace failing_allocator
