// CINIFile::HttpDownLoad: one file over HTTP into the download folder.
#include <torvane/INIFile.h>

#if defined(_WIN32)
#include <afxinet.h>
#endif

#include <stdio.h>
#include <string.h>
#include <strings.h>

namespace
{

const unsigned int kBlockSize = 4096;
// Anything shorter is taken for an error answer, not a file.
const unsigned int kMinimumFirstBlock = 22;

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// The name comes from outside: it must stay below the download folder. No
// root, no drive (nor any other colon), no "..", and a file name at the end.
// Components made of dots and blanks only are refused too, since Windows
// drops trailing dots and blanks and would read "..." or ".. " as "..".
bool IsNameInsideFolder(const char* pszName, size_t nLength)
{
    if (nLength == 0 || IsSeparator(pszName[0]) || IsSeparator(pszName[nLength - 1]))
        return false;
    if (memchr(pszName, ':', nLength))
        return false;
    size_t nStart = 0;
    while (nStart <= nLength) {
        size_t nEnd = nStart;
        while (nEnd < nLength && !IsSeparator(pszName[nEnd]))
            ++nEnd;
        bool bOnlyDotsAndBlanks = nEnd > nStart;
        bool bAnyDot = false;
        for (size_t i = nStart; i < nEnd; ++i) {
            bOnlyDotsAndBlanks = bOnlyDotsAndBlanks && (pszName[i] == '.' || pszName[i] == ' ');
            bAnyDot = bAnyDot || pszName[i] == '.';
        }
        if (bOnlyDotsAndBlanks && bAnyDot)
            return false;
        nStart = nEnd + 1;
    }
    return true;
}

bool IsHttpUrl(const char* pszURL)
{
    return strncasecmp(pszURL, "http://", 7) == 0 || strncasecmp(pszURL, "https://", 8) == 0;
}

bool StartsWith(const char* pData, unsigned int nLength, const char* pszPrefix)
{
    size_t nPrefix = strlen(pszPrefix);
    return nLength >= nPrefix && memcmp(pData, pszPrefix, nPrefix) == 0;
}

bool StartsWithNoCase(const char* pData, unsigned int nLength, const char* pszPrefix)
{
    size_t nPrefix = strlen(pszPrefix);
    return nLength >= nPrefix && strncasecmp(pData, pszPrefix, nPrefix) == 0;
}

// Creates the folders along a path: every folder named by the text before a
// separator, then the whole path. Failures (existing folders, the drive
// itself) are ignored; opening the file shows what matters.
void CreateFoldersAlong(const char* pszFolder)
{
    char szFolder[260];
    snprintf(szFolder, sizeof szFolder, "%s", pszFolder);
    for (size_t i = 0; szFolder[i]; ++i) {
        if (IsDBCSLeadByte(static_cast<BYTE>(szFolder[i])) && szFolder[i + 1]) {
            ++i;
            continue;
        }
        if (IsSeparator(szFolder[i]) && i > 0) {
            char chKeep = szFolder[i];
            szFolder[i] = '\0';
            CreateDirectoryA(szFolder, nullptr);
            szFolder[i] = chKeep;
        }
    }
    CreateDirectoryA(szFolder, nullptr);
}

// The work of one download; false at the first failure. The caller cleans
// up whatever is left (the HTTP file, the temporary file).
bool Download(
    const tagDownLoadData& request, CInternetSession& session, CHttpFile*& pHttpFile, CFile& tempFile, char* szTempPath)
{
    const size_t nNameLength = strnlen(request.szFileName, sizeof request.szFileName);
    const size_t nUrlLength = strnlen(request.szURL, sizeof request.szURL);
    if (nNameLength == sizeof request.szFileName || nUrlLength == sizeof request.szURL)
        return false; // not terminated within the record
    if (!IsNameInsideFolder(request.szFileName, nNameLength) || !IsHttpUrl(request.szURL))
        return false;

    CINIFile rootIni(CINIFile::GetAppPath() + "Root.ini");
    CString strDownloadFolder = rootIni.GetKeyVal("PATH", "DOWNLOAD_PATH", "");

    // The final path must leave room for ".KP" in a 260-byte buffer.
    char szFinalPath[260];
    int nFinalLength = snprintf(szFinalPath, sizeof szFinalPath, "%s%s%s", CINIFile::GetAppPath().GetString(),
        strDownloadFolder.GetString(), request.szFileName);
    if (nFinalLength < 0 || nFinalLength > 256)
        return false;
    CreateFoldersAlong(CINIFile::GetFolderPathFromFullPath(szFinalPath));

    pHttpFile = static_cast<CHttpFile*>(
        session.OpenURL(request.szURL, 1, INTERNET_FLAG_TRANSFER_ASCII | INTERNET_FLAG_DONT_CACHE, nullptr, 0));
    if (!pHttpFile)
        return false;
    // Only a success carries the file; anything else is the server's
    // account of a failure, whatever its body looks like.
    DWORD dwStatus = 0;
    if (!pHttpFile->QueryInfoStatusCode(dwStatus) || dwStatus < 200 || dwStatus > 299)
        return false;

    char byBlock[kBlockSize];
    unsigned int nRead = pHttpFile->Read(byBlock, kBlockSize);
    if (nRead < kMinimumFirstBlock)
        return false;
    // A web page where a file was expected: the server's error page. The
    // tag is read in any case, as browsers read it.
    if (StartsWithNoCase(byBlock, nRead, "<html>") || StartsWith(byBlock, nRead, "<!DOCTYPE HTML PUBLIC"))
        return false;
    DWORD dwContentLength = 0;
    if (!pHttpFile->QueryInfo(HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, dwContentLength))
        return false;

    if (snprintf(szTempPath, 260, "%s.KP", szFinalPath) >= 260) {
        szTempPath[0] = '\0';
        return false;
    }
    // An old temporary file (or a link in its place) goes first, so the data
    // lands in a file of our own.
    DeleteFileA(szTempPath);
    if (!tempFile.Open(szTempPath, CFile::modeCreate | CFile::modeReadWrite))
        return false;
    tempFile.Write(byBlock, nRead);
    while ((nRead = pHttpFile->Read(byBlock, kBlockSize)) > 0)
        tempFile.Write(byBlock, nRead);
    tempFile.Close();

    // Replaces the old copy in one step: when the move fails, the old copy
    // is still there.
    if (!MoveFileExA(szTempPath, szFinalPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))
        return false;
    szTempPath[0] = '\0'; // nothing left to delete
    return true;
}

// The single way out, success or failure (a cancelled thread included):
// the HTTP file is closed and freed, the temporary file closed and deleted,
// the session closed.
struct DownloadState {
    CInternetSession session { nullptr, 1, PRE_CONFIG_INTERNET_ACCESS, nullptr, nullptr, 0 };
    CHttpFile* pHttpFile = nullptr;
    CFile tempFile;
    char szTempPath[260] = { 0 };

    DownloadState() = default;
    DownloadState(const DownloadState&) = delete;
    DownloadState& operator=(const DownloadState&) = delete;
    ~DownloadState()
    {
        if (pHttpFile) {
            pHttpFile->Close();
            delete pHttpFile;
        }
        tempFile.Abort();
        if (szTempPath[0])
            DeleteFileA(szTempPath);
        session.Close();
    }
};

} // namespace

TORVANE_PASSES_CANCEL void CINIFile::HttpDownLoad(tagDownLoadData* pDownLoadData)
{
    if (!pDownLoadData)
        return;
    DownloadState state;
    try {
        Download(*pDownLoadData, state.session, state.pHttpFile, state.tempFile, state.szTempPath);
    } catch (CException* e) {
        e->Delete();
    }
    TORVANE_CATCH_CANCEL
    catch (...)
    {
        // Nothing but the library's own classes throws here; whatever it is,
        // it ends the attempt like any other failure.
    }
}
