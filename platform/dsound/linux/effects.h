// The standard DirectSound effects as DSP of our own, with DirectSound's
// default parameters. An effect works on interleaved float frames of one
// buffer (one or two channels) at the mixer's rate.
#pragma once

#include <memory>

#include "platform/dsound.h"

namespace qirds {

class Effect {
public:
    virtual ~Effect() = default;
    virtual void Process(float* frames, int count) = 0;
};

// True for the effect classes CreateEffect knows.
bool IsKnownEffect(REFGUID guid);
// rate: the rate the effect runs at; bufferRate: the buffer's own rate, which
// bounds the frequencies DirectSound accepts (a third of it).
std::unique_ptr<Effect> CreateEffect(REFGUID guid, int channels, double rate, double bufferRate);

}  // namespace qirds
