// Basic Win32 types, constants and macros, as the library's code spells them.
//
// Widths follow 32-bit Windows where the library depends on them: DWORD, LONG,
// UINT and BOOL are 32 bits. Pointer-sized types (LPARAM, WPARAM, LRESULT,
// handles) are pointer-sized on the host, as on 64-bit Windows.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <torvane/Config.h>

#ifndef WINAPI
#define WINAPI
#define CALLBACK
#define APIENTRY
#define __stdcall
#define __cdecl
#endif

// BOOL is a plain int, so any non-zero value counts as true; test it against FALSE rather than
// comparing it with TRUE.
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
// DWORD, LONG and ULONG come from the fixed-width stdint types, so they stay 32 bits even where
// the host's long is 64.
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int INT;
typedef unsigned int UINT;
typedef short SHORT;
typedef unsigned short USHORT;
typedef char CHAR;
typedef unsigned char UCHAR;
// WCHAR takes the host's wchar_t width, unlike the fixed widths around it.
typedef wchar_t WCHAR;
typedef float FLOAT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
// WPARAM is unsigned and LPARAM and LRESULT are signed, but all three are pointer-sized, so a
// message can carry a pointer in either parameter or in the result.
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef WORD ATOM;
typedef DWORD COLORREF;
typedef DWORD* LPCOLORREF;
typedef BYTE BOOLEAN;
typedef void VOID;

typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BOOL* LPBOOL;
typedef BYTE* LPBYTE;
typedef BYTE* PBYTE;
typedef WORD* LPWORD;
typedef DWORD* LPDWORD;
typedef DWORD* PDWORD;
typedef LONG* LPLONG;
typedef int* LPINT;
typedef UINT* LPUINT;
typedef UINT* PUINT;
typedef char* LPSTR;
typedef char* PSTR;
typedef const char* LPCSTR;
typedef const char* PCSTR;
typedef wchar_t* LPWSTR;
typedef const wchar_t* LPCWSTR;
typedef char TCHAR;
typedef char* LPTSTR;
typedef const char* LPCTSTR;

// Handles are opaque pointers; each kind is a distinct type so that the
// compiler keeps them apart, as the real headers do.
typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef HANDLE* LPHANDLE;
// Each handle kind becomes a pointer to its own struct type, so passing an HDC where an HWND is
// expected fails to compile. The void* handles below (HGDIOBJ, HGLOBAL, HLOCAL) take any pointer.
#define TORVANE_DECLARE_HANDLE(name)                                                                                   \
    struct name##__ {                                                                                                  \
        int unused;                                                                                                    \
    };                                                                                                                 \
    typedef struct name##__* name
TORVANE_DECLARE_HANDLE(HWND);
TORVANE_DECLARE_HANDLE(HINSTANCE);
TORVANE_DECLARE_HANDLE(HDC);
TORVANE_DECLARE_HANDLE(HBITMAP);
TORVANE_DECLARE_HANDLE(HBRUSH);
TORVANE_DECLARE_HANDLE(HPEN);
TORVANE_DECLARE_HANDLE(HFONT);
TORVANE_DECLARE_HANDLE(HRGN);
TORVANE_DECLARE_HANDLE(HPALETTE);
TORVANE_DECLARE_HANDLE(HICON);
TORVANE_DECLARE_HANDLE(HMENU);
TORVANE_DECLARE_HANDLE(HRSRC);
TORVANE_DECLARE_HANDLE(HKEY);
// HCURSOR and HICON are the same type, as are HMODULE and HINSTANCE, so they mix without a cast.
typedef HICON HCURSOR;
typedef HINSTANCE HMODULE;
typedef void* HGDIOBJ;
typedef void* HGLOBAL;
typedef void* HLOCAL;
typedef struct _IMAGELIST* HIMAGELIST;

// HRESULT is a signed 32-bit value whose sign bit marks failure, which SUCCEEDED and FAILED test.
typedef LONG HRESULT;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#ifndef MAX_PATH
#define MAX_PATH 260
#endif

// All bits are set, which keeps this value apart from a null handle.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

// The first argument is the low byte: MAKEWORD(2, 1) gives 0x0102.
#define MAKEWORD(a, b) ((WORD)(((BYTE)(((DWORD_PTR)(a)) & 0xff)) | ((WORD)((BYTE)(((DWORD_PTR)(b)) & 0xff))) << 8))
// Each half is masked to 16 bits before the shift: MAKELONG(0x1234, 0x5678) gives 0x56781234.
#define MAKELONG(a, b)                                                                                                 \
    ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff))) << 16))
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
// The shift comes before the mask, so the upper word of a pointer-sized value is read correctly.
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xff))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKELRESULT(l, h) ((LRESULT)(DWORD)MAKELONG(l, h))

// Red lands in the lowest byte: RGB(0x11, 0x22, 0x33) gives 0x00332211, and GetRValue reads it
// back from that byte.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
#define GetGValue(rgb) (LOBYTE(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))

#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
// With the top bit set, these codes turn negative once cast to HRESULT, so FAILED is true for each
// of them.
#define E_FAIL ((HRESULT)0x80004005L)
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT, *PPOINT, *LPPOINT;

typedef struct tagSIZE {
    LONG cx;
    LONG cy;
} SIZE, *PSIZE, *LPSIZE;

typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *PRECT, *LPRECT;
typedef const RECT* LPCRECT;

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *PMSG, *LPMSG;

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// A 64-bit count split into two DWORDs, with the low half first.
typedef struct _FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;

typedef struct _SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;
