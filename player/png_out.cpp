/*
 * Writes a picture in memory to a PNG file through libpng, converting one row at a time, and
 * returns false if any stage fails.
 */
#include "player/png_out.h"

#include <png.h>

#include <cstdio>
#include <vector>

namespace qirplay {

bool WritePng(const std::string& path, const uint8_t* bgra, int width, int height, int pitch) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    std::vector<uint8_t> row((size_t)width * 3);
    // libpng reports an error by jumping back to this point. The row buffer is made before it, so
    // a jump does not skip its construction or its release.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        // pitch is the distance between rows in bytes and may exceed width * 4.
        const uint8_t* src = bgra + (size_t)y * pitch;
        for (int x = 0; x < width; ++x) {
            row[(size_t)x * 3 + 0] = src[x * 4 + 2];
            row[(size_t)x * 3 + 1] = src[x * 4 + 1];
            row[(size_t)x * 3 + 2] = src[x * 4 + 0];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Closing flushes the last buffered bytes, so a full disk may show up only here.
    return std::fclose(f) == 0;
}

}  // namespace qirplay
