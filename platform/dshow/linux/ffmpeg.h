// Internal to the Linux layer: FFmpeg's libraries are loaded when the first
// movie is opened, not with the program, for they bring in most of the
// libraries a process would otherwise load at its start. Every FFmpeg
// function the layer calls is defined in ffmpeg.cpp and forwards to the
// library's own.
#pragma once

namespace qirplat {

// Loads FFmpeg's libraries once; false, with the reason told on stderr the
// first time, when one of them or one of its functions is missing.
bool LoadFfmpeg();

}  // namespace qirplat
