// Worker threads with a co-operative stop protocol.
//
// A derived class supplies OnThreadRunEvent (one bounded unit of work per
// call) and may supply the start and stop routines. The base starts one
// thread at a time, waits for its start routine, runs the work routine while
// the run flag is set, and stops the thread by clearing the flag and waiting,
// or by terminating it.
//
// The UI configuration spells two operations StartThead and
// OnThreadStratEvent, and its PostThreadMessageA returns bool.
//
// A derived class stops its thread in its own destructor; the base
// destructor's wait runs when the derived routines are already gone.
//
// Termination cancels the thread at its next cancellation point: every wait
// and Sleep of the platform (Sleep(0) and zero time-outs included), its
// message calls, and blocking system calls. A work routine that spins without
// one is not stopped by TerminateThread; the object then keeps the thread
// and waits for it before it is freed or started again.
#pragma once

#include <atomic>

#include <torvane/platform.h>

struct TORVANE_API IServiceThread {
    virtual bool IsRuning() = 0;
#if defined(TORVANE_CONFIG_UI)
    virtual bool StartThead() = 0;
#else
    virtual bool StartThread() = 0;
#endif
    virtual bool StopThread(unsigned long dwMilliseconds) = 0;
    virtual bool TerminateThread(unsigned long dwExitCode) = 0;
};

class TORVANE_API CServiceThread : public IServiceThread
{
public:
    // True while a thread is held and has not ended.
    bool IsRuning() override;
    // True when the thread was created and its start routine returned true.
    // False when a thread is running already, or when the start failed (the
    // failed thread has ended and its handle is closed by then).
#if defined(TORVANE_CONFIG_UI)
    bool StartThead() override;
#else
    bool StartThread() override;
#endif
    // Clears the run flag and waits up to dwMilliseconds (INFINITE: without
    // limit). True when no thread is left; false when the wait timed out (the
    // handle is kept so that the caller can wait again or terminate).
    bool StopThread(unsigned long dwMilliseconds) override;
    // Kills a running thread without its stop routine and waits (5 s at
    // most) for it to end; always true. A thread that has not ended by then
    // is kept (IsRuning stays true): StartThread refuses while it runs, and
    // StopThread and the destructor wait for it as for any running thread.
    bool TerminateThread(unsigned long dwExitCode) override;

#if defined(TORVANE_CONFIG_UI)
    // False when no thread identifier is held; otherwise whether posting
    // succeeded.
    bool PostThreadMessageA(unsigned int uMsg, unsigned int wParam, long lParam);
#else
    // 0, or the platform's error code when posting failed; 0 without a thread.
    long PostThreadMessageA(unsigned int uMsg, unsigned int wParam, long lParam);
#endif
    unsigned int GetThreadID();
    void* GetThreadHandle();

    CServiceThread(const CServiceThread&) = delete;
    CServiceThread& operator=(const CServiceThread&) = delete;

protected:
    CServiceThread();
    virtual ~CServiceThread();

private:
#if defined(TORVANE_CONFIG_UI)
    virtual bool OnThreadStratEvent();
#else
    virtual bool OnThreadStartEvent();
#endif
    virtual bool OnThreadStopEvent();

public:
    // One unit of work: true to be called again, false to end the thread.
    virtual bool OnThreadRunEvent() = 0;

private:
    static unsigned int __stdcall ThreadFunction(void* pStartRecord);
    bool IsRuningHere();

    std::atomic<bool> m_bRun;
    unsigned int m_uThreadID;
    HANDLE m_hThread;
};
