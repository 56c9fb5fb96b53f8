// Reading back the mixer's WAV output (44100 Hz 16-bit stereo) in tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qirtest {

struct StereoFrames {
    std::vector<int16_t> left;
    std::vector<int16_t> right;
    size_t size() const { return left.size(); }
};

// The frames of a 16-bit stereo PCM WAV file; fails the test (and returns
// nothing) when the file is not one.
StereoFrames ReadStereoWav(const std::string& path);

}  // namespace qirtest
