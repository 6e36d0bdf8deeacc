// Modules of the process: the host program and its shared objects.
#include <dlfcn.h>
#include <link.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>

#include "Internal.h"
#include "shared/Trace.h"

// Answers the Win32 module queries for the host program and its shared objects by walking the
// dynamic linker's list with dl_iterate_phdr. FindModule visits each object, treating the first as
// the program, gives it a base from ImageBase and a path, and stops at the first one a predicate
// accepts; that base is the HMODULE. Modules in the library registry are tried first by name or
// handle, and only otherwise is the process's list searched. The DLL attach and detach hooks find
// their own module from an address inside it and call its entry point.
TORVANE_TRACE_CHANNEL(module);

namespace torvane::platform
{

namespace
{

struct ModuleInfo {
    uintptr_t base = 0;
    std::string path;
};

// The load address of the lowest segment: what Windows calls the module's
// base and uses as its handle.
uintptr_t ImageBase(const dl_phdr_info* info)
{
    // A PIE object with dlpi_addr 0x7f0000000000 and lowest PT_LOAD at 0 has base 0x7f0000000000;
    // a non-PIE program with dlpi_addr 0 and lowest segment at 0x400000 has base 0x400000. Without
    // a PT_LOAD the base is dlpi_addr.
    uintptr_t lowest = UINTPTR_MAX;
    for (int i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_vaddr < lowest)
            lowest = info->dlpi_phdr[i].p_vaddr;
    return info->dlpi_addr + (lowest == UINTPTR_MAX ? 0 : lowest);
}

std::string ExecutablePath()
{
    char buffer[4096];
    // readlink writes no terminator, so the string is built from the length; a failure gives an
    // empty path.
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return std::string();
    return std::string(buffer, static_cast<size_t>(length));
}

template <typename Match> bool FindModule(Match match, ModuleInfo& found)
{
    // The callback takes no captures, so the predicate and the result reach it through this struct
    // passed as data.
    struct Search {
        Match* match;
        ModuleInfo* found;
        bool first = true;
        bool ok = false;
    } search { &match, &found };
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) -> int {
            auto* s = static_cast<Search*>(data);
            ModuleInfo module;
            module.base = ImageBase(info);
            // The program's dlpi_name is usually empty, so its path comes from /proc/self/exe
            // instead.
            module.path = s->first ? ExecutablePath() : std::string(info->dlpi_name ? info->dlpi_name : "");
            bool isProgram = s->first;
            s->first = false;
            // Unnamed objects other than the program are skipped and can never match.
            if (module.path.empty() && !isProgram)
                return 0;
            if ((*s->match)(module, isProgram, info)) {
                *s->found = module;
                s->ok = true;
                // Returning nonzero stops dl_iterate_phdr at the match.
                return 1;
            }
            return 0;
        },
        &search);
    return search.ok;
}

bool ContainsAddress(const dl_phdr_info* info, uintptr_t address)
{
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        // Half-open range over p_memsz, so an address in the zero-filled tail of a segment counts.
        if (address >= start && address < start + ph.p_memsz)
            return true;
    }
    return false;
}

} // namespace

bool SharedObjectPath(HMODULE module, std::string& path, bool& isProgram)
{
    ModuleInfo found;
    bool program = false;
    if (!FindModule(
            [&](const ModuleInfo& m, bool first, const dl_phdr_info*) {
                program = first;
                // Only the exact base matches, not an address elsewhere inside the module; program
                // ends as the flag of the matched object because the walk stops there.
                return m.base == reinterpret_cast<uintptr_t>(module);
            },
            found))
        return false;
    path = found.path;
    isProgram = program;
    return true;
}

} // namespace torvane::platform

using namespace torvane::platform;

