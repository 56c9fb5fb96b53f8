/*
 * Mixes the playing voices into stereo float frames and adds them to the host's output. Render
 * calls MixAtRate at the primary buffer's rate and, if the output rate differs, interpolates from
 * frames kept in m_Pending. MixAtRate repeatedly calls MixChunk, which cuts the work at
 * notification points and passes each playing voice to MixVoice for resampling, effects and gain.
 * The mutex covers the mixing of one chunk; events collected there are signalled after it is
 * released. Positions are fixed point, with the whole frame above kFracBits.
 */
#include "platform/dsound/linux/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/dsound/host_dsound.h"
#include "platform/host.h"

namespace qirds {

namespace {

// Attenuation in hundredths of a decibel as an amplitude; -100 dB is silence.
float Attenuation(LONG mB) {
    // The input is the attenuation as a positive number: 600 gives about 0.501. Values of 0 or
    // less do not amplify.
    if (mB >= 10000) return 0.0f;
    if (mB <= 0) return 1.0f;
    return (float)std::pow(10.0, -mB / 2000.0);
}

// Source frames to advance per output frame, in fixed point. From 22050 to 44100 that is half a
// frame. The target rate must not be 0.
uint64_t FixedStep(DWORD from, DWORD to) { return ((uint64_t)from << kFracBits) / to; }

uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

template <typename Sample, int Channels>
float Read(const uint8_t* data, size_t frame, int c) {
    if constexpr (sizeof(Sample) == 1) {
        // 8-bit PCM is unsigned with silence at 128, so 0 becomes -1 and 255 about 0.992.
        return ((float)data[frame * Channels + c] - 128.0f) * (1.0f / 128.0f);
    } else {
        int16_t s;
        // Copying the bytes avoids reading an int16_t through a pointer that may not be aligned.
        std::memcpy(&s, data + (frame * Channels + c) * 2, 2);
        return (float)s * (1.0f / 32768.0f);
    }
}

// Resamples from the voice's cursor into out (Channels floats a frame), with
// linear interpolation; stops the voice at its end unless it loops. Returns
// the frames produced.
template <typename Sample, int Channels>
size_t Resample(Voice& v, float* out, size_t frames, uint64_t step) {
    const uint8_t* data = v.data.data();
    const uint64_t end = (uint64_t)v.frames << kFracBits;
    uint64_t pos = v.pos;
    size_t i = 0;
    for (; i < frames; ++i) {
        size_t idx = (size_t)(pos >> kFracBits);
        size_t next = idx + 1;
        // The last frame blends into the first when looping; otherwise it blends with itself,
        // which holds its value.
        if (next >= v.frames) next = v.looping ? 0 : idx;
        float t = (float)(uint32_t)pos * (1.0f / 4294967296.0f);
        for (int c = 0; c < Channels; ++c) {
            float a = Read<Sample, Channels>(data, idx, c);
            float b = Read<Sample, Channels>(data, next, c);
            out[i * Channels + c] = a + (b - a) * t;
        }
        pos += step;
        if (pos >= end) {
            if (v.looping) {
                pos -= end;
                // The modulo is for a step longer than the whole buffer, where subtracting one
                // length is not enough.
                if (pos >= end) pos %= end;
            } else {
                // The current frame has already been written, so it is counted before leaving the
                // loop.
                ++i;
                v.playing = false;
                pos = 0;  // a buffer played to its end plays from its start next time
                break;
            }
        }
    }
    v.pos = pos;
    return i;
}

}  // namespace

// Volume and pan are in hundredths of a decibel, and pan only attenuates the opposite side. Volume
// -600 with pan 1000 gives 1600 on the left, about 0.158, and 600 on the right, about 0.501.
void Voice::UpdateGains() {
    gainLeft = Attenuation(-volume + std::max<LONG>(0, pan));
    gainRight = Attenuation(-volume + std::max<LONG>(0, -pan));
}

// Collects the notifications in the range after from, up to and including to. The end may lie past
// the buffer, as it is not wrapped: in a 100-frame loop from 90 to 110, a note at 5 counts as 105
// and is crossed. One exactly at from belongs to the previous chunk and moves a lap ahead.
void CollectCrossed(const Voice& v, uint64_t from, uint64_t to, std::vector<HANDLE>& events) {
    const uint64_t size = (uint64_t)v.frames << kFracBits;
    for (const auto& n : v.notes) {
        if (n.dwOffset == DSBPN_OFFSETSTOP) continue;
        uint64_t target = v.NoteCursor(n.dwOffset);
        if (target <= from) target += size;
        if (target <= to) events.push_back(n.hEventNotify);
    }
}

void CollectStop(const Voice& v, std::vector<HANDLE>& events) {
    for (const auto& n : v.notes)
        if (n.dwOffset == DSBPN_OFFSETSTOP) events.push_back(n.hEventNotify);
}

void SignalAll(const std::vector<HANDLE>& events) {
    for (HANDLE h : events) SetEvent(h);
}

MixerCore::MixerCore() {
    // DirectSound's primary buffer starts at 22,050 Hz, 8 bits, stereo.
    mixFormat.wFormatTag = WAVE_FORMAT_PCM;
    mixFormat.nChannels = 2;
    mixFormat.nSamplesPerSec = 22050;
    mixFormat.wBitsPerSample = 8;
    // Two channels of one byte make 2 bytes a frame, and 22050 frames make 44100 bytes a second.
    mixFormat.nBlockAlign = 2;
    mixFormat.nAvgBytesPerSec = 44100;
}

// These limits match MixVoice, which takes whatever is not 8-bit as 16-bit and whatever is not
// mono as stereo.
bool MixerCore::ValidPcm(const WAVEFORMATEX& f) {
    return f.wFormatTag == WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2) &&
           (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) && f.nSamplesPerSec >= 8000 && f.nSamplesPerSec <= 192000;
}

