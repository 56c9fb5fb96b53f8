// demo-assets OUTDIR: draws the demo's pictures and synthesises its sounds.
// Everything is computed, so the same program always writes the same files.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/ogg_encode/ogg_encode.h"

namespace {

// Colour and alpha from 0 to 1, the colour not multiplied by alpha.
struct Rgba {
    float r, g, b, a;
};

struct Image {
    int w, h;
    std::vector<Rgba> px;
    // Starts fully transparent unless a fill is given.
    Image(int w_, int h_, Rgba fill = {0, 0, 0, 0}) : w(w_), h(h_), px((size_t)w_ * h_, fill) {}
    Rgba& at(int x, int y) { return px[(size_t)y * w + x]; }
    // Source-over of a colour with coverage c.
    void Blend(int x, int y, Rgba c, float cover) {
        // Shapes may reach past the picture, as the hills and the character's body do; those
        // pixels are dropped here.
        if (x < 0 || y < 0 || x >= w || y >= h || cover <= 0) return;
        float a = c.a * std::min(cover, 1.0f);
        Rgba& d = at(x, y);
        // With alpha 0.9 and coverage 0.5, a is 0.45; over an opaque pixel the result is 0.45 + 1
        // * 0.55 = 1.
        float outA = a + d.a * (1 - a);
        // Two transparent pixels would otherwise divide by zero below.
        if (outA <= 0) return;
        d.r = (c.r * a + d.r * d.a * (1 - a)) / outA;
        d.g = (c.g * a + d.g * d.a * (1 - a)) / outA;
        d.b = (c.b * a + d.b * d.a * (1 - a)) / outA;
        d.a = outA;
    }
};

float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

// Anti-aliased shapes by signed distance: coverage = 0.5 - distance.
template <typename Dist>
void Fill(Image& img, Rgba c, Dist dist) {
    // The distance is taken at the pixel's centre, hence the added 0.5. A centre on the outline
    // gets half coverage, and one half a pixel or more outside gets none.
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) img.Blend(x, y, c, Clamp01(0.5f - dist(x + 0.5f, y + 0.5f)));
}

// k is 1 on the outline, and scaling by the smaller radius turns it into pixels. This is exact for
// a circle and an estimate otherwise: one pixel beyond the long axis of a 420 by 200 ellipse gives
// about 0.48, so the edge is softer there.
auto Ellipse(float cx, float cy, float rx, float ry) {
    return [=](float x, float y) {
        float dx = (x - cx) / rx, dy = (y - cy) / ry;
        float k = std::sqrt(dx * dx + dy * dy);
        return (k - 1) * std::min(rx, ry);
    };
}

auto RoundRect(float x0, float y0, float x1, float y1, float r) {
    return [=](float x, float y) {
        float qx = std::max(std::max(x0 + r - x, x - (x1 - r)), 0.0f);
        float qy = std::max(std::max(y0 + r - y, y - (y1 - r)), 0.0f);
        // Below zero only within the inner rectangle, where the square root is 0; it keeps the
        // distance falling towards the middle.
        float inside = std::min(std::max(std::max(x0 + r - x, x - (x1 - r)), std::max(y0 + r - y, y - (y1 - r))), 0.0f);
        return std::sqrt(qx * qx + qy * qy) + inside - r;
    };
}

bool WritePng(const std::filesystem::path& path, const Image& img) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Built before setjmp, so the return after an error jump still frees it.
    std::vector<uint8_t> row((size_t)img.w * 4);
    // libpng reports an error by jumping back here with a nonzero value; the file and both
    // structures are then released in one place.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, (png_uint_32)img.w, (png_uint_32)img.h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < img.h; ++y) {
        for (int x = 0; x < img.w; ++x) {
            const Rgba& p = img.px[(size_t)y * img.w + x];
            // Clamping comes first, so the product fits a byte: 0.8 becomes 204, and anything
            // above 1 becomes 255.
            row[(size_t)x * 4 + 0] = (uint8_t)std::lround(Clamp01(p.r) * 255);
            row[(size_t)x * 4 + 1] = (uint8_t)std::lround(Clamp01(p.g) * 255);
            row[(size_t)x * 4 + 2] = (uint8_t)std::lround(Clamp01(p.b) * 255);
            row[(size_t)x * 4 + 3] = (uint8_t)std::lround(Clamp01(p.a) * 255);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only at the close, so its result counts as part of the
    // write.
    return std::fclose(f) == 0;
}

Image Background(Rgba top, Rgba bottom, Rgba hill, bool stars) {
    Image img(800, 600);
    for (int y = 0; y < 600; ++y) {
        // Divides by 599, not 600, so the last row has exactly the bottom colour.
        float t = y / 599.0f;
        for (int x = 0; x < 800; ++x)
            img.at(x, y) = {top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t,
                            top.b + (bottom.b - top.b) * t, 1};
    }
    if (stars)
        for (uint32_t i = 0, seed = 12345; i < 120; ++i) {
            // The generator wraps at 32 bits and starts from a fixed seed, so the stars fall on
            // the same places in each run.
            seed = seed * 1664525u + 1013904223u;
            // The upper 24 bits over 2^24 give a fraction below 1, which a float holds exactly.
            float sx = (float)(seed >> 8) / (float)(1u << 24) * 800;
            seed = seed * 1664525u + 1013904223u;
            // Stars stay within the upper 380 rows; the hills, whose tops are at 440 and 470, are
            // painted afterwards.
            float sy = (float)(seed >> 8) / (float)(1u << 24) * 380;
            Fill(img, {1, 1, 0.9f, 0.9f}, Ellipse(sx, sy, 1.2f, 1.2f));
        }
    // The centre lies below the picture, so only the cap shows, from row 640 - 200 = 440 down.
    Fill(img, hill, Ellipse(200, 640, 420, 200));
    Fill(img, {hill.r * 0.8f, hill.g * 0.8f, hill.b * 0.8f, 1}, Ellipse(640, 660, 380, 190));
    return img;
}

