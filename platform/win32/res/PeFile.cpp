/*
 * Reads resources out of a Windows PE file opened read-only, fetching bytes from the descriptor on
 * demand instead of mapping the file. Open stats the path and hands the descriptor to a PeFile,
 * whose ParseHeaders records the section table and the resource directory's RVA and size. Every
 * lookup walks the three-level tree (type, name, language) from offset 0, rereading each directory
 * through ReadTree. ReadTree turns tree offsets into file offsets via the sections, and ReadAt
 * checks each read against the file size. Find and FindFirst yield a ResourceLocation whose image
 * RVA Read maps back to file bytes.
 */
#include "PeFile.h"
#include "shared/Trace.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

TORVANE_TRACE_CHANNEL(res);

namespace torvane::platform::res
{

namespace
{

const WORD kPe32Magic = 0x10b;
const WORD kPe32PlusMagic = 0x20b;
// Index of the resource table among the optional header's data directories.
const DWORD kResourceDirectoryIndex = 2;
const WORD kMaxSections = 96; // the Windows loader's limit
// In a directory entry this bit marks a named entry (name field) or a subdirectory (data field);
// the low 31 bits are a tree offset.
const DWORD kHighBit = 0x80000000u;

WORD Word(const BYTE* p)
{
    // Little-endian regardless of the host: bytes 0x0b 0x01 give 0x010b.
    return static_cast<WORD>(p[0] | (p[1] << 8));
}

DWORD Dword(const BYTE* p)
{
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16)
        | (static_cast<DWORD>(p[3]) << 24);
}

char16_t UpperAscii(char16_t c)
{
    // Only ASCII letters are folded; any other character is left as is.
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

} // namespace

// --- ResourceId ----------------------------------------------------------------

ResourceId ResourceId::Number(WORD value)
{
    ResourceId id;
    id.number = value;
    return id;
}

ResourceId ResourceId::FromParameter(LPCSTR value)
{
    // Pointer values up to 0xFFFF are integer ids passed as MAKEINTRESOURCE, never dereferenced.
    if (reinterpret_cast<uintptr_t>(value) <= 0xFFFF)
        return Number(static_cast<WORD>(reinterpret_cast<uintptr_t>(value)));
    if (value[0] == '#') {
        char* end = nullptr;
        unsigned long number = strtoul(value + 1, &end, 10);
        // "#123" becomes number 123; "#", "#12x" and "#70000" fail one test and fall through to
        // being names.
        if (end != value + 1 && *end == '\0' && number <= 0xFFFF)
            return Number(static_cast<WORD>(number));
    }
    ResourceId id;
    id.isNumber = false;
    // The count includes the terminator, so more than 1 means a non-empty string; on conversion
    // failure the name stays empty.
    const int units = MultiByteToWideChar(CP_ACP, 0, value, -1, nullptr, 0);
    if (units > 1) {
        std::vector<WCHAR> wide(static_cast<size_t>(units));
        MultiByteToWideChar(CP_ACP, 0, value, -1, wide.data(), units);
        // Stops before the terminator and stores the name with ASCII letters upper-cased.
        for (int i = 0; i + 1 < units; ++i)
            id.name += UpperAscii(static_cast<char16_t>(wide[static_cast<size_t>(i)]));
    }
    return id;
}

bool ResourceId::operator==(const ResourceId& other) const
{
    if (isNumber != other.isNumber)
        return false;
    if (isNumber)
        return number == other.number;
    // Names read from the file keep their stored case, so the loop below folds both sides.
    if (name.size() != other.name.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (UpperAscii(name[i]) != UpperAscii(other.name[i]))
            return false;
    return true;
}

// --- opening ----------------------------------------------------------------------

std::unique_ptr<PeFile> PeFile::Open(const std::string& nativePath, DWORD& error)
{
    // O_CLOEXEC keeps the descriptor from leaking into child processes.
    int fd = open(nativePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = ErrorFromErrno(errno);
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        error = ErrorFromErrno(errno);
        close(fd);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        TORVANE_WARN("%s is no file", nativePath.c_str());
        close(fd);
        // A directory gives ERROR_ACCESS_DENIED; devices, pipes and other non-regular files give
        // ERROR_BAD_EXE_FORMAT.
        error = S_ISDIR(st.st_mode) ? ERROR_ACCESS_DENIED : ERROR_BAD_EXE_FORMAT;
        return nullptr;
    }
    // From here the PeFile owns fd, so the failed-parse return below closes it through the
    // destructor.
    std::unique_ptr<PeFile> file(new PeFile(fd, static_cast<uint64_t>(st.st_size)));
    if (!file->ParseHeaders()) {
        TORVANE_WARN("%s is no PE file", nativePath.c_str());
        error = ERROR_BAD_EXE_FORMAT;
        return nullptr;
    }
    return file;
}

PeFile::~PeFile()
{
    close(m_fd);
}

bool PeFile::ReadAt(uint64_t offset, void* buffer, size_t size) const
{
    // Written as a subtraction so offset plus size cannot overflow: offset 100, size 30 in a
    // 120-byte file fails because 30 > 20.
    if (offset > m_fileSize || size > m_fileSize - offset)
        return false;
    size_t done = 0;
    while (done < size) {
        ssize_t got = pread(m_fd, static_cast<char*>(buffer) + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means end of file, e.g. the file shrank after fstat, so the read fails instead of
        // looping forever.
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

bool PeFile::ParseHeaders()
{
    BYTE dos[64];
    if (!ReadAt(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z')
        return false;
    // The DOS header's field at 0x3C holds the file offset of the PE signature.
    const DWORD peOffset = Dword(dos + 0x3C);
    BYTE coff[24]; // signature and file header
    if (!ReadAt(peOffset, coff, sizeof coff) || coff[0] != 'P' || coff[1] != 'E' || coff[2] != 0 || coff[3] != 0)
        return false;
    // Section count sits 6 bytes in (4 signature plus 2 machine); the optional header size sits at
    // 20.
    const WORD sectionCount = Word(coff + 6);
    const WORD optionalSize = Word(coff + 20);
    if (sectionCount > kMaxSections)
        return false;

    std::vector<BYTE> optional(optionalSize);
    const uint64_t optionalOffset = static_cast<uint64_t>(peOffset) + sizeof coff;
    if (optionalSize < 2 || !ReadAt(optionalOffset, optional.data(), optional.size()))
        return false;
    const WORD magic = Word(optional.data());
    size_t countOffset;
    // The count of data directories follows fields that are wider in PE32+, hence 92 versus 108.
    if (magic == kPe32Magic)
        countOffset = 92;
    else if (magic == kPe32PlusMagic)
        countOffset = 108;
    else
        return false;
    m_is64Bit = magic == kPe32PlusMagic;
    if (optional.size() >= countOffset + 4) {
        const DWORD directoryCount = Dword(optional.data() + countOffset);
        // Each directory is 8 bytes (RVA, size), so the resource entry is at 112 in PE32 and 128
        // in PE32+.
        const size_t resourceEntry = countOffset + 4 + kResourceDirectoryIndex * 8;
        // If the header lists too few directories, m_resourceRva stays 0 and HasResources reports
        // false.
        if (directoryCount > kResourceDirectoryIndex && optional.size() >= resourceEntry + 8) {
            m_resourceRva = Dword(optional.data() + resourceEntry);
            m_resourceSize = Dword(optional.data() + resourceEntry + 4);
        }
    }

    // 40-byte section headers follow the optional header directly; at most 96 of them, 3840 bytes.
    std::vector<BYTE> table(static_cast<size_t>(sectionCount) * 40);
    if (!ReadAt(optionalOffset + optionalSize, table.data(), table.size()))
        return false;
    for (WORD i = 0; i < sectionCount; ++i) {
        const BYTE* entry = table.data() + i * 40;
        // Fields at 12, 8, 20, 16 are virtual address, virtual size, raw data offset and raw data
        // size.
        m_sections.push_back(Section { Dword(entry + 12), Dword(entry + 8), Dword(entry + 20), Dword(entry + 16) });
    }
    return true;
}

bool PeFile::RvaToFileOffset(DWORD rva, DWORD size, uint64_t& offset) const
{
    for (const Section& section : m_sections) {
        if (rva < section.virtualAddress)
            continue;
        // Kept in 64 bits so adding size cannot wrap: section at 0x3000 with raw data at 0x1400,
        // 0x800 bytes; rva 0x3010, size 0x20 maps to 0x1410.
        const uint64_t inSection = static_cast<uint64_t>(rva) - section.virtualAddress;
        // Only what the file holds: bytes past the raw data exist in memory
        // alone (as zeros) and no resource is made of them.
        if (inSection + size <= section.rawSize) {
            offset = static_cast<uint64_t>(section.rawOffset) + inSection;
            return true;
        }
    }
    return false;
}

// --- the resource tree ---------------------------------------------------------

bool PeFile::ReadTree(DWORD offset, void* buffer, size_t size) const
{
    // Tree offsets are relative to the resource table's RVA; a sum beyond 32 bits is refused.
    const uint64_t rva = static_cast<uint64_t>(m_resourceRva) + offset;
    uint64_t fileOffset;
    return rva <= 0xFFFFFFFFu && size <= 0xFFFFFFFFu
        && RvaToFileOffset(static_cast<DWORD>(rva), static_cast<DWORD>(size), fileOffset)
        && ReadAt(fileOffset, buffer, size);
}

bool PeFile::ReadDirectory(DWORD offset, std::vector<DirectoryEntry>& entries) const
{
    entries.clear();
    BYTE header[16];
    if (!ReadTree(offset, header, sizeof header))
        return false;
    // The 16-byte header holds named-entry and id-entry counts at 12 and 14; their 8-byte entries
    // follow it, at most 131070 of them.
    const size_t count = static_cast<size_t>(Word(header + 12)) + Word(header + 14);
    std::vector<BYTE> raw(count * 8);
    if (count > 0 && !ReadTree(offset + 16, raw.data(), raw.size()))
        return false;
    entries.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const DWORD nameField = Dword(raw.data() + i * 8);
        const DWORD dataField = Dword(raw.data() + i * 8 + 4);
        DirectoryEntry entry;
        if (nameField & kHighBit) {
            BYTE lengthBytes[2];
            // A named entry points at a length-prefixed UTF-16 string counted in characters, so
            // the byte count is twice the length.
            const DWORD nameOffset = nameField & ~kHighBit;
            if (!ReadTree(nameOffset, lengthBytes, sizeof lengthBytes))
                return false;
            std::vector<BYTE> text(static_cast<size_t>(Word(lengthBytes)) * 2);
            if (!text.empty() && !ReadTree(nameOffset + 2, text.data(), text.size()))
                return false;
            entry.id.isNumber = false;
            for (size_t c = 0; c < text.size(); c += 2)
                entry.id.name += static_cast<char16_t>(Word(text.data() + c));
        } else {
            entry.id = ResourceId::Number(static_cast<WORD>(nameField));
        }
        // A set high bit points at another directory; otherwise at a 16-byte data entry.
        entry.isDirectory = (dataField & kHighBit) != 0;
        entry.offset = dataField & ~kHighBit;
        entries.push_back(std::move(entry));
    }
    return true;
}

bool PeFile::Subdirectory(DWORD directory, const ResourceId& id, DWORD& subdirectory) const
{
    std::vector<DirectoryEntry> entries;
    if (!ReadDirectory(directory, entries))
        return false;
    // The first matching subdirectory wins; a data leaf with the same id is skipped, and on no
    // match subdirectory is left unchanged.
    for (const DirectoryEntry& entry : entries)
        if (entry.isDirectory && entry.id == id) {
            subdirectory = entry.offset;
            return true;
        }
    return false;
}

bool PeFile::ReadDataEntry(DWORD offset, WORD language, ResourceLocation& where) const
{
    BYTE entry[16];
    if (!ReadTree(offset, entry, sizeof entry))
        return false;
    where.rva = Dword(entry);
    where.size = Dword(entry + 4);
    where.codePage = Dword(entry + 8);
    where.language = language;
    return true;
}

bool PeFile::PickLanguage(DWORD languages, WORD language, ResourceLocation& where, DWORD& error) const
{
    std::vector<DirectoryEntry> entries;
    if (!ReadDirectory(languages, entries)) {
        error = ERROR_RESOURCE_DATA_NOT_FOUND;
        return false;
    }
    const DirectoryEntry* chosen = nullptr;
    auto withLanguage = [&](WORD wanted) -> const DirectoryEntry* {
        for (const DirectoryEntry& entry : entries)
            if (!entry.isDirectory && entry.id.isNumber && entry.id.number == wanted)
                return &entry;
        return nullptr;
    };
    // An explicit language gets an exact match or nothing, with no fallback.
    if (language != kAnyLanguage) {
        chosen = withLanguage(language);
    } else {
        // With leaves 0x0407 and 0x0409, none of the first three exist, so 0x0409 is taken.
        for (WORD preferred : { 0x0000, 0x0400, 0x0800, 0x0409 })
            if ((chosen = withLanguage(preferred)))
                break;
        // Otherwise the first numeric data leaf in file order is taken.
        for (size_t i = 0; !chosen && i < entries.size(); ++i)
            if (!entries[i].isDirectory && entries[i].id.isNumber)
                chosen = &entries[i];
        if (chosen && chosen->id.number != 0 && chosen->id.number != 0x0400 && chosen->id.number != 0x0800
            && chosen->id.number != 0x0409)
            TORVANE_TRACE("no neutral or English resource; language %#x taken", chosen->id.number);
    }
    if (!chosen) {
        error = ERROR_RESOURCE_LANG_NOT_FOUND;
        return false;
    }
    if (!ReadDataEntry(chosen->offset, chosen->id.number, where)) {
        error = ERROR_RESOURCE_DATA_NOT_FOUND;
        return false;
    }
    return true;
}

bool PeFile::Find(
    const ResourceId& type, const ResourceId& name, WORD language, ResourceLocation& where, DWORD& error) const
{
    std::vector<DirectoryEntry> root;
    // The root is read here only to tell a missing or damaged tree apart from a missing type;
    // Subdirectory reads it again.
    if (!HasResources() || !ReadDirectory(0, root)) {
        error = ERROR_RESOURCE_DATA_NOT_FOUND;
        return false;
    }
    DWORD types = 0, names = 0;
    // A type that matches only a data leaf counts as not found.
    if (!Subdirectory(0, type, types)) {
        error = ERROR_RESOURCE_TYPE_NOT_FOUND;
        return false;
    }
    if (!Subdirectory(types, name, names)) {
        error = ERROR_RESOURCE_NAME_NOT_FOUND;
        return false;
    }
    return PickLanguage(names, language, where, error);
}

bool PeFile::FindFirst(const ResourceId& type, ResourceLocation& where, DWORD& error) const
{
    std::vector<DirectoryEntry> root;
    if (!HasResources() || !ReadDirectory(0, root)) {
        error = ERROR_RESOURCE_DATA_NOT_FOUND;
        return false;
    }
    DWORD types = 0;
    std::vector<DirectoryEntry> names;
    if (!Subdirectory(0, type, types) || !ReadDirectory(types, names)) {
        error = ERROR_RESOURCE_TYPE_NOT_FOUND;
        return false;
    }
    // Preset so a type with no name subdirectories reports a missing name; each failed
    // PickLanguage overwrites it, so the last failure's code remains.
    error = ERROR_RESOURCE_NAME_NOT_FOUND;
    for (const DirectoryEntry& name : names)
        if (name.isDirectory && PickLanguage(name.offset, kAnyLanguage, where, error))
            return true;
    return false;
}

bool PeFile::Read(const ResourceLocation& where, std::vector<BYTE>& bytes) const
{
    uint64_t offset;
    // A size of 0 still needs its RVA inside some section's raw data.
    if (!RvaToFileOffset(where.rva, where.size, offset))
        return false;
    bytes.resize(where.size);
    // For a size of 0 no read is made and bytes ends up empty.
    return where.size == 0 || ReadAt(offset, bytes.data(), bytes.size());
}

std::vector<ResourceId> PeFile::Types() const
{
    std::vector<ResourceId> ids;
    std::vector<DirectoryEntry> entries;
    // Only subdirectories count as types; a missing or damaged root yields an empty list.
    if (HasResources() && ReadDirectory(0, entries))
        for (const DirectoryEntry& entry : entries)
            if (entry.isDirectory)
                ids.push_back(entry.id);
    return ids;
}

std::vector<ResourceId> PeFile::Names(const ResourceId& type) const
{
    std::vector<ResourceId> ids;
    std::vector<DirectoryEntry> entries;
    DWORD types = 0;
    if (HasResources() && Subdirectory(0, type, types) && ReadDirectory(types, entries))
        for (const DirectoryEntry& entry : entries)
            if (entry.isDirectory)
                ids.push_back(entry.id);
    return ids;
}

std::vector<WORD> PeFile::Languages(const ResourceId& type, const ResourceId& name) const
{
    std::vector<WORD> languages;
    std::vector<DirectoryEntry> entries;
    DWORD types = 0, names = 0;
    // Only numeric data leaves are listed; any failed step yields an empty list.
    if (HasResources() && Subdirectory(0, type, types) && Subdirectory(types, name, names)
        && ReadDirectory(names, entries))
        for (const DirectoryEntry& entry : entries)
            if (!entry.isDirectory && entry.id.isNumber)
                languages.push_back(entry.id.number);
    return languages;
}

} // namespace torvane::platform::res
