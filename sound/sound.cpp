/*
 * Plays one sound file through a DirectSound buffer. Open picks a reader by extension and fills
 * the buffer, whole for a short sound; for a long one a stream thread refills it by halves as the
 * play position moves. The host's thread and the stream thread share the reader, the buffer and
 * the atomic state. Stop counts up m_Requested, wakes the thread and waits until m_Answered
 * catches up, so the rewind is finished on return. Close has to end the thread before it frees
 * what the thread uses.
 */
#include "sound/sound.h"

#include <cstring>

#include "file/my_file.h"
#include "host/globals.h"
#include "sound/ogg_file.h"
#include "sound/wave_file.h"

namespace {

// Indexed directly by SetEffect's argument. Slot 0 is a placeholder, since 0 removes the effects
// there.
const GUID* const kEffects[] = {
    nullptr,
    &GUID_DSFX_STANDARD_CHORUS,
    &GUID_DSFX_STANDARD_COMPRESSOR,
    &GUID_DSFX_STANDARD_DISTORTION,
    &GUID_DSFX_STANDARD_ECHO,
    &GUID_DSFX_STANDARD_FLANGER,
    &GUID_DSFX_STANDARD_GARGLE,
    &GUID_DSFX_STANDARD_I3DL2REVERB,
    &GUID_DSFX_STANDARD_PARAMEQ,
};

// A sound shorter than this many whole seconds is held whole.
constexpr uint32_t kStreamSeconds = 10;

const char kLockFailed[] = "サウンドバッファのロックに失敗";

// Each thread has its own copy; StreamLoop sets it, so ReportLockFailure can tell who is calling.
thread_local bool t_StreamThread = false;

// At most one lock failure box is up at a time, whichever sound failed.
std::atomic<bool> g_LockBoxUp{false};

DWORD WINAPI LockBoxProc(LPVOID) {
    MessageBoxA(g_hWnd, kLockFailed, "Error", MB_ICONERROR);
    // Cleared only after the box is dismissed, so that failures in the meantime open no second
    // one.
    g_LockBoxUp = false;
    return 0;
}

// The host's thread shows the box itself. A stream thread hands it to a
// thread of its own and goes on, so that Close, which waits for the stream
// thread, never waits for the player to close a box.
void ReportLockFailure() {
    if (!t_StreamThread) {
        MessageBoxA(g_hWnd, kLockFailed, "Error", MB_ICONERROR);
        return;
    }
    // Test and set in one step: of two stream threads failing together, only one gets to open a
    // box.
    if (g_LockBoxUp.exchange(true)) return;
    HANDLE box = CreateThread(nullptr, 0, LockBoxProc, nullptr, 0, nullptr);
    if (box)
        CloseHandle(box);
    else
        g_LockBoxUp = false;
}

// Eight-bit PCM is unsigned with its middle at 0x80; wider samples are signed, so their silence is
// zero.
void FillSilence(void* p, unsigned bytes, const WAVEFORMATEX& f) {
    std::memset(p, f.wBitsPerSample == 8 ? 0x80 : 0x00, bytes);
}

}  // namespace

CSound::CSound()
    : m_State(1),
      m_Loop(false),
      m_Reader(nullptr),
      m_Buffer(nullptr),
      m_Events{nullptr, nullptr, nullptr},
      m_Thread(nullptr),
      m_Name{},
      m_PlayOnce(false),
      m_Requested(0),
      m_Answered(0),
      m_Answer(nullptr) {}

CSound::~CSound() { Close(); }

