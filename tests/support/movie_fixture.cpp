/*
 * Encodes solid pictures and a sine tone with FFmpeg and muxes them into one file. WriteMovie
 * opens an encoder per wanted stream, writes the header, then feeds pictures and sound blocks in
 * time order through Encode, which passes finished packets to the muxer. Both encoders are flushed
 * before the trailer. A failed step clears ok, which skips the remaining writing but still reaches
 * the cleanup and the gtest failure.
 */
#include "tests/support/movie_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

namespace qirtest {

namespace {

constexpr int kRate = 44100;

// Owns the codec context alone; the stream belongs to the format context and is freed with it.
struct Encoder {
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    ~Encoder() { avcodec_free_context(&codec); }
};

// Adds a stream to out and opens its encoder, so it has to run before the header is written.
// Returns false when FFmpeg has no encoder of that name or refuses the settings.
bool Open(AVFormatContext* out, const std::string& name, Encoder& e, const MovieFixture& want, bool video) {
    const AVCodec* c = avcodec_find_encoder_by_name(name.c_str());
    if (!c) return false;
    e.codec = avcodec_alloc_context3(c);
    e.stream = avformat_new_stream(out, nullptr);
    if (!e.codec || !e.stream) return false;
    if (video) {
        e.codec->width = want.width;
        e.codec->height = want.height;
        // One tick per picture, so a picture's pts is simply its index; the sound branch likewise
        // uses one tick per sample.
        e.codec->time_base = AVRational{1, want.fps};
        e.codec->framerate = AVRational{want.fps, 1};
        e.codec->pix_fmt = AV_PIX_FMT_YUV420P;
        e.codec->gop_size = 12;
        e.codec->max_b_frames = 0;
        e.codec->bit_rate = 1000000;
    } else {
        e.codec->sample_rate = kRate;
        e.codec->sample_fmt = c->sample_fmts ? c->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&e.codec->ch_layout, want.channels);
        e.codec->time_base = AVRational{1, kRate};
        e.codec->bit_rate = 192000;
    }
    // Has to be set before avcodec_open2, which then puts the codec headers into extradata for the
    // container instead of into the packets.
    if (out->oformat->flags & AVFMT_GLOBALHEADER) e.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(e.codec, c, nullptr) < 0) return false;
    e.stream->time_base = e.codec->time_base;
    // Copied after opening, when the encoder has filled in its extradata and frame size.
    return avcodec_parameters_from_context(e.stream->codecpar, e.codec) >= 0;
}

// Sends one frame (null: the end) and writes what the encoder gives back.
bool Encode(AVFormatContext* out, Encoder& e, AVFrame* frame) {
    if (avcodec_send_frame(e.codec, frame) < 0) return false;
    AVPacket* pkt = av_packet_alloc();
    int r;
    while ((r = avcodec_receive_packet(e.codec, pkt)) == 0) {
        // The muxer may have replaced the stream's time base while writing the header. With a base
        // of 1/90000, picture 3 at 25 fps becomes 3 * 90000 / 25 = 10800.
        av_packet_rescale_ts(pkt, e.codec->time_base, e.stream->time_base);
        pkt->stream_index = e.stream->index;
        // Takes over the packet's data and leaves pkt blank, ready for the next receive.
        if (av_interleaved_write_frame(out, pkt) < 0) r = AVERROR_EXTERNAL;
        if (r < 0) break;
    }
    av_packet_free(&pkt);
    // EAGAIN means the encoder wants more input and EOF that a flush is complete; both are normal
    // ends of the loop.
    return r == AVERROR(EAGAIN) || r == AVERROR_EOF;
}

// Fills the three YUV 4:2:0 planes with one colour. Red 0xFF0000 gives y = 16 + 65.481 = 81, u =
// 128 - 37.797 = 90 and v = 128 + 112 = 240.
void FillPicture(AVFrame* f, uint32_t rgb) {
    double r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    // BT.601, limited range: what the decoders assume for these codecs.
    auto clamp = [](double v) { return (uint8_t)std::clamp((int)std::lround(v), 0, 255); };
    uint8_t y = clamp(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255);
    uint8_t u = clamp(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255);
    uint8_t v = clamp(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255);
    // Row by row, since linesize can be larger than the width.
    for (int row = 0; row < f->height; ++row) std::memset(f->data[0] + row * f->linesize[0], y, f->width);
    // Chroma has half the size each way, rounded up so that an odd last row or column is covered.
    for (int row = 0; row < (f->height + 1) / 2; ++row) {
        std::memset(f->data[1] + row * f->linesize[1], u, (f->width + 1) / 2);
        std::memset(f->data[2] + row * f->linesize[2], v, (f->width + 1) / 2);
    }
}

