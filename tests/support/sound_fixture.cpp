#include "tests/support/sound_fixture.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>

namespace qirtest {

namespace {

void Put(Bytes& b, uint32_t v, int width) {
    for (int i = 0; i < width; ++i) b.push_back((unsigned char)(v >> (8 * i)));
}

void Append(Bytes& out, const ogg_page& og) {
    out.insert(out.end(), og.header, og.header + og.header_len);
    out.insert(out.end(), og.body, og.body + og.body_len);
}

}  // namespace

Bytes Chunk(const std::string& id, const Bytes& body) {
    Bytes b(id.begin(), id.end());
    b.resize(4, ' ');
    Put(b, (uint32_t)body.size(), 4);
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1) b.push_back(0);
    return b;
}

Bytes FormatBody(int channels, int rate, int bits, const Bytes& extra) {
    Bytes b;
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

Bytes EncodeOgg(const std::vector<int16_t>& pcm, int rate, int channels) {
    Bytes out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.3f) != 0) {
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 0x51495221);
    ogg_packet header, comm, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comm, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comm);
    ogg_stream_packetin(&os, &code);
    ogg_page og;
    while (ogg_stream_flush(&os, &og)) Append(out, og);
    size_t frames = pcm.size() / channels, pos = 0;
    bool eos = false;
    while (!eos) {
        size_t n = std::min<size_t>(4096, frames - pos);
        if (n == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buf = vorbis_analysis_buffer(&vd, (int)n);
            for (size_t i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c) buf[c][i] = pcm[(pos + i) * channels + c] / 32768.0f;
            vorbis_analysis_wrote(&vd, (int)n);
            pos += n;
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og)) {
                    Append(out, og);
                    if (ogg_page_eos(&og)) eos = true;
                }
            }
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

}  // namespace qirtest
