// MFC's extension-library registration and the application's chain of
// resource modules.
//
// An extension library records its module in an AFX_EXTENSION_MODULE and
// adds a CDynLinkLibrary for it to the process's MFC state; resources are
// then searched in the application first and in every registered library in
// the order they joined.
#pragma once

#include <torvane/platform/win32/types.h>

struct AFX_EXTENSION_MODULE {
    BOOL bInitialized;
    HMODULE hModule;
    HMODULE hResource;
};

class TORVANE_PLATFORM_API CDynLinkLibrary
{
public:
    // Joins the MFC state: appended to the chain of resource modules.
    explicit CDynLinkLibrary(AFX_EXTENSION_MODULE& state, BOOL bSystem = FALSE);
    CDynLinkLibrary(HINSTANCE hModule, HINSTANCE hResource);
    virtual ~CDynLinkLibrary();
    CDynLinkLibrary(const CDynLinkLibrary&) = delete;
    CDynLinkLibrary& operator=(const CDynLinkLibrary&) = delete;

    HMODULE m_hModule;
    HMODULE m_hResource;
    BOOL m_bSystem;
    CDynLinkLibrary* m_pNextDLL;
};

extern "C" {
// Records the module; FALSE when hModule is null. A second call for an
// initialised record succeeds without change.
TORVANE_PLATFORM_API BOOL AfxInitExtensionModule(AFX_EXTENSION_MODULE& state, HMODULE hModule);
// Leaves the MFC state: every CDynLinkLibrary of the module is destroyed.
TORVANE_PLATFORM_API void AfxTermExtensionModule(AFX_EXTENSION_MODULE& state, BOOL bAll = FALSE);
}

// The registered libraries, oldest first (null when none); for resource
// searches and for tests of the registration.
TORVANE_PLATFORM_API CDynLinkLibrary* AfxGetFirstDynLinkLibrary();
