// Shared by the user area's tests: a window class that records the
// messages its windows get (and lets a test answer some of them), and a
// fixture on the headless desktop with the manual clock that leaves no
// window behind.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include <torvane/platform.h>
#include <torvane/platform/extension.h>

namespace usertest
{

// One message as Recorder::Proc saw it, with the id of the thread that ran the procedure, so a
// test can tell which thread a message was delivered on.
struct Record {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    DWORD thread;
};

// Answers a message in place of DefWindowProcA when it returns true.
using Handler = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT&)>;

// One process-wide recorder serves every window whose class uses Proc; its mutex guards both the
// records and the handlers, since messages may arrive on other threads.
class Recorder
{
public:
    static Recorder& Get()
    {
        static Recorder recorder;
        return recorder;
    }

    // Clear drops the handlers as well as the records, so an answer set by one test never reaches
    // the next; Forget keeps the handlers.
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.clear();
        m_handlers.clear();
    }
    void On(UINT msg, Handler handler)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_handlers[msg] = std::move(handler);
    }
    std::vector<Record> Records()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_records;
    }
    void Forget()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_records.clear();
    }
    // The messages of interest that a window got, in order.
    std::vector<UINT> Messages(HWND hwnd, const std::vector<UINT>& interest)
    {
        std::vector<UINT> out;
        // A null hwnd matches the messages of every window.
        for (const Record& r : Records())
            if ((!hwnd || r.hwnd == hwnd) && std::find(interest.begin(), interest.end(), r.msg) != interest.end())
                out.push_back(r.msg);
        return out;
    }
    std::vector<Record> Of(HWND hwnd, UINT msg)
    {
        std::vector<Record> out;
        for (const Record& r : Records())
            if ((!hwnd || r.hwnd == hwnd) && r.msg == msg)
                out.push_back(r);
        return out;
    }

    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        // The handler is copied under the lock and called after the lock is released, so a handler
        // may send messages or use the recorder again without blocking on the non-recursive mutex.
        Recorder& self = Get();
        Handler handler;
        {
            std::lock_guard<std::mutex> lock(self.m_mutex);
            self.m_records.push_back(Record { hwnd, msg, wParam, lParam, GetCurrentThreadId() });
            auto found = self.m_handlers.find(msg);
            if (found != self.m_handlers.end())
                handler = found->second;
        }
        LRESULT result = 0;
        // With no handler, or one that returns false, the message goes to DefWindowProcA and
        // result is ignored.
        if (handler && handler(hwnd, msg, wParam, lParam, result))
            return result;
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }

private:
    std::mutex m_mutex;
    std::vector<Record> m_records;
    std::map<UINT, Handler> m_handlers;
};

inline const char* RecordingClass()
{
    // Registration runs once per process; the EXPECT_TRUE on every call reports a failed
    // registration in each test that uses the class.
    static bool registered = [] {
        WNDCLASSA wc {};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = &Recorder::Proc;
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.lpszClassName = "TvRecording";
        return RegisterClassA(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return "TvRecording";
}

class UserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The manual clock is switched on first, so timers set during the test come due only as
        // the test advances the clock.
        TvClockSetManual(TRUE);
        RecordingClass();
        Recorder::Get().Clear();
    }
    void TearDown() override
    {
        // Windows already destroyed by the test, a parent or an ended thread are skipped by the
        // IsWindow check.
        for (HWND hwnd : m_windows)
            if (IsWindow(hwnd))
                DestroyWindow(hwnd);
        ReleaseCapture();
        // Pending messages are pumped before Clear, so their records and handlers cannot carry
        // over to the next test.
        TvPumpMessages();
        Recorder::Get().Clear();
        TvClockSetManual(FALSE);
    }

    HWND Make(DWORD style, const RECT& rc, HWND parent = nullptr, DWORD exStyle = 0, const char* cls = nullptr)
    {
        HWND hwnd = CreateWindowExA(exStyle, cls ? cls : RecordingClass(), "", style, rc.left, rc.top,
            rc.right - rc.left, rc.bottom - rc.top, parent, nullptr, nullptr, nullptr);
        // A failed creation still lands in m_windows as null, and the error code is printed with
        // the failure.
        EXPECT_NE(hwnd, nullptr) << GetLastError();
        m_windows.push_back(hwnd);
        return hwnd;
    }

    std::vector<HWND> m_windows;
};

// Paints a window's whole client area in one colour through a window DC.
inline void FillClient(HWND hwnd, COLORREF color)
{
    RECT rc;
    GetClientRect(hwnd, &rc);
    HDC hdc = GetDC(hwnd);
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(hdc, &rc, brush);
    DeleteObject(brush);
    ReleaseDC(hwnd, hdc);
}

inline DWORD ScreenPixel(int x, int y)
{
    // The preset gives a fixed result if the read writes nothing, instead of uninitialised memory.
    DWORD pixel = 0xDEADBEEF;
    EXPECT_TRUE(TvScreenRead(x, y, 1, 1, &pixel));
    return pixel;
}

} // namespace usertest
