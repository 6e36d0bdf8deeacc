// Raster graphics: device contexts, bitmaps and DIB sections, pens, brushes,
// lines, blits, regions, icons, system colours and metrics (image lists are
// in commctrl.h).
//
// Semantics follow the documented Win32 behaviour. Where Windows leaves a
// case open, this layer does the following (and its tests hold it to that):
//
// Coordinates and pixels
// - No mapping modes: logical units are device pixels, moved only by the
//   viewport origin (SetViewportOrgEx). Rectangles exclude their right and
//   bottom edges. A pixel (x, y) covers [x, x + 1) x [y, y + 1); a region or
//   polygon contains a pixel when it contains the pixel's centre.
// - Device-dependent bitmaps (CreateBitmap, CreateCompatibleBitmap) are
//   either monochrome (1 bit per pixel) or colour, held as 32-bit pixels
//   0xAARRGGBB whatever depth was asked for (GetObject reports 32 bits).
// - DIB sections have 1, 4, 8, 24 or 32 bits per pixel, rows bottom-up for a
//   positive height and top-down for a negative one, a colour table for 1, 4
//   and 8 bits. Other depths and compressions are refused.
// - A pixel's value is its palette index (1, 4, 8 bits) or its 32-bit value
//   0xAARRGGBB (24-bit pixels read with a top byte of 0).
//
// Colours entering a surface
// - A COLORREF drawn on a colour surface becomes 0x00RRGGBB (top byte 0); on a
//   DIB with a colour table it becomes the index of the nearest entry (least
//   squared distance, the lowest index on ties; no dithering); on a
//   monochrome bitmap it becomes 1 (white) when R + G + B >= 383, else 0.
// - Blits from a monochrome bitmap to a colour surface turn 0 bits into the
//   destination DC's text colour and 1 bits into its background colour; blits
//   from colour to a monochrome bitmap give 1 where the source pixel equals
//   the source DC's background colour, else 0. A 1-bit DIB section is not a
//   monochrome bitmap here: its colour table is used like any other.
// - Between two colour surfaces of 24 or 32 bits, pixels move unchanged,
//   top byte (alpha) included; other pairs go through the colours.
// - Raster operations combine all bits of the pixel values (the top byte of
//   32-bit pixels, palette indices of 1/4/8-bit DIBs). BLACKNESS and
//   WHITENESS write the colours black and white.
//
// Drawing
// - Pens: PS_SOLID, PS_DASH (18 on, 6 off), PS_DOT (3 on, 3 off), PS_DASHDOT
//   (9, 6, 3, 6), PS_DASHDOTDOT (9, 3, 3, 3, 3, 3), PS_NULL; PS_INSIDEFRAME
//   draws as PS_SOLID. Width 0 means 1. A pen wider than 1 pixel is always
//   solid. The gaps of a styled line get the background colour in OPAQUE
//   background mode (the default) and are left alone in TRANSPARENT mode.
//   The pattern restarts at every MoveToEx and runs on across LineTo calls.
// - A 1-pixel line steps one pixel per unit of its major axis (the pixel of
//   the minor axis nearest the ideal line, halves rounded toward the end
//   point) and leaves its last pixel undrawn. A wider line fills the pixels
//   whose centre lies within width / 2 of the segment (round ends and joins,
//   like the default geometric pen): its end point is drawn.
// - StretchBlt takes, for each destination pixel, the source pixel under its
//   centre (COLORONCOLOR sampling in every stretch mode); a negative extent
//   mirrors. Destination pixels whose source pixel lies outside the source
//   surface are left unchanged, in BitBlt too.
//
// Objects
// - A bitmap can be selected into one memory DC at a time: selecting it into a
//   second one fails (null). A new memory DC holds a 1 x 1 monochrome bitmap,
//   so CreateCompatibleBitmap on it gives a monochrome bitmap; on a DC holding
//   a DIB section it gives a DIB section of the same format (bottom-up); on
//   any other DC a colour bitmap. A zero width or height gives a 1 x 1
//   monochrome bitmap.
// - DeleteObject fails (FALSE, object intact) while the object is selected
//   into a DC; deleting a stock object succeeds and does nothing.
// - GetDIBits reads a monochrome bitmap as black (0) and white (1).
// - Handles are checked: a stale or foreign handle fails with
//   ERROR_INVALID_HANDLE instead of being followed.
//
// Text
// - Fonts are matched through fontconfig and drawn with FreeType. The screen
//   has 96 dots per inch unless the environment variable TORVANE_DPI names
//   another (24 to 2400, read once); GetDeviceCaps(LOGPIXELSX/LOGPIXELSY)
//   reports it, and the stock fonts and the default height scale with it.
// - Face names are ANSI code page text. The layer's own table is applied
//   before fontconfig's rules (names compare without case), so that a name
//   gives the same face on every machine with the fonts the README installs
//   (DejaVu, Liberation, WenQuanYi Micro Hei), whatever else is installed:
//     Arial, Helvetica, MS Sans Serif, Microsoft Sans Serif, MS Shell Dlg,
//     MS Shell Dlg 2, Tahoma, Segoe UI, Calibri, System,
//     sans-serif ........................................... Liberation Sans
//     Verdana .................................................. DejaVu Sans
//     Times New Roman, Times, MS Serif, Georgia, Cambria,
//     serif ................................................ Liberation Serif
//     Courier New, Courier, Lucida Console, Consolas, Fixedsys,
//     Terminal, monospace ................................... Liberation Mono
//     SimSun, NSimSun, SimHei, Microsoft YaHei, MingLiU, PMingLiU,
//     宋体, 新宋体, 黑体, 微软雅黑 .............................. WenQuanYi Micro Hei
//   An empty name picks by lfPitchAndFamily: FIXED_PITCH or FF_MODERN gives
//   Liberation Mono, FF_ROMAN Liberation Serif, anything else Liberation
//   Sans. Any other name (or a table entry whose family is not installed)
//   goes to fontconfig as given, and a name it does not know gets its best
//   match: a font is never without a face while any font is installed.
//   GetTextFaceA names the family actually used.
// - Height: a positive lfHeight is the cell height (tmAscent + tmDescent,
//   exactly), a negative one the em size (tmHeight - tmInternalLeading), 0
//   the cell height of the system font (16 pixels at 96 dpi). Ascent and
//   descent are the face's Windows metrics (usWinAscent, usWinDescent).
//   A non-zero lfWidth stretches the glyphs to that average width.
//   Escapement and orientation are kept but text is always horizontal.
// - Weight (FW_DONTCARE means FW_NORMAL) picks the family's face of the
//   nearest weight on the same side of FW_MEDIUM as the weight asked for
//   (heavier, or not), or the nearest of all when the family has none on
//   that side. When more than FW_MEDIUM is asked and the face is not, it is
//   emboldened (each glyph 1 pixel wider per 24 pixels of em size, at least
//   1, its advance too) and tmWeight reports the weight asked for. Italic
//   takes an italic face, else an oblique one, else slants the upright face.
//   Faces of normal width come before condensed or expanded ones.
// - Underline and strikeout are drawn with the face's own positions and
//   thicknesses, over the whole advance of the string.
// - 8-bit text is decoded with the ANSI code page (GetACP). A character the
//   face lacks is drawn from the first face that has it: DejaVu Sans, then
//   WenQuanYi Micro Hei, then fontconfig's list sorted for the font; when no
//   face has it, the face's own missing-glyph shape is drawn.
// - No kerning: the extent of a string is the sum of its characters'
//   advances (whole pixels), and drawing places each character at exactly
//   that sum, so measurement and drawing agree to the pixel. Counts and
//   partial extents of the A calls are per byte: the bytes of a multi-byte
//   character share its extent, and only whole characters fit.
// - Glyphs are rendered once per face, size and glyph and kept; drawing a
//   string whose glyphs are kept allocates no memory. Default quality
//   blends anti-aliased coverage of the text colour onto the surface;
//   NONANTIALIASED_QUALITY draws bi-level glyphs. On 32-bit surfaces the
//   pixels text touches get a top byte of 0, as with other drawing.
// - SetTextJustification(nBreakExtra, nBreakCount): every break character
//   (space) of a string gets nBreakExtra / nBreakCount more pixels, and the
//   first |nBreakExtra % nBreakCount| break characters of each string one
//   more (one less when nBreakExtra is negative). Extents include it.
// - OPAQUE background mode fills the text's cell (its extent by tmHeight)
//   with the background colour before the glyphs are drawn.
#pragma once

