// The commands of the interpreter that reach the host: movies, screenshots,
// saving and loading.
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

// The path is read whole before the load starts: the load deletes this
// section, and "_init" runs the evaluator again.
void CSection::CmdLoadGame() {
    std::string path = EvalStr();
    qirLoad(path.c_str());
}

void CSection::CmdSaveGame() {
    std::string path = EvalStr();
    qirSave(path.c_str());
}
