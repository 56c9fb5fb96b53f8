/*
 * Loads FFmpeg at run time and defines wrappers under FFmpeg's own function names, so the movie
 * code calls the usual API while the real functions are reached through a table of pointers. One
 * list, QIR_FFMPEG_FUNCTIONS, is expanded once into that table and once into the wrappers, which
 * keeps the two in step. A CALL wrapper makes sure the libraries are loaded and ends the process
 * if they cannot be. A FREE wrapper forwards only after a load and otherwise returns. Callers
 * should therefore try LoadFfmpeg first and give up on the movie when it returns false.
 */
#include "platform/dshow/linux/ffmpeg.h"

#include <cstdio>
#include <cstdlib>

#include "platform/linux/lazy_library.h"

// The definitions below stay inside this library: FFmpeg itself, or a
// program that links FFmpeg too, never binds to them.
#pragma GCC visibility push(hidden)
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}
#pragma GCC visibility pop

// Every FFmpeg function the layer calls: CALL(return type, name, parameters,
// arguments), and FREE(name, parameters, arguments) for one that only
// releases what FFmpeg made.
#define QIR_FFMPEG_FUNCTIONS(CALL, FREE)                                                                               \
    CALL(int, av_channel_layout_check, (const AVChannelLayout* l), (l))                                                \
    CALL(int, av_channel_layout_copy, (AVChannelLayout * dst, const AVChannelLayout* src), (dst, src))                 \
    CALL(void, av_channel_layout_default, (AVChannelLayout * l, int channels), (l, channels))                          \
    FREE(av_channel_layout_uninit, (AVChannelLayout * l), (l))                                                         \
    FREE(av_dict_free, (AVDictionary * *m), (m))                                                                       \
    CALL(int, av_dict_set, (AVDictionary * *m, const char* key, const char* value, int flags), (m, key, value, flags)) \
    CALL(int, av_find_best_stream,                                                                                     \
         (AVFormatContext * ic, enum AVMediaType type, int wanted, int related, const AVCodec** decoder, int flags),   \
         (ic, type, wanted, related, decoder, flags))                                                                  \
    CALL(AVFrame*, av_frame_alloc, (void), ())                                                                         \
    FREE(av_frame_free, (AVFrame * *frame), (frame))                                                                   \
    CALL(void, av_frame_move_ref, (AVFrame * dst, AVFrame * src), (dst, src))                                          \
    FREE(av_frame_unref, (AVFrame * frame), (frame))                                                                   \
    CALL(void, av_log_set_level, (int level), (level))                                                                 \
    CALL(AVPacket*, av_packet_alloc, (void), ())                                                                       \
    FREE(av_packet_free, (AVPacket * *packet), (packet))                                                               \
    FREE(av_packet_unref, (AVPacket * packet), (packet))                                                               \
    CALL(int, av_read_frame, (AVFormatContext * s, AVPacket * packet), (s, packet))                                    \
    CALL(int64_t, av_rescale, (int64_t a, int64_t b, int64_t c), (a, b, c))                                            \
    CALL(int64_t, av_rescale_q, (int64_t a, AVRational bq, AVRational cq), (a, bq, cq))                                \
    CALL(AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec))                                     \
    FREE(avcodec_free_context, (AVCodecContext * *c), (c))                                                             \
    CALL(int, avcodec_open2, (AVCodecContext * c, const AVCodec* codec, AVDictionary** options), (c, codec, options))  \
    CALL(int, avcodec_parameters_to_context, (AVCodecContext * c, const AVCodecParameters* par), (c, par))             \
    CALL(int, avcodec_receive_frame, (AVCodecContext * c, AVFrame * frame), (c, frame))                                \
    CALL(int, avcodec_send_packet, (AVCodecContext * c, const AVPacket* packet), (c, packet))                          \
    FREE(avformat_close_input, (AVFormatContext * *s), (s))                                                            \
    CALL(int, avformat_find_stream_info, (AVFormatContext * ic, AVDictionary * *options), (ic, options))               \
    CALL(int, avformat_open_input,                                                                                     \
         (AVFormatContext * *s, const char* url, const AVInputFormat* fmt, AVDictionary** options),                    \
         (s, url, fmt, options))                                                                                       \
    CALL(int, swr_alloc_set_opts2,                                                                                     \
         (struct SwrContext * *s, AVChannelLayout * outLayout, enum AVSampleFormat outFormat, int outRate,             \
          AVChannelLayout* inLayout, enum AVSampleFormat inFormat, int inRate, int logOffset, void* logContext),       \
         (s, outLayout, outFormat, outRate, inLayout, inFormat, inRate, logOffset, logContext))                        \
    CALL(int, swr_convert, (struct SwrContext * s, uint8_t * *out, int outCount, const uint8_t** in, int inCount),     \
         (s, out, outCount, in, inCount))                                                                              \
    FREE(swr_free, (struct SwrContext * *s), (s))                                                                      \
    CALL(int, swr_get_out_samples, (struct SwrContext * s, int inSamples), (s, inSamples))                             \
    CALL(int, swr_init, (struct SwrContext * s), (s))                                                                  \
    CALL(int, swr_set_matrix, (struct SwrContext * s, const double* matrix, int stride), (s, matrix, stride))          \
    CALL(int, sws_scale,                                                                                               \
         (struct SwsContext * c, const uint8_t* const src[], const int srcStride[], int srcY, int srcH,                \
          uint8_t* const dst[], const int dstStride[]),                                                                \
         (c, src, srcStride, srcY, srcH, dst, dstStride))                                                              \
    CALL(struct SwsContext*, sws_getCachedContext,                                                                     \
         (struct SwsContext * c, int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH,                 \
          enum AVPixelFormat dstFormat, int flags, SwsFilter* srcFilter, SwsFilter* dstFilter, const double* param),   \
         (c, srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param))                        \
    FREE(sws_freeContext, (struct SwsContext * c), (c))

