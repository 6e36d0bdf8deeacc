#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include <torvane/MD5Encrypt.h>

#include "support/RepeatedText.h"

namespace
{

std::string Md5Text(const char* pszText)
{
    char szOutput[40];
    std::fill(std::begin(szOutput), std::end(szOutput), '#');
    CMD5Encrypt::EncryptData(pszText, szOutput);
    EXPECT_EQ(szOutput[32], '\0') << "32 digits and a terminating zero";
    EXPECT_EQ(szOutput[33], '#') << "nothing written past the 33 bytes";
    return szOutput;
}

std::string Alphabet(std::size_t nLength)
{
    std::string text;
    for (std::size_t i = 0; i < nLength; ++i)
        text += static_cast<char>('a' + i % 26);
    return text;
}

TEST(MD5Encrypt, ReferenceSuiteInLowercase)
{
    struct Case {
        const char* pszText;
        const char* pszDigest;
    } cases[] = {
        { "", "d41d8cd98f00b204e9800998ecf8427e" },
        { "a", "0cc175b9c0f1b6a831c399e269772661" },
        { "abc", "900150983cd24fb0d6963f7d28e17f72" },
        { "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
        { "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
        { "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f" },
        { "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
            "57edf4a22be3c955ac49da2e2107b67a" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Md5Text(c.pszText), c.pszDigest) << '"' << c.pszText << '"';
}

TEST(MD5Encrypt, PaddingBoundaries)
{
    // Lengths around the 56-byte length field and the 64-byte block, in the
    // first and the second block (digests from an independent implementation).
    struct Case {
        std::size_t nLength;
        const char* pszDigest;
    } cases[] = {
        { 55, "0d7ae056b2f015cd7dc67494efd658f1" },
        { 56, "31fcfb5165169eb55898e7e4cf34d19a" },
        { 63, "1b30c0670c15e7da3c2ba7bce77ebe99" },
        { 64, "a2eaf6295c32adc403865fd96a2f182b" },
        { 65, "eba2cce0ca8df47e62414a736b3105a2" },
        { 119, "b05187e08da41fa3ef16bd56afaafd99" },
        { 120, "62af9b597a9f55e16ab2b897387fc052" },
        { 127, "f41f37f8b5a7782d5cfeafc43e3d3c1c" },
        { 128, "3e8c1ccbd71838ef3df4b72e57fb9bf6" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Md5Text(Alphabet(c.nLength).c_str()), c.pszDigest) << c.nLength << " bytes";
}

TEST(MD5Encrypt, TextEndsAtItsFirstZeroAndNullCountsAsEmpty)
{
    const char szText[] = "abc\0def";
    EXPECT_EQ(Md5Text(szText), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Md5Text(nullptr), "d41d8cd98f00b204e9800998ecf8427e");
    CMD5Encrypt::EncryptData("abc", nullptr); // nowhere to write: nothing happens
}

// Digesting several GiB takes seconds in an optimised build but minutes in
// a debug build with sanitizers; there such tests run only on request.
bool LongTestsWanted()
{
#if defined(__OPTIMIZE__)
    return true;
#else
    return std::getenv("TORVANE_LONG_TESTS") != nullptr;
#endif
}

TEST(MD5Encrypt, TextsLongerThanAnIntCanCountAreDigestedWhole)
{
    if (!LongTestsWanted())
        GTEST_SKIP() << "6 GiB to digest: set TORVANE_LONG_TESTS=1 to run it in a debug build";
    // Past 2^31 a length in an int turns negative, past 2^32 it wraps to a
    // few bytes. Digests of the letter a repeated, from Python's hashlib and
    // md5sum.
    struct Case {
        std::size_t nLength;
        const char* pszDigest;
    } cases[] = {
        { (std::size_t(1) << 31) + 10, "d2984e8a03342a82dad2af2d9c752744" },
        { (std::size_t(1) << 32) + 5, "66f70ed80f2b09892477760496968dea" },
    };
    for (const Case& c : cases) {
        RepeatedText text("", 'a', c.nLength, "");
        ASSERT_NE(text.Text(), nullptr) << "no mapping for " << c.nLength << " bytes";
        ASSERT_EQ(std::strlen(text.Text()), c.nLength);
        EXPECT_EQ(Md5Text(text.Text()), c.pszDigest) << c.nLength << " bytes";
    }
}

TEST(MD5Encrypt, HighBytesAreDigestedUnsigned)
{
    // 0xff and 0x80 are bytes, not negative characters.
    EXPECT_EQ(Md5Text("\xff\x80\xfe"), "381f56a94defb1410a48da28eb920e40");
}

} // namespace
