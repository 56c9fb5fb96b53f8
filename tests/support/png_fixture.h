// Writes PNG files of any colour type and depth for tests, with libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qirtest {

struct PngFixture {
    int width = 2;
    int height = 2;
    int colourType = 6;  // PNG_COLOR_TYPE_*: 0 gray, 2 RGB, 3 palette, 4 gray+alpha, 6 RGBA
    int bitDepth = 8;
    bool interlaced = false;
    // Samples row by row, as the colour type and depth lay them out (16-bit
    // samples big-endian, as in the file).
    std::vector<uint8_t> samples;
    std::vector<uint8_t> paletteRgb;  // for colour type 3
    std::vector<uint8_t> paletteAlpha;
};

std::vector<uint8_t> EncodePng(const PngFixture& want);

}  // namespace qirtest
