// MFC's files: CFile over Win32 file handles, CStdioFile over the C
// runtime's streams.
//
// Failures of Read, Write, Seek, Flush, SetLength and Close throw a
// CFileException (as a pointer, see Object.h); Open reports them through its
// result instead. The destructor closes an open file without throwing.
#pragma once

#include <stdio.h>

#include <torvane/platform/mfc/Object.h>
#include <torvane/platform/mfc/String.h>
#include <torvane/platform/win32/types.h>

class TORVANE_PLATFORM_API CFile : public CObject
{
public:
    enum OpenFlags {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000,
        osNoBuffer = 0x10000,
        osWriteThrough = 0x20000,
        osRandomAccess = 0x40000,
        osSequentialScan = 0x80000
    };
    enum SeekPosition { begin = 0x0, current = 0x1, end = 0x2 };

    static const HANDLE hFileNull;

    CFile();
    // Takes over an open handle (closed with the object).
    explicit CFile(HANDLE hFile);
    // Opens the file; throws a CFileException when it cannot.
    CFile(LPCSTR lpszFileName, UINT nOpenFlags);
    ~CFile() override;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // modeCreate makes a new file or empties an existing one (kept as it is
    // with modeNoTruncate); without it the file must exist. Sharing modes
    // are accepted and not enforced. FALSE on failure, with pError (when
    // given) describing it.
    virtual BOOL Open(LPCSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr);

    virtual UINT Read(void* lpBuf, UINT nCount);
    virtual void Write(const void* lpBuf, UINT nCount);
    virtual ULONGLONG Seek(LONGLONG lOff, UINT nFrom);
    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    virtual ULONGLONG GetPosition() const;
    virtual ULONGLONG GetLength() const;
    virtual void SetLength(ULONGLONG dwNewLen);
    virtual void Flush();
    virtual void Close();
    // Closes without throwing, whatever state the file is in.
    virtual void Abort();

    // The full path the file was opened with, and its last component.
    virtual CString GetFilePath() const;
    virtual CString GetFileName() const;

    static void Rename(LPCSTR lpszOldName, LPCSTR lpszNewName);
    static void Remove(LPCSTR lpszFileName);

    operator HANDLE() const { return m_hFile; }

    HANDLE m_hFile;
    BOOL m_bCloseOnDelete;

protected:
    CString m_strFileName;
};

// A CFile over a C runtime stream (fopen): buffered, with line reading.
class TORVANE_PLATFORM_API CStdioFile : public CFile
{
public:
    CStdioFile();
    // Takes over an open stream (closed with the object).
    explicit CStdioFile(FILE* pOpenStream);
    CStdioFile(LPCSTR lpszFileName, UINT nOpenFlags);
    ~CStdioFile() override;

    BOOL Open(LPCSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr) override;

    // One line without its line break (CR LF or LF); FALSE at the end of the
    // file with nothing read.
    virtual BOOL ReadString(CString& rString);
    // Up to nMax - 1 characters, stopping after a line feed (kept); null at
    // the end of the file with nothing read.
    virtual LPSTR ReadString(LPSTR lpsz, UINT nMax);
    virtual void WriteString(LPCSTR lpsz);

    UINT Read(void* lpBuf, UINT nCount) override;
    void Write(const void* lpBuf, UINT nCount) override;
    ULONGLONG Seek(LONGLONG lOff, UINT nFrom) override;
    ULONGLONG GetPosition() const override;
    ULONGLONG GetLength() const override;
    void SetLength(ULONGLONG dwNewLen) override;
    void Flush() override;
    void Close() override;
    void Abort() override;

    FILE* m_pStream;
};
