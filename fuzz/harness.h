// What the fuzz targets share: the engine on the platform layer as a headless
// host runs it (manual clock, null audio, a software device), a scratch
// folder that is the working directory, and the engine's sealed formats
// (magic, scramble table, check value) written around the fuzzer's bytes so
// that the readers behind the check are reached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct IDirect3DDevice9;
class CSoundFile;

namespace qirfuzz {

using Bytes = std::vector<unsigned char>;

// The engine's formats: magic, scramble table of the rest, and a check value
// in front of the body.
struct Format {
    const char* magic;
    int table;
    bool checked;
};
constexpr Format kScript = {"QSCR", 1, true};
constexpr Format kSave = {"QSAV", 2, true};
constexpr Format kData = {"QDAT", 3, true};
constexpr Format kPack = {"QPAC", 4, false};

// The host once per process: clock, audio, window, device, message boxes
// swallowed, and the working directory moved into a fresh scratch folder.
void Boot();
IDirect3DDevice9* Device();
void* Window();
// A path inside the scratch folder.
std::string Scratch(const std::string& name);
void WriteBytes(const std::string& path, const void* data, size_t size);
// The body sealed as the engine writes the format.
void Seal(const std::string& path, const Format& format, const void* body, size_t size);
// The body of a sealed file; false when it is not of the format.
bool Unseal(const std::string& path, const Format& format, Bytes& body);

// The game the save and data targets run: every type of variable, a section
// stack, a message window, a pack. Copied into the scratch folder with the
// demo's pack; returns its path.
std::string GamePath();
// The game running (started once, and again after Shut); false when it
// cannot start. Shut down at exit, so that leaks are the engine's own.
bool StartGame();
// Frames as the player draws them, advancing the clock by ms each; presses
// the left button, Enter and the backlog keys now and then.
void Frames(int count, unsigned ms, bool presses);
// The message loop of a movie (or any loop that waits for the player) sees
// the left button pressed once ms of virtual time have passed from now (let
// go first when the frames hold it down); 0 presses nothing. Frames sets it
// for each update.
void PressAfter(unsigned ms);
// Decodes at most chunks times 64 KB (a looped or long stream goes on for
// minutes), rewinds, and decodes the start again.
void Decode(CSoundFile& reader, int chunks);
// Ends whatever the engine holds (a quit message too).
void Shut();

}  // namespace qirfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
