// Writes test movies with FFmpeg's own encoders: solid colours, one a second,
// and a steady tone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qirtest {

struct MovieFixture {
    std::string format;      // FFmpeg muxer: "mpeg", "vob", "avi", "asf", "wav", ...
    std::string videoCodec;  // encoder: "mpeg1video", "mpeg2video", "mpeg4", "wmv2", ...; empty: no video
    std::string audioCodec;  // encoder: "mp2", "pcm_s16le", "wmav2", ...; empty: no sound
    int width = 320;
    int height = 240;
    int fps = 25;
    std::vector<uint32_t> colours = {0xFF0000, 0x0000FF};  // 0xRRGGBB, one second each
    int toneHz = 1000;
    int amplitude = 8000;  // the left channel's; the right has half of it
    int channels = 2;      // 1: mono, at the left channel's amplitude
};

// The sound given to the encoder: 44100 Hz, interleaved, as long as the
// colours last. Sample 0 is not zero, so a copy can be found by its start.
std::vector<int16_t> MovieTone(const MovieFixture& want);

// False (with a gtest failure) when FFmpeg cannot write it.
bool WriteMovie(const std::string& path, const MovieFixture& want);

}  // namespace qirtest
