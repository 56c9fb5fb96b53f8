// IDirectSound8 and its buffers on the software mixer.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>

#include "platform/com/linux/com_object.h"
#include "platform/com/linux/registry.h"
#include "platform/dsound.h"
#include "platform/dsound/linux/mixer.h"

namespace qirds {

namespace {

using Guard = std::lock_guard<std::mutex>;

// The sizes a caller may give: this layout, the 32-bit Windows layout, and
// the older records without the 3D algorithm.
constexpr DWORD kDescSize32 = 36;
constexpr DWORD kDesc1Size32 = 20;
constexpr DWORD kEffectDescSize32 = 32;

bool DescHasAlgorithm(DWORD size) { return size == sizeof(DSBUFFERDESC) || size == kDescSize32; }
bool DescSizeOk(DWORD size) {
    return DescHasAlgorithm(size) || size == kDesc1Size32 || size == offsetof(DSBUFFERDESC, guid3DAlgorithm);
}

// The frame size must match; a byte rate that some writers get wrong is not
// used by the mixer, so it is not held against the format.
bool Consistent(const WAVEFORMATEX& f) { return f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8; }

HRESULT CopyFormat(const WAVEFORMATEX& f, LPWAVEFORMATEX out, DWORD allocated, LPDWORD written) {
    if (!out && !written) return DSERR_INVALIDPARAM;
    if (out) {
        if (allocated < sizeof(WAVEFORMATEX)) return DSERR_INVALIDPARAM;
        *out = f;
        out->cbSize = 0;
    }
    if (written) *written = sizeof(WAVEFORMATEX);
    return DS_OK;
}

class SecondaryBuffer final
    : public qirplat::ComObject<
          qirplat::Implements<IDirectSoundBuffer8, IID_IDirectSoundBuffer, IID_IDirectSoundBuffer8>,
          qirplat::Implements<IDirectSoundNotify, IID_IDirectSoundNotify>> {
public:
    SecondaryBuffer(std::shared_ptr<MixerCore> core, const DSBUFFERDESC& desc) : m_Core(std::move(core)) {
        Voice& v = m_Voice;
        v.format = *desc.lpwfxFormat;
        v.format.cbSize = 0;
        v.flags = desc.dwFlags & ~DSBCAPS_LOCHARDWARE;
        v.flags |= DSBCAPS_LOCSOFTWARE;
        v.bytes = desc.dwBufferBytes;
        v.frames = v.bytes / v.format.nBlockAlign;
        // New buffers hold silence.
        v.data.assign(v.bytes, v.format.wBitsPerSample == 8 ? 0x80 : 0x00);
        Guard lk(m_Core->mutex);
        m_Core->voices.push_back(&m_Voice);
    }

    // IUnknown: notifications only on a buffer made for them.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv && riid == IID_IDirectSoundNotify && !(m_Voice.flags & DSBCAPS_CTRLPOSITIONNOTIFY)) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return ComObject::QueryInterface(riid, ppv);
    }

