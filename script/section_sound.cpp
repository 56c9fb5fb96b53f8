// The commands of the interpreter that act on sounds. A variable that is
// none or not a sound is passed over once its operands are read.
#include "script/byte_code.h"
#include "script/section.h"
#include "script/var.h"
#include "script/var_factory.h"
#include "sound/sound.h"

// Each property is a code byte followed by its value. The value is read even when sound is null,
// since reading it moves the script position; skipped, its bytes would be taken for the next
// property code.
void CSection::SetSoundProperties(CVar* var, int n) {
    CSound* sound = AsSound(var);
    for (int i = 0; i < n; ++i) {
        int code = ReadByte();
        switch (code) {
            case SoundProp::Loop: {
                bool loop = EvalFlg();
                if (sound) sound->SetLoop(loop);
                break;
            }
            case SoundProp::Pan: {
                int32_t pan = EvalInt();
                if (sound) sound->SetPan(pan);
                break;
            }
            case SoundProp::Volume: {
                int32_t volume = EvalInt();
                if (sound) sound->SetVolume(volume);
                break;
            }
            case SoundProp::Effect: {
                // The effect is a plain byte in the script, not an expression to evaluate like the
                // other values.
                int effect = ReadByte();
                if (sound) sound->SetEffect(effect);
                break;
            }
            // An unknown code takes no value, so the next byte is read as the next code.
            default: break;
        }
    }
}

void CSection::LoadSoundFile(CVar* var, const std::string& path) {
    if (CSound* sound = AsSound(var)) sound->Open(path.c_str());
}

void CSection::CmdSoundPlay() {
    // ReadVarRef runs before the type is tested, so the operand is consumed even if nothing plays.
    if (CSound* sound = AsSound(ReadVarRef())) sound->Play();
}

void CSection::CmdSoundStop() {
    if (CSound* sound = AsSound(ReadVarRef())) sound->Stop();
}

void CSection::CmdSoundPause() {
    if (CSound* sound = AsSound(ReadVarRef())) sound->Pause();
}
