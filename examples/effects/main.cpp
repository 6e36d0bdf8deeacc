// Draws every background effect, the border and line styles and the image
// effects of CPPDrawEffects on one sheet, each with its name under it, and
// writes it as a PNG file.
// Usage: torvane_effects_sheet [output.png]
#include <stdio.h>
#include <string.h>

#include <torvane/torvane.h>

#include "../common/PngFile.h"

namespace
{

// The sheet fits three bands: effects down to about y 195, borders from 212, images from 376, and
// the last caption, under the row at y 604, ends at y 733.
const int kWidth = 960;
const int kHeight = 752;

// The sheet: a memory DC over a top-down 32-bit DIB section.
struct Sheet {
    // old is the bitmap displaced by selecting bitmap and must be put back before the DC is
    // deleted; bits points into the DIB section and is valid only while bitmap exists.
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    DWORD* bits = nullptr;
};

// The small font of the captions.
HFONT CaptionFont()
{
    LOGFONTA lf;
    memset(&lf, 0, sizeof lf);
    lf.lfHeight = -11;
    lf.lfWeight = FW_NORMAL;
    strcpy(lf.lfFaceName, "Arial");
    return CreateFontIndirectA(&lf);
}

// A caption centred under the rectangle's bottom edge, from x1 to x2.
void Caption(HDC dc, int x1, int x2, int bottom, const char* text)
{
    // The box reaches 8 pixels past each side so a name slightly wider than its picture still
    // fits; DT_END_ELLIPSIS cuts a longer one.
    RECT rc { x1 - 8, bottom + 3, x2 + 8, bottom + 17 };
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(30, 30, 40));
    DrawTextA(dc, text, -1, &rc, DT_CENTER | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
}

// A 64 x 64 picture: a shaded square with a bar across it, cut to a disc on
// a magenta (transparent) background when `disc` is set.
HBITMAP MakePicture(CPPDrawEffects& fx, HDC ref, bool disc)
{
    const int size = 64;
    BITMAPINFO bmi {};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = size;
    // A negative height makes the rows top-down, so px[y * size + x] below is row y counted from
    // the top.
    bmi.bmiHeader.biHeight = -size;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(ref, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap)
        return nullptr;
    HDC dc = CreateCompatibleDC(ref);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all { 0, 0, size, size };
    fx.FillEffect(dc, PPEFFECT_SOFTBUMP, &all, RGB(255, 230, 90), RGB(230, 90, 30), RGB(120, 20, 60), 2, 0);
    fx.DrawLine(dc, 8, 30, 56, 30, RGB(30, 60, 200), PPBORDER_SOLID, 5);
    SelectObject(dc, old);
    DeleteDC(dc);
    auto* px = static_cast<DWORD*>(bits);
    for (int y = 0; y < size && disc; ++y)
        for (int x = 0; x < size; ++x) {
            // dx and dy are twice the offset of the pixel centre from the picture centre, so a
            // pixel is cleared when that offset exceeds 29: corner (0, 0) gives 63² + 63² = 7938 >
            // 58² = 3364, while (32, 32) gives only 2.
            int dx = 2 * x + 1 - size, dy = 2 * y + 1 - size;
            // The value 0x00FF00FF reads the same in either byte order, so it matches the magenta
            // key RGB(255, 0, 255) passed to DrawBitmap and DrawImageList.
            if (dx * dx + dy * dy > (size - 6) * (size - 6))
                px[y * size + x] = 0x00FF00FF;
        }
    return bitmap;
}

// A 32 x 32 icon: a green diamond with a dark outline.
HICON MakeIcon(HDC ref)
{
    const int size = 32;
    // The mask is white, where the screen shows through, except for the black diamond; the colour
    // bitmap is black outside the diamond so the icon leaves those pixels unchanged.
    HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);
    HBITMAP color = CreateCompatibleBitmap(ref, size, size);
    HDC dc = CreateCompatibleDC(ref);
    HGDIOBJ old = SelectObject(dc, mask);
    RECT all { 0, 0, size, size };
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    POINT diamond[4] = { { 16, 1 }, { 31, 16 }, { 16, 31 }, { 1, 16 } };
    HRGN shape = CreatePolygonRgn(diamond, 4, ALTERNATE);
    FillRgn(dc, shape, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    SelectObject(dc, color);
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    HBRUSH green = CreateSolidBrush(RGB(40, 170, 70));
    HBRUSH dark = CreateSolidBrush(RGB(10, 70, 30));
    FillRgn(dc, shape, green);
    FrameRgn(dc, shape, dark, 2, 2);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(shape);
    DeleteObject(green);
    DeleteObject(dark);
    ICONINFO info { TRUE, 0, 0, mask, color };
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(mask);
    DeleteObject(color);
    return icon;
}

void DrawEffects(CPPDrawEffects& fx, HDC dc)
{
    static const char* const names[]
        = { "TRANSPARENT", "SOLID", "HGRADIENT", "VGRADIENT", "HCGRADIENT", "VCGRADIENT", "3HGRADIENT", "3VGRADIENT",
              "NOISE", "DIAGSHADE", "HSHADE", "VSHADE", "HBUMP", "VBUMP", "SOFTBUMP", "HARDBUMP", "METAL" };
    // Effects -1 ... 15, nine to a row, each over its name.
    const int w = 98, h = 70, gap = 8, caption = 18;
    // i = effect + 1 picks the name, the column i % 9 and the row i / 9: effect 8 has i = 9 and
    // lands at x 12, y 12 + 96 = 108.
    for (int effect = -1; effect <= 15; ++effect) {
        int i = effect + 1;
        int x = 12 + (i % 9) * (w + gap), y = 12 + (i / 9) * (h + gap + caption);
        RECT rc { x, y, x + w, y + h };
        fx.FillEffect(dc, effect, &rc, RGB(250, 250, 210), RGB(90, 150, 220), RGB(20, 40, 110), 10, 5);
        fx.DrawRectangle(dc, &rc, RGB(60, 60, 60), RGB(60, 60, 60), PPBORDER_SOLID, 1);
        Caption(dc, x, x + w, y + h, names[i]);
    }
}

void DrawBorders(CPPDrawEffects& fx, HDC dc)
{
    static const char* const names[] = { "SOLID", "DASHED", "DOTTED", "DASHDOT", "DASHDOTDOT", "DOUBLE" };
    // Raised outlines of each style at widths 1 and 3, then lines.
    const int top = 212;
    SetBkMode(dc, TRANSPARENT);
    // Names and columns are indexed with style - 1, so the loop counts on the styles running
    // without gaps from PPBORDER_SOLID at 1 to PPBORDER_DOUBLE; six columns 156 apart end at x
    // 932.
    for (int style = PPBORDER_SOLID; style <= PPBORDER_DOUBLE; ++style) {
        int x = 12 + (style - 1) * 156;
        RECT outer { x, top, x + 140, top + 80 };
        fx.DrawRectangle(dc, &outer, RGB(255, 255, 255), RGB(90, 90, 90), style, 1);
        RECT inner { x + 20, top + 20, x + 120, top + 60 };
        fx.DrawRectangle(dc, &inner, RGB(200, 40, 40), RGB(40, 40, 160), style, style == PPBORDER_DOUBLE ? 2 : 3);
        fx.DrawLine(dc, x, top + 100, x + 140, top + 100, RGB(20, 20, 20), style, 1);
        // The second line drops 14 pixels over its length to show the style on a slant; the
        // caption at top + 128 starts just below its lower end.
        fx.DrawLine(dc, x, top + 112, x + 140, top + 126, RGB(0, 110, 60), style, 1);
        Caption(dc, x, x + 140, top + 128, names[style - 1]);
    }
}

void DrawImages(CPPDrawEffects& fx, HDC dc, HBITMAP picture, HBITMAP square, HICON icon)
{
    const COLORREF magenta = RGB(255, 0, 255);
    const int top = 376, step = 104;
    struct {
        DWORD flags;
        COLORREF color;
        const char* name;
    } looks[] = {
        { 0, 0, "as it is" },
        { PPIMG_GRAY, 0, "GRAY" },
        { PPIMG_DARKEN, 0, "DARKEN" },
        { PPIMG_LIGHTEN, 0, "LIGHTEN" },
        { PPIMG_SILHOUETTE, RGB(70, 70, 140), "SILHOUETTE" },
        { PPIMG_INVERT, 0, "INVERT" },
        { PPIMG_SHADOW, RGB(60, 60, 60), "SHADOW" },
        { PPIMG_SHADOW_BLUR, RGB(40, 40, 40), "SHADOW_BLUR" },
        { PPIMG_GRAY | PPIMG_SHADOW_BLUR, RGB(40, 40, 40), "GRAY + BLUR" },
    };
    int x = 16;
    // Nine looks 104 pixels apart from x 16: the last picture spans 848 to 912, inside the
    // 960-pixel sheet.
    for (const auto& look : looks) {
        // The shadow argument is set for the two shadow looks and for the gray one that includes
        // blur, and for no other.
        bool shadow = (look.flags & (PPIMG_SHADOW | PPIMG_SHADOW_BLUR)) != 0;
        // TRUE with the magenta key pairs with the magenta that MakePicture paints outside the
        // disc.
        fx.DrawBitmap(dc, x, top, 64, 64, picture, TRUE, magenta, look.flags, shadow, 6, 6, 7, 7, look.color);
        Caption(dc, x - 12, x + 76, top + 74, look.name);
        fx.DrawIcon(dc, x + 16, top + 110, 32, 32, icon, look.flags, shadow, 4, 4, 5, 5, look.color);
        Caption(dc, x - 12, x + 76, top + 146, look.name);
        x += step;
    }
    // Blended over a stripe pattern at 25, 50 and 75 %, a stretched image, a
    // strip cell, and a soft shadow of a rectangle.
    const int y = 604;
    // BlendImage reads from a DC, so the plain square is selected into one and put back before
    // that DC is deleted.
    HDC src = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(src, square);
    static const char* const blends[] = { "blend 25 %", "blend 50 %", "blend 75 %" };
    for (int i = 0; i < 3; ++i) {
        int bx = 16 + i * 104;
        RECT rc { bx, y, bx + 80, y + 80 };
        fx.FillEffect(dc, PPEFFECT_HCGRADIENT, &rc, RGB(20, 120, 20), 0, RGB(230, 230, 120));
        // The amount is 25, 50 and 75 for i = 0, 1, 2, and the 64-pixel square sits 8 pixels
        // inside its 80-pixel gradient box.
        fx.BlendImage(dc, bx + 8, y + 8, 64, 64, src, 0, 0, 25 * (i + 1));
        Caption(dc, bx, bx + 80, y + 86, blends[i]);
    }
    SelectObject(src, old);
    DeleteDC(src);
    fx.DrawBitmap(
        dc, 330, y - 10, 128, 96, picture, TRUE, magenta, PPIMG_SHADOW_BLUR, TRUE, 8, 8, 11, 11, RGB(50, 50, 50));
    Caption(dc, 330, 458, y + 100, "stretched, blurred shadow");
    fx.DrawImageList(dc, 500, y, 64, 64, picture, 0, 32, 32, TRUE, magenta, 0, FALSE, 0, 0, 0, 0, 0);
    Caption(dc, 500, 564, y + 86, "strip cell 0");
    fx.DrawImageList(dc, 580, y, 64, 64, picture, 3, 32, 32, TRUE, magenta, PPIMG_INVERT, FALSE, 0, 0, 0, 0, 0);
    Caption(dc, 580, 644, y + 86, "cell 3, INVERT");
    HBITMAP box = CreateBitmap(200, 120, 1, 32, nullptr);
    HDC boxDC = CreateCompatibleDC(dc);
    HGDIOBJ oldBox = SelectObject(boxDC, box);
    // core covers the same 200 × 120 as white, so the grey fill leaves the whole box grey for
    // DrawShadow to use as the shape.
    RECT white { 0, 0, 200, 120 }, core { 0, 0, 200, 120 };
    FillRect(boxDC, &white, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
    FillRect(boxDC, &core, grey);
    SelectObject(boxDC, oldBox);
    DeleteDC(boxDC);
    // The shadow is drawn first, 8 pixels down and right of the tip, and the tip is painted over
    // it, so only its offset edge shows.
    fx.DrawShadow(dc, 690 + 8, y - 20 + 8, 200, 120, box, TRUE, 9, 9);
    RECT tip { 690, y - 20, 890, y + 100 };
    fx.FillEffect(dc, PPEFFECT_VGRADIENT, &tip, RGB(255, 255, 240), 0, RGB(255, 240, 190));
    fx.DrawRectangle(dc, &tip, RGB(120, 120, 120), RGB(120, 120, 120), PPBORDER_SOLID, 1);
    Caption(dc, 690, 890, y + 112, "soft shadow of a rectangle");
    DeleteObject(grey);
    DeleteObject(box);
}

} // namespace

int main(int argc, char** argv)
{
    const char* path = argc > 1 ? argv[1] : "effects_sheet.png";
    // A fixed seed makes anything drawn from rand() come out the same on every run.
    srand(2024);
    Sheet sheet;
    BITMAPINFO bmi {};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = kWidth;
    bmi.bmiHeader.biHeight = -kHeight;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    sheet.bitmap = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    sheet.dc = CreateCompatibleDC(nullptr);
    if (!sheet.bitmap || !sheet.dc) {
        fprintf(stderr, "cannot create the sheet\n");
        return 1;
    }
    sheet.bits = static_cast<DWORD*>(bits);
    sheet.old = SelectObject(sheet.dc, sheet.bitmap);
    RECT all { 0, 0, kWidth, kHeight };
    HBRUSH paper = CreateSolidBrush(RGB(214, 218, 224));
    FillRect(sheet.dc, &all, paper);
    DeleteObject(paper);

    HFONT font = CaptionFont();
    HGDIOBJ oldFont = SelectObject(sheet.dc, font);
    CPPDrawEffects fx;
    DrawEffects(fx, sheet.dc);
    DrawBorders(fx, sheet.dc);
    HBITMAP picture = MakePicture(fx, sheet.dc, true);
    HBITMAP square = MakePicture(fx, sheet.dc, false);
    HICON icon = MakeIcon(sheet.dc);
    DrawImages(fx, sheet.dc, picture, square, icon);
    DestroyIcon(icon);
    DeleteObject(picture);
    DeleteObject(square);

    // The DIB is read while still selected; on a little-endian machine its blue, green, red,
    // unused bytes read as 0x00RRGGBB DWORDs, the form WritePng takes.
    bool ok = WritePng(path, sheet.bits, kWidth, kHeight);
    // Font and bitmap go back out of the DC before they are deleted, since GDI objects should not
    // be deleted while selected.
    SelectObject(sheet.dc, oldFont);
    DeleteObject(font);
    SelectObject(sheet.dc, sheet.old);
    DeleteDC(sheet.dc);
    DeleteObject(sheet.bitmap);
    if (!ok) {
        fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    printf("Effects sheet written to %s\n", path);
    return 0;
}
