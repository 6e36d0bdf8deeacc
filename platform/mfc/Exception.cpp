// CObject, CException and CFileException.
#include <stdio.h>
#include <string.h>

#include <torvane/platform.h>

CObject::~CObject() = default;

CException::CException()
    : m_bAutoDelete(TRUE)
{
}

CException::CException(BOOL bAutoDelete)
    : m_bAutoDelete(bAutoDelete)
{
}

CException::~CException() = default;

// An exception is deleted only when m_bAutoDelete is set, which the default constructor does.
// Thrown pointers are therefore released through Delete rather than delete.
void CException::Delete()
{
    if (m_bAutoDelete)
        delete this;
}

// The base class has no message: if there is room it empties the buffer, and it returns FALSE.
BOOL CException::GetErrorMessage(LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const
{
    if (pnHelpContext)
        *pnHelpContext = 0;
    if (lpszError && nMaxError > 0)
        lpszError[0] = '\0';
    return FALSE;
}

CFileException::CFileException(int cause, LONG lOsError, LPCSTR lpszArchiveName)
    : m_cause(cause)
    , m_lOsError(lOsError)
    , m_strFileName(lpszArchiveName)
{
}

CFileException::~CFileException() = default;

// Several OS codes share one cause. Codes not listed become genericException.
int CFileException::OsErrorToException(LONG lOsError)
{
    switch (lOsError) {
    case ERROR_SUCCESS: return none;
    case ERROR_FILE_NOT_FOUND: return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_BUFFER_OVERFLOW:
    case ERROR_FILENAME_EXCED_RANGE: return badPath;
    case ERROR_TOO_MANY_OPEN_FILES: return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_WRITE_PROTECT:
    case ERROR_CANNOT_MAKE: return accessDenied;
    case ERROR_INVALID_HANDLE: return invalidFile;
    case ERROR_CURRENT_DIRECTORY: return removeCurrentDir;
    case ERROR_NEGATIVE_SEEK:
    case ERROR_SEEK: return badSeek;
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE: return hardIO;
    case ERROR_SHARING_VIOLATION: return sharingViolation;
    case ERROR_LOCK_VIOLATION: return lockViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return diskFull;
    case ERROR_HANDLE_EOF: return endOfFile;
    default: return genericException;
    }
}

BOOL CFileException::GetErrorMessage(LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const
{
    if (pnHelpContext)
        *pnHelpContext = 0;
    if (!lpszError || nMaxError == 0)
        return FALSE;
    // Each names the file where %s stands.
    static const char* const kTexts[] = {
        "No error occurred with %s.",
        "An unexpected error occurred with %s.",
        "%s could not be found.",
        "The path of %s is not valid.",
        "%s could not be opened: too many files are open.",
        "Access to %s is denied.",
        "The handle of %s is not valid.",
        "%s is the current folder and cannot be removed.",
        "%s could not be created: the folder is full.",
        "Seeking in %s failed.",
        "A device error occurred while accessing %s.",
        "%s is in use by another process.",
        "A part of %s is locked by another process.",
        "The disk is full while writing %s.",
        "An access went past the end of %s.",
    };
    // kTexts is indexed by cause, so its order must follow the cause values. A cause out of range
    // falls back to the genericException text.
    const char* text = m_cause >= 0 && m_cause < static_cast<int>(sizeof kTexts / sizeof kTexts[0])
        ? kTexts[m_cause]
        : kTexts[genericException];
    // The file name goes in as an argument, not as the format, so a % in it is printed as is.
    // snprintf truncates the text to nMaxError bytes.
    const char* name = m_strFileName.IsEmpty() ? "the file" : m_strFileName.GetString();
    snprintf(lpszError, nMaxError, text, name);
    return TRUE;
}

// The exception is allocated with new and thrown as a pointer, so the catcher receives a
// CFileException* and calls Delete on it.
void AfxThrowFileException(int cause, LONG lOsError, LPCSTR lpszFileName)
{
    throw new CFileException(cause, lOsError, lpszFileName);
}
