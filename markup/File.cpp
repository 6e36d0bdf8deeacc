// CMarkup files and result reports: reading and writing whole text files in
// their encodings, and the result entries that describe each step.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <new>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <torvane/Markup.h>
#if !defined(_WIN32)
#include <torvane/platform/extension.h>
#endif

#include "markup/Guard.h"
#include "markup/Limits.h"

using torvane::markup::GuardedText;
using torvane::markup::GuardedWith;

namespace
{

struct ByteOrderMark {
    const char* szBytes;
    int nLength;
    const char* szEncoding;
    int nFlag;
};
const ByteOrderMark kMarks[] = {
    { "\xEF\xBB\xBF", 3, "UTF-8", CMarkup::DocUtf8Bom },
    { "\xFF\xFE", 2, "UTF-16LE", CMarkup::DocUtf16Le },
    { "\xFE\xFF", 2, "UTF-16BE", CMarkup::DocUtf16Be },
};

// Entry attribute choices of AddResultEntry
enum {
    kEntryCount = 0x01,
    kEntryType = 0x02,
    kEntryNumber = 0x04,
    kEntryEncoding = 0x08,
    kEntryLength = 0x10,
    kEntryFind = 0x20,
    kEntryMsg = 0x40,
};

const char* ValueAttribute(int nFlags)
{
    if (nFlags & kEntryType)
        return "type";
    if (nFlags & kEntryEncoding)
        return "encoding";
    if (nFlags & kEntryMsg)
        return "msg";
    return "tagname";
}

const char* NumberAttribute(int nFlags)
{
    if (nFlags & kEntryNumber)
        return "n";
    if (nFlags & kEntryCount)
        return "count";
    if (nFlags & kEntryLength)
        return "length";
    return nullptr;
}

void SwapUnits(unsigned char* p, int nUnits)
{
    for (int u = 0; u < nUnits; ++u, p += 2) {
        const unsigned char c = p[0];
        p[0] = p[1];
        p[1] = c;
    }
}

} // namespace

// --- result entries ----------------------------------------------------------------

void CMarkup::AddResultEntry(
    CString& strResult, const char* szName, const char* szValue, int nFlags, int n, int nOffset2)
{
    if (strResult.GetLength() > 999)
        return;
    const char* szNumber = NumberAttribute(nFlags);
    if (!szNumber && n != -1)
        szNumber = "offset";
    // An entry is added whole or not at all: memory running out on the way
    // leaves the result text as it was (and goes on to the caller).
    if (nFlags & kEntryFind) {
        CMarkup mResult(strResult);
        if (mResult.FindElem(szName)) {
            if (szValue)
                mResult.SetAttrib(ValueAttribute(nFlags), szValue);
            if (szNumber)
                mResult.SetAttrib(szNumber, n);
            if (nOffset2 != -1)
                mResult.SetAttrib("offset2", nOffset2);
            CString strChanged(mResult.GetDoc());
            strResult = static_cast<CString&&>(strChanged);
        }
        return;
    }
    // A new entry goes at the end, its attributes in this order: the same text
    // an empty element added without line breaks, then given its attributes,
    // would make.
    const int nLength = strResult.GetLength();
    try {
        strResult += '<';
        strResult += szName;
        if (szValue) {
            strResult += ' ';
            strResult += ValueAttribute(nFlags);
            strResult += "=\"";
            strResult += EscapeText(szValue, EscQuotes);
            strResult += '"';
        }
        if (szNumber)
            strResult.AppendFormat(" %s=\"%d\"", szNumber, n);
        if (nOffset2 != -1)
            strResult.AppendFormat(" offset2=\"%d\"", nOffset2);
        strResult += "/>";
    } catch (...) {
        strResult.Truncate(nLength);
        throw;
    }
}

