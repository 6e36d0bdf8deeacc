#include <torvane/DataQueue.h>

#include <cstring>

#include "buffers/Ring.h"

static_assert(sizeof(tagDataQueueHead) == 4, "the queued record header is 4 bytes");

CDataQueue::CDataQueue()
    : m_dwWritePos(0)
    , m_dwDataEnd(0)
    , m_dwReadPos(0)
    , m_dwDataSize(0)
    , m_dwDataCount(0)
    , m_dwBufferSize(0)
    , m_pBuffer(nullptr)
{
}

CDataQueue::~CDataQueue()
{
    delete[] m_pBuffer;
}

bool CDataQueue::InsertData(unsigned short wDataType, void* const pData, unsigned short wDataSize)
{
    if (!pData && wDataSize > 0)
        return false;
    tagDataQueueHead head;
    head.wDataSize = wDataSize;
    head.wDataType = wDataType;

    const DWORD dwRecordSize = DWORD(wDataSize) + sizeof(tagDataQueueHead);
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

bool CDataQueue::DistillData(tagDataQueueHead& DataHead, void* pBuffer, unsigned short wBufferSize)
{
    if (m_dwDataSize == 0 || m_dwDataCount == 0)
        return false;
    torvane::buffers::Ring ring { m_pBuffer, m_dwBufferSize, m_dwWritePos, m_dwDataEnd, m_dwReadPos, m_dwDataSize,
        m_dwDataCount };
    const BYTE* pRecord = m_pBuffer + ring.ReadOffset();
    std::memcpy(&DataHead, pRecord, sizeof DataHead);
    const DWORD dwRecordSize = DWORD(DataHead.wDataSize) + sizeof(tagDataQueueHead);
    if (DataHead.wDataSize > 0) {
        if (!pBuffer || wBufferSize < DataHead.wDataSize)
            DataHead.wDataSize = 0;
        else
            std::memcpy(pBuffer, pRecord + sizeof DataHead, DataHead.wDataSize);
    }
    ring.Consume(dwRecordSize);
    return true;
}

void CDataQueue::RemoveData(bool bFreeBuffer)
{
    torvane::buffers::Ring ring { m_pBuffer, m_dwBufferSize, m_dwWritePos, m_dwDataEnd, m_dwReadPos, m_dwDataSize,
        m_dwDataCount };
    ring.Clear(bFreeBuffer);
}

bool CDataQueue::GetBurthenInfo(tagQueueBurthenInfo& BurthenInfo)
{
    BurthenInfo.dwDataSize = m_dwDataSize;
    BurthenInfo.dwBufferSize = m_dwBufferSize;
    BurthenInfo.dwDataCount = m_dwDataCount;
    return true;
}
