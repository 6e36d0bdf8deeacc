// The ring of length-prefixed records shared by CDataStorage and CDataQueue:
// where the next record goes, growth, and where the next one is read.
//
// The records form one run (linear: read position to data end, the writer at
// the data end) or two (wrapped: the older records from the read position to
// the data end, the newer ones from 0 to the write position, the writer at or
// below the reader).
//
// Ring<Owner> works on the owner's members directly (it is their friend), so
// each class keeps its own member order and the common paths compile to a
// few loads, compares and stores.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include <torvane/platform.h>

// The rare paths (wrap, growth) stay out of line, so that the common one
// needs no stack frame to speak of.
#if defined(_MSC_VER)
#define TV_RING_NOINLINE __declspec(noinline)
#else
#define TV_RING_NOINLINE __attribute__((noinline))
#endif

namespace torvane::buffers
{

// Copies record data. Most records are short: a few 16-byte moves inline
// (the last ones overlapping) beat a call into the C library's copy, which
// is tuned for long runs; long records go to it.
inline void Move16(unsigned char* pDst, const unsigned char* pSrc)
{
    unsigned char chunk[16];
    std::memcpy(chunk, pSrc, 16);
    std::memcpy(pDst, chunk, 16);
}

inline void CopyBytes(void* pTo, const void* pFrom, std::size_t nSize)
{
    auto* pDst = static_cast<unsigned char*>(pTo);
    auto* pSrc = static_cast<const unsigned char*>(pFrom);
    if (nSize > 128) {
        std::memcpy(pDst, pSrc, nSize);
    } else if (nSize > 64) {
        for (std::size_t i = 0; i < 64; i += 16) {
            Move16(pDst + i, pSrc + i);
            Move16(pDst + nSize - 64 + i, pSrc + nSize - 64 + i);
        }
    } else if (nSize > 32) {
        Move16(pDst, pSrc);
        Move16(pDst + 16, pSrc + 16);
        Move16(pDst + nSize - 32, pSrc + nSize - 32);
        Move16(pDst + nSize - 16, pSrc + nSize - 16);
    } else if (nSize >= 16) {
        Move16(pDst, pSrc);
        Move16(pDst + nSize - 16, pSrc + nSize - 16);
    } else if (nSize > 0) {
        std::memcpy(pDst, pSrc, nSize);
    }
}

template <typename Owner> struct Ring {
    // Stores a record: the header (its wDataSize gives the data's length),
    // then the data. False, with nothing changed, when a larger buffer was
    // needed and could not be had.
    template <typename Head> static bool Put(Owner& o, const Head& head, const void* pData)
    {
        const DWORD dwRecordSize = DWORD(head.wDataSize) + sizeof(Head);
        if (!Reserve(o, dwRecordSize))
            return false;
        BYTE* pRecord = o.m_pBuffer + o.m_dwWritePos;
        std::memcpy(pRecord, &head, sizeof head);
        CopyBytes(pRecord + sizeof head, pData, head.wDataSize);
        o.m_dwWritePos += dwRecordSize;
        o.m_dwDataCount += 1;
        o.m_dwDataSize += dwRecordSize;
        if (o.m_dwWritePos > o.m_dwDataEnd)
            o.m_dwDataEnd = o.m_dwWritePos;
        return true;
    }

    // Takes out the oldest record. Its data goes to pBuffer when it fits in
    // wBufferSize bytes; otherwise the header reports no data. False when
    // the ring is empty.
    template <typename Head> static bool Take(Owner& o, Head& head, void* pBuffer, WORD wBufferSize)
    {
        if (o.m_dwDataSize == 0 || o.m_dwDataCount == 0)
            return false;
        if (o.m_dwReadPos == o.m_dwDataEnd) {
            // The upper run is used up: on to the lower one.
            o.m_dwReadPos = 0;
            o.m_dwDataEnd = o.m_dwWritePos;
        }
        const BYTE* pRecord = o.m_pBuffer + o.m_dwReadPos;
        std::memcpy(&head, pRecord, sizeof head);
        const DWORD dwRecordSize = DWORD(head.wDataSize) + sizeof(Head);
        if (head.wDataSize > 0) {
            if (!pBuffer || wBufferSize < head.wDataSize)
                head.wDataSize = 0;
            else
                CopyBytes(pBuffer, pRecord + sizeof head, head.wDataSize);
        }
        o.m_dwDataCount -= 1;
        o.m_dwDataSize -= dwRecordSize;
        o.m_dwReadPos += dwRecordSize;
        return true;
    }

    static void Clear(Owner& o, bool bFreeBuffer)
    {
        o.m_dwDataSize = o.m_dwWritePos = o.m_dwDataEnd = o.m_dwReadPos = o.m_dwDataCount = 0;
        if (bFreeBuffer) {
            o.m_dwBufferSize = 0;
            delete[] o.m_pBuffer;
            o.m_pBuffer = nullptr;
        }
    }

private:
    // Makes m_dwWritePos the place for a record of dwRecordSize bytes.
    static bool Reserve(Owner& o, DWORD dwRecordSize)
    {
        // The common cases first: room behind a linear run, or below the
        // reader in a wrapped one (either implies room in the buffer).
        const DWORD dwPos = o.m_dwWritePos;
        if (dwPos == o.m_dwDataEnd) {
            if (std::uint64_t(dwPos) + dwRecordSize <= o.m_dwBufferSize) {
                MendUsedUpUpperRun(o);
                return true;
            }
        } else if (dwPos < o.m_dwDataEnd && std::uint64_t(dwPos) + dwRecordSize <= o.m_dwReadPos) {
            return true;
        }
        return ReserveSlow(o, dwRecordSize);
    }

    // The upper run is used up and the lower one has grown right up to it
    // (writer, data end and reader all at one offset, records still held):
    // every record is in the lower run. Move the reader there now; taken for
    // linear, the next record would land behind the run's end and be read
    // before the older ones.
    static void MendUsedUpUpperRun(Owner& o)
    {
        if (o.m_dwReadPos == o.m_dwWritePos && o.m_dwDataEnd == o.m_dwWritePos && o.m_dwDataSize > 0) {
            o.m_dwReadPos = 0;
            o.m_dwDataEnd = o.m_dwWritePos;
        }
    }

    TV_RING_NOINLINE static bool ReserveSlow(Owner& o, DWORD dwRecordSize)
    {
        if (std::uint64_t(o.m_dwDataSize) + dwRecordSize <= o.m_dwBufferSize) {
            MendUsedUpUpperRun(o);
            if (o.m_dwWritePos == o.m_dwDataEnd) {
                if (std::uint64_t(o.m_dwWritePos) + dwRecordSize <= o.m_dwBufferSize)
                    return true;
                if (o.m_dwReadPos >= dwRecordSize) {
                    o.m_dwWritePos = 0; // wrap
                    return true;
                }
            } else if (o.m_dwWritePos > o.m_dwDataEnd) {
                if (std::uint64_t(o.m_dwWritePos) + dwRecordSize <= o.m_dwBufferSize)
                    return true;
            } else if (std::uint64_t(o.m_dwWritePos) + dwRecordSize <= o.m_dwReadPos) {
                return true;
            }
        }
        return Grow(o, dwRecordSize);
    }

    // By ten records of the size being added or by half the buffer, whichever
    // is more; the records move to the front in order, linear.
    static bool Grow(Owner& o, DWORD dwRecordSize)
    {
        std::uint64_t qwGrowth = std::uint64_t(dwRecordSize) * 10;
        if (qwGrowth < o.m_dwBufferSize / 2)
            qwGrowth = o.m_dwBufferSize / 2;
        std::uint64_t qwNewSize = o.m_dwBufferSize + qwGrowth;
        // Sizes are 32-bit: cap there, and fail when even that is too small.
        if (qwNewSize > UINT32_MAX)
            qwNewSize = UINT32_MAX;
        if (std::uint64_t(o.m_dwDataSize) + dwRecordSize > qwNewSize)
            return false;
        BYTE* pNew = new (std::nothrow) BYTE[static_cast<std::size_t>(qwNewSize)];
        if (!pNew)
            return false;
        if (o.m_pBuffer) {
            const DWORD dwUpper = o.m_dwDataEnd - o.m_dwReadPos;
            std::memcpy(pNew, o.m_pBuffer + o.m_dwReadPos, dwUpper);
            if (o.m_dwDataSize > dwUpper)
                std::memcpy(pNew + dwUpper, o.m_pBuffer, o.m_dwWritePos);
            delete[] o.m_pBuffer;
        }
        o.m_pBuffer = pNew;
        o.m_dwWritePos = o.m_dwDataEnd = o.m_dwDataSize;
        o.m_dwReadPos = 0;
        o.m_dwBufferSize = static_cast<DWORD>(qwNewSize);
        return true;
    }
};

} // namespace torvane::buffers
