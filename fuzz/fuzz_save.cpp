// A save file loaded into the running game, frames with presses, and the
// game saved again. The host's calls pass a run-time error out to the host,
// which here ends the game and starts it again.
#include <cstdlib>

#include "fuzz/harness.h"
#include "host/qir.h"
#include "script/data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qirfuzz::Boot();
    if (!qirfuzz::StartGame()) std::abort();
    std::string path = qirfuzz::Scratch("fuzz.sav");
    qirfuzz::Seal(path, qirfuzz::kSave, data, size);
    try {
        qirLoad(path.c_str());
        qirfuzz::Frames(6, 50, true);
        qirSave(qirfuzz::Scratch("again.sav").c_str());
    } catch (CExecException&) {
        qirfuzz::Shut();
        return 0;
    }
    MSG m;
    if (PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) qirfuzz::Shut();
    return 0;
}
