#include "platform/dshow/linux/movie_sound.h"

#include <algorithm>
#include <cstring>

namespace qirplat {

namespace {
constexpr DWORD kBufferMs = 1000;
}

std::unique_ptr<MovieSound> MovieSound::Create(HWND window) {
    if (!window) return nullptr;
    std::unique_ptr<MovieSound> s(new MovieSound);
    if (FAILED(DirectSoundCreate8(nullptr, &s->m_Device, nullptr))) return nullptr;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = kMovieAudioRate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = kMovieAudioFrameBytes;
    format.nAvgBytesPerSec = kMovieAudioRate * kMovieAudioFrameBytes;
    // The device's own mix takes the movie's format, or it would mix at
    // DirectSound's default 22,050 Hz, 8 bits.
    if (SUCCEEDED(s->m_Device->SetCooperativeLevel(window, DSSCL_PRIORITY))) {
        DSBUFFERDESC primaryDesc{};
        primaryDesc.dwSize = sizeof primaryDesc;
        primaryDesc.dwFlags = DSBCAPS_PRIMARYBUFFER;
        IDirectSoundBuffer* primary = nullptr;
        if (SUCCEEDED(s->m_Device->CreateSoundBuffer(&primaryDesc, &primary, nullptr))) {
            primary->SetFormat(&format);
            primary->Release();
        }
    } else if (FAILED(s->m_Device->SetCooperativeLevel(window, DSSCL_NORMAL))) {
        return nullptr;
    }
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
    desc.dwBufferBytes = format.nAvgBytesPerSec * kBufferMs / 1000;
    desc.lpwfxFormat = &format;
    if (FAILED(s->m_Device->CreateSoundBuffer(&desc, &s->m_Buffer, nullptr))) return nullptr;
    s->m_Bytes = desc.dwBufferBytes;
    return s;
}

MovieSound::~MovieSound() {
    if (m_Buffer) {
        m_Buffer->Stop();
        m_Buffer->Release();
    }
    if (m_Device) m_Device->Release();
}

void MovieSound::Start(Movie& movie) {
    if (m_Done) return;
    Feed(movie);
    if (!m_Done) m_Buffer->Play(0, 0, DSBPLAY_LOOPING);
}

void MovieSound::Pause() {
    if (m_Buffer) m_Buffer->Stop();
}

bool MovieSound::Feed(Movie& movie) {
    if (m_Done) return false;
    DWORD cursor = 0;
    if (FAILED(m_Buffer->GetCurrentPosition(&cursor, nullptr))) cursor = m_LastCursor;
    m_Played += (cursor + m_Bytes - m_LastCursor) % m_Bytes;
    m_LastCursor = cursor;
    if (m_Played >= m_End) {
        m_Buffer->Stop();
        m_Done = true;
        return false;
    }
    // Fell behind (a slow machine): what was not written in time is gone.
    if (m_Written < m_Played) m_Written = m_Played;

    // Silence only once the movie's sound has ended: short of that, what is
    // not decoded yet is written on the next round.
    DWORD room = m_Bytes - (DWORD)(m_Written - m_Played);
    if (!movie.AudioEnded()) room = (DWORD)std::min<size_t>(room, movie.AudioQueued());
    if (room == 0) return true;
    void* p[2] = {nullptr, nullptr};
    DWORD n[2] = {0, 0};
    if (FAILED(m_Buffer->Lock((DWORD)(m_Written % m_Bytes), room, &p[0], &n[0], &p[1], &n[1], 0))) return true;
    for (int i = 0; i < 2; ++i) {
        if (!p[i]) continue;
        auto* out = static_cast<uint8_t*>(p[i]);
        size_t got = movie.TakeAudio(out, n[i]);
        if (got < n[i]) {
            std::memset(out + got, 0, n[i] - got);
            if (m_End == UINT64_MAX && movie.AudioEnded()) m_End = m_Written + got;
        }
        m_Written += n[i];
    }
    m_Buffer->Unlock(p[0], n[0], p[1], n[1]);
    return true;
}

}  // namespace qirplat
