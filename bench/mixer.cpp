// The mixer alone: eight playing buffers (22,050 and 44,100 Hz, mono and
// stereo, two of them through an effect) mixed to 44,100 Hz stereo. The
// counter realtime_fraction is the CPU time one core spends per second of
// sound, shown as a time: 10 ms is 1% of real time (the goal is below that).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/dsound.h"
#include "platform/dsound/host_dsound.h"
#include "platform/host.h"

namespace {

IDirectSoundBuffer8* MakeTone(IDirectSound8* ds, DWORD rate, WORD channels, const GUID* effect) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = 16;
    f.nBlockAlign = (WORD)(channels * 2);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    DSBUFFERDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFX | DSBCAPS_GLOBALFOCUS;
    d.dwBufferBytes = f.nAvgBytesPerSec;  // one second
    d.lpwfxFormat = &f;
    IDirectSoundBuffer* b = nullptr;
    ds->CreateSoundBuffer(&d, &b, nullptr);
    IDirectSoundBuffer8* b8 = nullptr;
    b->QueryInterface(IID_IDirectSoundBuffer8, (void**)&b8);
    b->Release();
    void *p1, *p2;
    DWORD n1, n2;
    b8->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER);
    auto* s = static_cast<int16_t*>(p1);
    for (DWORD i = 0; i < n1 / 2; ++i) s[i] = (int16_t)(8000 * std::sin(i * 0.0627 / channels));
    b8->Unlock(p1, n1, p2, n2);
    if (effect) {
        DSEFFECTDESC e{sizeof e, 0, *effect, 0, 0};
        b8->SetFX(1, &e, nullptr);
    }
    b8->SetVolume(-600);
    b8->SetPan(1200);
    b8->Play(0, 0, DSBPLAY_LOOPING);
    return b8;
}

void BM_MixEightBuffers(benchmark::State& state) {
    qirplat::SetAudioOutput(qirplat::AudioOutput::None);
    HWND w = qirplat::CreateHostWindow();
    IDirectSound8* ds = nullptr;
    DirectSoundCreate8(nullptr, &ds, nullptr);
    ds->SetCooperativeLevel(w, DSSCL_PRIORITY);
    DSBUFFERDESC pd{};
    pd.dwSize = sizeof pd;
    pd.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* primary = nullptr;
    ds->CreateSoundBuffer(&pd, &primary, nullptr);
    WAVEFORMATEX mix{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    primary->SetFormat(&mix);
    primary->Release();

    std::vector<IDirectSoundBuffer8*> buffers;
    const DWORD rates[2] = {22050, 44100};
    for (int i = 0; i < 8; ++i) {
        const GUID* effect = i == 0 ? &GUID_DSFX_STANDARD_I3DL2REVERB : i == 5 ? &GUID_DSFX_STANDARD_ECHO : nullptr;
        buffers.push_back(MakeTone(ds, rates[i & 1], (WORD)(1 + ((i >> 1) & 1)), effect));
    }
    const DWORD frames = 1024;
    std::vector<int16_t> out(frames * 2);
    for (auto _ : state) {
        qirplat::MixAudio(out.data(), frames);
        benchmark::DoNotOptimize(out.data());
    }
    // CPU seconds per second of sound.
    state.counters["realtime_fraction"] = benchmark::Counter(
        (double)frames / 44100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    for (auto* b : buffers) b->Release();
    ds->Release();
    qirplat::DestroyHostWindow(w);
}
BENCHMARK(BM_MixEightBuffers)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
