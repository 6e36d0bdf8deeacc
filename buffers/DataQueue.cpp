/*
 * Queues typed records of up to 65535 bytes, each behind a 4-byte head that holds its size and
 * type, in a byte buffer that the queue owns and frees when destroyed. Storing, taking and
 * clearing are all handed to Ring, which is given the queue itself.
 */
#include <torvane/DataQueue.h>

#include "buffers/Ring.h"

static_assert(sizeof(tagDataQueueHead) == 4, "the queued record header is 4 bytes");

using QueueRing = torvane::buffers::Ring<CDataQueue>;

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
    // Data may be null only when its size is zero.
    if (!pData && wDataSize > 0)
        return false;
    tagDataQueueHead head;
    head.wDataSize = wDataSize;
    head.wDataType = wDataType;
    return QueueRing::Put(*this, head, pData);
}

bool CDataQueue::DistillData(tagDataQueueHead& DataHead, void* pBuffer, unsigned short wBufferSize)
{
    return QueueRing::Take(*this, DataHead, pBuffer, wBufferSize);
}

void CDataQueue::RemoveData(bool bFreeBuffer)
{
    QueueRing::Clear(*this, bFreeBuffer);
}

bool CDataQueue::GetBurthenInfo(tagQueueBurthenInfo& BurthenInfo)
{
    BurthenInfo.dwDataSize = m_dwDataSize;
    BurthenInfo.dwBufferSize = m_dwBufferSize;
    BurthenInfo.dwDataCount = m_dwDataCount;
    return true;
}