extern "C" {

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName)
{
    ModuleInfo module;
    bool ok = false;
    if (!lpModuleName) {
        ok = FindModule([](const ModuleInfo&, bool isProgram, const dl_phdr_info*) { return isProgram; }, module);
    } else {
        // No default extension is added in the search below, unlike the registry lookup.
        if (HMODULE library = FindLibraryModuleByName(lpModuleName))
            return library;
        std::string wanted;
        if (!NativePath(lpModuleName, wanted)) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        // With a folder the whole path is compared, otherwise only the last component,
        // case-insensitively: "LIBFOO.SO" matches "/usr/lib/libfoo.so".
        bool hasFolder = wanted.find('/') != std::string::npos;
        ok = FindModule(
            [&](const ModuleInfo& m, bool, const dl_phdr_info*) {
                std::string name = m.path;
                if (!hasFolder) {
                    size_t slash = name.rfind('/');
                    if (slash != std::string::npos)
                        name = name.substr(slash + 1);
                }
                return strcasecmp(name.c_str(), wanted.c_str()) == 0;
            },
            module);
    }
    if (!ok) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HMODULE>(module.base);
}

BOOL WINAPI GetModuleHandleExA(DWORD dwFlags, LPCSTR lpModuleName, HMODULE* phModule)
{
    if (!phModule) {
        TORVANE_WARN("no place for the module of %s",
            dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS ? "an address" : "a name");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *phModule = nullptr;
    if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
        // With this flag the name argument is an address; other flag bits are not consulted.
        auto address = reinterpret_cast<uintptr_t>(lpModuleName);
        ModuleInfo module;
        if (!FindModule(
                [&](const ModuleInfo&, bool, const dl_phdr_info* info) { return ContainsAddress(info, address); },
                module)) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return FALSE;
        }
        *phModule = reinterpret_cast<HMODULE>(module.base);
        return TRUE;
    }
    *phModule = GetModuleHandleA(lpModuleName);
    return *phModule ? TRUE : FALSE;
}

DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize)
{
    ModuleInfo module;
    bool ok;
    std::string windows;
    // A registry module supplies its own Windows-form name; otherwise null means the program and
    // any other handle must equal a base.
    if (LibraryModule* library = hModule ? FindLibraryModule(hModule) : nullptr) {
        windows = library->FileName();
        ok = true;
    } else if (!hModule)
        ok = FindModule([](const ModuleInfo&, bool isProgram, const dl_phdr_info*) { return isProgram; }, module);
    else
        ok = FindModule([&](const ModuleInfo& m, bool,
                            const dl_phdr_info*) { return m.base == reinterpret_cast<uintptr_t>(hModule); },
            module);
    if (!ok) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    // The module is looked up before the buffer is checked, so an unknown module reports
    // ERROR_MOD_NOT_FOUND first.
    if (!lpFilename || nSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (windows.empty()) {
        char resolved[4096];
        // Links are resolved before the host path is turned into a Windows one; on failure the
        // path is used as found.
        std::string path = realpath(module.path.c_str(), resolved) ? std::string(resolved) : module.path;
        windows = WindowsPath(path);
    }
    // With nSize 8 and a ten-character name, seven characters and a NUL are written and 8 is
    // returned.
    if (windows.size() >= nSize) {
        memcpy(lpFilename, windows.data(), nSize - 1);
        lpFilename[nSize - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    memcpy(lpFilename, windows.c_str(), windows.size() + 1);
    SetLastError(ERROR_SUCCESS);
    // The length excludes the terminator.
    return static_cast<DWORD>(windows.size());
}

void torvane_dll_attach(TORVANE_DLLMAIN pEntry, const void* pAddressInModule)
{
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        static_cast<LPCSTR>(pAddressInModule), &module);
    // A FALSE from DLL_PROCESS_ATTACH ends the process; _exit skips atexit handlers and static
    // destructors.
    if (!pEntry(reinterpret_cast<HINSTANCE>(module), DLL_PROCESS_ATTACH, nullptr)) {
        static const char message[]
            = "The application was unable to start correctly (0xc0000142): a library failed to initialise.\n";
        ssize_t ignored = write(2, message, sizeof message - 1);
        (void)ignored;
        _exit(127);
    }
}

void torvane_dll_detach(TORVANE_DLLMAIN pEntry, const void* pAddressInModule)
{
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        static_cast<LPCSTR>(pAddressInModule), &module);
    // The result of DLL_PROCESS_DETACH is not consulted.
    pEntry(reinterpret_cast<HINSTANCE>(module), DLL_PROCESS_DETACH, nullptr);
}

} // extern "C"