void MixerCore::MixVoice(Voice& v, float* out, size_t frames, DWORD rate, bool audible, std::vector<HANDLE>& events) {
    const int ch = v.format.nChannels;
    if (m_Voice.size() < frames * ch) m_Voice.resize(frames * ch);
    float* tmp = m_Voice.data();
    const uint64_t step = FixedStep(v.Rate(), rate);
    // Saved now because Resample moves the cursor and may wrap or reset it; the crossing test
    // needs the unwrapped range.
    const uint64_t from = v.pos;
    size_t made;
    if (v.format.wBitsPerSample == 8)
        made = ch == 1 ? Resample<uint8_t, 1>(v, tmp, frames, step) : Resample<uint8_t, 2>(v, tmp, frames, step);
    else
        made = ch == 1 ? Resample<int16_t, 1>(v, tmp, frames, step) : Resample<int16_t, 2>(v, tmp, frames, step);
    // Silence after the end keeps leftovers of an earlier voice in the shared scratch buffer out
    // of the effects and the mix.
    std::fill(tmp + made * ch, tmp + frames * ch, 0.0f);
    if (made > 0) v.arrived = v.playing;
    if (!v.notes.empty()) {
        uint64_t to = from + made * step;
        // A buffer that played to its end stops there: it does not reach 0 again.
        if (!v.playing) to = std::min(to, ((uint64_t)v.frames << kFracBits) - 1);
        CollectCrossed(v, from, to, events);
        if (!v.playing) CollectStop(v, events);
    }
    if (!v.effects.empty()) {
        // Delay lengths and coefficients are fixed for one rate, so a changed mix rate means
        // building the effects again, with their history lost.
        if (v.effectRate != rate) {
            v.effects.clear();
            for (const GUID& g : v.effectClasses)
                v.effects.push_back(CreateEffect(g, ch, rate, v.format.nSamplesPerSec));
            v.effectRate = rate;
        }
        for (auto& e : v.effects) e->Process(tmp, (int)frames);
    }
    // Leaving only here lets an unheard voice still advance, raise its notifications and keep its
    // effect state current.
    if (!audible) return;
    const float gl = v.gainLeft, gr = v.gainRight;
    if (gl == 0.0f && gr == 0.0f) return;
    if (ch == 1) {
        for (size_t i = 0; i < frames; ++i) {
            out[2 * i] += tmp[i] * gl;
            out[2 * i + 1] += tmp[i] * gr;
        }
    } else {
        for (size_t i = 0; i < frames; ++i) {
            out[2 * i] += tmp[2 * i] * gl;
            out[2 * i + 1] += tmp[2 * i + 1] * gr;
        }
    }
}

// Returns how many frames it mixed, at least 1 when asked for at least 1, which is what lets
// MixAtRate finish. The caller must hold the mutex.
size_t MixerCore::MixChunk(float* out, size_t frames, bool focused, std::vector<HANDLE>& events) {
    const DWORD rate = mixFormat.nSamplesPerSec;
    // A chunk ends where the first notification falls, so that the thread it
    // wakes can refill before the mix goes on.
    size_t chunk = frames;
    for (Voice* v : voices) {
        if (!v->playing || v->notes.empty()) continue;
        const uint64_t step = FixedStep(v->Rate(), rate);
        const uint64_t size = (uint64_t)v->frames << kFracBits;
        // A one-shot voice also limits the chunk at its end, so the stop notification is raised on
        // time. Rounding up gives the first output frame that reaches the target: 3 source frames
        // at a step of 2 take 2 output frames.
        uint64_t limit = v->looping ? UINT64_MAX : CeilDiv(size - v->pos, step);
        for (const auto& n : v->notes) {
            if (n.dwOffset == DSBPN_OFFSETSTOP) continue;
            uint64_t target = v->NoteCursor(n.dwOffset);
            if (target <= v->pos) target += size;
            limit = std::min(limit, CeilDiv(target - v->pos, step));
        }
        chunk = (size_t)std::min<uint64_t>(chunk, std::max<uint64_t>(limit, 1));
    }
    std::fill(out, out + chunk * 2, 0.0f);
    for (Voice* v : voices) {
        if (!v->playing) continue;
        bool audible = focused || (v->flags & (DSBCAPS_GLOBALFOCUS | DSBCAPS_STICKYFOCUS));
        MixVoice(*v, out, chunk, rate, audible, events);
    }
    return chunk;
}

