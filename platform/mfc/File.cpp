// CFile over Win32 file handles.
#include <string.h>

#include <torvane/platform.h>

#include "shared/Trace.h"

TORVANE_TRACE_CHANNEL(mfc);

namespace
{

// GetLastError is read first, before any other call can overwrite it. The error is then mapped to
// a cause and thrown with the given file name.
[[noreturn]] void ThrowLastError(const CString& fileName)
{
    LONG error = static_cast<LONG>(GetLastError());
    AfxThrowFileException(CFileException::OsErrorToException(error), error, fileName);
}

// If the call fails or the path does not fit the buffer, the name is kept as given.
CString FullPath(LPCSTR lpszFileName)
{
    char full[MAX_PATH * 4];
    DWORD length = GetFullPathNameA(lpszFileName, sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full)
        return CString(lpszFileName);
    return CString(full);
}

} // namespace

const HANDLE CFile::hFileNull = INVALID_HANDLE_VALUE;

CFile::CFile()
    : m_hFile(hFileNull)
    , m_bCloseOnDelete(FALSE)
{
}

// A handle passed in becomes owned and is closed by the destructor.
CFile::CFile(HANDLE hFile)
    : m_hFile(hFile)
    , m_bCloseOnDelete(TRUE)
{
}

// The error details filled in by Open are rethrown as an exception.
CFile::CFile(LPCSTR lpszFileName, UINT nOpenFlags)
    : m_hFile(hFileNull)
    , m_bCloseOnDelete(FALSE)
{
    CFileException error;
    if (!Open(lpszFileName, nOpenFlags, &error))
        AfxThrowFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
}

// Only an owned handle is closed, and a failing CloseHandle is ignored here.
CFile::~CFile()
{
    if (m_hFile != hFileNull && m_bCloseOnDelete)
        CloseHandle(m_hFile);
    m_hFile = hFileNull;
}

BOOL CFile::Open(LPCSTR lpszFileName, UINT nOpenFlags, CFileException* pError)
{
    if (m_hFile != hFileNull) {
        // Already open: the caller's mistake, reported like a bad handle.
        if (pError) {
            pError->m_cause = CFileException::invalidFile;
            pError->m_lOsError = ERROR_INVALID_HANDLE;
            pError->m_strFileName = lpszFileName;
        }
        return FALSE;
    }
    // Share modes other than shareDenyNone, and the os* flags, are only traced. The file always
    // opens shared for reading and writing.
    const UINT share = nOpenFlags & 0x70;
    if ((share && share != shareDenyNone) || (nOpenFlags & (osNoBuffer | osWriteThrough)))
        TORVANE_FIXME("%s: flags %#x not enforced", lpszFileName ? lpszFileName : "(null)",
            nOpenFlags & (0x70 | osNoBuffer | osWriteThrough));
    DWORD access;
    // The low two bits select modeRead or modeWrite; any other value gives read and write.
    switch (nOpenFlags & 3) {
    case modeRead: access = GENERIC_READ; break;
    case modeWrite: access = GENERIC_WRITE; break;
    default: access = GENERIC_READ | GENERIC_WRITE; break;
    }
    // Without modeCreate the file must already exist. modeCreate truncates unless modeNoTruncate
    // is also given.
    DWORD disposition = OPEN_EXISTING;
    if (nOpenFlags & modeCreate)
        disposition = (nOpenFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
    HANDLE handle = CreateFileA(
        lpszFileName, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (pError) {
            LONG error = static_cast<LONG>(GetLastError());
            pError->m_cause = CFileException::OsErrorToException(error);
            pError->m_lOsError = error;
            pError->m_strFileName = lpszFileName;
        }
        return FALSE;
    }
    m_hFile = handle;
    m_bCloseOnDelete = TRUE;
    // The full path is stored, so GetFilePath and GetFileName report it rather than the name as
    // passed.
    m_strFileName = FullPath(lpszFileName);
    return TRUE;
}

// A count of zero returns without a system call. At end of file the result is 0, otherwise it can
// be short.
UINT CFile::Read(void* lpBuf, UINT nCount)
{
    if (nCount == 0)
        return 0;
    DWORD got = 0;
    if (!ReadFile(m_hFile, lpBuf, nCount, &got, nullptr))
        ThrowLastError(m_strFileName);
    return got;
}

void CFile::Write(const void* lpBuf, UINT nCount)
{
    if (nCount == 0)
        return;
    DWORD put = 0;
    if (!WriteFile(m_hFile, lpBuf, nCount, &put, nullptr))
        ThrowLastError(m_strFileName);
    // WriteFile can succeed while writing fewer bytes; this is reported as diskFull.
    if (put < nCount)
        AfxThrowFileException(CFileException::diskFull, ERROR_DISK_FULL, m_strFileName);
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom)
{
    // The 64-bit offset is split into two halves: 0x100000010 gives high 1 and low 0x10, and -1
    // gives all bits set in both. nFrom is passed straight through as the move method.
    LONG high = static_cast<LONG>(static_cast<ULONGLONG>(lOff) >> 32);
    DWORD low = SetFilePointer(m_hFile, static_cast<LONG>(static_cast<DWORD>(lOff)), &high, nFrom);
    // The low half can legitimately equal INVALID_SET_FILE_POINTER, so GetLastError decides
    // whether the call failed.
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS)
        ThrowLastError(m_strFileName);
    return (static_cast<ULONGLONG>(static_cast<DWORD>(high)) << 32) | low;
}