    // IDirectSoundBuffer
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS caps) override {
        if (!caps || caps->dwSize < sizeof(DSBCAPS)) return DSERR_INVALIDPARAM;
        caps->dwFlags = m_Voice.flags;
        caps->dwBufferBytes = m_Voice.bytes;
        caps->dwUnlockTransferRate = 0;
        caps->dwPlayCpuOverhead = 0;
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD play, LPDWORD write) override {
        if (!play && !write) return DSERR_INVALIDPARAM;
        Guard lk(m_Core->mutex);
        const Voice& v = m_Voice;
        DWORD p = (DWORD)(v.pos >> kFracBits) * v.format.nBlockAlign;
        if (play) *play = p;
        if (write) *write = v.playing ? (p + WriteLead()) % v.bytes : p;
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX out, DWORD allocated, LPDWORD written) override {
        return CopyFormat(m_Voice.format, out, allocated, written);
    }
    HRESULT STDMETHODCALLTYPE GetVolume(LPLONG volume) override {
        if (!(m_Voice.flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
        if (!volume) return DSERR_INVALIDPARAM;
        Guard lk(m_Core->mutex);
        *volume = m_Voice.volume;
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPan(LPLONG pan) override {
        if (!(m_Voice.flags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
        if (!pan) return DSERR_INVALIDPARAM;
        Guard lk(m_Core->mutex);
        *pan = m_Voice.pan;
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD frequency) override {
        if (!(m_Voice.flags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
        if (!frequency) return DSERR_INVALIDPARAM;
        Guard lk(m_Core->mutex);
        *frequency = m_Voice.Rate();
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD status) override {
        if (!status) return DSERR_INVALIDPARAM;
        Guard lk(m_Core->mutex);
        *status = DSBSTATUS_LOCSOFTWARE;
        if (m_Voice.playing) *status |= DSBSTATUS_PLAYING | (m_Voice.looping ? DSBSTATUS_LOOPING : 0);
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE Initialize(LPDIRECTSOUND, LPCDSBUFFERDESC) override { return DSERR_ALREADYINITIALIZED; }

    HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD bytes, LPVOID* ptr1, LPDWORD bytes1, LPVOID* ptr2,
                                   LPDWORD bytes2, DWORD flags) override {
        if (!ptr1 || !bytes1 || (ptr2 && !bytes2)) return DSERR_INVALIDPARAM;
        Guard lk(m_Core->mutex);
        Voice& v = m_Voice;
        if (flags & DSBLOCK_FROMWRITECURSOR)
            offset = v.playing ? ((DWORD)(v.pos >> kFracBits) * v.format.nBlockAlign + WriteLead()) % v.bytes
                               : (DWORD)(v.pos >> kFracBits) * v.format.nBlockAlign;
        if (flags & DSBLOCK_ENTIREBUFFER) bytes = v.bytes;
        if (offset >= v.bytes || bytes == 0 || bytes > v.bytes) return DSERR_INVALIDPARAM;
        DWORD first = std::min(bytes, v.bytes - offset);
        DWORD second = ptr2 ? bytes - first : 0;
        Voice::LockRecord rec{offset, first, second,
                              std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[first + second])};
        if (!rec.copy) return DSERR_OUTOFMEMORY;
        std::memcpy(rec.copy.get(), v.data.data() + offset, first);
        std::memcpy(rec.copy.get() + first, v.data.data(), second);
        *ptr1 = rec.copy.get();
        *bytes1 = first;
        if (ptr2) {
            *ptr2 = second ? rec.copy.get() + first : nullptr;
            *bytes2 = second;
        }
        v.locks.push_back(std::move(rec));
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE Unlock(LPVOID ptr1, DWORD bytes1, LPVOID ptr2, DWORD bytes2) override {
        Guard lk(m_Core->mutex);
        Voice& v = m_Voice;
        auto it = std::find_if(v.locks.begin(), v.locks.end(),
                               [&](const Voice::LockRecord& r) { return ptr1 && r.copy.get() == ptr1; });
        if (it == v.locks.end()) return DSERR_INVALIDPARAM;
        if (bytes1 > it->bytes1 || bytes2 > it->bytes2 || (bytes2 && ptr2 != it->copy.get() + it->bytes1))
            return DSERR_INVALIDPARAM;
        std::memcpy(v.data.data() + it->offset, it->copy.get(), bytes1);
        std::memcpy(v.data.data(), it->copy.get() + it->bytes1, bytes2);
        v.locks.erase(it);
        return DS_OK;
    }

    HRESULT STDMETHODCALLTYPE Play(DWORD reserved, DWORD priority, DWORD flags) override {
        if (reserved != 0 || (priority != 0 && !(m_Voice.flags & DSBCAPS_LOCDEFER))) return DSERR_INVALIDPARAM;
        std::vector<HANDLE> events;
        {
            Guard lk(m_Core->mutex);
            if (m_Core->level == 0) return DSERR_PRIOLEVELNEEDED;
            Voice& v = m_Voice;
            v.looping = (flags & DSBPLAY_LOOPING) != 0;
            if (!v.playing) {
                v.playing = true;
                // A cursor that starts on a position it has not played up to
                // reaches it now: its notification fires at once, and once.
                if (!v.arrived) {
                    for (const auto& n : v.notes)
                        if (n.dwOffset != DSBPN_OFFSETSTOP && v.NoteCursor(n.dwOffset) == v.pos)
                            events.push_back(n.hEventNotify);
                    v.arrived = true;
                }
            }
        }
        SignalAll(events);
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD position) override {
        Guard lk(m_Core->mutex);
        if (position >= m_Voice.bytes) return DSERR_INVALIDPARAM;
        // Bytes after the last whole frame never play: the cursor wraps there.
        DWORD frame = position / m_Voice.format.nBlockAlign;
        m_Voice.pos = (uint64_t)(frame < m_Voice.frames ? frame : 0) << kFracBits;
        m_Voice.arrived = false;
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX) override { return DSERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE SetVolume(LONG volume) override {
        if (!(m_Voice.flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
        if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
        Guard lk(m_Core->mutex);
        m_Voice.volume = volume;
        m_Voice.UpdateGains();
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE SetPan(LONG pan) override {
        if (!(m_Voice.flags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
        if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
        Guard lk(m_Core->mutex);
        m_Voice.pan = pan;
        m_Voice.UpdateGains();
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE SetFrequency(DWORD frequency) override {
        if (!(m_Voice.flags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
        if (frequency != DSBFREQUENCY_ORIGINAL && (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX))
            return DSERR_INVALIDPARAM;
        Guard lk(m_Core->mutex);
        m_Voice.frequency = frequency;
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE Stop() override {
        std::vector<HANDLE> events;
        {
            Guard lk(m_Core->mutex);
            if (m_Voice.playing) {
                m_Voice.playing = false;
                CollectStop(m_Voice, events);
            }
        }
        SignalAll(events);
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE Restore() override { return DS_OK; }

    // IDirectSoundBuffer8
    HRESULT STDMETHODCALLTYPE SetFX(DWORD count, LPDSEFFECTDESC descs, LPDWORD results) override {
        if (!(m_Voice.flags & DSBCAPS_CTRLFX)) return DSERR_CONTROLUNAVAIL;
        Guard lk(m_Core->mutex);
        Voice& v = m_Voice;
        if (v.playing || !v.locks.empty()) return DSERR_INVALIDCALL;
        if (count == 0) {
            if (descs || results) return DSERR_INVALIDPARAM;
            v.effectClasses.clear();
            v.effects.clear();
            return DS_OK;
        }
        if (!descs) return DSERR_INVALIDPARAM;
        for (DWORD i = 0; i < count; ++i)
            if (descs[i].dwSize != sizeof(DSEFFECTDESC) && descs[i].dwSize != kEffectDescSize32)
                return DSERR_INVALIDPARAM;
        // All or nothing: one effect that cannot be made leaves the buffer as it was.
        std::vector<DWORD> codes(count, DSFXR_LOCSOFTWARE);
        bool failed = false;
        for (DWORD i = 0; i < count; ++i) {
            if (!IsKnownEffect(descs[i].guidDSFXClass)) {
                codes[i] = DSFXR_UNKNOWN;
                failed = true;
            } else if (descs[i].dwFlags & DSFX_LOCHARDWARE) {
                codes[i] = DSFXR_FAILED;
                failed = true;
            }
        }
        if (failed)
            for (auto& c : codes)
                if (c == DSFXR_LOCSOFTWARE) c = DSFXR_PRESENT;
        if (results) std::copy(codes.begin(), codes.end(), results);
        if (failed) return DSERR_INVALIDPARAM;
        v.effectClasses.clear();
        v.effects.clear();
        v.effectRate = m_Core->mixFormat.nSamplesPerSec;
        for (DWORD i = 0; i < count; ++i) {
            v.effectClasses.push_back(descs[i].guidDSFXClass);
            v.effects.push_back(
                CreateEffect(descs[i].guidDSFXClass, v.format.nChannels, v.effectRate, v.format.nSamplesPerSec));
        }
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE AcquireResources(DWORD, DWORD count, LPDWORD results) override {
        if (!(m_Voice.flags & DSBCAPS_LOCDEFER)) return DSERR_INVALIDCALL;
        Guard lk(m_Core->mutex);
        if (results && count != m_Voice.effectClasses.size()) return DSERR_INVALIDPARAM;
        if (results) std::fill(results, results + count, (DWORD)DSFXR_LOCSOFTWARE);
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE GetObjectInPath(REFGUID, DWORD, REFGUID, LPVOID* object) override {
        if (object) *object = nullptr;
        return DSERR_UNSUPPORTED;  // the effects' own parameter interfaces are not provided
    }

    // IDirectSoundNotify
    HRESULT STDMETHODCALLTYPE SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY notes) override {
        if (count > DSBNOTIFICATIONS_MAX || (count && !notes)) return DSERR_INVALIDPARAM;
        Guard lk(m_Core->mutex);
        Voice& v = m_Voice;
        if (v.playing) return DSERR_INVALIDCALL;
        for (DWORD i = 0; i < count; ++i)
            if ((notes[i].dwOffset != DSBPN_OFFSETSTOP && notes[i].dwOffset >= v.bytes) || !notes[i].hEventNotify)
                return DSERR_INVALIDPARAM;
        v.notes.assign(notes, notes + count);
        v.arrived = false;
        return DS_OK;
    }

private:
    ~SecondaryBuffer() override {
        Guard lk(m_Core->mutex);
        auto& vs = m_Core->voices;
        vs.erase(std::find(vs.begin(), vs.end(), &m_Voice));
    }

    // The write cursor runs 10 ms ahead of the play cursor.
    DWORD WriteLead() const { return (m_Voice.format.nSamplesPerSec / 100) * m_Voice.format.nBlockAlign; }

    std::shared_ptr<MixerCore> m_Core;
    Voice m_Voice;
};

// The primary buffer: the mix format and the master volume.
class PrimaryBuffer final : public qirplat::ComObject<qirplat::Implements<IDirectSoundBuffer, IID_IDirectSoundBuffer>> {
public:
    PrimaryBuffer(std::shared_ptr<MixerCore> core, DWORD flags) : m_Core(std::move(core)), m_Flags(flags) {}

    HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS caps) override {
        if (!caps || caps->dwSize < sizeof(DSBCAPS)) return DSERR_INVALIDPARAM;
        Guard lk(m_Core->mutex);
        caps->dwFlags = m_Flags | DSBCAPS_LOCSOFTWARE;
        caps->dwBufferBytes = m_Core->mixFormat.nSamplesPerSec / 10 * m_Core->mixFormat.nBlockAlign;
        caps->dwUnlockTransferRate = 0;
        caps->dwPlayCpuOverhead = 0;
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD play, LPDWORD write) override {
        if (!play && !write) return DSERR_INVALIDPARAM;
        if (play) *play = 0;
        if (write) *write = 0;
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX out, DWORD allocated, LPDWORD written) override {
        Guard lk(m_Core->mutex);
        return CopyFormat(m_Core->mixFormat, out, allocated, written);
    }
    HRESULT STDMETHODCALLTYPE GetVolume(LPLONG volume) override {
        if (!(m_Flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
        if (!volume) return DSERR_INVALIDPARAM;
        Guard lk(m_Core->mutex);
        *volume = m_Core->masterVolume;
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPan(LPLONG pan) override {
        if (!(m_Flags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
        if (!pan) return DSERR_INVALIDPARAM;
        *pan = m_Pan;
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD status) override {
        if (!status) return DSERR_INVALIDPARAM;
        *status = m_Playing ? DSBSTATUS_PLAYING | DSBSTATUS_LOOPING : 0;
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE Initialize(LPDIRECTSOUND, LPCDSBUFFERDESC) override { return DSERR_ALREADYINITIALIZED; }
    HRESULT STDMETHODCALLTYPE Lock(DWORD, DWORD, LPVOID*, LPDWORD, LPVOID*, LPDWORD, DWORD) override {
        Guard lk(m_Core->mutex);
        // Writing the primary buffer directly is not provided.
        return m_Core->level == DSSCL_WRITEPRIMARY ? DSERR_UNSUPPORTED : DSERR_PRIOLEVELNEEDED;
    }
    HRESULT STDMETHODCALLTYPE Unlock(LPVOID, DWORD, LPVOID, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE Play(DWORD reserved, DWORD priority, DWORD flags) override {
        if (reserved || priority || !(flags & DSBPLAY_LOOPING)) return DSERR_INVALIDPARAM;
        m_Playing = true;
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX f) override {
        Guard lk(m_Core->mutex);
        if (m_Core->level < DSSCL_PRIORITY) return DSERR_PRIOLEVELNEEDED;
        if (!f) return DSERR_INVALIDPARAM;
        if (!MixerCore::ValidPcm(*f)) return DSERR_BADFORMAT;
        if (!Consistent(*f)) return DSERR_INVALIDPARAM;
        m_Core->mixFormat = *f;
        m_Core->mixFormat.cbSize = 0;
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE SetVolume(LONG volume) override {
        if (!(m_Flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
        if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
        Guard lk(m_Core->mutex);
        m_Core->masterVolume = volume;
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE SetPan(LONG pan) override {
        if (!(m_Flags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
        if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
        m_Pan = pan;
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE SetFrequency(DWORD) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT STDMETHODCALLTYPE Stop() override {
        m_Playing = false;
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE Restore() override { return DS_OK; }

private:
    ~PrimaryBuffer() override = default;

    std::shared_ptr<MixerCore> m_Core;
    DWORD m_Flags;
    std::atomic<LONG> m_Pan{0};
    std::atomic<bool> m_Playing{false};
};

class Device final
    : public qirplat::ComObject<qirplat::Implements<IDirectSound8, IID_IDirectSound, IID_IDirectSound8>> {
public:
    Device() : m_Core(std::make_shared<MixerCore>()) { AttachCore(m_Core); }

    HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* out,
                                                LPUNKNOWN outer) override {
        if (!out) return DSERR_INVALIDPARAM;
        *out = nullptr;
        if (!desc || !DescSizeOk(desc->dwSize)) return DSERR_INVALIDPARAM;
        if (outer) return DSERR_NOAGGREGATION;
        const DWORD flags = desc->dwFlags;
        if ((flags & DSBCAPS_LOCHARDWARE) && (flags & DSBCAPS_LOCSOFTWARE)) return DSERR_INVALIDPARAM;
        if (flags & DSBCAPS_PRIMARYBUFFER) {
            if (desc->dwBufferBytes != 0 || desc->lpwfxFormat ||
                (flags & (DSBCAPS_CTRLFX | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLFREQUENCY)))
                return DSERR_INVALIDPARAM;
            auto* b = new (std::nothrow) PrimaryBuffer(m_Core, flags);
            if (!b) return DSERR_OUTOFMEMORY;
            *out = b;
            return DS_OK;
        }
        if (!desc->lpwfxFormat) return DSERR_INVALIDPARAM;
        const WAVEFORMATEX& f = *desc->lpwfxFormat;
        if (!MixerCore::ValidPcm(f)) return DSERR_BADFORMAT;
        if (!Consistent(f)) return DSERR_INVALIDPARAM;
        // There is no hardware mixing, and no 3D sound.
        if (flags & (DSBCAPS_LOCHARDWARE | DSBCAPS_CTRL3D)) return DSERR_CONTROLUNAVAIL;
        if (DescHasAlgorithm(desc->dwSize) && desc->guid3DAlgorithm != GUID_NULL) return DSERR_INVALIDPARAM;
        const DWORD bytes = desc->dwBufferBytes;
        if (bytes < DSBSIZE_MIN || bytes > DSBSIZE_MAX || bytes < f.nBlockAlign) return DSERR_INVALIDPARAM;
        if ((flags & DSBCAPS_CTRLFX) &&
            (uint64_t)bytes * 1000 < (uint64_t)f.nSamplesPerSec * f.nBlockAlign * DSBSIZE_FX_MIN)
            return DSERR_BUFFERTOOSMALL;
        SecondaryBuffer* b = new (std::nothrow) SecondaryBuffer(m_Core, *desc);
        if (!b) return DSERR_OUTOFMEMORY;
        *out = static_cast<IDirectSoundBuffer8*>(b);
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND hwnd, DWORD level) override {
        if (!hwnd || level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
        Guard lk(m_Core->mutex);
        m_Core->window = hwnd;
        m_Core->level = level;
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE Compact() override {
        Guard lk(m_Core->mutex);
        return m_Core->level >= DSSCL_PRIORITY ? DS_OK : DSERR_PRIOLEVELNEEDED;
    }
    HRESULT STDMETHODCALLTYPE Initialize(LPCGUID) override { return DSERR_ALREADYINITIALIZED; }
    HRESULT STDMETHODCALLTYPE VerifyCertification(LPDWORD certified) override {
        if (!certified) return DSERR_INVALIDPARAM;
        *certified = DS_UNCERTIFIED;
        return DS_OK;
    }

private:
    ~Device() override { DetachCore(m_Core.get()); }

    std::shared_ptr<MixerCore> m_Core;
};

const qirplat::ComClassRegistrar g_DeviceClass(CLSID_DirectSound8, qirplat::CreateComObject<Device>);

}  // namespace

}  // namespace qirds

// The default device of the registered device class, which needs no
// CoInitialize.
HRESULT WINAPI DirectSoundCreate8(LPCGUID device, LPDIRECTSOUND8* out, LPUNKNOWN outer) {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (outer) return DSERR_NOAGGREGATION;
    if (device && *device != GUID_NULL) return DSERR_NODRIVER;
    qirplat::ComFactory factory = qirplat::FindComClass(CLSID_DirectSound8);
    if (!factory) return DSERR_NODRIVER;
    return factory(IID_IDirectSound8, reinterpret_cast<void**>(out));
}
