// CPPDrawEffects: the raster toolbox behind the HTML renderer and the
// tooltip. Background fills (solid, gradients, noise and shaded patterns),
// bitmap tiling, styled outlines and lines, and image operations (blending,
// grey/dark/light/silhouette/inverted copies, box-blurred shadows, drawing of
// bitmaps, icons and strip cells). CPPDib is the 8-bit palette bitmap in
// which the pattern effects are computed.
//
// Colours are COLORREF values (0x00BBGGRR); pixels of the 32-bit DIBs these
// operations create are 0xAARRGGBB. Divisions truncate toward zero.
//
// Where the arithmetic leaves a case open, these are the choices:
// - The pattern effects (7 to 15) work on rectangles of 1 to 32767 pixels in
//   each direction; a larger one, and a hardbump one row high, is filled
//   solidly with the begin colour (palette index 255). A pattern buffer that
//   cannot be allocated draws nothing.
// - softbump clamps to G first and then to 255 - G, so with a granularity
//   above 127 every value becomes 255 - G.
// - FillEffect and FillPattern clamp colorPercent to 0 ... 100.
// - TileBitmap does nothing for a cell width or height below 1.
// - MixColors (and so the blends) keeps each channel within 0 ... 255;
//   BlendImage treats a percentage below 0 as 0.
// - BlurMask treats a depth below 1 as 1 and divides each box sum by
//   depthX x depthY x 255, so that an all-white mask gives exactly 1.0.
// - DrawShadow with blur skips the stretch of the shadow image when the box
//   is as large as the rectangle (the mask stays white: no shadow).
// - DrawImageList does nothing for a negative index.
//
// The pattern effects draw from the C runtime's rand() sequence of the
// calling thread and never seed it.
#pragma once

#include <torvane/platform.h>
#if !defined(_WIN32)
#include <torvane/platform/win32/gdi.h>
#endif

// Background effects
#define PPEFFECT_TRANSPARENT -1
#define PPEFFECT_SOLID 0
#define PPEFFECT_HGRADIENT 1
#define PPEFFECT_VGRADIENT 2
#define PPEFFECT_HCGRADIENT 3
#define PPEFFECT_VCGRADIENT 4
#define PPEFFECT_3HGRADIENT 5
#define PPEFFECT_3VGRADIENT 6
#define PPEFFECT_NOISE 7
#define PPEFFECT_DIAGSHADE 8
#define PPEFFECT_HSHADE 9
#define PPEFFECT_VSHADE 10
#define PPEFFECT_HBUMP 11
#define PPEFFECT_VBUMP 12
#define PPEFFECT_SOFTBUMP 13
#define PPEFFECT_HARDBUMP 14
#define PPEFFECT_METAL 15

// Border and line styles
#define PPBORDER_NONE 0
#define PPBORDER_SOLID 1
#define PPBORDER_DASHED 2
#define PPBORDER_DOTTED 3
#define PPBORDER_DASHDOT 4
#define PPBORDER_DASHDOTDOT 5
#define PPBORDER_DOUBLE 6

// Image flags
#define PPIMG_GRAY 0x0001
#define PPIMG_DARKEN 0x0002
#define PPIMG_LIGHTEN 0x0004
#define PPIMG_SILHOUETTE 0x0008
#define PPIMG_SHADOW 0x0100
#define PPIMG_SHADOW_BLUR 0x0200
#define PPIMG_INVERT 0x8000

// A device-independent bitmap in one heap block (header, colour table,
// bottom-up rows), drawn through a DIB section made on the first Draw.
class TORVANE_API CPPDib
{
public:
    CPPDib();
    virtual ~CPPDib();
    CPPDib(const CPPDib&) = delete;
    CPPDib& operator=(const CPPDib&) = delete;

    // Frees everything and allocates width x height at the depth (palette
    // and pixels uninitialised). FALSE for a size below 1 or out of memory.
    BOOL Create(int nWidth, int nHeight, int nBitsPerPixel);
    // Ignored for an index at or above the palette count.
    void SetPaletteEntry(int nIndex, BYTE byRed, BYTE byGreen, BYTE byBlue);
    // Moves every entry nPercent % (at most 100) toward the colour.
    void BlendPalette(COLORREF clr, int nPercent);
    void Fill(BYTE byValue);
    // y counts from the top edge; ignored outside the bitmap.
    void SetPixelIndex(int x, int y, BYTE byValue);
    BYTE* GetBits() const { return m_pBuffer ? m_pBuffer + m_dwBitsOffset : nullptr; }
    int GetStride() const { return m_nStride; }
    int GetWidth() const { return m_bmih.biWidth; }
    int GetHeight() const { return m_bmih.biHeight; }
    int GetPaletteCount() const { return m_nPaletteCount; }
    // The colour table in the buffer (blue, green, red, 0 per entry).
    const RGBQUAD* GetPalette() const
    {
        return m_pBuffer ? reinterpret_cast<const RGBQUAD*>(m_pBuffer + sizeof(BITMAPINFOHEADER)) : nullptr;
    }
    // Copies the bitmap to (x, y) of the DC (SRCCOPY).
    void Draw(HDC hdc, int x, int y);

private:
    void Free();

    BYTE* m_pBuffer;
    BITMAPINFOHEADER m_bmih;
    int m_nStride;
    int m_nPaletteCount;
    HBITMAP m_hBitmap;
    void* m_pSectionBits;
    HDC m_hMemDC;
    HGDIOBJ m_hOldBitmap;
    DWORD m_dwBitsOffset;
};

