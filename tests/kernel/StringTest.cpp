/*
 * Checks that lstrlenA counts bytes up to the first zero, high bytes included, and returns 0 for
 * null.
 */
#include <gtest/gtest.h>

#include <torvane/platform.h>

namespace
{

TEST(KernelString, LengthStopsAtTheFirstZeroAndNullIsEmpty)
{
    EXPECT_EQ(lstrlenA("abc"), 3);
    EXPECT_EQ(lstrlenA(""), 0);
    EXPECT_EQ(lstrlenA("ab\0cd"), 2);
    EXPECT_EQ(lstrlenA("\xff\x80"), 2);
    EXPECT_EQ(lstrlenA(nullptr), 0);
}

} // namespace
