// The refills of a streamed Ogg Vorbis sound (44,100 Hz stereo): each decodes
// half a second into the half of the buffer that is not playing, as the
// stream thread does. The counter realtime_fraction is the time the refills
// take per second of sound they deliver, shown as a time: 10 ms is 1% of
// real time.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "host/globals.h"
#include "platform/dsound.h"
#include "platform/dsound/host_dsound.h"
#include "platform/host.h"
#include "sound/sound.h"
#include "sound/sound_file.h"
#include "tests/support/sound_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

void BM_StreamRefill(benchmark::State& state) {
    qirplat::SetAudioOutput(qirplat::AudioOutput::None);
    HWND window = qirplat::CreateHostWindow();
    IDirectSound8* ds = nullptr;
    DirectSoundCreate8(nullptr, &ds, nullptr);
    ds->SetCooperativeLevel(window, DSSCL_PRIORITY);
    g_DirectSound = ds;
    g_hWnd = window;
    {
        qirtest::TempDir dir;
        dir.Write("music.ogg", qirtest::EncodeOgg(qirtest::Tone(440, 12.0, 44100, 2, 0.3), 44100, 2));
        CSound sound;
        if (!sound.Open((dir / "music.ogg").c_str()) || !sound.m_Reader) {
            state.SkipWithError("the sound did not open as a streamed sound");
        } else {
            // Never played: its stream thread waits, and the refills run here.
            const unsigned half = sound.m_Reader->m_Format.nAvgBytesPerSec / 2;
            unsigned offset = half;
            for (auto _ : state) {
                sound.FillBuffer(offset, half);
                offset = half - offset;
            }
            state.counters["realtime_fraction"] =
                benchmark::Counter(0.5, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
        }
    }
    g_DirectSound = nullptr;
    ds->Release();
    qirplat::DestroyHostWindow(window);
}
BENCHMARK(BM_StreamRefill)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