// The extension must match in lower case. On failure neither reader nor buffer is left behind, and
// the previous sound is already closed.
bool CSound::Open(const char* path) {
    Close();
    // A null path takes the buffer's size as its length and so fails the same test as a name over
    // 255 characters.
    size_t length = path ? std::strlen(path) : sizeof m_Name;
    if (length >= sizeof m_Name) return false;
    const char* ext = PathFindExtensionA(path);
    if (std::strcmp(ext, ".wav") == 0)
        m_Reader = new CWaveFile;
    else if (std::strcmp(ext, ".ogg") == 0)
        m_Reader = new COggFile;
    else
        return false;
    if (!m_Reader->Open(path)) {
        delete m_Reader;
        m_Reader = nullptr;
        return false;
    }
    // memmove, because path may be m_Name itself. The name stays even if a later step fails.
    std::memmove(m_Name, path, length + 1);
    WAVEFORMATEX& format = m_Reader->m_Format;
    // The byte rate is the divisor below and the size of a streamed buffer, so it cannot be zero.
    if (format.nAvgBytesPerSec == 0) {
        delete m_Reader;
        m_Reader = nullptr;
        return false;
    }
    // Whole seconds by integer division: at 176400 bytes a second, 1763999 bytes give 9 and are
    // held whole, while 1764000 give 10 and stream through a buffer of 176400.
    bool whole = m_Reader->m_DataBytes / format.nAvgBytesPerSec < kStreamSeconds;
    DWORD bytes = whole ? m_Reader->m_DataBytes : format.nAvgBytesPerSec;
    // DirectSound refuses effects on a buffer shorter than DSBSIZE_FX_MIN ms;
    // a short click plays without them rather than not at all.
    bool effects = (uint64_t)bytes * 1000 >= (uint64_t)format.nAvgBytesPerSec * DSBSIZE_FX_MIN;

    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | (effects ? DSBCAPS_CTRLFX : 0) | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN |
                   DSBCAPS_LOCSOFTWARE | (whole ? 0 : DSBCAPS_CTRLPOSITIONNOTIFY);
    desc.dwBufferBytes = bytes;
    desc.dwReserved = 0;
    desc.lpwfxFormat = &format;
    desc.guid3DAlgorithm = GUID_NULL;

    IDirectSoundBuffer* first = nullptr;
    if (!g_DirectSound || FAILED(g_DirectSound->CreateSoundBuffer(&desc, &first, nullptr))) {
        FailOpen("サウンドバッファ作成に失敗");
        return false;
    }
    HRESULT hr = first->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&m_Buffer));
    // m_Buffer has its own reference from the query, so this one goes whether or not the query
    // succeeded.
    first->Release();
    if (FAILED(hr)) {
        m_Buffer = nullptr;
        FailOpen("サウンドバッファインターフェース取得に失敗");
        return false;
    }

    if (whole) {
        FillBuffer(0, m_Reader->m_DataBytes);
        delete m_Reader;
        m_Reader = nullptr;
    } else {
        IDirectSoundNotify* notify = nullptr;
        if (FAILED(m_Buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)))) {
            FailOpen("バッファ通知インターフェース取得に失敗");
            return false;
        }
        for (HANDLE& e : m_Events) e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        DSBPOSITIONNOTIFY positions[3] = {
            {0, m_Events[0]},
            {format.nAvgBytesPerSec / 2, m_Events[1]},
            {(DWORD)DSBPN_OFFSETSTOP, m_Events[2]},
        };
        hr = notify->SetNotificationPositions(3, positions);
        notify->Release();
        if (FAILED(hr)) {
            FailOpen("バッファ通知オフセット設定に失敗");
            return false;
        }
        m_State = 1;
        m_Answer = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        // Set before the thread starts, since it reads the count on entry: its first fill counts
        // as the answer to request 1.
        m_Requested = 1;
        m_Answered = 0;
        m_Thread = CreateThread(nullptr, 0, StreamThreadProc, this, 0, nullptr);
        if (!m_Thread) {
            FailOpen(nullptr);
            return false;
        }
        // The first half second is in the buffer before anyone can play it.
        while (m_Answered.load() < 1) WaitForSingleObject(m_Answer, INFINITE);
    }
    m_State = 1;
    m_Buffer->SetCurrentPosition(0);
    return true;
}

// Called only while no stream thread exists, so the events, buffer and reader can be freed without
// waiting.
void CSound::FailOpen(const char* message) {
    if (message) MessageBoxA(g_hWnd, message, "Error", MB_ICONERROR);
    CloseEvents();
    if (m_Buffer) {
        m_Buffer->Release();
        m_Buffer = nullptr;
    }
    delete m_Reader;
    m_Reader = nullptr;
}

void CSound::CloseEvents() {
    for (HANDLE& e : m_Events) {
        if (e) CloseHandle(e);
        e = nullptr;
    }
    if (m_Answer) CloseHandle(m_Answer);
    m_Answer = nullptr;
}

void CSound::Close() {
    if (!m_Buffer) return;
    // Must precede the event: the thread looks at the state when it wakes and returns only on 0.
    m_State = 0;
    if (m_Thread) {
        SetEvent(m_Events[2]);
        WaitForSingleObject(m_Thread, INFINITE);
        CloseHandle(m_Thread);
        m_Thread = nullptr;
        CloseEvents();
    }
    // Only now, with the thread gone, does nothing else read from the reader or write to the
    // buffer.
    delete m_Reader;
    m_Reader = nullptr;
    m_Buffer->Release();
    m_Buffer = nullptr;
}

