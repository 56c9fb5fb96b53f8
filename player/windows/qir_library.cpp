/*
 * Loads the engine's DLL, fills the function pointers by export name and builds the DLL's path
 * from the running program's own. Load must have succeeded before a pointer is called, and the
 * pointers are dead once the destructor has freed the module.
 */
#include "player/windows/qir_library.h"

#include <type_traits>

namespace qirwin {

namespace {

// The stubs are resolved too: a host that calls them finds them by these names.
const char* const kStubs[] = {"qirGetFlg", "qirGetInt", "qirGetStr", "qirGetFlo",
                              "qirSetFlg", "qirSetInt", "qirSetStr", "?qirSetFlo@@YAXPBDH@Z"};

}  // namespace

bool QirLibrary::Load(const std::wstring& path, std::string& error) {
    module = LoadLibraryW(path.c_str());
    if (!module) {
        error = "cannot load QIR.dll (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    std::string missing;
    // Missing names are gathered, parted by spaces, instead of stopping at the first, so one
    // message lists them all.
    auto resolve = [&](auto& fn, const char* name) {
        FARPROC p = GetProcAddress(module, name);
        if (!p) missing += std::string(missing.empty() ? "" : " ") + name;
        // decltype(fn) is a reference type here; the cast needs the plain pointer type behind it.
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(reinterpret_cast<void*>(p));
    };
    resolve(Init, "qirInit");
    resolve(Uninit, "qirUninit");
    resolve(Update, "qirUpdate");
    resolve(Draw, "qirDraw");
    resolve(Reset, "qirReset");
    resolve(Restore, "qirRestore");
    resolve(LoadGame, "qirLoad");
    resolve(SaveGame, "qirSave");
    resolve(SaveScreenShot, "qirSaveSS");
    resolve(PlayMovie, "qirPlayMovie");
    resolve(Call, "qirCall");
    resolve(Change, "qirChange");
    for (const char* name : kStubs)
        if (!GetProcAddress(module, name)) missing += std::string(missing.empty() ? "" : " ") + name;
    // The module stays loaded on this failure; the destructor frees it.
    if (!missing.empty()) {
        error = "QIR.dll lacks the exports " + missing;
        return false;
    }
    return true;
}

QirLibrary::~QirLibrary() {
    if (module) FreeLibrary(module);
}

std::wstring ProgramFolder() {
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, self.data(), (DWORD)self.size());
        // A result equal to the buffer size means the path was cut, so the buffer doubles, from
        // 260 to 520 and on, until it fits.
        if (n < self.size()) {
            self.resize(n);
            break;
        }
        self.resize(self.size() * 2);
    }
    return self.substr(0, self.find_last_of(L"\\/") + 1);
}

std::wstring LibraryBesideProgram() { return ProgramFolder() + L"QIR.dll"; }

}  // namespace qirwin