#include <torvane/platform/win32/types.h>

// --- structures ----------------------------------------------------------------

typedef struct tagBITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

typedef struct tagRGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD, *LPRGBQUAD;

typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;

typedef struct tagBITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;

typedef struct tagDIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
} DIBSECTION, *PDIBSECTION, *LPDIBSECTION;

typedef struct tagLOGPEN {
    UINT lopnStyle;
    POINT lopnWidth;
    COLORREF lopnColor;
} LOGPEN, *PLOGPEN, *LPLOGPEN;

typedef struct tagLOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    ULONG_PTR lbHatch;
} LOGBRUSH, *PLOGBRUSH, *LPLOGBRUSH;

typedef struct _ICONINFO {
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;
    HBITMAP hbmColor;
} ICONINFO, *PICONINFO;

// --- constants -------------------------------------------------------------------

#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_MEMDC 10

#define BI_RGB 0
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1

#define CLR_INVALID 0xFFFFFFFFu
#define CLR_NONE 0xFFFFFFFFu
#define CLR_DEFAULT 0xFF000000u

// Pen styles
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6
#define PS_STYLE_MASK 0x0000000F

// Brush styles
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL

// Stock objects
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define DC_BRUSH 18
#define DC_PEN 19

// Background modes
#define TRANSPARENT 1
#define OPAQUE 2

