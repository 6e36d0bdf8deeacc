// The system's version and its volumes.
#include <ctype.h>
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <string>

#include "Internal.h"
#include "shared/Trace.h"

TORVANE_TRACE_CHANNEL(kernel);

namespace torvane::platform
{

namespace
{

// Up to three numbers of a kernel release such as "6.1.21-amd64".
void ParseRelease(const char* release, DWORD numbers[3])
{
    // Each missing number stays 0. "6.1.21-amd64" gives 6, 1 and 21, because the "-" after 21
    // stops the loop. "6.1" gives 6, 1 and 0. A release that does not start with a digit gives
    // 0.0.0.
    numbers[0] = numbers[1] = numbers[2] = 0;
    const char* p = release;
    for (int i = 0; i < 3 && isdigit(static_cast<unsigned char>(*p)); ++i) {
        DWORD value = 0;
        while (isdigit(static_cast<unsigned char>(*p)))
            value = value * 10 + static_cast<DWORD>(*p++ - '0');
        numbers[i] = value;
        // Anything but a dot after a number, such as "-amd64" or the end of the text, ends the
        // parse there.
        if (*p != '.')
            break;
        ++p;
    }
}

// The type of the file system mounted from a device, as /proc lists it.
std::string FileSystemType(dev_t device)
{
    // The result is empty when mountinfo cannot be opened or when no line names the device.
    std::string type;
    FILE* mounts = fopen("/proc/self/mountinfo", "r");
    if (!mounts)
        return type;
    char line[4096];
    char wanted[32];
    // The device is matched by its "major:minor" text, compared with each line's third field;
    // major 8 and minor 1 give "8:1".
    snprintf(wanted, sizeof wanted, "%u:%u", major(device), minor(device));
    while (fgets(line, sizeof line, mounts)) {
        // "id parent major:minor root mountpoint options [optional...] - type source ..."
        char id[16], parent[16], numbers[32];
        if (sscanf(line, "%15s %15s %31s", id, parent, numbers) != 3 || strcmp(numbers, wanted) != 0)
            continue;
        // The optional fields vary in number, so the type is taken from the first word after the "
        // - " separator rather than from a fixed column.
        const char* dash = strstr(line, " - ");
        char found[64];
        if (dash && sscanf(dash + 3, "%63s", found) == 1)
            type = found; // the last mount of the device wins, as it hides earlier ones
    }
    fclose(mounts);
    return type;
}

// A null buffer means the caller does not want the value, and counts as success. Otherwise the
// text must fit with its terminator. "ext4" needs a size of at least 5; with size 4 the call fails
// with ERROR_INSUFFICIENT_BUFFER and leaves the buffer untouched.
bool CopyOut(const std::string& text, LPSTR buffer, DWORD size)
{
    if (!buffer)
        return true;
    if (text.size() >= size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

// GetSystemDirectoryA's and GetWindowsDirectoryA's way of handing out a path.
UINT CopyFolderOut(const std::string& text, LPSTR buffer, UINT size)
{
    // On failure this returns the size needed including the terminator, and on success the length
    // without it. For "/a/b", size 4 fails and returns 5, while size 5 copies and returns 4. A
    // null buffer is handled like one that is too small.
    if (!buffer || size < text.size() + 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return static_cast<UINT>(text.size() + 1);
    }
    memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<UINT>(text.size());
}

} // namespace

} // namespace torvane::platform

using namespace torvane::platform;

extern "C" {

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA lpVersionInformation)
{
    if (!lpVersionInformation) {
        TORVANE_WARN("no record");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD size = lpVersionInformation->dwOSVersionInfoSize;
    // Only the two record sizes are accepted. The size decides below whether wProductType exists
    // and how much is cleared.
    if (size != sizeof(OSVERSIONINFOA) && size != sizeof(OSVERSIONINFOEXA)) {
        TORVANE_WARN("dwOSVersionInfoSize %lu refused", static_cast<unsigned long>(size));
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    struct utsname names;
    DWORD numbers[3] = { 0, 0, 0 };
    // If uname fails, the call still succeeds and reports version 0.0.0.
    if (uname(&names) == 0)
        ParseRelease(names.release, numbers);
    // Every byte after the leading size field is zeroed, so the caller's size survives and all
    // fields not set below read as zero.
    memset(reinterpret_cast<BYTE*>(lpVersionInformation) + sizeof(DWORD), 0, size - sizeof(DWORD));
    lpVersionInformation->dwMajorVersion = numbers[0];
    lpVersionInformation->dwMinorVersion = numbers[1];
    lpVersionInformation->dwBuildNumber = numbers[2];
    lpVersionInformation->dwPlatformId = VER_PLATFORM_WIN32_NT;
    if (size == sizeof(OSVERSIONINFOEXA))
        reinterpret_cast<LPOSVERSIONINFOEXA>(lpVersionInformation)->wProductType = VER_NT_WORKSTATION;
    return TRUE;
}

BOOL WINAPI GetVolumeInformationA(LPCSTR lpRootPathName, LPSTR lpVolumeNameBuffer, DWORD nVolumeNameSize,
    LPDWORD lpVolumeSerialNumber, LPDWORD lpMaximumComponentLength, LPDWORD lpFileSystemFlags,
    LPSTR lpFileSystemNameBuffer, DWORD nFileSystemNameSize)
{
    std::string root;
    if (lpRootPathName) {
        root = lpRootPathName;
    } else {
        char current[4096];
        if (!getcwd(current, sizeof current)) {
            SetLastErrorFromErrno(errno);
            return FALSE;
        }
        // The first three characters of the current directory's Windows form are taken as its
        // root; the check below refuses them if they are not one.
        root = WindowsPath(current).substr(0, 3);
    }
    // Only a bare drive root such as "C:\" or "c:/" passes. "C:" and "C:\dir\" are refused with
    // ERROR_INVALID_NAME.
    if (root.size() != 3 || !isalpha(static_cast<unsigned char>(root[0])) || root[1] != ':'
        || (root[2] != '\\' && root[2] != '/')) {
        TORVANE_WARN("\"%s\" is no drive's root", root.c_str());
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    std::string native;
    // On failure this returns FALSE without setting an error of its own.
    if (!NativePath(root.c_str(), native))
        return FALSE;
    struct stat st;
    struct statfs fs;
    struct statvfs vfs;
    // stat supplies the device, statfs the identity and statvfs the name length and mount flags.
    // All three must succeed and the root must be a directory, or the call fails with
    // ERROR_PATH_NOT_FOUND.
    if (stat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || statfs(native.c_str(), &fs) != 0
        || statvfs(native.c_str(), &vfs) != 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }

    // The volume label is always empty, yet copying it into a non-null buffer still needs a size
    // of at least 1. The file system name comes from mountinfo and may be empty.
    if (!CopyOut(std::string(), lpVolumeNameBuffer, nVolumeNameSize)
        || !CopyOut(FileSystemType(st.st_dev), lpFileSystemNameBuffer, nFileSystemNameSize))
        return FALSE;
    if (lpVolumeSerialNumber) {
        // The file system's identity (derived from its UUID where it has one),
        // else the device number.
        int words[2];
        // The two words of f_fsid are folded into 32 bits by XOR.
        memcpy(words, &fs.f_fsid, sizeof words);
        DWORD serial = static_cast<DWORD>(words[0]) ^ static_cast<DWORD>(words[1]);
        if (serial == 0) {
            // Device major 8 and minor 1 give (8 << 20) ^ 1 = 0x00800001.
            serial = (static_cast<DWORD>(major(st.st_dev)) << 20) ^ static_cast<DWORD>(minor(st.st_dev));
            TORVANE_TRACE("%s: no file system identity, serial %08lx from the device", root.c_str(),
                static_cast<unsigned long>(serial));
        }
        *lpVolumeSerialNumber = serial;
    }
    if (lpMaximumComponentLength)
        *lpMaximumComponentLength = static_cast<DWORD>(vfs.f_namemax);
    if (lpFileSystemFlags) {
        // Case-sensitive search and case-preserved names are reported for every volume; the
        // read-only flag follows the mount's ST_RDONLY.
        DWORD flags = FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES;
        if (vfs.f_flag & ST_RDONLY)
            flags |= FILE_READ_ONLY_VOLUME;
        *lpFileSystemFlags = flags;
    }
    return TRUE;
}

UINT WINAPI GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize)
{
    // Where the system's shared libraries are: the folder of the C runtime
    // that this process runs on.
    static const std::string folder = [] {
        Dl_info info;
        char resolved[PATH_MAX];
        // dladdr on strlen's address names the shared object that holds the C runtime. Only an
        // absolute path that realpath can resolve is used.
        if (dladdr(reinterpret_cast<void*>(&::strlen), &info) && info.dli_fname && info.dli_fname[0] == '/'
            && realpath(info.dli_fname, resolved)) {
            std::string path = resolved;
            size_t slash = path.rfind('/');
            // slash > 0 refuses a library that sits directly under "/", since its folder would be
            // empty; such a library falls back to /usr/lib.
            if (slash != std::string::npos && slash > 0)
                return WindowsPath(path.substr(0, slash));
        }
        TORVANE_WARN("the C runtime's folder is unknown; /usr/lib it is");
        return WindowsPath("/usr/lib");
    }();
    return CopyFolderOut(folder, lpBuffer, uSize);
}

UINT WINAPI GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize)
{
    std::string folder;
    // An absolute XDG_CONFIG_HOME is used as it stands. Otherwise the folder is HOME, or else the
    // account's home, with ".config" appended.
    const char* config = getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') {
        folder = config;
    } else {
        const char* home = getenv("HOME");
        if (home && home[0] == '/') {
            folder = home;
        } else {
            // No usable HOME (a service, say): the account's own home.
            passwd entry;
            passwd* found = nullptr;
            char text[4096];
            // If the lookup fails or finds no entry, the root "/" is used, which yields
            // "/.config".
            folder = getpwuid_r(getuid(), &entry, text, sizeof text, &found) == 0 && found && found->pw_dir
                ? found->pw_dir
                : "/";
            TORVANE_TRACE("no usable HOME; the account's home %s", folder.c_str());
        }
        // The check avoids a double slash: "/home/u" becomes "/home/u/.config" and "/" becomes
        // "/.config".
        if (folder.back() != '/')
            folder += '/';
        folder += ".config";
    }
    // Trailing slashes are stripped, but a lone "/" is kept; an XDG_CONFIG_HOME of "/x/cfg//"
    // becomes "/x/cfg".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return CopyFolderOut(WindowsPath(folder), lpBuffer, uSize);
}

} // extern "C"
