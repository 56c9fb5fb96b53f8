#include "graphics/png_file.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "file/my_file.h"

// libpng reports errors by longjmp. Every libpng call is made from a plain C
// style function below that holds no object with a destructor between its
// setjmp and the call, so the jump never crosses a C++ frame; the failure
// comes back as a result instead.

namespace {

void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void PngWarning(png_structp, png_const_charp) {}

void PngReadCallback(png_structp png, png_bytep data, png_size_t length) {
    auto* stream = static_cast<CMyFile*>(png_get_io_ptr(png));
    unsigned got = stream->Read(data, (unsigned)length);
    // A PNG cut short is an error of the load, not zero bytes made up.
    if (got < length) png_error(png, "read past the end of the data");
}

void PngWriteCallback(png_structp png, png_bytep data, png_size_t length) {
    static_cast<CMyFile*>(png_get_io_ptr(png))->Write(data, (unsigned)length);
}

void PngFlushCallback(png_structp png) { static_cast<CMyFile*>(png_get_io_ptr(png))->Flush(); }

struct ReadSetup {
    png_uint_32 width = 0, height = 0;
    bool whole = false;
};

bool SetUpReader(png_structp png, png_infop info, ReadSetup* out) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    int depth, colour, interlace;
    png_get_IHDR(png, info, &out->width, &out->height, &depth, &colour, &interlace, nullptr, nullptr);
    if (depth < 8) png_set_packing(png);
    if (depth == 16) png_set_strip_16(png);
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    // Gray, gray with alpha and transparency chunks become true colour with
    // alpha, so that every image comes out as blue, green, red, alpha.
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    out->whole = passes > 1;
    return png_get_rowbytes(png, info) == (png_size_t)out->width * 4;
}

bool ReadOneRow(png_structp png, unsigned char* row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_row(png, row, nullptr);
    return true;
}

bool ReadWholeImage(png_structp png, unsigned char** rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    return true;
}

bool SetUpWriter(png_structp png, png_infop info, png_uint_32 width, png_uint_32 height) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_bgr(png);
    png_write_info(png, info);
    return true;
}

bool WriteOneRow(png_structp png, const unsigned char* row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_row(png, row);
    return true;
}

bool EndWriting(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_end(png, info);
    return true;
}

}  // namespace

CPngFile::CPngFile()
    : m_Stream(nullptr),
      m_Info(nullptr),
      m_Png(nullptr),
      m_Width(0),
      m_Height(0),
      m_Reading(false),
      m_NextRow(0),
      m_WholePending(false) {}

CPngFile::~CPngFile() { Close(); }

bool CPngFile::OpenRead(CMyFile* stream) {
    Close();
    m_Reading = true;
    m_Stream = stream;
    // The library's own version string: libpng 1.6 refuses an older one.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png) return false;
    m_Png = png;
    png_set_read_fn(png, stream, PngReadCallback);
    png_infop info = png_create_info_struct(png);
    m_Info = info;
    ReadSetup setup;
    if (!info || !SetUpReader(png, info, &setup)) {
        Close();
        return false;
    }
    m_Width = setup.width;
    m_Height = setup.height;
    m_NextRow = 0;
    // The whole picture is decoded at the first row, not here: the caller
    // sees the size first and can refuse one too large to hold.
    m_WholePending = setup.whole;
    return true;
}

bool CPngFile::ReadRow(unsigned char* row) {
    if (!m_Png || !m_Reading) return false;
    if (m_WholePending) {
        m_WholePending = false;
        m_Whole.assign((size_t)m_Width * 4 * m_Height, 0);
        std::vector<unsigned char*> rows(m_Height);
        for (uint32_t y = 0; y < m_Height; ++y) rows[y] = m_Whole.data() + (size_t)y * m_Width * 4;
        if (!ReadWholeImage(static_cast<png_structp>(m_Png), rows.data())) {
            Close();
            return false;
        }
    }
    if (!m_Whole.empty()) {
        if (m_NextRow >= m_Height) return false;
        std::memcpy(row, m_Whole.data() + (size_t)m_NextRow++ * m_Width * 4, (size_t)m_Width * 4);
        return true;
    }
    if (!ReadOneRow(static_cast<png_structp>(m_Png), row)) {
        Close();
        return false;
    }
    return true;
}

bool CPngFile::OpenWrite(CMyFile* stream, int width, int height) {
    Close();
    m_Reading = false;
    m_Stream = stream;
    if (width <= 0 || height <= 0) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png) return false;
    m_Png = png;
    png_set_write_fn(png, stream, PngWriteCallback, PngFlushCallback);
    png_infop info = png_create_info_struct(png);
    m_Info = info;
    if (!info || !SetUpWriter(png, info, (png_uint_32)width, (png_uint_32)height)) {
        Close();
        return false;
    }
    m_Width = (uint32_t)width;
    m_Height = (uint32_t)height;
    return true;
}

bool CPngFile::WriteRow(const unsigned char* row) {
    if (!m_Png || m_Reading) return false;
    if (!WriteOneRow(static_cast<png_structp>(m_Png), row)) {
        Close();
        return false;
    }
    return true;
}

bool CPngFile::Close() {
    if (!m_Png) return true;
    auto png = static_cast<png_structp>(m_Png);
    auto info = static_cast<png_infop>(m_Info);
    bool ok = true;
    if (m_Reading) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    } else {
        if (info) ok = EndWriting(png, info);
        png_destroy_write_struct(&png, info ? &info : nullptr);
    }
    m_Png = nullptr;
    m_Info = nullptr;
    m_Whole.clear();
    m_WholePending = false;
    return ok;
}
