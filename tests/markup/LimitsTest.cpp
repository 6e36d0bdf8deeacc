// Size limits: a document holds up to kMaxDocLength bytes, and the room
// computations behind parsing, editing and reading stay exact at that
// boundary. The values are synthetic: nothing here allocates the gigabytes
// they stand for.
#include <limits.h>
#include <stdint.h>

#include <gtest/gtest.h>

#include "MarkupInternals.h"
#include "markup/Limits.h"

namespace
{

using namespace torvane::markup;

TEST(MarkupLimits, GrowthIsRefusedPastTheLongestDocument)
{
    const struct {
        int nLength;
        long long nGrowth;
        bool bFits;
    } cases[] = {
        { 0, kMaxDocLength, true },
        { 0, kMaxDocLength + 1LL, false },
        { kMaxDocLength - 10, 10, true },
        { kMaxDocLength - 10, 11, false },
        { kMaxDocLength, 0, true },
        { kMaxDocLength, 1, false },
        { kMaxDocLength, -5, true }, // a removal always fits
        { 1 << 30, (1LL << 30) - 65, true }, // 1 GB more on 1 GB: just fits
        { 1 << 30, (1LL << 30) - 64, false },
        { 1 << 30, (1LL << 31), false },
        { 5, LLONG_MAX / 2, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DocCanGrow(c.nLength, c.nGrowth), c.bFits) << c.nLength << " + " << c.nGrowth;
}

TEST(MarkupLimits, RoomNeverWrapsAround)
{
    // Half as much again plus 128, as long as that is representable.
    EXPECT_EQ(DocRoom(100), 278);
    EXPECT_EQ(DocRoom(1000000000), 1500000128);
    EXPECT_EQ(DocRoom(1431655680), kMaxDocLength); // 1.5 times wraps a 32-bit int
    EXPECT_EQ(DocRoom(kMaxDocLength), kMaxDocLength);
    EXPECT_EQ(RoomAndAHundredth(1000), 1010);
    EXPECT_EQ(RoomAndAHundredth(2126000000), 2147260000);
    EXPECT_EQ(RoomAndAHundredth(2130000000), kMaxDocLength); // a hundredth more wraps a 32-bit int
    EXPECT_EQ(RoomAndAHundredth(kMaxDocLength), kMaxDocLength);
    for (int n : { 0, 1, 1 << 20, 1 << 30, 1431655765, kMaxDocLength - 1, kMaxDocLength }) {
        EXPECT_GE(DocRoom(n), n);
        EXPECT_GE(RoomAndAHundredth(n), n);
        EXPECT_LE(DocRoom(n), kMaxDocLength);
    }
}

TEST(MarkupLimits, TextLengthsBeyondTheLimitAreRecognised)
{
    EXPECT_EQ(DocLength(0), 0);
    EXPECT_EQ(DocLength(1u << 30), 1 << 30); // 1 GB parses
    EXPECT_EQ(DocLength(static_cast<size_t>(kMaxDocLength)), kMaxDocLength);
    EXPECT_EQ(DocLength(static_cast<size_t>(kMaxDocLength) + 1), -1);
    EXPECT_EQ(DocLength(static_cast<size_t>(3) << 30), -1);
    // The index's offsets are signed 32-bit: the longest text's last byte and
    // the document entry's span are representable.
    EXPECT_LE(static_cast<long long>(kMaxDocLength), static_cast<long long>(INT32_MAX));
}

// The reason a refused text gives.
TEST(MarkupLimits, TooLongADocumentIsReported)
{
    CString strResult;
    ExposedMarkup::AddResultEntry(strResult, "document_too_long");
    EXPECT_EQ(strResult, "<document_too_long/>");
    class Reporting : public ExposedMarkup
    {
    public:
        explicit Reporting(const CString& strResult) { m_strResultText = strResult; }
    };
    EXPECT_EQ(Reporting(strResult).GetError(), "document too long");
}

} // namespace