namespace qirplat {

namespace {

// The table has a member for each entry of the list, CALL and FREE alike, named exactly as the
// FFmpeg function; the wrappers rely on that when they write Functions().name. To use another
// FFmpeg function, add one entry to the list and both the pointer and its wrapper follow.
QIR_LAZY_TABLE(Functions, QIR_FFMPEG_FUNCTIONS)
LazyLibrary<Functions> g_Ffmpeg;

// Reached on every CALL wrapper, not just at start-up, because Loaded asks it each time. Work
// added here is paid again for each packet read and each frame decoded. QIR_FFMPEG_LIBRARIES must
// expand to string literals separated by commas, since it fills the array's braces directly.
bool Load() {
    // The libraries the build found, by their run-time names.
    static const char* const names[] = {QIR_FFMPEG_LIBRARIES};
    // The two callbacks separate the ways a load can fail: the first reports a library that would
    // not open, the second a function that the opened libraries lack. They only print; the failure
    // itself reaches the caller through the returned bool.
    return g_Ffmpeg.Load(
        names,
        [](const char* name, const char* why) {
            // The reason may be null, and passing null to %s is undefined, so the library's name
            // is printed in its place. When there is a reason, it is printed alone.
            std::fprintf(stderr, "qir: movies cannot play without FFmpeg: %s\n", why ? why : name);
        },
        [](const char* name) { std::fprintf(stderr, "qir: movies cannot play: FFmpeg has no %s\n", name); });
}

// Only a movie that has opened calls FFmpeg, and it opened after a load.
const Functions& Loaded() {
    // Aborts because the wrappers have no common way to report a missing library. Their results
    // are ints, pointers, 64-bit times or nothing, and a made-up value could pass for a real one:
    // a 0 from av_rescale would look like a valid timestamp.
    if (!Load()) std::abort();
    return g_Ffmpeg.Functions();
}

}  // namespace

// The way for other files to ask whether movies can play. Unlike a CALL wrapper it survives a
// failed load and returns false, with the reason on stderr, so it belongs before the first FFmpeg
// call.
bool LoadFfmpeg() { return Load(); }

}  // namespace qirplat

// A function that only releases does nothing before FFmpeg was loaded:
// nothing of FFmpeg's can exist yet.
#define QIR_DEFINE(ret, name, params, args) \
    extern "C" ret name params { return qirplat::Loaded().name args; }
// Asks IsLoaded instead of calling Load, so clean-up after a failed start neither tries the
// libraries again nor aborts. In that case the argument is left as it was: av_frame_free does not
// set the caller's pointer to null, as it does once FFmpeg is loaded. The macro names g_Ffmpeg
// from outside its unnamed namespace, which works only within this source file.
#define QIR_FREE_DEFINE(name, params, args)                                        \
    extern "C" void name params {                                                  \
        if (qirplat::g_Ffmpeg.IsLoaded()) qirplat::g_Ffmpeg.Functions().name args; \
    }
QIR_FFMPEG_FUNCTIONS(QIR_DEFINE, QIR_FREE_DEFINE)
