// Windows, messages, timers, input, cursors and the screen (user32's part of
// the platform), for the UI configuration.
//
// Semantics follow the documented Win32 behaviour:
// - A window belongs to the thread that created it. SendMessageA to a window
//   of another thread runs its procedure on that thread, inside its
//   GetMessageA, PeekMessageA or SendMessageA, while the sender waits (and
//   itself answers what is sent to it meanwhile).
// - GetMessageA and PeekMessageA deliver sent messages first, then posted
//   messages, then input (mouse and keyboard), then WM_QUIT, then WM_PAINT
//   for a window with an update region, then WM_TIMER of a timer that is
//   due. Timers run on the platform clock (GetTickCount): under the manual
//   clock of the extension API they fire only as a test advances it, once
//   however far it moves.
// - Handles of destroyed windows never come back: a call given one fails
//   with ERROR_INVALID_WINDOW_HANDLE.
// - A window's pixels live on a surface of its top-level window; the display
//   (the headless desktop unless TORVANE_DISPLAY says otherwise, read when
//   the first window is created) shows the visible top-level windows in
//   z-order, clipped by their regions and blended by their layered
//   attributes. A layered window shows once SetLayeredWindowAttributes was
//   called; its colour key drops the pixels of that colour and its alpha
//   blends each channel as (src * a + dst * (255 - a) + 127) / 255.
// - SetWindowRgn hands the region to the window: it is deleted when replaced
//   or when the window is destroyed.
#pragma once

#include <torvane/platform/win32/gdi.h>
#include <torvane/platform/win32/kernel.h>
#include <torvane/platform/win32/resource.h>
#include <torvane/platform/win32/types.h>
#include <torvane/platform/win32/winerror.h>

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND, LPARAM);
TORVANE_DECLARE_HANDLE(HMONITOR);

// --- window messages -------------------------------------------------------

#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_ACTIVATEAPP 0x001C
#define WM_CANCELMODE 0x001F
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_GETMINMAXINFO 0x0024
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NOTIFY 0x004E
#define WM_STYLECHANGING 0x007C
#define WM_STYLECHANGED 0x007D
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_NCLBUTTONUP 0x00A2
#define WM_NCLBUTTONDBLCLK 0x00A3
#define WM_NCRBUTTONDOWN 0x00A4
#define WM_NCRBUTTONUP 0x00A5
#define WM_NCRBUTTONDBLCLK 0x00A6
#define WM_NCMBUTTONDOWN 0x00A7
#define WM_NCMBUTTONUP 0x00A8
#define WM_NCMBUTTONDBLCLK 0x00A9
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_KEYLAST 0x0109
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_MENUSELECT 0x011F
#define WM_ENTERIDLE 0x0121
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSEWHEEL 0x020A
#define WM_MOUSELAST 0x020A
#define WM_PARENTNOTIFY 0x0210
#define WM_CAPTURECHANGED 0x0215
#define WM_MOUSELEAVE 0x02A3

// --- window styles -----------------------------------------------------------

#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)
#define WS_CHILDWINDOW WS_CHILD

#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_APPWINDOW 0x00040000L
#define WS_EX_LAYERED 0x00080000L
#define WS_EX_NOACTIVATE 0x08000000L

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040
#define CS_PARENTDC 0x0080
#define CS_NOCLOSE 0x0200
#define CS_SAVEBITS 0x0800
#define CS_GLOBALCLASS 0x4000
#define CS_DROPSHADOW 0x00020000

#define CW_USEDEFAULT ((int)0x80000000)
#define HWND_DESKTOP ((HWND)0)
#define HWND_MESSAGE ((HWND)(LONG_PTR)-3)
#define HWND_BROADCAST ((HWND)0xffff)

// --- window positions ----------------------------------------------------------

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOCOPYBITS 0x0100
#define SWP_NOOWNERZORDER 0x0200
#define SWP_NOSENDCHANGING 0x0400
#define SWP_NOREPOSITION SWP_NOOWNERZORDER
#define SWP_DEFERERASE 0x2000
#define SWP_ASYNCWINDOWPOS 0x4000

