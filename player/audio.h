// Where the mixer's sound goes: the speakers in a window; nowhere but an
// optional WAV file in a headless run, clocked by the manual clock.
#pragma once

#include <cstdio>
#include <string>

#include "platform/dsound/host_dsound.h"

namespace qirplay {

class HeadlessAudio {
public:
    explicit HeadlessAudio(const std::string& wavPath) : m_Open(false) {
        qirplat::SetAudioOutput(qirplat::AudioOutput::Null);
        if (!wavPath.empty()) {
            m_Open = qirplat::SetAudioOutFile(wavPath);
            if (!m_Open) std::fprintf(stderr, "qir-play: cannot write the audio to %s\n", wavPath.c_str());
        }
    }
    void Finish() {
        if (m_Open && !qirplat::CloseAudioOut()) std::fprintf(stderr, "qir-play: the audio file is incomplete\n");
        m_Open = false;
    }
    ~HeadlessAudio() { Finish(); }

private:
    bool m_Open;
};

class WindowAudio {
public:
    WindowAudio() { qirplat::SetAudioOutput(qirplat::AudioOutput::Auto); }
};

}  // namespace qirplay