// Stretch modes (recorded; see StretchBlt above)
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
#define STRETCH_ANDSCANS BLACKONWHITE
#define STRETCH_ORSCANS WHITEONBLACK
#define STRETCH_DELETESCANS COLORONCOLOR
#define STRETCH_HALFTONE HALFTONE

// Ternary raster operations
#define SRCCOPY 0x00CC0020u
#define SRCPAINT 0x00EE0086u
#define SRCAND 0x008800C6u
#define SRCINVERT 0x00660046u
#define SRCERASE 0x00440328u
#define NOTSRCCOPY 0x00330008u
#define NOTSRCERASE 0x001100A6u
#define MERGECOPY 0x00C000CAu
#define MERGEPAINT 0x00BB0226u
#define PATCOPY 0x00F00021u
#define PATPAINT 0x00FB0A09u
#define PATINVERT 0x005A0049u
#define DSTINVERT 0x00550009u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u

// Regions
#define ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_ERROR ERROR
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5
#define ALTERNATE 1
#define WINDING 2

// DrawIconEx
#define DI_MASK 0x0001
#define DI_IMAGE 0x0002
#define DI_NORMAL 0x0003
#define DI_COMPAT 0x0004
#define DI_DEFAULTSIZE 0x0008

// GetDeviceCaps
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define LOGPIXELSX 88
#define LOGPIXELSY 90

// System metrics
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_MOUSEPRESENT 19
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
#define SM_CMONITORS 80

// System colours
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_DESKTOP COLOR_BACKGROUND
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_BTNSHADOW 16
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_BTNHILIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DHIGHLIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DHILIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_HOTLIGHT 26
#define COLOR_GRADIENTACTIVECAPTION 27
#define COLOR_GRADIENTINACTIVECAPTION 28
#define COLOR_MENUHILIGHT 29
#define COLOR_MENUBAR 30

