// CINIFile::HttpDownLoad: one file over HTTP into the download folder.
#include <torvane/INIFile.h>

#if defined(_WIN32)
#include <afxinet.h>
#endif

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "sysutil/FolderWalk.h"

using torvane::sysutil::CHostDescriptor;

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
// itself) are ignored; opening the folder shows what matters.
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

// The download folder, created where missing. Its path is the user's own
// setting, so links on the way there are followed, once, here; everything
// below it is reached through the descriptor.
CHostDescriptor OpenDownloadFolder(const char* pszFolder)
{
    CHostDescriptor folder = torvane::sysutil::OpenFolder(pszFolder);
    if (!folder.IsOpen()) {
        CreateFoldersAlong(pszFolder);
        folder = torvane::sysutil::OpenFolder(pszFolder);
    }
    return folder;
}

bool WriteAll(int nFd, const char* pData, size_t nSize)
{
    while (nSize > 0) {
        const ssize_t nPut = write(nFd, pData, nSize);
        if (nPut < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        pData += nPut;
        nSize -= static_cast<size_t>(nPut);
    }
    return true;
}

// The single way out, success or failure (a cancelled thread included):
// the HTTP file is closed and freed, the temporary file closed and deleted,
// the session closed.
struct DownloadState {
    CInternetSession session { nullptr, 1, PRE_CONFIG_INTERNET_ACCESS, nullptr, nullptr, 0 };
    CHttpFile* pHttpFile = nullptr;
    CHostDescriptor folder; // where the file goes, inside the download folder
    CHostDescriptor temporary; // the temporary file, open while it is written
    std::string strTemporary; // its name in folder while it is there to delete
    struct stat created = {}; // what it was when created

    DownloadState() = default;
    DownloadState(const DownloadState&) = delete;
    DownloadState& operator=(const DownloadState&) = delete;
    ~DownloadState()
    {
        if (pHttpFile) {
            pHttpFile->Close();
            delete pHttpFile;
        }
        if (IsTemporaryOurs())
            torvane::sysutil::RemoveFile(folder.Get(), strTemporary);
        session.Close();
    }

    // Whether the temporary name still holds the file this call created: a
    // download of the same name running at the same time deletes an old
    // temporary file first, and its file must neither be deleted nor
    // renamed into place here. The file is still open, so its number cannot
    // have gone to another file.
    bool IsTemporaryOurs() const
    {
        struct stat now;
        return !strTemporary.empty() && folder.IsOpen()
            && fstatat(folder.Get(), strTemporary.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0
            && now.st_dev == created.st_dev && now.st_ino == created.st_ino;
    }
};

// The work of one download; false at the first failure. The state cleans
// up whatever is left (the HTTP file, the temporary file).
bool Download(const tagDownLoadData& request, DownloadState& state)
{
    const size_t nNameLength = strnlen(request.szFileName, sizeof request.szFileName);
    const size_t nUrlLength = strnlen(request.szURL, sizeof request.szURL);
    if (nNameLength == sizeof request.szFileName || nUrlLength == sizeof request.szURL)
        return false; // not terminated within the record
    if (!IsNameInsideFolder(request.szFileName, nNameLength) || !IsHttpUrl(request.szURL))
        return false;
    // The name's folders, one level at a time, and the file name last.
    std::string strHostName;
    std::vector<std::string> components;
    if (!torvane::sysutil::HostPathOf(request.szFileName, strHostName)
        || !torvane::sysutil::SplitRelativePath(strHostName, components) || components.empty())
        return false;

    CINIFile rootIni(CINIFile::GetAppPath() + "Root.ini");
    CString strDownloadFolder = CINIFile::GetAppPath() + rootIni.GetKeyVal("PATH", "DOWNLOAD_PATH", "");

    // The final path must leave room for ".KP" in a 260-byte buffer.
    char szFinalPath[260];
    int nFinalLength
        = snprintf(szFinalPath, sizeof szFinalPath, "%s%s", strDownloadFolder.GetString(), request.szFileName);
    if (nFinalLength < 0 || nFinalLength > 256)
        return false;

    // Never through a link inside the download folder: a level that is one
    // ends the download here, before anything is fetched.
    CHostDescriptor downloadFolder = OpenDownloadFolder(strDownloadFolder);
    if (!downloadFolder.IsOpen())
        return false;
    state.folder = torvane::sysutil::OpenSubfolder(downloadFolder.Get(), components, components.size() - 1, true);
    if (!state.folder.IsOpen())
        return false;
    const std::string& strFinal = components.back();

    state.pHttpFile = static_cast<CHttpFile*>(
        state.session.OpenURL(request.szURL, 1, INTERNET_FLAG_TRANSFER_ASCII | INTERNET_FLAG_DONT_CACHE, nullptr, 0));
    if (!state.pHttpFile)
        return false;
    // Only a success carries the file; anything else is the server's
    // account of a failure, whatever its body looks like.
    DWORD dwStatus = 0;
    if (!state.pHttpFile->QueryInfoStatusCode(dwStatus) || dwStatus < 200 || dwStatus > 299)
        return false;

    char byBlock[kBlockSize];
    unsigned int nRead = state.pHttpFile->Read(byBlock, kBlockSize);
    if (nRead < kMinimumFirstBlock)
        return false;
    // A web page where a file was expected: the server's error page. The
    // tag is read in any case, as browsers read it.
    if (StartsWithNoCase(byBlock, nRead, "<html>") || StartsWith(byBlock, nRead, "<!DOCTYPE HTML PUBLIC"))
        return false;
    DWORD dwContentLength = 0;
    if (!state.pHttpFile->QueryInfo(HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, dwContentLength))
        return false;

    // The data arrives in "<name>.KP" beside the final file. An old one (or
    // a link in its place) goes first, so the data lands in a new file of
    // our own.
    const std::string strTemporary = strFinal + ".KP";
    torvane::sysutil::RemoveFile(state.folder.Get(), strTemporary);
    state.temporary = torvane::sysutil::CreateNewFile(state.folder.Get(), strTemporary);
    if (!state.temporary.IsOpen())
        return false;
    if (fstat(state.temporary.Get(), &state.created) != 0) {
        torvane::sysutil::RemoveFile(state.folder.Get(), strTemporary);
        return false;
    }
    state.strTemporary = strTemporary;
    if (!WriteAll(state.temporary.Get(), byBlock, nRead))
        return false;
    while ((nRead = state.pHttpFile->Read(byBlock, kBlockSize)) > 0)
        if (!WriteAll(state.temporary.Get(), byBlock, nRead))
            return false;
    // On the disk before it replaces the old copy, so that a crash leaves
    // one of the two whole.
    if (fsync(state.temporary.Get()) != 0 || !state.IsTemporaryOurs())
        return false;
    if (close(state.temporary.Release()) != 0)
        return false;

    // Replaces the old copy (or a link in its place) in one step: when the
    // rename fails, the old copy is still there.
    if (!torvane::sysutil::ReplaceWith(state.folder.Get(), strTemporary, strFinal))
        return false;
    state.strTemporary.clear(); // nothing left to delete
    return true;
}

} // namespace

TORVANE_PASSES_CANCEL void CINIFile::HttpDownLoad(tagDownLoadData* pDownLoadData)
{
    if (!pDownLoadData)
        return;
    try {
        DownloadState state;
        Download(*pDownLoadData, state);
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
