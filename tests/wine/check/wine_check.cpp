// wine-check: what the Wine smoke run measures.
//   wine-check pictures WANT.png GOT.png [DIFF.png]
//                                          the same picture but for glyph edges
//   wine-check sound FILE                  16-bit samples that are not silence
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* At(int x, int y) const { return &rgb[((size_t)y * width + x) * 3]; }
};

bool ReadPng(const char* path, Picture& p) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) return false;
    image.format = PNG_FORMAT_RGB;
    p.width = (int)image.width;
    p.height = (int)image.height;
    p.rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr) != 0;
}

int Distance(const uint8_t* a, const uint8_t* b) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(a[c] - b[c]));
    return d;
}

// Glyphs are rasterised by another font renderer on each side: their edge
// pixels differ in coverage, and a line of text may sit a pixel higher. A
// pixel counts as an edge difference when one of its neighbours matches it
// on the other side. Anything else (a wrong colour, a missing or moved
// layer, a black picture) differs outright.
int ComparePictures(const char* wantPath, const char* gotPath, const char* diffPath) {
    Picture want, got;
    if (!ReadPng(wantPath, want) || !ReadPng(gotPath, got)) {
        std::fprintf(stderr, "wine-check: cannot read %s or %s\n", wantPath, gotPath);
        return 1;
    }
    if (want.width != got.width || want.height != got.height) {
        std::fprintf(stderr, "wine-check: %dx%d against %dx%d\n", want.width, want.height, got.width, got.height);
        return 1;
    }
    const int kSame = 24;      // a colour step of the mixer or the blending
    const int kNearEdge = 64;  // what a neighbour may still differ by
    long edge = 0, outright = 0;
    // The wanted picture dimmed, edge differences yellow, the others red.
    Picture diff = want;
    for (uint8_t& c : diff.rgb) c /= 4;
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x) {
            if (Distance(want.At(x, y), got.At(x, y)) <= kSame) continue;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx) {
                    int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= want.width || ny >= want.height) continue;
                    near = Distance(want.At(nx, ny), got.At(x, y)) <= kNearEdge ||
                           Distance(want.At(x, y), got.At(nx, ny)) <= kNearEdge;
                }
            ++(near ? edge : outright);
            uint8_t* d = &diff.rgb[((size_t)y * want.width + x) * 3];
            d[0] = 255;
            d[1] = near ? 255 : 0;
            d[2] = 0;
        }
    if (diffPath) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = (png_uint_32)diff.width;
        image.height = (png_uint_32)diff.height;
        image.format = PNG_FORMAT_RGB;
        png_image_write_to_file(&image, diffPath, 0, diff.rgb.data(), 0, nullptr);
    }
    const long pixels = (long)want.width * want.height;
    // Glyph edges are a small share of a screen, even of one full of text;
    // where two strokes of a glyph differ in shape a few pixels stand alone.
    // A hovered button alone differs in some 5000.
    bool ok = outright <= pixels / 1000 && edge <= pixels / 20;
    std::printf("%s: %ld edge pixels differ, %ld pixels differ outright\n", gotPath, edge, outright);
    return ok ? 0 : 1;
}

int CheckSound(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int peak = 0;
    long loud = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        int v = std::abs((int16_t)((uint8_t)bytes[i] | (uint8_t)bytes[i + 1] << 8));
        peak = std::max(peak, v);
        loud += v > 1000;
    }
    std::printf("%s: %zu samples, peak %d, %ld above 1000\n", path, bytes.size() / 2, peak, loud);
    return loud > 44100 / 10 ? 0 : 1;  // a tenth of a second of sound at least
}

}  // namespace

int main(int argc, char** argv) {
    std::string what = argc > 1 ? argv[1] : "";
    if (what == "pictures" && (argc == 4 || argc == 5))
        return ComparePictures(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
    if (what == "sound" && argc == 3) return CheckSound(argv[2]);
    std::fprintf(stderr, "usage: wine-check pictures WANT.png GOT.png [DIFF.png] | wine-check sound FILE\n");
    return 2;
}
