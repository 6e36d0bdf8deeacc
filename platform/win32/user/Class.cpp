// Window classes: registration, lookup by name or atom, and their records.
#include <strings.h>

#include <map>

#include "Internal.h"
#include "shared/Trace.h"

TORVANE_TRACE_CHANNEL(user);

namespace torvane::platform::user
{

namespace
{

// Every registered class and the next atom to hand out. The callers shown take UserMutex before
// they read or change it.
struct Classes {
    std::vector<std::shared_ptr<WindowClass>> list;
    // Each registration takes the next value, and an unregistered class's atom is not handed out
    // again.
    ATOM nextAtom = 0xC000; // registered atoms start here, as on Windows
};

Classes& TheClasses()
{
    // Made on first use and never deleted, so the list is still there for code that runs during
    // static destruction.
    static auto* classes = new Classes;
    return *classes;
}

bool IsAtom(LPCSTR name)
{
    // A pointer whose value fits in the low 16 bits is an integer atom, not a string. For example,
    // (LPCSTR)0xC001 stands for atom 0xC001.
    return (reinterpret_cast<ULONG_PTR>(name) >> 16) == 0;
}

ATOM Register(const WNDCLASSEXA& wc)
{
    // Classes are registered only under a non-empty string name. Negative extra sizes and more
    // than 40000 window extra bytes are refused.
    if (!wc.lpszClassName || (!IsAtom(wc.lpszClassName) && !*wc.lpszClassName) || IsAtom(wc.lpszClassName)
        || wc.cbClsExtra < 0 || wc.cbWndExtra < 0 || wc.cbWndExtra > 40000) {
        // The name is used only for the trace, so an atom value is never dereferenced as a string.
        const char* name = !wc.lpszClassName ? "" : IsAtom(wc.lpszClassName) ? "(atom)" : wc.lpszClassName;
        TORVANE_WARN("class \"%s\" with %d and %d extra bytes refused", name, wc.cbClsExtra, wc.cbWndExtra);
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    try {
        Lock lock(UserMutex());
        // FindClass ignores ASCII case, so "Button" and "BUTTON" clash as duplicates.
        if (FindClass(wc.lpszClassName)) {
            SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return 0;
        }
        auto cls = std::make_shared<WindowClass>();
        cls->name = wc.lpszClassName;
        cls->style = wc.style;
        cls->proc = wc.lpfnWndProc;
        cls->clsExtra = wc.cbClsExtra;
        cls->wndExtra = wc.cbWndExtra;
        cls->instance = wc.hInstance;
        cls->icon = wc.hIcon;
        cls->iconSmall = wc.hIconSm;
        cls->cursor = wc.hCursor;
        cls->background = wc.hbrBackground;
        // Only a string menu name is kept. An integer menu id is dropped, and GetClassInfoA then
        // reports a null menu name.
        if (wc.lpszMenuName && !IsAtom(wc.lpszMenuName))
            cls->menuName = wc.lpszMenuName;
        Classes& classes = TheClasses();
        cls->atom = classes.nextAtom++;
        classes.list.push_back(cls);
        return cls->atom;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

} // namespace

// Searches the list in order and returns the first match. Atoms compare by value and strings
// ignoring ASCII case. Every caller shown holds UserMutex. The shared_ptr keeps a record alive for
// its holder even after UnregisterClassA erases it.
std::shared_ptr<WindowClass> FindClass(LPCSTR name)
{
    if (!name)
        return nullptr;
    for (const auto& cls : TheClasses().list) {
        if (IsAtom(name) ? cls->atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name))
                         : strcasecmp(cls->name.c_str(), name) == 0)
            return cls;
    }
    return nullptr;
}

} // namespace torvane::platform::user

using namespace torvane::platform;
using namespace torvane::platform::user;

extern "C" {

ATOM WINAPI RegisterClassA(const WNDCLASSA* lpWndClass)
{
    if (!lpWndClass) {
        TORVANE_WARN("no WNDCLASSA");
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // hIconSm stays null from the value-initialisation, since WNDCLASSA has no small icon.
    WNDCLASSEXA wc {};
    wc.cbSize = sizeof wc;
    wc.style = lpWndClass->style;
    wc.lpfnWndProc = lpWndClass->lpfnWndProc;
    wc.cbClsExtra = lpWndClass->cbClsExtra;
    wc.cbWndExtra = lpWndClass->cbWndExtra;
    wc.hInstance = lpWndClass->hInstance;
    wc.hIcon = lpWndClass->hIcon;
    wc.hCursor = lpWndClass->hCursor;
    wc.hbrBackground = lpWndClass->hbrBackground;
    wc.lpszMenuName = lpWndClass->lpszMenuName;
    wc.lpszClassName = lpWndClass->lpszClassName;
    return Register(wc);
}

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* lpWndClass)
{
    // cbSize must equal the structure's size exactly; any other size is refused.
    if (!lpWndClass || lpWndClass->cbSize != sizeof(WNDCLASSEXA)) {
        TORVANE_WARN("WNDCLASSEXA of %u bytes refused", lpWndClass ? lpWndClass->cbSize : 0u);
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return Register(*lpWndClass);
}

// The instance is ignored: classes are matched by name or atom alone.
BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE)
{
    Lock lock(UserMutex());
    auto cls = FindClass(lpClassName);
    if (!cls) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (cls->windows > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    auto& list = TheClasses().list;
    // Erases by identity. The cls copy keeps the record alive until this function returns.
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it == cls) {
            list.erase(it);
            break;
        }
    }
    return TRUE;
}

BOOL WINAPI GetClassInfoA(HINSTANCE, LPCSTR lpClassName, LPWNDCLASSA lpWndClass)
{
    if (!lpWndClass) {
        TORVANE_WARN("no WNDCLASSA");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Lock lock(UserMutex());
    auto cls = FindClass(lpClassName);
    if (!cls) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    lpWndClass->style = cls->style;
    lpWndClass->lpfnWndProc = cls->proc;
    lpWndClass->cbClsExtra = cls->clsExtra;
    lpWndClass->cbWndExtra = cls->wndExtra;
    lpWndClass->hInstance = cls->instance;
    lpWndClass->hIcon = cls->icon;
    lpWndClass->hCursor = cls->cursor;
    lpWndClass->hbrBackground = cls->background;
    // Points into the class record, so it stays valid only while that record exists.
    lpWndClass->lpszMenuName = cls->menuName.empty() ? nullptr : cls->menuName.c_str();
    // Gives back the caller's own pointer or atom, not the stored name.
    lpWndClass->lpszClassName = lpClassName;
    return TRUE;
}

int WINAPI GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount)
{
    Lock lock(UserMutex());
    Window* window = LookupWindow(hWnd);
    if (!window)
        return 0;
    if (!lpClassName || nMaxCount <= 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const std::string& name = window->cls->name;
    // Leaves room for the terminator. With nMaxCount 4 and the name "Button", n is 3, the buffer
    // gets "But" and 3 is returned.
    size_t n = name.size() < static_cast<size_t>(nMaxCount - 1) ? name.size() : static_cast<size_t>(nMaxCount - 1);
    name.copy(lpClassName, n);
    lpClassName[n] = '\0';
    return static_cast<int>(n);
}

} // extern "C"
