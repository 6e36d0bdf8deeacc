// A memory DC over a 32-bit DIB section whose pixels a test reads directly.
// Header-only, as it calls the platform: it is compiled against the
// configuration of the test binary that uses it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <torvane/platform.h>

class DibCanvas
{
public:
    DibCanvas(int width, int height, bool topDown = true, DWORD fill = 0x00FFFFFF)
        : width(width)
        , height(height)
        , topDown(topDown)
    {
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = topDown ? -height : height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* p = nullptr;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<DWORD*>(p);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bitmap);
        // A canvas that could not be made fails the test here rather than
        // in whatever reads its pixels; an empty one is never made.
        if (width > 0 && height > 0) {
            EXPECT_TRUE(bits && dc && old) << "no " << width << " x " << height << " canvas";
        }
        for (int i = 0; bits && i < width * height; ++i)
            bits[i] = fill;
    }
    ~DibCanvas()
    {
        if (old)
            SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    DibCanvas(const DibCanvas&) = delete;
    DibCanvas& operator=(const DibCanvas&) = delete;

    // Lets the bitmap be selected elsewhere (its bits stay readable).
    void Deselect() { SelectObject(dc, old); }
    void Reselect() { SelectObject(dc, bitmap); }

    // The pixel at (x, y), y from the top, as 0xAARRGGBB.
    DWORD& At(int x, int y) { return bits[(topDown ? y : height - 1 - y) * width + x]; }
    // Row y as a string of characters: '#' where the pixel is `on`, '.' elsewhere.
    std::string Row(int y, DWORD on)
    {
        std::string s;
        for (int x = 0; x < width; ++x)
            s += (At(x, y) & 0xFFFFFF) == on ? '#' : '.';
        return s;
    }
    std::string Column(int x, DWORD on)
    {
        std::string s;
        for (int y = 0; y < height; ++y)
            s += (At(x, y) & 0xFFFFFF) == on ? '#' : '.';
        return s;
    }
    int Count(DWORD value)
    {
        int n = 0;
        for (int i = 0; i < width * height; ++i)
            n += (bits[i] & 0xFFFFFF) == value;
        return n;
    }

    int width, height;
    bool topDown;
    HBITMAP bitmap;
    DWORD* bits;
    HDC dc;
    HGDIOBJ old;
};
