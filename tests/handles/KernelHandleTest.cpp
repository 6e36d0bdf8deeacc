// Kernel handles: a closed handle stays dead while new objects take its
// slot, no new handle takes a closed one's value, kernel and GDI handles
// never stand for each other, and handles survive being written as 32-bit
// numbers.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include <torvane/platform.h>

#include "support/ScratchDrive.h"

namespace
{

// Every kernel call a host could make with a closed handle, each expected
// to fail with ERROR_INVALID_HANDLE. Returns the name of the first that
// does not.
std::string FirstCallTakingStaleHandle(HANDLE stale)
{
    struct Call {
        const char* name;
        std::function<bool()> failed;
    };
    // If DuplicateHandle wrongly took the stale handle, the copy would be written here.
    HANDLE duplicate = nullptr;
    // CloseHandle comes last, so every other call is tried before a wrongly accepted close could
    // reach an object that has taken the slot.
    const Call calls[] = {
        { "SetEvent", [&] { return !SetEvent(stale); } },
        { "ResetEvent", [&] { return !ResetEvent(stale); } },
        { "WaitForSingleObject", [&] { return WaitForSingleObject(stale, 0) == WAIT_FAILED; } },
        { "DuplicateHandle",
            [&] {
                return !DuplicateHandle(
                    GetCurrentProcess(), stale, GetCurrentProcess(), &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS);
            } },
        { "CloseHandle", [&] { return !CloseHandle(stale); } },
    };
    for (const Call& call : calls) {
        // The last error is cleared before each call, so ERROR_INVALID_HANDLE must come from this
        // call. A success and a failure with another code both count as taking the handle.
        SetLastError(ERROR_SUCCESS);
        if (!call.failed() || GetLastError() != ERROR_INVALID_HANDLE)
            return call.name;
    }
    return {};
}

TEST(StaleKernelHandle, ClosedEventFailsAndNeverSignalsTheEventThatTookItsPlace)
{
    // first is closed before the loop and stays a dead handle for all 100000 cycles.
    HANDLE first = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(CloseHandle(first));
    // Reserved up front, so that the test's own bookkeeping takes none of
    // the memory a closed handle frees.
    constexpr int kCycles = 100000;
    std::vector<uintptr_t> issued;
    // One entry for first, plus one for each cycle.
    issued.reserve(kCycles + 1);
    issued.push_back(reinterpret_cast<uintptr_t>(first));
    HANDLE previous = first;
    for (int i = 0; i < kCycles; ++i) {
        HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        ASSERT_NE(event, nullptr) << i;
        // The handle just closed named the slot the new event has, most of
        // the time; every call is tried on it and on the first one now and
        // then.
        SetLastError(ERROR_SUCCESS);
        // The new event is auto-reset and starts unsignalled. A zero-timeout wait that times out
        // shows the stale SetEvent did not reach it.
        EXPECT_FALSE(SetEvent(previous)) << i << ": signalled through a closed handle";
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        ASSERT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT))
            << i << ": the new event was signalled through the closed one";
        // The full set of calls runs on cycles 0, 64, 128 and so on.
        if (i % 64 == 0) {
            for (HANDLE stale : { first, previous })
                ASSERT_EQ(FirstCallTakingStaleHandle(stale), "") << i << ": took a closed handle";
        }
        ASSERT_NE(event, previous) << i << ": a new event was given the value of the handle just closed";
        ASSERT_NE(event, first) << i << ": a new event was given the value of a closed handle";
        ASSERT_TRUE(CloseHandle(event)) << i;
        issued.push_back(reinterpret_cast<uintptr_t>(event));
        previous = event;
    }
    // After sorting, any value handed out twice sits next to its twin, among all 100001 handles.
    std::sort(issued.begin(), issued.end());
    EXPECT_EQ(std::adjacent_find(issued.begin(), issued.end()), issued.end()) << "a value was handed out twice";
}

// The tests below use the fixture's Write to put files on the T: drive that they open.
class StaleKernelHandles : public ScratchDrive
{
};

TEST_F(StaleKernelHandles, FilesSearchesThreadsAndDuplicatesFailOnceClosed)
{
    // a.txt gives the file maker something to open and the search maker something to find.
    Write("a.txt", "a");
    // A manual-reset event that starts unsignalled and is never set. Duplicates are made from it,
    // so a stale SetEvent reaching it would leave it signalled.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    struct Maker {
        const char* name;
        std::function<HANDLE()> make;
        std::function<BOOL(HANDLE)> close;
    };
    auto closeHandle = [](HANDLE h) { return CloseHandle(h); };
    // Each maker pairs its handle with its own close, so a search handle is closed with FindClose.
    const Maker makers[] = {
        { "file",
            [] { return CreateFileA("T:\\a.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr); },
            closeHandle },
        { "search",
            [] {
                WIN32_FIND_DATAA data;
                return FindFirstFileA("T:\\*.txt", &data);
            },
            [](HANDLE h) { return FindClose(h); } },
        { "thread",
            [] {
                // The thread ends at once, returning 0.
                auto run = [](void*) -> unsigned { return 0; };
                return reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, run, nullptr, 0, nullptr));
            },
            // Closed once the thread has ended, as a host would.
            [](HANDLE h) { return WaitForSingleObject(h, 10000) == WAIT_OBJECT_0 && CloseHandle(h); } },
        { "duplicate",
            [event] {
                HANDLE copy = nullptr;
                // The result is not checked here; a failed duplicate leaves copy null and fails
                // the ASSERT below.
                DuplicateHandle(
                    GetCurrentProcess(), event, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
                return copy;
            },
            closeHandle },
    };
    std::unordered_set<uintptr_t> closed;
    // 300 rounds of four makers: 1200 handles made and closed.
    for (int round = 0; round < 300; ++round) {
        for (const Maker& maker : makers) {
            HANDLE h = maker.make();
            ASSERT_NE(h, nullptr) << maker.name;
            ASSERT_NE(h, INVALID_HANDLE_VALUE) << maker.name;
            // closed holds the value of every handle closed earlier, and a new handle must not
            // take any of them.
            ASSERT_EQ(closed.count(reinterpret_cast<uintptr_t>(h)), 0u) << maker.name << " " << round;
            ASSERT_TRUE(maker.close(h)) << maker.name << " " << round;
            // After a close, all five kernel calls must refuse the handle. Closing again through
            // the maker's own close must also fail with ERROR_INVALID_HANDLE. For a thread, the
            // wait fails first, so CloseHandle is never reached and the error comes from the wait.
            ASSERT_EQ(FirstCallTakingStaleHandle(h), "") << maker.name << " " << round;
            SetLastError(ERROR_SUCCESS);
            ASSERT_FALSE(maker.close(h)) << maker.name << " " << round;
            ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << maker.name;
            closed.insert(reinterpret_cast<uintptr_t>(h));
        }
    }
    // Every duplicate was closed and then tried with SetEvent, and none of those calls may have
    // reached the original event.
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "closing duplicates left it alone";
    EXPECT_TRUE(CloseHandle(event));
}

