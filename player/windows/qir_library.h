// QIR.dll loaded at run time: every export resolved by its name in the
// library's export table, so the host links nothing of the engine.
#pragma once

#include <windows.h>

#include <string>

struct IDirect3DDevice9;

namespace qirwin {

struct QirLibrary {
    // Loads the DLL at path (a full path: no search order is involved) and
    // resolves all of its exports; false with a message when one is missing.
    bool Load(const std::wstring& path, std::string& error);
    ~QirLibrary();

    bool(__cdecl* Init)(HWND, IDirect3DDevice9*, const char*) = nullptr;
    void(__cdecl* Uninit)() = nullptr;
    bool(__cdecl* Update)() = nullptr;
    void(__cdecl* Draw)() = nullptr;
    void(__cdecl* Reset)() = nullptr;
    void(__cdecl* Restore)() = nullptr;
    void(__cdecl* LoadGame)(const char*) = nullptr;
    void(__cdecl* SaveGame)(const char*) = nullptr;
    void(__cdecl* SaveScreenShot)(const char*) = nullptr;
    void(__cdecl* PlayMovie)(const char*) = nullptr;
    void(__cdecl* Call)(const char*) = nullptr;
    void(__cdecl* Change)(const char*) = nullptr;

    HMODULE module = nullptr;
};

// The folder of the running program, with its final separator.
std::wstring ProgramFolder();
// QIR.dll in that folder.
std::wstring LibraryBesideProgram();

}  // namespace qirwin