// --- text: structures and constants ------------------------------------------------

#define LF_FACESIZE 32

typedef struct tagLOGFONTA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
} LOGFONTA, *PLOGFONTA, *LPLOGFONTA;

typedef struct tagTEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
} TEXTMETRICA, *PTEXTMETRICA, *LPTEXTMETRICA;

typedef LOGFONTA LOGFONT;
typedef LPLOGFONTA LPLOGFONT;
typedef TEXTMETRICA TEXTMETRIC;
typedef LPTEXTMETRICA LPTEXTMETRIC;

// Weights
#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_EXTRALIGHT 200
#define FW_ULTRALIGHT FW_EXTRALIGHT
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_REGULAR FW_NORMAL
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_DEMIBOLD FW_SEMIBOLD
#define FW_BOLD 700
#define FW_EXTRABOLD 800
#define FW_ULTRABOLD FW_EXTRABOLD
#define FW_HEAVY 900
#define FW_BLACK FW_HEAVY

// Character sets (recorded and reported; faces are not chosen by them)
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define MAC_CHARSET 77
#define SHIFTJIS_CHARSET 128
#define HANGEUL_CHARSET 129
#define HANGUL_CHARSET 129
#define JOHAB_CHARSET 130
#define GB2312_CHARSET 134
#define CHINESEBIG5_CHARSET 136
#define GREEK_CHARSET 161
#define TURKISH_CHARSET 162
#define VIETNAMESE_CHARSET 163
#define HEBREW_CHARSET 177
#define ARABIC_CHARSET 178
#define BALTIC_CHARSET 186
#define RUSSIAN_CHARSET 204
#define THAI_CHARSET 222
#define EASTEUROPE_CHARSET 238
#define OEM_CHARSET 255

// Precisions (recorded)
#define OUT_DEFAULT_PRECIS 0
#define OUT_STRING_PRECIS 1
#define OUT_CHARACTER_PRECIS 2
#define OUT_STROKE_PRECIS 3
#define OUT_TT_PRECIS 4
#define OUT_DEVICE_PRECIS 5
#define OUT_RASTER_PRECIS 6
#define OUT_TT_ONLY_PRECIS 7
#define OUT_OUTLINE_PRECIS 8
#define CLIP_DEFAULT_PRECIS 0
#define CLIP_CHARACTER_PRECIS 1
#define CLIP_STROKE_PRECIS 2

// Qualities: NONANTIALIASED_QUALITY draws bi-level glyphs, every other one
// anti-aliased glyphs.
#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5

// Pitch and family
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30
#define FF_SCRIPT 0x40
#define FF_DECORATIVE 0x50
// tmPitchAndFamily: TMPF_FIXED_PITCH set means a variable-pitch font.
#define TMPF_FIXED_PITCH 0x01
#define TMPF_VECTOR 0x02
#define TMPF_TRUETYPE 0x04
#define TMPF_DEVICE 0x08

// Stock fonts
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17

// Text alignment
#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24
#define TA_RTLREADING 256
#define TA_MASK (TA_BASELINE | TA_CENTER | TA_UPDATECP | TA_RTLREADING)

// ExtTextOut
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004

// DrawText
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_TABSTOP 0x00000080
#define DT_NOCLIP 0x00000100
#define DT_EXTERNALLEADING 0x00000200
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_INTERNAL 0x00001000
#define DT_EDITCONTROL 0x00002000
#define DT_PATH_ELLIPSIS 0x00004000
#define DT_END_ELLIPSIS 0x00008000
#define DT_MODIFYSTRING 0x00010000
#define DT_RTLREADING 0x00020000
#define DT_WORD_ELLIPSIS 0x00040000
#define DT_NOFULLWIDTHCHARBREAK 0x00080000
#define DT_HIDEPREFIX 0x00100000
#define DT_PREFIXONLY 0x00200000

