#include <torvane/DataStorage.h>

#include <cstring>
#include <ctime>

#include "buffers/Ring.h"

static_assert(sizeof(tagDataHead) == 8, "the stored record header is 8 bytes");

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
    if (!pData && wDataSize > 0)
        return false;
    tagDataHead head;
    head.wDataSize = wDataSize;
    head.wDataType = wDataType;
    head.dwInsertTime = static_cast<DWORD>(std::time(nullptr)) / 1000;

    const DWORD dwRecordSize = DWORD(wDataSize) + sizeof(tagDataHead);
    torvane::buffers::Ring ring { m_pBuffer, m_dwBufferSize, m_dwWritePos, m_dwDataEnd, m_dwReadPos, m_dwDataSize,
        m_dwDataCount };
    if (!ring.Reserve(dwRecordSize))
        return false;
    BYTE* pRecord = m_pBuffer + m_dwWritePos;
    std::memcpy(pRecord, &head, sizeof head);
    if (wDataSize > 0)
        std::memcpy(pRecord + sizeof head, pData, wDataSize);
    ring.Commit(dwRecordSize);
    return true;
}

bool CDataStorage::GetData(tagDataHead& DataHead, void* pBuffer, unsigned short wBufferSize)
{
    if (m_dwDataSize == 0 || m_dwDataCount == 0)
        return false;
    torvane::buffers::Ring ring { m_pBuffer, m_dwBufferSize, m_dwWritePos, m_dwDataEnd, m_dwReadPos, m_dwDataSize,
        m_dwDataCount };
    const BYTE* pRecord = m_pBuffer + ring.ReadOffset();
    std::memcpy(&DataHead, pRecord, sizeof DataHead);
    const DWORD dwRecordSize = DWORD(DataHead.wDataSize) + sizeof(tagDataHead);
    if (DataHead.wDataSize > 0) {
        if (!pBuffer || wBufferSize < DataHead.wDataSize)
            DataHead.wDataSize = 0;
        else
            std::memcpy(pBuffer, pRecord + sizeof DataHead, DataHead.wDataSize);
    }
    ring.Consume(dwRecordSize);
    return true;
}

void CDataStorage::RemoveData(bool bFreeBuffer)
{
    torvane::buffers::Ring ring { m_pBuffer, m_dwBufferSize, m_dwWritePos, m_dwDataEnd, m_dwReadPos, m_dwDataSize,
        m_dwDataCount };
    ring.Clear(bFreeBuffer);
}

bool CDataStorage::GetBurthenInfo(tagBurthenInfo& BurthenInfo)
{
    BurthenInfo.dwDataSize = m_dwDataSize;
    BurthenInfo.dwBufferSize = m_dwBufferSize;
    BurthenInfo.dwDataCount = m_dwDataCount;
    return true;
}