void CSound::Play() {
    if (!m_Buffer) return;
    // Set before the buffer runs, as the thread consults it on each refill to choose between
    // wrapping and ending.
    m_PlayOnce = !m_Loop;
    m_State = 3;
    // A streamed buffer always runs round; its thread stops a sound played
    // once at the end of its data.
    m_Buffer->Play(0, 0, m_Loop || IsStreamed() ? DSBPLAY_LOOPING : 0);
    // State 3 remains only for looped playing. A sound played once is already 1 while it is heard,
    // which lets the thread stop it at its end and makes Save record it as not playing.
    if (!m_Loop) m_State = 1;
}

void CSound::Stop() {
    if (!m_Buffer) return;
    // Must be 1 before SyncStream, because the thread rewinds the reader only in this state.
    m_State = 1;
    m_Buffer->Stop();
    m_Buffer->SetCurrentPosition(0);
    if (IsStreamed()) SyncStream();
}

// The play position and the reader stay where they are, so the next Play goes on from there.
void CSound::Pause() {
    if (!m_Buffer) return;
    m_State = 2;
    m_Buffer->Stop();
}

// The buffer's own stop and a request arrive on the same event; the counter tells them apart. The
// wait tests the count again each time, since m_Answer may still hold a signal from an earlier
// answer.
void CSound::SyncStream() {
    uint32_t request = ++m_Requested;
    SetEvent(m_Events[2]);
    while (m_Answered.load() < request) WaitForSingleObject(m_Answer, INFINITE);
}

// Takes effect at the next Play; a sound already running keeps its mode.
void CSound::SetLoop(bool loop) { m_Loop = loop; }

void CSound::SetPan(int pan) {
    if (!m_Buffer) return;
    // In hundredths of a decibel: 50 becomes 5000, which lowers the left channel by 50 dB.
    m_Buffer->SetPan(pan >= 100 ? DSBPAN_RIGHT : pan <= -100 ? DSBPAN_LEFT : pan * 100);
}

void CSound::SetVolume(int volume) {
    if (!m_Buffer) return;
    // Also hundredths of a decibel, downwards from full volume: 70 becomes -3000, or 30 dB
    // quieter.
    m_Buffer->SetVolume(volume >= 100 ? 0 : volume <= 0 ? DSBVOLUME_MIN : (volume - 100) * 100);
}

// Each effect replaces the one before; an index outside 0 to 8 changes nothing.
void CSound::SetEffect(int index) {
    if (!m_Buffer) return;
    if (index == 0) {
        m_Buffer->SetFX(0, nullptr, nullptr);
    } else if (index >= 1 && index <= 8) {
        DSEFFECTDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = 0;
        desc.guidDSFXClass = *kEffects[index];
        desc.dwReserved1 = 0;
        desc.dwReserved2 = 0;
        m_Buffer->SetFX(1, &desc, nullptr);
    }
}

bool CSound::FillBuffer(unsigned offset, unsigned bytes, bool wrap) {
    void* region[2] = {nullptr, nullptr};
    DWORD length[2] = {0, 0};
    HRESULT hr = m_Buffer->Lock(offset, bytes, &region[0], &length[0], &region[1], &length[1], 0);
    // The buffer's memory was lost: it is restored and the lock tried once more.
    if (hr == DSERR_BUFFERLOST) {
        m_Buffer->Restore();
        hr = m_Buffer->Lock(offset, bytes, &region[0], &length[0], &region[1], &length[1], 0);
    }
    if (FAILED(hr)) {
        ReportLockFailure();
        return false;
    }
    bool ranOut = false;
    for (int i = 0; i < 2; ++i) {
        // The second region is null unless the locked range runs past the buffer's end and goes on
        // at its start.
        if (!region[i] || !length[i]) continue;
        auto* p = static_cast<unsigned char*>(region[i]);
        int got = m_Reader->Read(p, length[i]);
        if (got < 0) {
            // A decoding error: the decoder is gone, so silence from here.
            FillSilence(p, length[i], m_Reader->m_Format);
            ranOut = true;
        } else if ((unsigned)got < length[i]) {
            ranOut = true;
            // With 88200 bytes wanted and 30000 left, the other 58200 come from the start of the
            // data, or are silence.
            if (wrap) {
                m_Reader->Seek(0, 0);
                m_Reader->Read(p + got, length[i] - got);
            } else {
                FillSilence(p + got, length[i] - got, m_Reader->m_Format);
            }
        }
    }
    m_Buffer->Unlock(region[0], length[0], region[1], length[1]);
    return ranOut;
}

