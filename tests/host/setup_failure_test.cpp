// qirInit failing at each step it checks: its message, and everything taken
// down again, so that the host's qirUninit after it does nothing and COM's
// count is the host's own again. Each case runs in a child process of its
// own, since the failing classes stay registered there.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/layer.h"
#include "graphics/text_thread.h"
#include "host/globals.h"
#include "host/qir.h"
#include "platform/com.h"
#include "platform/com/linux/registry.h"
#include "platform/dmusic.h"
#include "platform/dsound.h"
#include "platform/dsound/host_dsound.h"
#include "platform/host.h"
#include "script/data.h"
#include "script/section.h"
#include "tests/support/qasm_helper.h"
#include "tests/support/temp_dir.h"

namespace {

// The step a case makes fail, in the order the start reaches them. The fakes compare it with
// g_Seen.fail. Script fails after the audio setup, in the script itself, and uses none of the
// fakes.
enum class Fail {
    PerformanceCreate,
    InitAudio,
    LoaderCreate,
    DirectSoundCreate,
    CooperativeLevel,
    PrimaryBuffer,
    PrimaryFormat,
    Script,
};

// Filled in by the fakes while qirInit runs and compared by RunFailingStart afterwards. The
// defaults differ from the arguments expected of InitAudio, so a call that is not made cannot pass
// for a right one.
struct Seen {
    Fail fail = Fail::PerformanceCreate;
    HWND initHwnd = nullptr;
    DWORD pathType = 0, channels = 0, flags = 0;
    bool nullArgs = false;
    int closeDowns = 0;
    std::vector<std::string> released;  // in order
};
// Global because the class factories are plain functions with no parameter through which a case
// could be handed to them.
Seen g_Seen;

// Counts its references and logs its release by name.
template <class Interface>
struct Fake : Interface {
    explicit Fake(const char* name) : name(name) {}
    // Release deletes through a Fake pointer, so the destructor must be virtual for the derived
    // fake to be destroyed properly.
    virtual ~Fake() = default;
    // The comma clears the caller's pointer first and then yields E_NOINTERFACE as the result. No
    // interface is granted, so callers have to manage with the pointer the factory gave them.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override { return *ppv = nullptr, E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The name is logged when the last reference goes, so a reference the engine forgets to
        // release shows as a name missing from the list.
        if (--refs) return refs;
        g_Seen.released.push_back(name);
        delete this;
        return 0;
    }
    const char* name;
    // Starts at 1, the reference that belongs to whoever asked for the object.
    ULONG refs = 1;
};

struct FakePerformance : Fake<IDirectMusicPerformance8> {
    FakePerformance() : Fake("performance") {}
    HRESULT STDMETHODCALLTYPE InitAudio(IDirectMusic** music, IDirectSound** sound, HWND hWnd, DWORD pathType,
                                        DWORD channels, DWORD flags, DMUS_AUDIOPARAMS* params) override {
        // The arguments are recorded before the result is chosen, so they can be checked in the
        // very case where InitAudio fails.
        g_Seen.initHwnd = hWnd;
        g_Seen.pathType = pathType;
        g_Seen.channels = channels;
        g_Seen.flags = flags;
        g_Seen.nullArgs = !music && !sound && !params;
        return g_Seen.fail == Fail::InitAudio ? E_FAIL : S_OK;
    }
    HRESULT STDMETHODCALLTYPE CloseDown() override {
        // A count and not a flag, so that closing down twice fails the check as well.
        ++g_Seen.closeDowns;
        return S_OK;
    }
};

