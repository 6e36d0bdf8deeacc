/*
 * Checks code page queries: the default GetACP when TORVANE_ACP is unset, IsDBCSLeadByteEx on
 * bytes at range edges of several double-byte pages, and in-place case mapping under 1252.
 */
#include <gtest/gtest.h>

#include <string>

#include <torvane/platform.h>

namespace
{

TEST(CodePage, AnsiCodePageDefaultsTo1252)
{
    if (getenv("TORVANE_ACP"))
        GTEST_SKIP() << "TORVANE_ACP is set";
    EXPECT_EQ(GetACP(), 1252u);
}

TEST(CodePage, LeadBytesOfTheDoubleBytePages)
{
    struct Case {
        UINT page;
        BYTE byte;
        bool lead;
    } cases[] = {
        { 932, 0x81, true },
        { 932, 0x9F, true },
        { 932, 0xA0, false },
        { 932, 0xDF, false },
        { 932, 0xE0, true },
        { 932, 0xFC, true },
        { 932, 0xFD, false },
        { 936, 0x80, false },
        { 936, 0x81, true },
        { 936, 0xFE, true },
        { 936, 0xFF, false },
        { 949, 0xB0, true },
        { 950, 0xA4, true },
        { 1252, 0x81, false },
        { 65001, 0xE4, false },
    };
    // Neighbouring rows such as 0x9F and 0xA0 under 932 test both sides of a range edge.
    for (const Case& c : cases)
        EXPECT_EQ(IsDBCSLeadByteEx(c.page, c.byte) != FALSE, c.lead) << c.page << " " << int(c.byte);
}

TEST(CodePage, CaseMappingOf1252Letters)
{
    if (GetACP() != 1252)
        GTEST_SKIP() << "needs code page 1252";
    std::string text = "AZaz\xC0\xD7\xDE\xDF\x8A\x9F 19";
    // Bytes without a case pair, such as 0xD7, 0xDF and the digits, must come through unchanged in
    // both directions.
    CharLowerBuffA(&text[0], static_cast<DWORD>(text.size()));
    EXPECT_EQ(text, "azaz\xE0\xD7\xFE\xDF\x9A\xFF 19");
    CharUpperBuffA(&text[0], static_cast<DWORD>(text.size()));
    EXPECT_EQ(text, "AZAZ\xC0\xD7\xDE\xDF\x8A\x9F 19");
}

} // namespace
