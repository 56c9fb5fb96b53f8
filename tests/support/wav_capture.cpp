/*
 * Loads a whole WAV file into memory, checks its header and splits the samples into left and
 * right. A file that is too short or wrongly tagged ends the read; other mismatches are recorded
 * and reading goes on.
 */
#include "tests/support/wav_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace qirtest {

namespace {
// The top byte is widened first, so its high bit is not shifted into an int's sign.
uint32_t Get32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
uint16_t Get16(const unsigned char* p) { return (uint16_t)(p[0] | p[1] << 8); }
}  // namespace

StereoFrames ReadStereoWav(const std::string& path) {
    StereoFrames out;
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVEfmt ", 8) != 0) {
        ADD_FAILURE() << path << " is not a WAV file";
        return out;
    }
    EXPECT_EQ(Get32(&b[4]), b.size() - 8) << "RIFF size";
    EXPECT_EQ(Get16(&b[20]), 1) << "PCM";
    EXPECT_EQ(Get16(&b[22]), 2) << "channels";
    EXPECT_EQ(Get32(&b[24]), 44100u) << "rate";
    EXPECT_EQ(Get16(&b[34]), 16) << "bits";
    uint32_t bytes = Get32(&b[40]);
    EXPECT_EQ(bytes, b.size() - 44) << "data size";
    // Both bounds count: a data size larger than the file stops at the last whole frame.
    for (size_t i = 44; i + 4 <= b.size() && i < 44 + (size_t)bytes; i += 4) {
        out.left.push_back((int16_t)Get16(&b[i]));
        out.right.push_back((int16_t)Get16(&b[i + 2]));
    }
    return out;
}

}  // namespace qirtest
