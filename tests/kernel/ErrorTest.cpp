/*
 * Checks the platform layer's error reporting and clock. It covers the last-error value, which
 * each thread keeps apart, and system message texts from FormatMessageA, both in a caller's buffer
 * and in an allocated one, with their failure codes. It also covers a tick count that can be
 * switched to a manual clock that moves only through TvClockAdvance.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include <torvane/platform.h>
#include <torvane/platform/extension.h>

namespace
{

TEST(LastError, IsPerThread)
{
    SetLastError(ERROR_ACCESS_DENIED);
    // The new thread must start at 0 rather than see the main thread's ERROR_ACCESS_DENIED, and
    // its own SetLastError must not show through after join.
    std::thread([] {
        EXPECT_EQ(GetLastError(), 0u);
        SetLastError(ERROR_FILE_NOT_FOUND);
    }).join();
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(FormatMessage, SystemTextsInEnglishWithLineEnd)
{
    struct Case {
        DWORD code;
        const char* text;
    } cases[] = {
        { ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n" },
        { ERROR_PATH_NOT_FOUND, "The system cannot find the path specified.\r\n" },
        { ERROR_ACCESS_DENIED, "Access is denied.\r\n" },
        { ERROR_SUCCESS, "The operation completed successfully.\r\n" },
    };
    for (const Case& c : cases) {
        char buffer[256];
        // The returned length leaves out the terminating NUL, so the comparison covers the text
        // and its CR LF but no NUL.
        DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, c.code, 0,
            buffer, sizeof buffer, nullptr);
        EXPECT_EQ(std::string(buffer, length), c.text) << c.code;
    }
}

TEST(FormatMessage, AllocatedBufferAndFailures)
{
    char* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is the address of a pointer that
    // receives the allocated text, which is released with LocalFree.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
        ERROR_INVALID_HANDLE, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text, length), "The handle is invalid.\r\n");
    LocalFree(text);

    char small[4];
    EXPECT_EQ(
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_FILE_NOT_FOUND, 0, small, sizeof small, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    char buffer[64];
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x7FFF1234, 0, buffer, sizeof buffer, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
}

TEST(Clock, TickCountIsMonotonicAndManualClockAdvancesOnlyWhenTold)
{
    DWORD first = GetTickCount();
    Sleep(20);
    // Only 15 of the 20 slept milliseconds are required, which leaves room for the tick's
    // granularity.
    EXPECT_GE(GetTickCount() - first, 15u);

    // In manual mode Sleep no longer moves the tick count; only TvClockAdvance does, by exactly
    // its argument. The mode is switched off again so that later tests see the real clock.
    TvClockSetManual(TRUE);
    DWORD frozen = GetTickCount();
    Sleep(20);
    EXPECT_EQ(GetTickCount(), frozen);
    TvClockAdvance(1500);
    EXPECT_EQ(GetTickCount(), frozen + 1500);
    TvClockSetManual(FALSE);
    EXPECT_FALSE(TvClockIsManual());
}

} // namespace