#define GDI_ERROR 0xFFFFFFFFu

extern "C" {

// --- device contexts -----------------------------------------------------------

// CreateDCA("DISPLAY", ...) gives a DC on the whole screen surface (see the
// extension API for its size and contents), as GetDC(NULL) of winuser.h
// does; DeleteDC frees it.
TORVANE_PLATFORM_API HDC WINAPI CreateDCA(LPCSTR pwszDriver, LPCSTR pwszDevice, LPCSTR pszPort, const void* pdm);
// A memory DC; hdc null means compatible with the screen.
TORVANE_PLATFORM_API HDC WINAPI CreateCompatibleDC(HDC hdc);
TORVANE_PLATFORM_API BOOL WINAPI DeleteDC(HDC hdc);
// The DC's state (selected objects, colours, modes, clip region, current
// position, viewport origin). RestoreDC takes a level from SaveDC or a
// negative count back from the latest.
TORVANE_PLATFORM_API int WINAPI SaveDC(HDC hdc);
TORVANE_PLATFORM_API BOOL WINAPI RestoreDC(HDC hdc, int nSavedDC);
// HORZRES, VERTRES and BITSPIXEL describe the DC's surface, PLANES is 1,
// NUMCOLORS the entries of its colour table (2 for a monochrome bitmap) or
// -1 above 8 bits, LOGPIXELSX and LOGPIXELSY the dots per inch (see Text).
TORVANE_PLATFORM_API int WINAPI GetDeviceCaps(HDC hdc, int index);
// The object of the given type (OBJ_PEN, OBJ_BRUSH, OBJ_BITMAP, OBJ_FONT,
// OBJ_PAL) selected into the DC.
TORVANE_PLATFORM_API HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type);

TORVANE_PLATFORM_API COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color);
TORVANE_PLATFORM_API COLORREF WINAPI GetTextColor(HDC hdc);
TORVANE_PLATFORM_API COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color);
TORVANE_PLATFORM_API COLORREF WINAPI GetBkColor(HDC hdc);
TORVANE_PLATFORM_API int WINAPI SetBkMode(HDC hdc, int mode);
TORVANE_PLATFORM_API int WINAPI GetBkMode(HDC hdc);
TORVANE_PLATFORM_API int WINAPI SetStretchBltMode(HDC hdc, int mode);
TORVANE_PLATFORM_API int WINAPI GetStretchBltMode(HDC hdc);
TORVANE_PLATFORM_API BOOL WINAPI SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
TORVANE_PLATFORM_API BOOL WINAPI GetViewportOrgEx(HDC hdc, LPPOINT lppt);
TORVANE_PLATFORM_API BOOL WINAPI OffsetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt);

// --- objects -----------------------------------------------------------------------

// Returns the previously selected object of the same kind; for a region, the
// region type of the new clip region (the region is copied).
TORVANE_PLATFORM_API HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h);
TORVANE_PLATFORM_API BOOL WINAPI DeleteObject(HGDIOBJ ho);
TORVANE_PLATFORM_API int WINAPI GetObjectA(HANDLE h, int c, LPVOID pv);
TORVANE_PLATFORM_API DWORD WINAPI GetObjectType(HGDIOBJ h);
TORVANE_PLATFORM_API HGDIOBJ WINAPI GetStockObject(int i);

TORVANE_PLATFORM_API HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color);
TORVANE_PLATFORM_API HPEN WINAPI CreatePenIndirect(const LOGPEN* plpen);
TORVANE_PLATFORM_API HBRUSH WINAPI CreateSolidBrush(COLORREF color);
TORVANE_PLATFORM_API HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* plbrush);

// --- bitmaps -----------------------------------------------------------------------

// 1 bit per pixel gives a monochrome bitmap, any other depth a colour bitmap
// of 32-bit pixels. lpBits, when given, holds rows of the requested depth
// padded to 16 bits (1 and 32 bits per pixel are read; others refused).
TORVANE_PLATFORM_API HBITMAP WINAPI CreateBitmap(
    int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits);
