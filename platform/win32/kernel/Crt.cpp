// The C runtime's file functions over the path mapping.
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Internal.h"
#include "shared/Trace.h"

// Provides the C runtime's file functions for callers that pass Windows-style paths. Each function
// maps the path with NativePath, refuses writes to read-only files (and fopen of directories),
// then calls the host's POSIX function. Most failures set errno and the last error, the latter
// through Result or SetLastErrorFromErrno. _getcwd works in the other direction, turning the
// host's current directory into a Windows path.
TORVANE_TRACE_CHANNEL(crt);

// This file calls the host's own fopen.
#undef fopen

using namespace torvane::platform;

namespace
{

// Maps a path, or sets errno and the last error.
bool Native(const char* path, std::string& out)
{
    // A null path fails with both errno and the last error set.
    if (!path) {
        TORVANE_WARN("no path");
        errno = EINVAL;
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // A path NativePath cannot map is reported to the C caller as ENOENT.
    if (!NativePath(path, out)) {
        errno = ENOENT;
        return false;
    }
    return true;
}

// Passes rc through; on failure the host's errno becomes the last error, and the native path lets
// a missing folder be told apart from a missing file.
int Result(int rc, const std::string& path)
{
    if (rc != 0)
        SetLastErrorFromErrno(errno, path.c_str());
    return rc;
}

} // namespace

extern "C" {

FILE* torvane_fopen(const char* path, const char* mode)
{
    std::string native;
    if (!Native(path, native) || !mode)
        return nullptr;
    // Keep what the host runtime knows: the access letters and '+', 'b', 'x'.
    std::string hostMode;
    // Copying stops at ',' so that a ",ccs=" suffix is dropped; for example, "rt+" becomes "r+".
    for (const char* m = mode; *m && *m != ','; ++m)
        if (strchr("rwa+bx", *m))
            hostMode += *m;
    // The first kept letter must be r, w or a, so a mode such as "b" or "t" alone is refused.
    if (hostMode.empty() || !strchr("rwa", hostMode[0])) {
        TORVANE_WARN("%s: mode \"%s\" refused", path, mode);
        errno = EINVAL;
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Text mode, caching hints and ",ccs=" encodings have no host meaning:
    // the file is read and written as bytes.
    if (hostMode != mode)
        TORVANE_FIXME("%s: mode \"%s\" taken as \"%s\"", path, mode, hostMode.c_str());
    // Any mode other than plain read, or any mode with '+', may write, so it is refused on a
    // read-only file before the host is asked.
    const bool writes = hostMode[0] != 'r' || hostMode.find('+') != std::string::npos;
    if (writes && IsReadOnlyFile(native)) {
        errno = EACCES;
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    struct stat st;
    // A directory is refused with access denied before fopen is tried.
    if (stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EACCES;
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    FILE* file = fopen(native.c_str(), hostMode.c_str());
    if (!file)
        SetLastErrorFromErrno(errno, native.c_str());
    return file;
}

int _access(const char* path, int mode)
{
    std::string native;
    if (!Native(path, native))
        return -1;
    // 0 existence, 2 write, 4 read, 6 both.
    int hostMode = F_OK;
    if (mode & 2)
        hostMode |= W_OK;
    if (mode & 4)
        hostMode |= R_OK;
    // A write request on a read-only file fails even where the host's access would allow it.
    if ((mode & 2) && IsReadOnlyFile(native)) {
        errno = EACCES;
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    return Result(access(native.c_str(), hostMode), native);
}

int _mkdir(const char* path)
{
    std::string native;
    if (!Native(path, native))
        return -1;
    // The host applies the process umask to 0777.
    return Result(mkdir(native.c_str(), 0777), native);
}

int _rmdir(const char* path)
{
    std::string native;
    if (!Native(path, native))
        return -1;
    return Result(rmdir(native.c_str()), native);
}

int _unlink(const char* path)
{
    std::string native;
    if (!Native(path, native))
        return -1;
    // A read-only file is refused before unlink is tried.
    if (IsReadOnlyFile(native)) {
        errno = EACCES;
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    return Result(unlink(native.c_str()), native);
}

int _chdir(const char* path)
{
    std::string native;
    if (!Native(path, native))
        return -1;
    return Result(chdir(native.c_str()), native);
}

char* _getcwd(char* buffer, int maxlen)
{
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) {
        SetLastErrorFromErrno(errno);
        return nullptr;
    }
    std::string path = WindowsPath(cwd);
    // Without a buffer, one is allocated with malloc, of maxlen bytes when that exceeds the path
    // length and otherwise just enough; the caller frees it. For example, a 4-character path with
    // maxlen 0 gets 5 bytes.
    if (!buffer) {
        size_t size
            = maxlen > 0 && static_cast<size_t>(maxlen) > path.size() ? static_cast<size_t>(maxlen) : path.size() + 1;
        buffer = static_cast<char*>(malloc(size));
        if (!buffer) {
            errno = ENOMEM;
            return nullptr;
        }
    } else if (maxlen <= 0 || path.size() + 1 > static_cast<size_t>(maxlen)) {
        // A caller's buffer must hold the path and its NUL; otherwise ERANGE is set and nothing is
        // written.
        errno = ERANGE;
        return nullptr;
    }
    memcpy(buffer, path.c_str(), path.size() + 1);
    return buffer;
}

} // extern "C"
