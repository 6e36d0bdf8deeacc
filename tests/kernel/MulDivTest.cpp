// MulDiv in the kernel area, so the utility configuration has it as well.
#include <gtest/gtest.h>

#include <limits.h>

#include <torvane/platform.h>

namespace
{

struct MulDivCase {
    int number;
    int numerator;
    int denominator;
    int expected;
};

TEST(MulDiv, RoundsHalvesAwayFromZeroAndRefusesWhatDoesNotFit)
{
    const MulDivCase cases[] = {
        { 10, 96, 72, 13 }, // 13.33
        { 33, 10, 100, 3 }, // 3.3
        { 5, 1, 2, 3 }, // a half goes up ...
        { -5, 1, 2, -3 }, // ... and down when negative
        { 5, -1, 2, -3 }, { -5, -1, 2, 3 }, { 5, 1, -2, -3 }, { 7, 0, 3, 0 },
        { INT_MAX, INT_MAX, INT_MAX, INT_MAX }, // the product needs 64 bits
        { INT_MIN, 1, 1, INT_MIN }, { INT_MIN, -1, 1, -1 }, // 2^31 does not fit
        { INT_MAX, 2, 1, -1 }, { 1, 1, 0, -1 }, // no denominator
    };
    for (const MulDivCase& c : cases)
        EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected)
            << c.number << " * " << c.numerator << " / " << c.denominator;
}

} // namespace
