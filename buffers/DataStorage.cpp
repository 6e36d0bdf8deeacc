/*
 * Keeps a first-in first-out queue of typed records, each stored as an 8-byte tagDataHead followed
 * by its data, in one growable byte buffer. AddData, GetData and RemoveData hand the work to the
 * shared Ring template, which reads and updates this object's size, position and count members
 * directly; GetBurthenInfo reports three of those members as they stand.
 */
#include <torvane/DataStorage.h>

#include <ctime>

#include "buffers/Ring.h"

static_assert(sizeof(tagDataHead) == 8, "the stored record header is 8 bytes");

using StorageRing = torvane::buffers::Ring<CDataStorage>;

CDataStorage::CDataStorage()
    : m_dwDataSize(0)
    , m_dwBufferSize(0)
    , m_dwWritePos(0)
    , m_dwDataEnd(0)
    , m_dwReadPos(0)
    , m_dwDataCount(0)
    , m_pBuffer(nullptr)
{
}

CDataStorage::~CDataStorage()
{
    delete[] m_pBuffer;
}

bool CDataStorage::AddData(unsigned short wDataType, void* const pData, unsigned short wDataSize)
{
    // An empty record may come without data; any other needs a pointer, because Ring::Put copies
    // wDataSize bytes from it.
    if (!pData && wDataSize > 0)
        return false;
    tagDataHead head;
    head.wDataSize = wDataSize;
    head.wDataType = wDataType;
    head.dwInsertTime = static_cast<DWORD>(std::time(nullptr)) / 1000;
    return StorageRing::Put(*this, head, pData);
}

bool CDataStorage::GetData(tagDataHead& DataHead, void* pBuffer, unsigned short wBufferSize)
{
    return StorageRing::Take(*this, DataHead, pBuffer, wBufferSize);
}

void CDataStorage::RemoveData(bool bFreeBuffer)
{
    StorageRing::Clear(*this, bFreeBuffer);
}

bool CDataStorage::GetBurthenInfo(tagBurthenInfo& BurthenInfo)
{
    BurthenInfo.dwDataSize = m_dwDataSize;
    BurthenInfo.dwBufferSize = m_dwBufferSize;
    BurthenInfo.dwDataCount = m_dwDataCount;
    return true;
}
