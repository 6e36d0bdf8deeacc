// CStdioFile over the C runtime's streams.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include <torvane/platform.h>

#include "shared/Trace.h"

TORVANE_TRACE_CHANNEL(mfc);

namespace
{

// The cause of a failed stream call, from errno.
[[noreturn]] void ThrowErrno(const CString& fileName)
{
    // Reads errno, so it has to be called straight after the failing stream call, before anything
    // else can overwrite it; any errno not listed below gives a generic cause with
    // ERROR_GEN_FAILURE.
    int cause = CFileException::genericException;
    LONG error = ERROR_GEN_FAILURE;
    switch (errno) {
    case ENOENT:
        cause = CFileException::fileNotFound;
        error = ERROR_FILE_NOT_FOUND;
        break;
    case EACCES:
    case EPERM:
    case EBADF:
        cause = CFileException::accessDenied;
        error = ERROR_ACCESS_DENIED;
        break;
    case ENOSPC:
        cause = CFileException::diskFull;
        error = ERROR_DISK_FULL;
        break;
    case EINVAL:
    case ESPIPE:
        cause = CFileException::badSeek;
        error = ERROR_SEEK;
        break;
    case EIO:
        cause = CFileException::hardIO;
        error = ERROR_IO_DEVICE;
        break;
    default: break;
    }
    AfxThrowFileException(cause, error, fileName);
}

} // namespace

CStdioFile::CStdioFile()
    : m_pStream(nullptr)
{
}

CStdioFile::CStdioFile(FILE* pOpenStream)
    : m_pStream(pOpenStream)
{
    // Only a non-null stream is marked to be closed by the destructor.
    m_bCloseOnDelete = pOpenStream != nullptr;
}

CStdioFile::CStdioFile(LPCSTR lpszFileName, UINT nOpenFlags)
    : m_pStream(nullptr)
{
    // Failure throws the details Open recorded, so no half-open object is handed back.
    CFileException error;
    if (!Open(lpszFileName, nOpenFlags, &error))
        AfxThrowFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
}

CStdioFile::~CStdioFile()
{
    if (m_pStream && m_bCloseOnDelete)
        fclose(m_pStream);
    m_pStream = nullptr;
}

BOOL CStdioFile::Open(LPCSTR lpszFileName, UINT nOpenFlags, CFileException* pError)
{
    auto fail = [&](LONG error) {
        if (pError) {
            pError->m_cause = CFileException::OsErrorToException(error);
            pError->m_lOsError = error;
            pError->m_strFileName = lpszFileName;
        }
        return FALSE;
    };
    // An object that already has a stream refuses a second Open rather than replace it.
    if (m_pStream)
        return fail(ERROR_INVALID_HANDLE);
    // Lines end as the host's do: text mode changes no bytes.
    if (nOpenFlags & typeText)
        TORVANE_FIXME("%s: text mode read and written as bytes", lpszFileName ? lpszFileName : "(null)");
    const bool create = (nOpenFlags & modeCreate) != 0;
    const bool keep = (nOpenFlags & modeNoTruncate) != 0;
    const char* mode;
    // The low two bits choose read, write or read-write. Create without no-truncate truncates;
    // every other write case uses "r+b", which keeps contents but needs the file to exist. For
    // example, modeWrite|modeCreate gives "wb", while modeWrite alone gives "r+b".
    switch (nOpenFlags & 3) {
    case modeRead: mode = "rb"; break;
    case modeWrite: mode = create && !keep ? "wb" : "r+b"; break;
    default: mode = create && !keep ? "w+b" : "r+b"; break;
    }
    if (create && keep && !PathFileExistsA(lpszFileName)) {
        // Made first, so that "r+b" finds it and nothing is cut.
        FILE* made = fopen(lpszFileName, "ab");
        if (!made)
            return fail(static_cast<LONG>(GetLastError()));
        fclose(made);
    }
    FILE* stream = fopen(lpszFileName, mode);
    if (!stream)
        return fail(static_cast<LONG>(GetLastError()));
    m_pStream = stream;
    m_bCloseOnDelete = TRUE;
    // Later exceptions report m_strFileName, which is the absolute path when it fits in this
    // buffer and the name as given otherwise.
    char full[MAX_PATH * 4];
    DWORD length = GetFullPathNameA(lpszFileName, sizeof full, full, nullptr);
    m_strFileName = length > 0 && length < sizeof full ? full : lpszFileName;
    return TRUE;
}

