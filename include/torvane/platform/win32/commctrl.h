// Our subset of the common controls' API (comctl32): image lists.
//
// Behaviour notes:
// - Images are cx x cy cells kept as 32-bit pixels, with a monochrome mask
//   when ILC_MASK is given.
// - ImageList_AddMasked leaves the caller's bitmap unchanged (the stored copy
//   has the masked pixels turned black).
// - Handles are checked: a stale or foreign handle fails with
//   ERROR_INVALID_HANDLE instead of being followed.
#pragma once

#include <torvane/platform/win32/gdi.h>
#include <torvane/platform/win32/types.h>

// Image lists
#define ILC_MASK 0x00000001
#define ILC_COLOR 0x00000000
#define ILC_COLORDDB 0x000000FE
#define ILC_COLOR4 0x00000004
#define ILC_COLOR8 0x00000008
#define ILC_COLOR16 0x00000010
#define ILC_COLOR24 0x00000018
#define ILC_COLOR32 0x00000020
#define ILD_NORMAL 0x00000000
#define ILD_TRANSPARENT 0x00000001
#define ILD_MASK 0x00000010
#define ILD_IMAGE 0x00000020

extern "C" {

// Add and AddMasked take width / cx images from the top row of a strip and
// return the index of the first one added (-1 on failure).
TORVANE_PLATFORM_API HIMAGELIST WINAPI ImageList_Create(int cx, int cy, UINT flags, int cInitial, int cGrow);
TORVANE_PLATFORM_API BOOL WINAPI ImageList_Destroy(HIMAGELIST himl);
TORVANE_PLATFORM_API int WINAPI ImageList_Add(HIMAGELIST himl, HBITMAP hbmImage, HBITMAP hbmMask);
// crMask CLR_DEFAULT takes the colour of the strip's top-left pixel.
TORVANE_PLATFORM_API int WINAPI ImageList_AddMasked(HIMAGELIST himl, HBITMAP hbmImage, COLORREF crMask);
TORVANE_PLATFORM_API int WINAPI ImageList_GetImageCount(HIMAGELIST himl);
TORVANE_PLATFORM_API BOOL WINAPI ImageList_GetIconSize(HIMAGELIST himl, int* cx, int* cy);
TORVANE_PLATFORM_API BOOL WINAPI ImageList_Remove(HIMAGELIST himl, int i);
TORVANE_PLATFORM_API HICON WINAPI ImageList_GetIcon(HIMAGELIST himl, int i, UINT flags);
TORVANE_PLATFORM_API BOOL WINAPI ImageList_Draw(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, UINT fStyle);

} // extern "C"
