// The library's MD5 (RFC 1321): an incremental context for every digest the
// library takes (texts, strings, files).
//
// Internal: reached by the library's own sources only, never by hosts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace torvane::codecs
{

class Md5
{
public:
    static constexpr std::size_t kDigestSize = 16;
    // 32 lowercase hexadecimal digits and a terminating zero.
    static constexpr std::size_t kHexSize = 33;

    Md5()
        : m_byBlock {}
        , m_byResult {}
    {
        Reset();
    }

    // Starts a new message.
    void Reset();
    // Feeds the next piece of the message; pieces of any size, in any number.
    void Update(const void* pData, std::size_t nSize);
    // Completes the digest of what was fed since the last reset, keeps it as
    // the result, copies it to pDigest (16 bytes, may be null) and starts a
    // new message, so one context serves several messages in turn.
    void Final(unsigned char* pDigest);
    // Final, written as text into pszHex (kHexSize bytes).
    void FinalHex(char* pszHex);

    // The result of the last Final.
    const unsigned char* Result() const { return m_byResult; }

    // One call for a whole message in memory.
    static void Digest(const void* pData, std::size_t nSize, unsigned char* pDigest);
    static void DigestHex(const void* pData, std::size_t nSize, char* pszHex);

    // Text form of a digest: the 16 bytes in order, two lowercase digits each,
    // then a zero (kHexSize bytes).
    static void ToHex(const unsigned char* pDigest, char* pszHex);

private:
    void Transform(const unsigned char* pBlocks, std::size_t nBlocks);

    std::uint32_t m_dwState[4];
    std::uint64_t m_qwBitCount;
    unsigned char m_byBlock[64];
    std::uint32_t m_dwBlockFill;
    unsigned char m_byResult[kDigestSize];
};

} // namespace torvane::codecs
