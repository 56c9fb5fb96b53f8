// The commands of the interpreter that act on sounds. A variable that is
// none or not a sound is passed over once its operands are read.
#include "script/section.h"
#include "script/var.h"
#include "script/var_factory.h"
#include "sound/sound.h"

void CSection::SetSoundProperties(CVar* var, int n) {
    CSound* sound = AsSound(var);
    for (int i = 0; i < n; ++i) {
        int code = ReadByte();
        switch (code) {
            case 0: {
                bool loop = EvalFlg();
                if (sound) sound->SetLoop(loop);
                break;
            }
            case 1: {
                int32_t pan = EvalInt();
                if (sound) sound->SetPan(pan);
                break;
            }
            case 2: {
                int32_t volume = EvalInt();
                if (sound) sound->SetVolume(volume);
                break;
            }
            case 3: {
                int effect = ReadByte();
                if (sound) sound->SetEffect(effect);
                break;
            }
            default: break;
        }
    }
}

void CSection::LoadSoundFile(CVar* var, const std::string& path) {
    if (CSound* sound = AsSound(var)) sound->Open(path.c_str());
}

void CSection::CmdSoundPlay() {
    if (CSound* sound = AsSound(ReadVarRef())) sound->Play();
}

void CSection::CmdSoundStop() {
    if (CSound* sound = AsSound(ReadVarRef())) sound->Stop();
}

void CSection::CmdSoundPause() {
    if (CSound* sound = AsSound(ReadVarRef())) sound->Pause();
}
