// A movie played by qirPlayMovie, headless on the manual clock; the left
// button ends it after a few seconds of virtual time.
#include <cstdlib>
#include <string>

#include "fuzz/harness.h"
#include "host/qir.h"
#include "platform/host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qirfuzz::Boot();
    if (!qirfuzz::StartGame()) std::abort();
    std::string path = qirfuzz::Scratch("fuzz.mpg");
    qirfuzz::WriteBytes(path, data, size);
    qirfuzz::PressAfter(3000);
    qirPlayMovie(path.c_str());
    qirfuzz::PressAfter(0);
    return 0;
}