TORVANE_PLATFORM_API HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy);
// pbmi: BI_RGB at 1, 4, 8, 24 or 32 bits; the colour table follows the header
// (biClrUsed entries, or all of them when 0). DIB_PAL_COLORS is refused.
// hSection must be null. The bits are zeroed.
TORVANE_PLATFORM_API HBITMAP WINAPI CreateDIBSection(
    HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE hSection, DWORD offset);
// Reads rows start .. start + cLines - 1 (counted from the bottom for a
// bottom-up lpbmi, from the top for a top-down one) into lpvBits in the
// format of lpbmi; with lpvBits null, fills in the header (biSizeImage) and,
// when biBitCount is 0, the bitmap's own format. Returns the rows copied.
TORVANE_PLATFORM_API int WINAPI GetDIBits(
    HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi, UINT usage);
TORVANE_PLATFORM_API int WINAPI SetDIBits(
    HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void* lpBits, const BITMAPINFO* lpbmi, UINT ColorUse);
// The colour table of the DIB section selected into a memory DC; returns
// the number of entries set or read (0 when the DC holds no such DIB).
TORVANE_PLATFORM_API UINT WINAPI SetDIBColorTable(HDC hdc, UINT iStart, UINT cEntries, const RGBQUAD* prgbq);
TORVANE_PLATFORM_API UINT WINAPI GetDIBColorTable(HDC hdc, UINT iStart, UINT cEntries, RGBQUAD* prgbq);
TORVANE_PLATFORM_API LONG WINAPI GetBitmapBits(HBITMAP hbit, LONG cb, LPVOID lpvBits);
// Draws a DIB held in memory into a DC (SRCCOPY or any raster operation).
TORVANE_PLATFORM_API int WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc,
    int ySrc, int SrcWidth, int SrcHeight, const void* lpBits, const BITMAPINFO* lpbmi, UINT iUsage, DWORD rop);
// Makes pending drawing visible; drawing here is never deferred.
TORVANE_PLATFORM_API BOOL WINAPI GdiFlush(void);

// --- drawing -------------------------------------------------------------------------

TORVANE_PLATFORM_API COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color);
TORVANE_PLATFORM_API BOOL WINAPI SetPixelV(HDC hdc, int x, int y, COLORREF color);
// CLR_INVALID outside the surface or the clip region.
TORVANE_PLATFORM_API COLORREF WINAPI GetPixel(HDC hdc, int x, int y);
TORVANE_PLATFORM_API BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt);
TORVANE_PLATFORM_API BOOL WINAPI LineTo(HDC hdc, int x, int y);
TORVANE_PLATFORM_API BOOL WINAPI GetCurrentPositionEx(HDC hdc, LPPOINT lppt);
TORVANE_PLATFORM_API BOOL WINAPI Polyline(HDC hdc, const POINT* apt, int cpt);
// Outline with the pen, inside with the brush; right and bottom excluded.
TORVANE_PLATFORM_API BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom);
TORVANE_PLATFORM_API BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
TORVANE_PLATFORM_API BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
TORVANE_PLATFORM_API BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc,
    int xSrc, int ySrc, int wSrc, int hSrc, DWORD rop);

// --- regions ---------------------------------------------------------------------------

