// Writing below a folder without ever following a link inside it: the folder
// is opened once by its path (links on the way there are the caller's
// choice), and everything below it is reached one level at a time through
// directory descriptors (openat, mkdirat, renameat with no-follow), so a link
// placed inside it, before or during the walk, never leads elsewhere.
//
// Only sysutil/ uses it. Built over the host's descriptor calls; paths come
// in the library's form and are turned into host paths by the platform.
// Failures set the last error.
#pragma once

#include <string>
#include <vector>

#include <torvane/platform.h>

namespace torvane::sysutil
{

// A host file descriptor, closed when the object goes.
class CHostDescriptor
{
public:
    CHostDescriptor() = default;
    explicit CHostDescriptor(int nFd)
        : m_nFd(nFd)
    {
    }
    ~CHostDescriptor() { Reset(); }
    CHostDescriptor(CHostDescriptor&& other) noexcept
        : m_nFd(other.Release())
    {
    }
    CHostDescriptor& operator=(CHostDescriptor&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    CHostDescriptor(const CHostDescriptor&) = delete;
    CHostDescriptor& operator=(const CHostDescriptor&) = delete;

    int Get() const { return m_nFd; }
    bool IsOpen() const { return m_nFd >= 0; }
    int Release()
    {
        const int nFd = m_nFd;
        m_nFd = -1;
        return nFd;
    }
    void Reset(int nFd = -1);

private:
    int m_nFd = -1;
};

// Sets the last error for a host errno value; dwNotFound is the error for
// ENOENT (a missing file or a missing folder).
void SetLastErrorFromHost(int nErrno, DWORD dwNotFound = ERROR_FILE_NOT_FOUND);

// The host form of a path in the library's form (ANSI code page, either
// separator, optional drive): UTF-8 with "/". False with the last error set,
// ERROR_INVALID_NAME when the path is no text in the ANSI code page.
bool HostPathOf(const char* pszPath, std::string& strHost);

// The components of a relative host path, without empty and "." ones. False
// (ERROR_INVALID_NAME) for an absolute path or one with a ".." component.
bool SplitRelativePath(const std::string& strHost, std::vector<std::string>& components);

// Opens the folder named by a path in the library's form (relative to the
// current folder when relative), following any link on the way.
CHostDescriptor OpenFolder(const char* pszFolder);

// Opens the folder reached from nBase through components[0 .. nCount),
// creating missing levels when bCreate. A level is never followed when it is
// a link: the walk fails there with ERROR_ACCESS_DENIED; a level that is
// something other than a folder fails with ERROR_DIRECTORY. With nCount 0 it
// opens nBase itself again.
CHostDescriptor OpenSubfolder(int nBase, const std::vector<std::string>& components, size_t nCount, bool bCreate);

// Opens a regular file for reading (relative to nFolder when strHost is
// relative), following links as an ordinary open does. Opening never blocks:
// a FIFO, a device or a folder is refused with ERROR_ACCESS_DENIED.
CHostDescriptor OpenRegularFile(int nFolder, const std::string& strHost);

// Whether strName in nFolder may be replaced by a file: it is missing, a
// link (the link itself is replaced) or a file without the read-only
// attribute. False (ERROR_ACCESS_DENIED) for a folder or a read-only file.
bool CanReplace(int nFolder, const std::string& strName);

// Creates a new, empty file in nFolder for writing, named pszPrefix plus a
// suffix unique in the process; its name in strName. Never opens an existing
// file or a link.
CHostDescriptor CreateTemporaryFile(int nFolder, const char* pszPrefix, std::string& strName);

// Creates strName in nFolder as a new, empty file for writing. Never opens an
// existing file or a link: a name that is taken fails (ERROR_FILE_EXISTS).
CHostDescriptor CreateNewFile(int nFolder, const std::string& strName);

// Renames strFrom over strTo, both in nFolder, after the checks of
// CanReplace. Neither name is followed if it is a link.
bool ReplaceWith(int nFolder, const std::string& strFrom, const std::string& strTo);

// Removes a file of nFolder (a temporary that is no longer wanted).
void RemoveFile(int nFolder, const std::string& strName);

} // namespace torvane::sysutil
