// The application object.
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>

#include <torvane/platform.h>

namespace
{

std::atomic<CWinApp*> g_app { nullptr };

// The program's file name without folder and extension.
std::string ProgramTitle()
{
    char path[MAX_PATH * 4];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path)
        return std::string();
    std::string name = path;
    size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

} // namespace

CWinApp::CWinApp(LPCSTR lpszAppName)
    : m_hInstance(GetModuleHandleA(nullptr))
    , m_pszAppName(nullptr)
    , m_pszExeName(nullptr)
{
    std::string title = ProgramTitle();
    m_pszExeName = strdup(title.c_str());
    m_pszAppName = strdup(lpszAppName ? lpszAppName : title.c_str());
    // The first application object is the process's, as MFC allows one.
    CWinApp* none = nullptr;
    g_app.compare_exchange_strong(none, this);
}

CWinApp::~CWinApp()
{
    CWinApp* self = this;
    g_app.compare_exchange_strong(self, nullptr);
    free(const_cast<char*>(m_pszAppName));
    free(const_cast<char*>(m_pszExeName));
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

int CWinApp::ExitInstance()
{
    return 0;
}

CWinApp* AfxGetApp()
{
    return g_app.load();
}

LPCSTR AfxGetAppName()
{
    if (CWinApp* app = g_app.load())
        return app->m_pszAppName;
    // Kept for the life of the process, as an application's name would be.
    static const std::string* title = new std::string(ProgramTitle());
    return title->c_str();
}

HINSTANCE AfxGetInstanceHandle()
{
    if (CWinApp* app = g_app.load())
        return app->m_hInstance;
    return GetModuleHandleA(nullptr);
}
