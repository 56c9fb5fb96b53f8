// What a host program (the player, a test, a benchmark) uses to choose where
// the DirectSound mixer's sound goes. Not part of the Windows interface: the
// engine never includes this header.
//
// Every DirectSound device mixes into one output stream of 44100 Hz 16-bit
// stereo. The output runs while a device exists or a WAV file is open:
// - Auto (the default): SDL audio; with the manual clock, or when no audio
//   device opens, the null output instead, so a game never fails for lack of
//   speakers.
// - Sdl: as Auto (SDL with the null output as fallback).
// - Null: no sound is heard; the mixer still runs in time, clocked by the
//   real clock, or by the manual clock when that is in use (a clock listener
//   mixes exactly the frames of the virtual time that passed, after the
//   threads it woke have settled, so every run gives the same samples).
// - None: nothing runs by itself; the host pulls the mix with MixAudio.
// Movie sound needs nothing extra: a player creates an ordinary secondary
// buffer on a DirectSound device and streams into it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32.h"

namespace qirplat {

enum class AudioOutput { Auto, Sdl, Null, None };

constexpr DWORD kAudioOutRate = 44100;

// Takes effect at once (a running output is restarted on the new choice).
void SetAudioOutput(AudioOutput output);
// The output actually running: None when nothing runs (or when pulling).
AudioOutput GetActiveAudioOutput();

// Starts writing everything mixed from now on to a 44100 Hz 16-bit stereo
// WAV file (also while no device exists: that time is silence). False when
// the file cannot be created. A file already open is completed first.
bool SetAudioOutFile(const std::string& path);
// Completes the open WAV file's header and closes it; false on a write error.
bool CloseAudioOut();

// With AudioOutput::None: mixes the next `frames` frames (interleaved stereo)
// into out, and into the WAV file when one is open.
void MixAudio(int16_t* out, DWORD frames);

}  // namespace qirplat
