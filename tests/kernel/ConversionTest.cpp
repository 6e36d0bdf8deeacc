// MultiByteToWideChar and WideCharToMultiByte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <torvane/platform.h>

namespace
{

// A first call with no buffer returns the needed count of UTF-16 units, and a second fills a
// vector of exactly that size and must return the same count. A count of 0, from empty input or
// failure, skips the second call and yields an empty vector.
std::vector<WCHAR> ToWide(UINT page, const std::string& bytes, DWORD flags = 0)
{
    const int n = MultiByteToWideChar(page, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::vector<WCHAR> units(static_cast<size_t>(n));
    if (n) {
        EXPECT_EQ(MultiByteToWideChar(page, flags, bytes.data(), static_cast<int>(bytes.size()), units.data(), n), n);
    }
    return units;
}

// Same two passes as ToWide. usedDefault and defaultChar go to both calls, so *usedDefault ends as
// the filling pass set it.
std::string ToBytes(
    UINT page, const std::vector<WCHAR>& units, BOOL* usedDefault = nullptr, const char* defaultChar = nullptr)
{
    const int n = WideCharToMultiByte(
        page, 0, units.data(), static_cast<int>(units.size()), nullptr, 0, defaultChar, usedDefault);
    std::string bytes(static_cast<size_t>(n), '\0');
    if (n) {
        EXPECT_EQ(WideCharToMultiByte(
                      page, 0, units.data(), static_cast<int>(units.size()), &bytes[0], n, defaultChar, usedDefault),
            n);
    }
    return bytes;
}

TEST(Conversion, RoundTripsThroughTheCodePages)
{
    struct Case {
        UINT page;
        std::string bytes;
        std::vector<WCHAR> units;
    } cases[] = {
        { 1252, "caf\xE9 \x80\x81\x9F", { 'c', 'a', 'f', 0xE9, ' ', 0x20AC, 0x81, 0x178 } },
        { 28591, "\x80\xE9", { 0x80, 0xE9 } },
        { 65001, "\xE2\x82\xAC\xF0\x9F\x98\x80", { 0x20AC, 0xD83D, 0xDE00 } },
        { 932, "\x93\xFA\x96\x7B\x83\x5C", { 0x65E5, 0x672C, 0x30BD } },
        { 936, "\xD6\xD0\xCE\xC4", { 0x4E2D, 0x6587 } },
        { 949, "\xC7\xD1\xB1\xDB", { 0xD55C, 0xAE00 } },
        { 950, "\xA4\xA4\xA4\xE5", { 0x4E2D, 0x6587 } },
        { 1251, "\xCF\xF0\xE8", { 0x41F, 0x440, 0x438 } },
        { 20866, "\xF0\xD2\xC9", { 0x41F, 0x440, 0x438 } },
        { 28597, "\xE1", { 0x3B1 } },
        { 54936, "\x81\x30\x81\x30", { 0x80 } },
        { 65000, "a+AOk-", { 0x61, 0xE9 } },
        { 50220, "\x1B$BF|\x1B(B", { 0x65E5 } },
    };
    for (const Case& c : cases) {
        // Each case must convert both ways with identical results. In the 65001 case the four-byte
        // sequence becomes two units, a surrogate pair.
        EXPECT_EQ(ToWide(c.page, c.bytes), c.units) << c.page;
        EXPECT_EQ(ToBytes(c.page, c.units), c.bytes) << c.page;
    }
}

TEST(Conversion, DefaultCharacterIsReported)
{
    // used starts TRUE, so the case with only 'a' shows the call clearing it rather than leaving
    // it untouched.
    BOOL used = TRUE;
    EXPECT_EQ(ToBytes(1252, { 'a', 0x3B1 }, &used), "a?");
    EXPECT_TRUE(used);
    EXPECT_EQ(ToBytes(1252, { 'a' }, &used), "a");
    EXPECT_FALSE(used);
    EXPECT_EQ(ToBytes(1251, { 'a', 0x3B1 }, &used, "*"), "a*");
    EXPECT_TRUE(used);
    EXPECT_EQ(ToBytes(932, { 0x65E5, 0x20AC }, &used), "\x93\xFA?");
    EXPECT_TRUE(used);
    // An unpaired surrogate has no bytes anywhere but in UTF-8 (U+FFFD).
    EXPECT_EQ(ToBytes(1252, { 0xD800, 'x' }, &used), "?x");
    EXPECT_TRUE(used);
    EXPECT_EQ(ToBytes(65001, { 0xD800, 'x' }), "\xEF\xBF\xBDx");
}

TEST(Conversion, CodePagesWithoutDefaultCharacterRefuseTheRequest)
{
    const WCHAR text[] = { 'a' };
    char out[8];
    BOOL used = FALSE;
    for (UINT page : { 65000u, 65001u, 50220u, 50225u, 54936u }) {
        // SetLastError(0) runs first so that a stale error cannot satisfy the check.
        SetLastError(0);
        // For these pages a non-null usedDefault or defaultChar is refused, while the same
        // conversion with both null succeeds.
        EXPECT_EQ(WideCharToMultiByte(page, 0, text, 1, out, 8, nullptr, &used), 0) << page;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << page;
        EXPECT_EQ(WideCharToMultiByte(page, 0, text, 1, out, 8, "?", nullptr), 0) << page;
        // Only a lower bound is checked; the output length for 'a' is not fixed here.
        EXPECT_GE(WideCharToMultiByte(page, 0, text, 1, out, 8, nullptr, nullptr), 1) << page;
    }
    // WC_NO_BEST_FIT_CHARS is refused for 65001 even with no default arguments.
    EXPECT_EQ(WideCharToMultiByte(65001, WC_NO_BEST_FIT_CHARS, text, 1, out, 8, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
}

TEST(Conversion, UnknownCodePagesFailCleanly)
{
    const WCHAR text[] = { 'a' };
    char out[8];
    WCHAR wide[8];
    for (UINT page : { 57002u, 10001u, 12345u, 1200u }) {
        SetLastError(0);
        // Each listed page must fail in both directions and be reported invalid by
        // IsValidCodePage.
        EXPECT_EQ(MultiByteToWideChar(page, 0, "a", 1, wide, 8), 0) << page;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << page;
        EXPECT_EQ(WideCharToMultiByte(page, 0, text, 1, out, 8, nullptr, nullptr), 0) << page;
        EXPECT_FALSE(IsValidCodePage(page)) << page;
    }
    EXPECT_TRUE(IsValidCodePage(932));
    EXPECT_TRUE(IsValidCodePage(65001));
    // 65000, refused a default character above, still decodes toward UTF-16.
    EXPECT_EQ(ToWide(65000, "+AGEA6Q-"), (std::vector<WCHAR> { 0x61, 0xE9 }));
}

TEST(Conversion, InvalidInputAndBufferRules)
{
    // Invalid UTF-8 becomes U+FFFD, or fails with MB_ERR_INVALID_CHARS.
    EXPECT_EQ(ToWide(65001, "a\xC3(\xED\xA0\x80"), (std::vector<WCHAR> { 'a', 0xFFFD, '(', 0xFFFD }));
    WCHAR wide[8];
    EXPECT_EQ(MultiByteToWideChar(65001, MB_ERR_INVALID_CHARS, "a\xC3(", 3, wide, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    // A lead byte with no trail byte at the end of the input also becomes one U+FFFD.
    EXPECT_EQ(ToWide(932, "\x93"), (std::vector<WCHAR> { 0xFFFD }));
    // -1 counts the terminating zero.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "ab", -1, wide, 8), 3);
    EXPECT_EQ(wide[2], 0);
    const WCHAR text[] = { 'x', 'y', 0 };
    char out[4];
    // With -1 the count includes the zero: "xy" plus its terminator is 3 bytes, which fit in the
    // 4-byte out.
    EXPECT_EQ(WideCharToMultiByte(1252, 0, text, -1, out, 4, nullptr, nullptr), 3);
    EXPECT_STREQ(out, "xy");
    // Too small a buffer fails.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", 3, wide, 2), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(WideCharToMultiByte(1252, 0, text, 2, out, 1, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // Bad arguments.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, nullptr, 3, wide, 8), 0);
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", 0, wide, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(MultiByteToWideChar(1252, 0x100, "abc", 3, wide, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
    // Code page 0 is the ANSI code page.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "a", 1, wide, 8), 1);
}

} // namespace
