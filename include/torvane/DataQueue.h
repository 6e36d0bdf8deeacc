// A first-in, first-out queue of typed, length-prefixed records in one
// growable byte buffer used as a ring: CDataStorage's lighter sibling, with a
// 4-byte header and no time stamp. Part of the utility configuration only.
//
// Not locked: a queue shared between threads is guarded by the host
// (CThreadLock, CThreadLockHandle).
#pragma once

#include <torvane/platform.h>

namespace torvane::buffers
{
template <typename Owner> struct Ring;
} // namespace torvane::buffers

// The header stored in front of every record's data and handed to the reader.
struct tagDataQueueHead {
    WORD wDataSize; // data bytes behind the header
    WORD wDataType; // the type code given to InsertData
};

// Load report.
struct tagQueueBurthenInfo {
    DWORD dwDataSize; // bytes held by the records, headers included
    DWORD dwBufferSize; // size of the buffer
    DWORD dwDataCount; // number of records
};

class TORVANE_API CDataQueue
{
public:
    CDataQueue();
    virtual ~CDataQueue();
    CDataQueue(const CDataQueue&) = delete;
    CDataQueue& operator=(const CDataQueue&) = delete;

    // Queues a record of wDataSize bytes from pData (null only when wDataSize
    // is 0). The buffer grows, to the larger of ten such records more or half
    // again its size, when the record fits nowhere. False, with the queue
    // unchanged, when that larger buffer cannot be allocated, or when pData
    // is null for a non-empty record.
    bool InsertData(unsigned short wDataType, void* const pData, unsigned short wDataSize);
    // Takes out the oldest record: its header into DataHead and its data into
    // pBuffer (wBufferSize bytes). A record larger than wBufferSize (or any
    // non-empty record when pBuffer is null) is taken out without its data:
    // the call still returns true and DataHead.wDataSize is 0. False when the
    // queue is empty.
    bool DistillData(tagDataQueueHead& DataHead, void* pBuffer, unsigned short wBufferSize);
    // Empties the queue; with bFreeBuffer also frees the buffer, otherwise it
    // is kept for reuse.
    void RemoveData(bool bFreeBuffer);
    // Always true.
    bool GetBurthenInfo(tagQueueBurthenInfo& BurthenInfo);

private:
    // The ring logic shared with its sibling class.
    template <typename> friend struct torvane::buffers::Ring;

    DWORD m_dwWritePos;
    DWORD m_dwDataEnd;
    DWORD m_dwReadPos;
    DWORD m_dwDataSize;
    DWORD m_dwDataCount;
    DWORD m_dwBufferSize;
    BYTE* m_pBuffer;
};