TORVANE_PLATFORM_API HRGN WINAPI CreateRectRgn(int x1, int y1, int x2, int y2);
TORVANE_PLATFORM_API HRGN WINAPI CreateRectRgnIndirect(const RECT* lprect);
// Round rectangles and ellipses leave out the last column and row of their
// rectangle (once its corners are put in order), as Windows makes them; a
// rectangle region keeps them. Corners are quarter ellipses of |w| x |h|
// clamped to the smaller rectangle; under 2 pixels they give a plain one.
TORVANE_PLATFORM_API HRGN WINAPI CreateRoundRectRgn(int x1, int y1, int x2, int y2, int w, int h);
TORVANE_PLATFORM_API HRGN WINAPI CreateEllipticRgn(int x1, int y1, int x2, int y2);
TORVANE_PLATFORM_API HRGN WINAPI CreateEllipticRgnIndirect(const RECT* lprect);
TORVANE_PLATFORM_API HRGN WINAPI CreatePolygonRgn(const POINT* pptl, int cPoint, int iMode);
TORVANE_PLATFORM_API BOOL WINAPI SetRectRgn(HRGN hrgn, int left, int top, int right, int bottom);
// Returns the type of the result (NULLREGION, SIMPLEREGION, COMPLEXREGION)
// or ERROR. hrgnDst may be one of the sources.
TORVANE_PLATFORM_API int WINAPI CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode);
TORVANE_PLATFORM_API int WINAPI OffsetRgn(HRGN hrgn, int x, int y);
TORVANE_PLATFORM_API int WINAPI GetRgnBox(HRGN hrgn, LPRECT lprc);
TORVANE_PLATFORM_API BOOL WINAPI PtInRegion(HRGN hrgn, int x, int y);
TORVANE_PLATFORM_API BOOL WINAPI RectInRegion(HRGN hrgn, const RECT* lprect);
TORVANE_PLATFORM_API BOOL WINAPI EqualRgn(HRGN hrgn1, HRGN hrgn2);
TORVANE_PLATFORM_API BOOL WINAPI FillRgn(HDC hdc, HRGN hrgn, HBRUSH hbr);
TORVANE_PLATFORM_API BOOL WINAPI PaintRgn(HDC hdc, HRGN hrgn);
// Paints the pixels of the region that lie within w pixels (horizontally)
// or h pixels (vertically) of its outside.
TORVANE_PLATFORM_API BOOL WINAPI FrameRgn(HDC hdc, HRGN hrgn, HBRUSH hbr, int w, int h);
// The clip region is a copy, in device units; null removes clipping.
TORVANE_PLATFORM_API int WINAPI SelectClipRgn(HDC hdc, HRGN hrgn);
TORVANE_PLATFORM_API int WINAPI ExtSelectClipRgn(HDC hdc, HRGN hrgn, int mode);
TORVANE_PLATFORM_API int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
TORVANE_PLATFORM_API int WINAPI ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);
// The bounds of what can be drawn, in logical units.
TORVANE_PLATFORM_API int WINAPI GetClipBox(HDC hdc, LPRECT lprect);
// 1 and a copy of the clip region in hrgn; 0 when the DC has none.
TORVANE_PLATFORM_API int WINAPI GetClipRgn(HDC hdc, HRGN hrgn);

// --- fonts and text -----------------------------------------------------------------------

// A font is its LOGFONTA; the face is chosen when the font is first used
// (see Text). Never fails for a well-formed request: a face name nobody
// has gets a substitute. GetObjectA of a font gives the LOGFONTA back
// (the face name up to its terminating zero, zeros after it).
TORVANE_PLATFORM_API HFONT WINAPI CreateFontIndirectA(const LOGFONTA* lplf);
TORVANE_PLATFORM_API HFONT WINAPI CreateFontA(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight,
    DWORD bItalic, DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet, DWORD iOutPrecision, DWORD iClipPrecision,
    DWORD iQuality, DWORD iPitchAndFamily, LPCSTR pszFaceName);
// Metrics of the DC's font, in pixels.
TORVANE_PLATFORM_API BOOL WINAPI GetTextMetricsA(HDC hdc, LPTEXTMETRICA lptm);
// The family name of the face used by the DC's font, in the ANSI code page.
// With lpName null, returns its length plus 1; otherwise copies at most
// c - 1 characters and a terminating zero and returns how many it copied.
TORVANE_PLATFORM_API int WINAPI GetTextFaceA(HDC hdc, int c, LPSTR lpName);
// The bytes of a table of the face used by the DC's font (dwTable: the tag's
// four characters in memory order, 0 for the whole font file) from dwOffset;
// with pvBuffer null, how many there are. GDI_ERROR when the face has no
// such table.
TORVANE_PLATFORM_API DWORD WINAPI GetFontData(HDC hdc, DWORD dwTable, DWORD dwOffset, PVOID pvBuffer, DWORD cjBuffer);

