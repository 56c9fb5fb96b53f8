// wine-host-calls.exe SCRIPT IMAGE: a host that calls the exports between
// frames, as a Windows host may: the device reset pair around the device's
// Reset, and qirSave, qirCall and qirRestore that fail. A failure inside an
// export must show the run-time error box, ask the host to end and return;
// no exception may reach the host. IMAGE is a picture the script loaded,
// removed before the last restore so that it fails. One line per check.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "player/windows/box_log.h"
#include "player/windows/host_window.h"
#include "player/windows/qir_library.h"

namespace {

int g_Failed = 0;

void Check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    std::fflush(stdout);
    if (!ok) ++g_Failed;
}

bool QuitPosted() {
    MSG msg;
    bool quit = false;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        quit |= msg.message == WM_QUIT;
        DispatchMessageW(&msg);  // a paint message stays until it is handled
    }
    return quit;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: wine-host-calls.exe SCRIPT IMAGE\n");
        return 2;
    }
    qirwin::QirLibrary qir;
    std::string error;
    if (!qir.Load(qirwin::LibraryBesideProgram(), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    qirwin::BoxLog boxes;
    boxes.CloseBoxes(true);
    qirwin::HostWindow window;
    if (!window.Open(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (!qir.Init(window.Hwnd(), window.Device(), argv[1])) {
        std::fprintf(stderr, "qirInit failed\n");
        return 1;
    }
    const std::wstring runTimeError = L"実行時エラー";
    auto frame = [&] {
        qir.Update();
        window.DrawFrame(qir);
    };
    for (int i = 0; i < 3; ++i) frame();
    std::vector<uint32_t> before, after;
    bool read = window.ReadBack(before);
    Check(window.ResetDevice(qir), "the device resets between qirReset and qirRestore");
    frame();
    read = read && window.ReadBack(after);
    bool drawn = false;
    for (uint32_t px : before) drawn |= (px & 0xFFFFFF) != 0;
    Check(read && drawn && before == after, "the picture after the reset pair is the one before");
    Check(boxes.Count(runTimeError) == 0 && !QuitPosted(), "no error so far");

    qir.SaveGame("no-such-folder\\game.sav");
    Check(boxes.Count(runTimeError) == 1 && QuitPosted(), "a failing qirSave shows its box and asks to end");
    qir.Call("bad");
    Check(boxes.Count(runTimeError) == 2 && QuitPosted(), "a failing qirCall shows its box and asks to end");
    DeleteFileA(argv[2]);
    window.ResetDevice(qir);
    Check(boxes.Count(runTimeError) == 3 && QuitPosted(), "a failing qirRestore shows its box and asks to end");
    qir.Uninit();
    Check(true, "the host ends normally");
    return g_Failed == 0 ? 0 : 1;
}
