// MFC's root class and its exceptions.
//
// MFC throws exceptions as pointers to heap objects (`throw new ...`); the
// catcher frees one with Delete():
//
//     try { file.Write(p, n); }
//     catch (CException* e) { e->Delete(); }
#pragma once

#include <torvane/platform/mfc/String.h>
#include <torvane/platform/win32/types.h>

class TORVANE_PLATFORM_API CObject
{
public:
    virtual ~CObject();

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

class TORVANE_PLATFORM_API CException : public CObject
{
public:
    CException();
    explicit CException(BOOL bAutoDelete);
    ~CException() override;

    // Frees an exception that was thrown with new; one on the stack (not
    // auto-deleting) is left alone.
    void Delete();

    // An English description of the error, cut to nMaxError - 1 characters;
    // FALSE when there is none. pnHelpContext, when given, receives 0.
    virtual BOOL GetErrorMessage(LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const;

    BOOL m_bAutoDelete;
};

class TORVANE_PLATFORM_API CFileException : public CException
{
public:
    enum {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile
    };

    explicit CFileException(int cause = none, LONG lOsError = -1, LPCSTR lpszArchiveName = nullptr);
    ~CFileException() override;

    // The cause for a Win32 error code (GetLastError).
    static int OsErrorToException(LONG lOsError);

    BOOL GetErrorMessage(LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;

    int m_cause;
    LONG m_lOsError;
    CString m_strFileName;
};

// Throws a new CFileException.
[[noreturn]] TORVANE_PLATFORM_API void AfxThrowFileException(
    int cause, LONG lOsError = -1, LPCSTR lpszFileName = nullptr);
