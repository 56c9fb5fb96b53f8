// Movie playback: an 800 x 600 MPEG-2 program stream with MP2 sound played
// through the filter graph under the manual clock, and the host's copy of
// the video window's picture. realtime_fraction is the wall time spent per
// second of movie (the playing thread decodes while the clock waits for it),
// shown as a time: 100 ms is 10% of one core.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/com.h"
#include "platform/dshow.h"
#include "platform/dshow/host_dshow.h"
#include "platform/dsound/host_dsound.h"
#include "platform/host.h"
#include "tests/support/movie_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kSeconds = 2;

struct Player {
    IGraphBuilder* graph = nullptr;
    IMediaControl* control = nullptr;
    IVideoWindow* window = nullptr;

    Player(const std::string& path, HWND owner) {
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC, IID_IGraphBuilder, (void**)&graph);
        graph->QueryInterface(IID_IMediaControl, (void**)&control);
        graph->QueryInterface(IID_IVideoWindow, (void**)&window);
        WCHAR wide[MAX_PATH];
        MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
        graph->RenderFile(wide, nullptr);
        window->put_Owner((OAHWND)owner);
        window->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS);
        window->SetWindowPosition(0, 0, 800, 600);
    }
    ~Player() {
        control->Stop();
        window->Release();
        control->Release();
        graph->Release();
    }
};

class MovieBench : public benchmark::Fixture {
public:
    void SetUp(benchmark::State&) override {
        qirplat::UseManualClock(1000);
        qirplat::SetAudioOutput(qirplat::AudioOutput::Null);
        m_Window = qirplat::CreateHostWindow();
        CoInitialize(nullptr);
        m_Dir = std::make_unique<qirtest::TempDir>();
        qirtest::MovieFixture want;
        want.format = "vob";
        want.videoCodec = "mpeg2video";
        want.audioCodec = "mp2";
        want.width = 800;
        want.height = 600;
        want.colours.assign(kSeconds, 0x336699);
        m_Path = *m_Dir / "movie.vob";
        qirtest::WriteMovie(m_Path, want);
    }
    void TearDown(benchmark::State&) override {
        m_Dir.reset();
        CoUninitialize();
        qirplat::DestroyHostWindow(m_Window);
        qirplat::SetAudioOutput(qirplat::AudioOutput::Auto);
        qirplat::UseRealClock();
    }

protected:
    HWND m_Window = nullptr;
    std::unique_ptr<qirtest::TempDir> m_Dir;
    std::string m_Path;
};

// Opening, decoding every picture and all the sound, at 16 ms steps.
BENCHMARK_DEFINE_F(MovieBench, PlayToTheEnd)(benchmark::State& state) {
    for (auto _ : state) {
        Player p(m_Path, m_Window);
        p.control->Run();
        for (int t = 0; t < kSeconds * 1000; t += 16) qirplat::AdvanceClock(16);
    }
    state.counters["realtime_fraction"] = benchmark::Counter((double)state.iterations() * kSeconds,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_REGISTER_F(MovieBench, PlayToTheEnd)->UseRealTime();

// The host's view of a new picture: scaled to the window and copied.
BENCHMARK_F(MovieBench, PictureOfEachFrame)(benchmark::State& state) {
    Player p(m_Path, m_Window);
    p.control->Pause();
    qirplat::VideoWindowState s;
    LONG width = 800;
    for (auto _ : state) {
        // A new size makes a new picture, as a new frame would.
        width = width == 800 ? 799 : 800;
        p.window->SetWindowPosition(0, 0, width, 600);
        qirplat::GetVideoWindowState(m_Window, s);
        benchmark::DoNotOptimize(s.picture.argb.data());
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK_MAIN();
