// Contract of the kernel area: modules that LoadLibraryA hands out besides
// the process's shared objects (built-in system modules, image files opened
// by a loader an area registers).
// Nothing outside platform/ includes this header.
#pragma once

#include <stddef.h>

#include <memory>
#include <string>

#include <torvane/platform.h>

namespace torvane::platform
{

// A module that LoadLibraryA/LoadLibraryExA hands out and that is not a shared
// object of the process: one of the platform's built-in system modules, or a
// module file opened by a loader that an area registers (image files).
class LibraryModule
{
public:
    virtual ~LibraryModule() = default;
    // An export by name, or by ordinal when the upper bits of lpProcName are
    // 0; null when there is none.
    virtual FARPROC Export(LPCSTR lpProcName) = 0;
    // The module's full path in the library's path form.
    virtual std::string FileName() const = 0;
};

struct BuiltinExport {
    const char* name;
    FARPROC proc;
};
// Declares a built-in system module (file name such as "NetApi32.dll") and
// its exports; areas call it from a static initialiser. The table must live
// as long as the process.
void RegisterBuiltinModule(const char* fileName, const BuiltinExport* exports, size_t count);

// A loader for module files: given the host path of an existing file, its
// path in the library's form and the LoadLibraryExA flags, it returns the
// opened module, or null when the file is not of its kind.
using ModuleLoader
    = std::unique_ptr<LibraryModule> (*)(const std::string& nativePath, const std::string& windowsPath, DWORD flags);
// Loaders are asked in the order they were registered.
void RegisterModuleLoader(ModuleLoader loader);

// The module behind a handle from LoadLibraryA/LoadLibraryExA, or null. The
// pointer stays valid until the module's last FreeLibrary.
LibraryModule* FindLibraryModule(HMODULE module);
// A loaded library module by file name (as GetModuleHandleA compares it).
HMODULE FindLibraryModuleByName(const std::string& name);

// The host path of a shared object of the process (or of the program, with
// isProgram set) given its handle; false when the handle names none.
bool SharedObjectPath(HMODULE module, std::string& path, bool& isProgram);

} // namespace torvane::platform
