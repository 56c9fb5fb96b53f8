// qir-play.exe: the host program on Windows. It loads QIR.dll from its own
// folder, owns the window, the Direct3D 9 device and the frame, and drives
// the engine through its exports, as qir-play does in a window.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "player/input_script.h"
#include "player/options.h"
#include "player/windows/box_log.h"
#include "player/windows/host_window.h"
#include "player/windows/input_sender.h"
#include "player/windows/qir_library.h"

namespace {

using enum qirplay::ExitStatus;

const char kUsage[] =
    "usage: qir-play.exe [--frames N] [--frame-ms MS] [--input FILE] [--shot FRAME:PATH]... [SCRIPT]\n"
    "  SCRIPT          a compiled script (.qsc); without one, demo\\demo.qsc beside the program\n"
    "  --frames N      end after N frames\n"
    "  --frame-ms MS   the frame time (16)\n"
    "  --input FILE    input events, one a line: FRAME move X Y | down KEY | up KEY | click X Y | focus on|off\n"
    "                  | fullscreen (as Alt+Enter)\n"
    "  --shot F:PATH   after frame F, the picture as PNG (or BMP for a .bmp path)\n"
    "  --help, --version\n"
    "exit status: 0 the game quit, the last frame ran or the window was closed; 1 the game could not\n"
    "start; 2 a bad command line; 3 a run-time error; 4 a shot could not be written";

// Paths stay in the system's code page, as the engine takes them.
std::string FullPath(const std::string& path) {
    DWORD n = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::string full(n, '\0');
    n = GetFullPathNameA(path.c_str(), n, full.data(), nullptr);
    full.resize(n);
    return full;
}

// The bundled demo's place, in the system's code page.
std::string DemoBesideProgram() {
    std::wstring wide = qirwin::ProgramFolder() + L"demo\\demo.qsc";
    int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string s(n, '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, s.data(), n, nullptr, nullptr);
    s.resize(n ? n - 1 : 0);
    return s;
}

bool ReadEvents(const std::string& path, std::vector<qirplay::InputEvent>& events) {
    std::string error;
    if (qirplay::ReadInputScript(path, events, error)) return true;
    qirwin::Report("qir-play: " + error);
    return false;
}

int Play(const qirplay::Options& opt, std::vector<qirplay::InputEvent> events) {
    qirwin::QirLibrary qir;
    std::string error;
    if (!qir.Load(qirwin::LibraryBesideProgram(), error)) {
        qirwin::Report("qir-play: " + error);
        return kExitInitFailed;
    }
    qirwin::BoxLog boxes;
    qirwin::HostWindow window;
    if (!window.Open(error)) {
        qirwin::Report("qir-play: " + error);
        return kExitInitFailed;
    }
    bool toggle = false;
    qirwin::InputSender input(std::move(events), window.Hwnd(), opt.frameMs, opt.frames ? *opt.frames : -1,
                              [&] { toggle = true; });
    if (!qir.Init(window.Hwnd(), window.Device(), opt.script.c_str())) {
        qir.Uninit();
        return kExitInitFailed;
    }
    // A run-time error of qirRestore ends the run as one of a frame does; the
    // library shows it and posts the quit message itself.
    const std::wstring runTimeError = L"実行時エラー";
    const qirplay::ShotsByFrame shots(opt.shots);
    int status = kExitOk;
    timeBeginPeriod(1);
    DWORD nextFrame = timeGetTime();
    for (long frame = 0; !opt.frames || frame < *opt.frames; ++frame) {
        if (!input.NextFrame()) break;
        int errorsBefore = boxes.Count(runTimeError);
        // A change of display mode resets the device.
        if (window.TakeFullScreenRequest() || toggle) {
            toggle = false;
            if (!window.ToggleFullScreen(qir, error)) qirwin::Report("qir-play: " + error);
        }
        bool ready = window.DeviceReady(qir);
        if (boxes.Count(runTimeError) > errorsBefore) {
            status = kExitRunTimeError;
            break;
        }
        if (ready) {
            bool ok = qir.Update();
            window.DrawFrame(qir);
            for (const std::string& path : shots.At(frame))
                if (!window.WriteShot(path, error)) {
                    qirwin::Report("qir-play: frame " + std::to_string(frame) + ": " + error);
                    status = kExitShotFailed;
                }
            if (status == kExitShotFailed) break;
            if (!ok) {
                status = kExitRunTimeError;
                break;
            }
        } else {
            // A lost device: the game waits until the device can be reset.
            for (size_t i = 0; i < shots.At(frame).size(); ++i)
                qirwin::Report("qir-play: no picture of frame " + std::to_string(frame));
        }
        if (!qirwin::PumpMessages()) break;
        DWORD now = timeGetTime();
        if ((int32_t)(nextFrame - now) > 0) Sleep(nextFrame - now);
        nextFrame = std::max<DWORD>(nextFrame, now) + (DWORD)opt.frameMs;
    }
    timeEndPeriod(1);
    qir.Uninit();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // Pixels of the window are pixels of the screen, which the engine's
    // screen captures rely on.
    SetProcessDPIAware();
    qirplay::Options opt;
    std::string error;
    if (!qirplay::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), opt, error, FullPath)) {
        qirwin::Report("qir-play: " + error + " (qir-play.exe --help tells the options)");
        return kExitBadCommandLine;
    }
    if (opt.help || opt.version) {
        qirwin::Tell(opt.help ? kUsage : "qir-play.exe " QIR_VERSION);
        return kExitOk;
    }
    if (opt.headless || !opt.audioOut.empty()) {
        qirwin::Report(std::string("qir-play: ") + (opt.headless ? "--headless" : "--audio-out") +
                       " is qir-play's on Linux; qir-play.exe plays in a window on the system's devices\n" + kUsage);
        return kExitBadCommandLine;
    }
    std::vector<qirplay::InputEvent> events;
    if (!opt.input.empty() && !ReadEvents(opt.input, events)) return kExitBadCommandLine;
    if (opt.script.empty()) {
        opt.script = DemoBesideProgram();
        if (GetFileAttributesA(opt.script.c_str()) == INVALID_FILE_ATTRIBUTES) {
            qirwin::Report(std::string("qir-play: no script given, and no demo\\demo.qsc beside the program\n") +
                           kUsage);
            return kExitBadCommandLine;
        }
    }
    return Play(opt, std::move(events));
}