// Copies samples from position first, counted per channel, in the encoder's own layout:
// interleaved formats share data[0], planar ones have a plane per channel. Positions past the end
// of pcm become silence.
void FillSound(AVFrame* f, const std::vector<int16_t>& pcm, int64_t first, int channels) {
    int64_t total = (int64_t)pcm.size() / channels;
    for (int i = 0; i < f->nb_samples; ++i) {
        for (int ch = 0; ch < channels; ++ch) {
            int64_t at = first + i;
            int16_t s = at < total ? pcm[(size_t)(at * channels + ch)] : 0;
            switch (f->format) {
                case AV_SAMPLE_FMT_S16: reinterpret_cast<int16_t*>(f->data[0])[i * channels + ch] = s; break;
                case AV_SAMPLE_FMT_S16P: reinterpret_cast<int16_t*>(f->data[ch])[i] = s; break;
                case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(f->data[0])[i * channels + ch] = s / 32768.0f; break;
                case AV_SAMPLE_FMT_FLTP: reinterpret_cast<float*>(f->data[ch])[i] = s / 32768.0f; break;
                default: break;
            }
        }
    }
}

}  // namespace

std::vector<int16_t> MovieTone(const MovieFixture& want) {
    size_t frames = (size_t)kRate * want.colours.size();
    const size_t n = (size_t)want.channels;
    std::vector<int16_t> pcm(frames * n);
    for (size_t i = 0; i < frames; ++i) {
        // The half-sample shift keeps sample 0 off the zero crossing: with the defaults it is 8000
        // * sin(0.0712) = 569 on the left and 285 on the right.
        double s = std::sin(2 * M_PI * want.toneHz * ((double)i + 0.5) / kRate);
        pcm[i * n] = (int16_t)std::lround(want.amplitude * s);
        if (n > 1) pcm[i * n + 1] = (int16_t)std::lround(want.amplitude / 2 * s);
    }
    return pcm;
}

bool WriteMovie(const std::string& path, const MovieFixture& want) {
    av_log_set_level(AV_LOG_ERROR);  // the muxers' advice on standard conformance is noise here
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, want.format.c_str(), path.c_str()) < 0) {
        ADD_FAILURE() << "no muxer " << want.format;
        return false;
    }
    bool ok = true;
    {
        Encoder video, audio;
        bool hasVideo = !want.videoCodec.empty(), hasAudio = !want.audioCodec.empty();
        if (hasVideo && !Open(out, want.videoCodec, video, want, true)) ok = false;
        if (hasAudio && !Open(out, want.audioCodec, audio, want, false)) ok = false;
        if (ok && avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) ok = false;
        if (ok && avformat_write_header(out, nullptr) < 0) ok = false;

        std::vector<int16_t> pcm = MovieTone(want);
        int64_t totalSamples = (int64_t)pcm.size() / want.channels;
        int64_t pictures = (int64_t)want.colours.size() * want.fps;
        // PCM encoders report a frame size of 0 and get blocks of 1024 samples.
        int audioFrame = hasAudio && audio.codec->frame_size > 0 ? audio.codec->frame_size : 1024;
        AVFrame* picture = av_frame_alloc();
        AVFrame* sound = av_frame_alloc();
        int64_t nextPicture = 0, nextSample = 0;
        while (ok && ((hasVideo && nextPicture < pictures) || (hasAudio && nextSample < totalSamples))) {
            // Whichever comes first in time, so that the muxer interleaves.
            bool pictureFirst =
                hasVideo && nextPicture < pictures &&
                (!hasAudio || nextSample >= totalSamples || nextPicture * kRate <= nextSample * want.fps);
            if (pictureFirst) {
                // Drops the old buffer and takes a new one below, as the encoder may still hold a
                // reference to the last picture.
                av_frame_unref(picture);
                picture->format = AV_PIX_FMT_YUV420P;
                picture->width = want.width;
                picture->height = want.height;
                ok = av_frame_get_buffer(picture, 0) >= 0;
                if (!ok) break;
                // Each colour lasts fps pictures: at 25 fps, picture 24 still has colour 0 and
                // picture 25 has colour 1.
                FillPicture(picture, want.colours[(size_t)(nextPicture / want.fps)]);
                picture->pts = nextPicture++;
                ok = Encode(out, video, picture);
            } else {
                av_frame_unref(sound);
                sound->format = audio.codec->sample_fmt;
                sound->sample_rate = kRate;
                av_channel_layout_default(&sound->ch_layout, want.channels);
                // Fixed-size encoders get whole frames, the last padded with silence.
                bool variable = audio.codec->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE;
                // For 88200 samples, blocks of 1024 end with one of 136, while fixed frames of
                // 1152 end with 504 samples of silence.
                sound->nb_samples =
                    variable ? (int)std::min<int64_t>(audioFrame, totalSamples - nextSample) : audioFrame;
                ok = av_frame_get_buffer(sound, 0) >= 0;
                if (!ok) break;
                FillSound(sound, pcm, nextSample, want.channels);
                sound->pts = nextSample;
                nextSample += sound->nb_samples;
                ok = Encode(out, audio, sound);
            }
        }
        av_frame_free(&picture);
        av_frame_free(&sound);
        // A null frame flushes packets the encoder has held back; they have to be written before
        // the trailer.
        if (ok && hasVideo) ok = Encode(out, video, nullptr);
        if (ok && hasAudio) ok = Encode(out, audio, nullptr);
        if (ok) ok = av_write_trailer(out) >= 0;
        // avformat_free_context doesn't close the file, so it is closed here.
        if (out->pb) avio_closep(&out->pb);
    }
    avformat_free_context(out);
    if (!ok) ADD_FAILURE() << "could not write " << path << " as " << want.format;
    return ok;
}

}  // namespace qirtest
