// The resource reader of Windows PE files (32- and 64-bit): the headers, the
// section table and the resource directory tree (type, name, language), read
// from the file on demand. Every offset the file gives is checked against
// the file and its sections, so a damaged file fails instead of being read
// out of bounds.
//
// It serves every kind of resource: version information, string tables,
// bitmaps, icons and data are all a type, a name and a language away.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "shared/Errors.h"
#include "shared/Module.h"
#include "shared/Path.h"

namespace torvane::platform::res
{

// A resource type or name: a 16-bit number, or a name (compared without
// case, as resource compilers store names in upper case).
struct ResourceId {
    bool isNumber = true;
    WORD number = 0;
    std::u16string name;

    static ResourceId Number(WORD value);
    // From an API argument: MAKEINTRESOURCE(n), "#n", or a name.
    static ResourceId FromParameter(LPCSTR value);
    bool operator==(const ResourceId& other) const;
};

// Where a resource's bytes are.
struct ResourceLocation {
    DWORD rva = 0;
    DWORD size = 0;
    DWORD codePage = 0;
    WORD language = 0;
};

// The languages tried, in order, when a caller names none: neutral, the
// user's and the system's defaults, English (United States); then the
// first the file has.
const WORD kAnyLanguage = 0xFFFF;

class PeFile
{
public:
    // Opens a file and checks its headers. Null with error set to
    // ERROR_FILE_NOT_FOUND (or another system error) when it cannot be read,
    // ERROR_BAD_EXE_FORMAT when it is no PE file.
    static std::unique_ptr<PeFile> Open(const std::string& nativePath, DWORD& error);
    ~PeFile();
    PeFile(const PeFile&) = delete;
    PeFile& operator=(const PeFile&) = delete;

    bool Is64Bit() const { return m_is64Bit; }
    bool HasResources() const { return m_resourceRva != 0 && m_resourceSize != 0; }

    // Looks a resource up. language is a language identifier, or
    // kAnyLanguage for the preference order above. On failure error is
    // ERROR_RESOURCE_DATA_NOT_FOUND (no resources or a damaged tree),
    // ERROR_RESOURCE_TYPE_NOT_FOUND, ERROR_RESOURCE_NAME_NOT_FOUND or
    // ERROR_RESOURCE_LANG_NOT_FOUND.
    bool Find(
        const ResourceId& type, const ResourceId& name, WORD language, ResourceLocation& where, DWORD& error) const;
    // The first resource of a type, in the file's order of names, in the
    // preferred language.
    bool FindFirst(const ResourceId& type, ResourceLocation& where, DWORD& error) const;
    // The resource's bytes; false when they lie outside the file.
    bool Read(const ResourceLocation& where, std::vector<BYTE>& bytes) const;

    // What the tree holds, in the file's order.
    std::vector<ResourceId> Types() const;
    std::vector<ResourceId> Names(const ResourceId& type) const;
    std::vector<WORD> Languages(const ResourceId& type, const ResourceId& name) const;

private:
    struct Section {
        DWORD virtualAddress;
        DWORD virtualSize;
        DWORD rawOffset;
        DWORD rawSize;
    };
    struct DirectoryEntry {
        ResourceId id;
        bool isDirectory;
        DWORD offset; // from the start of the resource tree
    };

    PeFile(int fd, uint64_t size)
        : m_fd(fd)
        , m_fileSize(size)
    {
    }
    bool ParseHeaders();
    bool ReadAt(uint64_t offset, void* buffer, size_t size) const;
    // Reads size bytes at an offset into the resource tree.
    bool ReadTree(DWORD offset, void* buffer, size_t size) const;
    bool RvaToFileOffset(DWORD rva, DWORD size, uint64_t& offset) const;
    bool ReadDirectory(DWORD offset, std::vector<DirectoryEntry>& entries) const;
    // The subdirectory of id in the directory at offset; 0 when missing.
    bool Subdirectory(DWORD directory, const ResourceId& id, DWORD& subdirectory) const;
    bool ReadDataEntry(DWORD offset, WORD language, ResourceLocation& where) const;
    bool PickLanguage(DWORD languages, WORD language, ResourceLocation& where, DWORD& error) const;

    int m_fd;
    uint64_t m_fileSize;
    bool m_is64Bit = false;
    std::vector<Section> m_sections;
    DWORD m_resourceRva = 0;
    DWORD m_resourceSize = 0;
};

} // namespace torvane::platform::res
