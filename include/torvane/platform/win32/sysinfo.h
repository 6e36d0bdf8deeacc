// What the system tells about itself: its version and its volumes.
#pragma once

#include <torvane/platform/win32/types.h>

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2
#define VER_NT_WORKSTATION 0x0000001

typedef struct _OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
} OSVERSIONINFOA, *POSVERSIONINFOA, *LPOSVERSIONINFOA;

typedef struct _OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
} OSVERSIONINFOEXA, *POSVERSIONINFOEXA, *LPOSVERSIONINFOEXA;

typedef OSVERSIONINFOA OSVERSIONINFO;
typedef OSVERSIONINFOEXA OSVERSIONINFOEX;

#define FILE_CASE_SENSITIVE_SEARCH 0x00000001
#define FILE_CASE_PRESERVED_NAMES 0x00000002
#define FILE_READ_ONLY_VOLUME 0x00080000

extern "C" {

// The running kernel's release: "6.1.21-x" gives major 6, minor 1, build 21,
// on the NT platform. dwOSVersionInfoSize must be the size of one of the two
// records (else ERROR_INSUFFICIENT_BUFFER).
TORVANE_PLATFORM_API BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);

// Volumes are the drives of the path mapping ("X:\" is the folder in
// TORVANE_DRIVE_X, "C:\" defaults to "/"); a null root names the drive of the
// current folder. The serial number is derived from the identity of the file
// system holding the drive's folder, so it stays the same while that file
// system does. Volumes have no label. A root that is not "X:\" fails with
// ERROR_INVALID_NAME, a drive that maps nowhere or to no folder with
// ERROR_PATH_NOT_FOUND. Every output pointer may be null.
TORVANE_PLATFORM_API BOOL WINAPI GetVolumeInformationA(LPCSTR lpRootPathName, LPSTR lpVolumeNameBuffer,
    DWORD nVolumeNameSize, LPDWORD lpVolumeSerialNumber, LPDWORD lpMaximumComponentLength, LPDWORD lpFileSystemFlags,
    LPSTR lpFileSystemNameBuffer, DWORD nFileSystemNameSize);

// The system's folders, in the library's path form without a trailing
// backslash. Each returns the length written (without the zero), or, when
// uSize is too small, the size needed including the zero with nothing
// written.
//
// The system folder (Windows' "C:\Windows\System32", where the system's
// shared libraries live) is the folder the C runtime library of this process
// was loaded from, such as "C:\usr\lib\x86_64-linux-gnu"; "C:\usr\lib" when
// that cannot be told.
TORVANE_PLATFORM_API UINT WINAPI GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize);
// The Windows folder, where a program's profile files without a folder of
// their own live: the user's configuration folder ($XDG_CONFIG_HOME, else
// $HOME/.config). It is not created here.
TORVANE_PLATFORM_API UINT WINAPI GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize);

} // extern "C"
