// The library's entry point: joins the host's MFC state as an extension
// library at load and leaves it at unload.
#include <torvane/platform.h>

namespace
{

AFX_EXTENSION_MODULE g_extensionModule = { FALSE, nullptr, nullptr };

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID)
{
    if (dwReason == DLL_PROCESS_ATTACH) {
        if (!AfxInitExtensionModule(g_extensionModule, hInstance))
            return FALSE;
        // Owned by the MFC state from here on; AfxTermExtensionModule
        // destroys it.
        new CDynLinkLibrary(g_extensionModule);
    } else if (dwReason == DLL_PROCESS_DETACH) {
        AfxTermExtensionModule(g_extensionModule);
    }
    return TRUE;
}

} // namespace

TORVANE_DLL_ENTRY_POINT(DllMain)
