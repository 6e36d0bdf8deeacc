// The unzip component: archives read through minizip (inflate by zlib), files
// and folders written below the target folder's descriptor (FolderWalk).
#include "sysutil/Unzip.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include <unzip.h>

#include "sysutil/FolderWalk.h"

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

// --- archive file access through a stream over the archive's descriptor -----

// "filename" is the address of the descriptor of the archive, opened (and
// checked to be a regular file) before minizip sees it.
voidpf ZCALLBACK OpenArchiveFile(voidpf, const void* filename, int mode)
{
    if (!filename || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr; // this component only reads
    const int fd = fcntl(*static_cast<const int*>(filename), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    FILE* file = fdopen(fd, "rb");
    if (!file)
        close(fd);
    return file;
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

// Reads exactly size bytes at offset; false on an error or a short file.
bool ReadAt(int fd, void* buffer, size_t size, off_t offset)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t got = pread(fd, bytes, size, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

// True for a well-formed archive without entries: nothing but an end record
// (and its comment) that declares no entries and an empty central directory.
// minizip refuses to open such an archive, but it is a valid ZIP file.
bool IsArchiveWithoutEntries(int fd)
{
    std::vector<unsigned char> tail;
    struct stat st;
    const ZPOS64_T size = fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<ZPOS64_T>(st.st_size) : 0;
    if (size >= 22) {
        // The end record is 22 bytes, followed by a comment of up to 65535.
        const ZPOS64_T length = size < 22 + 65535 ? size : 22 + 65535;
        tail.resize(static_cast<size_t>(length));
        if (!ReadAt(fd, tail.data(), tail.size(), static_cast<off_t>(size - length)))
            tail.clear();
    }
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

// A folder entry: its name ends in a separator (a real one, not the second
// byte of a double-byte character), or (as some tools write them) it is
// empty and carries the folder attribute or a Unix folder mode.
bool IsFolderEntry(bool bEndsInSeparator, const unz_file_info64& info)
{
    if (bEndsInSeparator)
        return true;
    if (info.uncompressed_size != 0)
        return false;
    const int host = static_cast<int>(info.version >> 8);
    const unsigned long mode = (info.external_fa >> 16) & 0xFFFF;
    if ((host == kHostUnix || host == kHostMacOsX) && mode != 0)
        return (mode & 0170000) == 0040000;
    return (info.external_fa & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The time of a FILETIME as the host counts it; false when it has none.
bool HostTime(const FILETIME& ft, timespec& ts)
{
    const ULONGLONG value = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    if (value > 0x7FFFFFFFFFFFFFFFULL)
        return false;
    const long long since1970 = static_cast<long long>(value) - static_cast<long long>(kUnixEpochAsFileTime);
    long long seconds = since1970 / 10000000;
    long long rest = since1970 % 10000000;
    if (rest < 0) {
        rest += 10000000;
        --seconds;
    }
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>(rest * 100);
    return true;
}

// A temporary file that is removed unless it was renamed into place, also
// when the thread is cancelled while writing it.
class CTemporaryFile
{
public:
    CTemporaryFile(int nFolder, std::string strName)
        : m_nFolder(nFolder)
        , m_strName(std::move(strName))
    {
    }
    ~CTemporaryFile()
    {
        if (!m_bKept)
            RemoveFile(m_nFolder, m_strName);
    }
    CTemporaryFile(const CTemporaryFile&) = delete;
    CTemporaryFile& operator=(const CTemporaryFile&) = delete;
    const std::string& Name() const { return m_strName; }
    void Keep() { m_bKept = true; }

private:
    int m_nFolder;
    std::string m_strName;
    bool m_bKept = false;
};

} // namespace

struct UnzipArchive {
    ~UnzipArchive()
    {
        if (zip)
            unzClose(zip);
    }
    unzFile zip = nullptr; // null for an archive without entries
    CHostDescriptor folder; // the folder entries are unpacked below
    long nCount = 0;
    long nCurrent = -1; // the entry minizip is positioned at
    std::string strLastParent; // the last parent folder opened below folder ("a/b")
    CHostDescriptor lastParent;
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

// The folder below the archive's folder reached through components[0 ..
// nCount), created where missing and never through a link; -1 on failure.
// The last one stays open for the entries that follow it.
int ParentFolder(UnzipArchive& archive, const std::vector<std::string>& components, size_t nCount)
{
    if (nCount == 0)
        return archive.folder.Get();
    std::string strKey;
    for (size_t i = 0; i < nCount; ++i) {
        if (i)
            strKey += '/';
        strKey += components[i];
    }
    if (!archive.lastParent.IsOpen() || strKey != archive.strLastParent) {
        archive.strLastParent.clear();
        archive.lastParent = OpenSubfolder(archive.folder.Get(), components, nCount, true);
        if (!archive.lastParent.IsOpen())
            return -1;
        archive.strLastParent = strKey;
    }
    return archive.lastParent.Get();
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t put = write(fd, data, size);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            SetLastErrorFromHost(errno);
            return false;
        }
        data += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

// Writes the current entry's data to fd; the entry is open in minizip.
int CopyEntryData(UnzipArchive& archive, int fd, ULONGLONG nExpected)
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
        if (!WriteAll(fd, archive.block.data(), static_cast<size_t>(got)))
            return UNZIP_WRITE;
        nWritten += static_cast<ULONGLONG>(got);
    }
    return nWritten == nExpected ? UNZIP_OK : UNZIP_CORRUPT;
}

int UnpackFile(UnzipArchive& archive, const unz_file_info64& info, const std::vector<std::string>& components)
{
    const std::string& strName = components.back();
    const int parent = ParentFolder(archive, components, components.size() - 1);
    if (parent < 0)
        return UNZIP_WRITE;

    // A folder or a read-only file in the way cannot be replaced; find out
    // before inflating anything.
    if (!CanReplace(parent, strName))
        return UNZIP_WRITE;

    if (info.flag & 1)
        return UNZIP_UNSUPPORTED; // encrypted
    if (unzOpenCurrentFile(archive.zip) != UNZ_OK)
        return UNZIP_UNSUPPORTED;

    // A fresh name in the same folder, so that the final rename stays on
    // one file system.
    std::string strTemporary;
    CHostDescriptor file = CreateTemporaryFile(parent, ".unzip", strTemporary);
    if (!file.IsOpen()) {
        unzCloseCurrentFile(archive.zip);
        return UNZIP_WRITE;
    }
    CTemporaryFile temporary(parent, strTemporary);

    int result = CopyEntryData(archive, file.Get(), info.uncompressed_size);
    // Closing checks the CRC-32 once the whole entry was read.
    const int closed = unzCloseCurrentFile(archive.zip);
    if (result == UNZIP_OK && closed != UNZ_OK)
        result = UNZIP_CORRUPT;
    FILETIME ftWrite;
    timespec times[2];
    if (result == UNZIP_OK
        && EntryTime(
            info, archive.extra.data(), info.size_file_extra < archive.extra.size() ? info.size_file_extra : 0, ftWrite)
        && HostTime(ftWrite, times[1])) {
        times[0] = times[1];
        futimens(file.Get(), times);
    }
    struct stat st;
    if (result == UNZIP_OK && (EntryAttributes(info) & FILE_ATTRIBUTE_READONLY) && fstat(file.Get(), &st) == 0)
        fchmod(file.Get(), st.st_mode & 07555);
    if (close(file.Release()) != 0 && result == UNZIP_OK) {
        SetLastErrorFromHost(errno);
        result = UNZIP_WRITE;
    }
    if (result == UNZIP_OK && !ReplaceWith(parent, temporary.Name(), strName))
        result = UNZIP_WRITE;
    if (result == UNZIP_OK)
        temporary.Keep();
    return result;
}

// The host form of an entry's name: UTF-8 with "/". Names the archive marks
// as UTF-8 are taken as they are, others are read in the ANSI code page.
bool HostEntryName(const char* pszName, bool bUtf8, std::string& strHost)
{
    if (!bUtf8)
        return HostPathOf(pszName, strHost);
    const size_t length = strlen(pszName);
    if (length >= kNameBufferSize
        || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, pszName, static_cast<int>(length), nullptr, 0) <= 0) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    strHost.assign(pszName, length);
    for (char& c : strHost)
        if (c == '\\')
            c = '/';
    return true;
}

// The result of UnpackFile and friends, with the last error set for the
// failures the system did not report.
int Failure(int result)
{
    switch (result) {
    case UNZIP_BAD_ARGUMENT: SetLastError(ERROR_INVALID_PARAMETER); break;
    case UNZIP_BAD_NAME: SetLastError(ERROR_INVALID_NAME); break;
    case UNZIP_BAD_ARCHIVE:
    case UNZIP_CORRUPT: SetLastError(ERROR_INVALID_DATA); break;
    case UNZIP_UNSUPPORTED: SetLastError(ERROR_NOT_SUPPORTED); break;
    default: break;
    }
    return result;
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

HUNZIP UnzipOpen(const char* pszArchive, const char* pszFolder)
{
    if (!pszArchive || !*pszArchive || !pszFolder) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto archive = std::make_unique<UnzipArchive>();
    archive->folder = OpenFolder(pszFolder);
    if (!archive->folder.IsOpen())
        return nullptr;
    std::string strArchive;
    if (!HostPathOf(pszArchive, strArchive))
        return nullptr;
    // Refused unless a regular file, before anything reads it: a FIFO or a
    // device would block or never end.
    CHostDescriptor file = OpenRegularFile(archive->folder.Get(), strArchive);
    if (!file.IsOpen())
        return nullptr;

    zlib_filefunc64_def functions = ArchiveFileFunctions();
    const int fd = file.Get();
    archive->zip = unzOpen2_64(&fd, &functions);
    if (archive->zip) {
        unz_global_info64 global;
        if (unzGetGlobalInfo64(archive->zip, &global) != UNZ_OK || global.number_entry > 0x7FFFFFFF) {
            SetLastError(ERROR_INVALID_DATA);
            return nullptr;
        }
        archive->nCount = static_cast<long>(global.number_entry);
    } else if (!IsArchiveWithoutEntries(fd)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return archive.release();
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
    std::string strHost;
    const bool bUtf8 = (fileInfo.flag & 0x800) != 0;
    const bool bEndsInSeparator = HostEntryName(info.strName.c_str(), bUtf8, strHost)
        ? !strHost.empty() && strHost.back() == '/'
        : !info.strName.empty() && IsSeparator(info.strName.back());
    info.bFolder = IsFolderEntry(bEndsInSeparator, fileInfo);
    info.bUtf8Name = bUtf8;
    info.nSize = fileInfo.uncompressed_size;
    return true;
}

int UnzipEntry(HUNZIP hZip, long nIndex, const char* pszName)
{
    if (!hZip || !pszName)
        return Failure(UNZIP_BAD_ARGUMENT);
    if (!IsContainedEntryName(pszName))
        return Failure(UNZIP_BAD_NAME);
    unz_file_info64 info;
    if (!Position(*hZip, nIndex))
        return Failure(hZip->zip && nIndex >= 0 && nIndex < hZip->nCount ? UNZIP_BAD_ARCHIVE : UNZIP_BAD_ARGUMENT);
    if (!CurrentInfo(*hZip, info))
        return Failure(UNZIP_BAD_ARCHIVE);

    // The destination's components, without empty or "." ones; the host
    // form is split again so that only real separators separate.
    std::string strHost;
    std::vector<std::string> components;
    if (!HostEntryName(pszName, (info.flag & 0x800) != 0, strHost) || !SplitRelativePath(strHost, components))
        return Failure(UNZIP_BAD_NAME);
    if (IsFolderEntry(!strHost.empty() && strHost.back() == '/', info)) {
        if (components.empty())
            return UNZIP_OK; // the folder itself
        return ParentFolder(*hZip, components, components.size()) >= 0 ? UNZIP_OK : UNZIP_WRITE;
    }
    if (components.empty())
        return Failure(UNZIP_BAD_NAME); // nothing but "." components: no file name
    return Failure(UnpackFile(*hZip, info, components));
}

void UnzipClose(HUNZIP hZip)
{
    if (!hZip)
        return;
    delete hZip;
}

} // namespace torvane::sysutil
