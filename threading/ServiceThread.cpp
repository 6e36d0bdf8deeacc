#include <torvane/ServiceThread.h>

#include <time.h>

namespace
{

// Lives on the starter's stack for one start; the new thread writes the
// result and signals the event, and touches the record no more after that.
struct StartRecord {
    bool bSuccess;
    HANDLE hStartEvent;
    CServiceThread* pThis;
};

// How long TerminateThread waits for the terminated thread to be gone. A
// thread at a wait or sleep ends within microseconds; the bound only matters
// for a routine that computes for a long time without one.
constexpr DWORD kTerminateWait = 5000;

} // namespace

CServiceThread::CServiceThread()
    : m_bRun(false)
    , m_uThreadID(0)
    , m_hThread(nullptr)
{
}

CServiceThread::~CServiceThread()
{
    if (IsRuningHere()) {
        m_bRun = false;
        WaitForSingleObject(m_hThread, INFINITE);
    }
    if (m_hThread) {
        CloseHandle(m_hThread);
        m_hThread = nullptr;
        m_uThreadID = 0;
    }
}

bool CServiceThread::IsRuningHere()
{
    return m_hThread && WaitForSingleObject(m_hThread, 0) == WAIT_TIMEOUT;
}

bool CServiceThread::IsRuning()
{
    return IsRuningHere();
}

#if defined(TORVANE_CONFIG_UI)
bool CServiceThread::StartThead()
#else
bool CServiceThread::StartThread()
#endif
{
    if (IsRuning())
        return false;
    if (m_hThread) {
        CloseHandle(m_hThread);
        m_hThread = nullptr;
        m_uThreadID = 0;
    }

    StartRecord record { false, nullptr, this };
    record.hStartEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!record.hStartEvent)
        return false;

    m_bRun = true;
    m_hThread = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, &CServiceThread::ThreadFunction, &record, 0, &m_uThreadID));
    if (!m_hThread) {
        // Nothing would ever signal the event: do not wait for it.
        CloseHandle(record.hStartEvent);
        m_bRun = false;
        m_uThreadID = 0;
        return false;
    }
    WaitForSingleObject(record.hStartEvent, INFINITE);
    CloseHandle(record.hStartEvent);

    if (record.bSuccess)
        return true;
    StopThread(INFINITE);
    return false;
}

TORVANE_PASSES_CANCEL unsigned int __stdcall CServiceThread::ThreadFunction(void* pStartRecord)
{
    auto* record = static_cast<StartRecord*>(pStartRecord);
    CServiceThread* self = record->pThis;
    srand(static_cast<unsigned int>(time(nullptr)));

    bool started = false;
    try {
#if defined(TORVANE_CONFIG_UI)
        started = self->OnThreadStratEvent();
#else
        started = self->OnThreadStartEvent();
#endif
    }
    TORVANE_CATCH_CANCEL
    catch (...)
    {
        started = false;
    }
    record->bSuccess = started;
    SetEvent(record->hStartEvent);
    record = nullptr;

    if (started) {
        while (self->m_bRun.load()) {
            try {
                if (!self->OnThreadRunEvent())
                    break;
            }
            TORVANE_CATCH_CANCEL
            catch (...)
            {
                // A failed unit of work does not end the thread.
            }
        }
    }
    try {
        self->OnThreadStopEvent();
    }
    TORVANE_CATCH_CANCEL
    catch (...) { }
    _endthreadex(0);
    return 0;
}

bool CServiceThread::StopThread(unsigned long dwMilliseconds)
{
    if (IsRuning()) {
        m_bRun = false;
        const DWORD wait = dwMilliseconds >= INFINITE ? INFINITE : static_cast<DWORD>(dwMilliseconds);
        if (WaitForSingleObject(m_hThread, wait) == WAIT_TIMEOUT)
            return false;
    }
    if (m_hThread) {
        CloseHandle(m_hThread);
        m_hThread = nullptr;
        m_uThreadID = 0;
    }
    return true;
}

bool CServiceThread::TerminateThread(unsigned long dwExitCode)
{
    if (IsRuning()) {
        ::TerminateThread(m_hThread, static_cast<DWORD>(dwExitCode));
        // The thread ends at its next wait or sleep, not at once; until then
        // it still reads this object. A thread that reaches none in time is
        // kept: IsRuning stays true, StartThread refuses, and StopThread and
        // the destructor wait for it.
        if (WaitForSingleObject(m_hThread, kTerminateWait) == WAIT_TIMEOUT)
            return true;
    }
    if (m_hThread) {
        CloseHandle(m_hThread);
        m_hThread = nullptr;
        m_uThreadID = 0;
    }
    return true;
}

#if defined(TORVANE_CONFIG_UI)
bool CServiceThread::PostThreadMessageA(unsigned int uMsg, unsigned int wParam, long lParam)
{
    if (!m_uThreadID)
        return false;
    return ::PostThreadMessageA(m_uThreadID, uMsg, wParam, lParam) != FALSE;
}
#else
long CServiceThread::PostThreadMessageA(unsigned int uMsg, unsigned int wParam, long lParam)
{
    if (m_uThreadID && m_hThread) {
        if (!::PostThreadMessageA(m_uThreadID, uMsg, wParam, lParam))
            return static_cast<long>(GetLastError());
    }
    return 0;
}
#endif

unsigned int CServiceThread::GetThreadID()
{
    return m_uThreadID;
}

void* CServiceThread::GetThreadHandle()
{
    return m_hThread;
}

#if defined(TORVANE_CONFIG_UI)
bool CServiceThread::OnThreadStratEvent()
#else
bool CServiceThread::OnThreadStartEvent()
#endif
{
    return true;
}

bool CServiceThread::OnThreadStopEvent()
{
    return true;
}
