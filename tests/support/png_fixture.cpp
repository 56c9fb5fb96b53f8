/*
 * Encodes raw samples to a PNG in memory with libpng, and decodes PNG files through the engine's
 * CPngFile into opaque pixels.
 */
#include "tests/support/png_fixture.h"

#include <png.h>

#include <stdexcept>

#include "file/my_file.h"
#include "graphics/png_file.h"

namespace qirtest {

namespace {
// libpng calls this with each piece of output; the io pointer is the vector given to
// png_set_write_fn.
void Append(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
void NoFlush(png_structp) {}
}  // namespace

std::vector<uint8_t> EncodePng(const PngFixture& s) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, where they become a C++ exception.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("EncodePng failed");
    }
    png_set_write_fn(png, &out, Append, NoFlush);
    png_set_IHDR(png, info, (png_uint_32)s.width, (png_uint_32)s.height, s.bitDepth, s.colourType,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> pal;
    // Takes whole triples only; one or two bytes left over are ignored.
    for (size_t i = 0; i + 2 < s.paletteRgb.size(); i += 3)
        pal.push_back({s.paletteRgb[i], s.paletteRgb[i + 1], s.paletteRgb[i + 2]});
    if (!pal.empty()) png_set_PLTE(png, info, pal.data(), (int)pal.size());
    if (!s.paletteAlpha.empty()) png_set_tRNS(png, info, s.paletteAlpha.data(), (int)s.paletteAlpha.size(), nullptr);
    png_write_info(png, info);
    // Rows are packed and padded to a byte: 5 gray pixels of 2 bits take 10 bits, so 2 bytes.
    // samples has to hold height times this.
    size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows((size_t)s.height);
    for (int y = 0; y < s.height; ++y) rows[(size_t)y] = const_cast<png_bytep>(s.samples.data() + (size_t)y * rowBytes);
    // Runs all the Adam7 passes itself when interlaced, so the rows are given once, in normal
    // order.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

qirplat::Pixels ReadPngFile(const std::string& path) {
    qirplat::Pixels p;
    CMyFile f;
    CPngFile png;
    if (!f.Open(path.c_str(), "rb") || !png.OpenRead(&f)) return p;
    p.width = (int)png.m_Width;
    p.height = (int)png.m_Height;
    std::vector<uint8_t> row((size_t)p.width * 4);  // blue, green, red, alpha
    for (int y = 0; y < p.height; ++y) {
        png.ReadRow(row.data());
        // Reorders blue, green, red and replaces the alpha: bytes 10 20 30 in hex become
        // 0xFF302010.
        for (int x = 0; x < p.width; ++x)
            p.argb.push_back(0xFF000000u | (uint32_t)row[x * 4 + 2] << 16 | (uint32_t)row[x * 4 + 1] << 8 | row[x * 4]);
    }
    return p;
}

}  // namespace qirtest
