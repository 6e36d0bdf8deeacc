// LoadLibraryA and friends: built-in system modules, module files opened by
// the loaders that areas register, and symbols of the process's own shared
// objects.
#include <ctype.h>
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Internal.h"
#include "shared/Trace.h"

TORVANE_TRACE_CHANNEL(module);

namespace torvane::platform
{

namespace
{

struct Builtin {
    std::string fileName;
    const BuiltinExport* exports;
    size_t count;
};

class BuiltinModule : public LibraryModule
{
public:
    explicit BuiltinModule(const Builtin& builtin)
        : m_builtin(builtin)
    {
    }

    FARPROC Export(LPCSTR lpProcName) override
    {
        if (reinterpret_cast<uintptr_t>(lpProcName) <= 0xFFFF)
            return nullptr; // built-in modules export by name only
        for (size_t i = 0; i < m_builtin.count; ++i)
            if (strcmp(m_builtin.exports[i].name, lpProcName) == 0)
                return m_builtin.exports[i].proc;
        return nullptr;
    }

    std::string FileName() const override { return "C:\\Windows\\System32\\" + m_builtin.fileName; }

private:
    Builtin m_builtin;
};

struct Loaded {
    std::string key; // "builtin:<lower-case name>" or the file's real host path
    std::string fileName; // file name only, for GetModuleHandleA
    std::unique_ptr<LibraryModule> module;
    int loads = 1;
};

struct Registry {
    std::mutex mutex;
    std::vector<Builtin> builtins;
    std::vector<ModuleLoader> loaders;
    std::map<HMODULE, std::unique_ptr<Loaded>> loaded;
};

// Built on first use: areas register from static initialisers, whose order
// across the platform's libraries is not defined. Never destroyed, so that
// modules freed during exit still find it.
Registry& TheRegistry()
{
    static Registry* registry = new Registry;
    return *registry;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// Whether a name in host form has a folder: a drive became one there.
bool HasFolder(const std::string& native)
{
    return native.find('/') != std::string::npos;
}

// The file name as the loader looks it up: ".dll" when it has no extension,
// none when it ends in a dot. Takes the host form, where every separator is a
// real one.
std::string WithDefaultExtension(std::string name)
{
    size_t start = name.rfind('/');
    start = start == std::string::npos ? 0 : start + 1;
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    else if (name.find('.', start) == std::string::npos)
        name += ".dll";
    return name;
}

std::string FileNameOf(const std::string& native)
{
    size_t slash = native.rfind('/');
    return slash == std::string::npos ? native : native.substr(slash + 1);
}

bool IsFile(const std::string& native)
{
    struct stat st;
    return stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The folders searched for a module named without a folder: the program's,
// then the current one.
std::vector<std::string> SearchFolders()
{
    std::vector<std::string> folders;
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length > 0) {
        std::string exe(buffer, static_cast<size_t>(length));
        folders.push_back(exe.substr(0, exe.rfind('/') + 1));
    }
    if (getcwd(buffer, sizeof buffer))
        folders.push_back(std::string(buffer) + "/");
    return folders;
}

HMODULE AddLoaded(Registry& registry, std::unique_ptr<Loaded> entry)
{
    HMODULE handle = reinterpret_cast<HMODULE>(entry.get());
    registry.loaded.emplace(handle, std::move(entry));
    return handle;
}

HMODULE FindLoadedByKey(Registry& registry, const std::string& key)
{
    for (auto& [handle, entry] : registry.loaded)
        if (entry->key == key) {
            ++entry->loads;
            return handle;
        }
    return nullptr;
}

} // namespace

void RegisterBuiltinModule(const char* fileName, const BuiltinExport* exports, size_t count)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.builtins.push_back(Builtin { fileName, exports, count });
}

void RegisterModuleLoader(ModuleLoader loader)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.loaders.push_back(loader);
}

LibraryModule* FindLibraryModule(HMODULE module)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.loaded.find(module);
    return it == registry.loaded.end() ? nullptr : it->second->module.get();
}

HMODULE FindLibraryModuleByName(const std::string& name)
{
    // The loaded modules' names are kept in the host's encoding.
    std::string native;
    if (!NativePath(name.c_str(), native))
        return nullptr;
    std::string wanted = Lower(FileNameOf(WithDefaultExtension(native)));
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (auto& [handle, entry] : registry.loaded)
        if (Lower(entry->fileName) == wanted)
            return handle;
    return nullptr;
}

} // namespace torvane::platform

using namespace torvane::platform;

extern "C" {

HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName)
{
    return LoadLibraryExA(lpLibFileName, nullptr, 0);
}

