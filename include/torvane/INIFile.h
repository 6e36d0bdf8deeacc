// INI file keys (plain, integer and scrambled values), the library's file and
// path helpers, and the HTTP download into the configured download folder.
//
// Strings are 8-bit strings in the ANSI code page; paths use backslashes.
#pragma once

#include <string>

#include <torvane/platform.h>

// A download request: filled by the host, only read by HttpDownLoad.
struct tagDownLoadData {
    // Where the file goes, relative to the download folder; subfolders are
    // separated by backslashes. Zero-terminated.
    char szFileName[260];
    // The http or https URL to fetch. Zero-terminated.
    char szURL[2084];
};

class TORVANE_API CINIFile
{
public:
    explicit CINIFile(CString strFileName);
    ~CINIFile();
    CINIFile(const CINIFile& other) = default;
    CINIFile& operator=(const CINIFile& other) = default;

    void SetINIFileName(CString strFileName);

    // Keys of the file. Missing files and keys give the default; write
    // failures pass unnoticed (the profile functions' own rules apply: see
    // <torvane/platform/win32/profile.h>).
    int GetKeyVal(CString strSection, CString strKey, int nDefault);
    // At most 255 characters.
    CString GetKeyVal(CString strSection, CString strKey, const char* pszDefault);
    void SetKeyValString(CString strSection, CString strKey, CString strValue);
    void SetKeyValString(CString strSection, CString strKey, int nValue);

    // Scrambled values (CXOREncrypt's text form). A value is restored into
    // pszOutput (wOutputSize bytes); a missing key restores pszDefault the
    // same way, so a default must itself be scrambled. Anything that is not
    // a scrambled text, or does not fit wOutputSize, gives the empty string.
    void GetKeyDesVal(
        CString strSection, CString strKey, const char* pszDefault, char* pszOutput, unsigned short wOutputSize);
    // Values of at most 60 bytes fit the file's 255-character values when
    // scrambled; a longer value is not written (the key keeps what it had).
    void SetKeyDesValString(CString strSection, CString strKey, const char* pszValue);

    // True when the path names a file or folder (wildcards match too).
    static bool IsFileExist(CString strPath);
    // Copies an existing source over the destination; the outcome is not
    // reported.
    static void CopyFileTo(CString strDestFile, CString strSourceFile);
    // Creates every missing folder along the path; false when one cannot be
    // created (those made so far stay) or the path is empty.
    static bool CreateMultiLevelDir(const char* pszPath);
    // Deletes every file below the folder, in all subfolders, leaving the
    // folders. Nothing below the folder is reached through a link, even one
    // put in place of a subfolder while this runs: links are deleted as links
    // (what they name stays), FIFOs and devices as names; files with the
    // read-only attribute stay. Returns false, deleting nothing, for a path
    // that names no folder below a root (the empty path, a drive alone such
    // as "C:", "\", "C:\", "C:\a\..") and for a folder that is the root of a
    // file system on the host ("/" however it is reached, also through a
    // drive mapped to it, or a mount point): GetLastError ERROR_ACCESS_DENIED.
    // True otherwise, also when the folder does not exist; files that cannot
    // be deleted are passed over.
    static bool DeleteDirectory(CString strPath);
    // The host program's folder, ending in a backslash.
    static CString GetAppPath();
    // The system folder (GetSystemDirectoryA), ending in a backslash.
    static CString GetWinSysPath();
    // Up to and including the last backslash; empty when there is none.
    // Paths of any length are split; a part too long for a CString (2 GiB
    // and more) gives the empty string.
    static CString GetFolderPathFromFullPath(const char* pszPath);
    // After the last backslash; the whole text when there is none.
    static CString GetFileFullNameFromFullPath(const char* pszPath);
    // After the last full stop; the whole text when there is none.
    static CString GetFileExtNameFromFullPath(const char* pszPath);
    // A 32-bit hash of the lowercased text: h = (h ^ c) << 1 for every
    // (signed) byte c. Texts of any length.
    static unsigned long HashString(const char* pszText);
    // MD5 of the file's bytes as 32 lowercase hexadecimal digits, read in
    // blocks; false (strMd5 unchanged, GetLastError set) when the file cannot
    // be opened or read. Only regular files are read, and opening never
    // blocks: a FIFO, a device or a folder gives false with
    // ERROR_ACCESS_DENIED.
    static bool getFileMd5Value(const char* pszFile, std::string& strMd5);
    // MD5 of the text's bytes before its terminating zero.
    static void getStringMD5Value(const char* pszText, std::string& strMd5);

    // Fetches szURL (http or https) and stores it as szFileName below the
    // download folder: the key DOWNLOAD_PATH of section PATH in "Root.ini"
    // in the program's folder (relative to the program's folder, with a
    // trailing backslash; empty when missing). The data goes to
    // "<file>.KP" first and replaces the file only when complete. Nothing is
    // stored when the status is not 2xx, when the first block of the body is
    // under 22 bytes or begins with "<html>" (in any case) or "<!DOCTYPE
    // HTML PUBLIC", when the answer has no Content-Length or is framed by
    // chunks as well, when the transfer fails or ends early, or when
    // szFileName is absolute, names a drive or climbs out with "..". The
    // call blocks until done and reports nothing.
    static void HttpDownLoad(tagDownLoadData* pDownLoadData);

private:
    CString m_strFileName;
    int m_nValueBufferSize;
};
