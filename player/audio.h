// Where the mixer's sound goes: the speakers in a window, nowhere in a
// headless run (clocked by the manual clock); in both, optionally also a WAV
// file of everything mixed.
#pragma once

#include <cstdio>
#include <string>

#include "platform/dsound/host_dsound.h"

namespace qirplay {

class Audio {
public:
    Audio(qirplat::AudioOutput output, const std::string& wavPath) : m_Open(false) {
        qirplat::SetAudioOutput(output);
        if (!wavPath.empty()) {
            m_Open = qirplat::SetAudioOutFile(wavPath);
            if (!m_Open) std::fprintf(stderr, "qir-play: cannot write the audio to %s\n", wavPath.c_str());
        }
    }
    void Finish() {
        if (m_Open && !qirplat::CloseAudioOut()) std::fprintf(stderr, "qir-play: the audio file is incomplete\n");
        m_Open = false;
    }
    ~Audio() { Finish(); }
    Audio(const Audio&) = delete;
    Audio& operator=(const Audio&) = delete;

private:
    bool m_Open;
};

}  // namespace qirplay