CString CMarkup::GetError() const
{
    return GuardedText([&]() -> CString {
        CMarkup mResult(m_strResultText);
        CString strError;
        bool bParserMessage = false;
        while (mResult.FindElem()) {
            const CString strName = mResult.GetTagName();
            CString strMessage;
            bool bParser = true;
            if (strName == "root_has_sibling") {
                strMessage = "root element has sibling";
            } else if (strName == "no_root_element") {
                strMessage = "no root element";
            } else if (strName == "lone_end_tag") {
                strMessage
                    = "lone end tag '" + mResult.GetAttrib("tagname") + "' at offset " + mResult.GetAttrib("offset");
            } else if (strName == "unended_start_tag") {
                strMessage = "start tag '" + mResult.GetAttrib("tagname") + "' at offset " + mResult.GetAttrib("offset")
                    + " expecting end tag at offset " + mResult.GetAttrib("offset2");
            } else if (strName == "first_tag_syntax") {
                strMessage
                    = "tag syntax error at offset " + mResult.GetAttrib("offset") + " expecting tag name / ! or ?";
            } else if (strName == "exclamation_tag_syntax") {
                strMessage
                    = "tag syntax error at offset " + mResult.GetAttrib("offset") + " expecting 'DOCTYPE' [ or -";
            } else if (strName == "doctype_tag_syntax") {
                strMessage
                    = "tag syntax error at offset " + mResult.GetAttrib("offset") + " expecting markup declaration";
            } else if (strName == "comment_tag_syntax") {
                strMessage
                    = "tag syntax error at offset " + mResult.GetAttrib("offset") + " expecting - to begin comment";
            } else if (strName == "cdata_section_syntax") {
                strMessage = "tag syntax error at offset " + mResult.GetAttrib("offset") + " expecting 'CDATA'";
            } else if (strName == "unterminated_tag_syntax") {
                strMessage = "unterminated tag at offset " + mResult.GetAttrib("offset");
            } else if (strName == "tag_too_long") {
                strMessage = "tag too long at offset " + mResult.GetAttrib("offset");
            } else if (strName == "document_too_long") {
                strMessage = "document too long";
            } else {
                bParser = false;
                if (strName == "file_error") {
                    strMessage = mResult.GetAttrib("msg");
                } else if (strName == "bom") {
                    strMessage = "BOM +";
                } else if (strName == "read" || strName == "write" || strName == "converted_to"
                    || strName == "converted_from") {
                    if (strName == "converted_to")
                        strMessage = "to ";
                    const CString strEncoding = mResult.GetAttrib("encoding");
                    if (!strEncoding.IsEmpty())
                        strMessage += strEncoding + " ";
                    strMessage += "length " + mResult.GetAttrib("length");
                    if (strName == "converted_from")
                        strMessage += " to";
                } else if (strName == "nulls_removed") {
                    strMessage = "removed " + mResult.GetAttrib("count") + " nulls";
                } else if (strName == "conversion_loss") {
                    strMessage = "(chars lost in conversion!)";
                } else if (strName == "utf8_detection") {
                    strMessage = "(used UTF-8 detection)";
                } else if (strName == "endian_swap") {
                    strMessage = "endian swap";
                } else if (strName == "out_of_memory") {
                    strMessage = "out of memory";
                }
            }
            if (bParser) {
                // Only the first of the parser's findings is told.
                if (bParserMessage)
                    continue;
                bParserMessage = true;
            }
            if (strMessage.IsEmpty())
                continue;
            if (!strError.IsEmpty())
                strError += ' ';
            strError += strMessage;
        }
        return strError;
    });
}

// --- files of the host ------------------------------------------------------------------

