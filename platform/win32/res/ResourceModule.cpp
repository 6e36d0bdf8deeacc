// Windows PE files as modules: LoadLibraryExA opens them as data files (or
// image resources) through the loader registered here, and the resource
// functions find and load their resources.
#include <deque>
#include <mutex>

#include "PeFile.h"
#include "shared/Trace.h"

TORVANE_TRACE_CHANNEL(res);

namespace torvane::platform::res
{

namespace
{

// One resource found in a module: its place in the file and, once loaded,
// its bytes. An HRSRC points at one of these; they live as long as the
// module, so pointers handed out stay valid until FreeLibrary.
struct FoundResource {
    ResourceLocation where;
    std::vector<BYTE> bytes;
    bool loaded = false;
};

class PeModule final : public LibraryModule
{
public:
    PeModule(std::unique_ptr<PeFile> file, std::string fileName)
        : m_file(std::move(file))
        , m_fileName(std::move(fileName))
    {
    }

    // A data file runs no code and exports nothing.
    FARPROC Export(LPCSTR) override { return nullptr; }
    std::string FileName() const override { return m_fileName; }

    HRSRC Find(const ResourceId& type, const ResourceId& name, WORD language)
    {
        ResourceLocation where;
        DWORD error = 0;
        if (!m_file->Find(type, name, language, where, error)) {
            SetLastError(error);
            return nullptr;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        for (FoundResource& found : m_found)
            if (found.where.rva == where.rva && found.where.size == where.size)
                return reinterpret_cast<HRSRC>(&found);
        m_found.push_back(FoundResource { where, {}, false });
        return reinterpret_cast<HRSRC>(&m_found.back());
    }

    FoundResource* Resource(HRSRC hResInfo)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (FoundResource& found : m_found)
            if (reinterpret_cast<HRSRC>(&found) == hResInfo)
                return &found;
        return nullptr;
    }

    // The resource's bytes, read once.
    const BYTE* Load(FoundResource& found)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!found.loaded) {
            if (!m_file->Read(found.where, found.bytes))
                return nullptr;
            found.loaded = true;
        }
        // A resource of no bytes still gets an address of its own.
        if (found.bytes.empty())
            found.bytes.reserve(1);
        return found.bytes.data();
    }

private:
    std::unique_ptr<PeFile> m_file;
    std::string m_fileName;
    std::mutex m_mutex;
    std::deque<FoundResource> m_found;
};

std::unique_ptr<LibraryModule> LoadPeModule(const std::string& nativePath, const std::string& windowsPath, DWORD flags)
{
    // Without these flags the caller means to run the module's code, which
    // this platform cannot do for a Windows image.
    if (!(flags & (LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)))
        return nullptr;
    DWORD error = 0;
    std::unique_ptr<PeFile> file = PeFile::Open(nativePath, error);
    if (!file)
        return nullptr;
    return std::make_unique<PeModule>(std::move(file), windowsPath);
}

const struct Registration {
    Registration() { RegisterModuleLoader(&LoadPeModule); }
} g_registration;

PeModule* ModuleOf(HMODULE hModule)
{
    PeModule* module = hModule ? dynamic_cast<PeModule*>(FindLibraryModule(hModule)) : nullptr;
    if (!module) {
        // Resources come from PE files opened with LoadLibraryExA only.
        TORVANE_FIXME("module %p has no resources to read", static_cast<void*>(hModule));
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    }
    return module;
}

HRSRC FindIn(HMODULE hModule, LPCSTR lpType, LPCSTR lpName, WORD language)
{
    if (!lpType || !lpName) {
        TORVANE_WARN("type %p, name %p refused", static_cast<const void*>(lpType), static_cast<const void*>(lpName));
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    PeModule* module = ModuleOf(hModule);
    if (!module)
        return nullptr;
    return module->Find(ResourceId::FromParameter(lpType), ResourceId::FromParameter(lpName), language);
}

} // namespace

} // namespace torvane::platform::res

using namespace torvane::platform;
using namespace torvane::platform::res;

extern "C" {

HRSRC WINAPI FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType)
{
    return FindIn(hModule, lpType, lpName, kAnyLanguage);
}

HRSRC WINAPI FindResourceExA(HMODULE hModule, LPCSTR lpType, LPCSTR lpName, WORD wLanguage)
{
    return FindIn(
        hModule, lpType, lpName, wLanguage == MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL) ? kAnyLanguage : wLanguage);
}

DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo)
{
    PeModule* module = ModuleOf(hModule);
    FoundResource* found = module ? module->Resource(hResInfo) : nullptr;
    if (!found) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return found->where.size;
}

HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo)
{
    PeModule* module = ModuleOf(hModule);
    FoundResource* found = module ? module->Resource(hResInfo) : nullptr;
    if (!found) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const BYTE* data = module->Load(*found);
    if (!data) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    return const_cast<BYTE*>(data);
}

LPVOID WINAPI LockResource(HGLOBAL hResData)
{
    return hResData;
}

BOOL WINAPI FreeResource(HGLOBAL)
{
    return FALSE;
}

} // extern "C"
