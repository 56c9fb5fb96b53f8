/*
 * Takes a DirectMusic performance and loader through their life over COM on the null audio output:
 * COM start, creation, InitAudio, use, CloseDown, release, COM stop. Each test builds its own
 * window and performance and shares no objects with the other. The window is handed to InitAudio,
 * so it is destroyed only after the performance has been released.
 */
#include "platform/dmusic.h"

#include <gtest/gtest.h>

#include "platform/dsound/host_dsound.h"
#include "platform/host.h"

namespace {

// Start-up and shut-down as the engine runs them.
TEST(DirectMusic, PerformanceAndLoaderStartAndCloseDown) {
    qirplat::SetAudioOutput(qirplat::AudioOutput::Null);
    HWND w = qirplat::CreateHostWindow();
    IDirectMusicPerformance8* perf = nullptr;
    // COM is not started yet, so creation has to fail; the same call succeeds once CoInitialize
    // has run.
    EXPECT_EQ(CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC, IID_IDirectMusicPerformance8,
                               (void**)&perf),
              CO_E_NOTINITIALIZED);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC, IID_IDirectMusicPerformance8,
                               (void**)&perf),
              S_OK);
    ASSERT_EQ(perf->InitAudio(nullptr, nullptr, w, DMUS_APATH_SHARED_STEREOPLUSREVERB, 32, DMUS_AUDIOF_ALL, nullptr),
              S_OK);
    // InitAudio works once per performance: a second call must give a failure code, whichever it
    // is.
    EXPECT_TRUE(
        FAILED(perf->InitAudio(nullptr, nullptr, w, DMUS_APATH_SHARED_STEREOPLUSREVERB, 32, DMUS_AUDIOF_ALL, nullptr)));

    IDirectMusicLoader8* loader = nullptr;
    ASSERT_EQ(
        CoCreateInstance(CLSID_DirectMusicLoader, nullptr, CLSCTX_INPROC, IID_IDirectMusicLoader8, (void**)&loader),
        S_OK);
    WCHAR dir[] = L"/tmp";
    EXPECT_EQ(loader->SetSearchDirectory(GUID_DirectMusicAllTypes, dir, FALSE), S_OK);
    // Setting the same directory again gives S_FALSE, which is still a success code to a caller
    // that tests with SUCCEEDED.
    EXPECT_EQ(loader->SetSearchDirectory(GUID_DirectMusicAllTypes, dir, FALSE), S_FALSE);
    EXPECT_EQ(loader->SetSearchDirectory(GUID_DirectMusicAllTypes, nullptr, FALSE), E_POINTER);
    IDirectMusicPerformance8* wrong = nullptr;
    EXPECT_EQ(loader->QueryInterface(IID_IDirectMusicPerformance8, (void**)&wrong), E_NOINTERFACE);
    loader->Release();

    EXPECT_EQ(perf->CloseDown(), S_OK);
    perf->Release();
    CoUninitialize();
    qirplat::DestroyHostWindow(w);
}

// Given a place for it, InitAudio hands out the DirectSound device it made.
TEST(DirectMusic, InitAudioReturnsItsDirectSoundDevice) {
    qirplat::SetAudioOutput(qirplat::AudioOutput::Null);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    HWND w = qirplat::CreateHostWindow();
    IDirectMusicPerformance8* perf = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_DirectMusicPerformance, nullptr, CLSCTX_INPROC, IID_IDirectMusicPerformance8,
                               (void**)&perf),
              S_OK);
    IDirectSound* ds = nullptr;
    ASSERT_EQ(perf->InitAudio(nullptr, &ds, w, DMUS_APATH_SHARED_STEREOPLUSREVERB, 32, DMUS_AUDIOF_ALL, nullptr), S_OK);
    // Ends the test on null, since ds is dereferenced next.
    ASSERT_NE(ds, nullptr);
    IDirectSound8* ds8 = nullptr;
    EXPECT_EQ(ds->QueryInterface(IID_IDirectSound8, (void**)&ds8), S_OK);
    // QueryInterface added a reference of its own, so ds8 and ds are each released.
    ds8->Release();
    ds->Release();
    // Looser than the check in the first test: S_FALSE would pass here too.
    EXPECT_EQ(perf->InitAudio(nullptr, nullptr, w, DMUS_APATH_SHARED_STEREOPLUSREVERB, 0, 0, nullptr) != S_OK, true);
    perf->CloseDown();
    perf->Release();
    CoUninitialize();
    qirplat::DestroyHostWindow(w);
}

}  // namespace
