// Internal to the Linux layer: a movie's sound streamed into a looping
// DirectSound buffer of its own device, kept filled ahead of the play cursor.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/dshow/linux/movie.h"
#include "platform/dsound.h"

namespace qirplat {

class MovieSound {
public:
    // Null when no buffer can be had (no sound device, no window to give it).
    static std::unique_ptr<MovieSound> Create(HWND window);
    ~MovieSound();
    MovieSound(const MovieSound&) = delete;
    MovieSound& operator=(const MovieSound&) = delete;

    // How much sound the movie should have decoded ahead of the next Feed.
    size_t Wanted() const { return m_Bytes; }
    // Fills the buffer and plays it (again, after Pause).
    void Start(Movie& movie);
    // Tops the buffer up; false once all of the movie's sound has played and
    // the buffer has stopped.
    bool Feed(Movie& movie);
    void Pause();

private:
    MovieSound() = default;

    IDirectSound8* m_Device = nullptr;
    IDirectSoundBuffer* m_Buffer = nullptr;
    DWORD m_Bytes = 0;
    // Byte counts since the start, so that the ring's wrap needs no care.
    uint64_t m_Written = 0;
    uint64_t m_Played = 0;
    uint64_t m_End = UINT64_MAX;  // m_Written when the movie's sound ended
    DWORD m_LastCursor = 0;
    bool m_Done = false;
};

}  // namespace qirplat