class TORVANE_API CPPDrawEffects
{
public:
    CPPDrawEffects();
    virtual ~CPPDrawEffects();
    CPPDrawEffects(const CPPDrawEffects&) = delete;
    CPPDrawEffects& operator=(const CPPDrawEffects&) = delete;

    // --- background fills -------------------------------------------------------

    // 64 bands from begin toward end (the end colour itself is not reached).
    void FillGradient(HDC hdc, const RECT* rect, COLORREF clrBegin, COLORREF clrEnd, BOOL bHorz);
    // Effect -1 ... 15 over the rectangle; unknown effects (and -1) fill
    // solidly with the begin colour.
    void FillEffect(HDC hdc, int nEffect, const RECT* rect, COLORREF clrBegin, COLORREF clrMid = 0, COLORREF clrEnd = 0,
        BYTE byGranularity = 5, int nColorPercent = 0);
    // Computes effects 7 ... 15 into the palette bitmap (rect has origin 0).
    void FillPattern(const RECT* rect, int nEffect, BYTE byGranularity, int nColorPercent, COLORREF clrBegin,
        COLORREF clrMid, COLORREF clrEnd);
    // Repeats the source cell over the rectangle (x, y, width, height).
    void TileBitmap(HDC hdcDest, int x, int y, int nWidth, int nHeight, HDC hdcSrc, int nSrcX, int nSrcY,
        int nCellWidth, int nCellHeight);

    // --- outlines and lines --------------------------------------------------------

    // The top-left colour draws the left and top edges, the bottom-right
    // colour the right and bottom ones.
    void DrawRectangle(HDC hdc, int left, int top, int right, int bottom, COLORREF clrTopLeft, COLORREF clrBottomRight,
        int nStyle = PPBORDER_SOLID, int nPenWidth = 1);
    void DrawRectangle(HDC hdc, const RECT* rect, COLORREF clrTopLeft, COLORREF clrBottomRight,
        int nStyle = PPBORDER_SOLID, int nPenWidth = 1);
    void DrawLine(
        HDC hdc, int x1, int y1, int x2, int y2, COLORREF clr, int nStyle = PPBORDER_SOLID, int nPenWidth = 1);

    // --- colours ---------------------------------------------------------------------

    DWORD GrayColor(DWORD dwPixel);
    COLORREF InvertColor(COLORREF clr);
    COLORREF DarkenColor(COLORREF clr, double darken);
    COLORREF LightenColor(COLORREF clr, double lighten);
    COLORREF MixColors(COLORREF clrA, double fA, COLORREF clrB, double fB);

    // --- images ------------------------------------------------------------------------

    // (2 x xHotspot, 2 x yHotspot); (0, 0) for a null or unreadable icon.
    CSize GetSizeOfIcon(HICON hIcon);
    CSize GetSizeOfBitmap(HBITMAP hBitmap);
    // A new icon of the size (the caller destroys it), or null.
    HICON StretchIcon(HICON hIcon, int nWidth, int nHeight);
    void BlendImage(HDC hdcDest, int x, int y, int nWidth, int nHeight, HDC hdcSrc, int nSrcX, int nSrcY, int nPercent);
    void BlendImageAlpha(HDC hdcDest, int x, int y, int nWidth, int nHeight, HDC hdcSrc, int nSrcX, int nSrcY);
    // A new 32-bit DIB section (the caller deletes it) holding the bitmap's
    // top-left width x height pixels transformed by the flags, or null.
    HBITMAP CreateImageEffect(
        HBITMAP hBitmap, int nWidth, int nHeight, DWORD dwFlags, BOOL bUseMask, COLORREF clrMask, COLORREF clr);
    // Box blur of the blue bytes of width x height 32-bit pixels; out gets
    // width x height factors, 1.0 meaning no shadow.
    void BlurMask(int nWidth, int nHeight, const BYTE* pPixels, int nDepthX, int nDepthY, double* pOut);
    // Sliding sums over rows (boxWidth wide) into work, then over the columns
    // of work (boxHeight high) into out.
    void SumBoxes(double* pIn, int nRows, int nColumns, int nBoxHeight, int nBoxWidth, double* pWork, double* pOut);
    // Darkens the destination through the shadow image (white: no change).
    void DrawShadow(
        HDC hdc, int x, int y, int nWidth, int nHeight, HBITMAP hShadow, BOOL bBlur, int nDepthX, int nDepthY);
    void DrawBitmap(HDC hdc, int x, int y, int nWidth, int nHeight, HBITMAP hBitmap, BOOL bUseMask, COLORREF clrMask,
        DWORD dwFlags, BOOL bShadow, int nShadowDx, int nShadowDy, int nDepthX, int nDepthY, COLORREF clr);
    void DrawIcon(HDC hdc, int x, int y, int nWidth, int nHeight, HICON hIcon, DWORD dwFlags, BOOL bShadow,
        int nShadowDx, int nShadowDy, int nDepthX, int nDepthY, COLORREF clr);
    void DrawImageList(HDC hdc, int x, int y, int nWidth, int nHeight, HBITMAP hStrip, int nIndex, int nCellWidth,
        int nCellHeight, BOOL bUseMask, COLORREF clrMask, DWORD dwFlags, BOOL bShadow, int nShadowDx, int nShadowDy,
        int nDepthX, int nDepthY, COLORREF clr);

    // Whether an image processed since the last DrawBitmap/DrawIcon start
    // had a non-zero alpha byte.
    BOOL IsAlphaSeen() const { return m_bAlphaSeen; }
    // The palette bitmap of the last pattern fill.
    const CPPDib& GetDib() const { return m_dib; }

protected:
    CPPDib m_dib;
    BOOL m_bAlphaSeen;
};