#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)(LONG_PTR)-1)
#define HWND_NOTOPMOST ((HWND)(LONG_PTR)-2)

typedef struct tagWINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x;
    int y;
    int cx;
    int cy;
    UINT flags;
} WINDOWPOS, *LPWINDOWPOS, *PWINDOWPOS;

typedef struct tagNCCALCSIZE_PARAMS {
    RECT rgrc[3];
    PWINDOWPOS lppos;
} NCCALCSIZE_PARAMS, *LPNCCALCSIZE_PARAMS;

typedef struct tagMINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
} MINMAXINFO, *PMINMAXINFO, *LPMINMAXINFO;

// --- classes and creation --------------------------------------------------------

typedef struct tagWNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
} WNDCLASSA, *PWNDCLASSA, *LPWNDCLASSA;

typedef struct tagWNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
} WNDCLASSEXA, *PWNDCLASSEXA, *LPWNDCLASSEXA;

typedef struct tagCREATESTRUCTA {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
} CREATESTRUCTA, *LPCREATESTRUCTA;

#define MAKEINTATOM(i) ((LPCSTR)((ULONG_PTR)((WORD)(i))))

#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)
#define GWL_WNDPROC GWLP_WNDPROC
#define GWL_HINSTANCE GWLP_HINSTANCE
#define GWL_ID GWLP_ID
#define GWL_USERDATA GWLP_USERDATA

#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
#define GW_ENABLEDPOPUP 6

#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3

#define CWP_ALL 0x0000
#define CWP_SKIPINVISIBLE 0x0001
#define CWP_SKIPDISABLED 0x0002
#define CWP_SKIPTRANSPARENT 0x0004

// --- hit tests, activation, input ------------------------------------------------

#define HTERROR (-2)
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTSYSMENU 3
#define HTMENU 5
#define HTHSCROLL 6
#define HTVSCROLL 7
#define HTMINBUTTON 8
#define HTMAXBUTTON 9
#define HTLEFT 10
#define HTRIGHT 11
#define HTTOP 12
#define HTTOPLEFT 13
#define HTTOPRIGHT 14
#define HTBOTTOM 15
#define HTBOTTOMLEFT 16
#define HTBOTTOMRIGHT 17
#define HTBORDER 18
#define HTCLOSE 20

#define MA_ACTIVATE 1
#define MA_ACTIVATEANDEAT 2
#define MA_NOACTIVATE 3
#define MA_NOACTIVATEANDEAT 4

#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_F1 0x70
#define VK_F10 0x79
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5

#define QS_KEY 0x0001
#define QS_MOUSEMOVE 0x0002
#define QS_MOUSEBUTTON 0x0004
#define QS_POSTMESSAGE 0x0008
#define QS_TIMER 0x0010
#define QS_PAINT 0x0020
#define QS_SENDMESSAGE 0x0040
#define QS_HOTKEY 0x0080
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY)
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
#define QS_ALLINPUT (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY | QS_SENDMESSAGE)

// --- painting ----------------------------------------------------------------------

typedef struct tagPAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
} PAINTSTRUCT, *PPAINTSTRUCT, *LPPAINTSTRUCT;

#define LWA_COLORKEY 0x00000001
#define LWA_ALPHA 0x00000002

// --- cursors -------------------------------------------------------------------------

#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_IBEAM MAKEINTRESOURCEA(32513)
#define IDC_WAIT MAKEINTRESOURCEA(32514)
#define IDC_CROSS MAKEINTRESOURCEA(32515)
#define IDC_UPARROW MAKEINTRESOURCEA(32516)
#define IDC_SIZENWSE MAKEINTRESOURCEA(32642)
#define IDC_SIZENESW MAKEINTRESOURCEA(32643)
#define IDC_SIZEWE MAKEINTRESOURCEA(32644)
#define IDC_SIZENS MAKEINTRESOURCEA(32645)
#define IDC_SIZEALL MAKEINTRESOURCEA(32646)
#define IDC_NO MAKEINTRESOURCEA(32648)
#define IDC_HAND MAKEINTRESOURCEA(32649)
#define IDC_APPSTARTING MAKEINTRESOURCEA(32650)
#define IDC_HELP MAKEINTRESOURCEA(32651)