// When play enters one half, the other has just been heard and is refilled. The loop runs until
// Close sets state 0.
void CSound::StreamLoop() {
    t_StreamThread = true;
    const WAVEFORMATEX format = m_Reader->m_Format;
    const unsigned half = format.nAvgBytesPerSec / 2;
    // An odd byte rate leaves the extra byte to the second half: 11025 gives 5512 and 5513.
    const unsigned halfBytes[2] = {half, format.nAvgBytesPerSec - half};
    const unsigned halfStart[2] = {0, half};
    auto fill = [&](int which, bool silent) {
        // Leaves the reader untouched and returns false, so padding is not taken for another end
        // of data.
        if (silent) {
            void* p = nullptr;
            DWORD n = 0;
            if (SUCCEEDED(m_Buffer->Lock(halfStart[which], halfBytes[which], &p, &n, nullptr, nullptr, 0))) {
                FillSilence(p, n, format);
                m_Buffer->Unlock(p, n, nullptr, 0);
            }
            return false;
        }
        return FillBuffer(halfStart[which], halfBytes[which], !m_PlayOnce.load());
    };

    fill(0, false);
    uint32_t answered = m_Requested.load();
    m_Answered = answered;
    SetEvent(m_Answer);

    // The half in which the data of a sound played once ran out, or -1.
    int endHalf = -1;
    for (;;) {
        DWORD r = WaitForMultipleObjects(3, m_Events, FALSE, INFINITE);
        if (r == WAIT_OBJECT_0 || r == WAIT_OBJECT_0 + 1) {
            int entered = (int)(r - WAIT_OBJECT_0);
            int other = 1 - entered;
            // Say the data ends in half 1. Entering half 1 silences half 0; entering half 0 then
            // means the end has been heard.
            if (endHalf >= 0 && entered != endHalf) {
                // The play position has left the half where the data ended.
                if (m_State.load() != 3) {
                    m_Buffer->Stop();
                    m_Buffer->SetCurrentPosition(0);
                    m_Reader->Seek(0, 0);
                    endHalf = -1;
                    // Makes the first half ready for the next Play, as after Open.
                    fill(0, false);
                    continue;
                }
                // Played looped meanwhile: on from the first sample.
                m_Reader->Seek(0, 0);
                endHalf = -1;
            }
            if (endHalf >= 0)
                fill(other, true);
            else if (fill(other, false) && m_PlayOnce.load())
                endHalf = other;
        } else if (r == WAIT_OBJECT_0 + 2) {
            // Comes before the request test, because Close raises no request and would otherwise
            // be taken for a pause.
            if (m_State.load() == 0) return;
            uint32_t request = m_Requested.load();
            if (request == answered) continue;  // the buffer stopped: a pause
            if (m_State.load() == 1) {
                m_Reader->Seek(0, 0);
                endHalf = -1;
                fill(0, false);
            }
            // Requests are answered in other states too, or the host would wait on. The count is
            // stored before the event is set, since the host checks it on waking.
            answered = request;
            m_Answered = answered;
            SetEvent(m_Answer);
        } else {
            return;
        }
    }
}

DWORD WINAPI CSound::StreamThreadProc(LPVOID sound) {
    static_cast<CSound*>(sound)->StreamLoop();
    return 0;
}

// Load and SkipRecord read these fields in the same order; a change here must be made in both.
void CSound::Save(CMyFile* file, std::vector<CVar*>&) {
    file->WriteString(m_Name);
    file->WriteByte(m_Loop ? 1 : 0);
    file->WriteByte(m_State.load() == 3 ? 1 : 0);
}

void CSound::Load(CMyFile* file, std::vector<CVar*>&) {
    char name[sizeof m_Name];
    file->ReadString(name, sizeof name);
    m_Loop = file->ReadByte() != 0;
    // m_Loop is set by now, as Play reads it. If opening fails, the last byte is still read, which
    // keeps the file in step for the next record.
    Open(name);
    bool playing = file->ReadByte() != 0;
    if (playing && m_Buffer) Play();
}

void CSound::SkipRecord(CMyFile* file) {
    char name[sizeof m_Name];
    file->ReadString(name, sizeof name);
    file->ReadByte();  // looped
    file->ReadByte();  // playing
}
