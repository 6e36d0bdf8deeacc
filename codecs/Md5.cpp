// MD5 after RFC 1321.
//
// The compression function is written for speed: the round functions use
// forms that keep the newest state word off as many operations as possible
// (F as d ^ (b & (c ^ d)), G as a sum of two disjoint masks), and the message
// word and constant are added before the round function so that the adds run
// while the previous step finishes. Whole blocks are hashed straight from the
// caller's memory.
#include "codecs/Md5.h"

#include <cstring>

namespace torvane::codecs
{

namespace
{

// Callers pass n from 4 to 23 only; an n of 0 would shift by 32, which C++ leaves undefined.
inline std::uint32_t RotateLeft(std::uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// Reads four bytes as a little-endian word whatever the host's order: memcpy avoids an unaligned
// read, and big-endian hosts swap the bytes afterwards.
inline std::uint32_t LoadLittleEndian(const unsigned char* p)
{
    std::uint32_t x;
    std::memcpy(&x, p, sizeof x);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    x = __builtin_bswap32(x);
#endif
    return x;
}

inline void StoreLittleEndian(unsigned char* p, std::uint32_t x)
{
    p[0] = static_cast<unsigned char>(x);
    p[1] = static_cast<unsigned char>(x >> 8);
    p[2] = static_cast<unsigned char>(x >> 16);
    p[3] = static_cast<unsigned char>(x >> 24);
}

// Final asks for 1 to 64 bytes of this (55 bytes buffered need 1, 56 need 64), so 64 bytes always
// suffice.
const unsigned char kPadding[64] = { 0x80 };

} // namespace

// Each macro expands to three statements without braces, so it may only stand as a statement of
// its own. F takes, bit by bit, c where b is 1 and d where b is 0.
#define TV_MD5_F(a, b, c, d, x, s, k)                                                                                  \
    a += (x) + (k);                                                                                                    \
    a += (d) ^ ((b) & ((c) ^ (d)));                                                                                    \
    a = RotateLeft(a, s) + (b)

// The two masks never share a set bit, so adding them gives the same as OR-ing them.
#define TV_MD5_G(a, b, c, d, x, s, k)                                                                                  \
    a += (x) + (k);                                                                                                    \
    a += (c) & ~(d);                                                                                                   \
    a += (b) & (d);                                                                                                    \
    a = RotateLeft(a, s) + (b)

#define TV_MD5_H(a, b, c, d, x, s, k)                                                                                  \
    a += (x) + (k);                                                                                                    \
    a += (b) ^ ((c) ^ (d));                                                                                            \
    a = RotateLeft(a, s) + (b)

#define TV_MD5_I(a, b, c, d, x, s, k)                                                                                  \
    a += (x) + (k);                                                                                                    \
    a += (c) ^ ((b) | ~(d));                                                                                           \
    a = RotateLeft(a, s) + (b)

// Keeps the state in locals across all nBlocks blocks and stores it back once at the end; Update
// passes either its own block buffer or a run of whole blocks from the caller.
void Md5::Transform(const unsigned char* pBlocks, std::size_t nBlocks)
{
    std::uint32_t a = m_dwState[0], b = m_dwState[1], c = m_dwState[2], d = m_dwState[3];
    for (; nBlocks > 0; --nBlocks, pBlocks += 64) {
        std::uint32_t x[16];
        for (int i = 0; i < 16; ++i)
            x[i] = LoadLittleEndian(pBlocks + 4 * i);
        // Kept for the feed-forward, which adds the block's starting state to the result of its 64
        // steps.
        const std::uint32_t aa = a, bb = b, cc = c, dd = d;

        // Round 1 takes the words in order; each step shifts the roles one place (a,b,c,d, then
        // d,a,b,c), so every four steps update each state word once.
        TV_MD5_F(a, b, c, d, x[0], 7, 0xd76aa478u);
        TV_MD5_F(d, a, b, c, x[1], 12, 0xe8c7b756u);
        TV_MD5_F(c, d, a, b, x[2], 17, 0x242070dbu);
        TV_MD5_F(b, c, d, a, x[3], 22, 0xc1bdceeeu);
        TV_MD5_F(a, b, c, d, x[4], 7, 0xf57c0fafu);
        TV_MD5_F(d, a, b, c, x[5], 12, 0x4787c62au);
        TV_MD5_F(c, d, a, b, x[6], 17, 0xa8304613u);
        TV_MD5_F(b, c, d, a, x[7], 22, 0xfd469501u);
        TV_MD5_F(a, b, c, d, x[8], 7, 0x698098d8u);
        TV_MD5_F(d, a, b, c, x[9], 12, 0x8b44f7afu);
        TV_MD5_F(c, d, a, b, x[10], 17, 0xffff5bb1u);
        TV_MD5_F(b, c, d, a, x[11], 22, 0x895cd7beu);
        TV_MD5_F(a, b, c, d, x[12], 7, 0x6b901122u);
        TV_MD5_F(d, a, b, c, x[13], 12, 0xfd987193u);
        TV_MD5_F(c, d, a, b, x[14], 17, 0xa679438eu);
        TV_MD5_F(b, c, d, a, x[15], 22, 0x49b40821u);

        // Round 2 takes word (1 + 5i) mod 16 at step i: 1, 6, 11, 0 and so on.
        TV_MD5_G(a, b, c, d, x[1], 5, 0xf61e2562u);
        TV_MD5_G(d, a, b, c, x[6], 9, 0xc040b340u);
        TV_MD5_G(c, d, a, b, x[11], 14, 0x265e5a51u);
        TV_MD5_G(b, c, d, a, x[0], 20, 0xe9b6c7aau);
        TV_MD5_G(a, b, c, d, x[5], 5, 0xd62f105du);
        TV_MD5_G(d, a, b, c, x[10], 9, 0x02441453u);
        TV_MD5_G(c, d, a, b, x[15], 14, 0xd8a1e681u);
        TV_MD5_G(b, c, d, a, x[4], 20, 0xe7d3fbc8u);
        TV_MD5_G(a, b, c, d, x[9], 5, 0x21e1cde6u);
        TV_MD5_G(d, a, b, c, x[14], 9, 0xc33707d6u);
        TV_MD5_G(c, d, a, b, x[3], 14, 0xf4d50d87u);
        TV_MD5_G(b, c, d, a, x[8], 20, 0x455a14edu);
        TV_MD5_G(a, b, c, d, x[13], 5, 0xa9e3e905u);
        TV_MD5_G(d, a, b, c, x[2], 9, 0xfcefa3f8u);
        TV_MD5_G(c, d, a, b, x[7], 14, 0x676f02d9u);
        TV_MD5_G(b, c, d, a, x[12], 20, 0x8d2a4c8au);

        // Round 3 takes word (5 + 3i) mod 16: 5, 8, 11, 14 and so on.
        TV_MD5_H(a, b, c, d, x[5], 4, 0xfffa3942u);
        TV_MD5_H(d, a, b, c, x[8], 11, 0x8771f681u);
        TV_MD5_H(c, d, a, b, x[11], 16, 0x6d9d6122u);
        TV_MD5_H(b, c, d, a, x[14], 23, 0xfde5380cu);
        TV_MD5_H(a, b, c, d, x[1], 4, 0xa4beea44u);
        TV_MD5_H(d, a, b, c, x[4], 11, 0x4bdecfa9u);
        TV_MD5_H(c, d, a, b, x[7], 16, 0xf6bb4b60u);
        TV_MD5_H(b, c, d, a, x[10], 23, 0xbebfbc70u);
        TV_MD5_H(a, b, c, d, x[13], 4, 0x289b7ec6u);
        TV_MD5_H(d, a, b, c, x[0], 11, 0xeaa127fau);
        TV_MD5_H(c, d, a, b, x[3], 16, 0xd4ef3085u);
        TV_MD5_H(b, c, d, a, x[6], 23, 0x04881d05u);
        TV_MD5_H(a, b, c, d, x[9], 4, 0xd9d4d039u);
        TV_MD5_H(d, a, b, c, x[12], 11, 0xe6db99e5u);
        TV_MD5_H(c, d, a, b, x[15], 16, 0x1fa27cf8u);
        TV_MD5_H(b, c, d, a, x[2], 23, 0xc4ac5665u);

        // Round 4 takes word 7i mod 16: 0, 7, 14, 5 and so on.
        TV_MD5_I(a, b, c, d, x[0], 6, 0xf4292244u);
        TV_MD5_I(d, a, b, c, x[7], 10, 0x432aff97u);
        TV_MD5_I(c, d, a, b, x[14], 15, 0xab9423a7u);
        TV_MD5_I(b, c, d, a, x[5], 21, 0xfc93a039u);
        TV_MD5_I(a, b, c, d, x[12], 6, 0x655b59c3u);
        TV_MD5_I(d, a, b, c, x[3], 10, 0x8f0ccc92u);
        TV_MD5_I(c, d, a, b, x[10], 15, 0xffeff47du);
        TV_MD5_I(b, c, d, a, x[1], 21, 0x85845dd1u);
        TV_MD5_I(a, b, c, d, x[8], 6, 0x6fa87e4fu);
        TV_MD5_I(d, a, b, c, x[15], 10, 0xfe2ce6e0u);
        TV_MD5_I(c, d, a, b, x[6], 15, 0xa3014314u);
        TV_MD5_I(b, c, d, a, x[13], 21, 0x4e0811a1u);
        TV_MD5_I(a, b, c, d, x[4], 6, 0xf7537e82u);
        TV_MD5_I(d, a, b, c, x[11], 10, 0xbd3af235u);
        TV_MD5_I(c, d, a, b, x[2], 15, 0x2ad7d2bbu);
        TV_MD5_I(b, c, d, a, x[9], 21, 0xeb86d391u);

        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    m_dwState[0] = a;
    m_dwState[1] = b;
    m_dwState[2] = c;
    m_dwState[3] = d;
}

#undef TV_MD5_F
#undef TV_MD5_G
#undef TV_MD5_H
#undef TV_MD5_I

void Md5::Reset()
{
    m_dwState[0] = 0x67452301u;
    m_dwState[1] = 0xefcdab89u;
    m_dwState[2] = 0x98badcfeu;
    m_dwState[3] = 0x10325476u;
    m_qwBitCount = 0;
    m_dwBlockFill = 0;
}

// Tops up a partly filled block and hashes it once full, hashes the remaining whole blocks in
// place, and buffers a tail under 64 bytes. With 60 bytes buffered and 100 fed: 4 bytes complete
// the block, one 64-byte block goes from pData, and 32 bytes stay buffered.
void Md5::Update(const void* pData, std::size_t nSize)
{
    // Returning before any pointer use lets a null pData with size 0 through, as EncryptData
    // passes for a null text.
    if (nSize == 0)
        return;
    const unsigned char* p = static_cast<const unsigned char*>(pData);
    // The count is in bits and wraps modulo 2 to the 64th, the width of the length field Final
    // appends.
    m_qwBitCount += static_cast<std::uint64_t>(nSize) << 3;

    if (m_dwBlockFill > 0) {
        std::size_t nTake = 64 - m_dwBlockFill;
        if (nTake > nSize)
            nTake = nSize;
        std::memcpy(m_byBlock + m_dwBlockFill, p, nTake);
        m_dwBlockFill += static_cast<std::uint32_t>(nTake);
        p += nTake;
        nSize -= nTake;
        // Still short of 64 means the input ran out here, nTake having been nSize.
        if (m_dwBlockFill < 64)
            return;
        Transform(m_byBlock, 1);
        m_dwBlockFill = 0;
    }
    if (nSize >= 64) {
        Transform(p, nSize / 64);
        // nSize & ~63 is the whole-block part: 150 bytes advance p by 128 and leave 22.
        p += nSize & ~static_cast<std::size_t>(63);
        nSize &= 63;
    }
    if (nSize > 0) {
        std::memcpy(m_byBlock, p, nSize);
        m_dwBlockFill = static_cast<std::uint32_t>(nSize);
    }
}

// Pads so that data, padding and the 8-byte length fill whole blocks: with 20 bytes buffered, 36
// padding bytes and the length make one block; with 60 buffered, 60 padding bytes and the length
// make two.
void Md5::Final(unsigned char* pDigest)
{
    // The length bytes are taken before padding, since Update counts the padding too.
    unsigned char byLength[8];
    for (int i = 0; i < 8; ++i)
        byLength[i] = static_cast<unsigned char>(m_qwBitCount >> (8 * i));

    // One 0x80 byte, then zeros up to 56 bytes modulo 64, then the length.
    std::size_t nPad = (m_dwBlockFill < 56) ? 56 - m_dwBlockFill : 120 - m_dwBlockFill;
    const std::uint64_t qwBits = m_qwBitCount;
    Update(kPadding, nPad);
    Update(byLength, sizeof byLength);
    m_qwBitCount = qwBits;

    // The digest is the four state words, each in little-endian byte order.
    for (int i = 0; i < 4; ++i)
        StoreLittleEndian(m_byResult + 4 * i, m_dwState[i]);
    if (pDigest)
        std::memcpy(pDigest, m_byResult, kDigestSize);
    // Leaves the context ready for the next message, while m_byResult keeps this digest for Result
    // and FinalHex.
    Reset();
}

void Md5::FinalHex(char* pszHex)
{
    // Final with no destination still fills m_byResult, which ToHex then formats.
    Final(nullptr);
    ToHex(m_byResult, pszHex);
}

// A fresh context per call, so calls share no state.
void Md5::Digest(const void* pData, std::size_t nSize, unsigned char* pDigest)
{
    Md5 md5;
    md5.Update(pData, nSize);
    md5.Final(pDigest);
}

void Md5::DigestHex(const void* pData, std::size_t nSize, char* pszHex)
{
    Md5 md5;
    md5.Update(pData, nSize);
    md5.FinalHex(pszHex);
}

// High nibble first: byte 0x3c gives "3c".
void Md5::ToHex(const unsigned char* pDigest, char* pszHex)
{
    static const char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < kDigestSize; ++i) {
        pszHex[2 * i] = kDigits[pDigest[i] >> 4];
        pszHex[2 * i + 1] = kDigits[pDigest[i] & 0x0F];
    }
    pszHex[2 * kDigestSize] = '\0';
}

} // namespace torvane::codecs