// --- the screen ------------------------------------------------------------------------

#define SM_XVIRTUALSCREEN 76
#define SM_YVIRTUALSCREEN 77
#define SPI_GETWORKAREA 0x0030
#define MONITOR_DEFAULTTONULL 0x00000000
#define MONITOR_DEFAULTTOPRIMARY 0x00000001
#define MONITOR_DEFAULTTONEAREST 0x00000002
#define MONITORINFOF_PRIMARY 0x00000001
#define CCHDEVICENAME 32

typedef struct tagMONITORINFO {
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
} MONITORINFO, *LPMONITORINFO;

typedef struct tagMONITORINFOEXA {
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
    CHAR szDevice[CCHDEVICENAME];
} MONITORINFOEXA, *LPMONITORINFOEXA;

extern "C" {

// Classes. Names compare without case; a class is registered once
// (ERROR_CLASS_ALREADY_EXISTS), and cannot be unregistered while windows of
// it exist (ERROR_CLASS_HAS_WINDOWS).
TORVANE_PLATFORM_API ATOM WINAPI RegisterClassA(const WNDCLASSA* lpWndClass);
TORVANE_PLATFORM_API ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* lpWndClass);
TORVANE_PLATFORM_API BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance);
TORVANE_PLATFORM_API BOOL WINAPI GetClassInfoA(HINSTANCE hInstance, LPCSTR lpClassName, LPWNDCLASSA lpWndClass);
TORVANE_PLATFORM_API int WINAPI GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount);

// Windows
TORVANE_PLATFORM_API HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName,
    DWORD dwStyle, int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
    LPVOID lpParam);
#define CreateWindowA(c, n, s, x, y, w, h, p, m, i, l) CreateWindowExA(0, c, n, s, x, y, w, h, p, m, i, l)
TORVANE_PLATFORM_API BOOL WINAPI DestroyWindow(HWND hWnd);
TORVANE_PLATFORM_API LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
TORVANE_PLATFORM_API LRESULT WINAPI CallWindowProcA(
    WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
TORVANE_PLATFORM_API LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex);
TORVANE_PLATFORM_API LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
TORVANE_PLATFORM_API LONG WINAPI GetWindowLongA(HWND hWnd, int nIndex);
TORVANE_PLATFORM_API LONG WINAPI SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong);
TORVANE_PLATFORM_API BOOL WINAPI IsWindow(HWND hWnd);
TORVANE_PLATFORM_API BOOL WINAPI IsWindowVisible(HWND hWnd);
TORVANE_PLATFORM_API BOOL WINAPI IsWindowEnabled(HWND hWnd);
TORVANE_PLATFORM_API BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable);
TORVANE_PLATFORM_API BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd);
TORVANE_PLATFORM_API HWND WINAPI GetParent(HWND hWnd);
TORVANE_PLATFORM_API HWND WINAPI GetWindow(HWND hWnd, UINT uCmd);
TORVANE_PLATFORM_API HWND WINAPI GetAncestor(HWND hwnd, UINT gaFlags);
TORVANE_PLATFORM_API HWND WINAPI GetDesktopWindow(void);
TORVANE_PLATFORM_API HWND WINAPI GetTopWindow(HWND hWnd);
TORVANE_PLATFORM_API DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);
TORVANE_PLATFORM_API BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString);
TORVANE_PLATFORM_API int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount);
TORVANE_PLATFORM_API int WINAPI GetWindowTextLengthA(HWND hWnd);
TORVANE_PLATFORM_API BOOL WINAPI EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam);
TORVANE_PLATFORM_API BOOL WINAPI EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam);
TORVANE_PLATFORM_API HWND WINAPI FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName);

