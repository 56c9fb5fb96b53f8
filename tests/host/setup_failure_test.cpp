// qirInit's audio set-up failing step by step: its message, and everything
// taken down again. Each case runs in a child process of its own, since the
// failing classes stay registered there.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/globals.h"
#include "host/qir.h"
#include "platform/com.h"
#include "platform/com/linux/registry.h"
#include "platform/dmusic.h"
#include "platform/host.h"
#include "tests/support/qasm_helper.h"
#include "tests/support/temp_dir.h"

namespace {

enum class Fail { PerformanceCreate, InitAudio, LoaderCreate };

struct Seen {
    Fail fail;
    HWND initHwnd = nullptr;
    DWORD pathType = 0, channels = 0, flags = 0;
    bool nullArgs = false;
    int closeDowns = 0;
    int released = 0;
};
Seen g_Seen{Fail::PerformanceCreate};

struct FakePerformance : IDirectMusicPerformance8 {
    ULONG refs = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        if (--refs) return refs;
        ++g_Seen.released;
        delete this;
        return 0;
    }
    HRESULT STDMETHODCALLTYPE InitAudio(IDirectMusic** music, IDirectSound** sound, HWND hWnd, DWORD pathType,
                                        DWORD channels, DWORD flags, DMUS_AUDIOPARAMS* params) override {
        g_Seen.initHwnd = hWnd;
        g_Seen.pathType = pathType;
        g_Seen.channels = channels;
        g_Seen.flags = flags;
        g_Seen.nullArgs = !music && !sound && !params;
        return g_Seen.fail == Fail::InitAudio ? E_FAIL : S_OK;
    }
    HRESULT STDMETHODCALLTYPE CloseDown() override {
        ++g_Seen.closeDowns;
        return S_OK;
    }
};

HRESULT MakePerformance(REFIID, void** out) {
    if (g_Seen.fail == Fail::PerformanceCreate) return E_OUTOFMEMORY;
    *out = static_cast<IDirectMusicPerformance8*>(new FakePerformance);
    return S_OK;
}

HRESULT RefuseLoader(REFIID, void**) { return E_OUTOFMEMORY; }

// Runs in the child: exits 0 when everything is as it should be, else prints
// what was not.
void RunFailingStart(Fail fail, const std::string& script) {
    g_Seen = Seen{fail};
    qirplat::RegisterComClass(CLSID_DirectMusicPerformance, MakePerformance);
    if (fail == Fail::LoaderCreate) qirplat::RegisterComClass(CLSID_DirectMusicLoader, RefuseLoader);
    std::vector<std::string> boxes;
    qirplat::SetMessageBoxSink([&](HWND owner, const std::string& text, const std::string& caption, UINT style) {
        boxes.push_back((owner ? "" : "unowned ") + std::string("[") + caption + "] " + text + " " +
                        std::to_string(style));
        return IDOK;
    });
    HWND wnd = qirplat::CreateHostWindow();
    std::string problems;
    auto check = [&](bool ok, const char* what) {
        if (!ok) problems += std::string(what) + "; ";
    };
    check(!qirInit(wnd, nullptr, script.c_str()), "qirInit succeeded");
    const char* message = fail == Fail::LoaderCreate ? "DirectX Audio初期化エラー" : "DirectX Audioの初期化に失敗";
    std::string want = "[Error] " + qirplat::Cp932ToUtf8(message) + " " + std::to_string(MB_ICONERROR);
    if (boxes != std::vector<std::string>{want}) {
        problems += "the boxes were:";
        for (const std::string& b : boxes) problems += " {" + b + "}";
        problems += "; ";
    }
    if (fail != Fail::PerformanceCreate) {
        check(g_Seen.initHwnd == wnd && g_Seen.pathType == 1 && g_Seen.channels == 32 && g_Seen.flags == 0x3F &&
                  g_Seen.nullArgs,
              "InitAudio's arguments");
        check(g_Seen.closeDowns == 1 && g_Seen.released == 1, "the performance not closed down and released");
    }
    check(g_Performance == nullptr && g_Loader == nullptr && g_DirectSound == nullptr, "audio globals left set");
    // qirUninit has run: COM is down again.
    void* any = nullptr;
    check(CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC, IID_IDirectMusicLoader8, &any) ==
              CO_E_NOTINITIALIZED,
          "COM still initialised");
    qirplat::DestroyHostWindow(wnd);
    if (!problems.empty()) std::fprintf(stderr, "%s\n", problems.c_str());
    std::fflush(stderr);
    std::_Exit(problems.empty() ? 0 : 1);
}

TEST(SetupFailures, ShowTheirMessageAndTakeEverythingDown) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    qirtest::TempDir dir;
    std::string script = qirtest::AssembleScript(dir, "global int n\nsection _init\n  set n = 1\n");
    for (Fail fail : {Fail::PerformanceCreate, Fail::InitAudio, Fail::LoaderCreate})
        EXPECT_EXIT(RunFailingStart(fail, script), ::testing::ExitedWithCode(0), "") << (int)fail;
}

}  // namespace
