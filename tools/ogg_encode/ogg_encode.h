// Ogg Vorbis streams from 16-bit samples, for the demo's assets and the tests'
// fixtures: the same samples always give the same bytes.
#pragma once

#include <cstdint>
#include <vector>

namespace qirtools {

// Interleaved samples to a complete stream (quality 0.3, fixed serial);
// empty when the encoder refuses the rate or channel count.
std::vector<unsigned char> EncodeOgg(const std::vector<int16_t>& samples, int rate, int channels);

}  // namespace qirtools
