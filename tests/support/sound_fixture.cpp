/*
 * Builds WAVE files in memory from nested byte vectors: Wav16 wraps a format body and sample bytes
 * in chunks, and Riff joins those under one header. Tone and Ramp make samples to feed it or
 * EncodeOgg.
 */
#include "tests/support/sound_fixture.h"

#include <cmath>

#include "tools/ogg_encode/ogg_encode.h"

namespace qirtest {

namespace {

// Appends the low width bytes of v, lowest first: 0x1234 with width 2 gives 34 12.
void Put(Bytes& b, uint32_t v, int width) {
    for (int i = 0; i < width; ++i) b.push_back((unsigned char)(v >> (8 * i)));
}

}  // namespace

Bytes Chunk(const std::string& id, const Bytes& body) {
    Bytes b(id.begin(), id.end());
    // Ids are exactly four bytes: shorter ones are filled with spaces, longer ones cut.
    b.resize(4, ' ');
    // The size leaves out the pad byte added below.
    Put(b, (uint32_t)body.size(), 4);
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1) b.push_back(0);
    return b;
}

Bytes FormatBody(int channels, int rate, int bits, const Bytes& extra) {
    Bytes b;
    // Bytes per frame: stereo at 16 bits gives 4, and 44100 Hz then 176400 bytes a second.
    int align = channels * bits / 8;
    Put(b, 1, 2);
    Put(b, (uint32_t)channels, 2);
    Put(b, (uint32_t)rate, 4);
    Put(b, (uint32_t)(rate * align), 4);
    Put(b, (uint32_t)align, 2);
    Put(b, (uint32_t)bits, 2);
    b.insert(b.end(), extra.begin(), extra.end());
    return b;
}

Bytes Riff(const std::vector<Bytes>& chunks) {
    Bytes body = {'W', 'A', 'V', 'E'};
    for (auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes b = {'R', 'I', 'F', 'F'};
    // Counts "WAVE" and the chunks but not these first 8 bytes: 36 for a Wav16 without samples.
    Put(b, (uint32_t)body.size(), 4);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes ToBytes(const std::vector<int16_t>& samples) {
    Bytes b;
    b.reserve(samples.size() * 2);
    for (int16_t s : samples) Put(b, (uint16_t)s, 2);
    return b;
}

Bytes Wav16(const std::vector<int16_t>& samples, int rate, int channels) {
    return Riff({Chunk("fmt ", FormatBody(channels, rate, 16)), Chunk("data", ToBytes(samples))});
}

std::vector<int16_t> Tone(double hz, double seconds, int rate, int channels, double amplitude) {
    // Rounded, so a product just under a whole number doesn't lose a frame.
    size_t frames = (size_t)std::llround(seconds * rate);
    std::vector<int16_t> s(frames * channels);
    for (size_t i = 0; i < frames; ++i) {
        auto v = (int16_t)std::lrint(amplitude * 32767.0 * std::sin(2 * M_PI * hz * (double)i / rate));
        for (int c = 0; c < channels; ++c) s[i * channels + c] = v;
    }
    return s;
}

std::vector<int16_t> Ramp(size_t frames, int channels) {
    std::vector<int16_t> s(frames * channels);
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) s[i * channels + c] = (int16_t)(i % 30000);
    return s;
}

Bytes EncodeOgg(const std::vector<int16_t>& samples, int rate, int channels) {
    return qirtools::EncodeOgg(samples, rate, channels);
}

}  // namespace qirtest
