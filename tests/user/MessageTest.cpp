// Messages: sending across threads, the order GetMessageA and PeekMessageA
// deliver in, dispatching, and waits that take the queue into account.
#include <atomic>
#include <thread>

#include "UserTestUtil.h"

using namespace usertest;

namespace
{

class MessageTest : public UserTest
{
};

// A thread that owns a window and pumps its queue until told to quit.
class WindowThread
{
public:
    // The constructor waits until the thread has stored its id and window, so Window() and Id()
    // are valid once it returns. If the wait times out, only the expectation fails and the values
    // may still be unset.
    WindowThread()
    {
        HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        m_thread = std::thread([this, ready] {
            m_id = GetCurrentThreadId();
            m_hwnd
                = CreateWindowExA(0, RecordingClass(), "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
            SetEvent(ready);
            MSG msg;
            // GetMessageA returns 0 for WM_QUIT and -1 on error, so the > 0 test ends the loop in
            // both cases. The window is then destroyed on the thread that owns it.
            while (GetMessageA(&msg, nullptr, 0, 0) > 0)
                DispatchMessageA(&msg);
            DestroyWindow(m_hwnd);
        });
        EXPECT_EQ(WaitForSingleObject(ready, 30000), WAIT_OBJECT_0);
        CloseHandle(ready);
    }
    ~WindowThread()
    {
        // A posted WM_QUIT ends the loop as PostQuitMessage would.
        PostThreadMessageA(m_id, WM_QUIT, 0, 0);
        // The join happens only after WM_QUIT is posted; otherwise the thread would block in
        // GetMessageA forever.
        m_thread.join();
    }
    HWND Window() const { return m_hwnd; }
    DWORD Id() const { return m_id; }

private:
    std::thread m_thread;
    // m_id is atomic because the thread writes it while the creating thread reads it in Id() and
    // in the destructor.
    std::atomic<DWORD> m_id { 0 };
    HWND m_hwnd = nullptr;
};

TEST_F(MessageTest, SendMessageToAnotherThreadRunsOnTheOwnerAndReturnsItsResult)
{
    Recorder::Get().On(WM_USER + 1, [](HWND, UINT, WPARAM wParam, LPARAM, LRESULT& result) {
        // Adding the handler's own thread id proves which thread ran it: with wParam 21 the result
        // is 42 + the owner's id.
        result = static_cast<LRESULT>(wParam * 2 + GetCurrentThreadId());
        return true;
    });
    WindowThread owner;
    ASSERT_NE(owner.Window(), nullptr);
    LRESULT result = SendMessageA(owner.Window(), WM_USER + 1, 21, 0);
    EXPECT_EQ(result, static_cast<LRESULT>(42 + owner.Id()));
    auto records = Recorder::Get().Of(owner.Window(), WM_USER + 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].thread, owner.Id());
}

TEST_F(MessageTest, ASenderAnswersWhatIsSentToItWhileItWaits)
{
    HWND mine = Make(WS_POPUP, RECT { 0, 0, 10, 10 });
    // The other thread's window asks this thread's window before it answers.
    Recorder::Get().On(WM_USER + 2, [mine](HWND, UINT, WPARAM, LPARAM, LRESULT& result) {
        // While the main thread waits in SendMessageA, this nested send back to it must be handled
        // inside that wait, or the two threads would deadlock. The result is 100 + 1 = 101.
        result = SendMessageA(mine, WM_USER + 3, 0, 0) + 1;
        return true;
    });
    Recorder::Get().On(WM_USER + 3, [](HWND, UINT, WPARAM, LPARAM, LRESULT& result) {
        result = 100;
        return true;
    });
    WindowThread owner;
    EXPECT_EQ(SendMessageA(owner.Window(), WM_USER + 2, 0, 0), 101);
    auto inner = Recorder::Get().Of(mine, WM_USER + 3);
    ASSERT_EQ(inner.size(), 1u);
    // The inner message was handled on the main thread, the one that owns mine, even though it was
    // sent from the owner's handler.
    EXPECT_EQ(inner[0].thread, GetCurrentThreadId());
}

TEST_F(MessageTest, SentMessagesComeBeforePostedOnes)
{
    HWND hwnd = Make(WS_POPUP, RECT { 0, 0, 10, 10 });
    PostMessageA(hwnd, WM_USER + 10, 0, 0);
    std::thread sender([hwnd] { SendMessageA(hwnd, WM_USER + 11, 0, 0); });
    // The message is posted first and sent second; the wait with QS_SENDMESSAGE returns only once
    // the send is pending, so both are present before the read.
    ASSERT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 30000, QS_SENDMESSAGE), WAIT_OBJECT_0);
    MSG msg;
    // The read handles pending sent messages before it returns the posted one, so the sent message
    // is already recorded here.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 10));
    // The sent one was handled inside that read, before it returned.
    EXPECT_EQ(Recorder::Get().Of(hwnd, WM_USER + 11).size(), 1u);
    DispatchMessageA(&msg);
    sender.join();
    EXPECT_EQ(Recorder::Get().Messages(hwnd, { WM_USER + 10, WM_USER + 11 }),
        (std::vector<UINT> { WM_USER + 11, WM_USER + 10 }));
}

