// Sound files made by the tests: WAVE files chunk by chunk, Ogg Vorbis
// streams from samples, and test tones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qirtest {

using Bytes = std::vector<unsigned char>;

// A RIFF chunk: id, little-endian size, body, and the pad byte after an odd body.
Bytes Chunk(const std::string& id, const Bytes& body);
// The body of a PCM format chunk (16 bytes; extra bytes appended).
Bytes FormatBody(int channels, int rate, int bits, const Bytes& extra = {});
// "RIFF", size, "WAVE", then the chunks in order.
Bytes Riff(const std::vector<Bytes>& chunks);
// A plain PCM WAVE file of 16-bit samples.
Bytes Wav16(const std::vector<int16_t>& samples, int rate, int channels);
Bytes ToBytes(const std::vector<int16_t>& samples);

// Interleaved 16-bit samples of a sine tone, the same on every channel.
std::vector<int16_t> Tone(double hz, double seconds, int rate, int channels, double amplitude = 0.5);
// Frame i holds the value i modulo 30000 on every channel: a ramp whose
// samples tell their own position.
std::vector<int16_t> Ramp(size_t frames, int channels);

// An Ogg Vorbis stream of the samples (quality 0.3, fixed serial).
Bytes EncodeOgg(const std::vector<int16_t>& samples, int rate, int channels);

}  // namespace qirtest
