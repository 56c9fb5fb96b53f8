// Sounds: the file opened by the WAVE and the Ogg Vorbis readers and decoded
// to its end and again from its start, then played, looped, paused and
// stopped as a sound variable on the manual clock.
#include <cstdlib>
#include <string>

#include "fuzz/harness.h"
#include "host/qir.h"
#include "platform/host.h"
#include "sound/ogg_file.h"
#include "sound/sound.h"
#include "sound/wave_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qirfuzz::Boot();
    if (!qirfuzz::StartGame()) std::abort();
    // A sound variable picks its reader by the name's extension.
    for (const char* name : {"fuzz.wav", "fuzz.ogg"}) {
        std::string path = qirfuzz::Scratch(name);
        qirfuzz::WriteBytes(path, data, size);
        {
            CWaveFile wave;
            COggFile ogg;
            CSoundFile& reader = name[5] == 'w' ? static_cast<CSoundFile&>(wave) : ogg;
            if (reader.Open(path.c_str())) qirfuzz::Decode(reader, 512);
        }
        CSound sound;
        if (!sound.Open(path.c_str())) continue;
        sound.Play();
        qirplat::AdvanceClock(700);
        sound.SetLoop(true);
        sound.Play();
        qirplat::AdvanceClock(1300);
        sound.Pause();
        sound.Play();
        qirplat::AdvanceClock(600);
        sound.Stop();
        sound.SetLoop(false);
        sound.Play();
        qirplat::AdvanceClock(400);
        sound.Close();
    }
    return 0;
}
