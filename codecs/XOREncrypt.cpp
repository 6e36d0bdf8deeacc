/*
 * Converts a text of at most 255 bytes to hexadecimal and back. EncryptData makes a five-byte key
 * (the text length, then four random bytes), pads the text with random bytes to a multiple of five
 * and writes each byte as two digit pairs, the key byte and the key XOR the byte; CrevasseData
 * takes the length from the first pair, checks the string's size against it and XORs each pair of
 * pairs back.
 */
#include <torvane/XOREncrypt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// The length travels as key byte 0, so it must fit in one byte.
const std::size_t kMaxTextLength = 255;
// Scrambled characters per five text bytes.
const std::size_t kGroupChars = 20;

// One pair of digits read alone, as strtol reads it (what is not hexadecimal
// counts as 0).
long ReadPair(const char* psz)
{
    char szPair[3] = { psz[0], psz[1], '\0' };
    return std::strtol(szPair, nullptr, 16);
}

unsigned char RandomByte()
{
    return static_cast<unsigned char>(rand() % 255);
}

} // namespace

unsigned short CXOREncrypt::EncryptData(const char* pszText, char* pszOutput, unsigned short wOutputSize)
{
    if (pszOutput && wOutputSize > 0)
        pszOutput[0] = '\0';
    const std::size_t nLength = pszText ? std::strlen(pszText) : 0;
    if (nLength > kMaxTextLength)
        return 0;

    unsigned char byKey[5];
    byKey[0] = static_cast<unsigned char>(nLength);
    for (int i = 1; i < 5; ++i)
        byKey[i] = RandomByte();

    // "abc": 3 bytes round up to 5, written as 20 characters, so the output needs 21 bytes.
    const std::size_t nGroups = (nLength + 4) / 5 * 5;
    const std::size_t nChars = 4 * nGroups;
    // With no room the result is the size needed, zero included; on success it is the characters
    // written, without it.
    if (!pszOutput || nChars + 1 > wOutputSize)
        return static_cast<unsigned short>(nChars + 1);

    // Each group is formatted with its terminator into the five bytes at
    // 4 x i; the next group overwrites that terminator.
    for (std::size_t i = 0; i < nGroups; ++i) {
        const unsigned char byKeyByte = byKey[i % 5];
        const unsigned char byData = i < nLength ? static_cast<unsigned char>(pszText[i]) : RandomByte();
        std::snprintf(pszOutput + 4 * i, 5, "%02x%02x", byKeyByte, static_cast<unsigned char>(byKeyByte ^ byData));
    }
    pszOutput[nChars] = '\0';
    return static_cast<unsigned short>(nChars);
}

unsigned short CXOREncrypt::CrevasseData(const char* pszScrambled, char* pszOutput, unsigned short wOutputSize)
{
    if (pszOutput && wOutputSize > 0)
        pszOutput[0] = '\0';
    if (!pszScrambled)
        return 0;
    const std::size_t nChars = std::strlen(pszScrambled);
    if (nChars < kGroupChars)
        return 0;

    const long nLength = ReadPair(pszScrambled);
    // Length 3 must come with exactly 20 characters; a pair read as negative, such as a minus sign
    // and a digit, is refused too.
    if (nLength < 0 || nChars != static_cast<std::size_t>((nLength + 4) / 5) * kGroupChars)
        return 0;
    // Here the result is the decoded length; the buffer needs one byte more for the zero.
    if (!pszOutput || static_cast<std::size_t>(nLength) + 1 > wOutputSize)
        return static_cast<unsigned short>(nLength);

    for (long i = 0; i < nLength; ++i) {
        const long nKey = ReadPair(pszScrambled + 4 * i);
        const long nScrambled = ReadPair(pszScrambled + 4 * i + 2);
        pszOutput[i] = static_cast<char>(static_cast<unsigned char>(nKey ^ nScrambled));
    }
    pszOutput[nLength] = '\0';
    return static_cast<unsigned short>(nLength);
}
