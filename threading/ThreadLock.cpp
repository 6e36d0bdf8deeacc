/*
 * CThreadLock wraps a Win32 critical section, which the owning thread may enter again.
 * CThreadLockHandle locks any IThreadLock for a scope and counts its own Lock calls, so its
 * destructor releases every one still held.
 */
#include <torvane/ThreadLock.h>

CThreadLock::CThreadLock()
{
    InitializeCriticalSection(&m_CriticalSection);
}

CThreadLock::~CThreadLock()
{
    DeleteCriticalSection(&m_CriticalSection);
}

void CThreadLock::Lock()
{
    EnterCriticalSection(&m_CriticalSection);
}

void CThreadLock::UnLock()
{
    LeaveCriticalSection(&m_CriticalSection);
}

// With bAutoLock false the handle starts unlocked and takes nothing until Lock.
CThreadLockHandle::CThreadLockHandle(IThreadLock* pLock, bool bAutoLock)
    : m_nLockCount(0)
    , m_pLock(pLock)
{
    if (bAutoLock) {
        m_nLockCount = 1;
        m_pLock->Lock();
    }
}

CThreadLockHandle::~CThreadLockHandle()
{
    while (m_nLockCount > 0) {
        --m_nLockCount;
        m_pLock->UnLock();
    }
}

void CThreadLockHandle::Lock()
{
    ++m_nLockCount;
    m_pLock->Lock();
}

void CThreadLockHandle::UnLock()
{
    --m_nLockCount;
    m_pLock->UnLock();
}

int CThreadLockHandle::GetLockCount()
{
    return m_nLockCount;
}
