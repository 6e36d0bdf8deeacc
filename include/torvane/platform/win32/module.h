// Modules: the host program and the shared objects loaded into the process.
// A module handle is the base address its image is loaded at, as on Windows.
#pragma once

#include <torvane/platform/win32/types.h>

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004

#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020
#define LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE 0x00000040

// Windows declares FARPROC as returning INT_PTR; the form without result or
// parameters is the one that converts to any function pointer type without a
// warning, which is all a FARPROC is used for.
typedef void(WINAPI* FARPROC)(void);

extern "C" {

// lpModuleName null: the host program. Otherwise the loaded module whose
// file name (with or without folder) matches, compared without case.
TORVANE_PLATFORM_API HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName);
TORVANE_PLATFORM_API BOOL WINAPI GetModuleHandleExA(DWORD dwFlags, LPCSTR lpModuleName, HMODULE* phModule);
// The module's full path in the library's path form ("C:\usr\bin\host", see
// the path mapping). Truncates to nSize - 1 characters and reports
// ERROR_INSUFFICIENT_BUFFER as the system does; returns the length written.
TORVANE_PLATFORM_API DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);

// Loading modules by name. A name without a folder is first looked for among
// the platform's built-in system modules ("NetApi32.dll", ...), compared
// without case, ".dll" implied when the name has no extension; then in the
// program's folder and the current folder. Module files are opened by the
// loaders the platform has for their kind. Loading a module that is loaded
// already returns its handle and counts one more load; FreeLibrary undoes one
// load and unloads the module with the last. A module that cannot be found
// fails with ERROR_MOD_NOT_FOUND, a file of no known kind with
// ERROR_BAD_EXE_FORMAT.
TORVANE_PLATFORM_API HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName);
TORVANE_PLATFORM_API HMODULE WINAPI LoadLibraryExA(LPCSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
TORVANE_PLATFORM_API BOOL WINAPI FreeLibrary(HMODULE hLibModule);
// An exported function of a loaded module, or of the host program or a shared
// object of the process; null with ERROR_PROC_NOT_FOUND when it has none of
// that name, ERROR_MOD_NOT_FOUND for a handle that names no module.
TORVANE_PLATFORM_API FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);

typedef BOOL(WINAPI* TORVANE_DLLMAIN)(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved);
// The loader's side of a shared library's entry point: calls the entry with
// DLL_PROCESS_ATTACH for the module that contains pAddressInModule. When the
// entry returns FALSE the load fails: the process ends as a Windows process
// does whose start-up library failed to initialise.
TORVANE_PLATFORM_API void torvane_dll_attach(TORVANE_DLLMAIN pEntry, const void* pAddressInModule);
TORVANE_PLATFORM_API void torvane_dll_detach(TORVANE_DLLMAIN pEntry, const void* pAddressInModule);

} // extern "C"

#if !defined(_WIN32)
// Declares `fn` (a DllMain) as the entry point of the shared library this
// appears in: it runs at load and unload.
#define TORVANE_DLL_ENTRY_POINT(fn)                                                                                    \
    __attribute__((constructor)) static void torvane_module_load()                                                     \
    {                                                                                                                  \
        torvane_dll_attach(&fn, reinterpret_cast<const void*>(&torvane_module_load));                                  \
    }                                                                                                                  \
    __attribute__((destructor)) static void torvane_module_unload()                                                    \
    {                                                                                                                  \
        torvane_dll_detach(&fn, reinterpret_cast<const void*>(&torvane_module_unload));                                \
    }
#else
#define TORVANE_DLL_ENTRY_POINT(fn)
#endif
