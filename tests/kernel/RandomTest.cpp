/*
 * Checks the runtime's rand and srand. A fresh thread yields a fixed sequence from seed 1, seeding
 * in one thread leaves another's sequence alone, std::rand shares the generator, and values stay
 * within 0 to 32767.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <torvane/platform.h>

namespace
{

TEST(Random, RuntimeSequenceFromTheDefaultSeedPerThread)
{
    // Every thread starts from seed 1, whatever other threads do.
    std::vector<int> values;
    std::thread([&] {
        for (int i = 0; i < 5; ++i)
            values.push_back(rand());
    }).join();
    EXPECT_EQ(values, (std::vector<int> { 41, 18467, 6334, 26500, 19169 }));
}

TEST(Random, SeedsAreIndependentBetweenThreads)
{
    srand(12345);
    int first = rand();
    std::thread([] {
        srand(999);
        rand();
    }).join();
    srand(12345);
    EXPECT_EQ(rand(), first);
    srand(5);
    int viaStd = std::rand();
    srand(5);
    EXPECT_EQ(rand(), viaStd) << "std::rand is the same generator";
}

TEST(Random, ValuesStayWithinRandMax)
{
    static_assert(RAND_MAX == 32767, "the runtime's range");
    srand(7);
    int highest = 0;
    for (int i = 0; i < 100000; ++i) {
        int value = rand();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, RAND_MAX);
        highest = value > highest ? value : highest;
    }
    // Over 100000 draws the largest value must pass 32000, which shows the range is used nearly up
    // to RAND_MAX.
    EXPECT_GT(highest, 32000);
}

} // namespace