void MixerCore::MixAtRate(float* out, size_t frames, bool settle) {
    std::vector<HANDLE> events;
    while (frames > 0) {
        HWND active = GetActiveWindow();
        size_t done;
        {
            // Taken anew for each chunk, so other threads can change voices between chunks.
            std::lock_guard<std::mutex> lk(mutex);
            bool focused = active && active == window;
            done = MixChunk(out, frames, focused, events);
            // The primary buffer's format: its channel count and sample size.
            float master = Attenuation(-masterVolume);
            bool mono = mixFormat.nChannels == 1;
            bool eight = mixFormat.wBitsPerSample == 8;
            for (size_t i = 0; i < done; ++i) {
                float l = out[2 * i] * master, r = out[2 * i + 1] * master;
                // The output remains stereo; a mono primary format puts the average on both sides.
                if (mono) l = r = 0.5f * (l + r);
                if (eight) {
                    // Rounds to steps of 1/127: 0.5 becomes 64/127, about 0.504.
                    l = std::round(std::clamp(l, -1.0f, 1.0f) * 127.0f) / 127.0f;
                    r = std::round(std::clamp(r, -1.0f, 1.0f) * 127.0f) / 127.0f;
                }
                out[2 * i] = l;
                out[2 * i + 1] = r;
            }
        }
        out += done * 2;
        frames -= done;
        if (!events.empty()) {
            // Signalled after the lock is released, so a woken thread can take the mutex to refill
            // its buffer.
            SignalAll(events);
            events.clear();
            if (settle) qirplat::WaitForQuiescence();
        }
    }
}

void MixerCore::Render(float* out, size_t frames, bool settle) {
    if (frames == 0) return;
    DWORD rate;
    {
        // Held only for this read, because MixAtRate locks the same non-recursive mutex again.
        std::lock_guard<std::mutex> lk(mutex);
        rate = mixFormat.nSamplesPerSec;
    }
    if (rate != m_LastRate) {
        // Frames left over from the old rate, and the fraction between them, have no meaning at
        // the new one.
        m_Pending.clear();
        m_Frac = 0;
        m_LastRate = rate;
    }
    if (rate == qirplat::kAudioOutRate) {
        // MixChunk clears its target, so the mix goes to a separate buffer before being added to
        // what out already holds.
        if (m_Mix.size() < frames * 2) m_Mix.resize(frames * 2);
        MixAtRate(m_Mix.data(), frames, settle);
        for (size_t i = 0; i < frames * 2; ++i) out[i] += m_Mix[i];
        return;
    }
    // Another mix rate: linear interpolation to the output's rate.
    const uint64_t step = FixedStep(rate, qirplat::kAudioOutRate);
    const uint64_t last = m_Frac + (uint64_t)(frames - 1) * step;
    // Covers the frame under the last output position and the next one, used for interpolation.
    // With a step of half a frame, 4 output frames and no fraction, the last position is 1.5, so 3
    // frames are needed.
    size_t need = (size_t)(last >> kFracBits) + 2;
    size_t have = m_Pending.size() / 2;
    if (have < need) {
        m_Pending.resize(need * 2);
        MixAtRate(m_Pending.data() + have * 2, need - have, settle);
    }
    uint64_t p = m_Frac;
    for (size_t i = 0; i < frames; ++i, p += step) {
        size_t k = (size_t)(p >> kFracBits);
        float t = (float)(uint32_t)p * (1.0f / 4294967296.0f);
        for (int c = 0; c < 2; ++c) {
            float a = m_Pending[2 * k + c], b = m_Pending[2 * k + 2 + c];
            out[2 * i + c] += a + (b - a) * t;
        }
    }
    // Whole frames passed are dropped and the fraction is carried over, so the next call continues
    // without a jump. In the example above p ends at 2.0: two frames go and the third starts the
    // next call.
    size_t drop = (size_t)(p >> kFracBits);
    m_Pending.erase(m_Pending.begin(), m_Pending.begin() + drop * 2);
    m_Frac = p & 0xFFFFFFFFu;
}

}  // namespace qirds
