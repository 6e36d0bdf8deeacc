/*
 * Checks CXOREncrypt's scramble and restore through their return values and output strings: the
 * exact output for a seeded generator, round trips, output sizes, refusals and malformed input.
 * The Scramble helper checks that each result's return value equals its written length, and
 * restoring checks the text and its terminator.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include <torvane/XOREncrypt.h>

namespace
{

std::string Scramble(const std::string& text)
{
    char szOutput[1100];
    // The return is compared with strlen, so it counts characters written, without the terminator.
    unsigned short wWritten = CXOREncrypt::EncryptData(text.c_str(), szOutput, sizeof szOutput);
    EXPECT_EQ(wWritten, std::strlen(szOutput));
    return szOutput;
}

TEST(XOREncrypt, ExactFormatFromTheSeededGenerator)
{
    // From seed 1 the runtime's generator gives 41, 18467, 6334, 26500, 19169,
    // 15724: keys 41, 107, 214, 235, then padding bytes 44 and 169.
    srand(1);
    EXPECT_EQ(Scramble("abc"), "0362294b6b08d6faeb42");
    EXPECT_EQ(rand(), 11478) << "exactly six values drawn";
}

TEST(XOREncrypt, ThreeLettersBeginWithTheirLengthAndRestore)
{
    // Any seed: the checks below must hold whatever keys are drawn.
    srand(GetTickCount());
    const std::string scrambled = Scramble("abc");
    ASSERT_EQ(scrambled.size(), 20u);
    EXPECT_EQ(scrambled.substr(0, 4), "0362");
    for (char ch : scrambled)
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(ch)) && !std::isupper(static_cast<unsigned char>(ch)));

    char szPlain[8];
    EXPECT_EQ(CXOREncrypt::CrevasseData(scrambled.c_str(), szPlain, sizeof szPlain), 3);
    EXPECT_STREQ(szPlain, "abc");
}

TEST(XOREncrypt, RoundTripForEveryLengthUpTo255)
{
    srand(424242);
    char szPlain[256];
    for (std::size_t nLength = 0; nLength <= 255; ++nLength) {
        std::string text;
        for (std::size_t i = 0; i < nLength; ++i)
            text += static_cast<char>(1 + (i * 37 + nLength) % 255); // every byte value but 0
        const std::string scrambled = Scramble(text);
        // Twenty characters per group of up to five bytes: length 3 gives 20, 6 gives 40, 0 gives
        // 0.
        ASSERT_EQ(scrambled.size(), (nLength + 4) / 5 * 20) << nLength;
        if (nLength > 0) {
            EXPECT_NE(Scramble(text), scrambled) << "fresh keys every time, length " << nLength;
        }
        // The fill shows whether the terminator checked below was really written.
        std::memset(szPlain, '#', sizeof szPlain);
        ASSERT_EQ(CXOREncrypt::CrevasseData(scrambled.c_str(), szPlain, sizeof szPlain), nLength);
        ASSERT_EQ(std::string(szPlain, nLength), text) << nLength;
        ASSERT_EQ(szPlain[nLength], '\0');
    }
}

TEST(XOREncrypt, OutputSizeLimits)
{
    char szOutput[64];
    struct Case {
        const char* pszText;
        unsigned short wOutputSize;
        unsigned short wResult;
        bool bWritten;
    } cases[] = {
        { "abc", 20, 21, false },
        { "abc", 21, 20, true },
        { "abcde", 21, 20, true },
        { "abcdef", 40, 41, false },
        { "abcdef", 41, 40, true },
        { "", 1, 0, true },
    };
    for (const Case& c : cases) {
        std::memset(szOutput, '#', sizeof szOutput);
        EXPECT_EQ(CXOREncrypt::EncryptData(c.pszText, szOutput, c.wOutputSize), c.wResult) << c.pszText;
        // A refused call leaves an empty string, so the first byte is set to zero whenever there
        // is room.
        EXPECT_EQ(std::strlen(szOutput), c.bWritten ? c.wResult : 0u) << c.pszText;
    }

    // The keys are drawn even when the output is too small.
    srand(1);
    EXPECT_EQ(CXOREncrypt::EncryptData("abc", szOutput, 20), 21);
    // 19169 is the fifth value from seed 1, so exactly four values, the keys, were drawn and the
    // padding was not.
    EXPECT_EQ(rand(), 19169);

    // No room at all: nothing is written, not even the terminator.
    szOutput[0] = '#';
    EXPECT_EQ(CXOREncrypt::EncryptData("abc", szOutput, 0), 21);
    EXPECT_EQ(szOutput[0], '#');

    const std::string scrambled = Scramble("abc");
    char szPlain[8] = "#######";
    // Room for 3 cannot hold "abc" plus terminator: the length is still returned, but only an
    // empty string is written.
    EXPECT_EQ(CXOREncrypt::CrevasseData(scrambled.c_str(), szPlain, 3), 3);
    EXPECT_STREQ(szPlain, "");
    EXPECT_EQ(CXOREncrypt::CrevasseData(scrambled.c_str(), szPlain, 4), 3);
    EXPECT_STREQ(szPlain, "abc");
    szPlain[0] = '#';
    EXPECT_EQ(CXOREncrypt::CrevasseData(scrambled.c_str(), szPlain, 0), 3);
    EXPECT_EQ(szPlain[0], '#');
}

TEST(XOREncrypt, TextsLongerThanTheLengthByteAreRefused)
{
    char szOutput[1100];
    for (std::size_t nLength : { 256u, 300u, 511u, 1000u }) {
        const std::string text(nLength, 'x');
        std::memset(szOutput, '#', sizeof szOutput);
        // Lengths above 255 are refused with 0 and an empty output.
        EXPECT_EQ(CXOREncrypt::EncryptData(text.c_str(), szOutput, sizeof szOutput), 0) << nLength;
        EXPECT_STREQ(szOutput, "") << nLength;
    }
}

TEST(XOREncrypt, MalformedScrambledTextsRestoreToNothing)
{
    const std::string abc = Scramble("abc");
    const char* inputs[] = {
        "",
        "0362294b6b08d6faeb4", // 19 characters
        "0362294b6b08d6faeb420362294b6b08d6faeb42", // 40 characters, length byte 3
        "0362294b6b08d6faeb42a", // 21 characters
        "0062294b6b08d6faeb42", // length 0 with a group
        "zz62294b6b08d6faeb42", // length byte not hexadecimal
        "-162294b6b08d6faeb42", // negative length byte
        "0662294b6b08d6faeb42", // six bytes need 40 characters
    };
    char szPlain[64];
    for (const char* pszInput : inputs) {
        std::memset(szPlain, '#', sizeof szPlain);
        // Each malformed input restores to 0 characters and an empty string.
        EXPECT_EQ(CXOREncrypt::CrevasseData(pszInput, szPlain, sizeof szPlain), 0) << pszInput;
        EXPECT_STREQ(szPlain, "") << pszInput;
    }
    EXPECT_EQ(CXOREncrypt::CrevasseData(nullptr, szPlain, sizeof szPlain), 0);
}

TEST(XOREncrypt, KeyDigitsAreNotCheckedAndUnreadableOnesCountAsZero)
{
    // Group 1 with key "zz" restores its scrambled byte unchanged; padding
    // groups behind the length are never read.
    char szPlain[8];
    EXPECT_EQ(CXOREncrypt::CrevasseData("0362zz626b08zzzzzzzz", szPlain, sizeof szPlain), 3);
    EXPECT_STREQ(szPlain, "abc");
}

} // namespace