// Paints from back to front, so the order of the fills decides what covers what. The body runs on
// to row 640 of a 600-row picture, which cuts off its lower rounded corners.
Image Character(Rgba body, Rgba hair) {
    Image img(400, 600);
    Fill(img, body, RoundRect(110, 300, 290, 640, 70));              // shoulders and body
    Fill(img, hair, Ellipse(200, 200, 104, 118));                    // hair behind
    Fill(img, {0.98f, 0.86f, 0.76f, 1}, Ellipse(200, 228, 78, 88));  // face
    Fill(img, hair, Ellipse(200, 150, 88, 42));                      // fringe
    Fill(img, {0.2f, 0.2f, 0.3f, 1}, Ellipse(172, 238, 8, 11));      // eyes
    Fill(img, {0.2f, 0.2f, 0.3f, 1}, Ellipse(228, 238, 8, 11));
    return img;
}

// The edge colour fills the whole shape and the fill goes over it, 4 pixels in; the radius drops
// from 16 to 12 to keep the border's width at the corners. A translucent fill lets the edge colour
// through: 0.8 over 0.9 gives an alpha of 0.98.
Image Panel(int w, int h, Rgba fill, Rgba edge) {
    Image img(w, h);
    Fill(img, edge, RoundRect(0, 0, (float)w, (float)h, 16));
    Fill(img, fill, RoundRect(4, 4, (float)w - 4, (float)h - 4, 12));
    return img;
}

// Plays a new note each half second, so the eight notes repeat after 4 seconds: 12 seconds hold
// three rounds, and 0.25 seconds half of the first note.
std::vector<int16_t> Melody(double seconds, int rate, int channels) {
    static const double notes[] = {523.25, 659.25, 783.99, 659.25, 587.33, 698.46, 880.0, 698.46};
    size_t frames = (size_t)(seconds * rate);
    std::vector<int16_t> pcm(frames * channels);
    for (size_t i = 0; i < frames; ++i) {
        double t = (double)i / rate;
        double beat = std::fmod(t, 0.5) / 0.5;
        double f = notes[(size_t)(t / 0.5) % 8];
        // Falls from 0.3 to about 0.015 over a note, which sets the notes apart.
        double env = std::exp(-3.0 * beat) * 0.3;
        // A note with its octave above, over a steady tone an octave below. The sum stays under
        // 0.3 * 1.3 + 0.08 = 0.47, so the samples cannot overflow.
        double v = env * (std::sin(2 * M_PI * f * t) + 0.3 * std::sin(2 * M_PI * f * 2 * t)) +
                   0.08 * std::sin(2 * M_PI * f / 2 * t);
        // The second channel is a little quieter, at 0.9 of the first.
        for (int c = 0; c < channels; ++c) pcm[i * channels + c] = (int16_t)std::lround(v * 32767 * (c ? 0.9 : 1.0));
    }
    return pcm;
}

bool WriteWav(const std::filesystem::path& path, const std::vector<int16_t>& pcm, int rate, int channels) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    uint32_t bytes = (uint32_t)(pcm.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    // Counts what follows the first 8 bytes: the other 36 of the 44-byte header and the samples.
    u32(36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16((uint16_t)channels);
    u32((uint32_t)rate);
    // Bytes per second, then bytes per frame: 22050 Hz mono gives 44100 and 2.
    u32((uint32_t)(rate * channels * 2));
    u16((uint16_t)(channels * 2));
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(bytes);
    std::fwrite(pcm.data(), 2, pcm.size(), f);
    return std::fclose(f) == 0;
}

bool WriteOgg(const std::filesystem::path& path, const std::vector<int16_t>& pcm, int rate, int channels) {
    std::vector<unsigned char> bytes = qirtools::EncodeOgg(pcm, rate, channels);
    // Nothing was encoded, so no file is created.
    if (bytes.empty()) return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The close comes first in the test, so that a short write does not skip it.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo-assets OUTDIR\n");
        return 2;
    }
    std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    // &= evaluates its right side even after a failure, so the remaining files are still tried.
    bool ok = true;
    ok &= WritePng(out / "bg_day.png",
                   Background({0.45f, 0.7f, 0.95f, 1}, {0.85f, 0.93f, 1, 1}, {0.4f, 0.7f, 0.35f, 1}, false));
    ok &= WritePng(out / "bg_night.png",
                   Background({0.03f, 0.04f, 0.15f, 1}, {0.15f, 0.12f, 0.3f, 1}, {0.1f, 0.2f, 0.15f, 1}, true));
    ok &= WritePng(out / "chara_a.png", Character({0.85f, 0.3f, 0.35f, 1}, {0.35f, 0.2f, 0.12f, 1}));
    ok &= WritePng(out / "chara_b.png", Character({0.25f, 0.45f, 0.8f, 1}, {0.1f, 0.1f, 0.12f, 1}));
    ok &= WritePng(out / "msgwin.png", Panel(760, 180, {0.05f, 0.07f, 0.15f, 0.8f}, {0.8f, 0.85f, 1, 0.9f}));
    ok &= WritePng(out / "button.png", Panel(320, 56, {0.15f, 0.2f, 0.4f, 0.9f}, {0.9f, 0.9f, 1, 1}));
    ok &= WriteOgg(out / "bgm.ogg", Melody(12.0, 44100, 2), 44100, 2);
    ok &= WriteWav(out / "click.wav", Melody(0.25, 22050, 1), 22050, 1);
    if (!ok) {
        std::fprintf(stderr, "demo-assets: could not write every file into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
