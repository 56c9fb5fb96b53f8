// The commands of the interpreter that reach the host: movies, screenshots,
// saving and loading. Each reads its operands exactly; the actions come with
// the host functions.
#include <string>

#include "script/section.h"
#include "script/var.h"

void CSection::CmdMovie() { [[maybe_unused]] std::string path = EvalStr(); }

void CSection::CmdScreenShot() {
    if (ReadByte() != 0) {
        [[maybe_unused]] CVar* image = ReadVarRef();
        [[maybe_unused]] int32_t w = EvalInt();
        [[maybe_unused]] int32_t h = EvalInt();
    } else {
        [[maybe_unused]] std::string path = EvalStr();
    }
}

void CSection::CmdLoadGame() { [[maybe_unused]] std::string path = EvalStr(); }

void CSection::CmdSaveGame() { [[maybe_unused]] std::string path = EvalStr(); }
