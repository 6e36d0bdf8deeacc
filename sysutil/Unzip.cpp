// The unzip component: archives read through minizip (inflate by zlib), files
// and folders written through the platform's file functions.
#include "sysutil/Unzip.h"

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <vector>

#include <unzip.h>

namespace torvane::sysutil
{

namespace
{

const size_t kBlockSize = 256 * 1024; // inflated bytes written per WriteFile
const size_t kNameBufferSize = 65536 + 1; // ZIP names and extra fields are at most 65535 bytes
const ULONGLONG kUnixEpochAsFileTime = 116444736000000000ULL; // 1970-01-01 in 100 ns since 1601

// Host systems of the "version made by" field whose external attributes
// carry a Unix mode in their upper 16 bits.
const int kHostUnix = 3;
const int kHostMacOsX = 19;

// --- archive file access through the runtime's fopen -----------------------

voidpf ZCALLBACK OpenArchiveFile(voidpf, const void* filename, int mode)
{
    if (!filename || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr; // this component only reads
    return fopen(static_cast<const char*>(filename), "rb");
}

uLong ZCALLBACK ReadArchiveFile(voidpf, voidpf stream, void* buf, uLong size)
{
    return static_cast<uLong>(fread(buf, 1, size, static_cast<FILE*>(stream)));
}

uLong ZCALLBACK WriteArchiveFile(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

ZPOS64_T ZCALLBACK TellArchiveFile(voidpf, voidpf stream)
{
#if defined(_WIN32)
    return static_cast<ZPOS64_T>(_ftelli64(static_cast<FILE*>(stream)));
#else
    return static_cast<ZPOS64_T>(ftello(static_cast<FILE*>(stream)));
#endif
}

long ZCALLBACK SeekArchiveFile(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    int whence;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_CUR: whence = SEEK_CUR; break;
    case ZLIB_FILEFUNC_SEEK_END: whence = SEEK_END; break;
    case ZLIB_FILEFUNC_SEEK_SET: whence = SEEK_SET; break;
    default: return -1;
    }
#if defined(_WIN32)
    return _fseeki64(static_cast<FILE*>(stream), static_cast<__int64>(offset), whence) == 0 ? 0 : -1;
#else
    return fseeko(static_cast<FILE*>(stream), static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
#endif
}

int ZCALLBACK CloseArchiveFile(voidpf, voidpf stream)
{
    return fclose(static_cast<FILE*>(stream));
}

int ZCALLBACK ArchiveFileError(voidpf, voidpf stream)
{
    return ferror(static_cast<FILE*>(stream));
}

zlib_filefunc64_def ArchiveFileFunctions()
{
    zlib_filefunc64_def functions;
    functions.zopen64_file = OpenArchiveFile;
    functions.zread_file = ReadArchiveFile;
    functions.zwrite_file = WriteArchiveFile;
    functions.ztell64_file = TellArchiveFile;
    functions.zseek64_file = SeekArchiveFile;
    functions.zclose_file = CloseArchiveFile;
    functions.zerror_file = ArchiveFileError;
    functions.opaque = nullptr;
    return functions;
}

unsigned ReadLittleEndian16(const unsigned char* p)
{
    return p[0] | (p[1] << 8);
}

DWORD ReadLittleEndian32(const unsigned char* p)
{
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16)
        | (static_cast<DWORD>(p[3]) << 24);
}

// True for a well-formed archive without entries: nothing but an end record
// (and its comment) that declares no entries and an empty central directory.
// minizip refuses to open such an archive, but it is a valid ZIP file.
bool IsArchiveWithoutEntries(const char* pszArchive)
{
    FILE* file = fopen(pszArchive, "rb");
    if (!file)
        return false;
    std::vector<unsigned char> tail;
    ZPOS64_T size = 0;
    if (SeekArchiveFile(nullptr, file, 0, ZLIB_FILEFUNC_SEEK_END) == 0)
        size = TellArchiveFile(nullptr, file);
    if (size >= 22 && size != static_cast<ZPOS64_T>(-1)) {
        // The end record is 22 bytes, followed by a comment of up to 65535.
        const ZPOS64_T length = size < 22 + 65535 ? size : 22 + 65535;
        tail.resize(static_cast<size_t>(length));
        if (SeekArchiveFile(nullptr, file, size - length, ZLIB_FILEFUNC_SEEK_SET) != 0
            || fread(tail.data(), 1, tail.size(), file) != tail.size())
            tail.clear();
    }
    fclose(file);
    for (size_t pos = tail.size() >= 22 ? tail.size() - 22 + 1 : 0; pos-- > 0;) {
        const unsigned char* record = tail.data() + pos;
        if (ReadLittleEndian32(record) != 0x06054b50)
            continue;
        // The comment must run exactly to the end of the file.
        if (pos + 22 + ReadLittleEndian16(record + 20) != tail.size())
            continue;
        const ZPOS64_T recordOffset = size - tail.size() + pos;
        return ReadLittleEndian16(record + 4) == 0 // this disk
            && ReadLittleEndian16(record + 6) == 0 // disk of the central directory
            && ReadLittleEndian16(record + 8) == 0 // entries on this disk
            && ReadLittleEndian16(record + 10) == 0 // entries in all
            && ReadLittleEndian32(record + 12) == 0 // central directory size
            && ReadLittleEndian32(record + 16) <= recordOffset;
    }
    return false;
}

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

FILETIME FileTimeFromValue(ULONGLONG value)
{
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(value);
    ft.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return ft;
}

// The last-write time of an entry: the NTFS or the Unix extra field when the
// archive has one (both in UTC and finer than 2 seconds), else the DOS date
// and time, which the archive records in local time.
bool EntryTime(const unz_file_info64& info, const unsigned char* extra, size_t extraSize, FILETIME& ft)
{
    bool haveUnix = false;
    DWORD unixTime = 0;
    for (size_t pos = 0; pos + 4 <= extraSize;) {
        const unsigned id = ReadLittleEndian16(extra + pos);
        const size_t size = ReadLittleEndian16(extra + pos + 2);
        const unsigned char* data = extra + pos + 4;
        if (pos + 4 + size > extraSize)
            break;
        if (id == 0x000a && size >= 4) {
            // NTFS: 4 reserved bytes, then tagged attributes; tag 1 holds the
            // modification, access and creation FILETIMEs.
            for (size_t tag = 4; tag + 4 <= size;) {
                const unsigned tagId = ReadLittleEndian16(data + tag);
                const size_t tagSize = ReadLittleEndian16(data + tag + 2);
                if (tag + 4 + tagSize > size)
                    break;
                if (tagId == 1 && tagSize >= 8) {
                    const ULONGLONG value = ReadLittleEndian32(data + tag + 4)
                        | (static_cast<ULONGLONG>(ReadLittleEndian32(data + tag + 8)) << 32);
                    ft = FileTimeFromValue(value);
                    return true;
                }
                tag += 4 + tagSize;
            }
        } else if (id == 0x5455 && size >= 5 && (data[0] & 1)) {
            // Extended timestamp: flags, then the modification time in
            // seconds since 1970 (UTC).
            unixTime = ReadLittleEndian32(data + 1);
            haveUnix = true;
        }
        pos += 4 + size;
    }
    if (haveUnix) {
        ft = FileTimeFromValue(kUnixEpochAsFileTime + static_cast<ULONGLONG>(unixTime) * 10000000ULL);
        return true;
    }
    FILETIME local;
    return DosDateTimeToFileTime(HIWORD(info.dosDate), LOWORD(info.dosDate), &local)
        && LocalFileTimeToFileTime(&local, &ft);
}

// The Windows attributes an entry asks for: the DOS attribute byte, and for
// archives made on Unix also the owner's write permission.
DWORD EntryAttributes(const unz_file_info64& info)
{
    DWORD attributes = static_cast<DWORD>(info.external_fa
        & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE));
    const int host = static_cast<int>(info.version >> 8);
    const unsigned long mode = (info.external_fa >> 16) & 0xFFFF;
    if ((host == kHostUnix || host == kHostMacOsX) && mode != 0 && !(mode & 0200))
        attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}

// A folder entry: its name ends in a separator, or (as some tools write
// them) it is empty and carries the folder attribute or a Unix folder mode.
bool IsFolderEntry(const char* pszName, const unz_file_info64& info)
{
    const size_t length = strlen(pszName);
    if (length > 0 && IsSeparator(pszName[length - 1]))
        return true;
    if (info.uncompressed_size != 0)
        return false;
    const int host = static_cast<int>(info.version >> 8);
    const unsigned long mode = (info.external_fa >> 16) & 0xFFFF;
    if ((host == kHostUnix || host == kHostMacOsX) && mode != 0)
        return (mode & 0170000) == 0040000;
    return (info.external_fa & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::atomic<unsigned> g_nTemporary { 0 };

} // namespace

struct UnzipArchive {
    unzFile zip = nullptr; // null for an archive without entries
    std::string strFolder; // the folder current at open, ending in a backslash
    long nCount = 0;
    long nCurrent = -1; // the entry minizip is positioned at
    std::string strLastParent; // the last folder known to exist below strFolder
    std::vector<char> name;
    std::vector<unsigned char> extra;
    std::vector<char> block;
};

namespace
{

bool Position(UnzipArchive& archive, long nIndex)
{
    if (!archive.zip || nIndex < 0 || nIndex >= archive.nCount)
        return false;
    if (archive.nCurrent < 0 || nIndex < archive.nCurrent) {
        if (unzGoToFirstFile(archive.zip) != UNZ_OK) {
            archive.nCurrent = -1;
            return false;
        }
        archive.nCurrent = 0;
    }
    while (archive.nCurrent < nIndex) {
        if (unzGoToNextFile(archive.zip) != UNZ_OK) {
            archive.nCurrent = -1;
            return false;
        }
        ++archive.nCurrent;
    }
    return true;
}

// The current entry's information, name and central extra field.
bool CurrentInfo(UnzipArchive& archive, unz_file_info64& info)
{
    if (archive.name.empty()) {
        archive.name.resize(kNameBufferSize);
        archive.extra.resize(kNameBufferSize);
    }
    if (unzGetCurrentFileInfo64(archive.zip, &info, archive.name.data(), archive.name.size() - 1, archive.extra.data(),
            archive.extra.size(), nullptr, 0)
        != UNZ_OK)
        return false;
    archive.name[info.size_filename < archive.name.size() ? info.size_filename : archive.name.size() - 1] = '\0';
    return true;
}

bool IsFolder(DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates each missing folder of strRelative (backslash-separated, below the
// archive's folder), up to and including its last component.
bool CreateFolders(UnzipArchive& archive, const std::string& strRelative)
{
    if (strRelative.empty() || strRelative == archive.strLastParent)
        return true;
    size_t pos = 0;
    while (pos <= strRelative.size()) {
        size_t end = strRelative.find('\\', pos);
        if (end == std::string::npos)
            end = strRelative.size();
        if (end > pos) {
            const std::string strPath = archive.strFolder + strRelative.substr(0, end);
            if (!IsFolder(GetFileAttributesA(strPath.c_str()))) {
                if (!CreateDirectoryA(strPath.c_str(), nullptr) && !IsFolder(GetFileAttributesA(strPath.c_str())))
                    return false;
            }
        }
        pos = end + 1;
    }
    archive.strLastParent = strRelative;
    return true;
}

// Writes the current entry's data to hFile; the entry is open in minizip.
int CopyEntryData(UnzipArchive& archive, HANDLE hFile, ULONGLONG nExpected)
{
    if (archive.block.empty())
        archive.block.resize(kBlockSize);
    ULONGLONG nWritten = 0;
    for (;;) {
        int got = unzReadCurrentFile(archive.zip, archive.block.data(), static_cast<unsigned>(archive.block.size()));
        if (got < 0)
            return got == UNZ_ERRNO ? UNZIP_BAD_ARCHIVE : UNZIP_CORRUPT;
        if (got == 0)
            break;
        DWORD put = 0;
        if (!WriteFile(hFile, archive.block.data(), static_cast<DWORD>(got), &put, nullptr)
            || put != static_cast<DWORD>(got))
            return UNZIP_WRITE;
        nWritten += static_cast<ULONGLONG>(got);
    }
    return nWritten == nExpected ? UNZIP_OK : UNZIP_CORRUPT;
}

int UnpackFile(UnzipArchive& archive, const unz_file_info64& info, const std::string& strRelative)
{
    const size_t slash = strRelative.rfind('\\');
    const std::string strParent = slash == std::string::npos ? std::string() : strRelative.substr(0, slash);
    const std::string strTarget = archive.strFolder + strRelative;
    if (!CreateFolders(archive, strParent))
        return UNZIP_WRITE;

    // A folder or a read-only file in the way cannot be replaced; find out
    // before inflating anything.
    const DWORD existing = GetFileAttributesA(strTarget.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return UNZIP_WRITE;

    if (info.flag & 1)
        return UNZIP_UNSUPPORTED; // encrypted
    if (unzOpenCurrentFile(archive.zip) != UNZ_OK)
        return UNZIP_UNSUPPORTED;

    // A fresh name in the same folder, so that the final rename stays on
    // one file system.
    std::string strTemporary;
    HANDLE hFile = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && hFile == INVALID_HANDLE_VALUE; ++attempt) {
        char szSuffix[48];
        snprintf(szSuffix, sizeof szSuffix, ".unzip-%lu-%u.tmp", static_cast<unsigned long>(GetCurrentProcessId()),
            g_nTemporary.fetch_add(1, std::memory_order_relaxed));
        strTemporary = archive.strFolder + (strParent.empty() ? std::string() : strParent + "\\") + szSuffix;
        hFile
            = CreateFileA(strTemporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (hFile == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (hFile == INVALID_HANDLE_VALUE) {
        unzCloseCurrentFile(archive.zip);
        return UNZIP_WRITE;
    }

    int result = CopyEntryData(archive, hFile, info.uncompressed_size);
    // Closing checks the CRC-32 once the whole entry was read.
    const int closed = unzCloseCurrentFile(archive.zip);
    if (result == UNZIP_OK && closed != UNZ_OK)
        result = UNZIP_CORRUPT;
    FILETIME ftWrite;
    if (result == UNZIP_OK
        && EntryTime(info, archive.extra.data(), info.size_file_extra < archive.extra.size() ? info.size_file_extra : 0,
            ftWrite))
        SetFileTime(hFile, nullptr, &ftWrite, &ftWrite);
    if (!CloseHandle(hFile) && result == UNZIP_OK)
        result = UNZIP_WRITE;
    if (result == UNZIP_OK && !MoveFileExA(strTemporary.c_str(), strTarget.c_str(), MOVEFILE_REPLACE_EXISTING))
        result = UNZIP_WRITE;
    if (result != UNZIP_OK) {
        DeleteFileA(strTemporary.c_str());
        return result;
    }

    const DWORD attributes = EntryAttributes(info);
    if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
        SetFileAttributesA(strTarget.c_str(), attributes);
    return UNZIP_OK;
}

} // namespace

bool IsContainedEntryName(const char* pszName)
{
    if (!pszName || !*pszName || IsSeparator(pszName[0]))
        return false;
    // A drive ("C:x", "C:\x") makes the name absolute or relative to another
    // folder of that drive.
    if (((pszName[0] >= 'A' && pszName[0] <= 'Z') || (pszName[0] >= 'a' && pszName[0] <= 'z')) && pszName[1] == ':')
        return false;
    for (const char* part = pszName; *part;) {
        const char* end = part;
        while (*end && !IsSeparator(*end))
            ++end;
        if (end - part == 2 && part[0] == '.' && part[1] == '.')
            return false;
        part = *end ? end + 1 : end;
    }
    return true;
}

HUNZIP UnzipOpen(const char* pszArchive)
{
    if (!pszArchive || !*pszArchive)
        return nullptr;
    char szFolder[MAX_PATH];
    std::string strFolder;
    DWORD length = GetCurrentDirectoryA(sizeof szFolder, szFolder);
    if (length > 0 && length < sizeof szFolder) {
        strFolder.assign(szFolder, length);
    } else if (length >= sizeof szFolder) {
        std::vector<char> longer(length + 1);
        DWORD again = GetCurrentDirectoryA(static_cast<DWORD>(longer.size()), longer.data());
        if (again == 0 || again >= longer.size())
            return nullptr;
        strFolder.assign(longer.data(), again);
    } else {
        return nullptr;
    }
    if (strFolder.back() != '\\')
        strFolder += '\\';

    zlib_filefunc64_def functions = ArchiveFileFunctions();
    unzFile zip = unzOpen2_64(pszArchive, &functions);
    long nCount = 0;
    if (zip) {
        unz_global_info64 global;
        if (unzGetGlobalInfo64(zip, &global) != UNZ_OK || global.number_entry > 0x7FFFFFFF) {
            unzClose(zip);
            return nullptr;
        }
        nCount = static_cast<long>(global.number_entry);
    } else if (!IsArchiveWithoutEntries(pszArchive)) {
        return nullptr;
    }
    auto* archive = new UnzipArchive;
    archive->zip = zip;
    archive->strFolder = strFolder;
    archive->nCount = nCount;
    return archive;
}

bool UnzipGetEntry(HUNZIP hZip, long nIndex, UnzipEntryInfo& info)
{
    if (!hZip)
        return false;
    if (nIndex == UNZIP_ARCHIVE) {
        info = UnzipEntryInfo();
        info.nCount = hZip->nCount;
        return true;
    }
    unz_file_info64 fileInfo;
    if (!Position(*hZip, nIndex) || !CurrentInfo(*hZip, fileInfo))
        return false;
    info.nCount = hZip->nCount;
    info.strName = hZip->name.data();
    info.bFolder = IsFolderEntry(info.strName.c_str(), fileInfo);
    info.nSize = fileInfo.uncompressed_size;
    return true;
}

int UnzipEntry(HUNZIP hZip, long nIndex, const char* pszName)
{
    if (!hZip || !pszName)
        return UNZIP_BAD_ARGUMENT;
    if (!IsContainedEntryName(pszName))
        return UNZIP_BAD_NAME;
    unz_file_info64 info;
    if (!Position(*hZip, nIndex))
        return hZip->zip && nIndex >= 0 && nIndex < hZip->nCount ? UNZIP_BAD_ARCHIVE : UNZIP_BAD_ARGUMENT;
    if (!CurrentInfo(*hZip, info))
        return UNZIP_BAD_ARCHIVE;

    // The destination with backslashes and without empty or "." components.
    std::string strRelative;
    for (const char* part = pszName; *part;) {
        const char* end = part;
        while (*end && !IsSeparator(*end))
            ++end;
        const std::string component(part, static_cast<size_t>(end - part));
        if (!component.empty() && component != ".") {
            if (!strRelative.empty())
                strRelative += '\\';
            strRelative += component;
        }
        part = *end ? end + 1 : end;
    }
    if (IsFolderEntry(pszName, info))
        return CreateFolders(*hZip, strRelative) ? UNZIP_OK : UNZIP_WRITE;
    if (strRelative.empty())
        return UNZIP_BAD_NAME; // nothing but "." components: no file name
    return UnpackFile(*hZip, info, strRelative);
}

void UnzipClose(HUNZIP hZip)
{
    if (!hZip)
        return;
    if (hZip->zip)
        unzClose(hZip->zip);
    delete hZip;
}

} // namespace torvane::sysutil
