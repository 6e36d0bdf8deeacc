// The ring of length-prefixed records shared by CDataStorage and CDataQueue:
// where the next record goes, growth, and where the next one is read.
//
// The records form one run (linear: read position to data end, the writer at
// the data end) or two (wrapped: the older records from the read position to
// the data end, the newer ones from 0 to the write position, the writer at or
// below the reader).
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include <torvane/platform.h>

namespace torvane::buffers
{

// The owner's members, by reference: each class keeps its own member order.
struct Ring {
    BYTE*& pBuffer;
    DWORD& dwBufferSize;
    DWORD& dwWritePos;
    DWORD& dwDataEnd;
    DWORD& dwReadPos;
    DWORD& dwDataSize;
    DWORD& dwDataCount;

    // Makes dwWritePos the place for a record of dwRecordSize bytes, growing
    // the buffer when the record fits nowhere. False, with nothing changed,
    // when a larger buffer was needed and could not be had.
    bool Reserve(DWORD dwRecordSize)
    {
        if (std::uint64_t(dwDataSize) + dwRecordSize <= dwBufferSize) {
            if (dwReadPos == dwDataEnd && dwWritePos == dwDataEnd && dwDataSize > 0) {
                // The upper run is used up and the lower one has grown right
                // up to it: every record is in the lower run. Move the reader
                // there now; taken for linear, the next record would land
                // behind the run's end and be read before the older ones.
                dwReadPos = 0;
                dwDataEnd = dwWritePos;
            }
            if (dwWritePos == dwDataEnd) {
                if (std::uint64_t(dwWritePos) + dwRecordSize <= dwBufferSize)
                    return true;
                if (dwReadPos >= dwRecordSize) {
                    dwWritePos = 0;
                    return true;
                }
            } else if (dwWritePos > dwDataEnd) {
                if (std::uint64_t(dwWritePos) + dwRecordSize <= dwBufferSize)
                    return true;
            } else if (std::uint64_t(dwWritePos) + dwRecordSize <= dwReadPos) {
                return true;
            }
        }
        return Grow(dwRecordSize);
    }

    // Counts in the record just written at dwWritePos.
    void Commit(DWORD dwRecordSize)
    {
        dwWritePos += dwRecordSize;
        dwDataCount += 1;
        dwDataSize += dwRecordSize;
        if (dwWritePos > dwDataEnd)
            dwDataEnd = dwWritePos;
    }

    // Offset of the oldest record; the ring must hold one.
    DWORD ReadOffset()
    {
        if (dwReadPos == dwDataEnd) {
            dwReadPos = 0;
            dwDataEnd = dwWritePos;
        }
        return dwReadPos;
    }

    // Takes out the record at dwReadPos.
    void Consume(DWORD dwRecordSize)
    {
        dwDataCount -= 1;
        dwDataSize -= dwRecordSize;
        dwReadPos += dwRecordSize;
    }

    void Clear(bool bFreeBuffer)
    {
        dwDataSize = dwWritePos = dwDataEnd = dwReadPos = dwDataCount = 0;
        if (bFreeBuffer) {
            dwBufferSize = 0;
            delete[] pBuffer;
            pBuffer = nullptr;
        }
    }

private:
    // By ten records of the size being added or by half the buffer, whichever
    // is more; the records move to the front in order, linear.
    bool Grow(DWORD dwRecordSize)
    {
        std::uint64_t qwGrowth = std::uint64_t(dwRecordSize) * 10;
        if (qwGrowth < dwBufferSize / 2)
            qwGrowth = dwBufferSize / 2;
        std::uint64_t qwNewSize = dwBufferSize + qwGrowth;
        // Sizes are 32-bit: cap there, and fail when even that is too small.
        if (qwNewSize > UINT32_MAX)
            qwNewSize = UINT32_MAX;
        if (std::uint64_t(dwDataSize) + dwRecordSize > qwNewSize)
            return false;
        BYTE* pNew = new (std::nothrow) BYTE[static_cast<std::size_t>(qwNewSize)];
        if (!pNew)
            return false;
        if (pBuffer) {
            const DWORD dwUpper = dwDataEnd - dwReadPos;
            std::memcpy(pNew, pBuffer + dwReadPos, dwUpper);
            if (dwDataSize > dwUpper)
                std::memcpy(pNew + dwUpper, pBuffer, dwWritePos);
            delete[] pBuffer;
        }
        pBuffer = pNew;
        dwWritePos = dwDataEnd = dwDataSize;
        dwReadPos = 0;
        dwBufferSize = static_cast<DWORD>(qwNewSize);
        return true;
    }
};

} // namespace torvane::buffers
