// The commands of the interpreter that reach the host: movies, screenshots,
// saving and loading.
#include <string>

#include "host/qir.h"
#include "host/save_file.h"
#include "host/screen.h"
#include "script/byte_code.h"
#include "script/section.h"
#include "script/var.h"
#include "script/var_factory.h"

void CSection::CmdMovie() {
    std::string path = EvalStr();
    qirPlayMovie(path.c_str());
}

void CSection::CmdScreenShot() {
    if (ReadByte() != ShotTarget::File) {
        CVar* v = ReadVarRef();
        int32_t w = EvalInt();
        int32_t h = EvalInt();
        // Only an image or a text image can hold the capture.
        if (CImage* image = AsImage(v)) GrabScreen(image, w, h);
    } else {
        std::string path = EvalStr();
        qirSaveSS(path.c_str());
    }
}

// The path is read whole before the load starts: the load deletes this
// section, and "_init" runs the evaluator again.
void CSection::CmdLoadGame() {
    std::string path = EvalStr();
    LoadGame(path.c_str());
}

void CSection::CmdSaveGame() {
    std::string path = EvalStr();
    SaveGame(path.c_str());
}
