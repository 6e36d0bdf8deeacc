// Mutual exclusion between the threads of one process: a lock interface, its
// critical-section implementation and a scoped holder that counts its takes.
#pragma once

#include <torvane/platform.h>

// A lock. It has no virtual destructor: a lock is never destroyed through
// this interface.
struct TORVANE_API IThreadLock {
    virtual void Lock() = 0;
    virtual void UnLock() = 0;
};

// A critical section: re-entrant for the owning thread, released only by it,
// once per take.
class TORVANE_API CThreadLock : public IThreadLock
{
public:
    CThreadLock();
    ~CThreadLock();
    CThreadLock(const CThreadLock&) = delete;
    CThreadLock& operator=(const CThreadLock&) = delete;

    void Lock() override;
    void UnLock() override;

private:
    CRITICAL_SECTION m_CriticalSection;
};

// Takes a lock for one thread and releases, on destruction, every take it
// still owes. The count is raised before a Lock that may block, and UnLock
// does not check it against zero: callers unlock only what they locked.
class TORVANE_API CThreadLockHandle
{
public:
    CThreadLockHandle(IThreadLock* pLock, bool bAutoLock = true);
    virtual ~CThreadLockHandle();
    CThreadLockHandle(const CThreadLockHandle&) = delete;
    CThreadLockHandle& operator=(const CThreadLockHandle&) = delete;

    void Lock();
    void UnLock();
    int GetLockCount();

private:
    int m_nLockCount;
    IThreadLock* m_pLock;
};
