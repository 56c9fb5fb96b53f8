// A script file: loaded and its "_init" run by qirInit, then frames with
// presses of the left button, Enter, Ctrl and the backlog keys.
#include "fuzz/harness.h"
#include "host/qir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qirfuzz::Boot();
    qirfuzz::GamePath();  // the demo's pack beside the script
    std::string path = qirfuzz::Scratch("fuzz.qsc");
    qirfuzz::Seal(path, qirfuzz::kScript, data, size);
    qirfuzz::PressAfter(5000);  // a movie in "_init"
    if (qirInit(static_cast<HWND>(qirfuzz::Window()), qirfuzz::Device(), path.c_str())) qirfuzz::Frames(16, 50, true);
    qirfuzz::Shut();
    return 0;
}
