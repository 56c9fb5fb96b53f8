// Writes PNG files of any colour type and depth for tests, with libpng, and
// reads back the shots a player writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/host_d3d9.h"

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

// A PNG file's pixels through the engine's reader, opaque, as 0xFFRRGGBB;
// none (0 x 0) when it cannot be read.
qirplat::Pixels ReadPngFile(const std::string& path);

}  // namespace qirtest