HMODULE WINAPI LoadLibraryExA(LPCSTR lpLibFileName, HANDLE hFile, DWORD dwFlags)
{
    if (!lpLibFileName || !*lpLibFileName || hFile) {
        TORVANE_WARN("name %s, file %p refused", lpLibFileName ? lpLibFileName : "(null)", hFile);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A bare name is looked for on the disk too, so it is converted like a
    // path; converted first, so that only real separators separate.
    std::string name;
    if (!NativePath(lpLibFileName, name))
        return nullptr;
    name = WithDefaultExtension(name);
    Registry& registry = TheRegistry();
    std::unique_lock<std::mutex> lock(registry.mutex);

    // Candidate files: the path as given, or the name in each search folder.
    std::vector<std::string> candidates;
    if (HasFolder(name)) {
        candidates.push_back(name);
    } else {
        std::string wanted = Lower(name);
        for (const Builtin& builtin : registry.builtins) {
            if (Lower(builtin.fileName) != wanted)
                continue;
            std::string key = "builtin:" + wanted;
            if (HMODULE handle = FindLoadedByKey(registry, key))
                return handle;
            auto entry = std::make_unique<Loaded>();
            entry->key = key;
            entry->fileName = builtin.fileName;
            entry->module = std::make_unique<BuiltinModule>(builtin);
            return AddLoaded(registry, std::move(entry));
        }
        for (const std::string& folder : SearchFolders())
            candidates.push_back(folder + name);
    }

    for (const std::string& candidate : candidates) {
        if (!IsFile(candidate))
            continue;
        char resolved[PATH_MAX];
        std::string key = realpath(candidate.c_str(), resolved) ? std::string(resolved) : candidate;
        if (HMODULE handle = FindLoadedByKey(registry, key))
            return handle;
        std::vector<ModuleLoader> loaders = registry.loaders;
        std::string windowsPath = WindowsPath(key);
        // A loader reads the file: do not hold up other loads meanwhile.
        lock.unlock();
        std::unique_ptr<LibraryModule> module;
        for (ModuleLoader loader : loaders)
            if ((module = loader(key, windowsPath, dwFlags)))
                break;
        lock.lock();
        if (!module) {
            // A PE file opens only as data (its code never runs).
            TORVANE_WARN("%s: nothing loads it with flags %#lx", key.c_str(), static_cast<unsigned long>(dwFlags));
            SetLastError(ERROR_BAD_EXE_FORMAT);
            return nullptr;
        }
        if (HMODULE handle = FindLoadedByKey(registry, key))
            return handle; // another thread loaded it meanwhile; ours is dropped
        auto entry = std::make_unique<Loaded>();
        entry->key = key;
        entry->fileName = FileNameOf(key);
        entry->module = std::move(module);
        return AddLoaded(registry, std::move(entry));
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule)
{
    Registry& registry = TheRegistry();
    std::unique_ptr<Loaded> unloaded;
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto it = registry.loaded.find(hLibModule);
        if (it != registry.loaded.end()) {
            if (--it->second->loads == 0) {
                unloaded = std::move(it->second);
                registry.loaded.erase(it);
            }
            return TRUE;
        }
    }
    // Shared objects of the process stay loaded for its lifetime.
    std::string path;
    bool isProgram = false;
    if (hLibModule && SharedObjectPath(hLibModule, path, isProgram)) {
        TORVANE_TRACE("%s stays loaded", isProgram ? "the program" : path.c_str());
        return TRUE;
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName)
{
    if (LibraryModule* module = FindLibraryModule(hModule)) {
        if (FARPROC proc = module->Export(lpProcName))
            return proc;
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    std::string path;
    bool isProgram = false;
    if (!hModule || !SharedObjectPath(hModule, path, isProgram)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    void* symbol = nullptr;
    if (reinterpret_cast<uintptr_t>(lpProcName) <= 0xFFFF)
        TORVANE_FIXME("ordinal %u: %s exports by name only",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(lpProcName)), isProgram ? "the program" : path.c_str());
    if (reinterpret_cast<uintptr_t>(lpProcName) > 0xFFFF) {
        // RTLD_NOLOAD: only a look-up in what is loaded already.
        if (void* object = dlopen(isProgram ? nullptr : path.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
            symbol = dlsym(object, lpProcName);
            dlclose(object);
        }
        // dlsym also searches what the object depends on; Windows looks in
        // the module's own exports only.
        HMODULE owner = nullptr;
        if (symbol
            && (!GetModuleHandleExA(
                    GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                    static_cast<LPCSTR>(symbol), &owner)
                || owner != hModule))
            symbol = nullptr;
    }
    if (!symbol) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

} // extern "C"