BOOL CStdioFile::ReadString(CString& rString)
{
    rString.Empty();
    bool any = false;
    // Reads one byte at a time until a newline or the end. The newline is consumed but not stored,
    // and a trailing '\r' is then dropped, so "ab\r\n" yields "ab". FALSE comes back only when no
    // byte was read at all, so an empty line still returns TRUE.
    for (;;) {
        int c = fgetc(m_pStream);
        if (c == EOF) {
            if (ferror(m_pStream))
                ThrowErrno(m_strFileName);
            break;
        }
        any = true;
        if (c == '\n')
            break;
        rString.AppendChar(static_cast<char>(c));
    }
    if (!rString.IsEmpty() && rString[rString.GetLength() - 1] == '\r')
        rString.Truncate(rString.GetLength() - 1);
    return any ? TRUE : FALSE;
}

LPSTR CStdioFile::ReadString(LPSTR lpsz, UINT nMax)
{
    if (!lpsz || nMax == 0)
        return nullptr;
    // fgets keeps the newline and stops after nMax-1 bytes. End of file with nothing read gives an
    // empty buffer and nullptr, while a stream error throws instead.
    if (!fgets(lpsz, static_cast<int>(nMax), m_pStream)) {
        if (ferror(m_pStream))
            ThrowErrno(m_strFileName);
        lpsz[0] = '\0';
        return nullptr;
    }
    return lpsz;
}

void CStdioFile::WriteString(LPCSTR lpsz)
{
    // A null string writes nothing instead of failing.
    if (fputs(lpsz ? lpsz : "", m_pStream) == EOF)
        ThrowErrno(m_strFileName);
}

UINT CStdioFile::Read(void* lpBuf, UINT nCount)
{
    if (nCount == 0)
        return 0;
    size_t got = fread(lpBuf, 1, nCount, m_pStream);
    // A short count without ferror means end of file, which returns the smaller count rather than
    // throwing.
    if (got < nCount && ferror(m_pStream))
        ThrowErrno(m_strFileName);
    return static_cast<UINT>(got);
}

void CStdioFile::Write(const void* lpBuf, UINT nCount)
{
    if (nCount > 0 && fwrite(lpBuf, 1, nCount, m_pStream) != nCount)
        ThrowErrno(m_strFileName);
}

ULONGLONG CStdioFile::Seek(LONGLONG lOff, UINT nFrom)
{
    // Any nFrom other than begin or current is treated as end.
    int whence = nFrom == begin ? SEEK_SET : (nFrom == current ? SEEK_CUR : SEEK_END);
    if (fseeko(m_pStream, static_cast<off_t>(lOff), whence) != 0)
        ThrowErrno(m_strFileName);
    // Returns the new absolute position.
    return GetPosition();
}

ULONGLONG CStdioFile::GetPosition() const
{
    off_t position = ftello(m_pStream);
    if (position < 0)
        ThrowErrno(m_strFileName);
    return static_cast<ULONGLONG>(position);
}

ULONGLONG CStdioFile::GetLength() const
{
    // Saves the position, seeks to the end to measure, then seeks back, so callers see the
    // position unchanged.
    off_t position = ftello(m_pStream);
    if (position < 0 || fseeko(m_pStream, 0, SEEK_END) != 0)
        ThrowErrno(m_strFileName);
    off_t length = ftello(m_pStream);
    if (length < 0 || fseeko(m_pStream, position, SEEK_SET) != 0)
        ThrowErrno(m_strFileName);
    return static_cast<ULONGLONG>(length);
}

void CStdioFile::SetLength(ULONGLONG dwNewLen)
{
    // The flush comes first so buffered bytes reach the file before it is cut, instead of being
    // written past the new end by a later flush.
    if (fflush(m_pStream) != 0 || ftruncate(fileno(m_pStream), static_cast<off_t>(dwNewLen)) != 0)
        ThrowErrno(m_strFileName);
}

void CStdioFile::Flush()
{
    if (m_pStream && fflush(m_pStream) != 0)
        ThrowErrno(m_strFileName);
}

void CStdioFile::Close()
{
    int result = 0;
    if (m_pStream)
        result = fclose(m_pStream);
    // The stream is forgotten before any error is thrown, so the destructor never tries to close
    // it a second time.
    m_pStream = nullptr;
    m_bCloseOnDelete = FALSE;
    if (result != 0)
        ThrowErrno(m_strFileName);
}

void CStdioFile::Abort()
{
    // Unlike Close, a failed close is ignored and nothing is thrown.
    if (m_pStream)
        fclose(m_pStream);
    m_pStream = nullptr;
    m_bCloseOnDelete = FALSE;
}
