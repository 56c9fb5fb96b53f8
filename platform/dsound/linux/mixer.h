// The software mixer behind every DirectSound device: the state of its
// buffers (voices) and the mix that the output pulls.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dsound.h"
#include "platform/dsound/linux/effects.h"

namespace qirds {

// Play positions are source frames in 32.32 fixed point.
constexpr int kFracBits = 32;

struct Voice {
    WAVEFORMATEX format{};
    DWORD flags = 0;
    DWORD bytes = 0;
    DWORD frames = 0;  // whole frames in the buffer; the cursor wraps there
    std::vector<uint8_t> data;

    uint64_t pos = 0;
    bool playing = false;
    bool looping = false;
    // The notifications where the cursor stands have fired (it played its
    // way there, or a Play started there): a Play does not fire them again.
    bool arrived = false;
    LONG volume = 0;
    LONG pan = 0;
    DWORD frequency = 0;  // 0: the format's own rate
    float gainLeft = 1.0f;
    float gainRight = 1.0f;

    std::vector<DSBPOSITIONNOTIFY> notes;
    std::vector<GUID> effectClasses;
    std::vector<std::unique_ptr<Effect>> effects;
    double effectRate = 0.0;  // the mix rate the effects were made for

    // Lock hands out copies; Unlock writes them back under the mixer's lock,
    // so a filling thread never touches memory the mix reads.
    struct LockRecord {
        DWORD offset;
        DWORD bytes1;
        DWORD bytes2;
        std::unique_ptr<uint8_t[]> copy;
    };
    std::vector<LockRecord> locks;

    void UpdateGains();
    DWORD Rate() const { return frequency ? frequency : format.nSamplesPerSec; }
    // The cursor where a notification offset counts as reached: the cursor
    // moves a whole frame at a time, so an offset inside a frame is reached
    // at the start of the next one (the wrap, past the last whole frame).
    uint64_t NoteCursor(DWORD offset) const {
        uint64_t frame = ((uint64_t)offset + format.nBlockAlign - 1) / format.nBlockAlign;
        return std::min<uint64_t>(frame, frames) << kFracBits;
    }
};

class MixerCore {
public:
    MixerCore();

    // Guards every voice, the mix format and the cooperative level.
    std::mutex mutex;
    WAVEFORMATEX mixFormat{};
    HWND window = nullptr;
    DWORD level = 0;
    LONG masterVolume = 0;
    std::vector<Voice*> voices;

    // Adds `frames` frames of kAudioOutRate stereo into out. With settle, the
    // threads that notification events woke run until they wait again before
    // the mix goes on past that point (the manual clock's driver).
    void Render(float* out, size_t frames, bool settle);

    static bool ValidPcm(const WAVEFORMATEX& f);

private:
    void MixAtRate(float* out, size_t frames, bool settle);
    size_t MixChunk(float* out, size_t frames, bool focused, std::vector<HANDLE>& events);
    void MixVoice(Voice& v, float* out, size_t frames, DWORD rate, bool audible, std::vector<HANDLE>& events);

    std::vector<float> m_Voice;    // one voice's frames before gains
    std::vector<float> m_Mix;      // the mix at the mix rate
    std::vector<float> m_Pending;  // mixed frames not yet resampled to the output rate
    uint64_t m_Frac = 0;
    DWORD m_LastRate = 0;
};

// The output stream: every live core is rendered into it.
void AttachCore(const std::shared_ptr<MixerCore>& core);
void DetachCore(const MixerCore* core);

// The notification events of positions in (from, to], positions unwrapped.
void CollectCrossed(const Voice& v, uint64_t from, uint64_t to, std::vector<HANDLE>& events);
void CollectStop(const Voice& v, std::vector<HANDLE>& events);
void SignalAll(const std::vector<HANDLE>& events);

}  // namespace qirds
