// CINIFile: INI keys, scrambled values, and the file and path helpers.
#include <torvane/INIFile.h>

#include <ctype.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <new>
#include <vector>

#if !defined(_WIN32)
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <torvane/XOREncrypt.h>

#include "codecs/Md5.h"
#if !defined(_WIN32)
#include "sysutil/FolderWalk.h"
#endif

namespace
{

const size_t kNone = static_cast<size_t>(-1);

// True when the ANSI code page has double-byte characters.
bool HasLeadBytes()
{
    for (unsigned nByte = 0x80; nByte <= 0xFF; ++nByte)
        if (IsDBCSLeadByte(static_cast<BYTE>(nByte)))
            return true;
    return false;
}

// Offset of the last `ch` in the text, stepping over double-byte characters
// of the ANSI code page (whose second byte may equal '\\' or '.'); kNone
// when there is none. Offsets are size_t: a path may be longer than an int
// can count.
size_t LastCharacter(const char* pszText, char ch)
{
    if (!HasLeadBytes()) {
        const char* pszLast = strrchr(pszText, ch);
        return pszLast ? static_cast<size_t>(pszLast - pszText) : kNone;
    }
    size_t nLast = kNone;
    for (size_t i = 0; pszText[i];) {
        if (IsDBCSLeadByte(static_cast<BYTE>(pszText[i])) && pszText[i + 1]) {
            i += 2;
            continue;
        }
        if (pszText[i] == ch)
            nLast = i;
        ++i;
    }
    return nLast;
}

// The first nLength bytes of the text as a CString; the empty string when a
// CString cannot hold them (its length is an int) or there is no memory for
// them.
CString Part(const char* pszText, size_t nLength)
{
    if (nLength > static_cast<size_t>(INT_MAX))
        return CString();
    try {
        return CString(pszText, static_cast<int>(nLength));
    } catch (const std::bad_alloc&) {
        return CString();
    }
}

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// Length of the part of a path that names its root: "C:\", "\\server\share\",
// "\" or nothing for a relative path. Folders along the path start after it.
size_t RootLength(const std::string& path)
{
    if (path.size() >= 2 && path[1] == ':')
        return path.size() >= 3 && IsSeparator(path[2]) ? 3 : 2;
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        // \\server\share\ : the share is the root, not a folder to create.
        size_t server = path.find_first_of("\\/", 2);
        size_t share = server == std::string::npos ? std::string::npos : path.find_first_of("\\/", server + 1);
        return share == std::string::npos ? path.size() : share + 1;
    }
    return !path.empty() && IsSeparator(path[0]) ? 1 : 0;
}

// True for a path that names no folder below a root: the empty path, a
// drive alone ("C:", which means wherever that drive's current folder is) and
// a root ("\\", "C:\\", and any path whose ".." climb back to its root, such
// as "C:\\a\\..": ".." never climbs above a root). Where the path leads on the
// host is checked apart, once the folder is open.
bool NamesNoFolderBelowARoot(const char* pszPath)
{
    if (!pszPath || !*pszPath)
        return true;
    const char* p = pszPath;
    const bool bDrive = isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':';
    if (bDrive)
        p += 2;
    if (bDrive && !*p)
        return true;
    if (!bDrive && !IsSeparator(*p))
        return false; // relative: below the current folder
    size_t nDepth = 0;
    while (*p) {
        while (IsSeparator(*p))
            ++p;
        const char* pszName = p;
        while (*p && !IsSeparator(*p))
            p += IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1] ? 2 : 1;
        const size_t nName = static_cast<size_t>(p - pszName);
        if (nName == 0 || (nName == 1 && pszName[0] == '.'))
            continue;
        if (nName == 2 && pszName[0] == '.' && pszName[1] == '.')
            nDepth = nDepth > 0 ? nDepth - 1 : 0;
        else
            ++nDepth;
    }
    return nDepth == 0;
}

#if defined(_WIN32)

