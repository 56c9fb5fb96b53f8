#pragma once

#include <cstdint>
#include <string>

namespace qirplay {
// Writes 32-bit BGRA rows (alpha ignored: the screen is opaque) as an RGB PNG.
bool WritePng(const std::string& path, const uint8_t* bgra, int width, int height, int pitch);
}  // namespace qirplay