ULONGLONG CFile::GetPosition() const
{
    LONG high = 0;
    DWORD low = SetFilePointer(m_hFile, 0, &high, FILE_CURRENT);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS)
        ThrowLastError(m_strFileName);
    return (static_cast<ULONGLONG>(static_cast<DWORD>(high)) << 32) | low;
}

ULONGLONG CFile::GetLength() const
{
    DWORD high = 0;
    DWORD low = GetFileSize(m_hFile, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS)
        ThrowLastError(m_strFileName);
    return (static_cast<ULONGLONG>(high) << 32) | low;
}

void CFile::SetLength(ULONGLONG dwNewLen)
{
    // The position is moved to the new length and the file is cut or extended there. The position
    // stays at the new length afterwards.
    Seek(static_cast<LONGLONG>(dwNewLen), begin);
    if (!SetEndOfFile(m_hFile))
        ThrowLastError(m_strFileName);
}

void CFile::Flush()
{
    if (m_hFile == hFileNull)
        return;
    if (!FlushFileBuffers(m_hFile))
        ThrowLastError(m_strFileName);
}

// The state is reset before throwing, so the object counts as closed even if CloseHandle fails,
// and the destructor does not close it again.
void CFile::Close()
{
    BOOL ok = TRUE;
    if (m_hFile != hFileNull)
        ok = CloseHandle(m_hFile);
    m_hFile = hFileNull;
    m_bCloseOnDelete = FALSE;
    if (!ok)
        ThrowLastError(m_strFileName);
}

// Abort works like Close but ignores the result of CloseHandle.
void CFile::Abort()
{
    if (m_hFile != hFileNull)
        CloseHandle(m_hFile);
    m_hFile = hFileNull;
    m_bCloseOnDelete = FALSE;
}

CString CFile::GetFilePath() const
{
    return m_strFileName;
}

CString CFile::GetFileName() const
{
    // The last "\" or "/" is found. With neither, slash stays -1 and Mid(0) returns the whole
    // path.
    int slash = -1;
    for (int i = 0; i < m_strFileName.GetLength(); ++i)
        if (m_strFileName[i] == '\\' || m_strFileName[i] == '/')
            slash = i;
    return m_strFileName.Mid(slash + 1);
}

void CFile::Rename(LPCSTR lpszOldName, LPCSTR lpszNewName)
{
    // On failure the exception names the old file.
    if (!MoveFileA(lpszOldName, lpszNewName))
        ThrowLastError(lpszOldName);
}

void CFile::Remove(LPCSTR lpszFileName)
{
    if (!DeleteFileA(lpszFileName))
        ThrowLastError(lpszFileName);
}
