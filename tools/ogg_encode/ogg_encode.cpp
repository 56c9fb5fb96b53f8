/*
 * Encodes interleaved 16-bit samples into an Ogg Vorbis stream held in memory. Samples go through
 * the encoder's analysis as blocks, blocks become packets, and packets fill pages, whose header
 * and body are appended to the result. The loop ends when the page marked as the stream's last has
 * been appended.
 */
#include "tools/ogg_encode/ogg_encode.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>

namespace qirtools {

namespace {

void Append(std::vector<unsigned char>& out, const ogg_page& og) {
    out.insert(out.end(), og.header, og.header + og.header_len);
    out.insert(out.end(), og.body, og.body + og.body_len);
}

}  // namespace

std::vector<unsigned char> EncodeOgg(const std::vector<int16_t>& pcm, int rate, int channels) {
    std::vector<unsigned char> out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    // Ends early on a refusal, when vi is the only structure set up.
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
    // Flushing forces the three header packets out, so that audio starts on a page of its own, as
    // Vorbis requires.
    ogg_page og;
    while (ogg_stream_flush(&os, &og)) Append(out, og);
    size_t frames = pcm.size() / channels, pos = 0;
    bool eos = false;
    while (!eos) {
        size_t n = std::min<size_t>(4096, frames - pos);
        if (n == 0) {
            // Writing zero samples tells the encoder that the input has ended; the loop below then
            // drains what it still holds. Empty input comes here at once.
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
    // Goes in reverse order of the setup, as later structures refer to earlier ones.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

}  // namespace qirtools
