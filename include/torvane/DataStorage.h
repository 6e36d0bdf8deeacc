// A first-in, first-out store of typed, length-prefixed records with a time
// stamp, in one growable byte buffer used as a ring.
//
// Not locked: a store shared between threads is guarded by the host
// (CThreadLock, CThreadLockHandle).
#pragma once

#include <torvane/platform.h>

namespace torvane::buffers
{
template <typename Owner> struct Ring;
} // namespace torvane::buffers

// The header stored in front of every record's data and handed to the reader.
struct tagDataHead {
    WORD wDataSize; // data bytes behind the header
    WORD wDataType; // the type code given to AddData
    DWORD dwInsertTime; // time(NULL) / 1000 when added: units of 1000 seconds
};

// Load report.
struct tagBurthenInfo {
    DWORD dwDataSize; // bytes held by the records, headers included
    DWORD dwBufferSize; // size of the buffer
    DWORD dwDataCount; // number of records
};

class TORVANE_API CDataStorage
{
public:
    CDataStorage();
    virtual ~CDataStorage();
    CDataStorage(const CDataStorage&) = delete;
    CDataStorage& operator=(const CDataStorage&) = delete;

    // Adds a record of wDataSize bytes from pData (null only when wDataSize
    // is 0). The buffer grows, to the larger of ten such records more or half
    // again its size, when the record fits nowhere. False, with the store
    // unchanged, when that larger buffer cannot be allocated, or when pData
    // is null for a non-empty record.
    bool AddData(unsigned short wDataType, void* const pData, unsigned short wDataSize);
    // Takes out the oldest record: its header into DataHead and its data into
    // pBuffer (wBufferSize bytes). A record larger than wBufferSize (or any
    // non-empty record when pBuffer is null) is taken out without its data:
    // the call still returns true and DataHead.wDataSize is 0. False when the
    // store is empty.
    bool GetData(tagDataHead& DataHead, void* pBuffer, unsigned short wBufferSize);
    // Empties the store; with bFreeBuffer also frees the buffer, otherwise it
    // is kept for reuse.
    void RemoveData(bool bFreeBuffer);
    // Always true.
    bool GetBurthenInfo(tagBurthenInfo& BurthenInfo);

private:
    // The ring logic shared with its sibling class.
    template <typename> friend struct torvane::buffers::Ring;

    DWORD m_dwDataSize;
    DWORD m_dwBufferSize;
    DWORD m_dwWritePos;
    DWORD m_dwDataEnd;
    DWORD m_dwReadPos;
    DWORD m_dwDataCount;
    BYTE* m_pBuffer;
};
