// The library's MD5 context: pieces, reset after the result, long inputs
// checked against an independent implementation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "codecs/Md5.h"

using torvane::codecs::Md5;

namespace
{

// FinalHex ends the digest, and the context then starts over (see
// StartsOverAfterTheResultIsTaken), so one Md5 can be reused after each call.
std::string Hex(Md5& md5)
{
    char szHex[Md5::kHexSize];
    md5.FinalHex(szHex);
    return szHex;
}

// The same seed always gives the same bytes, so failures reproduce.
std::vector<unsigned char> RandomBytes(std::size_t nSize, unsigned nSeed)
{
    std::mt19937 engine(nSeed);
    std::vector<unsigned char> bytes(nSize);
    for (auto& byte : bytes)
        byte = static_cast<unsigned char>(engine());
    return bytes;
}

// The digest of a file by Python's hashlib, as lowercase text.
std::string IndependentDigest(const std::vector<unsigned char>& bytes)
{
    // mkstemp replaces the trailing XXXXXX in place, and szPath then names the created file for
    // the command and the unlink.
    char szPath[] = "/tmp/torvane-md5-XXXXXX";
    int fd = mkstemp(szPath);
    EXPECT_GE(fd, 0);
    if (fd < 0)
        return {};
    std::size_t nWritten = 0;
    // write may store fewer bytes than asked, so it loops until all are written or an error stops
    // it; the EXPECT below catches a short file.
    while (nWritten < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + nWritten, bytes.size() - nWritten);
        if (n <= 0)
            break;
        nWritten += static_cast<std::size_t>(n);
    }
    close(fd);
    EXPECT_EQ(nWritten, bytes.size());

    // The temporary path becomes sys.argv[1]; it has no spaces or quotes, so no shell quoting is
    // needed.
    std::string command = "python3 -c \"import hashlib,sys; "
                          "print(hashlib.md5(open(sys.argv[1],'rb').read()).hexdigest())\" ";
    command += szPath;
    std::string result;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char szLine[128];
        while (std::fgets(szLine, sizeof szLine, pipe))
            result += szLine;
        EXPECT_EQ(pclose(pipe), 0);
    }
    unlink(szPath);
    // print adds a line end, which must go before comparing with the 32 hex digits.
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r'))
        result.pop_back();
    return result;
}

TEST(Md5Context, AnySplitOfTheInputGivesTheSameDigest)
{
    // 200 bytes cover the block buffer filling, spilling and whole blocks
    // passed straight through.
    const auto bytes = RandomBytes(200, 7);
    char szWhole[Md5::kHexSize];
    Md5::DigestHex(bytes.data(), bytes.size(), szWhole);

    Md5 md5;
    for (std::size_t nFirst = 0; nFirst <= bytes.size(); ++nFirst) {
        // For each first piece of 0 to 200 bytes, the rest goes in pieces below, at, and above the
        // 64-byte block size, all into the same context; this relies on Hex resetting it.
        for (std::size_t nPiece : { 1u, 3u, 63u, 64u, 65u, 130u }) {
            md5.Update(bytes.data(), nFirst);
            for (std::size_t nAt = nFirst; nAt < bytes.size(); nAt += nPiece)
                md5.Update(bytes.data() + nAt, std::min(nPiece, bytes.size() - nAt));
            ASSERT_EQ(Hex(md5), szWhole) << "first " << nFirst << ", then pieces of " << nPiece;
        }
    }
}

TEST(Md5Context, StartsOverAfterTheResultIsTaken)
{
    Md5 md5;
    md5.Update("message ", 8);
    md5.Update("digest", 6);
    unsigned char byDigest[Md5::kDigestSize];
    md5.Final(byDigest);
    char szHex[Md5::kHexSize];
    Md5::ToHex(byDigest, szHex);
    EXPECT_STREQ(szHex, "f96b697d7cb7938d525a2f31aaf161d0");
    // Result gives the digest just produced by Final.
    EXPECT_EQ(0, std::memcmp(md5.Result(), byDigest, sizeof byDigest));

    md5.Update("abc", 3);
    EXPECT_EQ(Hex(md5), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Hex(md5), "d41d8cd98f00b204e9800998ecf8427e") << "nothing fed since the last result";
}

TEST(Md5Context, MillionLettersA)
{
    Md5 md5;
    const std::string thousand(1000, 'a');
    for (int i = 0; i < 1000; ++i)
        md5.Update(thousand.data(), thousand.size());
    EXPECT_EQ(Hex(md5), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(Md5Context, LongRandomInputMatchesAnIndependentDigest)
{
    // Not a multiple of the block size, fed in uneven pieces.
    const auto bytes = RandomBytes((3u << 20) + 37, 20240611);
    Md5 md5;
    std::size_t nAt = 0;
    // Piece sizes run 1, 4, 13, 40, 121, … and are reduced modulo 100000 once they grow, e.g.
    // 265720 becomes 65720, so both tiny and large pieces occur.
    for (std::size_t nPiece = 1; nAt < bytes.size(); nPiece = nPiece * 3 + 1) {
        std::size_t n = std::min(nPiece % 100000, bytes.size() - nAt);
        md5.Update(bytes.data() + nAt, n);
        nAt += n;
    }
    const std::string expected = IndependentDigest(bytes);
    // An empty result, such as when python3 is missing, fails here with a clear message instead of
    // a confusing digest mismatch.
    ASSERT_EQ(expected.size(), 32u) << "python3 hashlib gave no digest";
    EXPECT_EQ(Hex(md5), expected);
}

} // namespace