// Messages (GetMessageA, PeekMessageA, PostQuitMessage and WaitMessage are
// declared with the thread queues in kernel.h).
TORVANE_PLATFORM_API LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
TORVANE_PLATFORM_API BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
TORVANE_PLATFORM_API BOOL WINAPI TranslateMessage(const MSG* lpMsg);
TORVANE_PLATFORM_API LRESULT WINAPI DispatchMessageA(const MSG* lpMsg);
TORVANE_PLATFORM_API DWORD WINAPI MsgWaitForMultipleObjects(
    DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds, DWORD dwWakeMask);
TORVANE_PLATFORM_API DWORD WINAPI GetMessagePos(void);
TORVANE_PLATFORM_API LONG WINAPI GetMessageTime(void);
TORVANE_PLATFORM_API BOOL WINAPI InSendMessage(void);

// Geometry and z-order
TORVANE_PLATFORM_API BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow);
TORVANE_PLATFORM_API BOOL WINAPI SetWindowPos(
    HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);
TORVANE_PLATFORM_API BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
TORVANE_PLATFORM_API BOOL WINAPI BringWindowToTop(HWND hWnd);
TORVANE_PLATFORM_API BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect);
TORVANE_PLATFORM_API BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect);
TORVANE_PLATFORM_API BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint);
TORVANE_PLATFORM_API BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint);
TORVANE_PLATFORM_API int WINAPI MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints);
TORVANE_PLATFORM_API HWND WINAPI WindowFromPoint(POINT Point);
TORVANE_PLATFORM_API HWND WINAPI ChildWindowFromPoint(HWND hWndParent, POINT Point);
TORVANE_PLATFORM_API HWND WINAPI ChildWindowFromPointEx(HWND hwnd, POINT pt, UINT flags);

// Painting. GetDC gives a DC on a window's client area and GetWindowDC on
// the whole window, drawing on the window's pixels and clipped to what of it
// is visible; GetDC(NULL) gives one on the whole screen as it shows now.
// ReleaseDC frees either.
TORVANE_PLATFORM_API HDC WINAPI GetDC(HWND hWnd);
TORVANE_PLATFORM_API HDC WINAPI GetWindowDC(HWND hWnd);
TORVANE_PLATFORM_API int WINAPI ReleaseDC(HWND hWnd, HDC hDC);
TORVANE_PLATFORM_API BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
TORVANE_PLATFORM_API BOOL WINAPI ValidateRect(HWND hWnd, const RECT* lpRect);
TORVANE_PLATFORM_API BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase);
TORVANE_PLATFORM_API BOOL WINAPI UpdateWindow(HWND hWnd);
TORVANE_PLATFORM_API HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint);
TORVANE_PLATFORM_API BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
TORVANE_PLATFORM_API int WINAPI SetWindowRgn(HWND hWnd, HRGN hRgn, BOOL bRedraw);
TORVANE_PLATFORM_API int WINAPI GetWindowRgn(HWND hWnd, HRGN hRgn);
TORVANE_PLATFORM_API BOOL WINAPI SetLayeredWindowAttributes(HWND hwnd, COLORREF crKey, BYTE bAlpha, DWORD dwFlags);
TORVANE_PLATFORM_API BOOL WINAPI GetLayeredWindowAttributes(
    HWND hwnd, COLORREF* pcrKey, BYTE* pbAlpha, DWORD* pdwFlags);

// Timers. A timer of a window replaces the window's timer of the same id;
// without a window a new id is made. The procedure, when given, is called
// by DispatchMessageA in place of the window's.
TORVANE_PLATFORM_API UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
TORVANE_PLATFORM_API BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent);

