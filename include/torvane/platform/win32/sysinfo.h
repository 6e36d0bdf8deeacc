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

}  // extern "C"
