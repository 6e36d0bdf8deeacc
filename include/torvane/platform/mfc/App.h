// MFC's application object: the one CWinApp of the host program.
//
// A host declares its application object once (`CMyApp theApp;`); the
// constructor makes it the process's application, which AfxGetApp returns.
// Off Windows there is no WinMain to hand the instance over, so the
// constructor takes the host program's module itself.
#pragma once

#include <torvane/platform/mfc/Object.h>
#include <torvane/platform/win32/types.h>

class TORVANE_PLATFORM_API CWinApp : public CObject
{
public:
    // The application's name, or null for the program's file name without
    // its extension.
    explicit CWinApp(LPCSTR lpszAppName = nullptr);
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance();
    virtual int ExitInstance();

    HINSTANCE m_hInstance; // the host program's module
    LPCSTR m_pszAppName; // the application's name
    LPCSTR m_pszExeName; // the program's file name without folder and extension
};

// The application object, or null when the host has none.
TORVANE_PLATFORM_API CWinApp* AfxGetApp();
// The application's name; without an application object, the program's
// file name without its extension.
TORVANE_PLATFORM_API LPCSTR AfxGetAppName();
// The application's module; without an application object, the program's.
TORVANE_PLATFORM_API HINSTANCE AfxGetInstanceHandle();
