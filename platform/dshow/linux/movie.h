// Internal to the Linux layer: a movie file opened with FFmpeg, its best video
// and audio streams decoded in file order into a queue of pictures and a
// queue of 44100 Hz 16-bit stereo samples.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/win32.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace qirplat {

constexpr int kMovieAudioRate = 44100;
constexpr int kMovieAudioFrameBytes = 4;  // 16-bit stereo
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND): what the graph gives for a file
// that is not there.
constexpr HRESULT kFileNotFound = (HRESULT)0x80070002L;

class Movie {
public:
    Movie() = default;
    ~Movie();
    Movie(const Movie&) = delete;
    Movie& operator=(const Movie&) = delete;

    // Opens a file of this file system and decodes until each stream has
    // given its first frame; a stream that gives none is dropped. Fails when
    // the file is missing, of no known format, or has nothing decodable.
    // Succeeds with VFW_S_VIDEO_NOT_RENDERED or VFW_S_AUDIO_NOT_RENDERED when
    // one of the two streams was there but cannot be decoded.
    HRESULT Open(const std::string& path);

    bool HasVideo() const { return m_Video.index >= 0; }
    bool HasAudio() const { return m_Audio.index >= 0; }
    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    // Sound is only queued while this is on.
    void KeepAudio(bool keep);

    // Decodes until a picture is queued (or the video has ended) and at least
    // audioBytes of sound are queued (or the sound has ended).
    void Fill(size_t audioBytes);

    // The next picture and its time in ms from the start of the movie.
    bool PeekVideo(int64_t& ms) const;
    AVFrame* PopVideo();  // owned by the caller (av_frame_free)
    bool VideoEnded() const { return m_Ended && m_Pictures.empty(); }

    size_t AudioQueued() const { return m_Samples.size() - m_SamplesRead; }
    // Moves up to n bytes of queued sound to out; returns how many.
    size_t TakeAudio(uint8_t* out, size_t n);
    bool AudioEnded() const { return m_Ended && AudioQueued() == 0; }

private:
    struct Stream {
        int index = -1;
        AVCodecContext* codec = nullptr;
        int64_t lastTs = INT64_MIN;  // stream time base
        int64_t frames = 0;          // decoded so far
    };
    struct Picture {
        AVFrame* frame;
        int64_t ms;
    };

    bool OpenStream(int type, Stream& s);
    void CloseStream(Stream& s);
    bool ReadPacket();
    void Drain(Stream& s);
    void AddPicture(AVFrame* f);
    void AddSound(AVFrame* f);
    int64_t MsOf(const Stream& s, int64_t ts) const;

    AVFormatContext* m_Format = nullptr;
    AVPacket* m_Packet = nullptr;
    AVFrame* m_Frame = nullptr;
    SwrContext* m_Swr = nullptr;
    // What m_Swr was made for: a stream may change them midway.
    int m_SwrFormat = -1, m_SwrRate = 0, m_SwrChannels = 0;
    Stream m_Video, m_Audio;
    int m_Width = 0, m_Height = 0;
    int64_t m_StartUs = 0;  // the file's start time, AV_TIME_BASE units
    bool m_Ended = false;
    bool m_KeepAudio = true;
    bool m_SoundStarted = false;
    std::deque<Picture> m_Pictures;
    std::vector<uint8_t> m_Samples;
    size_t m_SamplesRead = 0;
};

}  // namespace qirplat
