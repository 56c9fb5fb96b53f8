/*
 * Makes the Lock of a sound's DirectSound buffer fail on demand and checks what CSound does about
 * it. Each test points the fixture's device at the real one; CSound then creates its buffers
 * through that device and gets wrappers whose Lock first consults the globals below. The message
 * box sink plays a modal box: it signals that it is up and blocks its thread until the test sets
 * the close event. The real clock runs here, so the stream thread, the test and a closing thread
 * work at once and meet through events and atomics.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "tests/sound/sound_fixture.h"

namespace {

using namespace qirtest;

// While set, Lock is refused with DSERR_INVALIDCALL. It is tested ahead of the lost count, which
// is then not used up.
std::atomic<bool> g_FailLocks{false};
std::atomic<int> g_LostLocks{0};  // the next Locks that find the buffer lost
std::atomic<int> g_Restores{0};

// Signals its event as the thread that set it ends, after the thread's last
// steps.
struct EndOfThread {
    HANDLE event = nullptr;
    ~EndOfThread() {
        if (event) SetEvent(event);
    }
};
thread_local EndOfThread t_EndOfThread;

// A secondary buffer of the real device whose Lock fails on demand.
class FlakyBuffer final : public IDirectSoundBuffer8, public IDirectSoundNotify {
public:
    // Takes over the caller's reference to real without an AddRef; the last Release gives it back.
    explicit FlakyBuffer(IDirectSoundBuffer8* real) : m_Real(real) {
        if (FAILED(real->QueryInterface(IID_IDirectSoundNotify, (void**)&m_Notify))) m_Notify = nullptr;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        // The two interface bases have separate vtables, so the pointer must be cast to the one
        // asked for. IUnknown is answered through the buffer base in each case, which keeps the
        // object's COM identity the same.
        if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer || riid == IID_IDirectSoundBuffer8)
            *ppv = static_cast<IDirectSoundBuffer8*>(this);
        else if (riid == IID_IDirectSoundNotify && m_Notify)
            *ppv = static_cast<IDirectSoundNotify*>(this);
        else
            return *ppv = nullptr, E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_Refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        // Kept in a local, as m_Refs is gone once the object deletes itself.
        ULONG n = --m_Refs;
        if (n == 0) {
            if (m_Notify) m_Notify->Release();
            m_Real->Release();
            delete this;
        }
        return n;
    }
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS c) override { return m_Real->GetCaps(c); }
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD p, LPDWORD w) override {
        return m_Real->GetCurrentPosition(p, w);
    }
    HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX f, DWORD a, LPDWORD w) override {
        return m_Real->GetFormat(f, a, w);
    }
    HRESULT STDMETHODCALLTYPE GetVolume(LPLONG v) override { return m_Real->GetVolume(v); }
    HRESULT STDMETHODCALLTYPE GetPan(LPLONG p) override { return m_Real->GetPan(p); }
    HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD f) override { return m_Real->GetFrequency(f); }
    HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD s) override { return m_Real->GetStatus(s); }
    HRESULT STDMETHODCALLTYPE Initialize(LPDIRECTSOUND d, LPCDSBUFFERDESC b) override {
        return m_Real->Initialize(d, b);
    }
    HRESULT STDMETHODCALLTYPE Lock(DWORD o, DWORD b, LPVOID* p1, LPDWORD n1, LPVOID* p2, LPDWORD n2, DWORD f) override {
        if (g_FailLocks) return DSERR_INVALIDCALL;
        // A count of 1 fails one Lock and lets the retry through; 2 fails the retry as well.
        if (g_LostLocks > 0) {
            --g_LostLocks;
            return DSERR_BUFFERLOST;
        }
        return m_Real->Lock(o, b, p1, n1, p2, n2, f);
    }
    HRESULT STDMETHODCALLTYPE Play(DWORD r, DWORD p, DWORD f) override { return m_Real->Play(r, p, f); }
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD p) override { return m_Real->SetCurrentPosition(p); }
    HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX f) override { return m_Real->SetFormat(f); }
    HRESULT STDMETHODCALLTYPE SetVolume(LONG v) override { return m_Real->SetVolume(v); }
    HRESULT STDMETHODCALLTYPE SetPan(LONG p) override { return m_Real->SetPan(p); }
    HRESULT STDMETHODCALLTYPE SetFrequency(DWORD f) override { return m_Real->SetFrequency(f); }
    HRESULT STDMETHODCALLTYPE Stop() override { return m_Real->Stop(); }
    HRESULT STDMETHODCALLTYPE Unlock(LPVOID p1, DWORD n1, LPVOID p2, DWORD n2) override {
        return m_Real->Unlock(p1, n1, p2, n2);
    }
    HRESULT STDMETHODCALLTYPE Restore() override {
        ++g_Restores;
        return m_Real->Restore();
    }
    HRESULT STDMETHODCALLTYPE SetFX(DWORD n, LPDSEFFECTDESC d, LPDWORD r) override { return m_Real->SetFX(n, d, r); }
    HRESULT STDMETHODCALLTYPE AcquireResources(DWORD f, DWORD n, LPDWORD r) override {
        return m_Real->AcquireResources(f, n, r);
    }
    HRESULT STDMETHODCALLTYPE GetObjectInPath(REFGUID o, DWORD i, REFGUID r, LPVOID* p) override {
        return m_Real->GetObjectInPath(o, i, r, p);
    }
    HRESULT STDMETHODCALLTYPE SetNotificationPositions(DWORD n, LPCDSBPOSITIONNOTIFY p) override {
        return m_Notify->SetNotificationPositions(n, p);
    }

private:
    ~FlakyBuffer() = default;
    IDirectSoundBuffer8* m_Real;
    IDirectSoundNotify* m_Notify = nullptr;
    std::atomic<ULONG> m_Refs{1};
};

// The real device, handing out flaky buffers.
class FlakyDevice final : public IDirectSound8 {
public:
    explicit FlakyDevice(IDirectSound8* real) : m_Real(real) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override { return *ppv = nullptr, E_NOINTERFACE; }
    // Not counted: the device is a member of the fixture, and a Release must not delete it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC d, LPDIRECTSOUNDBUFFER* out, LPUNKNOWN o) override {
        IDirectSoundBuffer* b = nullptr;
        HRESULT hr = m_Real->CreateSoundBuffer(d, &b, o);
        if (FAILED(hr)) return hr;
        IDirectSoundBuffer8* b8 = nullptr;
        b->QueryInterface(IID_IDirectSoundBuffer8, (void**)&b8);
        // b8 holds a reference of its own, which passes to the FlakyBuffer, so the first one can
        // go.
        b->Release();
        *out = new FlakyBuffer(b8);
        return hr;
    }
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND w, DWORD l) override {
        return m_Real->SetCooperativeLevel(w, l);
    }
    HRESULT STDMETHODCALLTYPE Compact() override { return m_Real->Compact(); }
    HRESULT STDMETHODCALLTYPE Initialize(LPCGUID g) override { return m_Real->Initialize(g); }
    HRESULT STDMETHODCALLTYPE VerifyCertification(LPDWORD c) override { return m_Real->VerifyCertification(c); }

private:
    IDirectSound8* m_Real;
};

class LockFailure : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        // A box that stays up until the test closes it needs the real clock:
        // on the manual clock nothing may wait outside it.
        qirplat::UseRealClock();
        qirplat::SetAudioOutput(qirplat::AudioOutput::Null);
        // The wrapper still holds null here. Tests assign it the real device before they open a
        // sound; its address stays the same.
        g_DirectSound = &m_Flaky;
        qirplat::SetMessageBoxSink([this](HWND owner, const std::string& text, const std::string& caption, UINT type) {
            EXPECT_EQ(owner, m_Window);
            EXPECT_EQ(caption, "Error");
            EXPECT_EQ(type, MB_ICONERROR);
            EXPECT_EQ(text, qirplat::Cp932ToUtf8("サウンドバッファのロックに失敗"));
            // A plain DWORD, which is enough because it is written before SetEvent(m_Up) and the
            // stream test reads it after waiting on that event.
            m_BoxThread = GetCurrentThreadId();
            // Not armed on the test's own thread: that one ends after TearDown has closed the
            // handle.
            if (m_BoxThread != m_TestThread) t_EndOfThread.event = m_BoxThreadEnded;
            ++m_BoxesShown;
            SetEvent(m_Up);
            WaitForSingleObject(m_CloseBox, INFINITE);
            return 1;
        });
    }
    void TearDown() override {
        g_FailLocks = false;
        g_LostLocks = 0;
        g_Restores = 0;
        SoundTest::TearDown();
        CloseHandle(m_Up);
        CloseHandle(m_CloseBox);
        CloseHandle(m_BoxThreadEnded);
    }
    // Deletes the sound on a thread of its own, so the test can time the close instead of hanging
    // in it.
    static DWORD WINAPI CloseProc(LPVOID sound) {
        delete static_cast<CSound*>(sound);
        return 0;
    }

    FlakyDevice m_Flaky{nullptr};
    // The events are manual-reset: once set they stay set, so a wait that starts later passes, and
    // a box shown after m_CloseBox is set closes at once.
    HANDLE m_Up = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE m_CloseBox = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE m_BoxThreadEnded = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const DWORD m_TestThread = GetCurrentThreadId();
    DWORD m_BoxThread = 0;
    std::atomic<int> m_BoxesShown{0};
};

TEST_F(LockFailure, StreamThreadsBoxNeverHoldsUpClose) {
    m_Flaky = FlakyDevice(m_Sound);
    auto* s = new CSound;
    ASSERT_TRUE(s->Open(PositionWav("long.wav", 11 * 44100).c_str()));
    // Set after Open, so that no failure while opening can show the box on this thread, which
    // would then block.
    g_FailLocks = true;
    s->SetLoop(true);
    s->Play();  // the cursor starts on 0: the stream thread refills, and fails
    ASSERT_EQ(WaitForSingleObject(m_Up, 10000), WAIT_OBJECT_0);
    EXPECT_NE(m_BoxThread, GetCurrentThreadId());

    // Close waits for the stream thread while the box is still up.
    HANDLE closing = CreateThread(nullptr, 0, CloseProc, s, 0, nullptr);
    // The verdict is taken before the box is let go. Then the close runs to its end either way, so
    // a failure is reported rather than left hanging.
    bool done = WaitForSingleObject(closing, 10000) == WAIT_OBJECT_0;
    SetEvent(m_CloseBox);
    WaitForSingleObject(closing, INFINITE);
    CloseHandle(closing);
    EXPECT_TRUE(done) << "Close waited for the box";
    // The sink works on members of the fixture, so the box's thread must be over before they go.
    ASSERT_EQ(WaitForSingleObject(m_BoxThreadEnded, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(m_BoxesShown, 1) << "one box while it is up, however often the fills fail";
}

TEST_F(LockFailure, ALostBufferIsRestoredAndLockedOnceMore) {
    m_Flaky = FlakyDevice(m_Sound);
    const std::string path = PositionWav("a.wav", 44100);
    {
        // A whole sound locks its buffer within Open: the first Lock reports the loss, Restore
        // runs once, the second Lock passes.
        g_LostLocks = 1;
        CSound s;
        ASSERT_TRUE(s.Open(path.c_str()));
        EXPECT_EQ(g_Restores, 1);
        EXPECT_EQ(m_BoxesShown, 0);
        void *p1, *p2;
        DWORD n1, n2;
        ASSERT_EQ(s.m_Buffer->Lock(0, 4 * 44100, &p1, &n1, &p2, &n2, 0), DS_OK);
        EXPECT_EQ(static_cast<int16_t*>(p1)[2 * 1234], 1234) << "filled after the restore";
        s.m_Buffer->Unlock(p1, n1, p2, n2);
    }
    // Still lost after the restore: the host's thread shows the box itself
    // for a whole sound, which stays open and silent.
    SetEvent(m_CloseBox);
    // The close event is set beforehand because the sink runs on this thread, where nobody else
    // would end its wait. Both Locks of this Open fail, with one Restore between them.
    g_LostLocks = 2;
    CSound s;
    EXPECT_TRUE(s.Open(path.c_str()));
    EXPECT_EQ(g_Restores, 2);
    EXPECT_EQ(m_BoxesShown, 1);
    EXPECT_EQ(m_BoxThread, GetCurrentThreadId());
    EXPECT_NE(s.m_Buffer, nullptr);
}

}  // namespace
