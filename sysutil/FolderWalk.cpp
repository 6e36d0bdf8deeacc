/*
 * Implements the no-follow helpers, each level held as a directory descriptor. A host path from
 * HostPathOf is split by SplitRelativePath, its root is opened by OpenFolder and the rest is
 * walked by OpenSubfolder. In the final folder, CreateTemporaryFile or CreateNewFile make the
 * file, and ReplaceWith renames a temporary over its target or RemoveFile discards it.
 * CHostDescriptor owns every descriptor, so early returns close each level already opened. Host
 * errno values become last-error codes through SetLastErrorFromHost.
 */
#include "sysutil/FolderWalk.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include <torvane/platform/extension.h>

namespace torvane::sysutil
{

namespace
{

// Shared by the whole process and paired with the process id in each temporary name. Relaxed order
// is enough because only distinct values matter: process 4321 with count 7 and prefix "out" gives
// out-4321-7.tmp.
std::atomic<unsigned> g_nTemporary { 0 };

// Rejecting empty, ".", ".." and any slash keeps each openat or mkdirat exactly one level below
// its directory descriptor.
bool IsPlainComponent(const std::string& strName)
{
    return !strName.empty() && strName != "." && strName != ".." && strName.find('/') == std::string::npos;
}

} // namespace

// ENOENT maps to the caller's choice, so a missing file and a missing folder can be told apart.
// Any errno not listed becomes ERROR_GEN_FAILURE.
void SetLastErrorFromHost(int nErrno, DWORD dwNotFound)
{
    DWORD dwError;
    switch (nErrno) {
    case ENOENT: dwError = dwNotFound; break;
    case ENOTDIR: dwError = ERROR_PATH_NOT_FOUND; break;
    case EEXIST: dwError = ERROR_FILE_EXISTS; break;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ELOOP:
    case ETXTBSY: dwError = ERROR_ACCESS_DENIED; break;
    case ENOSPC:
    case EDQUOT: dwError = ERROR_DISK_FULL; break;
    case ENAMETOOLONG: dwError = ERROR_FILENAME_EXCED_RANGE; break;
    case ENOMEM: dwError = ERROR_NOT_ENOUGH_MEMORY; break;
    case EMFILE:
    case ENFILE: dwError = ERROR_TOO_MANY_OPEN_FILES; break;
    case EIO: dwError = ERROR_IO_DEVICE; break;
    default: dwError = ERROR_GEN_FAILURE; break;
    }
    SetLastError(dwError);
}

// Closes the descriptor held before taking the new one. OpenSubfolder opens each child relative to
// the current level before calling this, so the parent is still open for that openat.
void CHostDescriptor::Reset(int nFd)
{
    if (m_nFd >= 0)
        close(m_nFd);
    m_nFd = nFd;
}

bool HostPathOf(const char* pszPath, std::string& strHost)
{
    strHost.clear();
    // A sizing call with no buffer comes first. The second call must then report a length below
    // that size, and the string is trimmed to it.
    const DWORD dwSize = TvHostPath(pszPath, nullptr, 0);
    if (dwSize == 0)
        return false;
    strHost.resize(dwSize);
    const DWORD dwLength = TvHostPath(pszPath, &strHost[0], dwSize);
    if (dwLength == 0 || dwLength >= dwSize) {
        strHost.clear();
        if (dwLength >= dwSize)
            SetLastError(ERROR_INVALID_NAME); // the path changed under us (a drive's variable)
        return false;
    }
    strHost.resize(dwLength);
    return true;
}

bool SplitRelativePath(const std::string& strHost, std::vector<std::string>& components)
{
    components.clear();
    if (!strHost.empty() && strHost[0] == '/') {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    size_t nStart = 0;
    // Using <= also takes the text after the last slash, even when empty. For "a//./b/" the parts
    // are a, empty, ., b and empty, which leaves [a, b]. An empty path yields no components and
    // returns true.
    while (nStart <= strHost.size()) {
        size_t nEnd = strHost.find('/', nStart);
        if (nEnd == std::string::npos)
            nEnd = strHost.size();
        std::string strPart = strHost.substr(nStart, nEnd - nStart);
        // A ".." fails wherever it appears, even where it would stay inside the folder, and clears
        // any parts already gathered.
        if (strPart == "..") {
            components.clear();
            SetLastError(ERROR_INVALID_NAME);
            return false;
        }
        if (!strPart.empty() && strPart != ".")
            components.push_back(std::move(strPart));
        nStart = nEnd + 1;
    }
    return true;
}

CHostDescriptor OpenFolder(const char* pszFolder)
{
    std::string strHost;
    if (!HostPathOf(pszFolder, strHost))
        return CHostDescriptor();
    const int nFd = open(strHost.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (nFd < 0) {
        if (errno == ENOTDIR)
            SetLastError(ERROR_DIRECTORY);
        else
            SetLastErrorFromHost(errno, ERROR_PATH_NOT_FOUND);
    }
    return CHostDescriptor(nFd);
}

CHostDescriptor OpenSubfolder(int nBase, const std::vector<std::string>& components, size_t nCount, bool bCreate)
{
    if (nCount > components.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return CHostDescriptor();
    }
    // Reopening nBase through "." gives the caller a descriptor of its own, so the walk never
    // closes nBase.
    CHostDescriptor current(openat(nBase, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current.IsOpen()) {
        SetLastErrorFromHost(errno, ERROR_PATH_NOT_FOUND);
        return current;
    }
    for (size_t i = 0; i < nCount; ++i) {
        const std::string& strName = components[i];
        if (!IsPlainComponent(strName)) {
            SetLastError(ERROR_INVALID_NAME);
            return CHostDescriptor();
        }
        // EEXIST is tolerated, since whatever already has the name is judged by the no-follow
        // openat below. The 0777 mode is reduced by the process umask.
        if (bCreate && mkdirat(current.Get(), strName.c_str(), 0777) != 0 && errno != EEXIST) {
            SetLastErrorFromHost(errno, ERROR_PATH_NOT_FOUND);
            return CHostDescriptor();
        }
        const int nFd = openat(current.Get(), strName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (nFd < 0) {
            // errno is saved because fstatat may overwrite it. The fstatat only chooses the error,
            // telling a link apart from another non-folder.
            const int nErrno = errno;
            struct stat st;
            if (fstatat(current.Get(), strName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
                SetLastError(S_ISLNK(st.st_mode) ? ERROR_ACCESS_DENIED : ERROR_DIRECTORY);
            else
                SetLastErrorFromHost(nErrno, ERROR_PATH_NOT_FOUND);
            return CHostDescriptor();
        }
        current.Reset(nFd);
    }
    return current;
}

CHostDescriptor OpenRegularFile(int nFolder, const std::string& strHost)
{
    // Without O_NONBLOCK opening a FIFO waits for a writer.
    CHostDescriptor file(openat(nFolder, strHost.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.IsOpen()) {
        SetLastErrorFromHost(errno, ERROR_FILE_NOT_FOUND);
        return file;
    }
    struct stat st;
    if (fstat(file.Get(), &st) != 0) {
        SetLastErrorFromHost(errno, ERROR_FILE_NOT_FOUND);
        return CHostDescriptor();
    }
    if (!S_ISREG(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return CHostDescriptor();
    }
    // O_NONBLOCK is cleared once the file is known to be regular, so later reads on it block as
    // usual.
    const int nFlags = fcntl(file.Get(), F_GETFL);
    if (nFlags == -1 || fcntl(file.Get(), F_SETFL, nFlags & ~O_NONBLOCK) != 0) {
        SetLastErrorFromHost(errno, ERROR_FILE_NOT_FOUND);
        return CHostDescriptor();
    }
    return file;
}

bool CanReplace(int nFolder, const std::string& strName)
{
    struct stat st;
    // The name itself is examined, not the target of a link. A missing name can be replaced
    // because the rename then simply creates it.
    if (fstatat(nFolder, strName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return true;
        SetLastErrorFromHost(errno, ERROR_FILE_NOT_FOUND);
        return false;
    }
    // A regular file counts as read-only when its owner write bit is clear. Links, FIFOs and other
    // non-folders pass.
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

CHostDescriptor CreateTemporaryFile(int nFolder, const char* pszPrefix, std::string& strName)
{
    for (int nAttempt = 0; nAttempt < 100; ++nAttempt) {
        char szSuffix[48];
        snprintf(szSuffix, sizeof szSuffix, "-%lu-%u.tmp", static_cast<unsigned long>(getpid()),
            g_nTemporary.fetch_add(1, std::memory_order_relaxed));
        strName = std::string(pszPrefix ? pszPrefix : "") + szSuffix;
        // O_EXCL with O_NOFOLLOW fails with EEXIST on any existing entry, a dangling link
        // included, which leads to a retry with a fresh count. Any other error stops at once.
        const int nFd = openat(nFolder, strName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (nFd >= 0)
            return CHostDescriptor(nFd);
        if (errno != EEXIST) {
            SetLastErrorFromHost(errno, ERROR_PATH_NOT_FOUND);
            strName.clear();
            return CHostDescriptor();
        }
    }
    // Every name taken: someone is filling the folder with them.
    SetLastError(ERROR_FILE_EXISTS);
    strName.clear();
    return CHostDescriptor();
}

CHostDescriptor CreateNewFile(int nFolder, const std::string& strName)
{
    if (!IsPlainComponent(strName)) {
        SetLastError(ERROR_INVALID_NAME);
        return CHostDescriptor();
    }
    const int nFd = openat(nFolder, strName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (nFd < 0)
        SetLastErrorFromHost(errno, ERROR_PATH_NOT_FOUND);
    return CHostDescriptor(nFd);
}

bool ReplaceWith(int nFolder, const std::string& strFrom, const std::string& strTo)
{
    // The target is checked first, so a folder or read-only file stops the replace before anything
    // is renamed. If the rename fails, strFrom stays where it was.
    if (!CanReplace(nFolder, strTo))
        return false;
    if (renameat(nFolder, strFrom.c_str(), nFolder, strTo.c_str()) != 0) {
        SetLastErrorFromHost(errno, ERROR_FILE_NOT_FOUND);
        return false;
    }
    return true;
}

void RemoveFile(int nFolder, const std::string& strName)
{
    // An empty name, as left by a failed CreateTemporaryFile, does nothing. An unlinkat failure is
    // ignored and leaves the last error alone.
    if (!strName.empty())
        unlinkat(nFolder, strName.c_str(), 0);
}

} // namespace torvane::sysutil
