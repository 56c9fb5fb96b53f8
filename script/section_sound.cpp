// The commands of the interpreter that act on sounds. Each reads its
// operands exactly; the actions come with the sound class.
#include "script/section.h"
#include "script/var.h"
#include "script/var_factory.h"

void CSection::SetSoundProperties(CVar* sound, int n) {
    (void)sound;
    for (int i = 0; i < n; ++i) {
        int code = ReadByte();
        switch (code) {
        case 0: {
            [[maybe_unused]] bool loop = EvalFlg();
            break;
        }
        case 1: {
            [[maybe_unused]] int32_t pan = EvalInt();
            break;
        }
        case 2: {
            [[maybe_unused]] int32_t volume = EvalInt();
            break;
        }
        case 3: {
            [[maybe_unused]] int effect = ReadByte();
            break;
        }
        default: break;
        }
    }
}

void CSection::CmdSoundPlay() { [[maybe_unused]] CVar* s = ReadVarRef(); }

void CSection::CmdSoundStop() { [[maybe_unused]] CVar* s = ReadVarRef(); }

void CSection::CmdSoundPause() { [[maybe_unused]] CVar* s = ReadVarRef(); }
