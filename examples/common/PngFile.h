// Writing a 32-bit top-down picture (0x00RRGGBB pixels) as an RGB PNG file,
// for the demo hosts that draw sheets.
#pragma once

#include <png.h>
#include <stdio.h>

#include <vector>

#include <torvane/platform.h>

// Writes a top-down buffer of width × height DWORDs as an 8-bit RGB PNG with no alpha, one row at
// a time through a reused row buffer; returns false when the file cannot be opened, libpng fails
// or the close fails.
inline bool WritePng(const char* path, const DWORD* pixels, int width, int height)
{
    FILE* file = fopen(path, "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_byte> row(static_cast<size_t>(width) * 3);
    // libpng reports errors by longjmp back to this setjmp, so this one branch cleans up both a
    // failed setup and any later write error.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
        PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            DWORD p = pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
            // The unused top byte is dropped: 0x00336699 becomes the bytes 0x33, 0x66, 0x99.
            row[static_cast<size_t>(x) * 3] = static_cast<png_byte>(p >> 16);
            row[static_cast<size_t>(x) * 3 + 1] = static_cast<png_byte>(p >> 8);
            row[static_cast<size_t>(x) * 3 + 2] = static_cast<png_byte>(p);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return fclose(file) == 0;
}
