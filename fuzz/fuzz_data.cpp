// A data file read into a variable of every type, then written again.
#include <cstdlib>
#include <vector>

#include "fuzz/harness.h"
#include "host/qir.h"
#include "script/data.h"
#include "script/var.h"
#include "script/var_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qirfuzz::Boot();
    if (!qirfuzz::StartGame()) std::abort();
    std::string path = qirfuzz::Scratch("fuzz.dat");
    qirfuzz::Seal(path, qirfuzz::kData, data, size);
    std::vector<CVar*> vars(g_Data.m_Globals);
    try {
        ReadVarData(path.c_str(), (int)vars.size(), vars.data());
        qirfuzz::Frames(3, 50, false);
        WriteVarData(qirfuzz::Scratch("again.dat").c_str(), (int)vars.size(), vars.data());
    } catch (CExecException&) {
        // Refused as the interpreter refuses it: the game ends with a message.
        qirfuzz::Shut();
    }
    return 0;
}