namespace
{

// A file that is not a regular file (a FIFO, a device, a folder) is refused
// with this error: reading one could wait for ever or never end, and a save
// cannot put a new file in its place.
const DWORD kNotRegularFile = ERROR_ACCESS_DENIED;

// The Windows error for a C library or system call failure.
DWORD ErrorFromHost(int nErrno, DWORD nFallback)
{
    switch (nErrno) {
    case 0: return nFallback;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC: return ERROR_DISK_FULL;
#if defined(EDQUOT)
    case EDQUOT: return ERROR_HANDLE_DISK_FULL;
#endif
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EIO: return ERROR_IO_DEVICE;
    default: return nFallback;
    }
}

// Runs a C library call that fails with errno; a failure that errno does not
// describe is described as nFallback.
template <typename Call> bool CrtCall(Call call, DWORD nFallback)
{
    errno = 0;
    if (call())
        return true;
    SetLastError(ErrorFromHost(errno, nFallback));
    return false;
}

#if !defined(_WIN32)

// The host's path of a path in the library's form.
bool HostPath(const char* szFile, std::string& strHost)
{
    const DWORD nNeeded = TvHostPath(szFile ? szFile : "", nullptr, 0);
    if (!nNeeded)
        return false;
    strHost.assign(nNeeded, '\0');
    const DWORD nLength = TvHostPath(szFile, &strHost[0], nNeeded);
    if (!nLength || nLength >= nNeeded) {
        if (nLength)
            SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    strHost.resize(nLength);
    return true;
}

// Sets the last error for a failed call on a host path; a missing file is
// told from a missing folder on the way, as Windows does.
void SetLastErrorFromHostPath(int nErrno, const std::string& strHost, DWORD nFallback)
{
    DWORD nError = ErrorFromHost(nErrno, nFallback);
    if (nErrno == ENOENT) {
        const size_t nSlash = strHost.rfind('/');
        if (nSlash != std::string::npos && nSlash) {
            struct stat st;
            if (stat(strHost.substr(0, nSlash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                nError = ERROR_PATH_NOT_FOUND;
        }
    }
    SetLastError(nError);
}

// Opens a host file without waiting on it (a FIFO with no writer would keep
// the open waiting), refuses anything but a regular file, and gives it back
// as a stream. *pSize receives the size it had when opened.
FILE* OpenRegularFile(const std::string& strHost, int nFlags, const char* szMode, struct stat* pStat)
{
    const int nFd = open(strHost.c_str(), nFlags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (nFd < 0) {
        SetLastErrorFromHostPath(errno, strHost, ERROR_OPEN_FAILED);
        return nullptr;
    }
    DWORD nError = ERROR_SUCCESS;
    if (fstat(nFd, pStat) != 0)
        nError = ErrorFromHost(errno, ERROR_OPEN_FAILED);
    else if (!S_ISREG(pStat->st_mode))
        nError = kNotRegularFile;
    else if (fcntl(nFd, F_SETFL, fcntl(nFd, F_GETFL) & ~O_NONBLOCK) != 0)
        nError = ErrorFromHost(errno, ERROR_OPEN_FAILED);
    FILE* pFile = nError == ERROR_SUCCESS ? fdopen(nFd, szMode) : nullptr;
    if (!pFile) {
        if (nError == ERROR_SUCCESS)
            nError = ErrorFromHost(errno, ERROR_NOT_ENOUGH_MEMORY);
        close(nFd);
        SetLastError(nError);
    }
    return pFile;
}

#endif

// Where a save writes: a new file beside the target, renamed over it once it
// is complete and on the disk, so that a failed save (a full disk, a size
// limit, an error of the device) leaves the target as it was. The new file
// takes the target's permissions (and owner, where the process may give
// them); a symbolic link is written through, to the file it names.
class Replacement
{
public:
    Replacement() = default;
    ~Replacement() { Discard(); }
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    FILE* Create(const char* szFile);
    // Flushes, closes and renames; false with the last error set on failure,
    // the target then being as it was.
    bool Commit(FILE* pFile);
    void Discard();

private:
    std::string m_strTarget;
    std::string m_strTemporary;
};

#if !defined(_WIN32)

FILE* Replacement::Create(const char* szFile)
{
    if (!HostPath(szFile, m_strTarget))
        return nullptr;
    struct stat link;
    if (lstat(m_strTarget.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* szResolved = realpath(m_strTarget.c_str(), nullptr)) {
            m_strTarget = szResolved;
            free(szResolved);
        }
    }
    struct stat target;
    const bool bExists = stat(m_strTarget.c_str(), &target) == 0;
    if (bExists) {
        // As a write in place would be refused: a folder, a file marked
        // read-only, a file the process may not write.
        if (!S_ISREG(target.st_mode) || !(target.st_mode & S_IWUSR)) {
            SetLastError(kNotRegularFile);
            return nullptr;
        }
        if (access(m_strTarget.c_str(), W_OK) != 0) {
            SetLastErrorFromHostPath(errno, m_strTarget, ERROR_ACCESS_DENIED);
            return nullptr;
        }
    }
    const size_t nSlash = m_strTarget.rfind('/');
    const std::string strFolder = nSlash == std::string::npos ? std::string() : m_strTarget.substr(0, nSlash + 1);
    const std::string strName = nSlash == std::string::npos ? m_strTarget : m_strTarget.substr(nSlash + 1);
    static std::atomic<unsigned> s_nSerial { 0 };
    int nFd = -1;
    bool bShort = false;
    for (int nTry = 0; nFd < 0 && nTry < 64; ++nTry) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        char szSuffix[48];
        snprintf(szSuffix, sizeof szSuffix, ".%d.%u.%lx.tmp", static_cast<int>(getpid()), s_nSerial++,
            static_cast<unsigned long>(now.tv_nsec));
        // Named after the target where the name leaves room for it.
        m_strTemporary = strFolder + (bShort ? std::string(".markup") : "." + strName) + szSuffix;
        // Created as any new file is (0666 less the creation mask).
        nFd = open(m_strTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (nFd < 0 && errno == ENAMETOOLONG && !bShort)
            bShort = true;
        else if (nFd < 0 && errno != EEXIST)
            break;
    }
    if (nFd < 0) {
        SetLastErrorFromHostPath(errno, m_strTemporary, ERROR_OPEN_FAILED);
        m_strTemporary.clear();
        return nullptr;
    }
    bool bReady = true;
    int nError = 0;
    if (bExists) {
        if (target.st_uid != geteuid() || target.st_gid != getegid()) {
            // Only where the process may give them (as root).
            if (fchown(nFd, target.st_uid, target.st_gid) != 0) {
                // (Not allowed: the new file keeps the process's own.)
            }
        }
        if (fchmod(nFd, target.st_mode & 07777) != 0) {
            bReady = false;
            nError = errno;
        }
    }
    FILE* pFile = bReady ? fdopen(nFd, "wb") : nullptr;
    if (!pFile) {
        if (bReady)
            nError = errno;
        close(nFd);
        Discard();
        SetLastError(ErrorFromHost(nError, ERROR_NOT_ENOUGH_MEMORY));
    }
    return pFile;
}

bool Replacement::Commit(FILE* pFile)
{
    int nError = 0;
    bool bDone = fflush(pFile) == 0;
    if (!bDone)
        nError = errno;
    if (bDone && fsync(fileno(pFile)) != 0) {
        bDone = false;
        nError = errno;
    }
    if (fclose(pFile) != 0 && bDone) {
        bDone = false;
        nError = errno;
    }
    // (Named before the rename: nothing may fail once the target is replaced.)
    const size_t nSlash = m_strTarget.rfind('/');
    const std::string strFolder = nSlash == std::string::npos ? "." : m_strTarget.substr(0, nSlash ? nSlash : 1);
    if (bDone && rename(m_strTemporary.c_str(), m_strTarget.c_str()) != 0) {
        bDone = false;
        nError = errno;
    }
    if (!bDone) {
        Discard();
        SetLastErrorFromHostPath(nError, m_strTarget, ERROR_WRITE_FAULT);
        return false;
    }
    m_strTemporary.clear();
    // The rename itself on the disk.
    const int nFolder = open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (nFolder >= 0) {
        fsync(nFolder);
        close(nFolder);
    }
    return true;
}

void Replacement::Discard()
{
    if (!m_strTemporary.empty())
        unlink(m_strTemporary.c_str());
    m_strTemporary.clear();
}

#else

FILE* Replacement::Create(const char* szFile)
{
    if (!szFile || !*szFile) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    const DWORD nAttributes = GetFileAttributesA(szFile);
    if (nAttributes != INVALID_FILE_ATTRIBUTES
        && (nAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    m_strTarget = szFile;
    // The process number and a serial make the name unique.
    static std::atomic<unsigned> s_nSerial { 0 };
    char szSuffix[48];
    snprintf(szSuffix, sizeof szSuffix, ".%lu.%u.tmp", static_cast<unsigned long>(GetCurrentProcessId()), s_nSerial++);
    m_strTemporary = m_strTarget + szSuffix;
    errno = 0;
    FILE* pFile = fopen(m_strTemporary.c_str(), "wb");
    if (!pFile) {
        SetLastError(ErrorFromHost(errno, ERROR_OPEN_FAILED));
        m_strTemporary.clear();
    }
    return pFile;
}

bool Replacement::Commit(FILE* pFile)
{
    bool bDone = fflush(pFile) == 0 && _commit(_fileno(pFile)) == 0;
    DWORD nError = bDone ? ERROR_SUCCESS : ErrorFromHost(errno, ERROR_WRITE_FAULT);
    if (fclose(pFile) != 0 && bDone) {
        bDone = false;
        nError = ErrorFromHost(errno, ERROR_WRITE_FAULT);
    }
    // ReplaceFileA keeps the target's attributes and security; a target that
    // does not exist yet is simply moved into place.
    if (bDone
        && !ReplaceFileA(
            m_strTarget.c_str(), m_strTemporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
        && (GetLastError() != ERROR_FILE_NOT_FOUND
            || !MoveFileExA(m_strTemporary.c_str(), m_strTarget.c_str(), MOVEFILE_WRITE_THROUGH))) {
        bDone = false;
        nError = GetLastError();
    }
    if (!bDone) {
        Discard();
        SetLastError(nError);
        return false;
    }
    m_strTemporary.clear();
    return true;
}

void Replacement::Discard()
{
    if (!m_strTemporary.empty())
        DeleteFileA(m_strTemporary.c_str());
    m_strTemporary.clear();
}

#endif

} // namespace

// --- the file object ----------------------------------------------------------------

namespace
{

// One read or one write of a whole text file.
class TextFile
{
public:
    explicit TextFile(int nDocFlags)
        : m_nDocFlags(nDocFlags)
    {
    }
    ~TextFile()
    {
        if (pFile)
            fclose(pFile);
    }
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    bool FileOpen(const char* szFile);
    bool OpenStream(const char* szFile);
    bool FileRead(void* pBuffer);
    bool FileReadText(CString& strDoc);
    bool FileWrite(const void* pBuffer, bool bMayChange);
    bool FileWriteText(const CString& strDoc);
    bool FileErrorEntry();
    // Closes the file; after a write, bKeep says whether what was written
    // stays: a save replaces the file only now, and a failed append is cut
    // back to where it began.
    bool FileClose(bool bKeep = true);
    bool Reading() const { return m_nDocFlags & CMarkup::DocModeRead; }
    bool Appending() const { return !Reading() && (m_nDocFlags & CMarkup::DocModeAppend); }

    FILE* pFile = nullptr;
    int m_nDocFlags;
    int nBytesToRead = 0;
    int nFileSize = 0;
    int nBytesDone = 0;
    int nUnitSize = 1;
    int nUnits = 0;
    CString strReport;
    CString strEncoding;
    DWORD nFirstError = ERROR_SUCCESS; // of the first file_error entry

private:
    // Converts a buffer into strOut, measuring first; with a source that no
    // conversion can take (an encoding the platform does not offer) the bytes
    // are kept as they are, so that nothing is lost, and the loss is reported.
    bool Convert(const char* szFrom, const void* pFrom, int nFromLength, const char* szTo, CString& strOut,
        const char* pRaw, int nRawLength);

    Replacement m_replacement;
    long long m_nAppendFrom = -1; // the size of a file appended to, as opened
};

// Helpers to reach the protected static members of CMarkup from the file
// object, which is no part of the class interface.
struct MarkupAccess : CMarkup {
    using CMarkup::AddResultEntry;
    using CMarkup::EncodingConverter;
    using CMarkup::EncodingsDiffer;
};

bool TextFile::FileErrorEntry()
{
    const DWORD nError = GetLastError();
    char szMessage[101] = {};
    if (!FormatMessageA(
            FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, nError, 0, szMessage, 100, nullptr))
        szMessage[0] = '\0';
    szMessage[100] = '\0';
    szMessage[strcspn(szMessage, "\r\n")] = '\0';
    MarkupAccess::AddResultEntry(
        strReport, "file_error", szMessage, kEntryMsg | kEntryNumber, static_cast<int>(nError));
    if (nFirstError == ERROR_SUCCESS)
        nFirstError = nError;
    return false;
}

bool TextFile::OpenStream(const char* szFile)
{
    if (!Reading() && !Appending()) {
        pFile = m_replacement.Create(szFile);
        return pFile != nullptr;
    }
#if defined(_WIN32)
    errno = 0;
    pFile = fopen(szFile ? szFile : "", Reading() ? "rb" : "ab");
    if (!pFile) {
        SetLastError(ErrorFromHost(errno, ERROR_OPEN_FAILED));
        return false;
    }
    struct _stat64 st;
    if (_fstat64(_fileno(pFile), &st) != 0 || !(st.st_mode & _S_IFREG)) {
        fclose(pFile);
        pFile = nullptr;
        SetLastError(kNotRegularFile);
        return false;
    }
#else
    std::string strHost;
    if (!HostPath(szFile, strHost))
        return false;
    struct stat st;
    if (Reading()) {
        pFile = OpenRegularFile(strHost, O_RDONLY, "rb", &st);
        return pFile != nullptr;
    }
    pFile = OpenRegularFile(strHost, O_WRONLY | O_APPEND | O_CREAT, "ab", &st);
    if (pFile && !(st.st_mode & S_IWUSR)) {
        // Marked read-only, as a write in place refuses it.
        fclose(pFile);
        pFile = nullptr;
        SetLastError(ERROR_ACCESS_DENIED);
    }
    if (!pFile)
        return false;
#endif
    m_nAppendFrom = static_cast<long long>(st.st_size);
    return true;
}

bool TextFile::FileOpen(const char* szFile)
{
    strReport.Empty();
    const bool bAppend = Appending();
    if (!OpenStream(szFile))
        return FileErrorEntry();
    nUnitSize = 1;
    int nMarkLength = 0;
    if (Reading()) {
        long nSize = -1;
        if (!CrtCall([&] { return fseek(pFile, 0, SEEK_END) == 0 && (nSize = ftell(pFile)) >= 0; }, ERROR_SEEK))
            return FileErrorEntry();
        if (nSize > torvane::markup::kMaxDocLength) {
            SetLastError(ERROR_FILE_TOO_LARGE);
            return FileErrorEntry();
        }
        nFileSize = static_cast<int>(nSize);
        rewind(pFile);
        const int nTop = nFileSize < 1024 ? nFileSize : 1024;
        if (nTop) {
            char szTop[1025];
            if (!CrtCall([&] { return fread(szTop, static_cast<size_t>(nTop), 1, pFile) == 1; }, ERROR_READ_FAULT))
                return FileErrorEntry();
            szTop[nTop] = '\0';
            m_nDocFlags &= ~(CMarkup::DocUtf16Le | CMarkup::DocUtf8Bom | CMarkup::DocUtf16Be);
            for (const ByteOrderMark& mark : kMarks) {
                if (nTop >= mark.nLength && memcmp(szTop, mark.szBytes, static_cast<size_t>(mark.nLength)) == 0) {
                    m_nDocFlags |= mark.nFlag;
                    strEncoding = mark.szEncoding;
                    nUnitSize = mark.nLength == 2 ? 2 : 1;
                    nMarkLength = mark.nLength;
                    break;
                }
            }
            if (!nMarkLength) {
                strEncoding = CMarkup::GetDeclaredEncoding(szTop);
                if (strEncoding.IsEmpty() && szTop[0] == '<')
                    strEncoding = "UTF-8";
            }
            if (!CrtCall([&] { return fseek(pFile, nMarkLength, SEEK_SET) == 0; }, ERROR_SEEK))
                return FileErrorEntry();
        }
        nBytesDone = nMarkLength;
    } else {
        if (bAppend) {
            long nSize = -1;
            if (!CrtCall([&] { return fseek(pFile, 0, SEEK_END) == 0 && (nSize = ftell(pFile)) >= 0; }, ERROR_SEEK))
                return FileErrorEntry();
            nFileSize = nSize > INT_MAX ? INT_MAX : static_cast<int>(nSize);
        }
        for (const ByteOrderMark& mark : kMarks) {
            if (m_nDocFlags & mark.nFlag) {
                strEncoding = mark.szEncoding;
                nUnitSize = mark.nLength == 2 ? 2 : 1;
                if (!nFileSize) {
                    if (!CrtCall([&] { return fwrite(mark.szBytes, static_cast<size_t>(mark.nLength), 1, pFile) == 1; },
                            ERROR_WRITE_FAULT))
                        return FileErrorEntry();
                    nMarkLength = mark.nLength;
                }
                break;
            }
        }
        nBytesDone = bAppend ? nFileSize : nMarkLength;
    }
    if (nMarkLength)
        MarkupAccess::AddResultEntry(strReport, "bom");
    return true;
}

bool TextFile::FileRead(void* pBuffer)
{
    if (nBytesToRead
        && !CrtCall([&] { return fread(pBuffer, static_cast<size_t>(nBytesToRead), 1, pFile) == 1; }, ERROR_READ_FAULT))
        return FileErrorEntry();
    nUnits = nBytesToRead / nUnitSize;
    nBytesDone += nBytesToRead;
    MarkupAccess::AddResultEntry(strReport, "read", strEncoding, kEntryEncoding | kEntryLength, nUnits);

    // Zero units would end the text early: they are removed.
    int nRemoved = 0;
    if (nUnitSize == 1) {
        auto* p = static_cast<char*>(pBuffer);
        char* pZero = static_cast<char*>(memchr(p, 0, static_cast<size_t>(nUnits)));
        if (pZero) {
            char* pOut = pZero;
            for (char* pIn = pZero; pIn < p + nUnits; ++pIn)
                if (*pIn)
                    *pOut++ = *pIn;
            nRemoved = static_cast<int>(p + nUnits - pOut);
        }
    } else {
        auto* p = static_cast<unsigned char*>(pBuffer);
        int nOut = 0;
        for (int u = 0; u < nUnits; ++u) {
            if (p[2 * u] || p[2 * u + 1]) {
                if (nOut != u) {
                    p[2 * nOut] = p[2 * u];
                    p[2 * nOut + 1] = p[2 * u + 1];
                }
                ++nOut;
            }
        }
        nRemoved = nUnits - nOut;
    }
    if (nRemoved) {
        MarkupAccess::AddResultEntry(strReport, "nulls_removed", nullptr, kEntryCount, nRemoved);
        nUnits -= nRemoved;
    }
    if (nUnitSize == 2 && (m_nDocFlags & CMarkup::DocUtf16Be)) {
        SwapUnits(static_cast<unsigned char*>(pBuffer), nUnits);
        MarkupAccess::AddResultEntry(strReport, "endian_swap");
    }
    return true;
}

bool TextFile::Convert(const char* szFrom, const void* pFrom, int nFromLength, const char* szTo, CString& strOut,
    const char* pRaw, int nRawLength)
{
    MarkupAccess::EncodingConverter converter(szFrom, pFrom, nFromLength);
    const int nMeasured = converter.PerformConversion(nullptr, szTo);
    int nProduced = 0;
    if (nMeasured) {
        converter.nToCount = nMeasured;
        char* pOut = strOut.GetBuffer(torvane::markup::RoomAndAHundredth(nMeasured));
        nProduced = converter.PerformConversion(pOut);
        strOut.ReleaseBuffer(nProduced);
    }
    if (nFromLength && !nProduced) {
        strOut.SetString(pRaw, nRawLength);
        return false;
    }
    return !converter.nFailed;
}

bool TextFile::FileReadText(CString& strDoc)
{
    strReport.Empty();
    if (!nBytesToRead) {
        MarkupAccess::AddResultEntry(strReport, "read", strEncoding, kEntryEncoding | kEntryLength, 0);
        return true;
    }
    if (m_nDocFlags & (CMarkup::DocUtf16Le | CMarkup::DocUtf16Be)) {
        std::vector<unsigned char> buffer(static_cast<size_t>(nBytesToRead));
        if (!FileRead(buffer.data()))
            return false;
        const bool bLossless = Convert("UTF-16", buffer.data(), nUnits, "", strDoc, "", 0);
        MarkupAccess::AddResultEntry(strReport, "converted_to", "", kEntryEncoding | kEntryLength, strDoc.GetLength());
        if (!bLossless)
            MarkupAccess::AddResultEntry(strReport, "conversion_loss");
        // Text that no conversion could take is no empty document.
        if (nUnits && strDoc.IsEmpty()) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return FileErrorEntry();
        }
        return true;
    }
    const bool bUnknown = strEncoding.IsEmpty();
    if (!MarkupAccess::EncodingsDiffer(strEncoding, "")) {
        char* pDoc = strDoc.GetBuffer(torvane::markup::RoomAndAHundredth(nBytesToRead));
        const bool bRead = FileRead(pDoc);
        strDoc.ReleaseBuffer(bRead ? nUnits : 0);
        if (!bRead)
            return false;
        if (bUnknown) {
            int nNonAscii = 0;
            if (CMarkup::DetectUTF8(strDoc, strDoc.GetLength(), &nNonAscii)) {
                strEncoding = "UTF-8";
                MarkupAccess::AddResultEntry(strReport, "read", "UTF-8", kEntryFind | kEntryEncoding);
                if (nNonAscii) {
                    CString strAnsi;
                    const bool bLossless = Convert(
                        "UTF-8", strDoc.GetString(), strDoc.GetLength(), "", strAnsi, strDoc, strDoc.GetLength());
                    strDoc = static_cast<CString&&>(strAnsi);
                    MarkupAccess::AddResultEntry(
                        strReport, "converted_to", "", kEntryEncoding | kEntryLength, strDoc.GetLength());
                    if (!bLossless)
                        MarkupAccess::AddResultEntry(strReport, "conversion_loss");
                }
            }
            MarkupAccess::AddResultEntry(strReport, "utf8_detection");
        }
        return true;
    }
    std::vector<char> buffer(static_cast<size_t>(nBytesToRead) + 1);
    if (!FileRead(buffer.data()))
        return false;
    // A file without mark may still be declared (or named by the caller) as
    // UTF-16 or as 32-bit code points: the converter counts such a source in
    // its own units, never past the bytes read.
    int nFromLength = nUnits;
    const int nCodePage = CMarkup::GetEncodingCodePage(strEncoding);
    if (nCodePage == 1200)
        nFromLength = nUnits / 2;
    else if (nCodePage == 65005)
        nFromLength = nUnits / 4;
    const bool bLossless = Convert(strEncoding, buffer.data(), nFromLength, "", strDoc, buffer.data(), nUnits);
    MarkupAccess::AddResultEntry(strReport, "converted_to", "", kEntryEncoding | kEntryLength, strDoc.GetLength());
    if (!bLossless)
        MarkupAccess::AddResultEntry(strReport, "conversion_loss");
    return true;
}

bool TextFile::FileWrite(const void* pBuffer, bool bMayChange)
{
    const int nBytes = nUnits * nUnitSize;
    std::vector<unsigned char> copy;
    if (nUnitSize == 2 && (m_nDocFlags & CMarkup::DocUtf16Be)) {
        if (!bMayChange) {
            copy.assign(
                static_cast<const unsigned char*>(pBuffer), static_cast<const unsigned char*>(pBuffer) + nBytes);
            pBuffer = copy.data();
        }
        SwapUnits(static_cast<unsigned char*>(const_cast<void*>(pBuffer)), nUnits);
        MarkupAccess::AddResultEntry(strReport, "endian_swap");
    }
    if (nBytes
        && !CrtCall([&] { return fwrite(pBuffer, static_cast<size_t>(nBytes), 1, pFile) == 1; }, ERROR_WRITE_FAULT))
        return FileErrorEntry();
    nBytesDone += nBytes;
    MarkupAccess::AddResultEntry(strReport, "write", strEncoding, kEntryEncoding | kEntryLength, nUnits);
    return true;
}

bool TextFile::FileWriteText(const CString& strDoc)
{
    strReport.Empty();
    const int nLength = strDoc.GetLength();
    if (!nLength) {
        MarkupAccess::AddResultEntry(strReport, "write", strEncoding, kEntryEncoding | kEntryLength, 0);
        return true;
    }
    if (m_nDocFlags & (CMarkup::DocUtf16Le | CMarkup::DocUtf16Be)) {
        MarkupAccess::EncodingConverter converter("", strDoc.GetString(), nLength);
        const int nMeasured = converter.PerformConversion(nullptr, "UTF-16");
        std::vector<unsigned short> units(static_cast<size_t>(nMeasured) + 1);
        converter.nToCount = nMeasured;
        nUnits = nMeasured ? converter.PerformConversion(units.data()) : 0;
        MarkupAccess::AddResultEntry(strReport, "converted_from", "", kEntryEncoding | kEntryLength, nLength);
        // A text that no conversion could take is not saved as an empty file.
        if (!nUnits) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return FileErrorEntry();
        }
        units.resize(static_cast<size_t>(nUnits));
        // UTF-16 units are written in the host's order, little-endian.
        for (unsigned short& unit : units) {
            const unsigned char bytes[2]
                = { static_cast<unsigned char>(unit & 0xFF), static_cast<unsigned char>(unit >> 8) };
            memcpy(&unit, bytes, 2);
        }
        return FileWrite(units.data(), true);
    }
    if (!MarkupAccess::EncodingsDiffer(strEncoding, "")) {
        nUnits = nLength;
        return FileWrite(strDoc.GetString(), false);
    }
    CString strConverted;
    const bool bLossless = Convert("", strDoc.GetString(), nLength, strEncoding, strConverted, strDoc, nLength);
    MarkupAccess::AddResultEntry(strReport, "converted_from", "", kEntryEncoding | kEntryLength, nLength);
    if (!bLossless)
        MarkupAccess::AddResultEntry(strReport, "conversion_loss");
    nUnits = strConverted.GetLength();
    return FileWrite(strConverted.GetString(), false);
}

bool TextFile::FileClose(bool bKeep)
{
    FILE* pClose = pFile;
    pFile = nullptr;
    if (!pClose)
        return true;
    if (!Reading() && !Appending()) {
        if (!bKeep) {
            fclose(pClose);
            m_replacement.Discard();
            return false;
        }
        return m_replacement.Commit(pClose) || FileErrorEntry();
    }
#if !defined(_WIN32)
    if (Appending()) {
        // What was appended reaches the disk, or is cut off again.
        bool bDone = bKeep;
        if (bDone && !CrtCall([&] { return fflush(pClose) == 0 && fsync(fileno(pClose)) == 0; }, ERROR_WRITE_FAULT)) {
            FileErrorEntry();
            bDone = false;
        }
        if (!bDone) {
            const int nFd = dup(fileno(pClose));
            fclose(pClose);
            if (nFd >= 0) {
                if (ftruncate(nFd, static_cast<off_t>(m_nAppendFrom)) != 0) {
                    // (Nothing more can be done for the file.)
                }
                close(nFd);
            }
            return false;
        }
    }
#endif
    if (!CrtCall([&] { return fclose(pClose) == 0; }, ERROR_WRITE_FAULT))
        return FileErrorEntry();
    return bKeep;
}

// Settles the encoding with the caller's: a non-empty other encoding replaces
// the file's for a file of one-byte units; otherwise the caller learns the
// file's.
void SettleEncoding(TextFile& file, CString* pstrEncoding)
{
    if (!pstrEncoding)
        return;
    if (!pstrEncoding->IsEmpty() && file.nUnitSize == 1
        && MarkupAccess::EncodingsDiffer(*pstrEncoding, file.strEncoding))
        file.strEncoding = *pstrEncoding;
    else
        *pstrEncoding = file.strEncoding;
}

} // namespace

// --- reading and writing ---------------------------------------------------------------

namespace
{

// Memory running out while a file is read or written (a file too large for
// the memory at hand) fails the call like any other file error.
void MemoryErrorEntry(CString* pstrResult)
{
    try {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        TextFile file(0);
        file.FileErrorEntry();
        if (pstrResult)
            *pstrResult += file.strReport;
    } catch (const std::bad_alloc&) {
        // Not even room for the entry: the result is false all the same.
    }
}

bool ReadWholeFile(
    const char* szFile, CString& strDoc, CString* pstrResult, int* pnDocFlags, CString* pstrEncoding, DWORD& nError)
{
    TextFile file((pnDocFlags ? *pnDocFlags : 0) | CMarkup::DocModeRead);
    bool bSuccess = file.FileOpen(szFile);
    if (pstrResult)
        *pstrResult = file.strReport;
    strDoc.Empty();
    if (!bSuccess) {
        nError = file.nFirstError;
        return false;
    }
    SettleEncoding(file, pstrEncoding);
    file.nBytesToRead = file.nFileSize - file.nBytesDone;
    bSuccess = file.FileReadText(strDoc);
    file.FileClose();
    file.m_nDocFlags &= ~(CMarkup::DocModeRead | CMarkup::DocModeWrite | CMarkup::DocModeAppend);
    if (pstrResult)
        *pstrResult += file.strReport;
    if (pnDocFlags)
        *pnDocFlags = file.m_nDocFlags;
    nError = file.nFirstError;
    return bSuccess;
}

bool WriteWholeFile(const char* szFile, const CString& strDoc, CString* pstrResult, int* pnDocFlags,
    CString* pstrEncoding, DWORD& nError)
{
    TextFile file((pnDocFlags ? *pnDocFlags : 0) | CMarkup::DocModeWrite);
    bool bSuccess = file.FileOpen(szFile);
    if (pstrResult)
        *pstrResult = file.strReport;
    if (!bSuccess) {
        nError = file.nFirstError;
        return false;
    }
    if (file.strEncoding.IsEmpty() && !strDoc.IsEmpty()) {
        file.strEncoding = CMarkup::GetDeclaredEncoding(strDoc);
        if (file.strEncoding.IsEmpty())
            file.strEncoding = "UTF-8";
    }
    SettleEncoding(file, pstrEncoding);
    bSuccess = file.FileWriteText(strDoc);
    // The caller's report gets its room first: once the close has replaced
    // the file, nothing may run out of memory and call the save failed.
    if (pstrResult && bSuccess)
        pstrResult->Preallocate(pstrResult->GetLength() + file.strReport.GetLength());
    // Buffered bytes reach the file at the close: its failure fails the write,
    // and a failed write leaves the file as it was.
    if (!file.FileClose(bSuccess))
        bSuccess = false;
    file.m_nDocFlags &= ~(CMarkup::DocModeRead | CMarkup::DocModeWrite | CMarkup::DocModeAppend);
    if (pstrResult)
        *pstrResult += file.strReport;
    if (pnDocFlags)
        *pnDocFlags = file.m_nDocFlags;
    nError = file.nFirstError;
    return bSuccess;
}

} // namespace

bool CMarkup::ReadTextFile(
    MCD_CSTR szFile, CString& strDoc, CString* pstrResult, int* pnDocFlags, CString* pstrEncoding)
{
    DWORD nError = ERROR_SUCCESS;
    const bool bRead
        = GuardedWith([&] { return ReadWholeFile(szFile, strDoc, pstrResult, pnDocFlags, pstrEncoding, nError); },
            [&] {
                strDoc.Empty();
                MemoryErrorEntry(pstrResult);
                nError = ERROR_NOT_ENOUGH_MEMORY;
                return false;
            });
    // The caller learns the failure from GetLastError as well.
    if (!bRead && nError != ERROR_SUCCESS)
        SetLastError(nError);
    return bRead;
}

bool CMarkup::WriteTextFile(
    MCD_CSTR szFile, const CString& strDoc, CString* pstrResult, int* pnDocFlags, CString* pstrEncoding)
{
    DWORD nError = ERROR_SUCCESS;
    const bool bWritten
        = GuardedWith([&] { return WriteWholeFile(szFile, strDoc, pstrResult, pnDocFlags, pstrEncoding, nError); },
            [&] {
                MemoryErrorEntry(pstrResult);
                nError = ERROR_NOT_ENOUGH_MEMORY;
                return false;
            });
    if (!bWritten && nError != ERROR_SUCCESS)
        SetLastError(nError);
    return bWritten;
}

bool CMarkup::Load(MCD_CSTR szFile)
{
    return GuardedWith(
        [&] {
            const bool bRead = ReadTextFile(szFile, m_strDocText, &m_strResultText, &m_nDocFlags, nullptr);
            const DWORD nError = GetLastError();
            const bool bWellFormed = x_ParseDoc();
            if (!bRead)
                SetLastError(nError);
            return bRead && bWellFormed;
        },
        [this] {
            // No room for the text or its index: an empty document, and the
            // reason.
            x_EmptyDoc();
            MemoryErrorEntry(&m_strResultText);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        });
}

bool CMarkup::Save(MCD_CSTR szFile)
{
    return GuardedWith([&] { return WriteTextFile(szFile, m_strDocText, &m_strResultText, &m_nDocFlags, nullptr); },
        [this] {
            MemoryErrorEntry(&m_strResultText);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return false;
        });
}