TEST(KernelHandles, KernelAndGdiHandlesNeverStandForEachOther)
{
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HPEN pen = CreatePen(PS_SOLID, 1, 0);
    HDC dc = CreateCompatibleDC(nullptr);

    SetLastError(ERROR_SUCCESS);
    // The pen is tried with CloseHandle and SetEvent, and the DC with a wait and DuplicateHandle.
    // Kernel calls must refuse both.
    EXPECT_FALSE(CloseHandle(pen));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(SetEvent(pen));
    EXPECT_EQ(WaitForSingleObject(dc, 0), static_cast<DWORD>(WAIT_FAILED));
    HANDLE copy = nullptr;
    EXPECT_FALSE(DuplicateHandle(GetCurrentProcess(), dc, GetCurrentProcess(), &copy, 0, FALSE, 0));

    SetLastError(ERROR_SUCCESS);
    // The event handle is likewise refused by every GDI call tried here.
    EXPECT_FALSE(DeleteObject(event));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GetObjectType(event), 0u);
    EXPECT_EQ(SelectObject(dc, event), nullptr);
    EXPECT_FALSE(DeleteDC(static_cast<HDC>(event)));

    // Each survived the other's calls.
    EXPECT_EQ(GetObjectType(pen), static_cast<DWORD>(OBJ_PEN));
    // Manual-reset, so the event stays signalled and the zero-timeout wait returns WAIT_OBJECT_0.
    EXPECT_TRUE(SetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(DeleteObject(pen));
    EXPECT_TRUE(CloseHandle(event));
}

TEST_F(StaleKernelHandles, RoundTripThroughA32BitNumberAndStayClearOfSpecialValues)
{
    Write("b.txt", "b");
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE file = CreateFileA("T:\\b.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA("T:\\*.txt", &data);
    // The thread returns 7, which GetExitCodeThread must report through the parsed handle below.
    auto run = [](void*) -> unsigned { return 7; };
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, run, nullptr, 0, nullptr));
    HANDLE copy = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &copy, 0, FALSE, 0));

    for (HANDLE h : { event, file, search, thread, copy }) {
        ASSERT_NE(h, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        // No real handle may equal the current-process pseudo-handle.
        EXPECT_NE(h, GetCurrentProcess());
        const uintptr_t value = reinterpret_cast<uintptr_t>(h);
        EXPECT_EQ(value % 4, 0u) << value;
        EXPECT_GT(value, 0xFFFFu) << value;
        char text[16];
        // Casting to unsigned drops any bits above 32, so this round trip fails for a wider value.
        // The %d round trip widens a negative int with its sign, so on a 64-bit build it passes
        // only when bit 31 is clear.
        snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
        EXPECT_EQ(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(strtoul(text, nullptr, 10))), h) << text;
        snprintf(text, sizeof text, "%d", static_cast<int>(value));
        EXPECT_EQ(reinterpret_cast<HANDLE>(static_cast<intptr_t>(strtol(text, nullptr, 10))), h) << text;
    }
    // A thread handle read back from its number waits for the thread.
    char text[16];
    snprintf(text, sizeof text, "%u", static_cast<unsigned>(reinterpret_cast<uintptr_t>(thread)));
    HANDLE parsed = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(strtoul(text, nullptr, 10)));
    // A parsed handle must still be a usable handle: the wait returns once the thread has run to
    // its end.
    ASSERT_EQ(WaitForSingleObject(parsed, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(parsed, &code));
    EXPECT_EQ(code, 7u);

    // The loop above already refused INVALID_HANDLE_VALUE, so this also shows no real handle can
    // equal the pseudo-handle.
    EXPECT_EQ(GetCurrentProcess(), INVALID_HANDLE_VALUE) << "the pseudo-handle stays what Windows makes it";
    // The search handle is closed with FindClose and every other handle with CloseHandle, and each
    // close must succeed.
    for (HANDLE h : { event, file, search, thread, copy })
        EXPECT_TRUE(h == search ? FindClose(h) : CloseHandle(h));
}

} // namespace
