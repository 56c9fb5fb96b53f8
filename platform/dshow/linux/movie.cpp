#include "platform/dshow/linux/movie.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "platform/dshow.h"
#include "platform/dshow/linux/ffmpeg.h"

namespace qirplat {

namespace {

// A stream that has given no frame after this many packets of the file is
// taken as undecodable.
constexpr int kPrerollPackets = 4096;

// Leading silence beyond this is taken as a broken time stamp.
constexpr int64_t kMaxLeadSamples = 10 * kMovieAudioRate;

}  // namespace

Movie::~Movie() {
    for (Picture& p : m_Pictures) av_frame_free(&p.frame);
    CloseStream(m_Video);
    CloseStream(m_Audio);
    swr_free(&m_Swr);
    av_frame_free(&m_Frame);
    av_packet_free(&m_Packet);
    avformat_close_input(&m_Format);
}

HRESULT Movie::Open(const std::string& path) {
    if (!LoadFfmpeg()) return VFW_E_CANNOT_RENDER;
    // A damaged movie plays as far as it can; FFmpeg's running commentary on
    // it is of no use to a game's player.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return kFileNotFound;

    // The file and nothing else: no network, no other protocol, whatever a
    // playlist inside it names.
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    std::string url = "file:" + path;
    int r = avformat_open_input(&m_Format, url.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    if (r < 0) return VFW_E_UNKNOWN_FILE_TYPE;
    if (avformat_find_stream_info(m_Format, nullptr) < 0) return VFW_E_INVALID_FILE_FORMAT;
    m_StartUs = m_Format->start_time != AV_NOPTS_VALUE ? m_Format->start_time : 0;

    m_Packet = av_packet_alloc();
    m_Frame = av_frame_alloc();
    if (!m_Packet || !m_Frame) return E_OUTOFMEMORY;

    bool videoThere = OpenStream(AVMEDIA_TYPE_VIDEO, m_Video);
    bool audioThere = OpenStream(AVMEDIA_TYPE_AUDIO, m_Audio);
    if (!videoThere && !audioThere) return VFW_E_CANNOT_RENDER;
    for (unsigned i = 0; i < m_Format->nb_streams; ++i)
        if ((int)i != m_Video.index && (int)i != m_Audio.index) m_Format->streams[i]->discard = AVDISCARD_ALL;

    for (int n = 0; n < kPrerollPackets; ++n) {
        if ((!HasVideo() || m_Video.frames > 0) && (!HasAudio() || m_Audio.frames > 0)) break;
        if (!ReadPacket()) break;
    }
    if (HasVideo() && m_Pictures.empty()) CloseStream(m_Video);
    if (HasAudio() && m_Audio.frames == 0) {
        CloseStream(m_Audio);
        m_Samples.clear();
        m_SamplesRead = 0;
    }
    if (!HasVideo() && !HasAudio()) return VFW_E_UNSUPPORTED_STREAM;
    if (HasVideo()) {
        m_Width = m_Pictures.front().frame->width;
        m_Height = m_Pictures.front().frame->height;
    }
    if (videoThere && !HasVideo()) return VFW_S_VIDEO_NOT_RENDERED;
    if (audioThere && !HasAudio()) return VFW_S_AUDIO_NOT_RENDERED;
    return S_OK;
}

// True when the file has a stream of that type, whether or not it opened.
bool Movie::OpenStream(int type, Stream& s) {
    const AVCodec* decoder = nullptr;
    int related = type == AVMEDIA_TYPE_AUDIO ? m_Video.index : -1;
    int index = av_find_best_stream(m_Format, (AVMediaType)type, -1, related, &decoder, 0);
    if (index == AVERROR_STREAM_NOT_FOUND) return false;
    if (index < 0 || !decoder) return true;
    AVStream* stream = m_Format->streams[index];
    if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) return false;  // cover art, not a movie
    AVCodecContext* c = avcodec_alloc_context3(decoder);
    if (!c) return true;
    if (avcodec_parameters_to_context(c, stream->codecpar) < 0) {
        avcodec_free_context(&c);
        return true;
    }
    c->pkt_timebase = stream->time_base;
    // Decoding stays on the playing thread, which the clock knows about.
    c->thread_count = 1;
    if (avcodec_open2(c, decoder, nullptr) < 0) {
        avcodec_free_context(&c);
        return true;
    }
    s.index = index;
    s.codec = c;
    return true;
}

void Movie::CloseStream(Stream& s) {
    if (s.index >= 0 && m_Format) m_Format->streams[s.index]->discard = AVDISCARD_ALL;
    avcodec_free_context(&s.codec);
    s.index = -1;
}

void Movie::KeepAudio(bool keep) {
    m_KeepAudio = keep;
    if (!keep) {
        m_Samples.clear();
        m_SamplesRead = 0;
    }
}

void Movie::Fill(size_t audioBytes) {
    while ((HasVideo() && m_Pictures.empty()) || (HasAudio() && m_KeepAudio && AudioQueued() < audioBytes))
        if (!ReadPacket()) break;
}

bool Movie::ReadPacket() {
    if (m_Ended) return false;
    if (av_read_frame(m_Format, m_Packet) < 0) {
        // The end, or a read error that ends the file here: drain the decoders.
        for (Stream* s : {&m_Video, &m_Audio}) {
            if (s->index < 0) continue;
            avcodec_send_packet(s->codec, nullptr);
            Drain(*s);
        }
        if (m_Swr && m_KeepAudio) {
            int n = swr_get_out_samples(m_Swr, 0);
            if (n > 0) {
                size_t at = m_Samples.size();
                m_Samples.resize(at + (size_t)n * kMovieAudioFrameBytes);
                uint8_t* out = m_Samples.data() + at;
                int got = swr_convert(m_Swr, &out, n, nullptr, 0);
                m_Samples.resize(at + (size_t)std::max(got, 0) * kMovieAudioFrameBytes);
            }
        }
        m_Ended = true;
        return false;
    }
    Stream* s = m_Packet->stream_index == m_Video.index   ? &m_Video
                : m_Packet->stream_index == m_Audio.index ? &m_Audio
                                                          : nullptr;
    // A damaged packet is skipped, as a decoder filter would.
    if (s && s->index >= 0 && avcodec_send_packet(s->codec, m_Packet) >= 0) Drain(*s);
    av_packet_unref(m_Packet);
    return true;
}

void Movie::Drain(Stream& s) {
    while (avcodec_receive_frame(s.codec, m_Frame) == 0) {
        ++s.frames;
        if (&s == &m_Video)
            AddPicture(m_Frame);
        else
            AddSound(m_Frame);
        av_frame_unref(m_Frame);
    }
}

int64_t Movie::MsOf(const Stream& s, int64_t ts) const {
    AVRational tb = m_Format->streams[s.index]->time_base;
    int64_t ms = av_rescale_q(ts, tb, AVRational{1, 1000}) - m_StartUs / 1000;
    return std::max<int64_t>(ms, 0);
}

void Movie::AddPicture(AVFrame* f) {
    AVStream* stream = m_Format->streams[m_Video.index];
    int64_t ts = f->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) {
        // No time: one frame after the previous one.
        AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : AVRational{25, 1};
        int64_t step = std::max<int64_t>(av_rescale_q(1, av_inv_q(rate), stream->time_base), 1);
        ts = m_Video.lastTs != INT64_MIN ? m_Video.lastTs + step
                                         : av_rescale_q(m_StartUs, AVRational{1, AV_TIME_BASE}, stream->time_base);
    }
    m_Video.lastTs = ts;
    AVFrame* copy = av_frame_alloc();
    if (!copy) return;
    av_frame_move_ref(copy, f);
    m_Pictures.push_back({copy, MsOf(m_Video, ts)});
}