// Input, focus, activation and capture
TORVANE_PLATFORM_API BOOL WINAPI GetCursorPos(LPPOINT lpPoint);
TORVANE_PLATFORM_API BOOL WINAPI SetCursorPos(int X, int Y);
TORVANE_PLATFORM_API HWND WINAPI SetCapture(HWND hWnd);
TORVANE_PLATFORM_API BOOL WINAPI ReleaseCapture(void);
TORVANE_PLATFORM_API HWND WINAPI GetCapture(void);
TORVANE_PLATFORM_API HWND WINAPI SetFocus(HWND hWnd);
TORVANE_PLATFORM_API HWND WINAPI GetFocus(void);
TORVANE_PLATFORM_API HWND WINAPI SetActiveWindow(HWND hWnd);
TORVANE_PLATFORM_API HWND WINAPI GetActiveWindow(void);
TORVANE_PLATFORM_API HWND WINAPI GetForegroundWindow(void);
TORVANE_PLATFORM_API BOOL WINAPI SetForegroundWindow(HWND hWnd);
TORVANE_PLATFORM_API SHORT WINAPI GetKeyState(int nVirtKey);
TORVANE_PLATFORM_API SHORT WINAPI GetAsyncKeyState(int vKey);
TORVANE_PLATFORM_API UINT WINAPI GetDoubleClickTime(void);

// Cursors: the system cursors of LoadCursorA(NULL, IDC_...) are shared and
// live as long as the process.
TORVANE_PLATFORM_API HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName);
TORVANE_PLATFORM_API HCURSOR WINAPI SetCursor(HCURSOR hCursor);
TORVANE_PLATFORM_API HCURSOR WINAPI GetCursor(void);
TORVANE_PLATFORM_API int WINAPI ShowCursor(BOOL bShow);

// The screen: one monitor, the size of the display's screen, whose work area
// is all of it.
TORVANE_PLATFORM_API BOOL WINAPI SystemParametersInfoA(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni);
TORVANE_PLATFORM_API HMONITOR WINAPI MonitorFromPoint(POINT pt, DWORD dwFlags);
TORVANE_PLATFORM_API HMONITOR WINAPI MonitorFromWindow(HWND hwnd, DWORD dwFlags);
TORVANE_PLATFORM_API HMONITOR WINAPI MonitorFromRect(LPCRECT lprc, DWORD dwFlags);
TORVANE_PLATFORM_API BOOL WINAPI GetMonitorInfoA(HMONITOR hMonitor, LPMONITORINFO lpmi);

// Rectangle fills: hbr may name a system colour as (HBRUSH)(COLOR_xxx + 1).
TORVANE_PLATFORM_API int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr);

// --- icons ---------------------------------------------------------------------------------

// Icons keep their own copies of the bitmaps they are made from; GetIconInfo
// returns new copies (a monochrome mask and a 32-bit colour bitmap) that
// the caller deletes. An icon's hotspot is its centre (width / 2,
// height / 2). DrawIconEx draws with black and white for the mask whatever
// the DC's colours; a 32-bit colour bitmap with any non-zero alpha byte is
// blended through its alpha instead (straight alpha).
TORVANE_PLATFORM_API HICON WINAPI CreateIconIndirect(PICONINFO piconinfo);
TORVANE_PLATFORM_API BOOL WINAPI GetIconInfo(HICON hIcon, PICONINFO piconinfo);
TORVANE_PLATFORM_API HICON WINAPI CopyIcon(HICON hIcon);
TORVANE_PLATFORM_API BOOL WINAPI DestroyIcon(HICON hIcon);
TORVANE_PLATFORM_API BOOL WINAPI DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth,
    UINT istepIfAniCur, HBRUSH hbrFlickerFreeDraw, UINT diFlags);
TORVANE_PLATFORM_API BOOL WINAPI DrawIcon(HDC hDC, int X, int Y, HICON hIcon);

// --- system colours and metrics -------------------------------------------------------------

// The defaults of a current Windows desktop; SM_CXSCREEN and SM_CYSCREEN
// follow the screen surface.
TORVANE_PLATFORM_API int WINAPI GetSystemMetrics(int nIndex);
TORVANE_PLATFORM_API DWORD WINAPI GetSysColor(int nIndex);
// A stock brush of the colour (never deleted).
TORVANE_PLATFORM_API HBRUSH WINAPI GetSysColorBrush(int nIndex);

} // extern "C"
