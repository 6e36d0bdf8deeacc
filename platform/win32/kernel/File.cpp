// Files and folders over the host file system.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Internal.h"
#include "shared/Trace.h"

// Maps the Win32 ANSI file, folder and path calls onto POSIX calls on the host. Most entry points
// first turn their argument into a host path through Native, which sets ERROR_INVALID_PARAMETER
// for a null path and ERROR_PATH_NOT_FOUND for an empty one. They then work on that path and
// report failures through SetLastError, mostly by way of FailWithErrno. CreateFileA wraps the
// opened descriptor in a FileObject handed out through MakeHandle, and the read, write, seek, size
// and time calls look it up again with HandleRef and act on its m_fd. Read-only status is modelled
// as the owner write bit.
TORVANE_TRACE_CHANNEL(file);

namespace torvane::platform
{

// Builds Win32 attribute bits from a stat result: folders get DIRECTORY and everything else
// ARCHIVE, a clear owner write bit adds READONLY, and a name with a leading dot adds HIDDEN except
// for "." and "..". For example, a writable regular file named ".profile" gives ARCHIVE | HIDDEN.
// A null name skips the hidden test.
DWORD AttributesOf(const struct stat& st, const char* name)
{
    DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (!(st.st_mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    if (name && name[0] == '.' && strcmp(name, ".") != 0 && strcmp(name, "..") != 0)
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes;
}

// True only for an existing regular file whose owner write bit is clear; a missing path, a stat
// failure or a folder all give false.
bool IsReadOnlyFile(const std::string& nativePath)
{
    struct stat st;
    return stat(nativePath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR);
}

} // namespace torvane::platform

using namespace torvane::platform;

namespace
{

// The host path of an argument, or false with the last error set.
bool Native(LPCSTR path, std::string& out)
{
    if (!path) {
        TORVANE_WARN("no path");
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // An empty string is reported as a missing path rather than a bad parameter, so callers see
    // ERROR_PATH_NOT_FOUND.
    if (!*path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    return NativePath(path, out);
}

// Converts the current errno into a Win32 error, passing the host path along, and returns FALSE so
// callers can return its result directly. It must run before any other call can change errno.
BOOL FailWithErrno(const std::string& nativePath)
{
    SetLastErrorFromErrno(errno, nativePath.c_str());
    return FALSE;
}

// Copies all bytes from one descriptor to another.
bool CopyData(int from, int to)
{
    // One 64 KiB buffer (1 << 16 bytes) is reused for every read.
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t got = read(from, buffer.data(), buffer.size());
        if (got < 0) {
            // A read interrupted by a signal is retried; any other error ends the copy with errno
            // left for the caller.
            if (errno == EINTR)
                continue;
            return false;
        }
        // End of file: everything read so far has already been written.
        if (got == 0)
            return true;
        // Writes may be partial, so this loop keeps writing the rest of the chunk. For a
        // 65536-byte read whose first write takes 40000, the second write sends the remaining
        // 25536 from offset 40000.
        for (ssize_t done = 0; done < got;) {
            ssize_t put = write(to, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            done += put;
        }
    }
}

// Returns the folder part of a host path for placing the temporary copy: "a/b" gives "a", "/b"
// gives "/", and a bare "b" gives "." so the temporary lands in the current folder.
std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Copies a host file to another host path, keeping its mode bits and its access and modification
// times. The checks run in order: the source must open and must not be a folder. An existing
// target then fails with ERROR_FILE_EXISTS when failIfExists is set, and otherwise must be a
// writable non-folder. The source descriptor is closed on every way out after it opens.
BOOL CopyNative(const std::string& from, const std::string& to, bool failIfExists)
{
    int source = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return FailWithErrno(from);
    struct stat st;
    // A folder cannot be copied byte for byte, and a failed fstat is reported the same way.
    if (fstat(source, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(source);
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    struct stat target;
    if (stat(to.c_str(), &target) == 0) {
        if (failIfExists) {
            close(source);
            SetLastError(ERROR_FILE_EXISTS);
            return FALSE;
        }
        if (S_ISDIR(target.st_mode) || !(target.st_mode & S_IWUSR)) {
            close(source);
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    // Written beside the target and renamed over it: a failed copy leaves the
    // old target (or nothing) behind, never half a file.
    std::string temporary = FolderOf(to) + "/.torvane-copy-XXXXXX";
    // mkstemp replaces the XXXXXX in place, hence the string's own buffer. Keeping the temporary
    // in the target's folder keeps the later rename on one file system.
    int out = mkstemp(&temporary[0]);
    if (out < 0) {
        close(source);
        return FailWithErrno(to);
    }
    bool ok = CopyData(source, out);
    // errno from a failed copy is saved now because the calls below may overwrite it before
    // FailWithErrno reports it.
    int savedErrno = errno;
    if (ok) {
        // Permissions and times are copied only after a full copy, and their results are not
        // checked. The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops
        // the file type.
        fchmod(out, st.st_mode & 07777);
        const timespec times[2] = { st.st_atim, st.st_mtim };
        futimens(out, times);
    }
    close(source);
    // A failing close turns a good copy into a failure; after an earlier error, the earlier errno
    // is kept.
    if (close(out) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (ok && rename(temporary.c_str(), to.c_str()) != 0) {
        ok = false;
        savedErrno = errno;
    }
    // On any failure the temporary is removed and the saved errno restored, so the reported error
    // is the first one and not one from unlink.
    if (!ok) {
        unlink(temporary.c_str());
        errno = savedErrno;
        return FailWithErrno(to);
    }
    return TRUE;
}

// A file handle: a kernel object that owns a descriptor.
class FileObject final : public KernelObject
{
public:
    explicit FileObject(int fd)
        : m_fd(fd)
    {
    }
    // The destructor closes the descriptor, so the object owns it for its whole life.
    ~FileObject() override { close(m_fd); }
    // Always returns true, so a file handle counts as signalled.
    bool IsSignalled() const override { return true; }
    // Host descriptor opened by CreateFileA; the other file calls read and write through it
    // directly.
    int m_fd;
};

// Folds "." and ".." out of an absolute host path by splitting on '/' and keeping a stack of
// parts. Empty parts from repeated slashes are dropped, ".." at the root stays at the root, and a
// trailing slash on the input is kept. For "/a/./b/../c/" the stack ends as a, c and the result is
// "/a/c/"; for "/.." the stack is empty and the result is "/".
std::string Normalise(const std::string& absolute)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // The <= lets the part after the final slash be processed before start passes the end,
    // including the empty part after a trailing slash.
    while (start <= absolute.size()) {
        size_t slash = absolute.find('/', start);
        if (slash == std::string::npos)
            slash = absolute.size();
        std::string part = absolute.substr(start, slash - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string result;
    for (const std::string& part : parts)
        result += "/" + part;
    if (result.empty() || (absolute.size() > 1 && absolute.back() == '/'))
        result += "/";
    return result;
}

// Follows the Win32 buffer rule. When the buffer is null or too small, it writes nothing and
// returns the size needed including the terminator; otherwise it copies the text with its
// terminator and returns the length without it. For a 4-character text, a size of 4 returns 5, and
// a size of 5 copies the text and returns 4.
DWORD CopyOut(const std::string& text, DWORD size, LPSTR buffer)
{
    if (!buffer || size < text.size() + 1)
        return static_cast<DWORD>(text.size() + 1);
    memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

} // namespace

extern "C" {

// Creates one folder with mode 0777, reduced by the process umask; the security attributes are
// ignored.
BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES)
{
    std::string path;
    if (!Native(lpPathName, path))
        return FALSE;
    if (mkdir(path.c_str(), 0777) != 0)
        return FailWithErrno(path);
    return TRUE;
}

BOOL WINAPI RemoveDirectoryA(LPCSTR lpPathName)
{
    std::string path;
    if (!Native(lpPathName, path))
        return FALSE;
    // ENOTDIR is reported as ERROR_DIRECTORY rather than through the generic errno mapping.
    if (rmdir(path.c_str()) != 0) {
        if (errno == ENOTDIR) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
        return FailWithErrno(path);
    }
    return TRUE;
}

BOOL WINAPI DeleteFileA(LPCSTR lpFileName)
{
    std::string path;
    if (!Native(lpFileName, path))
        return FALSE;
    struct stat st;
    // lstat looks at a link itself, so a symbolic link is removed whatever its target is. Folders,
    // and regular files without the owner write bit, are refused before unlink, which the host
    // would otherwise allow for a read-only file.
    if (lstat(path.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (unlink(path.c_str()) != 0)
        return FailWithErrno(path);
    return TRUE;
}

BOOL WINAPI CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists)
{
    std::string from, to;
    // Both paths are converted before any work, and the first failure keeps its own last error.
    if (!Native(lpExistingFileName, from) || !Native(lpNewFileName, to))
        return FALSE;
    return CopyNative(from, to, bFailIfExists != FALSE);
}

BOOL WINAPI MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags)
{
    std::string from, to;
    if (!Native(lpExistingFileName, from) || !Native(lpNewFileName, to))
        return FALSE;
    // Flags other than REPLACE_EXISTING and COPY_ALLOWED are only logged.
    if (dwFlags & ~static_cast<DWORD>(MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))
        TORVANE_FIXME("%s: flags %#lx ignored", lpExistingFileName, static_cast<unsigned long>(dwFlags));
    struct stat source;
    if (lstat(from.c_str(), &source) != 0)
        return FailWithErrno(from);
    struct stat target;
    // An existing target matters only when it is a different path. It then needs REPLACE_EXISTING
    // and must be a writable non-folder, since rename would replace it without asking.
    if (lstat(to.c_str(), &target) == 0 && from != to) {
        if (!(dwFlags & MOVEFILE_REPLACE_EXISTING)) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
        if (S_ISDIR(target.st_mode) || !(target.st_mode & S_IWUSR)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    if (rename(from.c_str(), to.c_str()) == 0)
        return TRUE;
    // Only a move across file systems (EXDEV) falls back to copying; any other rename failure is
    // reported against the target.
    if (errno != EXDEV)
        return FailWithErrno(to);
    // The fallback needs COPY_ALLOWED and a non-folder source, since CopyNative copies one file's
    // bytes.
    if (!(dwFlags & MOVEFILE_COPY_ALLOWED) || S_ISDIR(source.st_mode)) {
        SetLastError(ERROR_NOT_SAME_DEVICE);
        return FALSE;
    }
    if (!CopyNative(from, to, false))
        return FALSE;
    // The source is removed only after the copy has succeeded.
    unlink(from.c_str());
    return TRUE;
}

// Passes only COPY_ALLOWED, so an existing different target makes the move fail with
// ERROR_ALREADY_EXISTS.
BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName)
{
    return MoveFileExA(lpExistingFileName, lpNewFileName, MOVEFILE_COPY_ALLOWED);
}

DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName)
{
    std::string path;
    if (!Native(lpFileName, path))
        return INVALID_FILE_ATTRIBUTES;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        SetLastErrorFromErrno(errno, path.c_str());
        return INVALID_FILE_ATTRIBUTES;
    }
    // The hidden test uses only the last component, after the final '/'.
    size_t slash = path.rfind('/');
    return AttributesOf(st, slash == std::string::npos ? path.c_str() : path.c_str() + slash + 1);
}

BOOL WINAPI SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes)
{
    std::string path;
    if (!Native(lpFileName, path))
        return FALSE;
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return FailWithErrno(path);
    // A name's leading dot hides it; the other attributes have no host form.
    if (dwFileAttributes
        & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_ARCHIVE))
        TORVANE_FIXME("%s: attributes %#lx kept only as the write permission", lpFileName,
            static_cast<unsigned long>(dwFileAttributes));
    // Starts from the current permission bits. READONLY clears all three write bits, while its
    // absence adds back only the owner write bit: mode 0664 becomes 0444, and clearing READONLY
    // again gives 0644.
    mode_t mode = st.st_mode & 07777;
    if (dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
    else
        mode |= S_IWUSR;
    if (chmod(path.c_str(), mode) != 0)
        return FailWithErrno(path);
    return TRUE;
}

DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer)
{
    char buffer[PATH_MAX];
    if (!getcwd(buffer, sizeof buffer)) {
        SetLastErrorFromErrno(errno);
        return 0;
    }
    // Returns the working folder in Windows form through CopyOut, so a short buffer yields the
    // size needed.
    return CopyOut(WindowsPath(buffer), nBufferLength, lpBuffer);
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName)
{
    std::string path;
    if (!Native(lpPathName, path))
        return FALSE;
    if (chdir(path.c_str()) != 0) {
        // A path that is not a folder gives ERROR_DIRECTORY, as in RemoveDirectoryA.
        if (errno == ENOTDIR) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
        return FailWithErrno(path);
    }
    return TRUE;
}

// Makes the path absolute against the working folder, folds "." and ".." with Normalise, and
// converts the result back to Windows form for CopyOut.
DWORD WINAPI GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart)
{
    std::string path;
    if (!Native(lpFileName, path))
        return 0;
    // A relative host path is joined to the working folder first, because Normalise treats its
    // input as absolute.
    if (path[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) {
            SetLastErrorFromErrno(errno);
            return 0;
        }
        path = std::string(cwd) + "/" + path;
    }
    std::string full = WindowsPath(Normalise(path));
    DWORD result = CopyOut(full, nBufferLength, lpBuffer);
    if (lpFilePart) {
        *lpFilePart = nullptr;
        // The last real separator: in a double-byte code page the second
        // byte of a character may be 0x5C.
        size_t slash = std::string::npos;
        // The scan skips the trail byte after each lead byte, so only a standalone backslash
        // counts; a lead byte in the last position is examined alone.
        for (size_t i = 0; i < full.size(); ++i) {
            if (full[i] == '\\')
                slash = i;
            else if (IsDBCSLeadByte(static_cast<BYTE>(full[i])) && i + 1 < full.size())
                ++i;
        }
        // lpFilePart is set only when the text was copied (CopyOut then returns less than the
        // buffer size) and something follows the last backslash; a path ending in a backslash
        // leaves it null.
        if (result < nBufferLength && slash != std::string::npos && slash + 1 < full.size())
            *lpFilePart = lpBuffer + slash + 1;
    }
    return result;
}

DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer)
{
    const char* folder = getenv("TMPDIR");
    // TMPDIR is used when set and non-empty, otherwise /tmp; the next step appends a backslash
    // when missing, so the result always ends in one.
    std::string path = WindowsPath(folder && *folder ? folder : "/tmp");
    if (path.empty() || path.back() != '\\')
        path += '\\';
    return CopyOut(path, nBufferLength, lpBuffer);
}

BOOL WINAPI PathFileExistsA(LPCSTR pszPath)
{
    std::string path;
    // This call does not go through Native, so a null or empty path just returns FALSE without the
    // errors Native would set. Any stat failure, a permission error included, also reads as not
    // existing.
    if (!pszPath || !NativePath(pszPath, path) || path.empty())
        return FALSE;
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? TRUE : FALSE;
}

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
    DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE)
{
    std::string path;
    if (!Native(lpFileName, path))
        return INVALID_HANDLE_VALUE;
    // Access with neither GENERIC_READ nor GENERIC_WRITE, such as 0, opens read-only.
    const bool reading = (dwDesiredAccess & GENERIC_READ) != 0;
    const bool writing = (dwDesiredAccess & GENERIC_WRITE) != 0;
    int flags = O_CLOEXEC | (reading && writing ? O_RDWR : (writing ? O_WRONLY : O_RDONLY));
    // CREATE_NEW adds O_EXCL so open itself refuses an existing file. TRUNCATE_EXISTING has no
    // O_CREAT, so a missing file fails. Any other disposition is refused.
    switch (dwCreationDisposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default:
        TORVANE_WARN(
            "%s: creation disposition %lu refused", lpFileName, static_cast<unsigned long>(dwCreationDisposition));
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // The host has no share modes: others may open the file all the same.
    if ((dwShareMode & (FILE_SHARE_READ | FILE_SHARE_WRITE)) != (FILE_SHARE_READ | FILE_SHARE_WRITE))
        TORVANE_FIXME("%s: share mode %#lx not enforced", lpFileName, static_cast<unsigned long>(dwShareMode));
    // The FILE_FLAG_ bits (overlapped, delete on close, write through, ...).
    if (dwFlagsAndAttributes & 0xFFF00000)
        TORVANE_FIXME(
            "%s: flags %#lx ignored", lpFileName, static_cast<unsigned long>(dwFlagsAndAttributes & 0xFFF00000));
    struct stat st;
    // This stat, taken before open, gives the Win32 errors the host would not: folders are
    // refused, an existing file is refused for CREATE_NEW, and writing or truncating a file
    // without the owner write bit is denied.
    const bool existed = stat(path.c_str(), &st) == 0;
    if (existed && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (existed && dwCreationDisposition == CREATE_NEW) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
    }
    if (existed && (writing || (flags & O_TRUNC)) && !(st.st_mode & S_IWUSR)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // The mode applies only when open creates the file: READONLY gives 0444 and anything else
    // 0666, both reduced by the umask.
    mode_t mode = (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    int fd = open(path.c_str(), flags, mode);
    if (fd < 0) {
        // EEXIST here comes from O_EXCL when the file appears between the stat above and the open.
        if (errno == EEXIST)
            SetLastError(ERROR_FILE_EXISTS);
        else
            SetLastErrorFromErrno(errno, path.c_str());
        return INVALID_HANDLE_VALUE;
    }
    // On success the last error tells CREATE_ALWAYS and OPEN_ALWAYS callers whether the file was
    // already there; in every other case it is cleared.
    SetLastError(existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS)
            ? ERROR_ALREADY_EXISTS
            : ERROR_SUCCESS);
    // The FileObject takes over fd, and its destructor closes it.
    return MakeHandle(new FileObject(fd));
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead, LPVOID)
{
    // The count is zeroed first, so it reads 0 on every failure.
    if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = 0;
    HandleRef<FileObject> file(hFile);
    if (!file)
        return FALSE;
    DWORD done = 0;
    // Keeps reading until the request is filled or end of file is reached, so a short count with
    // TRUE means end of file. EBADF, given for a descriptor not open for reading, is reported as
    // access denied.
    while (done < nNumberOfBytesToRead) {
        ssize_t got = read(file->m_fd, static_cast<char*>(lpBuffer) + done, nNumberOfBytesToRead - done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            SetLastErrorFromErrno(errno == EBADF ? EACCES : errno);
            return FALSE;
        }
        if (got == 0)
            break;
        done += static_cast<DWORD>(got);
    }
    if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = done;
    return TRUE;
}

BOOL WINAPI WriteFile(
    HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten, LPVOID)
{
    if (lpNumberOfBytesWritten)
        *lpNumberOfBytesWritten = 0;
    HandleRef<FileObject> file(hFile);
    if (!file)
        return FALSE;
    DWORD done = 0;
    // Loops until every byte is written; on an error the count still reports the bytes written
    // before it.
    while (done < nNumberOfBytesToWrite) {
        ssize_t put = write(file->m_fd, static_cast<const char*>(lpBuffer) + done, nNumberOfBytesToWrite - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            SetLastErrorFromErrno(errno == EBADF ? EACCES : errno);
            if (lpNumberOfBytesWritten)
                *lpNumberOfBytesWritten = done;
            return FALSE;
        }
        done += static_cast<DWORD>(put);
    }
    if (lpNumberOfBytesWritten)
        *lpNumberOfBytesWritten = done;
    return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, LONG* lpDistanceToMoveHigh, DWORD dwMoveMethod)
{
    HandleRef<FileObject> file(hFile);
    if (!file)
        return INVALID_SET_FILE_POINTER;
    // With a high part, the two 32-bit halves form one signed 64-bit distance: high -1 and low
    // 0xFFFFFFFE give -2. Without a high part, the low part alone is sign-extended.
    long long distance = lpDistanceToMoveHigh
        ? static_cast<long long>((static_cast<unsigned long long>(static_cast<DWORD>(*lpDistanceToMoveHigh)) << 32)
            | static_cast<DWORD>(lDistanceToMove))
        : lDistanceToMove;
    if (dwMoveMethod != FILE_BEGIN && dwMoveMethod != FILE_CURRENT && dwMoveMethod != FILE_END) {
        TORVANE_WARN("move method %lu refused", static_cast<unsigned long>(dwMoveMethod));
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    int whence = dwMoveMethod == FILE_BEGIN ? SEEK_SET : (dwMoveMethod == FILE_CURRENT ? SEEK_CUR : SEEK_END);
    off_t position = lseek(file->m_fd, static_cast<off_t>(distance), whence);
    if (position < 0) {
        // EINVAL, which lseek gives when the new offset would be negative, is reported as
        // ERROR_NEGATIVE_SEEK.
        SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : ErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    // The high half of the new position goes back through lpDistanceToMoveHigh and the low half is
    // the return value. The error is cleared so that a low half equal to INVALID_SET_FILE_POINTER
    // can be told apart from failure.
    if (lpDistanceToMoveHigh)
        *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<unsigned long long>(position) >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(position);
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh)
{
    HandleRef<FileObject> file(hFile);
    struct stat st;
    // An invalid handle returns INVALID_FILE_SIZE without setting an error here; only an fstat
    // failure maps errno. Success clears the error so a low half equal to INVALID_FILE_SIZE can be
    // told apart.
    if (!file || fstat(file->m_fd, &st) != 0) {
        if (file)
            SetLastErrorFromErrno(errno);
        return INVALID_FILE_SIZE;
    }
    if (lpFileSizeHigh)
        *lpFileSizeHigh = static_cast<DWORD>(static_cast<unsigned long long>(st.st_size) >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(st.st_size);
}

BOOL WINAPI SetEndOfFile(HANDLE hFile)
{
    HandleRef<FileObject> file(hFile);
    if (!file)
        return FALSE;
    // Cuts or extends the file to the current position. EBADF or EINVAL from ftruncate, as for a
    // descriptor not open for writing, is reported as access denied.
    off_t position = lseek(file->m_fd, 0, SEEK_CUR);
    if (position < 0 || ftruncate(file->m_fd, position) != 0) {
        SetLastErrorFromErrno(errno == EBADF || errno == EINVAL ? EACCES : errno);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE hFile)
{
    HandleRef<FileObject> file(hFile);
    if (!file)
        return FALSE;
    // EINVAL from fsync, given for descriptors that cannot be synced, counts as success.
    if (fsync(file->m_fd) != 0 && errno != EINVAL) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI GetFileTime(
    HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime, LPFILETIME lpLastWriteTime)
{
    HandleRef<FileObject> file(hFile);
    struct stat st;
    if (!file)
        return FALSE;
    if (fstat(file->m_fd, &st) != 0) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    // The creation time is filled from st_ctim, the host's last status-change time; each output is
    // filled only when its pointer is non-null.
    if (lpCreationTime)
        *lpCreationTime = FileTimeFromTimespec(st.st_ctim);
    if (lpLastAccessTime)
        *lpLastAccessTime = FileTimeFromTimespec(st.st_atim);
    if (lpLastWriteTime)
        *lpLastWriteTime = FileTimeFromTimespec(st.st_mtim);
    return TRUE;
}

BOOL WINAPI SetFileTime(
    HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime, const FILETIME* lpLastWriteTime)
{
    HandleRef<FileObject> file(hFile);
    if (!file)
        return FALSE;
    // The host keeps no creation time that could be set.
    if (lpCreationTime)
        TORVANE_FIXME("creation time of %p left as it is", hFile);
    // UTIME_OMIT leaves a time unchanged, so a null access or write pointer keeps the file's
    // current value, and with both null futimens changes nothing.
    timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    if (lpLastAccessTime)
        times[0] = TimespecFromFileTime(*lpLastAccessTime);
    if (lpLastWriteTime)
        times[1] = TimespecFromFileTime(*lpLastWriteTime);
    if (futimens(file->m_fd, times) != 0) {
        SetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

} // extern "C"