void Movie::AddSound(AVFrame* f) {
    if (!m_KeepAudio) return;
    // Zeroed: av_channel_layout_copy frees what the target held before.
    AVChannelLayout in{};
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&f->ch_layout) == 0)
        av_channel_layout_default(&in, std::max(f->ch_layout.nb_channels, 1));
    else
        av_channel_layout_copy(&in, &f->ch_layout);
    // The resampler is made again for frames of another format, rate or
    // channel count: it would read the frame's planes as the first ones were.
    if (m_Swr && (f->format != m_SwrFormat || f->sample_rate != m_SwrRate || in.nb_channels != m_SwrChannels))
        swr_free(&m_Swr);
    if (!m_Swr) {
        AVChannelLayout out{};
        av_channel_layout_default(&out, 2);
        // Mono plays at full level on both channels, as a mono sound buffer
        // does, not lowered by the resampler's centre mix level.
        const double both[2] = {1.0, 1.0};
        if (swr_alloc_set_opts2(&m_Swr, &out, AV_SAMPLE_FMT_S16, kMovieAudioRate, &in, (AVSampleFormat)f->format,
                                f->sample_rate, 0, nullptr) < 0 ||
            (in.nb_channels == 1 && swr_set_matrix(m_Swr, both, 1) < 0) || swr_init(m_Swr) < 0) {
            swr_free(&m_Swr);
            av_channel_layout_uninit(&in);
            return;
        }
        av_channel_layout_uninit(&out);
        m_SwrFormat = f->format;
        m_SwrRate = f->sample_rate;
        m_SwrChannels = in.nb_channels;
    }
    av_channel_layout_uninit(&in);

    if (!m_SoundStarted) {
        // Sound that starts after the movie does starts after silence.
        m_SoundStarted = true;
        int64_t ts = f->best_effort_timestamp;
        if (ts != AV_NOPTS_VALUE) {
            AVRational tb = m_Format->streams[m_Audio.index]->time_base;
            int64_t lead = av_rescale_q(ts, tb, AVRational{1, kMovieAudioRate}) -
                           av_rescale(m_StartUs, kMovieAudioRate, AV_TIME_BASE);
            if (lead > 0 && lead < kMaxLeadSamples)
                m_Samples.resize(m_Samples.size() + (size_t)lead * kMovieAudioFrameBytes, 0);
        }
    }

    int n = swr_get_out_samples(m_Swr, f->nb_samples);
    if (n <= 0) return;
    size_t at = m_Samples.size();
    m_Samples.resize(at + (size_t)n * kMovieAudioFrameBytes);
    uint8_t* out = m_Samples.data() + at;
    int got = swr_convert(m_Swr, &out, n, (const uint8_t**)f->extended_data, f->nb_samples);
    m_Samples.resize(at + (size_t)std::max(got, 0) * kMovieAudioFrameBytes);
}

bool Movie::PeekVideo(int64_t& ms) const {
    if (m_Pictures.empty()) return false;
    ms = m_Pictures.front().ms;
    return true;
}

AVFrame* Movie::PopVideo() {
    if (m_Pictures.empty()) return nullptr;
    AVFrame* f = m_Pictures.front().frame;
    m_Pictures.pop_front();
    return f;
}

size_t Movie::TakeAudio(uint8_t* out, size_t n) {
    n = std::min(n, AudioQueued());
    std::memcpy(out, m_Samples.data() + m_SamplesRead, n);
    m_SamplesRead += n;
    if (m_SamplesRead == m_Samples.size()) {
        m_Samples.clear();
        m_SamplesRead = 0;
    } else if (m_SamplesRead > (1u << 20) && m_SamplesRead * 2 > m_Samples.size()) {
        m_Samples.erase(m_Samples.begin(), m_Samples.begin() + (ptrdiff_t)m_SamplesRead);
        m_SamplesRead = 0;
    }
    return n;
}

}  // namespace qirplat
