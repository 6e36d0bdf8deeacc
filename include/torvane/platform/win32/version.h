// Version resources of Windows PE files (VERSIONINFO).
//
// GetFileVersionInfoA gives the ANSI form of a file's version resource: the
// same tree with keys and string values in the ANSI code page (characters
// the code page lacks become "?"), so that VerQueryValueA hands out 8-bit
// strings that point into the caller's buffer. GetFileVersionInfoSizeA
// reports the size of the resource, or of its ANSI form when that is larger
// (possible with UTF-8 as the ANSI code page), which is what
// GetFileVersionInfoA needs.
#pragma once

#include <torvane/platform/win32/types.h>

#define VS_VERSION_INFO 1
#define VS_FILE_INFO RT_VERSION
#define VS_FFI_SIGNATURE 0xFEEF04BDL
#define VS_FFI_STRUCVERSION 0x00010000L
#define VS_FFI_FILEFLAGSMASK 0x0000003FL

#define VS_FF_DEBUG 0x00000001L
#define VS_FF_PRERELEASE 0x00000002L
#define VS_FF_PATCHED 0x00000004L
#define VS_FF_PRIVATEBUILD 0x00000008L
#define VS_FF_INFOINFERRED 0x00000010L
#define VS_FF_SPECIALBUILD 0x00000020L

#define VOS_UNKNOWN 0x00000000L
#define VOS_DOS 0x00010000L
#define VOS_NT 0x00040000L
#define VOS__WINDOWS32 0x00000004L
#define VOS_NT_WINDOWS32 0x00040004L

#define VFT_UNKNOWN 0x00000000L
#define VFT_APP 0x00000001L
#define VFT_DLL 0x00000002L
#define VFT_DRV 0x00000003L
#define VFT_FONT 0x00000004L
#define VFT_VXD 0x00000005L
#define VFT_STATIC_LIB 0x00000007L

typedef struct tagVS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

extern "C" {

// The size GetFileVersionInfoA needs, 0 on failure: ERROR_FILE_NOT_FOUND
// (or another system error) for a file that cannot be read,
// ERROR_BAD_EXE_FORMAT for a file that is no PE file,
// ERROR_RESOURCE_DATA_NOT_FOUND or ERROR_RESOURCE_TYPE_NOT_FOUND for one
// without a version resource, ERROR_INVALID_DATA for a damaged one.
// *lpdwHandle (when given) is set to 0.
TORVANE_PLATFORM_API DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle);
// Writes the ANSI form of the version resource to lpData; a dwLen too small
// for it fails with ERROR_INSUFFICIENT_BUFFER. dwHandle is ignored.
TORVANE_PLATFORM_API BOOL WINAPI GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
// Looks up a value in a block from GetFileVersionInfoA: "\" for the
// VS_FIXEDFILEINFO, "\VarFileInfo\Translation" for the array of language
// and code page pairs, "\StringFileInfo\<lang><codepage>\<name>" for a
// string (*puLen then counts its characters with the terminating zero).
// Names compare without case. FALSE when the path names nothing
// (ERROR_RESOURCE_TYPE_NOT_FOUND); a node without a value gives TRUE and a
// length of 0.
TORVANE_PLATFORM_API BOOL WINAPI VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen);

} // extern "C"