// A primary buffer that only takes a format, or refuses it.
struct FakePrimary : Fake<IDirectSoundBuffer> {
    FakePrimary() : Fake("primary") {}
    HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX) override {
        return g_Seen.fail == Fail::PrimaryFormat ? DSERR_BADFORMAT : DS_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD, LPDWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX, DWORD, LPDWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetVolume(LPLONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPan(LPLONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Initialize(LPDIRECTSOUND, LPCDSBUFFERDESC) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Lock(DWORD, DWORD, LPVOID*, LPDWORD, LPVOID*, LPDWORD, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Play(DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetVolume(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetPan(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetFrequency(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unlock(LPVOID, DWORD, LPVOID, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Restore() override { return E_NOTIMPL; }
};

struct FakeDirectSound : Fake<IDirectSound8> {
    FakeDirectSound() : Fake("device") {}
    HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* out, LPUNKNOWN) override {
        *out = nullptr;
        // A buffer asked for without the primary flag is refused in every case, so a start that
        // left the flag out would not reach SetFormat.
        if (g_Seen.fail == Fail::PrimaryBuffer || !(desc->dwFlags & DSBCAPS_PRIMARYBUFFER)) return DSERR_INVALIDCALL;
        *out = new FakePrimary;
        return DS_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND, DWORD level) override {
        // The || binds tighter than the ?:, so a level other than DSSCL_PRIORITY is refused too.
        // In the PrimaryFormat case that would show as "primary" missing from the released names.
        return g_Seen.fail == Fail::CooperativeLevel || level != DSSCL_PRIORITY ? DSERR_INVALIDPARAM : DS_OK;
    }
    HRESULT STDMETHODCALLTYPE Compact() override { return DS_OK; }
    HRESULT STDMETHODCALLTYPE Initialize(LPCGUID) override { return DSERR_ALREADYINITIALIZED; }
    HRESULT STDMETHODCALLTYPE VerifyCertification(LPDWORD) override { return E_NOTIMPL; }
};

HRESULT MakePerformance(REFIID, void** out) {
    // Fails before any object exists, which is why this case expects an empty release list.
    if (g_Seen.fail == Fail::PerformanceCreate) return E_OUTOFMEMORY;
    *out = static_cast<IDirectMusicPerformance8*>(new FakePerformance);
    return S_OK;
}

HRESULT RefuseLoader(REFIID, void**) { return E_OUTOFMEMORY; }

HRESULT MakeDirectSound(REFIID, void** out) {
    if (g_Seen.fail == Fail::DirectSoundCreate) return DSERR_NODRIVER;
    *out = static_cast<IDirectSound8*>(new FakeDirectSound);
    return S_OK;
}

struct Case {
    Fail fail;
    const char* caption;
    const char* message;                // Shift-JIS
    std::vector<std::string> released;  // of the fakes, in order
};

// The further the start gets, the more there is to take down, and what was made later is released
// earlier: the device goes before the performance.
const Case kCases[] = {
    {Fail::PerformanceCreate, "Error", "DirectX Audioの初期化に失敗", {}},
    {Fail::InitAudio, "Error", "DirectX Audioの初期化に失敗", {"performance"}},
    {Fail::LoaderCreate, "Error", "DirectX Audio初期化エラー", {"performance"}},
    {Fail::DirectSoundCreate, "Error", "DirectX Audio初期化エラー", {"performance"}},
    {Fail::CooperativeLevel, "Error", "DirectX Audio初期化エラー", {"device", "performance"}},
    {Fail::PrimaryBuffer, "Error", "DirectX Audio初期化エラー", {"device", "performance"}},
    // The primary buffer goes before its device.
    {Fail::PrimaryFormat, "Error", "DirectX Audio初期化エラー", {"primary", "device", "performance"}},
    // On the real classes, which log nothing.
    {Fail::Script, "実行時エラー", "@swでジャンプできません 数値:-1", {}},
};

// Runs in the child: exits 0 when everything is as it should be, else prints
// what was not.
void RunFailingStart(const Case& c, const std::string& script) {
    const Fail fail = c.fail;
    // The reset has to come before fail is set, since a fresh Seen puts fail back to
    // PerformanceCreate.
    g_Seen = Seen();
    g_Seen.fail = fail;
    qirplat::SetAudioOutput(qirplat::AudioOutput::Null);
    // The script case needs an audio setup that succeeds, so it keeps the real classes, running on
    // the null output.
    if (fail != Fail::Script) {
        qirplat::RegisterComClass(CLSID_DirectMusicPerformance, MakePerformance);
        qirplat::RegisterComClass(CLSID_DirectSound8, MakeDirectSound);
    }
    if (fail == Fail::LoaderCreate) qirplat::RegisterComClass(CLSID_DirectMusicLoader, RefuseLoader);
    std::vector<std::string> boxes;
    // Each box becomes one line such as "[Error] text 16", 16 being MB_ICONERROR. A box without an
    // owner gets a prefix that the wanted text lacks, so it fails the comparison.
    qirplat::SetMessageBoxSink([&](HWND owner, const std::string& text, const std::string& caption, UINT style) {
        boxes.push_back((owner ? "" : "unowned ") + std::string("[") + caption + "] " + text + " " +
                        std::to_string(style));
        return IDOK;
    });
    HWND wnd = qirplat::CreateHostWindow();
    std::string problems;
    // Collects the problems instead of stopping at the first, so one run of the child reports them
    // all.
    auto check = [&](bool ok, const char* what) {
        if (!ok) problems += std::string(what) + "; ";
    };
    // A host that uses COM itself: the engine's count comes on top of its own.
    CoInitialize(nullptr);
    check(!qirInit(wnd, nullptr, script.c_str()), "qirInit succeeded");

    std::string want = "[" + qirplat::Cp932ToUtf8(c.caption) + "] " + qirplat::Cp932ToUtf8(c.message) + " " +
                       std::to_string(MB_ICONERROR);
    // Compares the whole list: no box at all, or a second one after the right one, is a problem
    // too.
    if (boxes != std::vector<std::string>{want}) {
        problems += "the boxes were:";
        for (const std::string& b : boxes) problems += " {" + b + "}";
        problems += "; ";
    }
    if (fail == Fail::InitAudio)
        check(g_Seen.initHwnd == wnd && g_Seen.pathType == 1 && g_Seen.channels == 32 && g_Seen.flags == 0x3F &&
                  g_Seen.nullArgs,
              "InitAudio's arguments");
    // CloseDown is due even when InitAudio itself failed. Without a performance, or with the real
    // class, the fake has nothing to count.
    if (fail != Fail::PerformanceCreate && fail != Fail::Script)
        check(g_Seen.closeDowns == 1, "the performance not closed down");
    if (g_Seen.released != c.released) {
        problems += "released:";
        for (const std::string& r : g_Seen.released) problems += " " + r;
        problems += "; ";
    }
    // The list of globals may keep its slots, but each must be null. The count of 1 is the
    // CoInitialize made above for the host.
    auto nothingLeft = [&] {
        bool globals = true;
        for (CVar* v : g_Data.m_Globals) globals = globals && !v;
        return !g_Performance && !g_Loader && !g_DirectSound && globals && g_Sections.empty() && g_Layers.empty() &&
               !g_TextThread && qirplat::ComInitCount() == 1;
    };
    check(nothingLeft(), "something left after the failed qirInit");
    // If this took down COM a second time, the count would fall from 1 to 0 and the next check
    // would catch it.
    qirUninit();
    check(nothingLeft(), "something left after qirUninit");
    check(qirplat::UnbalancedComUninits() == 0, "an unbalanced CoUninitialize");
    CoUninitialize();
    qirplat::DestroyHostWindow(wnd);
    if (!problems.empty()) std::fprintf(stderr, "%s\n", problems.c_str());
    // _Exit runs no destructors or exit handlers and need not flush streams, so the report is
    // flushed by hand first.
    std::fflush(stderr);
    std::_Exit(problems.empty() ? 0 : 1);
}

TEST(SetupFailures, ShowTheirMessageAndLeaveNothingBehind) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    qirtest::TempDir dir;
    // The globals give the failed start variables to take down. The switch has one label and gets
    // -1, which is the number the expected message ends with.
    std::string script = qirtest::AssembleScript(
        dir, "global int n\nglobal layer l\nglobal text t\nsection _init\n  set n = 1\n  switch -1, a\na:\n");
    // EXPECT_EXIT does not end the test, so the remaining cases still run. The number printed is
    // the position in Fail: 3 is DirectSoundCreate.
    for (const Case& c : kCases)
        EXPECT_EXIT(RunFailingStart(c, script), ::testing::ExitedWithCode(0), "") << (int)c.fail;
}

}  // namespace