// Deletes the files below the folder by name, leaving links and junctions
// to folders alone.
void DeleteFilesBelow(const CString& strPath)
{
    char szPattern[260];
    if (snprintf(szPattern, sizeof szPattern, "%s\\*.*", strPath.GetString()) >= static_cast<int>(sizeof szPattern))
        return; // not a path this helper can hold: nothing is touched
    WIN32_FIND_DATAA data;
    HANDLE hFind = FindFirstFileA(szPattern, &data);
    if (hFind == INVALID_HANDLE_VALUE)
        return;
    do {
        if (strcmp(data.cFileName, ".") == 0 || strcmp(data.cFileName, "..") == 0)
            continue;
        char szEntry[260];
        if (snprintf(szEntry, sizeof szEntry, "%s\\%s", strPath.GetString(), data.cFileName)
            >= static_cast<int>(sizeof szEntry))
            continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                DeleteFilesBelow(szEntry);
        } else {
            DeleteFileA(szEntry);
        }
    } while (FindNextFileA(hFind, &data));
    FindClose(hFind);
}

#else

using torvane::sysutil::CHostDescriptor;

struct DirCloser {
    void operator()(DIR* pDir) const { closedir(pDir); }
};

// True when the open folder is the root of a file system: its own parent
// ("/", also when reached as "/.." or through a link or a drive mapped to
// it), or on another device than its parent (a mount point).
bool IsFileSystemRoot(int nFolder)
{
    struct stat folder, parent;
    CHostDescriptor up(openat(nFolder, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fstat(nFolder, &folder) != 0 || !up.IsOpen() || fstat(up.Get(), &parent) != 0)
        return true; // what cannot be told apart from a root is not emptied
    return folder.st_dev != parent.st_dev || folder.st_ino == parent.st_ino;
}

// Deletes every file below the open folder, in all its subfolders, and leaves
// the folders. Every level is reached through the descriptor of the one
// above it and never through a link: a subfolder that is swapped for a link
// while this runs is found to be a link when it is opened, and the link
// itself is deleted. Links, FIFOs, sockets and device nodes are deleted as
// names, never opened; files carrying the read-only attribute stay, as
// DeleteFileA leaves them.
void DeleteFilesBelow(int nFolder)
{
    // The names first: deleting while reading a folder may skip entries.
    std::vector<std::string> names;
    {
        const int nList = openat(nFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (nList < 0)
            return;
        std::unique_ptr<DIR, DirCloser> dir(fdopendir(nList));
        if (!dir) {
            close(nList);
            return;
        }
        while (const dirent* pEntry = readdir(dir.get()))
            if (strcmp(pEntry->d_name, ".") != 0 && strcmp(pEntry->d_name, "..") != 0)
                names.push_back(pEntry->d_name);
    }
    for (const std::string& strName : names) {
        struct stat st;
        if (fstatat(nFolder, strName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            CHostDescriptor sub(
                openat(nFolder, strName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (sub.IsOpen()) {
                DeleteFilesBelow(sub.Get());
                continue;
            }
            // No longer a folder (a link put in its place, or a file): what
            // is there now is deleted as what it is.
            if ((errno != ELOOP && errno != ENOTDIR) || fstatat(nFolder, strName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0
                || S_ISDIR(st.st_mode))
                continue;
        }
        if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
            continue;
        unlinkat(nFolder, strName.c_str(), 0); // never removes a folder
    }
}

#endif

} // namespace

CINIFile::CINIFile(CString strFileName)
    : m_strFileName(strFileName)
    , m_nValueBufferSize(256)
{
}

CINIFile::~CINIFile() = default;

void CINIFile::SetINIFileName(CString strFileName)
{
    m_strFileName = strFileName;
}

int CINIFile::GetKeyVal(CString strSection, CString strKey, int nDefault)
{
    return static_cast<int>(GetPrivateProfileIntA(strSection, strKey, nDefault, m_strFileName));
}

CString CINIFile::GetKeyVal(CString strSection, CString strKey, const char* pszDefault)
{
    char szValue[257] = { 0 };
    GetPrivateProfileStringA(
        strSection, strKey, pszDefault, szValue, static_cast<DWORD>(m_nValueBufferSize), m_strFileName);
    return CString(szValue);
}

void CINIFile::SetKeyValString(CString strSection, CString strKey, CString strValue)
{
    WritePrivateProfileStringA(strSection, strKey, strValue, m_strFileName);
}

void CINIFile::SetKeyValString(CString strSection, CString strKey, int nValue)
{
    CString strValue;
    strValue.Format("%d", nValue);
    WritePrivateProfileStringA(strSection, strKey, strValue, m_strFileName);
}

void CINIFile::GetKeyDesVal(
    CString strSection, CString strKey, const char* pszDefault, char* pszOutput, unsigned short wOutputSize)
{
    if (!pszOutput || wOutputSize == 0)
        return;
    char szScrambled[260] = { 0 };
    GetPrivateProfileStringA(strSection, strKey, pszDefault, szScrambled, 256, m_strFileName);
    CXOREncrypt::CrevasseData(szScrambled, pszOutput, wOutputSize);
}

void CINIFile::SetKeyDesValString(CString strSection, CString strKey, const char* pszValue)
{
    char szScrambled[260] = { 0 };
    unsigned short nLength = CXOREncrypt::EncryptData(pszValue, szScrambled, sizeof szScrambled);
    // A value whose scrambled form does not fit could not be read back
    // whole; the key keeps its old value rather than an empty one.
    if (nLength >= sizeof szScrambled || (nLength == 0 && pszValue && *pszValue))
        return;
    WritePrivateProfileStringA(strSection, strKey, szScrambled, m_strFileName);
}

bool CINIFile::IsFileExist(CString strPath)
{
    WIN32_FIND_DATAA data;
    HANDLE hFind = FindFirstFileA(strPath, &data);
    if (hFind == INVALID_HANDLE_VALUE)
        return false;
    FindClose(hFind);
    return true;
}

void CINIFile::CopyFileTo(CString strDestFile, CString strSourceFile)
{
    if (IsFileExist(strSourceFile))
        CopyFileA(strSourceFile, strDestFile, FALSE);
}

bool CINIFile::CreateMultiLevelDir(const char* pszPath)
{
    if (!pszPath || !*pszPath)
        return false;
    std::string path = pszPath;
    if (!IsSeparator(path.back()))
        path += '\\';
    // Every separator after the root ends a folder to make (separators
    // that are the second byte of a double-byte character do not count).
    const size_t nRoot = RootLength(path);
    bool bAfterSeparator = true; // a run of separators ends one folder
    for (size_t i = 0; i < path.size(); ++i) {
        if (IsDBCSLeadByte(static_cast<BYTE>(path[i])) && i + 1 < path.size()) {
            ++i;
            bAfterSeparator = false;
            continue;
        }
        const bool bSeparator = IsSeparator(path[i]);
        const bool bEndsFolder = bSeparator && !bAfterSeparator && i >= nRoot;
        bAfterSeparator = bSeparator;
        if (!bEndsFolder)
            continue;
        std::string folder = path.substr(0, i);
        if (!PathFileExistsA(folder.c_str()) && !CreateDirectoryA(folder.c_str(), nullptr))
            return false;
    }
    return true;
}

bool CINIFile::DeleteDirectory(CString strPath)
{
    if (NamesNoFolderBelowARoot(strPath)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
#if defined(_WIN32)
    DeleteFilesBelow(strPath);
    return true;
#else
    try {
        // The folder itself is opened as the caller named it, links on the
        // way included; nothing below it is reached through a link.
        CHostDescriptor folder = torvane::sysutil::OpenFolder(strPath);
        if (!folder.IsOpen())
            return true; // nothing there to delete
        if (IsFileSystemRoot(folder.Get())) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        DeleteFilesBelow(folder.Get());
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    return true;
#endif
}

CString CINIFile::GetAppPath()
{
    // The application's module when the host has an application object,
    // else the program itself; read in full, so that a long folder is not
    // cut into a wrong one.
    char szPath[MAX_PATH * 4] = { 0 };
    CWinApp* pApp = AfxGetApp();
    DWORD nLength = GetModuleFileNameA(pApp ? pApp->m_hInstance : nullptr, szPath, sizeof szPath);
    if (nLength == 0 || nLength >= sizeof szPath)
        return CString();
    return GetFolderPathFromFullPath(szPath);
}

CString CINIFile::GetWinSysPath()
{
    char szPath[256] = { 0 };
    UINT nLength = GetSystemDirectoryA(szPath, sizeof szPath);
    if (nLength >= sizeof szPath)
        szPath[0] = '\0';
    CString strPath(szPath);
    strPath += "\\";
    return strPath;
}

CString CINIFile::GetFolderPathFromFullPath(const char* pszPath)
{
    if (!pszPath)
        return CString();
    const size_t nSlash = LastCharacter(pszPath, '\\');
    return nSlash == kNone ? CString() : Part(pszPath, nSlash + 1);
}

CString CINIFile::GetFileFullNameFromFullPath(const char* pszPath)
{
    if (!pszPath)
        return CString();
    const size_t nSlash = LastCharacter(pszPath, '\\');
    const char* pszName = nSlash == kNone ? pszPath : pszPath + nSlash + 1;
    return Part(pszName, strlen(pszName));
}

CString CINIFile::GetFileExtNameFromFullPath(const char* pszPath)
{
    if (!pszPath)
        return CString();
    const size_t nDot = LastCharacter(pszPath, '.');
    const char* pszExtension = nDot == kNone ? pszPath : pszPath + nDot + 1;
    return Part(pszExtension, strlen(pszExtension));
}

unsigned long CINIFile::HashString(const char* pszText)
{
    // Every byte shifts the hash one bit further, so only the last 31 count:
    // a long text is hashed from a character boundary shortly before them,
    // which gives the same result without copying it all.
    const size_t nKept = 64;
    size_t nStart = 0;
    const size_t nLength = pszText ? strlen(pszText) : 0;
    if (nLength > nKept) {
        if (!HasLeadBytes()) {
            nStart = nLength - nKept;
        } else {
            for (size_t i = 0; i < nLength - nKept;) {
                nStart = i;
                i += IsDBCSLeadByte(static_cast<BYTE>(pszText[i])) && pszText[i + 1] ? 2 : 1;
            }
        }
    }
    CString strText(pszText ? pszText + nStart : pszText);
    strText.MakeLower();
    // 32-bit arithmetic whatever the width of unsigned long.
    uint32_t nHash = 0;
    for (int i = 0; i < strText.GetLength(); ++i) {
        int32_t c = static_cast<signed char>(strText[i]);
        nHash = (nHash ^ static_cast<uint32_t>(c)) << 1;
    }
    return nHash;
}

bool CINIFile::getFileMd5Value(const char* pszFile, std::string& strMd5)
{
    if (!pszFile) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // In blocks: the same digest as of the whole file at once, without
    // memory of the file's size.
    torvane::codecs::Md5 md5;
    unsigned char byBlock[16 * 1024];
#if defined(_WIN32)
    FILE* pFile = fopen(pszFile, "rb");
    if (!pFile)
        return false;
    size_t nRead;
    while ((nRead = fread(byBlock, 1, sizeof byBlock, pFile)) > 0)
        md5.Update(byBlock, nRead);
    bool bFailed = ferror(pFile) != 0;
    fclose(pFile);
    if (bFailed)
        return false;
#else
    // Regular files only, and opened without blocking: a FIFO or a device
    // (which could block or never end) is refused with ERROR_ACCESS_DENIED.
    std::string strHost;
    CHostDescriptor file;
    try {
        if (!torvane::sysutil::HostPathOf(pszFile, strHost))
            return false;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    file = torvane::sysutil::OpenRegularFile(AT_FDCWD, strHost);
    if (!file.IsOpen())
        return false;
    for (;;) {
        const ssize_t nRead = read(file.Get(), byBlock, sizeof byBlock);
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead < 0) {
            torvane::sysutil::SetLastErrorFromHost(errno);
            return false;
        }
        if (nRead == 0)
            break;
        md5.Update(byBlock, static_cast<size_t>(nRead));
    }
#endif
    char szHex[torvane::codecs::Md5::kHexSize];
    md5.FinalHex(szHex);
    try {
        strMd5 = szHex;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    return true;
}

void CINIFile::getStringMD5Value(const char* pszText, std::string& strMd5)
{
    char szHex[torvane::codecs::Md5::kHexSize];
    torvane::codecs::Md5::DigestHex(pszText ? pszText : "", pszText ? strlen(pszText) : 0, szHex);
    try {
        strMd5 = szHex;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY); // strMd5 keeps what it held
    }
}
