// Files, folders, file times and the current folder.
//
// Paths are in the library's form: "\" or "/" separate, "X:" maps to the
// folder in TORVANE_DRIVE_X (C: is "/" unless set); names are case-sensitive
// as the host file system is. Functions that return paths return them in
// that form ("C:\tmp\x").
//
// Wildcards (FindFirstFileA): "*" matches any run of characters, "?" one
// character, in the last path component only; "*.*" also matches names
// without a dot. Matching is case-sensitive, like the names themselves.
// A search of a folder's contents ("dir\*") reports "." and ".." first, as
// Windows does for folders other than a drive's root. A symbolic link is
// reported with the attributes of what it names plus
// FILE_ATTRIBUTE_REPARSE_POINT, as Windows reports its links and junctions,
// so that a walk through a folder tree can keep from following them.
#pragma once

#include <torvane/platform/win32/types.h>

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
#define INVALID_SET_FILE_POINTER ((DWORD)-1)

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
#define MOVEFILE_WRITE_THROUGH 0x00000008

typedef struct _WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA, *PWIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;

typedef struct _TIME_ZONE_INFORMATION TIME_ZONE_INFORMATION;

extern "C" {

// Searching
TORVANE_PLATFORM_API HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData);
TORVANE_PLATFORM_API BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData);
TORVANE_PLATFORM_API BOOL WINAPI FindClose(HANDLE hFindFile);

// Files and folders
TORVANE_PLATFORM_API BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
TORVANE_PLATFORM_API BOOL WINAPI RemoveDirectoryA(LPCSTR lpPathName);
TORVANE_PLATFORM_API BOOL WINAPI DeleteFileA(LPCSTR lpFileName);
// Copies content, attributes and last-write time; with bFailIfExists an
// existing target fails with ERROR_FILE_EXISTS. The copy is written to a
// temporary name beside the target and renamed over it, so a failed copy
// never leaves a half-written target.
TORVANE_PLATFORM_API BOOL WINAPI CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists);
// Renames a file or folder; an existing target fails with
// ERROR_ALREADY_EXISTS. Files move across file systems by copying.
TORVANE_PLATFORM_API BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName);
TORVANE_PLATFORM_API BOOL WINAPI MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags);
TORVANE_PLATFORM_API DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName);
// FILE_ATTRIBUTE_READONLY maps to the owner's write permission; the other
// attributes have no host counterpart and are accepted without effect.
TORVANE_PLATFORM_API BOOL WINAPI SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes);
TORVANE_PLATFORM_API DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer);
TORVANE_PLATFORM_API BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName);
TORVANE_PLATFORM_API DWORD WINAPI GetFullPathNameA(
    LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart);
// The folder for temporary files (TMPDIR, else /tmp), ending in a backslash.
TORVANE_PLATFORM_API DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer);

// File handles (kernel objects, closed with CloseHandle). Sharing modes are
// accepted and not enforced: the host has no mandatory locking.
TORVANE_PLATFORM_API HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
    LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
    HANDLE hTemplateFile);
TORVANE_PLATFORM_API BOOL WINAPI ReadFile(
    HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead, LPVOID lpOverlapped);
TORVANE_PLATFORM_API BOOL WINAPI WriteFile(
    HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten, LPVOID lpOverlapped);
TORVANE_PLATFORM_API DWORD WINAPI SetFilePointer(
    HANDLE hFile, LONG lDistanceToMove, LONG* lpDistanceToMoveHigh, DWORD dwMoveMethod);
TORVANE_PLATFORM_API DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
TORVANE_PLATFORM_API BOOL WINAPI SetEndOfFile(HANDLE hFile);
TORVANE_PLATFORM_API BOOL WINAPI FlushFileBuffers(HANDLE hFile);
TORVANE_PLATFORM_API BOOL WINAPI GetFileTime(
    HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime, LPFILETIME lpLastWriteTime);
// Creation time has no host counterpart and is ignored.
TORVANE_PLATFORM_API BOOL WINAPI SetFileTime(
    HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime, const FILETIME* lpLastWriteTime);

// Time. FILETIME counts 100 ns since 1601-01-01 UTC. Local conversions use
// the host's time zone rules for the instant converted.
TORVANE_PLATFORM_API void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime);
TORVANE_PLATFORM_API void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime);
TORVANE_PLATFORM_API void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);
TORVANE_PLATFORM_API BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
TORVANE_PLATFORM_API BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
TORVANE_PLATFORM_API BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime);
TORVANE_PLATFORM_API BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime);
TORVANE_PLATFORM_API BOOL WINAPI DosDateTimeToFileTime(WORD wFatDate, WORD wFatTime, LPFILETIME lpFileTime);
TORVANE_PLATFORM_API BOOL WINAPI FileTimeToDosDateTime(const FILETIME* lpFileTime, LPWORD lpFatDate, LPWORD lpFatTime);
TORVANE_PLATFORM_API LONG WINAPI CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2);

// shlwapi
TORVANE_PLATFORM_API BOOL WINAPI PathFileExistsA(LPCSTR pszPath);

} // extern "C"