TEST_F(MessageTest, PostedWindowMessagesKeepTheirOrderAndFilters)
{
    HWND a = Make(WS_POPUP, RECT { 0, 0, 10, 10 });
    HWND b = Make(WS_POPUP, RECT { 0, 0, 10, 10 });
    PostMessageA(a, WM_USER + 1, 1, 0);
    PostMessageA(b, WM_USER + 2, 2, 0);
    PostMessageA(a, WM_APP, 3, 0);
    MSG msg;
    // The hwnd filter skips a's earlier message and takes b's.
    ASSERT_TRUE(PeekMessageA(&msg, b, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 2));
    // PM_NOREMOVE with the range WM_APP..WM_APP finds the third message by type and leaves it
    // queued.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_APP, WM_APP, PM_NOREMOVE));
    EXPECT_EQ(msg.wParam, 3u);
    // Without filters, GetMessageA returns the oldest remaining message: a's WM_USER + 1 with
    // wParam 1.
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.hwnd, a);
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_EQ(DispatchMessageA(&msg), 0);
    EXPECT_EQ(Recorder::Get().Of(a, WM_USER + 1).size(), 1u);
    // Only the WM_APP message is left, so the pump handles exactly one message, after which the
    // queue is empty.
    EXPECT_EQ(TvPumpMessages(), 1);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageTest, QuitComesAfterPostedMessagesAndStaysForTheHost)
{
    HWND hwnd = Make(WS_POPUP, RECT { 0, 0, 10, 10 });
    // WM_QUIT is requested before the window message is posted, yet the pump is expected to handle
    // the window message first (count 1) and leave WM_QUIT queued for GetMessageA, which returns
    // FALSE with exit code 3 in wParam.
    PostQuitMessage(3);
    PostMessageA(hwnd, WM_USER, 0, 0);
    EXPECT_EQ(TvPumpMessages(), 1);
    MSG msg;
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(MessageTest, MsgWaitForMultipleObjectsWakesForObjectsAndForMessages)
{
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // With a zero timeout and nothing signalled, the call returns WAIT_TIMEOUT at once.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(event);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 30000, QS_ALLINPUT), WAIT_OBJECT_0);
    // A manual-reset event stays signalled, so without this reset it would win the next wait ahead
    // of the message.
    ResetEvent(event);

    DWORD self = GetCurrentThreadId();
    std::thread poster([self] { PostThreadMessageA(self, WM_USER, 0, 0); });
    // With one handle, WAIT_OBJECT_0 + 1 (one past the handles) means input arrived; the posted
    // thread message satisfies QS_ALLINPUT.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 30000, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    poster.join();
    MSG msg;
    // The wait does not remove the message, so it can still be read here.
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    CloseHandle(event);
}

} // namespace