// Extent of c bytes of text (cy is tmHeight); see Text for justification.
TORVANE_PLATFORM_API BOOL WINAPI GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, LPSIZE psizl);
// As GetTextExtentPoint32A; also, when lpnFit is given, how many bytes of
// whole characters fit in nMaxExtent, and, when lpnDx is given (c entries),
// the extent of the text up to the end of the character of each byte.
TORVANE_PLATFORM_API BOOL WINAPI GetTextExtentExPointA(
    HDC hdc, LPCSTR lpszString, int cchString, int nMaxExtent, LPINT lpnFit, LPINT lpnDx, LPSIZE lpSize);
TORVANE_PLATFORM_API BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c);
// ETO_OPAQUE fills lprc with the background colour, ETO_CLIPPED clips the
// text to it (both within the DC's clip region); lpDx gives each byte's
// advance (a multi-byte character advances by the sum of its bytes').
TORVANE_PLATFORM_API BOOL WINAPI ExtTextOutA(
    HDC hdc, int x, int y, UINT options, const RECT* lprc, LPCSTR lpString, UINT c, const INT* lpDx);
TORVANE_PLATFORM_API BOOL WINAPI SetTextJustification(HDC hdc, int extra, int count);
// TA_LEFT, TA_CENTER or TA_RIGHT with TA_TOP, TA_BASELINE or TA_BOTTOM, and
// TA_UPDATECP (the current position is the reference point, and moves to
// the far end of left- or right-aligned text). Returns the previous value,
// GDI_ERROR on failure.
TORVANE_PLATFORM_API UINT WINAPI SetTextAlign(HDC hdc, UINT align);
TORVANE_PLATFORM_API UINT WINAPI GetTextAlign(HDC hdc);

// DrawTextA (a user32 call on Windows; it draws through the calls above).
// Lines break at CR, LF and CR LF unless DT_SINGLELINE; DT_WORDBREAK breaks
// them between words (after the spaces, which are not drawn at the break);
// a word wider than the rectangle stays whole on a line of its own (with
// DT_EDITCONTROL it is split after its last character that fits).
// Tabs expand to stops every 8 average character widths with
// DT_EXPANDTABS. Without DT_NOPREFIX, "&x" draws x underlined and "&&" one
// "&". DT_END_ELLIPSIS replaces the end of a line too wide for the
// rectangle by "..." so that it fits. DT_VCENTER and DT_BOTTOM apply to
// DT_SINGLELINE only. The text is clipped to the rectangle unless
// DT_NOCLIP. DT_CALCRECT draws nothing and sets lprc's right and bottom to
// the text's extent (wider than lprc for a word that does not fit). Returns the height of the text (for DT_VCENTER and
// DT_BOTTOM, the offset from lprc->top to its bottom), 0 on failure.
TORVANE_PLATFORM_API int WINAPI DrawTextA(HDC hdc, LPCSTR lpchText, int cchText, LPRECT lprc, UINT format);

} // extern "C"

#define GetObject GetObjectA
#define CreateDC CreateDCA
#define CreateFont CreateFontA
#define CreateFontIndirect CreateFontIndirectA
#define GetTextMetrics GetTextMetricsA
#define GetTextFace GetTextFaceA
#define GetTextExtentPoint32 GetTextExtentPoint32A
#define GetTextExtentExPoint GetTextExtentExPointA
#define TextOut TextOutA
#define ExtTextOut ExtTextOutA
#define DrawText DrawTextA
